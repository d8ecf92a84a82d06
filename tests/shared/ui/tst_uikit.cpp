/*
 * Qt Test cases that each build a small QML window from inline source against the Wendox.Ui
 * module, then drive it by objectName with real mouse and key events. init() makes a fresh engine
 * and arms failOnWarning. load() replaces m_window with the new root window, and every helper
 * (item, prop, click, key, typeText, grab) dereferences m_window, so each test must call load()
 * first. cleanup() scans all windows for texts read as markup, then destroys the window before the
 * engine. grab() writes screenshots under WENDOX_SCREENSHOT_DIR for inspection rather than
 * comparison.
 */
#include "quickitems.h"
#include "scriptedserver.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Brings in the statically linked QML plugin, so that `import Wendox.Ui` in the inline sources
// resolves without a plugin file on disk.
Q_IMPORT_QML_PLUGIN(Wendox_UiPlugin)

using namespace Qt::StringLiterals;
using wendox::test::findItem;

// The UI kit offscreen, driven by objectName and keys. Any QML warning
// (a broken binding, an unknown property) fails the test that caused it.
class TestUiKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void buttonVariantsRender_data();
    void buttonVariantsRender();
    void busyButtonIgnoresPresses();
    void confirmDialogStaysWhileRunning_data();
    void confirmDialogStaysWhileRunning();
    void sideSheetStaysWhileLocked_data();
    void sideSheetStaysWhileLocked();
    void searchablePickerFiltersAndPicks_data();
    void searchablePickerFiltersAndPicks();
    void datePickerKeyboard_data();
    void datePickerKeyboard();
    void dateRangePickerOrdersItsEnds();
    void textFieldEditMenu();
    void passwordFieldOffersNoCopy();
    void outsideTextIsShownAsWritten_data();
    void outsideTextIsShownAsWritten();
    void gallery();

private:
    // Returns false when the source fails to compile, when the root is not a window, or when the
    // window is not exposed in time.
    bool load(const QByteArray &qml, const QUrl &url = QUrl(u"qrc:/test/Window.qml"_s));
    QQuickItem *item(const QString &name) const;
    QVariant prop(const QString &name, const char *property) const { return item(name)->property(property); }
    void click(const QString &name, Qt::MouseButton button = Qt::LeftButton);
    void key(Qt::Key key, int times = 1);
    void typeText(const QString &text);
    void grab(const QString &file, int settleMs = 100);

    // Parented to the test object but deleted and recreated around every test, so no QML state or
    // cached type leaks from one test into the next.
    QQmlEngine *m_engine = nullptr;
    // The root of the current load(); replaced by the next load() and reset in cleanup() before
    // the engine goes.
    std::unique_ptr<QQuickWindow> m_window;
};

void TestUiKit::init()
{
    // Applies to the current test function only, which is why it is set in init(): any warning
    // naming a QML location or a script error fails whichever test caused it.
    QTest::failOnWarning(QRegularExpression(u"qrc:|\\.qml|TypeError|ReferenceError|Binding loop"_s));
    m_engine = new QQmlEngine(this);
    // Lets imports resolve from resources, both the module and the gallery's "qrc:/gallery"
    // directory import.
    m_engine->addImportPath(u"qrc:/"_s);
}

void TestUiKit::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = wendox::test::markupTextsInWindows();
    // QML objects must not outlive the engine that created them, so the window goes first.
    m_window.reset();
    delete m_engine;
    m_engine = nullptr;
    // Checked only after teardown, because a failing QVERIFY returns at once and would otherwise
    // skip deleting the engine.
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

bool TestUiKit::load(const QByteArray &qml, const QUrl &url)
{
    QQmlComponent component(m_engine);
    // The URL names the source in error messages and anchors relative imports. The default is a
    // qrc: URL, so a warning from inline QML also matches the failOnWarning pattern.
    component.setData(qml, url);
    // Holds the root so that a failed cast below does not hand a non-window object to m_window.
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        qWarning() << component.errors();
        return false;
    }
    m_window.reset(qobject_cast<QQuickWindow *>(object.release()));
    if (!m_window)
        return false;
    m_window->show();
    m_window->requestActivate();
    // Waits until the window is actually shown, so that grabs and synthetic input land on a
    // rendered scene; false on timeout.
    return QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window.get()));
}

