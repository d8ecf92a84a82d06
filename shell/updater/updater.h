#pragma once

#include "bridge.h"
#include "manifest.h"
#include "scopes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <functional>
#include <optional>

namespace wendox {

struct UpdaterSettings {
    QUrl endpoint;
    QByteArray publicKey; // minisign public key as configured (base64 of the key file)
    QString currentVersion;
    QString platformKey = updatePlatformKey();
    QString installDir; // the installed copy to replace; empty: this program's own
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Where the manifest, the package and any redirect may lead: the HTTP
    // scope of the service. Nothing is fetched outside it.
    UrlScope scope;
};

// Debug builds only, so the end-to-end update test can point an installed copy
// at a local service and a key made for the test:
//   WENDOX_DEV_UPDATE_ENDPOINT    the manifest URL
//   WENDOX_DEV_UPDATE_PUBLIC_KEY  the minisign public key, base64 of the key file
//   WENDOX_DEV_UPDATE_CA_FILE     a PEM certificate authority trusted for both
// Unset variables leave the settings alone; release builds never read them.
UpdaterSettings withDevelopmentOverrides(UpdaterSettings settings);

// The shell's updater: asks the endpoint for a newer version, downloads the
// package to disk, installs it only when its signature verifies.
class Updater : public QObject {
    Q_OBJECT

public:
    explicit Updater(UpdaterSettings settings, QObject *parent = nullptr);

    struct CheckResult {
        std::optional<AvailableUpdate> update;
        QString error;
    };
    QCoro::Task<CheckResult> check();

    enum class Event { Started, Progress, Finished };
    // Started: the expected length (-1 when unknown); Progress: the bytes of one chunk; Finished: 0.
    using EventSink = std::function<void(Event event, qint64 value)>;

    // Returns an error text, or nothing when the update is installed (a restart
    // applies it). One at a time: a call while one runs is refused.
    QCoro::Task<std::optional<QString>> downloadAndInstall(AvailableUpdate update, EventSink events);
    bool isInstalling() const { return m_installing; }

private:
    QNetworkRequest request(const QUrl &url) const;
    // GET within the scope: a URL or redirect outside it is refused (nothing is
    // sent there); nothing when the URL itself is outside.
    QNetworkReply *get(const QNetworkRequest &request);

    UpdaterSettings m_settings;
    QNetworkAccessManager m_network;
    bool m_installing = false;
};

// updater|check → null or {rid, currentVersion, version, date, body, rawJson};
// updater|download_and_install {rid}: progress arrives as bridge events
// "updater://download" {rid, event: "Started"|"Progress"|"Finished", data}.
CommandHandlers updaterPlugin(Updater &updater, Bridge &bridge);

} // namespace wendox
