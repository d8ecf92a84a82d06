/*
 * Unit tests for the permission matrix rules, run with QTest and needing no GUI. Helper functions
 * build catalogues from bare permission names, and each test derives the visible rows from a
 * catalogue. The tests then drive a Selection through the cell, group, preset and save functions,
 * comparing names, sizes or JSON against fixed expectations. The text helpers for percentages,
 * initials and host-only warnings are checked directly with literal inputs.
 */
#include "permissions/permissionmatrix.h"

#include <QJsonObject>
#include <QTest>

using namespace wendox::permissions;
using namespace Qt::StringLiterals;

namespace {

// Each name becomes a Permission whose id is "prj-" plus the name, with two empty fields, flagged
// host-only only when the name also appears in hostOnly.
Catalogue catalogueOf(const QStringList &names, const QStringList &hostOnly = {})
{
    QList<Permission> out;
    for (const QString &name : names)
        out.append({u"prj-"_s + name, name, {}, {}, hostOnly.contains(name)});
    return Catalogue(out);
}

// Every permission a row of the matrix names, as a full project catalogue would hold them.
Catalogue everyMatrixPermission()
{
    QStringList names;
    for (const Row &row : rows())
        names += row.names();
    // Names shared by several rows are appended once per row, so the list may hold duplicates.
    return catalogueOf(names);
}

// A linear search by key; qFatal aborts the whole test run when no row matches, so a misspelt key
// fails loudly instead of returning a dangling reference.
const Row &rowNamed(const QList<Row> &visible, const QString &key)
{
    for (const Row &row : visible)
        if (row.key == key)
            return row;
    qFatal("no row %s", qPrintable(key));
}

} // namespace

class TestPermissionRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void columnRule_data();
    void columnRule();
    void groupsSelectAndClear();
    void rowsShownFollowTheCatalogue();
    void presetsKeepOnlyKnownNames();
    void saveSendsViewLevels();
    void figuresAndTexts();
};

// Each data row gives a row key, the names selected beforehand, the column index, the new tick
// state and the names expected afterwards. For example, ticking Delete on an empty documents row
// expects View and Add to be filled in as well.
void TestPermissionRules::columnRule_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("Delete on Documents gives View and Add (it has no Edit)")
        << u"documents"_s << QStringList() << int(Delete) << true
        << QStringList{u"can_delete_documents"_s, u"can_upload_documents"_s, u"can_view_documents"_s};
    QTest::newRow("unticking View clears Add and Delete")
        << u"documents"_s
        << QStringList{u"can_view_documents"_s, u"can_upload_documents"_s, u"can_delete_documents"_s}
        << int(View) << false << QStringList();
    QTest::newRow("unticking Add keeps View")
        << u"site_diary"_s
        << QStringList{u"can_view_site_diary"_s, u"can_create_site_diary"_s, u"can_manage_site_diary"_s}
        << int(Add) << false << QStringList{u"can_view_site_diary"_s};
    QTest::newRow("a row with Edit only")
        << u"budget"_s << QStringList() << int(Edit) << true << QStringList{u"can_manage_budget"_s};
    // The budget row has only an Edit cell, so ticking its View column must leave the empty
    // selection untouched.
    QTest::newRow("a missing cell does nothing")
        << u"budget"_s << QStringList() << int(View) << true << QStringList();
}

void TestPermissionRules::columnRule()
{
    QFETCH(QString, row);
    QFETCH(QStringList, before);
    QFETCH(int, column);
    QFETCH(bool, ticked);
    QFETCH(QStringList, after);

    const QList<Row> visible = visibleRows(everyMatrixPermission());
    Selection selection;
    // Prior names all get the level "all"; only the keys are compared afterwards.
    for (const QString &name : before)
        selection.insert(name, u"all"_s);
    setCell(selection, rowNamed(visible, row), column, ticked);
    QStringList got = selection.keys();
    // Only the expected list is sorted, so the comparison relies on keys() returning names in
    // sorted order.
    after.sort();
    QCOMPARE(got, after);
}

