// The update check against a service that fails: each failure gives its own
// fixed text, never a crash or an update that is not there, and the check
// works again once the service does.

#include "localservice.h"
#include "updater.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

class TestUpdateCheckFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachFailureHasItsText();

private:
    test::LocalService m_service;
};

void TestUpdateCheckFaults::initTestCase()
{
    // Each fault for one request, in this order, then the manifest as it is.
    m_service.setFaults(u"GET /api/desktop-updates/latest.json=503#1;"
                        "GET /api/desktop-updates/latest.json=500#2;"
                        "GET /api/desktop-updates/latest.json=malformed#3;"
                        "GET /api/desktop-updates/latest.json=fail#4;"
                        "GET /api/desktop-updates/latest.json=drop#5"_s);
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QDir().mkpath(m_service.dataDir() + u"/updates"_s);
    QFile manifest(m_service.dataDir() + u"/updates/latest.json"_s);
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    const QJsonObject platform{
        {u"url"_s, m_service.baseUrl().toString() + u"/api/desktop-updates/packages/wendox-26.12.1.tar.gz"_s},
        {u"signature"_s, u"c2lnbmF0dXJl"_s}};
    manifest.write(QJsonDocument(QJsonObject{{u"version"_s, u"26.12.1"_s},
                                             {u"notes"_s, u"Fixes"_s},
                                             {u"platforms"_s, QJsonObject{{updatePlatformKey(), platform}}}})
                       .toJson());
}

void TestUpdateCheckFaults::cleanupTestCase()
{
    QCOMPARE(m_service.stop(), 0);
}

void TestUpdateCheckFaults::eachFailureHasItsText()
{
    UpdaterSettings settings;
    settings.endpoint = QUrl(m_service.baseUrl().toString() + u"/api/desktop-updates/latest.json"_s);
    settings.currentVersion = u"26.12.0"_s;
    settings.ssl = m_service.clientConfig().sslConfiguration();
    settings.scope = UrlScope::forService(m_service.baseUrl(), u"wendox.example"_s);
    Updater updater(settings);

    const QString expected[] = {
        u"The update service answered with status 503"_s,
        u"The update service answered with status 500"_s,
        u"The update manifest is not valid JSON"_s,
        u"The update manifest has no valid version"_s,
        // Cut off halfway: the connection's failure, not half a manifest read as one.
        u"Could not reach the update service: "_s,
    };
    for (const QString &error : expected) {
        const Updater::CheckResult result = QCoro::waitFor(updater.check());
        QVERIFY2(!result.update, qPrintable(error));
        QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    }
    const Updater::CheckResult recovered = QCoro::waitFor(updater.check());
    QCOMPARE(recovered.error, QString());
    QVERIFY(recovered.update);
    QCOMPARE(recovered.update->version, u"26.12.1"_s);
}

QTEST_GUILESS_MAIN(TestUpdateCheckFaults)
#include "tst_updatecheckfaults.moc"
