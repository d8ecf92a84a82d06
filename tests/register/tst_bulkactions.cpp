/*
 * Tests the bulk actions offered on registers at three levels. planBulkAction and bulkConfirmation
 * are checked as plain functions over selected rows, giving the requests, result texts and dialog
 * wording. BulkActions then runs whole actions against a table model and a DelayedTransport whose
 * answers arrive after short timers, checking concurrency, toasts, reloads and the selection. A
 * QML window with the bulk bar and views menu exercises the same objects through their controls,
 * and a last slot checks an export that produces nothing.
 */
#include "bulkactions.h"
#include "faketransport.h"
#include "quickitems.h"
#include "registerexporter.h"
#include "registertablemodel.h"
#include "savedviews.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

// Declaring BulkContext as a metatype lets it be a Qt Test data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(wendox::BulkContext)
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// Answers every request after a short wait, so that requests overlap, and
// counts how many were waiting at once.
class DelayedTransport : public test::FakeTransport {
public:
    // Chooses each reply's status from the request's index and path; 200 unless a test replaces
    // it.
    std::function<int(int index, const QString &url)> status = [](int, const QString &) {
        return 200;
    };
    QStringList sent; // "METHOD path"
    // Each request's body, or an empty array when it had none.
    QList<QByteArray> bodies;
    // inFlight counts the requests waiting on their timer; maxInFlight keeps the highest count
    // seen.
    int inFlight = 0;
    int maxInFlight = 0;

    QString serviceBaseUrl() const override { return u"https://svc.test"_s; }

    // Requests are answered out of order: the index picks a wait of 10, 15 or 20 ms, so index 0
    // waits 10, 1 waits 15, 2 waits 20 and 3 waits 10 again.
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        // Taken before the request is appended, so the first request is index 0, matching what
        // status receives.
        const int index = int(sent.size());
        // The path is the URL minus the base URL's length, so expectations can be written as bare
        // paths.
        const QString path = request.url.mid(serviceBaseUrl().size());
        sent.append(request.method + u' ' + path);
        bodies.append(request.body.value_or(QByteArray()));
        maxInFlight = std::max(maxInFlight, ++inFlight);
        QTimer timer;
        timer.start(10 + (index % 3) * 5);
        // Awaiting the timer suspends this call and lets other sends start, which is what lets
        // inFlight rise above one.
        co_await timer;
        --inFlight;
        // Status is chosen after the wait, so a status callback sees every request sent up to that
        // moment.
        const int code = status(index, path);
        ServiceResponse response;
        response.status = code;
        response.body = std::make_shared<test::OneChunkBody>(
            code == 200 ? QByteArray(R"({"success":true,"message":"3 people added"})")
                        : QByteArray(R"({"success":false,"message":"Permit is locked"})"));
        co_return response;
    }
};

// Each column uses its id as its header text.
QList<RegisterColumn> columns()
{
    QList<RegisterColumn> out;
    for (const char *id : {"title", "status", "registrationId"})
        out.append(RegisterColumn::make(QString::fromLatin1(id), QString::fromLatin1(id)));
    return out;
}

// id and title are inserted after the extra fields, so extra cannot override them.
QJsonObject row(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject r = extra;
    r.insert(u"id"_s, id);
    r.insert(u"title"_s, u"Row "_s + id);
    return r;
}

// rows(3) gives ids r1, r2, r3 with titles "Row r1" and so on.
QList<QJsonObject> rows(int count)
{
    QList<QJsonObject> out;
    for (int i = 1; i <= count; ++i)
        out.append(row(u"r%1"_s.arg(i)));
    return out;
}

// The route most cases use: organisation "org-1" and project "proj-1".
const BulkContext route{u"org-1"_s, u"proj-1"_s};

} // namespace

class TestBulkActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plans_data();
    void plans();
    void confirmations_data();
    void confirmations();
    void declaredActions_data();
    void declaredActions();
    void runsBoundedTogetherAndReloads();
    void refusalEndsTheAction_data();
    void refusalEndsTheAction();
    void siteDiaryWithoutDraftsStops();
    void barAndMenuOffscreen();
    void exportThatMakesNothingSaysSo();

