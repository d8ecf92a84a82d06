/*
 * Tests the error reporter, both against the local service and on its own. The first test installs
 * a reporter, triggers a QML TypeError and checks the report the service stored, with secrets
 * scrubbed. It then checks that a reporter naming the wrong key is turned away. errorHook feeds
 * rows of status and messages to handleClientError under a desktop transport, and checks the text
 * shown and whether a report reached the log. The last test checks that duplicates are dropped and
 * that reports are capped per minute.
 */
#include "errorhook.h"
#include "errorreporter.h"
#include "faketransport.h"
#include "localservice.h"
#include "platform.h"
#include "qmlerrorreports.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

QList<QJsonObject> jsonLines(const QString &path)
{
    // Each non-empty line is one JSON document. A missing file gives an empty list, and a line
    // that is not a JSON object still counts, as an empty object.
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

class DesktopTransport : public test::FakeTransport {
public:
    // A fixed base URL, and every send fails, so nothing goes out on the network.
    QString serviceBaseUrl() const override { return QStringLiteral("https://svc.test"); }
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest) override
    {
        co_return Result<ServiceResponse>::failure(QStringLiteral("Connection refused"));
    }
};

} // namespace

// What feeds the error reporter: QML faults and the error hook, delivered to
// the local service's report endpoint; what the hook reports, suppresses and
// shows; and the rate limit.
class TestErrorReports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qmlFaultReachesTheServiceScrubbed()
    {
        test::LocalService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        // Made the process-wide default, so connections that set no configuration of their own
        // trust the local service.
        QSslConfiguration::setDefaultConfiguration(service.clientConfig().sslConfiguration());
        QFile keyFile(service.dataDir() + u"/report-key"_s);
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        // Trimmed of surrounding whitespace, such as a final newline, before it goes into the URL.
        const QString key = QString::fromLatin1(keyFile.readAll().trimmed());
        // The key fills the user-info part of the endpoint and the service's port fills %2.
        const QString endpoint = u"https://%1@localhost:%2/wendox"_s;
        QTemporaryDir dir;

        ErrorReporter reporter({endpoint.arg(key).arg(service.port()), u"reply.wendox.example"_s,
                                dir.filePath(u"reports.log"_s), u"desktop"_s, u"26.12.0"_s});
        ErrorReporter::install(&reporter);
        // The breadcrumb's password field is what the later checks expect to find scrubbed.
        reporter.addBreadcrumb(u"fetch"_s, u"POST /api/auth/login"_s, {{u"password"_s, u"hunter2"_s}});
        QSignalSpy delivered(&reporter, &ErrorReporter::delivered);
        {
            // The engine and the item are destroyed at the end of this block, before the stored
            // report is read.
            QQmlEngine engine;
            reportQmlErrors(&engine);
            QQmlComponent component(&engine);
            // user is null, so evaluating user.name throws a TypeError during creation; the item
            // is still created.
            component.setData(
                "import QtQuick\nItem { property var user: null; property int n: user.name.length }",
                QUrl(u"qrc:/Fault.qml"_s));
            // The TypeError warning is declared as expected, so it does not fail the test.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"TypeError"_s));
            std::unique_ptr<QObject> item(component.create());
            QVERIFY(item);
            // Delivery is asynchronous; the POST to the service gets up to 10 s.
            QVERIFY(delivered.wait(10000));
        }
        QCOMPARE(delivered.constFirst().constFirst().toBool(), true);
        const QList<QJsonObject> received = jsonLines(service.dataDir() + u"/error-reports.jsonl"_s);
        QCOMPARE(received.size(), 1);
        QVERIFY(received[0][u"message"_s].toString().contains(u"TypeError"_s));
        QCOMPARE(received[0][u"extra"_s][u"source"_s].toString(), u"qml"_s);
        QCOMPARE(received[0][u"tags"_s][u"platform"_s].toString(), u"desktop"_s);
        QCOMPARE(received[0][u"breadcrumbs"_s][0][u"data"_s][u"password"_s].toString(), u"<scrubbed>"_s);
        QFile raw(service.dataDir() + u"/error-reports.jsonl"_s);
        // Scans the raw file as well, so the password value appears nowhere in the stored text,
        // not only under the field checked above.
        QVERIFY(raw.open(QIODevice::ReadOnly) && !raw.readAll().contains("hunter2"));

        // A reporter that names another key is turned away.
        ErrorReporter stranger(
            {endpoint.arg(u"not-the-key"_s).arg(service.port()), {}, {}, u"desktop"_s, {}});
        QSignalSpy refused(&stranger, &ErrorReporter::delivered);
        // report returns true because the report was accepted locally. Only the delivery fails,
        // and the signal then carries false.
        QVERIFY(stranger.report(u"Forged"_s));
        QVERIFY(refused.wait(10000));
        QCOMPARE(refused.constFirst().constFirst().toBool(), false);
        // Still one stored line: the refused report was never written.
        QCOMPARE(jsonLines(service.dataDir() + u"/error-reports.jsonl"_s).size(), 1);
        // Uninstalled before the reporter goes out of scope at the end of this function.
        ErrorReporter::install(nullptr);
    }

    void errorHook_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("shown"); // "-": suppressed
        QTest::newRow("server error")
            << 500 << u"Failed to load contracts"_s << QString() << true << u"Failed to load contracts"_s;
        QTest::newRow("no message") << 502 << QString() << QString() << true
                                    << u"An unexpected error occurred"_s;
        QTest::newRow("access denied: shown, not reported")
            << 403 << u"You do not have access to this organisation"_s << QString() << false
            << u"You do not have access to this organisation"_s;
        QTest::newRow("not found: suppressed") << 404 << u"Not Found"_s << QString() << false << u"-"_s;
        QTest::newRow("page data that is not JSON: suppressed")
            << 500 << u"Internal Error"_s << u"Unexpected end of JSON input"_s << false << u"-"_s;
    }
    void errorHook()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, errorMessage);
        QFETCH(bool, reported);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString log = dir.filePath(u"reports.log"_s);
        // With no endpoint the reporter only writes the log, so a line in it is how "reported"
        // shows up.
        ErrorReporter reporter({{}, {}, log, u"desktop"_s, {}});
        ErrorReporter::install(&reporter);
        // In the desktop shell, where the suppression rules apply.
        installTransport(std::make_shared<DesktopTransport>());
        const std::optional<QString> text =
            handleClientError({status, message, errorMessage, u"/x"_s, u"/x"_s});
        // Both are uninstalled before the comparisons, because a failing QCOMPARE returns at once
        // and would leave them installed.
        installTransport(nullptr);
        ErrorReporter::install(nullptr);
        // An empty optional means the error was suppressed; it maps to "-", as in the data.
        QCOMPARE(text.value_or(u"-"_s), shown);
        QCOMPARE(jsonLines(log).size(), reported ? 1 : 0);
    }

    void repeatedFaultsAreRateLimited()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"reports.log"_s);
        ErrorReporter reporter({{}, {}, log, u"desktop"_s, {}});
        QVERIFY(reporter.report(u"Binding loop in the row delegate"_s));
        // The identical message is dropped as a duplicate and report returns false.
        QVERIFY(!reporter.report(u"Binding loop in the row delegate"_s));
        for (int i = 0; i < 20; ++i)
            reporter.report(u"Fault %1"_s.arg(i));
        // One report plus twenty distinct ones were offered, so this holds only while
        // maxReportsPerMinute is at most 21.
        QCOMPARE(jsonLines(log).size(), ErrorReporter::maxReportsPerMinute);
    }
};

QTEST_MAIN(TestErrorReports)
#include "tst_errorreports.moc"
