/*
 * Works out this build's platform key and turns an update endpoint's HTTP answer into one of three
 * outcomes: an offered update, no update (both fields empty), or an error text. evaluateManifest
 * checks the status, then the JSON shape, then whether the version is above `current`. Only then
 * does it read url and signature, from the per-platform entry when a "platforms" object exists, or
 * from the top level otherwise. The signature is carried along as bytes and is not checked here.
 */
#include "manifest.h"

#include <QJsonDocument>
#include <QSysInfo>

namespace wendox {

QString updatePlatformKey()
{
    // Only macOS is renamed; elsewhere the kernel type is used as is, for example "linux".
    QString os = QSysInfo::productType() == u"macos" ? QStringLiteral("darwin") : QSysInfo::kernelType();
    // The architecture this binary was built for, not the CPU it runs on; an arm64 macOS build
    // gives "darwin-aarch64".
    QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == u"arm64")
        arch = QStringLiteral("aarch64");
    return os + u'-' + arch;
}

ManifestOutcome evaluateManifest(int httpStatus, const QByteArray &body, const QString &platformKey,
                                 const SemVer &current)
{
    if (httpStatus == 204)
        return {};
    if (httpStatus < 200 || httpStatus > 299)
        return {std::nullopt, QStringLiteral("The update service answered with status %1").arg(httpStatus)};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return {std::nullopt, QStringLiteral("The update manifest is not valid JSON")};
    const QJsonObject manifest = doc.object();
    const auto version = SemVer::parse(manifest.value(u"version").toString());
    if (!version)
        return {std::nullopt, QStringLiteral("The update manifest has no valid version")};
    // An equal or older version is no update rather than an error.
    if (!(*version > current))
        return {};

    // Without "platforms", the top-level object itself supplies url and signature.
    QJsonObject entry = manifest;
    if (manifest.contains(u"platforms")) {
        const QJsonValue platform = manifest.value(u"platforms").toObject().value(platformKey);
        if (!platform.isObject())
            return {std::nullopt,
                    QStringLiteral("The platform %1 was not found on the updater response").arg(platformKey)};
        entry = platform.toObject();
    }
    const QString url = entry.value(u"url").toString();
    if (url.isEmpty())
        return {std::nullopt, QStringLiteral("The url field was not set on the updater response")};
    const QString signature = entry.value(u"signature").toString();
    if (signature.isEmpty())
        return {std::nullopt, QStringLiteral("The signature field was not set on the updater response")};
    const QUrl packageUrl(url, QUrl::StrictMode);
    if (!packageUrl.isValid() || (packageUrl.scheme() != u"https" && packageUrl.scheme() != u"http"))
        return {std::nullopt, QStringLiteral("The url field of the updater response is not a web address")};
    // The signature protects the package, not the connection: no package travels in the clear.
    if (packageUrl.scheme() != u"https")
        return {std::nullopt,
                QStringLiteral("The update package must be downloaded over https: %1").arg(url)};

    AvailableUpdate update;
    update.version = version->toString();
    update.currentVersion = current.toString();
    update.notes = manifest.value(u"notes").toString();
    update.pubDate = manifest.value(u"pub_date").toString();
    update.url = packageUrl;
    update.signature = signature.toUtf8();
    // The whole manifest, not the platform entry that was chosen.
    update.rawJson = manifest;
    return {update, {}};
}

} // namespace wendox