QQuickItem *TestUiKit::item(const QString &name) const
{
    // findChild walks the QObject tree first and can reach objects that are not visual children;
    // findItem from the content item is the fallback.
    auto *found = m_window->findChild<QQuickItem *>(name);
    if (!found)
        found = findItem(m_window->contentItem(), name);
    // qFatal aborts the whole run, not just the current test, so a misspelt objectName cannot pass
    // silently.
    if (!found)
        qFatal("no item named %s", qPrintable(name));
    return found;
}

void TestUiKit::click(const QString &name, Qt::MouseButton button)
{
    // A popup lays its items out in the next polish: click where they will be.
    QVERIFY(QQuickTest::qWaitForPolish(m_window.get()));
    QQuickItem *target = item(name);
    // An invisible target fails here instead of sending a click to whatever lies beneath it.
    QVERIFY2(target->isVisible(), qPrintable(name));
    // Centre in scene coordinates, which equal window coordinates for the window passed to
    // mouseClick.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window.get(), button, {}, centre.toPoint());
}

void TestUiKit::key(Qt::Key k, int times)
{
    // A count of zero or less sends nothing.
    for (int i = 0; i < times; ++i)
        QTest::keyClick(m_window.get(), k);
}

void TestUiKit::typeText(const QString &text)
{
    // keyClicks() has no window overload: one key at a time.
    for (const QChar c : text)
        QTest::keyClick(m_window.get(), c.toLatin1());
}

void TestUiKit::grab(const QString &file, int settleMs)
{
    // A fixed delay so that transitions have time to finish before the frame is read back.
    QTest::qWait(settleMs);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    // The directory macro is a string literal joined at compile time; a failed save fails the
    // test.
    QVERIFY(image.save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/") + file));
}

void TestUiKit::buttonVariantsRender_data()
{
    // Each row runs the same checks once per palette.
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestUiKit::buttonVariantsRender()
{
    QFETCH(bool, dark);
    // Theme.dark is set only in onCompleted, so the buttons are created in the default palette and
    // must follow the switch.
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 900; height: 200
    color: Theme.background
    Component.onCompleted: Theme.dark = )" +
                 QByteArray(dark ? "true" : "false") + R"(
    Flow {
        anchors.fill: parent; anchors.margins: 16; spacing: 8
        Repeater {
            model: ["primary", "secondary", "destructive", "outline", "ghost", "link"]
            AppButton { required property string modelData; objectName: modelData; variant: modelData; text: modelData }
        }
        AppButton { objectName: "small"; size: "sm"; text: "Small" }
        AppButton { objectName: "icon"; size: "icon"; glyph: "+" }
        AppButton { objectName: "busy"; busy: true; text: "Saving" }
    }
})"));
    // Reads each button's background item colour, which is where a variant shows.
    const auto fill = [this](const QString &name) {
        return qvariant_cast<QQuickItem *>(prop(name, "background"))->property("color").value<QColor>();
    };
    // The variants are told apart by their fill.
    QVERIFY(fill(u"primary"_s) != fill(u"destructive"_s));
    QVERIFY(fill(u"primary"_s) != fill(u"secondary"_s));
    // Ghost and outline have a fully transparent fill, and link hides its background altogether.
    QCOMPARE(fill(u"ghost"_s).alpha(), 0);
    QCOMPARE(fill(u"outline"_s).alpha(), 0);
    QVERIFY(!qvariant_cast<QQuickItem *>(prop(u"link"_s, "background"))->isVisible());
    // Sizes: a small button is lower, an icon button square.
    QVERIFY(item(u"small"_s)->height() < item(u"primary"_s)->height());
    // Icon size is square whatever its glyph.
    QCOMPARE(item(u"icon"_s)->width(), item(u"icon"_s)->height());
    grab(dark ? u"buttons-dark.png"_s : u"buttons-light.png"_s);
}

