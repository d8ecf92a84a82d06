/*
 * Runs the sign-in screens and the code field from QML snippets, each loaded into its own
 * offscreen window by one shared engine, then drives them by objectName. Every test first calls
 * load() to set m_window; item(), click(), type(), textOf() and screenshot() all act on that
 * window, so none may run before a successful load. Tests check displayed text, visibility,
 * enabled state and ordering, and save screenshots. After each test, cleanup() fails it if any
 * text in the open windows is read as markup.
 */
#include "quickitems.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtGui/qtestsupport_gui.h>
#include <QtQml/qqmlextensionplugin.h>

// The statically linked QML plugins must be imported so that "import Wendox.Core" and "import
// Wendox.Ui" in the snippets resolve.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Wendox_UiPlugin)

using namespace Qt::StringLiterals;

// The UI kit's code field and the sign-in screen, offscreen, driven by objectName.
class TestSessionPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void codeFieldSubmitsAtTheSixthDigit_data();
    void codeFieldSubmitsAtTheSixthDigit();
    void signInScreenModes();
    void signInScreenChecksBeforeSending();
    void resetDialogButton();
    void resetAndSupportScreens();
    void verifyEmailScreenSubmitsAtTheSixthDigit();

private:
    std::unique_ptr<QQuickWindow> load(const QByteArray &qml);
    QQuickItem *item(const QString &name) const;
    void click(const QString &name);
    void type(const QString &name, const QString &text);
    QString textOf(const QString &name) const { return item(name)->property("text").toString(); }
    void screenshot(const QString &file);

    // m_window is declared after m_engine, so it is destroyed first and the window never outlives
    // the engine that created it.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// QtTest calls this after every test function, and after each data row of a data-driven test.
void TestSessionPages::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = wendox::test::markupTextsInWindows();
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

std::unique_ptr<QQuickWindow> TestSessionPages::load(const QByteArray &qml)
{
    // Lets the snippets' module imports resolve from resources; it is called again on every load.
    m_engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&m_engine);
    // The URL gives the snippet a location under qrc:/test/ for resolving relative references.
    component.setData(qml, QUrl(u"qrc:/test/Window.qml"_s));
    std::unique_ptr<QObject> object(component.create());
    // On a QML error the errors are logged and an empty pointer returned, so the caller's
    // QVERIFY(m_window) fails.
    if (!object) {
        qWarning() << component.errors();
        return {};
    }
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(object.release()));
    window->show();
    // Input and grabs need an exposed window; if exposure never comes the window is destroyed on
    // return and an empty pointer goes back.
    if (!QTest::qWaitForWindowExposed(static_cast<QWindow *>(window.get())))
        return {};
    return window;
}

using wendox::test::findItem;

QQuickItem *TestSessionPages::item(const QString &name) const
{
    // The QObject tree is searched first; findItem from the content item is the fallback for items
    // it does not reach.
    auto *found = m_window->findChild<QQuickItem *>(name);
    if (!found)
        found = findItem(m_window->contentItem(), name);
    if (!found)
        qWarning() << "no item named" << name;
    return found;
}

void TestSessionPages::click(const QString &name)
{
    QQuickItem *target = item(name);
    // A failed QVERIFY here returns only from this helper; the failure is recorded, but the test
    // function goes on.
    QVERIFY(target && target->isVisible());
    // The centre is mapped to scene coordinates: a 100x40 item at scene (20, 30) is clicked at
    // (70, 50).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

void TestSessionPages::type(const QString &name, const QString &text)
{
    QQuickItem *target = item(name);
    QVERIFY(target);
    // Focus first, since the key clicks go to the window and reach whichever item holds focus.
    target->forceActiveFocus();
    // keyClicks() has no window overload: one key at a time.
    for (const QChar c : text)
        QTest::keyClick(m_window.get(), c.toLatin1());
}

void TestSessionPages::screenshot(const QString &file)
{
    // A short wait lets pending scene changes render before the frame is grabbed.
    QTest::qWait(50);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    // The directory macro joins with "/" at compile time; saving fails if the directory does not
    // exist.
    QVERIFY(image.save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/") + file));
}

void TestSessionPages::codeFieldSubmitsAtTheSixthDigit_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("submitted");
    // Columns: the keys typed, the code the field then holds, and every value its completed signal
    // emitted, in order.
    QTest::newRow("five digits wait") << u"12345"_s << u"12345"_s << QStringList();
    QTest::newRow("sixth digit submits") << u"123456"_s << u"123456"_s << QStringList{u"123456"_s};
    // The seventh digit is refused, so the code stays at six and only one submission is made.
    QTest::newRow("no seventh") << u"1234567"_s << u"123456"_s << QStringList{u"123456"_s};
    // The letters are dropped: only the six digits land, and they submit once.
    QTest::newRow("letters are not digits") << u"12ab3456"_s << u"123456"_s << QStringList{u"123456"_s};
}

void TestSessionPages::codeFieldSubmitsAtTheSixthDigit()
{
    QFETCH(QString, keys);
    QFETCH(QString, code);
    QFETCH(QStringList, submitted);
    // Appending each completed code to the list means a second emission would show up as a second
    // entry.
    m_window = load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 400; height: 120
    property var submitted: []
    CodeField {
        objectName: "code"
        anchors.centerIn: parent
        onCompleted: (code) => submitted = submitted.concat([code])
    }
})");
    QVERIFY(m_window);
    // Keys go to the inner "codeInput", while the code is read from the outer "code" item.
    type(u"codeInput"_s, keys);
    QCOMPARE(item(u"code"_s)->property("code").toString(), code);
    QCOMPARE(m_window->property("submitted").toStringList(), submitted);
}