private:
    // A model whose rows are all selected.
    static void fill(RegisterTableModel &model, const QList<QJsonObject> &selected);
};

// Every given row is marked selected by its id. After setting rows and again after setting state,
// the model is polled until it is no longer busy. A failed wait returns only from fill, so its
// failure is recorded while the calling test goes on.
void TestBulkActions::fill(RegisterTableModel &model, const QList<QJsonObject> &selected)
{
    model.setColumns(columns());
    RegisterOptions options;
    options.selectable = true;
    model.setOptions(options);
    QJsonArray array;
    RegisterState state;
    for (const QJsonObject &r : selected) {
        array.append(r);
        state.selected.insert(r.value(u"id"_s).toString());
    }
    model.setRows(array);
    QTRY_VERIFY(!model.busy());
    model.setState(state);
    QTRY_VERIFY(!model.busy());
}

void TestBulkActions::plans_data()
{
    QTest::addColumn<QString>("registerId");
    QTest::addColumn<QString>("actionId");
    QTest::addColumn<BulkContext>("context");
    QTest::addColumn<QList<QJsonObject>>("selected");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("stop");

    // Only rows with status "draft" are deletable site diary entries; the others are skipped and
    // counted in the result text.
    const QJsonObject draft{{u"status"_s, u"draft"_s}};
    const QJsonObject submitted{{u"status"_s, u"submitted"_s}};
    QTest::newRow("site diary: one draft of three")
        << u"sitediary"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"a"_s, submitted), row(u"b"_s, draft), row(u"c"_s, submitted)}
        << QStringList{u"DELETE /api/sitediary/org-1/proj-1/b"_s}
        << u"Deleted 1 draft entry. 2 non-draft entries were skipped."_s << QString();
    QTest::newRow("site diary: two drafts of three")
        << u"sitediary"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"a"_s, draft), row(u"b"_s, draft), row(u"c"_s, submitted)}
        << QStringList{u"DELETE /api/sitediary/org-1/proj-1/a"_s, u"DELETE /api/sitediary/org-1/proj-1/b"_s}
        << u"Deleted 2 draft entries. 1 non-draft entry was skipped."_s << QString();
    QTest::newRow("site diary: only drafts")
        << u"sitediary"_s << u"delete"_s << route << QList<QJsonObject>{row(u"a"_s, draft)}
        << QStringList{u"DELETE /api/sitediary/org-1/proj-1/a"_s}
        << u"Successfully deleted 1 site diary entry"_s << QString();
    // With no drafts there are no requests and no success text, only the stop error.
    QTest::newRow("site diary: no drafts")
        << u"sitediary"_s << u"delete"_s << route << QList<QJsonObject>{row(u"a"_s, submitted)}
        << QStringList() << QString()
        << u"Only draft entries can be deleted. No draft entries were selected."_s;

    // Three licences of two workers' registrations: one request per registration, with the route's ids.
    QTest::newRow("expired licences: one request per registration")
        << u"expired-licences"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"l1"_s,
                                  {{u"registrationId"_s, u"reg-a"_s}, {u"projectId"_s, u"elsewhere"_s}}),
                              row(u"l2"_s, {{u"registrationId"_s, u"reg-b"_s}}),
                              row(u"l3"_s, {{u"registrationId"_s, u"reg-a"_s}})}
        << QStringList{u"DELETE /api/inductions/org-1/proj-1/reg-a"_s,
                       u"DELETE /api/inductions/org-1/proj-1/reg-b"_s}
        << u"Successfully deleted 2 inductions"_s << QString();

    // The organisation comes from hostOrgId, then the row's organisationId, then the route; the
    // project is the row's or the route's. The id "p/3" is percent-encoded to "p%2F3" in the path.
    QTest::newRow("permits: host organisation, then the row's, then the route's")
        << u"permits"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"p1"_s, {{u"hostOrgId"_s, u"host"_s}, {u"organisationId"_s, u"own"_s}}),
                              row(u"p2"_s, {{u"organisationId"_s, u"own"_s}, {u"projectId"_s, u"proj-2"_s}}),
                              row(u"p/3"_s)}
        << QStringList{u"DELETE /api/permits/host/proj-1/p1"_s, u"DELETE /api/permits/own/proj-2/p2"_s,
                       u"DELETE /api/permits/org-1/proj-1/p%2F3"_s}
        << u"Successfully deleted 3 permits"_s << QString();
    // Unlike permits, meetings take the route's organisation even when a row has hostOrgId.
    QTest::newRow("meetings ignore a host organisation")
        << u"meetings"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"m1"_s, {{u"hostOrgId"_s, u"host"_s}})}
        << QStringList{u"DELETE /api/meetings/org-1/proj-1/m1"_s} << u"Successfully deleted 1 meeting"_s
        << QString();
    QTest::newRow("injuries") << u"injuries"_s << u"delete"_s << route << rows(1)
                              << QStringList{u"DELETE /api/incidents/org-1/proj-1/injuries/r1"_s}
                              << u"Successfully deleted 1 injury"_s << QString();
    // Wording follows the count: one injury, two injuries; one SDS, two SDS items.
    QTest::newRow("injuries, many") << u"injuries"_s << u"delete"_s << route << rows(2)
                                    << QStringList{u"DELETE /api/incidents/org-1/proj-1/injuries/r1"_s,
                                                   u"DELETE /api/incidents/org-1/proj-1/injuries/r2"_s}
                                    << u"Successfully deleted 2 injuries"_s << QString();
    QTest::newRow("SDS, one") << u"sds"_s << u"delete"_s << route << rows(1)
                              << QStringList{u"DELETE /api/sds/org-1/proj-1/r1"_s}
                              << u"Successfully deleted 1 SDS"_s << QString();
    QTest::newRow("SDS, many") << u"sds"_s << u"delete"_s << route << rows(2)
                               << QStringList{u"DELETE /api/sds/org-1/proj-1/r1"_s,
                                              u"DELETE /api/sds/org-1/proj-1/r2"_s}
                               << u"Successfully deleted 2 SDS items"_s << QString();
    QTest::newRow("mail drafts") << u"mail-drafts"_s << u"delete"_s << route << rows(1)
                                 << QStringList{u"DELETE /api/mail/org-1/proj-1/drafts/r1"_s}
                                 << u"Successfully deleted 1 draft"_s << QString();
    // Project directory removals address the organisationUserId, not the row id.
    QTest::newRow("directory of a project")
        << u"directory"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"u1"_s, {{u"organisationUserId"_s, u"ou1"_s}}),
                              row(u"u2"_s, {{u"organisationUserId"_s, u"ou2"_s}})}
        << QStringList{u"DELETE /api/directory/proj-1/users/ou1"_s,
                       u"DELETE /api/directory/proj-1/users/ou2"_s}
        << u"Successfully removed 2 users from project"_s << QString();
    // With no project in the context the organisation path is used, and here it carries the row id
    // r1.
    QTest::newRow("directory of an organisation")
        << u"directory"_s << u"delete"_s << BulkContext{u"org-1"_s, {}} << rows(1)
        << QStringList{u"DELETE /api/directory/organisations/org-1/users/r1"_s}
        << u"Successfully removed 1 user from organisation"_s << QString();
    // One row without organisationUserId cancels every request, yet the success text is still set;
    // plans checks the logged error for this case.
    QTest::newRow("directory row without organisationUserId sends nothing")
        << u"directory"_s << u"delete"_s << route
        << QList<QJsonObject>{row(u"u1"_s, {{u"organisationUserId"_s, u"ou1"_s}}), row(u"u2"_s)}
        << QStringList() << u"Successfully removed 2 users from project"_s << QString();
    // People to add and submittals send the whole selection as one POST and give no success text.
    QTest::newRow("people to add: one request")
        << u"people-to-add"_s << u"add"_s << route << rows(2)
        << QStringList{u"POST /api/directory/proj-1/users/add"_s} << QString() << QString();
    QTest::newRow("submittals: one request")
        << u"submittals"_s << u"delete"_s << route << rows(2)
        << QStringList{u"POST /api/submittals/org-1/proj-1/bulk-update"_s} << QString() << QString();
    // A register with no bulk actions plans nothing.
    QTest::newRow("a register without actions") << u"documents-register"_s << u"delete"_s << route << rows(1)
                                                << QStringList() << QString() << QString();
}