void TestUiKit::busyButtonIgnoresPresses()
{
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 300; height: 100
    property int clicks: 0
    AppButton { objectName: "save"; text: "Save"; busy: true; onClicked: clicks++ }
})"));
    // While busy, neither a click nor Space or Return from keyboard focus may emit clicked.
    click(u"save"_s);
    item(u"save"_s)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    QCOMPARE(m_window->property("clicks").toInt(), 0);
    item(u"save"_s)->setProperty("busy", false);
    click(u"save"_s);
    key(Qt::Key_Return);
    // After busy clears, one click and one Return each count: 0 + 2 = 2.
    QCOMPARE(m_window->property("clicks").toInt(), 2);
}

void TestUiKit::confirmDialogStaysWhileRunning_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("dismissal");
    QTest::addColumn<bool>("staysOpen");
    // Three dismissals times running/idle make six rows; only the running rows expect the dialog
    // to remain.
    const QStringList ways{u"escape"_s, u"outside"_s, u"cancel"_s};
    for (const QString &way : ways) {
        QTest::addRow("running, %s", qPrintable(way)) << true << way << true;
        QTest::addRow("idle, %s", qPrintable(way)) << false << way << false;
    }
}

void TestUiKit::confirmDialogStaysWhileRunning()
{
    QFETCH(bool, running);
    QFETCH(QString, dismissal);
    QFETCH(bool, staysOpen);
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 800; height: 600
    property int confirmations: 0
    ConfirmDialog {
        id: dialog
        objectName: "confirm"
        title: "Delete this contract?"
        text: "This cannot be undone."
        confirmText: "Delete"
        destructive: true
        // Slow work: keep the dialog open until it ends.
        onConfirmed: { confirmations++; running = true }
    }
    Component.onCompleted: dialog.open()
})"));
    QObject *dialog = m_window->findChild<QObject *>(u"confirm"_s);
    // Opening may be animated, so the check polls until opened turns true.
    QTRY_VERIFY(dialog->property("opened").toBool());
    if (running) {
        // The confirm handler sets running, so the first press both counts and locks the dialog.
        click(u"confirmConfirm"_s);
        QCOMPARE(m_window->property("confirmations").toInt(), 1);
        QVERIFY(dialog->property("running").toBool());
        QVERIFY(prop(u"confirmConfirm"_s, "busy").toBool());
        // A second press while running does nothing.
        click(u"confirmConfirm"_s);
        QCOMPARE(m_window->property("confirmations").toInt(), 1);
    }
    if (dismissal == u"escape"_s)
        key(Qt::Key_Escape);
    else if (dismissal == u"outside"_s)
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    else
        click(u"confirmCancel"_s);
    // Without this pause, the rows expecting visible == true would pass before a close had any
    // chance to start.
    QTest::qWait(50);
    QTRY_COMPARE(dialog->property("visible").toBool(), staysOpen);
    // Idle rows never press confirm, so they expect 0.
    QCOMPARE(m_window->property("confirmations").toInt(), running ? 1 : 0);
}

void TestUiKit::sideSheetStaysWhileLocked_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("dismissal");
    QTest::addColumn<bool>("staysOpen");
    // Two dismissals times locked/free make four rows.
    const QStringList ways{u"escape"_s, u"outside"_s};
    for (const QString &way : ways) {
        QTest::addRow("locked, %s", qPrintable(way)) << true << way << true;
        QTest::addRow("free, %s", qPrintable(way)) << false << way << false;
    }
}

