/*
 * Drives the client's real window through a harness connected to a local service: each slot
 * navigates by address, waits for QML items found by object name, checks their text, state and
 * visibility, and saves screenshots. All slots share one harness and one signed-in session, so
 * they depend on Qt Test running private slots in declaration order. The template saved in
 * presetSavedFromTheEditor is the one assignmentChangeAndGuestWarning later picks, and the last
 * slot leaves a different user signed in. Several checks skip the UI and read the service's
 * database or call its API directly to confirm a change really landed. cleanupTestCase fails the
 * run if the QML engine logged any warning at all.
 */
#include "catalogue/modulecatalogue.h"
#include "clientharness.h"
#include "quickitems.h"
#include "router.h"
#include "serviceclient.h"
#include "sessioncontroller.h"
#include "subsystems.h"
#include "userpermissions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

// The permission screens in the real window against the local service,
// signed in as the demo's owner.
class TestPermissionsPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void projectScreenTabs();
    void presetSavedFromTheEditor();
    void assignmentChangeAndGuestWarning();
    void organisationScreenTabs();
    void userDetailsListWhatATemplateGrants();
    void windowShortcutsWorkFromATextField();
    // Signs the owner out: keep it last.
    void guestSidebarFollowsTheirTemplate();

private:
    bool toastShows(const QString &text);
    // A QVERIFY inside this helper returns only from the helper: a failed screenshot is recorded
    // as a failure, but the calling slot's own statements after shoot still run. The file path is
    // the compile-time screenshot directory joined with the given name.
    void shoot(const QString &name)
    {
        QVERIFY(m_client.screenshot(QStringLiteral(WENDOX_SCREENSHOT_DIR "/") + name));
    }

    // One harness for the whole run, started in initTestCase and stopped in cleanupTestCase, so
    // every slot sees the same window, session, router and service.
    test::ClientHarness m_client;
};

void TestPermissionsPages::initTestCase()
{
    // Emptying the catalogue first means that whatever registerSubsystems adds is the whole
    // catalogue.
    ModuleCatalogue::instance().clear();
    registerSubsystems(ModuleCatalogue::instance());
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    QVERIFY(m_client.loadWindow());
    // Every screenshot below is taken at this one window size.
    m_client.window()->resize(1280, 860);
    QVERIFY2(m_client.signIn(), qPrintable(m_client.errorString()));
}

void TestPermissionsPages::cleanupTestCase()
{
    // The warnings are read after stop, so any that teardown emits are counted too; the joined
    // list becomes the failure message.
    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

// Polls the toast's label for up to ten seconds while spinning the event loop, and returns false
// on timeout, which is why every caller wraps it in QVERIFY.
bool TestPermissionsPages::toastShows(const QString &text)
{
    return QTest::qWaitFor([&] { return m_client.text(u"toastText"_s) == text; }, 10000);
}

void TestPermissionsPages::projectScreenTabs()
{
    // The address keeps its {organisationId} and {projectId} placeholders as written; the test
    // never looks up the ids itself. The first wait on a page gets ten seconds, while plain QTRY
    // checks use Qt Test's default timeout of five.
    m_client.go(u"/{organisationId}/{projectId}/permissions"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"projectPermissionsPage"_s), 10000);
    QCOMPARE(m_client.text(u"permissionsTitle"_s), u"Project Permissions"_s);
    // The project's own templates by default: none yet, and the owner may add one.
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"projectTemplatesTabAddCard"_s) &&
                                 m_client.item(u"projectTemplatesTabAddCard"_s)->isVisible(),
                             10000);
    QVERIFY(m_client.item(u"addTemplate"_s)->isVisible());
    shoot(u"permissions-project-templates.png"_s);

    // The organisation's templates, inherited and read-only, with their share of permissions.
    QVERIFY(m_client.click(u"permissionsTabsTab0"_s));
    // Tab 0 on the project screen is the organisation's templates, so the switch is confirmed
    // twice: the inherited card appears, and the router's tab query becomes "org".
    QTRY_VERIFY(m_client.item(u"templateCard_Subcontractor"_s) &&
                m_client.item(u"templateCard_Subcontractor"_s)->isVisible());
    QTRY_COMPARE(m_client.session()->router()->queryValue(u"tab"_s), u"org"_s);
    // Only the suffix is compared, because the percentage depends on how many permissions that
    // template enables.
    QVERIFY(m_client.text(u"templateCardPercent"_s).endsWith(u"% of permissions enabled"_s));
    shoot(u"permissions-org-templates.png"_s);

    // Opening one shows it read-only with the organisation-level notice.
    QVERIFY(m_client.click(u"templateCard_Subcontractor"_s));
    QTRY_VERIFY(m_client.item(u"inheritedNotice"_s) && m_client.item(u"inheritedNotice"_s)->isVisible());
    QTRY_VERIFY(m_client.item(u"matrixRow_documents"_s));
    // Read-only shows in two ways: the save button is hidden, and the matrix cells are disabled,
    // cell_documents_0 being the first cell of the Documents row.
    QVERIFY(!m_client.item(u"saveTemplate"_s)->isVisible());
    QVERIFY(!m_client.item(u"cell_documents_0"_s)->isEnabled());
    shoot(u"permissions-editor-inherited.png"_s);
    QVERIFY(m_client.click(u"cancelTemplate"_s));
    // Passes whether closing the editor destroys the cancel button or only hides it.
    QTRY_VERIFY(!m_client.item(u"cancelTemplate"_s) || !m_client.item(u"cancelTemplate"_s)->isVisible());
}