void TestSessionPages::signInScreenModes()
{
    m_window = load(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 900; height: 760
    color: Theme.background
    SignInPage { anchors.fill: parent; toasts: toastHost }
    ToastHost { id: toastHost; objectName: "toastHost" }
})");
    QVERIFY(m_window);
    QCOMPARE(textOf(u"signInTitle"_s), u"Log in to your account"_s);
    QCOMPARE(textOf(u"modePrompt"_s), u"Don't have an account?"_s);
    QCOMPARE(textOf(u"modeSwitch"_s), u"Sign up"_s);
    QCOMPARE(textOf(u"submitButton"_s), u"Log in"_s);
    QCOMPARE(textOf(u"forgotPasswordLink"_s), u"Forgot password?"_s);
    QVERIFY(item(u"forgotPasswordLink"_s)->isVisible());
    QCOMPARE(textOf(u"orDivider"_s), u"OR"_s);
    // One button per provider, in this order.
    const QStringList providers{u"google"_s, u"microsoft"_s, u"apple"_s};
    const QStringList texts{u"Continue with Google"_s, u"Continue with Microsoft"_s,
                            u"Continue with Apple"_s};
    // Starting below any scene position lets the first button pass; each later one must lie
    // strictly lower.
    qreal previousY = -1;
    for (qsizetype i = 0; i < providers.size(); ++i) {
        QQuickItem *button = item(u"provider_"_s + providers.at(i));
        QVERIFY(button);
        QCOMPARE(button->property("text").toString(), texts.at(i));
        const qreal y = button->mapToScene({0, 0}).y();
        QVERIFY(y > previousY);
        previousY = y;
    }
    // An email is typed here so that the mode switch below can be checked for clearing it.
    type(u"emailFieldInput"_s, u"alex@b.example"_s);
    screenshot(u"signin.png"_s);

    // Switching clears the form.
    click(u"modeSwitch"_s);
    QCOMPARE(textOf(u"signInTitle"_s), u"Create an account"_s);
    QCOMPARE(textOf(u"modePrompt"_s), u"Already have an account?"_s);
    QCOMPARE(textOf(u"modeSwitch"_s), u"Log in"_s);
    QCOMPARE(textOf(u"submitButton"_s), u"Sign up"_s);
    QVERIFY(!item(u"forgotPasswordLink"_s)->isVisible());
    QCOMPARE(textOf(u"emailFieldInput"_s), QString());
    screenshot(u"signup.png"_s);
}

void TestSessionPages::signInScreenChecksBeforeSending()
{
    m_window = load(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 900; height: 760
    SignInPage { anchors.fill: parent }
})");
    QVERIFY(m_window);
    type(u"emailFieldInput"_s, u"not-an-address"_s);
    type(u"passwordFieldInput"_s, u"abcdefgh"_s);
    QCOMPARE(item(u"passwordFieldInput"_s)->property("echoMode").toInt(), 2); // TextInput.Password
    click(u"passwordFieldToggle"_s);
    QCOMPARE(item(u"passwordFieldInput"_s)->property("echoMode").toInt(), 0); // shown
    click(u"submitButton"_s);
    QCOMPARE(textOf(u"emailFieldError"_s), u"Invalid email address"_s);
    QVERIFY(item(u"emailFieldError"_s)->isVisible());
    // Logging in takes a password set under older rules: only account creation holds it to today's.
    QCOMPARE(textOf(u"passwordFieldError"_s), QString());
    // Switching clears the form, so both fields are typed again in sign-up mode.
    click(u"modeSwitch"_s);
    type(u"emailFieldInput"_s, u"not-an-address"_s);
    type(u"passwordFieldInput"_s, u"abcdefgh"_s);
    click(u"submitButton"_s);
    QCOMPARE(textOf(u"emailFieldError"_s), u"Invalid email address"_s);
    QCOMPARE(textOf(u"passwordFieldError"_s), u"Password must contain at least one uppercase letter"_s);
    QVERIFY(item(u"passwordFieldError"_s)->isVisible());
    screenshot(u"signin-errors.png"_s);
}

