#pragma once

#include "semver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace wendox {

// An update offered by the manifest for this platform.
struct AvailableUpdate {
    QString version;
    QString currentVersion;
    QString notes;   // empty when absent
    QString pubDate; // as given, RFC 3339
    QUrl url;
    QByteArray signature;
    QJsonObject rawJson;
};

struct ManifestOutcome {
    std::optional<AvailableUpdate> update; // none: no update
    QString error;                         // set when the check failed
};

// "{os}-{arch}" of this build: "linux-x86_64", "linux-aarch64", "darwin-aarch64", ...
QString updatePlatformKey();

// Reads the endpoint's answer: 204 means no update, any other unsuccessful
// status is an error, and a version not above `current` is no update.
ManifestOutcome evaluateManifest(int httpStatus, const QByteArray &body, const QString &platformKey,
                                 const SemVer &current);

} // namespace wendox