void TestBulkActions::plans()
{
    QFETCH(QString, registerId);
    QFETCH(QString, actionId);
    QFETCH(BulkContext, context);
    QFETCH(QList<QJsonObject>, selected);
    QFETCH(QStringList, requests);
    QFETCH(QString, success);
    QFETCH(QString, stop);

    // Only plans the requests; nothing is sent.
    const BulkPlan plan = planBulkAction(registerId, actionId, selected, context);
    QStringList got;
    for (const BulkRequest &r : plan.requests)
        got << r.method + u' ' + r.path;
    QCOMPARE(got, requests);
    QCOMPARE(plan.stopError, stop);
    // The success text is compared unless both expectations are empty, which leaves only the
    // no-drafts case unchecked, where the plan stops with an error.
    if (!requests.isEmpty() || !success.isEmpty())
        QCOMPARE(plan.successText, success);
    // A directory plan that sends nothing must also log which field was missing.
    if (registerId == u"directory" && requests.isEmpty())
        QCOMPARE(plan.logError, u"Selected row is missing organisationUserId"_s);
}

void TestBulkActions::confirmations_data()
{
    QTest::addColumn<QString>("registerId");
    QTest::addColumn<int>("count");
    QTest::addColumn<BulkContext>("context");
    QTest::addColumn<QStringList>("texts"); // title, text, confirm, running

    // Texts follow the register and the count: one permit confirms "Delete Permit", while
    // equipment keeps "Delete Equipment" at any count.
    QTest::newRow("permits, one")
        << u"permits"_s << 1 << route
        << QStringList{u"Delete Permits"_s,
                       u"This action will permanently delete 1 permit. This cannot be undone."_s,
                       u"Delete Permit"_s, u"Deleting..."_s};
    QTest::newRow("equipment, many")
        << u"equipment"_s << 3 << route
        << QStringList{u"Delete Equipment"_s,
                       u"This action will permanently delete 3 equipment items. This cannot be undone."_s,
                       u"Delete Equipment"_s, u"Deleting..."_s};
    QTest::newRow("SDS, many")
        << u"sds"_s << 2 << route
        << QStringList{u"Delete Safety Data Sheets"_s,
                       u"This action will permanently delete 2 safety data sheets. This cannot be undone."_s,
                       u"Delete SDS Items"_s, u"Deleting..."_s};
    QTest::newRow("injuries, many")
        << u"injuries"_s << 2 << route
        << QStringList{u"Delete Injuries"_s,
                       u"This action will permanently delete 2 injuries. This cannot be undone."_s,
                       u"Delete Injuries"_s, u"Deleting..."_s};
    QTest::newRow("drafts") << u"mail-drafts"_s << 1 << route
                            << QStringList{
                                   u"Are you absolutely sure?"_s,
                                   u"This action will permanently delete 1 draft. This cannot be undone."_s,
                                   u"Delete Draft"_s, u"Deleting..."_s};
    // The directory's wording depends on whether the context has a project.
    QTest::newRow("project directory")
        << u"directory"_s << 2 << route
        << QStringList{
               u"Are you absolutely sure?"_s,
               u"This action will remove 2 users from this project. They will lose access to all project resources."_s,
               u"Remove Users"_s, u"Removing..."_s};
    QTest::newRow("organisation directory")
        << u"directory"_s << 1 << BulkContext{u"org-1"_s, {}}
        << QStringList{
               u"Are you absolutely sure?"_s,
               u"This action will remove 1 user from this organisation. They will lose access to all organisation resources."_s,
               u"Remove User"_s, u"Removing..."_s};
    QTest::newRow("site diary")
        << u"sitediary"_s << 3 << route
        << QStringList{
               u"Delete Site Diary Entries"_s,
               u"This action will permanently delete 3 site diary entries. Only draft entries can be deleted. This cannot be undone."_s,
               u"Delete Entries"_s, u"Deleting..."_s};
    QTest::newRow("site messages")
        << u"site-messages"_s << 2 << route
        << QStringList{u"Delete Site Messages"_s,
                       u"This action will permanently delete 2 site messages. This cannot be undone."_s,
                       u"Delete Messages"_s, u"Deleting..."_s};
    QTest::newRow("submittals")
        << u"submittals"_s << 1 << route
        << QStringList{
               u"Delete Submittals"_s,
               u"This will delete 1 selected submittal. Only submittals in Draft or Open status can be deleted. Others will be skipped."_s,
               u"Delete Submittal"_s, u"Deleting..."_s};
}

