/*
 * Runs the local service as a child process and reaches into its data folder. start() launches the
 * program with the folder, a port, the demo seed and any optional flags, then blocks until the
 * first line of its output reports the port it listens on; restart() reuses that port, so a
 * connected client keeps the same address. Other helpers read the demo password file, walk an
 * identity provider's form with a ServiceClient, and build the client configuration from the
 * service's URL and CA. The database helpers open a short-lived SQLite connection per call on the
 * service's database.
 */
#include "localservice.h"

#include "serviceclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sodium.h>

namespace wendox::test {

LocalService::LocalService() = default;

LocalService::~LocalService()
{
    stop();
}

bool LocalService::start()
{
    // Stops any earlier run first; m_dir is kept, so a new start sees the same data.
    stop();
    m_error.clear();
    m_stderr.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(WENDOX_LOCAL_SERVICE_PATH));
    // m_fixedPort is 0 except while restart() runs.
    QStringList arguments{QStringLiteral("--data"), m_dir.path(),
                          QStringLiteral("--port"), QString::number(m_fixedPort),
                          QStringLiteral("--seed"), QStringLiteral("demo")};
    if (m_demoIdentityProviders)
        arguments << QStringLiteral("--demo-identity-providers");
    if (!m_faults.isEmpty())
        arguments << QStringLiteral("--faults") << m_faults;
    m_process->setArguments(arguments);
    m_process->start();
    // Allows 10 s for the process to launch.
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("local service did not start: ") + m_process->errorString();
        return false;
    }
    // The first line of standard output is "port N" once it accepts connections.
    const QDeadlineTimer deadline(60000);
    while (!m_process->canReadLine()) {
        // Gives up if the process exits or 60 s pass, and puts its standard error into the reason.
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            m_stderr += m_process->readAllStandardError();
            m_error = QStringLiteral("local service did not report its port: ") + QString::fromUtf8(m_stderr);
            return false;
        }
        m_process->waitForReadyRead(100);
    }
    const QByteArray line = m_process->readLine().trimmed();
    bool ok = false;
    // "port 43125" gives 43125; any other line, or a number that is not positive, is an error.
    m_port = line.startsWith("port ") ? line.mid(5).toInt(&ok) : 0;
    if (!ok || m_port <= 0) {
        m_error = QStringLiteral("unexpected first line from the local service: ") + QString::fromUtf8(line);
        return false;
    }
    return true;
}

bool LocalService::restart()
{
    // Passes the current port to start(), then clears it so a later plain start() does not reuse
    // it.
    m_fixedPort = m_port;
    const bool started = start();
    m_fixedPort = 0;
    return started;
}

int LocalService::stop()
{
    if (!m_process)
        return 0;
    // Read first, so a process that has already ended still reports its code.
    int code = m_process->exitCode();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Waits up to 30 s after terminate; on timeout it kills and reports -1, and a crash also
        // reports -1.
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished();
            code = -1;
        } else {
            code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        }
    }
    // Standard error piles up across runs, so standardError() shows everything.
    m_stderr += m_process->readAllStandardError();
    m_process.reset();
    return code;
}

QUrl LocalService::baseUrl() const
{
    return QUrl(QStringLiteral("https://localhost:%1").arg(m_port));
}

QString LocalService::demoPassword() const
{
    // Read from the data folder; empty when the file cannot be opened.
    QFile file(m_dir.filePath(QStringLiteral("demo-password")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll().trimmed());
}

QUrl LocalService::providerSignIn(const QString &provider, const QString &email,
                                  const QUrlQuery &passOn) const
{
    ServiceClient browser(clientConfig());
    // Redirects are not followed, so the 303 and its location can be read.
    browser.setFollowRedirects(false);
    const ServiceClient::Reply page = browser.get(QStringLiteral("/auth/%1?").arg(provider) +
                                                  QString::fromLatin1(ServiceClient::formEncoded(passOn)));
    // The token comes from the page's form field and is sent back with the chosen email.
    static const QRegularExpression tokenField(QStringLiteral("name=\"token\" value=\"([^\"]+)\""));
    const QRegularExpressionMatch token = tokenField.match(QString::fromUtf8(page.body));
    if (page.status != 200 || !token.hasMatch()) {
        qWarning() << "provider page answered" << page.status << page.body;
        return {};
    }
    const ServiceClient::Reply chosen =
        browser.postForm(QStringLiteral("/auth/%1/continue").arg(provider),
                         {{QStringLiteral("token"), token.captured(1)}, {QStringLiteral("email"), email}});
    if (chosen.status != 303) {
        qWarning() << "provider page's form answered" << chosen.status << chosen.body;
        return {};
    }
    return chosen.location;
}

AppConfig LocalService::clientConfig() const
{
    // Starts from the build settings and points them at this service, its domain and its CA file.
    AppConfig config = AppConfig::fromBuildSettings();
    config.serviceBaseUrl = baseUrl();
    config.serviceDomain = QStringLiteral("localhost");
    config.serviceCaFile = caFile();
    return config;
}

bool LocalService::execute(const QString &sql, const QVariantList &values) const
{
    // True when the statement ran, even if it changed no rows.
    return executeCounting(sql, values) >= 0;
}

bool LocalService::setPassword(const QString &email, const QString &password) const
{
    // sodium_init returns a negative value only on failure; calling it again is allowed.
    if (sodium_init() < 0)
        return false;
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    // Equal to 1 only when exactly one account had that email.
    return executeCounting(QStringLiteral("UPDATE users SET password_hash = ? WHERE email = ?"),
                           {QString::fromLatin1(hash), email}) == 1;
}

int LocalService::executeCounting(const QString &sql, const QVariantList &values) const
{
    // Each call uses its own connection name; the inner block ends the QSqlDatabase handle before
    // removeDatabase drops the connection.
    const QString name = QUuid::createUuid().toString();
    int affected = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile());
        // Waits up to 5 s when the running service holds a lock, instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            bool ok = query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = ok && query.exec();
            if (ok)
                affected = query.numRowsAffected();
            else
                qWarning() << "statement failed:" << sql << query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return affected;
}

QVariant LocalService::queryValue(const QString &sql) const
{
    const QString name = QUuid::createUuid().toString();
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile());
        // Opened read-only, so a query cannot change the service's data.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            // The result is the first column of the first row; it stays an invalid QVariant when
            // there is no row or the query fails.
            if (query.exec(sql) && query.next())
                value = query.value(0);
            else
                qWarning() << "query failed:" << sql << query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

} // namespace wendox::test