void TestUiKit::sideSheetStaysWhileLocked()
{
    QFETCH(bool, locked);
    QFETCH(QString, dismissal);
    QFETCH(bool, staysOpen);
    QVERIFY(load(R"(
import QtQuick
import QtQuick.Layouts
import Wendox.Ui
Window {
    width: 900; height: 600
    SideSheet {
        id: sheet
        objectName: "sheet"
        title: "New variation"
        AppTextField { objectName: "sheetField"; Layout.fillWidth: true; label: "Title" }
    }
    Component.onCompleted: sheet.open()
})"));
    QObject *sheet = m_window->findChild<QObject *>(u"sheet"_s);
    QTRY_VERIFY(sheet->property("opened").toBool());
    // Locked is set after the sheet has opened, so the lock has to take effect on an open sheet.
    sheet->setProperty("locked", locked);
    // The close button is hidden exactly while the sheet is locked.
    QCOMPARE(item(u"sheetClose"_s)->isVisible(), !locked);
    if (dismissal == u"escape"_s)
        key(Qt::Key_Escape);
    else
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 300));
    // Same reason as in the dialog test: gives a close time to begin before the visibility check.
    QTest::qWait(50);
    QTRY_COMPARE(sheet->property("visible").toBool(), staysOpen);
}

void TestUiKit::searchablePickerFiltersAndPicks_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("picked");

    // Rows are shown grouped in first-appearance order, Harbour (p1, p2, p4) then Civic (p3, p5);
    // with 0 Downs Return picks p1.
    QTest::newRow("no query, first row") << QString() << 0 << 5 << u"p1"_s;
    // Rows sit under their group, groups in the order they first appear.
    QTest::newRow("no query, a later row joins its group") << QString() << 2 << 5 << u"p4"_s;
    QTest::newRow("no query, the second group follows") << QString() << 3 << 5 << u"p3"_s;
    // Nine Downs over five rows stop at the last row, p5, instead of wrapping round.
    QTest::newRow("down stops at the last row") << QString() << 9 << 5 << u"p5"_s;
    // "PIER" matches "North Pier" (p2) and "Pier Museum" (p5), in that display order.
    QTest::newRow("upper case finds lower case") << u"PIER"_s << 0 << 2 << u"p2"_s;
    QTest::newRow("second match") << u"pier"_s << 1 << 2 << u"p5"_s;
    // Matches only the sublabel "NP-014" of p2, so the search covers sublabels as well as labels.
    QTest::newRow("sub-label matches") << u"np-0"_s << 0 << 1 << u"p2"_s;
    // With no rows, Return picks nothing and the picker stays open.
    QTest::newRow("nothing matches") << u"zzz"_s << 0 << 0 << QString();
}

void TestUiKit::searchablePickerFiltersAndPicks()
{
    QFETCH(QString, query);
    QFETCH(int, downs);
    QFETCH(int, shown);
    QFETCH(QString, picked);
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 600; height: 500
    property string lastPick
    SearchablePicker {
        objectName: "picker"
        x: 20; y: 20; width: 300
        emptyText: "No projects found."
        onPicked: (value) => lastPick = value
        model: [
            { group: "Harbour", label: "Harbour Bridge", value: "p1", sublabel: "HB-001" },
            { group: "Harbour", label: "North Pier", value: "p2", sublabel: "NP-014" },
            { group: "Civic", label: "Library", value: "p3" },
            { group: "Harbour", label: "Sea Wall", value: "p4", dimmed: true },
            { group: "Civic", label: "Pier Museum", value: "p5" }
        ]
    }
})"));
    click(u"pickerButton"_s);
    QTRY_VERIFY(prop(u"picker"_s, "opened").toBool());
    // Typing goes to the focused search field, so the test waits for it to have focus.
    QTRY_VERIFY(item(u"pickerSearch"_s)->hasActiveFocus());
    typeText(query);
    QCOMPARE(prop(u"picker"_s, "filteredCount").toInt(), shown);
    // The empty label is visible only when the filter leaves zero rows; its text comes from
    // emptyText.
    QCOMPARE(item(u"pickerEmpty"_s)->isVisible(), shown == 0);
    QCOMPARE(prop(u"pickerEmpty"_s, "text").toString(), u"No projects found."_s);
    key(Qt::Key_Down, downs);
    key(Qt::Key_Return);
    QCOMPARE(m_window->property("lastPick").toString(), picked);
    if (picked.isEmpty()) {
        QVERIFY(prop(u"picker"_s, "opened").toBool());
        // The popup is still open when nothing was picked, so Escape is what closes it here.
        key(Qt::Key_Escape);
    } else {
        QCOMPARE(prop(u"picker"_s, "value").toString(), picked);
    }
    // Both the pick and the Escape path end with the popup closed.
    QTRY_VERIFY(!prop(u"picker"_s, "opened").toBool());
}