void TestBulkActions::confirmations()
{
    QFETCH(QString, registerId);
    QFETCH(int, count);
    QFETCH(BulkContext, context);
    QFETCH(QStringList, texts);

    // Every row asks about the "delete" action.
    const BulkConfirmation c = bulkConfirmation(registerId, u"delete"_s, count, context);
    QCOMPARE((QStringList{c.title, c.text, c.confirmText, c.runningText}), texts);
}

void TestBulkActions::declaredActions_data()
{
    QTest::addColumn<QString>("registerId");
    QTest::addColumn<QStringList>("hooks");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("meetings") << u"meetings"_s << QStringList() << QStringList{u"Delete"_s};
    // A tool whose address ends in ".../tools/meetings" is not the meetings register.
    QTest::newRow("unknown register") << u"tools"_s << QStringList() << QStringList();
    QTest::newRow("people to add") << u"people-to-add"_s << QStringList()
                                   << QStringList{u"Add Selected People"_s};
    // Submittals offer Change Status only once a hook of that name is registered for them, and it
    // is listed before Delete.
    QTest::newRow("submittals before their module's hook")
        << u"submittals"_s << QStringList() << QStringList{u"Delete"_s};
    QTest::newRow("submittals with the status hook")
        << u"submittals"_s << QStringList{u"change-status"_s} << QStringList{u"Change Status"_s, u"Delete"_s};
    QTest::newRow("mail inbox without its hook") << u"mail-inbox"_s << QStringList() << QStringList();
}

