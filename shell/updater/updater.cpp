/*
 * Checks an update service for a newer version, then downloads, verifies and installs its package,
 * and offers both as bridge commands. Every request is built by request() and sent by get(), which
 * refuses a URL or redirect outside the settings' scope. check() awaits the manifest and hands it
 * to evaluateManifest. downloadAndInstall() streams the package into a temporary file and reports
 * progress to an event sink, then verifies the signature and installs on a worker thread.
 * updaterPlugin keeps the updates that checks find under integer handles, which
 * download_and_install names.
 */
#include "updater.h"

#include "minisign.h"
#include "packageinstaller.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

namespace wendox {

Q_LOGGING_CATEGORY(lcUpdater, "wendox.updater")

UpdaterSettings withDevelopmentOverrides(UpdaterSettings settings)
{
#ifndef NDEBUG
    // The scope is rebuilt from the new endpoint as well, since get() refuses anything outside
    // settings.scope and would otherwise refuse the local endpoint.
    if (const QString endpoint = qEnvironmentVariable("WENDOX_DEV_UPDATE_ENDPOINT"); !endpoint.isEmpty()) {
        settings.endpoint = QUrl(endpoint);
        settings.scope = UrlScope::forService(settings.endpoint, {});
    }
    if (const QByteArray key = qgetenv("WENDOX_DEV_UPDATE_PUBLIC_KEY"); !key.isEmpty())
        settings.publicKey = key;
    if (const QString caFile = qEnvironmentVariable("WENDOX_DEV_UPDATE_CA_FILE"); !caFile.isEmpty()) {
        // An unreadable or empty file yields an empty list, which only warns; adding that list
        // leaves the trusted authorities as they were.
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (ca.isEmpty())
            qCWarning(lcUpdater) << "update CA file could not be read:" << caFile;
        settings.ssl.addCaCertificates(ca);
    }
#endif
    return settings;
}

Updater::Updater(UpdaterSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(withDevelopmentOverrides(std::move(settings)))
{}

QNetworkRequest Updater::request(const QUrl &url) const
{
    QNetworkRequest r(url);
    r.setSslConfiguration(m_settings.ssl);
    // Qt aborts the transfer when no bytes move for 60000 ms, so a stalled server ends in an error
    // rather than an endless wait.
    r.setTransferTimeout(60000);
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which lets
    // get() check every hop against the scope.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return r;
}

QNetworkReply *Updater::get(const QNetworkRequest &request)
{
    // A null reply means nothing was sent; both callers turn it into the scope's refusal message.
    if (!m_settings.scope.isAllowed(request.url()))
        return nullptr;
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl &to) {
        if (m_settings.scope.isAllowed(to)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            qCWarning(lcUpdater).noquote() << UrlScope::refusalMessage(to.toString());
            // Aborting finishes the reply with an error, so the awaiting caller reports a failure
            // instead of reading the other host's answer.
            reply->abort();
        }
    });
    return reply;
}

QCoro::Task<Updater::CheckResult> Updater::check()
{
    const auto current = SemVer::parse(m_settings.currentVersion);
    if (!current)
        co_return CheckResult{std::nullopt, QStringLiteral("The running version is not a semantic version")};
    QNetworkRequest r = request(m_settings.endpoint);
    r.setRawHeader("Accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(get(r));
    if (!reply)
        co_return CheckResult{std::nullopt, UrlScope::refusalMessage(m_settings.endpoint.toString())};
    co_await qCoro(reply.get()).waitForFinished();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A connection lost after the status line (codes below the proxy's are the
    // network's own) leaves part of a manifest: not an answer to read.
    const bool lost = reply->error() != QNetworkReply::NoError &&
                      reply->error() < QNetworkReply::ProxyConnectionRefusedError;
    // An HTTP error is not lost: a 404 sets ContentNotFoundError, which lies above the proxy
    // codes, so status 404 and its body still go to evaluateManifest.
    if (status == 0 || lost)
        co_return CheckResult{
            std::nullopt, QStringLiteral("Could not reach the update service: %1").arg(reply->errorString())};
    const ManifestOutcome outcome =
        evaluateManifest(status, reply->readAll(), m_settings.platformKey, *current);
    co_return CheckResult{outcome.update, outcome.error};
}

QCoro::Task<std::optional<QString>> Updater::downloadAndInstall(AvailableUpdate update, EventSink events)
{
    // m_installing is set before the first co_await, so a second call arriving while this one is
    // suspended sees it and is refused.
    if (m_installing)
        co_return QStringLiteral("An update is already being installed");
    m_installing = true;
    // The guard clears the flag when the coroutine ends by any co_return, the error returns
    // included.
    const auto done = qScopeGuard([this] { m_installing = false; });
    QString keyError;
    const auto key = minisign::parsePublicKey(m_settings.publicKey, &keyError);
    if (!key)
        co_return keyError.isEmpty() ? QStringLiteral("No update public key is configured") : keyError;
    const QString installDir = m_settings.installDir.isEmpty()
                                   ? PackageInstaller::installDirOfRunningProgram()
                                   : m_settings.installDir;
    if (installDir.isEmpty())
        co_return QStringLiteral("Updates can only be installed into an installed copy of Wendox");

    // QTemporaryFile fills in the XXXXXX part and removes the file when package is destroyed at
    // the coroutine's end, which is after the worker has installed from it.
    QTemporaryFile package(QDir::tempPath() + QStringLiteral("/wendox-update-XXXXXX.pkg"));
    if (!package.open())
        co_return QStringLiteral("The update could not be saved: %1").arg(package.errorString());

    // Streamed to disk as it arrives: a package never sits in memory whole.
    std::unique_ptr<QNetworkReply> reply(get(request(update.url)));
    if (!reply)
        co_return UrlScope::refusalMessage(update.url.toString());
    bool started = false;
    bool writeFailed = false;
    // Emits Started exactly once, from whichever comes first: new headers, the first chunk, or the
    // finish. The length is -1 when no Content-Length header was sent.
    const auto start = [&] {
        if (started)
            return;
        started = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        events(Event::Started, length.isValid() ? length.toLongLong() : -1);
    };
    connect(reply.get(), &QNetworkReply::metaDataChanged, this, start);
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        start();
        const QByteArray chunk = reply->readAll();
        // A short write only sets the flag; the download runs on and the flag is checked once it
        // ends.
        if (package.write(chunk) != chunk.size())
            writeFailed = true;
        events(Event::Progress, chunk.size());
    });
    co_await qCoro(reply.get()).waitForFinished();
    // The handlers capture locals of this coroutine by reference, so they are cut off before the
    // rest is read directly below.
    disconnect(reply.get(), nullptr, this, nullptr);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 404 gives "Download failed with status 404"; a failure with no status, such as a refused
    // connection, gives the reply's error text.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return status > 0 ? QStringLiteral("Download failed with status %1").arg(status)
                             : QStringLiteral("Download failed: %1").arg(reply->errorString());
    // Guarantees the sink sees Started before Finished even when neither signal fired.
    start();
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
        writeFailed = writeFailed || package.write(rest) != rest.size();
        events(Event::Progress, rest.size());
    }
    // Flushing puts every byte in the file before the worker thread opens it by path.
    if (writeFailed || !package.flush())
        co_return QStringLiteral("The update could not be saved");
    events(Event::Finished, 0);

    // Hashing and unpacking a package takes seconds: off the window's thread,
    // which keeps drawing and answering second launches meanwhile.
    const QString path = package.fileName();
    const QString running = m_settings.currentVersion;
    // The worker gets everything by value and reads no member of the updater; a failed signature
    // check returns its error and the installer never runs.
    QFuture<std::optional<QString>> installing =
        QtConcurrent::run([key = *key, path, signature = update.signature, installDir, running] {
            if (auto error = minisign::verifyFile(key, path, signature))
                return error;
            return PackageInstaller(installDir).install(path, running);
        });
    const std::optional<QString> error = co_await installing;
    if (error)
        co_return error;
    qCInfo(lcUpdater) << "installed version" << update.version << "into" << installDir;
    co_return std::nullopt;
}

