/*
 * Exercises the Updater against a local test service, end to end from manifest to installed files.
 * initTestCase generates a minisign key pair and two signed tarballs in a temporary work folder.
 * publish writes one package and a latest.json manifest into the service's updates folder.
 * settings points an Updater at that manifest with the generated public key, current version
 * 26.12.0 and a scope limited to the service. Each test drives check and downloadAndInstall
 * synchronously through QCoro::waitFor, then inspects a fresh install folder. All tests share one
 * service, key pair and manifest path, so each test that calls check publishes its own manifest
 * first.
 */
#include "localservice.h"
#include "updater.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// Starts the tool in dir and closes its stdin, so a tool that reads input gets end of input
// instead of blocking until the timeout; true only for a normal exit with code 0 within 60
// seconds.
bool runTool(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    p.closeWriteChannel();
    // waitForFinished is false on a start failure or timeout, so both count as failure here.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An unreadable or missing file yields an empty array, the same as an empty file, so callers
// cannot tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are created first, and mkpath's result is ignored because a failure there shows
// up as a failed open; true only when every byte was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// The updater against the local service: manifest, streamed download, signature, installation.
class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test: starts the service, creates k.pub and k.key in the work folder, then
    // builds and signs both packages with that key.
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        const QString work = m_work.path();
        QVERIFY(runTool(QStringLiteral(MINISIGN_PROGRAM),
                        {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                         QStringLiteral("k.pub"), QStringLiteral("-s"), QStringLiteral("k.key")},
                        work));
        m_signature = makePackage(QStringLiteral("wendox-26.12.1.tar.gz"), "26.12.1");
        // Properly signed, but holding an older version than the one running.
        m_oldSignature = makePackage(QStringLiteral("wendox-26.11.0.tar.gz"), "26.11.0");
        // makePackage returns an empty signature on any failed step, so this one check covers the
        // staging, tar and signing of both packages.
        QVERIFY(!m_signature.isEmpty() && !m_oldSignature.isEmpty());
    }

    // The service's stop result must be 0 for the run to pass.
    void cleanupTestCase() { QCOMPARE(m_service.stop(), 0); }

    void noManifestMeansNoUpdate()
    {
        // With the manifest gone, check must report neither an error nor an update; a missing
        // manifest is not a failure. The empty install folder shows check does not need one.
        QFile::remove(updatesDir() + QStringLiteral("/latest.json"));
        Updater updater(settings(QString()));
        const auto result = QCoro::waitFor(updater.check());
        QCOMPARE(result.error, QString());
        QVERIFY(!result.update);
    }

    void signedPackageIsInstalled()
    {
        // publish without a signature uses m_signature, which matches exactly this package.
        publish(readFile(m_work.filePath(QStringLiteral("wendox-26.12.1.tar.gz"))));
        QTemporaryDir root;
        const QString install = root.filePath(QStringLiteral("wendox"));
        // A placeholder binary, so the test can see that installation replaced it.
        QVERIFY(writeFile(install + QStringLiteral("/bin/wendox"), "old"));

        Updater updater(settings(install));
        const auto result = QCoro::waitFor(updater.check());
        QCOMPARE(result.error, QString());
        QVERIFY(result.update);
        QCOMPARE(result.update->version, QStringLiteral("26.12.1"));

        QStringList events;
        qint64 received = 0;
        const auto error =
            QCoro::waitFor(updater.downloadAndInstall(*result.update, [&](Updater::Event e, qint64 v) {
                if (e == Updater::Event::Progress)
                    received += v;
                else
                    events << (e == Updater::Event::Started ? QStringLiteral("Started %1").arg(v)
                                                            : QStringLiteral("Finished"));
            }));
        QCOMPARE(error.value_or(QString()), QString());
        const qint64 size = QFileInfo(m_work.filePath(QStringLiteral("wendox-26.12.1.tar.gz"))).size();
        // For an archive of N bytes the expected trace is "Started N" then "Finished", and the
        // Progress values must add up to exactly N.
        QCOMPARE(events, (QStringList{QStringLiteral("Started %1").arg(size), QStringLiteral("Finished")}));
        QCOMPARE(received, size);
        // The installed binary must be the script makePackage staged for 26.12.1.
        QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("#!/bin/sh\necho 26.12.1\n"));
    }

    void oneInstallAtATime()
    {
        publish(readFile(m_work.filePath(QStringLiteral("wendox-26.12.1.tar.gz"))));
        QTemporaryDir root;
        const QString install = root.filePath(QStringLiteral("wendox"));
        QVERIFY(writeFile(install + QStringLiteral("/bin/wendox"), "old"));
        Updater updater(settings(install));
        const auto result = QCoro::waitFor(updater.check());
        QVERIFY(result.update);

        // first is not awaited yet; the next check shows it has already marked the updater as
        // installing by the time this call returns.
        auto first = updater.downloadAndInstall(*result.update, [](Updater::Event, qint64) {});
        QVERIFY(updater.isInstalling());
        // A second call while first is in flight must refuse at once with a message rather than
        // wait.
        const auto second =
            QCoro::waitFor(updater.downloadAndInstall(*result.update, [](Updater::Event, qint64) {}));
        QCOMPARE(second.value_or(QString()), QStringLiteral("An update is already being installed"));
        // Awaiting first afterwards must still succeed, and the installing flag must be clear once
        // it ends.
        QCOMPARE(QCoro::waitFor(std::move(first)).value_or(QString()), QString());
        QVERIFY(!updater.isInstalling());
        QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("#!/bin/sh\necho 26.12.1\n"));
    }

    // Hands downloadAndInstall an update whose URL lies outside the configured scope; it must be
    // refused before any event is reported and leave the install folder as it was.
    void packageOutsideTheScopeIsNotFetched()
    {
        QTemporaryDir root;
        const QString install = root.filePath(QStringLiteral("wendox"));
        QVERIFY(writeFile(install + QStringLiteral("/bin/wendox"), "old"));
        Updater updater(settings(install));
        AvailableUpdate update;
        update.version = QStringLiteral("26.12.1");
        update.url = QUrl(QStringLiteral("https://elsewhere.example/wendox-26.12.1.tar.gz"));
        update.signature = m_signature;
        bool started = false;
        const auto error = QCoro::waitFor(
            updater.downloadAndInstall(update, [&](Updater::Event, qint64) { started = true; }));
        QCOMPARE(
            error.value_or(QString()),
            QStringLiteral(
                "url not allowed on the configured scope: https://elsewhere.example/wendox-26.12.1.tar.gz"));
        QVERIFY(!started);
        QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("old"));
    }

    // Two refusals. One flips a bit of the signed 26.12.1 archive, so the signature no longer
    // matches. The other serves the validly signed 26.11.0 archive under a 26.12.1 manifest, so
    // only the version inside the package, compared with the running 26.12.0, can refuse it.
    void refusedPackageChangesNothing_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<QString>("error");
        QTest::newRow("altered after signing") << u"wendox-26.12.1.tar.gz"_s << m_signature << true
                                               << u"The update signature does not match the package"_s;
        // The manifest offers 26.12.1; the signed package it points at holds 26.11.0.
        QTest::newRow("signed, but older")
            << u"wendox-26.11.0.tar.gz"_s << m_oldSignature << false
            << u"The update package holds version 26.11.0, which is not newer than 26.12.0"_s;
    }
    void refusedPackageChangesNothing()
    {
        QFETCH(QString, package);
        QFETCH(QByteArray, signature);
        QFETCH(bool, tampered);
        QFETCH(QString, error);
        QByteArray bytes = readFile(m_work.filePath(package));
        if (tampered)
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        // publish always stores the bytes under the 26.12.1 package name, so the manifest URL is
        // the same for every row.
        publish(bytes, signature);
        QTemporaryDir root;
        const QString install = root.filePath(QStringLiteral("wendox"));
        QVERIFY(writeFile(install + QStringLiteral("/bin/wendox"), "old"));

        Updater updater(settings(install));
        const auto result = QCoro::waitFor(updater.check());
        QVERIFY(result.update);
        const auto refused =
            QCoro::waitFor(updater.downloadAndInstall(*result.update, [](Updater::Event, qint64) {}));
        QCOMPARE(refused.value_or(QString()), error);
        QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("old"));
        // Hidden entries are listed too: a refused install must leave nothing beside the original
        // folder, not even temporary files.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("wendox")});
    }

