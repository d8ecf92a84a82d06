// The sign-in window against a service that fails: each failure puts its
// fixed text on the e-mail field, the form keeps what was typed, and the next
// attempt signs in once the service answers.

#include "clientharness.h"
#include "sessioncontroller.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

class TestSignInFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formSurvivesEveryFailure();

private:
    test::ClientHarness m_client;
};

void TestSignInFaults::formSurvivesEveryFailure()
{
    // Each fault for one attempt, in this order; the sixth attempt is served.
    m_client.service().setFaults(u"POST /api/auth/login=503#1;"
                                 "POST /api/auth/login=drop#2;"
                                 "POST /api/auth/login=malformed#3;"
                                 "POST /api/auth/login=fail#4;"
                                 "POST /api/auth/login=500#5;"
                                 "POST /api/auth/login=latency:200"_s);
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    QVERIFY(m_client.loadWindow());
    QTRY_VERIFY(m_client.item(u"signInPage"_s));
    QTRY_VERIFY(!m_client.item(u"startupOverlay"_s)->isVisible());

    const QString email = u"alex.morgan@harbourbuild.example"_s;
    const QString password = m_client.service().demoPassword();
    m_client.item(u"emailFieldInput"_s)->forceActiveFocus();
    m_client.type(email);
    m_client.item(u"passwordFieldInput"_s)->forceActiveFocus();
    m_client.type(password);

    const QString failures[] = {
        u"Something went wrong. Please try again."_s, // 503 from a gateway: not the service's answer
        u"Network error. Please try again."_s,        // the answer cut off halfway
        u"Something went wrong. Please try again."_s, // JSON cut off
        u"The service could not complete the request"_s,
        u"Something went wrong on the service"_s,
    };
    QQuickItem *emailField = m_client.item(u"emailField"_s);
    for (const QString &failure : failures) {
        QVERIFY(m_client.click(u"submitButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(emailField->property("errorText").toString(), failure, 10000);
        QTRY_COMPARE(m_client.text(u"submitButton"_s), u"Log in"_s);
        QVERIFY(m_client.item(u"signInPage"_s));
        QVERIFY(!m_client.item(u"appFrame"_s));
        // What was typed is still there for the next attempt.
        QCOMPARE(m_client.text(u"emailField"_s), email);
        QCOMPARE(m_client.text(u"passwordField"_s), password);
    }

    QVERIFY(m_client.click(u"submitButton"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"appFrame"_s), 10000);
    QCOMPARE(m_client.session()->status(), SessionController::Status::SignedIn);

    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

QTEST_MAIN(TestSignInFaults)
#include "tst_signinfaults.moc"