void TestPermissionRules::groupsSelectAndClear()
{
    const QList<Row> visible = visibleRows(everyMatrixPermission());
    // A mail permission is seeded first to show that selecting another group adds to the selection
    // rather than replacing it.
    Selection selection{{u"can_view_mail"_s, u"all"_s}};
    selectGroup(selection, visible, u"Quality & Safety"_s);
    // Every cell of every row of the group, and nothing of another group is lost.
    for (const Row &row : visible)
        if (row.group == u"Quality & Safety")
            for (const QString &name : row.names())
                QVERIFY2(selection.contains(name), qPrintable(name));
    QVERIFY(selection.contains(u"can_view_mail"_s));

    selectGroup(selection, visible, u"Project Management"_s);
    QVERIFY(selection.contains(u"can_use_ai_chat"_s)); // the on/off row is switched on
    // Clearing both groups must empty the selection entirely, so the test expects can_view_mail to
    // belong to one of these two groups.
    clearGroup(selection, visible, u"Quality & Safety"_s);
    clearGroup(selection, visible, u"Project Management"_s);
    QVERIFY(selection.isEmpty());
}

void TestPermissionRules::rowsShownFollowTheCatalogue()
{
    // An organisation's catalogue shows exactly the organisation's rows, each with its own cells.
    const Catalogue organisation =
        catalogueOf({u"can_view_directory"_s,
                     u"can_add_people"_s,
                     u"can_remove_people"_s,
                     u"can_view_documents"_s,
                     u"can_upload_documents"_s,
                     u"can_delete_documents"_s,
                     u"can_view_whiteboards"_s,
                     u"can_edit_whiteboards"_s,
                     u"can_delete_whiteboards"_s,
                     u"can_manage_tenders"_s,
                     u"can_view_settings"_s,
                     u"can_manage_settings"_s,
                     u"can_view_tools"_s,
                     u"can_manage_tools"_s,
                     u"can_manage_accounting_integration"_s,
                     u"can_view_permissions"_s,
                     u"can_manage_permissions"_s,
                     u"can_view_user_applications"_s,
                     u"can_manage_user_applications"_s,
                     u"can_view_billing"_s,
                     u"can_manage_billing"_s,
                     u"can_create_projects"_s,
                     u"can_delete_projects"_s,
                     u"can_view_reports"_s,
                     u"can_manage_reports"_s,
                     u"can_delete_reports"_s},
                    {u"can_view_reports"_s, u"can_manage_reports"_s, u"can_delete_reports"_s});
    // The organisation catalogue passes the three report names as host-only, which is what the
    // host-only checks below rely on.
    const QList<Row> visible = visibleRows(organisation);
    QStringList keys;
    QStringList shownGroups;
    for (const Row &row : visible) {
        keys.append(row.key);
        if (!shownGroups.contains(row.group))
            shownGroups.append(row.group);
    }
    // Row order is fixed by the matrix, not by the order of names in the catalogue.
    QCOMPARE(keys, (QStringList{u"directory"_s, u"documents"_s, u"whiteboard"_s, u"permissions"_s,
                                u"billing"_s, u"accounting_integration"_s, u"reports"_s, u"settings"_s,
                                u"tools"_s, u"tenders"_s, u"user_applications"_s, u"projects"_s}));
    // Groups are collected in order of first appearance, so this also checks which group comes
    // first.
    QCOMPARE(shownGroups, (QStringList{u"Project Management"_s, u"General / Other"_s}));
    QVERIFY(isHostOnlyRow(rowNamed(visible, u"reports"_s), organisation));
    QVERIFY(!isHostOnlyRow(rowNamed(visible, u"billing"_s), organisation));
    // A cell the catalogue lacks is not offered.
    const Catalogue partial = catalogueOf({u"can_view_documents"_s, u"can_delete_documents"_s});
    // Cells are indexed by column. A cell whose permission the catalogue lacks comes back as an
    // empty string, here the upload cell.
    QCOMPARE(rowNamed(visibleRows(partial), u"documents"_s).cells.at(Add), QString());
}