void TestPermissionsPages::presetSavedFromTheEditor()
{
    // The tab query opens the project tab directly, without clicking.
    m_client.go(u"/{organisationId}/{projectId}/permissions?tab=project"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"addTemplate"_s) && m_client.item(u"addTemplate"_s)->isVisible(),
                             10000);
    QVERIFY(m_client.click(u"addTemplate"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"preset_Site Manager"_s) &&
                                 m_client.item(u"preset_Site Manager"_s)->isVisible(),
                             10000);
    shoot(u"permissions-editor-presets.png"_s);
    // Choosing a preset fills the name field with the preset's name and ticks its cells;
    // cell_documents_3 being checked proves the matrix took the preset.
    QVERIFY(m_client.activate(u"preset_Site Manager"_s));
    QTRY_COMPARE(m_client.text(u"templateName"_s), u"Site Manager"_s);
    QVERIFY(m_client.item(u"cell_documents_3"_s)->property("checked").toBool());
    // The column rule: unticking View on Documents unticks the rest of the row.
    QVERIFY(QMetaObject::invokeMethod(m_client.item(u"cell_documents_0"_s), "toggle"));
    // toggle only changes the cell's state; toggled is invoked as well, so whatever listens to
    // that signal runs as it would after a user's tick.
    QVERIFY(QMetaObject::invokeMethod(m_client.item(u"cell_documents_0"_s), "toggled"));
    QTRY_VERIFY(!m_client.item(u"cell_documents_3"_s)->property("checked").toBool());
    // Only the badge's presence is checked, not its visibility.
    QVERIFY(m_client.item(u"hostOnlyBadge"_s));
    shoot(u"permissions-editor.png"_s);

    QVERIFY(m_client.activate(u"saveTemplate"_s));
    // The toast proves the save succeeded; the new card on the project tab is what the next slot
    // assigns to a member.
    QVERIFY(toastShows(u"Project template created successfully"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"templateCard_Site Manager"_s), 10000);
    // The editor stays open after saving, so it is closed here before the next slot navigates.
    QVERIFY(m_client.click(u"cancelTemplate"_s));
    QTRY_VERIFY(!m_client.item(u"cancelTemplate"_s) || !m_client.item(u"cancelTemplate"_s)->isVisible());
}

void TestPermissionsPages::assignmentChangeAndGuestWarning()
{
    m_client.go(u"/{organisationId}/{projectId}/permissions?tab=users"_s);
    // The first row appearing is taken as the sign that the users list has loaded; the guest's row
    // is then read without a wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"userRow_jo.tanaka@sparkline.example"_s), 10000);
    // The guests' template ticks a host-only permission they never receive.
    QQuickItem *samRow = m_client.item(u"userRow_sam.okafor@sparkline.example"_s);
    QVERIFY(samRow);
    // Searched within the guest's row, since each row carries its own hostOnlyWarning.
    QQuickItem *warning = test::findItem(samRow, u"hostOnlyWarning"_s);
    QVERIFY(warning);
    // The warning's text doubles as the failure message, so a mismatch shows what was actually
    // displayed.
    QTRY_VERIFY2(warning->isVisible(), qPrintable(warning->property("text").toString()));
    QVERIFY2(warning->property("text").toString().endsWith(
                 u"won't apply — this user is in a guest organisation."_s),
             qPrintable(warning->property("text").toString()));
    shoot(u"permissions-users.png"_s);

    // Jo gets the project's new template.
    QQuickItem *picker = m_client.item(u"templatePicker_jo.tanaka@sparkline.example"_s);
    QVERIFY(picker && picker->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(picker, "open"));
    // The picker's model is a list of maps; the loop records the index of the last entry labelled
    // "Site Manager".
    const QVariantList choices = picker->property("model").toList();
    int siteManager = -1;
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).toMap().value(u"label"_s) == u"Site Manager"_s)
            siteManager = i;
    // Fails when nothing matched (-1) and also when the match is the picker's first entry.
    QVERIFY(siteManager > 0);
    // The index goes through a QVariant argument because the picker's pick method is invoked by
    // name.
    QVERIFY(QMetaObject::invokeMethod(picker, "pick", Q_ARG(QVariant, siteManager)));
    QVERIFY(toastShows(u"User template updated successfully"_s));
    // The picker is looked up again instead of reusing the pointer, so the check holds even if the
    // list redraws its rows after the update.
    QTRY_COMPARE(
        m_client.item(u"templatePicker_jo.tanaka@sparkline.example"_s)->property("currentText").toString(),
        u"Site Manager"_s);
    // The database confirms the write: membership joins the user found by email to the template
    // the project assigns them.
    QCOMPARE(m_client.service()
                 .queryValue(u"SELECT t.name FROM project_members m JOIN users u ON u.id = m.user_id"
                             " JOIN permission_templates t ON t.id = m.template_id"
                             " WHERE u.email = 'jo.tanaka@sparkline.example'"_s)
                 .toString(),
             u"Site Manager"_s);
}