void TestBulkActions::declaredActions()
{
    QFETCH(QString, registerId);
    QFETCH(QStringList, hooks);
    QFETCH(QStringList, labels);

    // The catalogue is a process-wide singleton, so it is emptied before and after to keep this
    // row's registration out of the others.
    ModuleCatalogue::instance().clear();
    RegisterHooks filled;
    for (const QString &hook : hooks)
        filled.hooks.insert(hook, [](BulkActions &, const QList<QJsonObject> &) {});
    // Rows without hooks register nothing, so their labels come from the register id alone.
    if (!hooks.isEmpty())
        ModuleCatalogue::instance().addRegister(u"test"_s, registerId, filled);
    BulkActions actions;
    actions.setRegisterId(registerId);
    QStringList got;
    for (const QVariant &a : actions.actions())
        got << a.toMap().value(u"label"_s).toString();
    QCOMPARE(got, labels);
    ModuleCatalogue::instance().clear();
}

void TestBulkActions::runsBoundedTogetherAndReloads()
{
    RegisterTableModel model;
    fill(model, rows(20));
    auto transport = std::make_shared<DelayedTransport>();
    BulkActions actions;
    actions.setTransport(transport);
    actions.setRegisterId(u"permits"_s);
    // Set as dynamic properties, so the object is reached the way QML would reach it.
    actions.setProperty("organisationId", u"org-1"_s);
    actions.setProperty("projectId", u"proj-1"_s);
    actions.setTableModel(&model);
    QSignalSpy toasts(&actions, &BulkActions::toastRequested);
    QSignalSpy reloads(&actions, &BulkActions::reload);
    QSignalSpy finished(&actions, &BulkActions::finished);

    QCOMPARE(actions.confirmation(u"delete"_s).value(u"confirmText"_s).toString(), u"Delete Permits"_s);
    // runAction returns a task; running is already true before the test awaits it.
    auto running = actions.runAction(u"delete"_s);
    QVERIFY(actions.running());
    QVERIFY(QCoro::waitFor(std::move(running)));

    QCOMPARE(transport->sent.size(), 20);
    // With twenty requests and staggered replies, the peak reaches BulkActions::maxInFlight
    // exactly and never goes beyond it.
    QCOMPARE(transport->maxInFlight, BulkActions::maxInFlight);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first(), (QVariantList{u"success"_s, u"Successfully deleted 20 permits"_s}));
    // Success clears the selection and emits a single reload and a single finished(true).
    QCOMPARE(model.selectedCount(), 0);
    QCOMPARE(reloads.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!actions.running());
}