void TestPermissionRules::presetsKeepOnlyKnownNames()
{
    // A catalogue without mail: "Document Controller" keeps what the catalogue knows.
    QStringList names;
    // Every matrix name except those containing "mail" is kept, giving a project catalogue without
    // the mail area.
    for (const Row &row : rows())
        for (const QString &name : row.names())
            if (!name.contains(u"mail"_s))
                names.append(name);
    const Catalogue catalogue = catalogueOf(names);
    // Eight project presets are expected, with Document Controller at index 3 and View Only at
    // index 7.
    const QList<Preset> all = presets(Scope::Project, catalogue);
    QCOMPARE(all.size(), 8);
    const Preset &controller = all.at(3);
    QCOMPARE(controller.name, u"Document Controller"_s);
    const Selection selection = selectionOf(controller, catalogue);
    QVERIFY(controller.permissions.contains(u"can_send_mail"_s));
    QVERIFY(!selection.contains(u"can_send_mail"_s));
    // The controller preset holds two mail names, view and send, and both are dropped because the
    // catalogue lacks them.
    QCOMPARE(selection.size(), controller.permissions.size() - 2); // view and send mail dropped
    // "Every permission" presets take the catalogue's, and View Only leaves out the paid areas.
    QCOMPARE(selectionOf(all.at(0), catalogue).size(), catalogue.permissions().size());
    const Selection viewOnly = selectionOf(all.at(7), catalogue);
    QVERIFY(viewOnly.contains(u"can_view_program"_s) && viewOnly.contains(u"can_use_ai_chat"_s));
    QVERIFY(!viewOnly.contains(u"can_view_payments"_s) && !viewOnly.contains(u"can_view_cashflow"_s));
    // The organisation scope is expected to start with a different preset from the project scope.
    QCOMPARE(presets(Scope::Organisation, catalogue).at(0).name, u"Organisation Admin"_s);
}

void TestPermissionRules::saveSendsViewLevels()
{
    // Only two names are known to the catalogue, so the unknown selected name must not reach the
    // body, leaving two entries.
    const Catalogue catalogue = catalogueOf({u"can_view_documents"_s, u"can_upload_documents"_s});
    const Selection selection{{u"can_view_documents"_s, u"project"_s},
                              {u"can_upload_documents"_s, u"project"_s},
                              {u"can_unknown"_s, u"all"_s}};
    const QJsonArray body = saveBody(selection, catalogue);
    QCOMPARE(body.size(), 2);
    // Each entry uses the catalogue id, which carries the "prj-" prefix, rather than the
    // permission name.
    QCOMPARE(body.at(0).toObject(), (QJsonObject{{u"id"_s, u"prj-can_view_documents"_s},
                                                 {u"value"_s, true},
                                                 {u"viewAccessLevel"_s, u"project"_s}}));
    // Only view permissions carry a level of their own.
    QCOMPARE(body.at(1).toObject().value(u"viewAccessLevel"_s).toString(), u"all"_s);
}

void TestPermissionRules::figuresAndTexts()
{
    // Zero of zero yields 0 rather than dividing by zero.
    QCOMPARE(percentEnabled(0, 0), 0);
    QCOMPARE(percentEnabled(1, 8), 13); // 12.5 rounds up
    QCOMPARE(percentEnabled(45, 45), 100);
    QCOMPARE(percentText(13), u"13% of permissions enabled"_s);

    // Expected initials come from the first letter of the first two words, upper-cased and
    // ignoring extra spaces. A single word gives one letter, and an empty name gives "U".
    const QList<QPair<QString, QString>> names{{u"alex morgan"_s, u"AM"_s},
                                               {u"  Priya   Shah Patel "_s, u"PS"_s},
                                               {u"Jo"_s, u"J"_s},
                                               {u""_s, u"U"_s}};
    for (const auto &[name, expected] : names)
        QCOMPARE(initials(name), expected);

    // With no names the warning is empty; the count then selects singular or plural wording, and
    // the names are joined with ", ".
    QCOMPARE(hostOnlyWarning({}), QString());
    QCOMPARE(
        hostOnlyWarning({u"can_view_cashflow"_s}),
        u"1 host-only permission in this template (can_view_cashflow) won't apply — this user is in a guest "
        "organisation."_s);
    QCOMPARE(
        hostOnlyWarning({u"can_view_cashflow"_s, u"can_view_reports"_s}),
        u"2 host-only permissions in this template (can_view_cashflow, can_view_reports) won't apply — this "
        "user is in a guest organisation."_s);
}

// Runs the tests under a QCoreApplication, with no GUI application created.
QTEST_GUILESS_MAIN(TestPermissionRules)
#include "tst_permissionrules.moc"