void TestPermissionsPages::organisationScreenTabs()
{
    // The organisation screen's address carries no project id.
    m_client.go(u"/{organisationId}/permissions"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"organisationPermissionsPage"_s), 10000);
    QCOMPARE(m_client.text(u"permissionsTitle"_s), u"Organisation Permissions"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"templateCard_Administrator"_s), 10000);
    shoot(u"permissions-organisation-templates.png"_s);
    // On this screen tab 1 is the project templates, and the router's query records it as
    // "project".
    QVERIFY(m_client.click(u"permissionsTabsTab1"_s));
    QTRY_COMPARE(m_client.session()->router()->queryValue(u"tab"_s), u"project"_s);
    // The router's address is the failure message, showing where navigation ended up if the card
    // never appears.
    QTRY_VERIFY2(m_client.item(u"templateCard_Project Manager"_s),
                 qPrintable(m_client.session()->router()->address()));
    QTRY_VERIFY(m_client.item(u"templateCard_Project Manager"_s) &&
                m_client.item(u"templateCard_Project Manager"_s)->isVisible());
    shoot(u"permissions-organisation-project-templates.png"_s);
    // Tab 2 lists the organisation's users.
    QVERIFY(m_client.click(u"permissionsTabsTab2"_s));
    QTRY_VERIFY(m_client.item(u"userRow_priya.shah@harbourbuild.example"_s));
    shoot(u"permissions-organisation-users.png"_s);
}

void TestPermissionsPages::userDetailsListWhatATemplateGrants()
{
    // Used directly, without any page, over the harness's signed-in session.
    UserPermissions permissions;
    permissions.setSession(m_client.session());
    const QString subcontractor =
        m_client.service()
            .queryValue(u"SELECT id FROM permission_templates WHERE name = 'Subcontractor'"_s)
            .toString();
    // Setting a template id starts the load; loading going false marks its end, and an empty error
    // marks success.
    permissions.setTemplateId(subcontractor);
    QTRY_VERIFY_WITH_TIMEOUT(!permissions.loading(), 10000);
    QCOMPARE(permissions.error(), QString());
    QStringList categories;
    for (const QVariant &group : permissions.groups())
        categories.append(group.toMap().value(u"category"_s).toString());
    // The Subcontractor template grants something in documents but nothing in the permissions
    // category.
    QVERIFY(categories.contains(u"documents"_s));
    QVERIFY(!categories.contains(u"permissions"_s));
    // Comparing with a sorted copy proves the groups already arrive ordered by category.
    QStringList sorted = categories;
    sorted.sort();
    QCOMPARE(categories, sorted);

    // An unknown id reports a fixed error and empties the groups, so the previous template's
    // groups do not linger.
    permissions.setTemplateId(u"no-such-template"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!permissions.loading(), 10000);
    QCOMPARE(permissions.error(), u"Failed to load permissions"_s);
    QVERIFY(permissions.groups().isEmpty());
}