void TestUiKit::datePickerKeyboard_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("minimum");
    // The keys are stored as ints and cast back to Qt::Key when replayed.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("shown");

    using K = QList<int>;
    // 30 Jan plus two days crosses into February: 31 Jan, then 1 Feb.
    QTest::newRow("right over the month end")
        << u"2026-01-30"_s << QString() << K{Qt::Key_Right, Qt::Key_Right} << u"2026-02-01"_s
        << u"1 Feb 2026"_s;
    QTest::newRow("left into a leap February")
        << u"2024-03-01"_s << QString() << K{Qt::Key_Left} << u"2024-02-29"_s << u"29 Feb 2024"_s;
    QTest::newRow("down a week over the year end")
        << u"2026-12-29"_s << QString() << K{Qt::Key_Down} << u"2027-01-05"_s << u"5 Jan 2027"_s;
    QTest::newRow("up a week") << u"2026-12-15"_s << QString() << K{Qt::Key_Up} << u"2026-12-08"_s
                               << u"8 Dec 2026"_s;
    // Going from 31 Jan to 31 Feb is impossible, so PageDown lands on the last day, 28 Feb 2026.
    QTest::newRow("page down holds to the shorter month")
        << u"2026-01-31"_s << QString() << K{Qt::Key_PageDown} << u"2026-02-28"_s << u"28 Feb 2026"_s;
    QTest::newRow("page up") << u"2026-03-15"_s << QString() << K{Qt::Key_PageUp, Qt::Key_PageUp}
                             << u"2026-01-15"_s << u"15 Jan 2026"_s;
    // Up from 12 Jan would reach 5 Jan, below the 10 Jan minimum; it stops at 10 Jan, and Left
    // cannot go lower. If Up were refused instead, Left would give 11 Jan.
    QTest::newRow("minimum holds") << u"2026-01-12"_s << u"2026-01-10"_s << K{Qt::Key_Up, Qt::Key_Left}
                                   << u"2026-01-10"_s << u"10 Jan 2026"_s;
}

void TestUiKit::datePickerKeyboard()
{
    QFETCH(QString, start);
    QFETCH(QString, minimum);
    QFETCH(QList<int>, keys);
    QFETCH(QString, picked);
    QFETCH(QString, shown);
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 500; height: 500
    property string lastPick: "none"
    DatePicker { objectName: "due"; x: 20; y: 20; onPicked: (day) => lastPick = day }
})"));
    // Dates are passed as ISO yyyy-MM-dd strings.
    item(u"due"_s)->setProperty("value", start);
    item(u"due"_s)->setProperty("minimumDate", minimum);
    item(u"dueButton"_s)->forceActiveFocus(Qt::TabFocusReason);
    // The picker is opened from the keyboard, so the focused button must react to Return.
    key(Qt::Key_Return);
    QTRY_VERIFY(prop(u"due"_s, "opened").toBool());
    // Arrow keys only move the day once the calendar holds focus.
    QTRY_VERIFY(item(u"dueCalendar"_s)->hasActiveFocus());
    for (const int k : keys)
        key(static_cast<Qt::Key>(k));
    // Esc leaves the value alone.
    key(Qt::Key_Escape);
    QTRY_VERIFY(!prop(u"due"_s, "opened").toBool());
    QCOMPARE(prop(u"due"_s, "value").toString(), start);
    QCOMPARE(m_window->property("lastPick").toString(), u"none"_s);

    // Focus is back on the button after Escape, so Return reopens the picker for a second pass
    // with the same keys.
    key(Qt::Key_Return);
    QTRY_VERIFY(prop(u"due"_s, "opened").toBool());
    for (const int k : keys)
        key(static_cast<Qt::Key>(k));
    key(Qt::Key_Return);
    QTRY_VERIFY(!prop(u"due"_s, "opened").toBool());
    QCOMPARE(prop(u"due"_s, "value").toString(), picked);
    QCOMPARE(m_window->property("lastPick").toString(), picked);
    // The committed value is also shown as text, in the form "1 Feb 2026".
    QCOMPARE(prop(u"dueText"_s, "text").toString(), shown);
}

