#pragma once

#include "appconfig.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace wendox::test {

// The real local service, started on a free port with the demo seed in a
// temporary data folder that lives as long as this object.
class LocalService {
public:
    LocalService();
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    // The stand-in identity providers' pages are served only when asked for
    // before start().
    void setDemoIdentityProviders(bool on) { m_demoIdentityProviders = on; }
    // Fault mode (the service's --faults RULES) from the next start() on; empty for none.
    void setFaults(const QString &rules) { m_faults = rules; }

    // Starts the service (again, on the same data folder after stop()).
    // Returns false with errorString() set when it did not come up.
    bool start();
    // Stops it with SIGTERM and returns its exit code (-1 if it had to be killed).
    int stop();
    // Stops it and starts it again on the same port and data folder (with the
    // faults set meanwhile), so a client that talks to it carries on.
    bool restart();

    QString errorString() const { return m_error; }
    QByteArray standardError() const { return m_stderr; }

    int port() const { return m_port; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    QUrl baseUrl() const;
    QString dataDir() const { return m_dir.path(); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString databaseFile() const { return m_dir.filePath(QStringLiteral("service.sqlite")); }
    QString demoPassword() const;

    // Walks a stand-in identity provider's page as a browser would: opens it
    // with `passOn` (returnTo, native, platform, state), chooses `email` and
    // gives where the service sends the browser next (empty when it did not).
    QUrl providerSignIn(const QString &provider, const QString &email, const QUrlQuery &passOn) const;

    // The client's configuration for this service: its base URL and its CA.
    AppConfig clientConfig() const;

    // Runs a read-only query against the service's database and returns the first column of the first row.
    QVariant queryValue(const QString &sql) const;
    // Runs one writing statement against the running service's database (a test's setup), with
    // `values` bound to its placeholders in order; true on success.
    bool execute(const QString &sql, const QVariantList &values = {}) const;
    // Gives the account a password as an earlier release of the service would
    // have stored it, whatever today's rules say; true when the account exists.
    bool setPassword(const QString &email, const QString &password) const;

private:
    // Rows changed, or -1 when the statement failed.
    int executeCounting(const QString &sql, const QVariantList &values) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;
    QString m_error;
    int m_port = 0;
    int m_fixedPort = 0; // set by restart()
    bool m_demoIdentityProviders = false;
    QString m_faults;
};

} // namespace wendox::test