void TestSessionPages::resetDialogButton()
{
    m_window = load(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 900; height: 760
    SignInPage { anchors.fill: parent }
})");
    QVERIFY(m_window);
    click(u"forgotPasswordLink"_s);
    // The dialog opens asynchronously, so its field may not exist or be visible straight after the
    // click.
    QTRY_VERIFY(item(u"resetEmailFieldInput"_s) && item(u"resetEmailFieldInput"_s)->isVisible());
    QCOMPARE(textOf(u"resetDialogTitle"_s), u"Reset Password"_s);
    QQuickItem *submit = item(u"resetSubmit"_s);
    QCOMPARE(submit->property("text").toString(), u"Reset Password"_s);
    QVERIFY(!submit->isEnabled());
    // A partial address keeps the button disabled; completing it with the domain below enables it.
    type(u"resetEmailFieldInput"_s, u"alex.morgan"_s);
    QVERIFY(!submit->isEnabled());
    type(u"resetEmailFieldInput"_s, u"@harbourbuild.example"_s);
    QVERIFY(submit->isEnabled());
    QTest::qWait(300); // the dialog's opening transition
    screenshot(u"reset-dialog.png"_s);
}

void TestSessionPages::resetAndSupportScreens()
{
    m_window = load(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 900; height: 700
    ResetPasswordPage { anchors.fill: parent }
})");
    QVERIFY(m_window);
    QCOMPARE(textOf(u"authHeading"_s), u"Reset your password"_s);
    QCOMPARE(textOf(u"authDescription"_s), u"Enter your new password below."_s);
    QCOMPARE(textOf(u"resetPasswordSubmit"_s), u"Reset Password"_s);
    type(u"newPasswordFieldInput"_s, u"short"_s);
    // With "short" typed and nothing in the confirmation, the submit raises errors on both fields.
    click(u"resetPasswordSubmit"_s);
    QCOMPARE(textOf(u"newPasswordFieldError"_s), u"Password must be at least 8 characters"_s);
    QCOMPARE(textOf(u"confirmPasswordFieldError"_s), u"Passwords don't match"_s);
    screenshot(u"reset-password.png"_s);

    // Assigning the new window destroys the reset-password window before the support page is
    // checked.
    m_window = load(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 900; height: 760
    MfaSupportPage { anchors.fill: parent }
})");
    QVERIFY(m_window);
    QCOMPARE(textOf(u"authHeading"_s), u"Contact support"_s);
    QCOMPARE(textOf(u"supportSubmit"_s), u"Send request"_s);
    QCOMPARE(textOf(u"backToSignIn"_s), u"Back to sign in"_s);
    // Submitting the empty form must name the missing name first.
    click(u"supportSubmit"_s);
    QCOMPARE(textOf(u"supportNameFieldError"_s), u"Name is required"_s);
    screenshot(u"mfa-support.png"_s);
}

void TestSessionPages::verifyEmailScreenSubmitsAtTheSixthDigit()
{
    // The screen reads the address from the session's address, so that comes first.
    m_window = load(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 900; height: 700
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: VerifyEmailPage {}
    }
    Component.onCompleted: {
        Session.navigate("/auth/verify-email?email=lee%40newco.example");
        loader.active = true;
    }
})");
    QVERIFY(m_window);
    QCOMPARE(textOf(u"authHeading"_s), u"Verify your email"_s);
    // The "%40" in the navigated address is shown decoded as "@".
    QCOMPARE(textOf(u"authDescription"_s), u"Enter the verification code sent to lee@newco.example"_s);
    QCOMPARE(textOf(u"verifyEmailSubmit"_s), u"Verify Email"_s);
    QCOMPARE(textOf(u"resendCodeLink"_s), u"Resend code"_s);
    type(u"verificationCodeInput"_s, u"12345"_s);
    QCOMPARE(textOf(u"verificationCodeError"_s), QString());
    // The sixth digit sends the form without the button.
    type(u"verificationCodeInput"_s, u"6"_s);
    // The submission's answer arrives asynchronously; any error text at all shows that the sixth
    // digit sent the form.
    QTRY_VERIFY(!textOf(u"verificationCodeError"_s).isEmpty());
    screenshot(u"verify-email.png"_s);
}

QTEST_MAIN(TestSessionPages)
#include "tst_sessionpages.moc"