void TestUiKit::dateRangePickerOrdersItsEnds()
{
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 700; height: 500
    DateRangePicker {
        objectName: "period"; x: 20; y: 20
        from: "2026-12-10"; to: "2026-12-20"
        presets: [{ label: "This year", from: "2026-01-01", to: "2026-12-31" }]
    }
})"));
    // The calendar cursor starts on the current from date, 10 Dec.
    item(u"periodButton"_s)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QTRY_VERIFY(item(u"periodCalendar"_s)->hasActiveFocus());
    // The end picked first: the two are swapped.
    key(Qt::Key_Right, 2);
    key(Qt::Key_Return);
    // The first pick keeps the popup open for the second end.
    QVERIFY(prop(u"period"_s, "opened").toBool());
    key(Qt::Key_Left, 5);
    key(Qt::Key_Return);
    QTRY_VERIFY(!prop(u"period"_s, "opened").toBool());
    QCOMPARE(prop(u"period"_s, "from").toString(), u"2026-12-07"_s);
    QCOMPARE(prop(u"period"_s, "to").toString(), u"2026-12-12"_s);
    // The two ends are joined by an en dash.
    QCOMPARE(prop(u"periodText"_s, "text").toString(), u"7 Dec 2026 \u2013 12 Dec 2026"_s);

    click(u"periodButton"_s);
    QTRY_VERIFY(prop(u"period"_s, "opened").toBool());
    // A preset sets both ends at once and closes the popup.
    click(u"periodPreset0"_s);
    QTRY_VERIFY(!prop(u"period"_s, "opened").toBool());
    QCOMPARE(prop(u"period"_s, "from").toString(), u"2026-01-01"_s);
    QCOMPARE(prop(u"period"_s, "to").toString(), u"2026-12-31"_s);
}