void TestBulkActions::refusalEndsTheAction_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("refused");
    QTest::addColumn<bool>("reloads");

    // Index 0 in a one-row run refuses everything, so nothing changed and no reload is expected.
    QTest::newRow("the only request refused") << 1 << 0 << false;
    QTest::newRow("refused mid-way") << 20 << 8 << true;
    // With many rows, requests already in flight when the refusal arrives still succeed, so a
    // reload is due.
    QTest::newRow("first of many refused") << 20 << 0 << true; // the others in flight went through
}

void TestBulkActions::refusalEndsTheAction()
{
    QFETCH(int, rowCount);
    QFETCH(int, refused);
    QFETCH(bool, reloads);

    RegisterTableModel model;
    fill(model, rows(rowCount));
    auto transport = std::make_shared<DelayedTransport>();
    qsizetype sentAtRefusal = -1;
    // Records how many requests had been sent when the refused reply was decided; after the
    // refusal no new request may start.
    transport->status = [&](int index, const QString &) {
        if (index != refused)
            return 200;
        sentAtRefusal = transport->sent.size();
        return 403;
    };
    BulkActions actions;
    actions.setTransport(transport);
    actions.setRegisterId(u"permits"_s);
    actions.setTableModel(&model);
    QSignalSpy toasts(&actions, &BulkActions::toastRequested);
    QSignalSpy reloadSpy(&actions, &BulkActions::reload);
    QSignalSpy finished(&actions, &BulkActions::finished);

    // The task resolves false when a request is refused.
    QVERIFY(!QCoro::waitFor(actions.runAction(u"delete"_s)));
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first(), (QVariantList{u"error"_s, u"Failed to delete selected permits"_s}));
    // Nothing new starts after the refusal; those already sent are awaited.
    QCOMPARE(transport->sent.size(), sentAtRefusal);
    // With more than one row, the refusal stops the run before every row is sent.
    if (rowCount > 1)
        QVERIFY(transport->sent.size() < rowCount);
    // Zero in flight shows that requests already sent were awaited before the action ended.
    QCOMPARE(transport->inFlight, 0);
    QCOMPARE(reloadSpy.size(), reloads ? 1 : 0);
    QCOMPARE(model.selectedCount(), rowCount); // the selection stays
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
}