// The window's shortcuts reach it while a text field has the focus.
void TestPermissionsPages::windowShortcutsWorkFromATextField()
{
    // Kept to read the address before and after each shortcut.
    Router *router = m_client.session()->router();
    // Visiting the project tab and then the users tab leaves two history entries for Alt+Left and
    // Alt+Right to move between.
    m_client.go(u"/{organisationId}/{projectId}/permissions?tab=project"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"projectPermissionsPage"_s), 10000);
    m_client.go(u"/{organisationId}/{projectId}/permissions?tab=users"_s);
    // Recorded with its query so that returning can be compared exactly.
    const QString users = router->address();
    QQuickItem *field = nullptr;
    // The assignment inside the macro keeps the very item the wait found.
    QTRY_VERIFY_WITH_TIMEOUT((field = m_client.item(u"userSearchInput"_s)) && field->isVisible(), 10000);
    QQuickWindow *window = m_client.window();
    // The window is activated and awaited first so the key presses below reach a focused window.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    // The letters landing in the field prove it really holds the keyboard before any shortcut is
    // tried.
    m_client.type(u"jo"_s);
    QTRY_COMPARE(field->property("text").toString(), u"jo"_s);

    // Back and forward in the tab's history, then a new tab and closing it.
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(router->queryValue(u"tab"_s), u"project"_s);
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    QTRY_COMPARE(router->address(), users);
    // The field is looked up and focused again after the history moves, so the Ctrl shortcuts are
    // also tested from a focused text field.
    QTRY_VERIFY((field = m_client.item(u"userSearchInput"_s)) && field->isVisible());
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    // Ctrl+T opens a new tab on the dashboard; Ctrl+W closes it, and the router returns to the
    // recorded users address.
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QTRY_COMPARE(router->path(), u"/dashboard"_s);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE(router->address(), users);
}

// The demo's guest subcontractor sees only the modules his template allows, the service refuses the
// others, and once an administrator gives him another template his next project load shows it.
void TestPermissionsPages::guestSidebarFollowsTheirTemplate()
{
    // startSignOut only begins the sign-out; the sign-in page appearing marks it complete.
    m_client.session()->startSignOut();
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"signInPage"_s), 10000);
    QVERIFY2(m_client.signIn(u"sam.okafor@sparkline.example"_s), qPrintable(m_client.errorString()));
    m_client.go(u"/{organisationId}/{projectId}/documents"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"sidebarItem:Documents"_s), 10000);
    // Checks only that a sidebar item with that title exists, not that it is visible.
    const auto shown = [this](const char *title) {
        return m_client.item(u"sidebarItem:"_s + QLatin1String(title)) != nullptr;
    };
    // These five must already exist once Documents has appeared.
    for (const char *title : {"Directory", "Documents", "Site Diary", "Observations", "Timesheets"})
        QVERIFY2(shown(title), title);
    // Until the project's layout arrives the sidebar cannot know; once it has, the rest stay hidden.
    for (const char *title : {"Mail", "Incidents", "Equipment", "Procurement", "Permissions", "Settings"})
        QTRY_VERIFY2_WITH_TIMEOUT(!shown(title), title, 10000);
    shoot(u"permissions-guest-sidebar.png"_s);

    const QString organisation = m_client.organisationId();
    const QString project = m_client.projectId();
    // A separate API client signed in as the guest, to show that the service itself refuses the
    // permissions endpoint, not just the sidebar hiding it.
    test::ServiceClient sam(m_client.service().clientConfig());
    QVERIFY(sam.signIn(u"sam.okafor@sparkline.example"_s, m_client.service().demoPassword()));
    const QString permissions = u"/api/project/%1/%2/permissions"_s.arg(organisation, project);
    QCOMPARE(sam.get(permissions).status, 403);

    // An administrator gives him a template that views every module.
    test::ServiceClient admin(m_client.service().clientConfig());
    QVERIFY(admin.signIn(u"alex.morgan@harbourbuild.example"_s, m_client.service().demoPassword()));
    // The template is found by name in the database.
    const QString viewer =
        m_client.service()
            .queryValue(u"SELECT id FROM permission_templates WHERE name = 'Contracts Administrator'"_s)
            .toString();
    // The request body names the user, looked up by email, the new template and the project it
    // applies to.
    const auto assigned = admin.send(
        "PUT", admin.url(u"/api/permissions/project/user-template"_s),
        QJsonDocument(QJsonObject{{u"userId"_s, m_client.service()
                                                    .queryValue(u"SELECT id FROM users WHERE email ="
                                                                " 'sam.okafor@sparkline.example'"_s)
                                                    .toString()},
                                  {u"templateId"_s, viewer},
                                  {u"projectId"_s, project}})
            .toJson());
    QCOMPARE(assigned.status, 200);

    // The next load of the project draws what the new template allows.
    m_client.go(u"/dashboard"_s);
    // Leaving the project drops its sidebar; waiting for Documents to vanish ensures the next
    // visit is a fresh project load.
    QTRY_VERIFY_WITH_TIMEOUT(!m_client.item(u"sidebarItem:Documents"_s), 10000);
    m_client.go(u"/{organisationId}/{projectId}/documents"_s);
    // Before a layout arrives every entry shows, host-only ones too: wait for the guest's own.
    QTRY_VERIFY_WITH_TIMEOUT(shown("Incidents") && !shown("Settings"), 10000);
    // Equipment, hidden under the old template, now shows as well.
    QVERIFY(shown("Equipment"));
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestPermissionsPages)
#include "tst_permissionspages.moc"