void TestUiKit::textFieldEditMenu()
{
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 500; height: 400
    AppTextField { objectName: "name"; x: 20; y: 20; width: 300 }
})"));
    // The clipboard is preset, so that Paste has known text to insert.
    QGuiApplication::clipboard()->setText(u"Pier"_s);
    QQuickItem *input = item(u"nameInput"_s);
    input->forceActiveFocus();
    typeText(u"North "_s);

    // An empty selection: nothing to cut, copy or delete.
    key(Qt::Key_Menu);
    QObject *menu = m_window->findChild<QObject *>(u"nameMenu"_s);
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(!prop(u"nameMenuCopy"_s, "enabled").toBool());
    QVERIFY(!prop(u"nameMenuCut"_s, "enabled").toBool());
    QVERIFY(!prop(u"nameMenuDelete"_s, "enabled").toBool());
    // Undo is enabled because typing has left history, and Select All because there is text.
    QVERIFY(prop(u"nameMenuUndo"_s, "enabled").toBool());
    QVERIFY(prop(u"nameMenuSelectAll"_s, "enabled").toBool());
    // Paste inserts at the cursor, after "North ", giving "North Pier".
    click(u"nameMenuPaste"_s);
    QTRY_VERIFY(!menu->property("opened").toBool());
    QCOMPARE(input->property("text").toString(), u"North Pier"_s);
    // Focus must return to the field once the menu closes.
    QTRY_VERIFY(input->hasActiveFocus());

    // Right click opens it where the pointer is; Select All selects.
    click(u"nameInput"_s, Qt::RightButton);
    QTRY_VERIFY(menu->property("opened").toBool());
    click(u"nameMenuSelectAll"_s);
    QTRY_VERIFY(!menu->property("opened").toBool());
    QCOMPARE(input->property("selectedText").toString(), u"North Pier"_s);

    // With everything selected, Copy and Delete act on it and Select All has nothing to add.
    key(Qt::Key_Menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    // Select All is disabled once the whole text is already selected.
    QVERIFY(!prop(u"nameMenuSelectAll"_s, "enabled").toBool());
    QVERIFY(prop(u"nameMenuCopy"_s, "enabled").toBool());
    click(u"nameMenuCopy"_s);
    QTRY_VERIFY(!menu->property("opened").toBool());
    QCOMPARE(QGuiApplication::clipboard()->text(), u"North Pier"_s);
    key(Qt::Key_Menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    click(u"nameMenuDelete"_s);
    QTRY_VERIFY(!menu->property("opened").toBool());
    // Delete removes the selection, which is all of the text.
    QCOMPARE(input->property("text").toString(), QString());
}

void TestUiKit::passwordFieldOffersNoCopy()
{
    QVERIFY(load(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 500; height: 400
    PasswordField { objectName: "password"; x: 20; y: 20; width: 300; text: "Secret-123"; revealed: true }
})"));
    item(u"passwordInput"_s)->forceActiveFocus();
    // selectAll is an invokable method on the input item, not a property, so it is called through
    // the meta-object.
    QMetaObject::invokeMethod(item(u"passwordInput"_s), "selectAll");
    key(Qt::Key_Menu);
    QTRY_VERIFY(m_window->findChild<QObject *>(u"passwordMenu"_s)->property("opened").toBool());
    // Copy and Cut are hidden, not merely disabled, even while the password is revealed; Delete
    // stays usable.
    QVERIFY(!prop(u"passwordMenuCopy"_s, "visible").toBool());
    QVERIFY(!prop(u"passwordMenuCut"_s, "visible").toBool());
    QVERIFY(prop(u"passwordMenuDelete"_s, "enabled").toBool());
}

void TestUiKit::outsideTextIsShownAsWritten_data()
{
    // Each shows `outside`, a text from elsewhere that looks like markup.
    QTest::addColumn<QString>("component");
    // Each row is a QML fragment placed in a Column, where `outside` is a property of the window.
    QTest::newRow("AppText") << u"AppText { text: outside }"_s;
    QTest::newRow("AppLabel") << u"AppLabel { text: outside }"_s;
    QTest::newRow("AppButton") << u"AppButton { text: outside }"_s;
    QTest::newRow("AppBadge") << u"AppBadge { text: outside }"_s;
    QTest::newRow("AppCheckBox") << u"AppCheckBox { text: outside }"_s;
    QTest::newRow("AppMenuItem") << u"AppMenuItem { width: 400; text: outside }"_s;
    QTest::newRow("AppTabBar") << u"AppTabBar { width: 400; tabs: [outside] }"_s;
    QTest::newRow("AppToolTip")
        << u"Item { width: 100; height: 20; AppToolTip { delay: 0; visible: true; text: outside } }"_s;
    QTest::newRow("AppDialog") << u"AppDialog { visible: true; title: outside; description: outside }"_s;
    QTest::newRow("EmptyState") << u"EmptyState { title: outside; description: outside }"_s;
    QTest::newRow("Banner") << u"Banner { width: 400; text: outside }"_s;
    // Markup of our own, with the outside text escaped into it.
    QTest::newRow("MarkupLabel")
        << u"MarkupLabel { id: own; objectName: \"own\"; text: own.escaped(outside) }"_s;
}

void TestUiKit::outsideTextIsShownAsWritten()
{
    QFETCH(QString, component);
    // The images are on a listener of our own. A plain Text with an image of
    // its own comes after the component: once its fetch arrives, a fetch of
    // the component's would have arrived before it.
    wendox::test::ScriptedServer server;
    // A failed listen fails the test before any window is loaded.
    QVERIFY(server.listen());
    // The witness is the one text here that reads markup: it goes with the test.
    const auto dropWitness = qScopeGuard([this] { m_window.reset(); });
    // The text carries an image tag aimed at the local server plus bold tags. Read as rich text,
    // it would fetch /shown.png and drop the tags.
    const QString outside =
        u"<img src=\"%1\"> Level 2 <b>plan</b>"_s.arg(server.url(u"/shown.png"_s).toString());
    const QString witness = u"<img src=\"%1\">"_s.arg(server.url(u"/witness.png"_s).toString());
    // Turns a string into a QML string literal. Backslashes must be doubled before quotes are
    // escaped, or the backslash added before each quote would be doubled too: a"b becomes "a\"b".
    const auto literal = [](QString text) {
        return u'"' + text.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s) + u'"';
    };
    // The multi-argument arg() fills all three markers in one pass, so a % inside an inserted text
    // is not substituted again.
    QVERIFY(load(uR"(
import QtQuick
import Wendox.Ui
Window {
    readonly property string outside: %1
    width: 640; height: 480
    Column {
        %2
        Text { text: %3 }
    }
})"_s.arg(literal(outside), component, literal(witness))
                     .toUtf8()));
    // Polls for up to ten seconds for the witness fetch to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 10000);
    // The first request is the witness image, so the component under test made no fetch before it.
    QCOMPARE(server.requests().constFirst().target, QByteArray("/witness.png"));
    // A single connection means that only the witness made a connection at all.
    QCOMPARE(server.acceptedConnections(), 1);

    // Shown as written: every text item that holds it is as wide as the text itself.
    QList<QQuickItem *> shown;
    // Held in a std::function so that the lambda can call itself on each child item.
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        // A text item qualifies when it holds the raw outside text or is the MarkupLabel; only
        // visible QQuickText items are checked.
        const bool holds = item->property("text").toString() == outside || item->objectName() == u"own";
        if (item->inherits("QQuickText") && holds && item->isVisible())
            shown.append(item);
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            collect(child);
    };
    // A popup shows its text once it has opened.
    QTRY_VERIFY((collect(m_window->contentItem()), !shown.isEmpty()));
    for (QQuickItem *text : std::as_const(shown)) {
        // The measured advance includes the tag text itself. A rich-text rendering would drop the
        // tags and come out much narrower.
        const qreal written = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(outside);
        const qreal width = text->implicitWidth() - text->property("leftPadding").toReal() -
                            text->property("rightPadding").toReal();
        // Allows under 2 pixels of difference for rounding between the metrics and the laid-out
        // width.
        QVERIFY2(qAbs(width - written) < 2,
                 qPrintable(
                     u"%1 is %2 wide, the text %3"_s.arg(QString::fromLatin1(text->metaObject()->className()))
                         .arg(width)
                         .arg(written)));
    }
}