void TestBulkActions::siteDiaryWithoutDraftsStops()
{
    RegisterTableModel model;
    fill(model, {row(u"a"_s, {{u"status"_s, u"submitted"_s}}), row(u"b"_s, {{u"status"_s, u"approved"_s}})});
    auto transport = std::make_shared<DelayedTransport>();
    BulkActions actions;
    actions.setTransport(transport);
    actions.setRegisterId(u"sitediary"_s);
    actions.setTableModel(&model);
    QSignalSpy toasts(&actions, &BulkActions::toastRequested);
    QSignalSpy finished(&actions, &BulkActions::finished);

    // Resolves false without sending anything, because the plan stops before any request.
    QVERIFY(!QCoro::waitFor(actions.runAction(u"delete"_s)));
    QVERIFY(transport->sent.isEmpty());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(
        toasts.first(),
        (QVariantList{u"error"_s, u"Only draft entries can be deleted. No draft entries were selected."_s}));
    QCOMPARE(finished.first().first().toBool(), true); // the dialog closes
}

// The bar and the views menu as a register page places them.
void TestBulkActions::barAndMenuOffscreen()
{
    // A message handler must be a plain function pointer, so the lambda cannot capture warnings;
    // it reaches the list through the static collected, which is reset to null before the test
    // returns.
    QStringList warnings;
    static QStringList *collected = nullptr;
    collected = &warnings;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // Debug and info messages are ignored; warnings, criticals and fatals are collected.
        if (type != QtDebugMsg && type != QtInfoMsg && collected)
            collected->append(message);
    });

    RegisterTableModel model;
    fill(model, {row(u"a"_s, {{u"status"_s, u"submitted"_s}}), row(u"b"_s, {{u"status"_s, u"draft"_s}}),
                 row(u"c"_s, {{u"status"_s, u"submitted"_s}})});
    auto transport = std::make_shared<DelayedTransport>();
    BulkActions actions;
    actions.setTransport(transport);
    actions.setRegisterId(u"sitediary"_s);
    actions.setProperty("organisationId", u"org-1"_s);
    actions.setProperty("projectId", u"proj-1"_s);
    SavedViews views;
    views.setTransport(transport);
    QSignalSpy reloads(&actions, &BulkActions::reload);

    QQmlEngine engine;
    // The import path lets the inline QML import Wendox.Ui from the resources.
    engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Wendox.Core
