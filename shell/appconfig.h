#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

namespace wendox {

// The configuration the application runs with. Release builds take it from
// the build settings only; tests build their own.
struct AppConfig {
    QString productName;
    QString version;
    QString appIdentifier;
    QUrl serviceBaseUrl;
    QString serviceDomain;
    // PEM file of an extra certificate authority trusted for the service
    // (the local service's own CA during development); empty for none.
    QString serviceCaFile;
    QUrl updateEndpoint;
    QByteArray updatePublicKey;
    QString errorReportKey;
    QString captchaSiteKey;
    QString replyMailHost; // of the service's reply-mail addresses, scrubbed from error reports
    QString supportEmail;  // where bug reports are written to

    static AppConfig fromBuildSettings();

    // The system's CAs plus the configured service CA. A CA file that cannot be
    // read leaves only the system store: TLS then fails loudly, never silently open.
    QSslConfiguration sslConfiguration() const;
};

} // namespace wendox