void TestUiKit::gallery()
{
    // Imports the gallery page from resources through the "qrc:/gallery" import path set in
    // init().
    const QByteArray window = R"(
import QtQuick
import Wendox.Ui
import "qrc:/gallery"
Window {
    width: 1200; height: 800
    Gallery { id: page; objectName: "gallery"; anchors.fill: parent }
})";
    // Each palette gets a freshly loaded window, so no popup state carries over from light to
    // dark.
    for (const bool dark : {false, true}) {
        QVERIFY(load(window, QUrl(u"qrc:/test/GalleryWindow.qml"_s)));
        // QML functions take var arguments, so the flag is passed as a QVariant.
        QMetaObject::invokeMethod(item(u"gallery"_s), "setDark", Q_ARG(QVariant, dark));
        const QString palette = dark ? u"dark"_s : u"light"_s;
        grab(u"gallery-"_s + palette + u".png"_s);
        // Each stage opens another set of popups, and a screenshot is saved for each.
        for (const int stage : {1, 2, 3}) {
            QMetaObject::invokeMethod(item(u"gallery"_s), "showPopups", Q_ARG(QVariant, stage));
            // Popups slide and fade in: let them arrive.
            grab(u"gallery-"_s + palette + u"-popups"_s + QString::number(stage) + u".png"_s, 600);
            const QStringList markup = wendox::test::markupTextsInWindows();
            // The markup check runs at every stage because the window is reset below, which leaves
            // cleanup nothing from this test to scan.
            QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
        }
        m_window.reset();
    }
}

QTEST_MAIN(TestUiKit)
#include "tst_uikit.moc"