import Wendox.Ui
ApplicationWindow {
    width: 900; height: 600; visible: true
    property alias bar: bar
    property alias menu: menu
    RegisterBulkBar { id: bar; x: 20; y: 20; toasts: host }
    RegisterViewsMenu { id: menu; x: 300; y: 20; toasts: host }
    ToastHost { id: host }
}
)",
                      QUrl(u"qrc:/test/BarAndMenu.qml"_s));
    // The window is owned here and destroyed before the handler is removed, so warnings raised
    // during teardown are collected too.
    std::unique_ptr<QObject> root(component.createWithInitialProperties({}));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QObject *bar = root->property("bar").value<QObject *>();
    QObject *menu = root->property("menu").value<QObject *>();
    // The C++ model, actions and views are handed over after creation, as a register page would
    // set them.
    bar->setProperty("tableModel", QVariant::fromValue<QObject *>(&model));
    bar->setProperty("actions", QVariant::fromValue<QObject *>(&actions));
    menu->setProperty("tableModel", QVariant::fromValue<QObject *>(&model));
    menu->setProperty("views", QVariant::fromValue<QObject *>(&views));
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The bar's one action asks first, with the texts for the three selected rows.
    QQuickItem *remove = test::findItem(window->contentItem(), u"bulk_delete"_s);
    QVERIFY(remove && remove->isVisible());
    // Invoking clicked emits the button's signal as if a user had clicked it.
    QVERIFY(QMetaObject::invokeMethod(remove, "clicked"));
    QObject *dialog = root->findChild<QObject *>(u"bulkConfirm"_s);
    QVERIFY(dialog);
    // Dialogs sit on the window's overlay.
    QQuickItem *overlayItem = dialog->property("parent").value<QQuickItem *>();
    QVERIFY(overlayItem);
    // Dialog contents are searched under the overlay rather than the window's content item.
    const auto overlay = [&] {
        return overlayItem;
    };
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), u"Delete Site Diary Entries"_s);
    QCOMPARE(dialog->property("text").toString(),
             u"This action will permanently delete 3 site diary entries. Only draft entries can be deleted. "
             "This cannot be undone."_s);
    QCOMPARE(dialog->property("confirmText").toString(), u"Delete Entries"_s);

    QQuickItem *confirm = test::findItem(overlay(), u"bulkConfirmConfirm"_s);
    QVERIFY(confirm);
    // The checks below run straight after the click, before the delayed transport answers.
    QVERIFY(QMetaObject::invokeMethod(confirm, "clicked"));
    // Open and not closable while the request runs.
    QVERIFY(dialog->property("visible").toBool());
    QCOMPARE(dialog->property("closable").toBool(), false);
    QCOMPARE(dialog->property("confirmText").toString(), u"Deleting..."_s);
    // The dialog closes once the run ends, and only the draft row's request was sent.
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(transport->sent, QStringList{u"DELETE /api/sitediary/org-1/proj-1/b"_s});
    QCOMPARE(reloads.size(), 1);
    QQuickItem *toast = test::findItem(window->contentItem(), u"toast"_s);
    QVERIFY(toast);
    QCOMPARE(toast->property("message").toString(),
             u"Deleted 1 draft entry. 2 non-draft entries were skipped."_s);
    // Passes whether the delete button or the whole bar hides once nothing is selected.
    QTRY_VERIFY(!remove->isVisible() || !bar->property("visible").toBool()); // nothing selected any more

    // The views menu: empty list, then the save dialog with the choices of the place.
    QQuickItem *button = test::findItem(window->contentItem(), u"viewsButton"_s);
    QVERIFY(button);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QTRY_VERIFY(test::findItem(overlay(), u"viewsEmpty"_s) &&
                test::findItem(overlay(), u"viewsEmpty"_s)->isVisible());
    QCOMPARE(test::findItem(overlay(), u"viewsEmpty"_s)->property("text").toString(), u"No saved views."_s);
    // Setting an organisation on the views before saving offers the organisation scope; no project
    // is set, so the project scope stays absent.
    views.setOrganisationId(u"org-1"_s);
    QQuickItem *save = test::findItem(overlay(), u"saveCurrentView"_s);
    QVERIFY(save);
    QCOMPARE(save->property("text").toString(), u"Save current view"_s);
    QVERIFY(QMetaObject::invokeMethod(save, "clicked"));
    QObject *saveDialog = root->findChild<QObject *>(u"saveViewDialog"_s);
    QVERIFY(saveDialog);
    QTRY_VERIFY(saveDialog->property("opened").toBool());
    QCOMPARE(saveDialog->property("title").toString(), u"Save View"_s);
    QVERIFY(test::findItem(overlay(), u"saveViewDialogScope_user"_s));
    QVERIFY(test::findItem(overlay(), u"saveViewDialogScope_organisation"_s));
    QVERIFY(!test::findItem(overlay(), u"saveViewDialogScope_project"_s));

    // Window destroyed, handler removed and pointer cleared before the warnings are checked.
    root.reset();
    qInstallMessageHandler(nullptr);
    collected = nullptr;
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

// A PDF of a register with no data makes no bytes: the export says it failed.
void TestBulkActions::exportThatMakesNothingSaysSo()
{
    // The model has no columns and no rows.
    RegisterExporter exporter;
    exporter.setTransport(std::make_shared<DelayedTransport>());
    RegisterTableModel model;
    QSignalSpy failed(&exporter, &RegisterExporter::failed);
    QSignalSpy saved(&exporter, &RegisterExporter::saved);
    // The second argument true is the run that reports "Failed to export PDF"; it emits failed
    // once and saved never.
    QCoro::waitFor(exporter.run(&model, true));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"Failed to export PDF"_s);
    QCOMPARE(saved.size(), 0);
    // A failed export still clears the exporting flag.
    QVERIFY(!exporter.exporting());
}

// QTEST_MAIN supplies main, and the moc include is needed because TestBulkActions is declared in
// this .cpp.
QTEST_MAIN(TestBulkActions)
#include "tst_bulkactions.moc"
