/*
 * Fills AppConfig from the compiled-in build settings and turns its optional CA file into the TLS
 * settings used to reach the service. Text settings are read as UTF-8; the update key is copied as
 * raw bytes.
 */
#include "appconfig.h"

#include "wendox/buildsettings.h"

#include <QLoggingCategory>

namespace wendox {

Q_LOGGING_CATEGORY(lcConfig, "wendox.config")

AppConfig AppConfig::fromBuildSettings()
{
    namespace b = buildsettings;
    AppConfig c;
    c.productName = QString::fromUtf8(b::productName);
    c.version = QString::fromUtf8(b::version);
    c.appIdentifier = QString::fromUtf8(b::appIdentifier);
    c.serviceBaseUrl = QUrl(QString::fromUtf8(b::serviceBaseUrl));
    c.serviceDomain = QString::fromUtf8(b::serviceDomain);
    c.serviceCaFile = QString::fromUtf8(b::serviceCaFile);
    c.updateEndpoint = QUrl(QString::fromUtf8(b::updateEndpoint));
    c.updatePublicKey = QByteArray(b::updatePublicKey);
    c.errorReportKey = QString::fromUtf8(b::errorReportKey);
    c.captchaSiteKey = QString::fromUtf8(b::captchaSiteKey);
    c.replyMailHost = QString::fromUtf8(b::replyMailHost);
    c.supportEmail = QString::fromUtf8(b::supportEmail);
    return c;
}

QSslConfiguration AppConfig::sslConfiguration() const
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (serviceCaFile.isEmpty())
        return ssl;
    // fromPath reads every PEM certificate at that path. An empty list covers both a missing file
    // and one with no certificate it can parse, and is logged under wendox.config.
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(serviceCaFile, QSsl::Pem);
    if (extra.isEmpty()) {
        qCWarning(lcConfig) << "service CA file could not be read:" << serviceCaFile;
        return ssl;
    }
    ssl.addCaCertificates(extra);
    return ssl;
}

} // namespace wendox