// Both handlers share pending and nextRid through shared pointers, so a handle issued by check is
// found by download_and_install; updater and bridge are captured by reference and must outlive the
// handlers.
CommandHandlers updaterPlugin(Updater &updater, Bridge &bridge)
{
    // Updates found by checks, by handle; a check replaces what the client holds.
    auto pending = std::make_shared<QHash<int, AvailableUpdate>>();
    // Starts at 0 and is incremented before use, so the first handle is 1.
    auto nextRid = std::make_shared<int>(0);
    return {
        {QStringLiteral("check"),
         [&updater, pending, nextRid](CommandCall) -> QCoro::Task<CommandResult> {
             const Updater::CheckResult result = co_await updater.check();
             if (!result.error.isEmpty())
                 co_return CommandResult::failure(result.error);
             // No newer version: success with no value, which the client receives as null.
             if (!result.update)
                 co_return CommandResult::success();
             const int rid = ++*nextRid;
             pending->insert(rid, *result.update);
             const AvailableUpdate &u = *result.update;
             co_return CommandResult::success(
                 QVariantMap{{QStringLiteral("rid"), rid},
                             {QStringLiteral("currentVersion"), u.currentVersion},
                             {QStringLiteral("version"), u.version},
                             {QStringLiteral("date"), u.pubDate},
                             {QStringLiteral("body"), u.notes},
                             {QStringLiteral("rawJson"), u.rawJson.toVariantMap()}});
         }},
        {QStringLiteral("download_and_install"),
         [&updater, &bridge, pending](CommandCall call) -> QCoro::Task<CommandResult> {
             // A missing or non-numeric rid becomes 0, which no check ever issues, so it is
             // refused below.
             const int rid = call.args.value(QStringLiteral("rid")).toInt();
             if (!pending->contains(rid))
                 co_return CommandResult::failure(QStringLiteral("No update with handle %1").arg(rid));
             // Finished is the default name; Started carries contentLength only when the length is
             // known, and Progress always carries chunkLength.
             const auto emitEvent = [&bridge, rid](Updater::Event event, qint64 value) {
                 QVariantMap data;
                 QString name = QStringLiteral("Finished");
                 if (event == Updater::Event::Started) {
                     name = QStringLiteral("Started");
                     if (value >= 0)
                         data.insert(QStringLiteral("contentLength"), value);
                 } else if (event == Updater::Event::Progress) {
                     name = QStringLiteral("Progress");
                     data.insert(QStringLiteral("chunkLength"), value);
                 }
                 bridge.emitEvent(QStringLiteral("updater://download"),
                                  QVariantMap{{QStringLiteral("rid"), rid},
                                              {QStringLiteral("event"), name},
                                              {QStringLiteral("data"), data}});
             };
             const auto error = co_await updater.downloadAndInstall(pending->value(rid), emitEvent);
             if (error)
                 co_return CommandResult::failure(*error);
             co_return CommandResult::success();
         }},
    };
}

} // namespace wendox