private:
    // The folder in the service's data directory that publish writes the manifest and packages
    // into.
    QString updatesDir() const { return m_service.dataDir() + QStringLiteral("/updates"); }

    // An installation folder holding `version`, packed as `name` and signed; its signature as configured.
    QByteArray makePackage(const QString &name, const QByteArray &version)
    {
        const QString work = m_work.path();
        // A separate stage folder per version keeps the two packages' files apart.
        const QString stage = work + QStringLiteral("/stage-") + QString::fromLatin1(version);
        // An executable script that prints the version, plus a version file; any failed write
        // gives an empty result.
        if (!writeFile(stage + QStringLiteral("/bin/wendox"), "#!/bin/sh\necho " + version + "\n") ||
            !writeFile(stage + QStringLiteral("/share/wendox/version"), version + "\n"))
            return {};
        // Owner read, write and execute, so the archive carries the executable bit for the
        // installed binary.
        QFile::setPermissions(stage + QStringLiteral("/bin/wendox"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // tar packs "." from inside the stage folder, so entries are relative to the install root
        // instead of carrying the stage path; minisign then writes name.minisig beside the
        // archive.
        if (!runTool(QStringLiteral("tar"),
                     {QStringLiteral("-czf"), name, QStringLiteral("-C"), stage, QStringLiteral(".")},
                     work) ||
            !runTool(QStringLiteral(MINISIGN_PROGRAM),
                     {QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"),
                      QStringLiteral("k.key"), QStringLiteral("-m"), name},
                     work))
            return {};
        // Base64 of the whole .minisig file, the form the manifest carries; the public key in
        // settings is encoded the same way.
        return readFile(work + u'/' + name + QStringLiteral(".minisig")).toBase64();
    }

    // Publishes one package at the fixed 26.12.1 path and a manifest offering 26.12.1. Its only
    // platform entry is keyed by updatePlatformKey(), with a URL under the service's
    // desktop-updates route. An empty signature falls back to m_signature.
    void publish(const QByteArray &package, QByteArray signature = {})
    {
        if (signature.isEmpty())
            signature = m_signature;
        QVERIFY(writeFile(updatesDir() + QStringLiteral("/packages/wendox-26.12.1.tar.gz"), package));
        const QJsonObject manifest{
            {QStringLiteral("version"), QStringLiteral("26.12.1")},
            {QStringLiteral("notes"), QStringLiteral("Fixes")},
            {QStringLiteral("platforms"),
             QJsonObject{
                 {updatePlatformKey(),
                  QJsonObject{{QStringLiteral("url"), m_service.baseUrl().toString() +
                                                          QStringLiteral("/api/desktop-updates/packages/"
                                                                         "wendox-26.12.1.tar.gz")},
                              {QStringLiteral("signature"), QString::fromLatin1(signature)}}}}}};
        // QJsonDocument::toJson writes indented JSON; the manifest replaces whatever a previous
        // test published.
        QVERIFY(writeFile(updatesDir() + QStringLiteral("/latest.json"), QJsonDocument(manifest).toJson()));
    }

    // Settings for an Updater that reads the published manifest: current version 26.12.0, so
    // 26.12.1 counts as newer and 26.11.0 does not. The TLS setup comes from the service's test
    // client, and the scope built for the service refuses URLs on other hosts.
    UpdaterSettings settings(const QString &installDir) const
    {
        UpdaterSettings s;
        s.endpoint =
            QUrl(m_service.baseUrl().toString() + QStringLiteral("/api/desktop-updates/latest.json"));
        s.publicKey = readFile(m_work.filePath(QStringLiteral("k.pub"))).toBase64();
        s.currentVersion = QStringLiteral("26.12.0");
        s.installDir = installDir;
        s.ssl = m_service.clientConfig().sslConfiguration();
        s.scope = UrlScope::forService(m_service.baseUrl(), QStringLiteral("wendox.example"));
        return s;
    }

    // Started in initTestCase and stopped in cleanupTestCase.
    test::LocalService m_service;
    // Holds the key pair, the stage folders, the archives and their .minisig files for the whole
    // run.
    QTemporaryDir m_work;
    // Base64 signature of the 26.12.1 archive; the default for publish.
    QByteArray m_signature;
    // Base64 signature of the 26.11.0 archive, used by the "signed, but older" row.
    QByteArray m_oldSignature;
};

// A test main without a GUI application, enough for networking, processes and files.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
