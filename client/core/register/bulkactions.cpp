/*
 * Turns a register id and an action id into confirmation dialog texts and a plan of HTTP requests,
 * then runs that plan for the rows selected in a RegisterTableModel. A register's actions come
 * from bulkActionsOf plus the actions its module declares in the ModuleCatalogue; an action backed
 * by a catalogue hook is handed to that hook, and any other action goes through planBulkAction.
 * runAction sends the planned requests through up to maxInFlight coroutine senders that share one
 * Run, so they take requests from a single queue. It then emits a toast, finished and, when rows
 * may have changed on the service, reload.
 */
#include "bulkactions.h"

#include "catalogue/modulecatalogue.h"
#include "plural.h"
#include "registertablemodel.h"
#include "sessioncontroller.h"
#include "transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>
#include <vector>

using namespace Qt::StringLiterals;

namespace wendox {

namespace {

// Category for the warnings runAction logs when a plan stops on a bad row or the service refuses a
// request.
Q_LOGGING_CATEGORY(lcBulk, "wendox.register.bulk")

const QString deleteId = QStringLiteral("delete");
// These ids are compared with the actionId that QML passes to confirmation and run; only the add
// and delete ids get built-in plans here.
const QString addId = QStringLiteral("add");
const QString changeStatusId = QStringLiteral("change-status");

// Glyphs of the bar's icon buttons.
const QString deleteGlyph = QStringLiteral("\u2715");
const QString addGlyph = QStringLiteral("+");
const QString statusGlyph = QStringLiteral("\u21c4");

// Used as the dialog title for the directory and for table entries whose title is nullptr.
const QString absolutelySure = QStringLiteral("Are you absolutely sure?");
const QString deletingText = QStringLiteral("Deleting...");

// The plain delete of one record per row: DELETE /api/{module}/{org}/{project}/{infix}{id}.
struct DeleteAction {
    // Matched exactly by deleteActionOf; the first matching entry wins.
    const char *registerId;
    // First path segment after /api/; two registers can share one module, as injuries and
    // incidents do.
    const char *module;
    // Placed just before the id and ends with its own slash, so "drafts/" gives
    // /api/mail/{org}/{project}/drafts/{id}, while "" puts the id straight after the project.
    const char *infix;
    // nullptr means the confirmation falls back to absolutelySure.
    const char *title;
    const char *noun;
    const char *nouns;
    // confirmOne is chosen only when the count is exactly 1; every other count, 0 included, takes
    // confirmMany.
    const char *confirmOne;
    const char *confirmMany;
    const char *successOne; // %1 is the count
    const char *successMany;
    const char *failure;
    // When set, hostOrgId is tried before the row's organisationId and the route's organisation
    // id.
    bool hostOrganisation; // the row's hostOrgId names the organisation
};

// clang-format off
constexpr DeleteAction deleteActions[] = {
    {"mail-drafts", "mail", "drafts/", nullptr, "draft", "drafts", "Delete Draft", "Delete Drafts",
     "Successfully deleted %1 draft", "Successfully deleted %1 drafts", "Failed to delete selected draft(s)", false},
    {"permits", "permits", "", "Delete Permits", "permit", "permits", "Delete Permit", "Delete Permits",
     "Successfully deleted %1 permit", "Successfully deleted %1 permits", "Failed to delete selected permits", true},
    {"equipment", "equipment", "", "Delete Equipment", "equipment item", "equipment items", "Delete Equipment",
     "Delete Equipment", "Successfully deleted %1 equipment item", "Successfully deleted %1 equipment items",
     "Failed to delete selected equipment", true},
    {"sds", "sds", "", "Delete Safety Data Sheets", "safety data sheet", "safety data sheets", "Delete SDS",
     "Delete SDS Items", "Successfully deleted %1 SDS", "Successfully deleted %1 SDS items",
     "Failed to delete selected SDS", false},
    {"meetings", "meetings", "", "Delete Meetings", "meeting", "meetings", "Delete Meeting", "Delete Meetings",
     "Successfully deleted %1 meeting", "Successfully deleted %1 meetings", "Failed to delete selected meetings",
     false},
    {"observations", "observations", "", "Delete Observations", "observation", "observations",
     "Delete Observation", "Delete Observations", "Successfully deleted %1 observation",
     "Successfully deleted %1 observations", "Failed to delete selected observations", false},
    {"incidents", "incidents", "", "Delete Incidents", "incident", "incidents", "Delete Incident",
     "Delete Incidents", "Successfully deleted %1 incident", "Successfully deleted %1 incidents",
     "Failed to delete selected incidents", false},
    {"injuries", "incidents", "injuries/", "Delete Injuries", "injury", "injuries", "Delete Injury",
     "Delete Injuries", "Successfully deleted %1 injury", "Successfully deleted %1 injuries",
     "Failed to delete selected injuries", false},
    {"bookings", "bookings", "", "Delete Bookings", "booking", "bookings", "Delete Booking", "Delete Bookings",
     "Successfully deleted %1 booking", "Successfully deleted %1 bookings", "Failed to delete selected bookings",
     false},
    {"method-statements", "method-statements", "", "Delete Method Statements", "method statement",
     "method statements", "Delete Method Statement", "Delete Method Statements",
     "Successfully deleted %1 method statement", "Successfully deleted %1 method statements",
     "Failed to delete selected method statements", false},
    {"inductions", "inductions", "", "Delete Inductions", "induction", "inductions", "Delete Induction",
     "Delete Inductions", "Successfully deleted %1 induction", "Successfully deleted %1 inductions",
     "Failed to delete selected inductions", false},
    {"inductions-awaiting-approval", "inductions", "", "Delete Inductions", "induction", "inductions",
     "Delete Induction", "Delete Inductions", "Successfully deleted %1 induction",
     "Successfully deleted %1 inductions", "Failed to delete selected inductions", false},
    {"site-messages", "site-messages", "", "Delete Site Messages", "site message", "site messages",
     "Delete Message", "Delete Messages", "Successfully deleted %1 site message",
     "Successfully deleted %1 site messages", "Failed to delete selected site messages", false},
};
// clang-format on

const DeleteAction *deleteActionOf(const QString &registerId)
{
    // Linear scan of the static table; the returned pointer stays valid for the program's
    // lifetime, and nullptr means the register has no table entry.
    for (const DeleteAction &action : deleteActions)
        if (registerId == QLatin1String(action.registerId))
            return &action;
    return nullptr;
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString byCount(int count, const char *one, const char *many)
{
    // Only a count of exactly 1 takes the singular, e.g. 3 with the drafts entry gives
    // "Successfully deleted 3 drafts". An empty text is returned untouched, so arg is never
    // applied to a string without a placeholder.
    const QString chosen = text(count == 1 ? one : many);
    return chosen.isEmpty() ? chosen : chosen.arg(count);
}

QString segment(const QString &value)
{
    // Percent-encodes everything outside the unreserved characters, so an id such as "a/b" becomes
    // "a%2Fb" and stays a single path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString field(const QJsonObject &row, const char *name)
{
    // Ids may arrive as strings or as JSON numbers; both become text. Any other type, and a
    // missing key, gives an empty string, which callers treat as missing.
    const QJsonValue value = row.value(QLatin1String(name));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

QString firstOf(const QString &a, const QString &b)
{
    // Chained calls give a fallback order: the first non-empty value wins.
    return a.isEmpty() ? b : a;
}

QString deleteConfirmText(int count, const QString &noun, const QString &nouns)
{
    return QStringLiteral("This action will permanently delete %1 %2. This cannot be undone.")
        .arg(count)
        .arg(pluralWord(count, noun, nouns));
}

bool isDraft(const QJsonObject &row)
{
    // Only the exact lowercase status "draft" counts; a missing status is not a draft.
    return row.value(QStringLiteral("status")).toString() == u"draft";
}

QJsonArray idsOf(const QList<QJsonObject> &rows)
{
    // Unlike field, this appends each row's raw id value, so the body keeps the row's own JSON
    // type for the id.
    QJsonArray ids;
    for (const QJsonObject &row : rows)
        ids.append(row.value(QStringLiteral("id")));
    return ids;
}

// Every row's record id, or the error of the first row without one.
QString missingId(const QList<QJsonObject> &rows)
{
    // Returns the error text at the first row whose id is empty after field's conversion, and an
    // empty string when every row has one, which planDelete takes as leave to build requests.
    for (const QJsonObject &row : rows)
        if (field(row, "id").isEmpty())
            return QStringLiteral("Selected row is missing id");
    return {};
}

BulkPlan planDelete(const DeleteAction &action, const QList<QJsonObject> &rows, const BulkContext &context)
{
    BulkPlan plan;
    // The texts are filled in before the id check, so a stopped plan still carries the failure
    // toast runAction shows.
    plan.failureText = text(action.failure);
    // Counts every row handed in, e.g. two permits give "Successfully deleted 2 permits".
    plan.successText = byCount(int(rows.size()), action.successOne, action.successMany);
    plan.logError = missingId(rows);
    if (!plan.logError.isEmpty())
        return plan;
    for (const QJsonObject &row : rows) {
        // Organisation order: hostOrgId (only for entries that set hostOrganisation), then the
        // row's organisationId, then the route's. A permit row with hostOrgId "h1" and
        // organisationId "o1" goes to h1; a draft with the same fields goes to o1.
        const QString organisationId = firstOf(action.hostOrganisation ? field(row, "hostOrgId") : QString(),
                                               firstOf(field(row, "organisationId"), context.organisationId));
        const QString projectId = firstOf(field(row, "projectId"), context.projectId);
        // For injuries with org o, project p and id 7 the path is /api/incidents/o/p/injuries/7;
        // the body is empty, so nothing is sent with it.
        plan.requests.append({QStringLiteral("DELETE"),
                              u"/api/"_s + text(action.module) + u'/' + segment(organisationId) + u'/' +
                                  segment(projectId) + u'/' + text(action.infix) + segment(field(row, "id")),
                              {}});
    }
    return plan;
}

BulkPlan planDirectory(const QList<QJsonObject> &rows, const BulkContext &context)
{
    // A non-empty route project selects removal from the project; otherwise users are removed from
    // the organisation. Both the paths and the wording follow this choice.
    const bool inProject = !context.projectId.isEmpty();
    BulkPlan plan;
    plan.failureText = QStringLiteral("Failed to delete selected user(s)");
    plan.successText = QStringLiteral("Successfully removed %1 %2 from %3")
                           .arg(rows.size())
                           .arg(pluralWord(rows.size(), QStringLiteral("user")),
                                inProject ? QStringLiteral("project") : QStringLiteral("organisation"));
    for (const QJsonObject &row : rows) {
        if (inProject) {
            // Inside a project a row is removed by its organisationUserId, not its record id.
            const QString organisationUserId = field(row, "organisationUserId");
            if (organisationUserId.isEmpty()) {
                // Nothing is sent: a partial removal would leave the directory half done.
                plan.requests.clear();
                plan.logError = QStringLiteral("Selected row is missing organisationUserId");
                return plan;
            }
            plan.requests.append({QStringLiteral("DELETE"),
                                  u"/api/directory/"_s + segment(context.projectId) + u"/users/"_s +
                                      segment(organisationUserId),
                                  {}});
        } else {
            // Outside a project the row's own id is used under the route's organisation.
            const QString id = field(row, "id");
            if (id.isEmpty()) {
                // Requests already built for earlier rows are dropped, so runAction sends none of
                // them.
                plan.requests.clear();
                plan.logError = QStringLiteral("Selected row is missing id");
                return plan;
            }
            plan.requests.append({QStringLiteral("DELETE"),
                                  u"/api/directory/organisations/"_s + segment(context.organisationId) +
                                      u"/users/"_s + segment(id),
                                  {}});
        }
    }
    return plan;
}

BulkPlan planExpiredLicences(const QList<QJsonObject> &rows, const BulkContext &context)
{
    // Several rows (licences) may belong to one worker's registration: it is deleted once.
    QStringList registrations;
    // Keeps the order of first appearance: rows with registrationIds r1, r1, r2 give two DELETEs,
    // and the success text counts 2.
    QSet<QString> seen;
    for (const QJsonObject &row : rows) {
        const QString id = field(row, "registrationId");
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            registrations.append(id);
        }
    }
    BulkPlan plan;
    plan.failureText = QStringLiteral("Failed to delete selected inductions");
    plan.successText = QStringLiteral("Successfully deleted %1 %2")
                           .arg(registrations.size())
                           .arg(pluralWord(registrations.size(), QStringLiteral("induction")));
    for (const QString &id : registrations)
        plan.requests.append({QStringLiteral("DELETE"),
                              u"/api/inductions/"_s + segment(context.organisationId) + u'/' +
                                  segment(context.projectId) + u'/' + segment(id),
                              {}});
    // Rows without a registrationId are skipped silently; only when none is left does logError
    // make runAction stop with the failure toast.
    if (registrations.isEmpty())
        plan.logError = QStringLiteral("Selected rows have no registrationId");
    return plan;
}

BulkPlan planSiteDiary(const QList<QJsonObject> &rows, const BulkContext &context)
{
    // Non-draft rows are filtered out here and are never sent.
    QList<QJsonObject> drafts;
    for (const QJsonObject &row : rows)
        if (isDraft(row))
            drafts.append(row);
    BulkPlan plan;
    plan.failureText = QStringLiteral("Failed to delete selected site diary entries");
    if (drafts.isEmpty()) {
        // A stop error shows this toast and ends with finished(closeOnStop), which is true unless
        // a plan changes it; no request is made.
        plan.stopError = QStringLiteral("Only draft entries can be deleted. No draft entries were selected.");
        return plan;
    }
    // Reuses planDelete for /api/sitediary/{org}/{project}/{id} paths; its text fields are empty
    // because only the requests and logError are taken from that plan.
    static constexpr DeleteAction diary{"sitediary", "sitediary", "", "", "", "", "", "", "", "", "", false};
    const BulkPlan deletes = planDelete(diary, drafts, context);
    plan.requests = deletes.requests;
    plan.logError = deletes.logError;
    const qsizetype deleted = drafts.size();
    // E.g. 5 selected rows with 3 drafts give deleted 3 and skipped 2, and the first wording with
    // both counts.
    const qsizetype skipped = rows.size() - drafts.size();
    if (skipped > 0)
        plan.successText =
            QStringLiteral("Deleted %1 %2. %3 %4 skipped.")
                .arg(deleted)
                .arg(pluralWord(deleted, QStringLiteral("draft entry"), QStringLiteral("draft entries")))
                .arg(skipped)
                .arg(pluralWord(skipped, QStringLiteral("non-draft entry was"),
                                QStringLiteral("non-draft entries were")));
    else
        plan.successText = QStringLiteral("Successfully deleted %1 %2")
                               .arg(deleted)
                               .arg(pluralWord(deleted, QStringLiteral("site diary entry"),
                                               QStringLiteral("site diary entries")));
    return plan;
}

} // namespace

QList<BulkActionInfo> bulkActionsOf(const QString &registerId)
{
    // Delete asks for confirmation and is planned here; change status is a hook action, so
    // actions() offers it only once its module has added a hook.
    const BulkActionInfo remove{deleteId, QStringLiteral("Delete"), deleteGlyph, true, false};
    const BulkActionInfo changeStatus{changeStatusId, QStringLiteral("Change Status"), statusGlyph, false,
                                      true};
    // People-to-add offers only add, without a confirmation step.
    if (registerId == u"people-to-add")
        return {{addId, QStringLiteral("Add Selected People"), addGlyph, false, false}};
    if (registerId == u"mail-inbox")
        return {changeStatus};
    if (registerId == u"submittals")
        return {changeStatus, remove};
    // Registers with a dedicated plan function, or with a deleteActions entry, offer only delete.
    if (registerId == u"directory" || registerId == u"expired-licences" || registerId == u"sitediary" ||
        deleteActionOf(registerId))
        return {remove};
    // The document registers' actions are all their module's (hooks it adds).
    return {};
}

BulkConfirmation bulkConfirmation(const QString &registerId, const QString &actionId, int count,
                                  const BulkContext &context)
{
    BulkConfirmation c;
    // Every action gets this running text; an action other than delete gets nothing else, so its
    // other texts stay empty.
    c.runningText = deletingText;
    if (actionId != deleteId)
        return c;
    if (registerId == u"directory") {
        // Same project-or-organisation test as planDirectory, so the dialog and the requests
        // agree.
        const bool inProject = !context.projectId.isEmpty();
        const QString place = inProject ? QStringLiteral("project") : QStringLiteral("organisation");
        c.title = absolutelySure;
        c.text = QStringLiteral("This action will remove %1 %2 from this %3. They will lose access to all %3 "
                                "resources.")
                     .arg(count)
                     .arg(pluralWord(count, QStringLiteral("user")), place);
        c.confirmText = pluralWord(count, QStringLiteral("Remove User"), QStringLiteral("Remove Users"));
        c.runningText = QStringLiteral("Removing...");
    } else if (registerId == u"expired-licences") {
        c.title = QStringLiteral("Delete Inductions");
        c.text = QStringLiteral("This will permanently delete the induction %1 for the selected %2. This "
                                "cannot be undone.")
                     .arg(pluralWord(count, QStringLiteral("record")),
                          pluralWord(count, QStringLiteral("worker")));
        c.confirmText =
            pluralWord(count, QStringLiteral("Delete Induction"), QStringLiteral("Delete Inductions"));
    } else if (registerId == u"sitediary") {
        c.title = QStringLiteral("Delete Site Diary Entries");
        c.text =
            QStringLiteral("This action will permanently delete %1 %2. Only draft entries can be deleted. "
                           "This cannot be undone.")
                .arg(count)
                .arg(pluralWord(count, QStringLiteral("site diary entry"),
                                QStringLiteral("site diary entries")));
        c.confirmText = pluralWord(count, QStringLiteral("Delete Entry"), QStringLiteral("Delete Entries"));
    } else if (registerId == u"submittals") {
        c.title = QStringLiteral("Delete Submittals");
        c.text =
            QStringLiteral("This will delete %1 selected %2. Only submittals in Draft or Open status can be "
                           "deleted. Others will be skipped.")
                .arg(count)
                .arg(pluralWord(count, QStringLiteral("submittal")));
        c.confirmText =
            pluralWord(count, QStringLiteral("Delete Submittal"), QStringLiteral("Delete Submittals"));
    } else if (const DeleteAction *action = deleteActionOf(registerId)) {
        // A null title, as for mail drafts, falls back to absolutelySure.
        c.title = action->title ? text(action->title) : absolutelySure;
        c.text = deleteConfirmText(count, text(action->noun), text(action->nouns));
        c.confirmText = text(count == 1 ? action->confirmOne : action->confirmMany);
    }
    return c;
}

BulkPlan planBulkAction(const QString &registerId, const QString &actionId, const QList<QJsonObject> &rows,
                        const BulkContext &context)
{
    // Add sends one POST with all the selected ids, whatever their number; its plan has no success
    // text, so the success toast uses the answer's message.
    if (registerId == u"people-to-add" && actionId == addId) {
        BulkPlan plan;
        plan.failureText = QStringLiteral("Failed to add selected people to project");
        plan.requests.append({QStringLiteral("POST"),
                              u"/api/directory/"_s + segment(context.projectId) + u"/users/add"_s,
                              {{QStringLiteral("userIds"), idsOf(rows)}}});
        return plan;
    }
    // Any other non-delete action yields an empty plan, which runAction ends with finished(false)
    // and no toast, since it has no failure text.
    if (actionId != deleteId)
        return {};
    if (registerId == u"directory")
        return planDirectory(rows, context);
    if (registerId == u"expired-licences")
        return planExpiredLicences(rows, context);
    if (registerId == u"sitediary")
        return planSiteDiary(rows, context);
    if (registerId == u"submittals") {
        // One request; the service decides which submittals it skips.
        BulkPlan plan;
        plan.failureText = QStringLiteral("Failed to delete selected submittals");
        // One POST carries every id; with no success text, the toast shows the answer's message.
        plan.requests.append({QStringLiteral("POST"),
                              u"/api/submittals/"_s + segment(context.organisationId) + u'/' +
                                  segment(context.projectId) + u"/bulk-update"_s,
                              {{QStringLiteral("submittalIds"), idsOf(rows)},
                               {QStringLiteral("action"), QStringLiteral("delete")}}});
        return plan;
    }
    if (const DeleteAction *action = deleteActionOf(registerId))
        return planDelete(*action, rows, context);
    // An unknown register gets an empty plan.
    return {};
}

// --- BulkActions ---

namespace {

// The requests of one run, shared by its senders.
struct Run {
    // Shared through a shared_ptr by every sender of one run, and read by runAction after all of
    // them end.
    QList<BulkRequest> requests;
    // Index of the next request not yet taken; each sender reads it and advances it before
    // awaiting, so no request is taken twice.
    qsizetype next = 0;
    int succeeded = 0;
    // Once set, no sender takes another request; requests already in flight still finish, and
    // their successes are counted.
    bool refused = false;
    QString refusal;     // the refused answer's message, for the log
    QString lastMessage; // the last accepted answer's message
};

bool refused(const JsonAnswer &answer)
{
    // An answer is refused when it is not ok or its body has success exactly false; a body without
    // a success field is accepted.
    return !answer.ok() || answer.body.value(QStringLiteral("success")) == QJsonValue(false);
}

// One sender: takes the next request until none is left or one was refused.
QCoro::Task<> sendRequests(std::shared_ptr<Transport> transport, std::shared_ptr<Run> run)
{
    while (!run->refused && run->next < run->requests.size()) {
        // The request is copied and next advanced before the co_await, so the other senders,
        // resuming meanwhile, each take a different one.
        const BulkRequest request = run->requests[run->next++];
        FetchInit init;
        init.method = request.method;
        // Only a non-empty body is serialised, as compact JSON, so DELETE requests go without one.
        if (!request.body.isEmpty())
            init.body = QString::fromUtf8(QJsonDocument(request.body).toJson(QJsonDocument::Compact));
        auto sending = fetchJson(*transport, request.path, init);
        const JsonAnswer answer = co_await std::move(sending);
        if (refused(answer)) {
            // Only the first refusal's message is kept for the log.
            if (!run->refused) {
                run->refused = true;
                run->refusal = firstOf(answer.body.value(QStringLiteral("message")).toString(),
                                       answer.body.value(QStringLiteral("error")).toString());
                // An unreached service replaces any message taken from the body.
                if (!answer.reached)
                    run->refusal = QStringLiteral("The service could not be reached");
            }
        } else {
            ++run->succeeded;
            // Holds the message of whichever accepted answer arrived last; runAction uses it when
            // the plan has no success text.
            run->lastMessage = answer.body.value(QStringLiteral("message")).toString();
        }
    }
}

} // namespace

BulkActions::BulkActions(QObject *parent)
    : QObject(parent)
{}

BulkActions::~BulkActions() = default;

std::shared_ptr<Transport> BulkActions::transport() const
{
    // A transport set explicitly wins; otherwise the session's is used, and null without either
    // makes runAction stop.
    if (m_transport)
        return m_transport;
    SessionController *session = SessionController::of(this);
    return session ? session->transport() : nullptr;
}

RegisterHooks::Hook BulkActions::hookOf(const QString &actionId) const
{
    const RegisterHooks *hooks = ModuleCatalogue::instance().registerHooks(m_registerId);
    if (!hooks)
        return {};
    // The hooks map is searched before the module's declared actions, so the map wins when an id
    // is in both; an empty Hook means none and tests false.
    if (const auto hook = hooks->hooks.constFind(actionId); hook != hooks->hooks.cend())
        return *hook;
    for (const RegisterHooks::Action &own : hooks->actions)
        if (own.id == actionId)
            return own.hook;
    return {};
}

void BulkActions::setRegisterId(const QString &id)
{
    // No signal when the id is unchanged.
    if (id == m_registerId)
        return;
    m_registerId = id;
    Q_EMIT actionsChanged();
}

QObject *BulkActions::tableModel() const
{
    return m_model.data();
}

void BulkActions::setTableModel(QObject *model)
{
    // An object that is not a RegisterTableModel is stored as null; the QPointer also turns null
    // when the model is destroyed.
    auto *table = qobject_cast<RegisterTableModel *>(model);
    if (table == m_model)
        return;
    m_model = table;
    Q_EMIT tableModelChanged();
}

QVariantList BulkActions::actions() const
{
    QVariantList out;
    const RegisterHooks *hooks = ModuleCatalogue::instance().registerHooks(m_registerId);
    // Built-in actions come first and then the module's own ones, all marked as hook actions; a
    // hook action is dropped while hookOf finds no flow for it.
    QList<BulkActionInfo> offered = bulkActionsOf(m_registerId);
    if (hooks)
        for (const RegisterHooks::Action &own : hooks->actions)
            offered.append({own.id, own.label, own.icon, own.confirm, true});
    for (const BulkActionInfo &action : std::as_const(offered)) {
        if (action.hook && !hookOf(action.id))
            continue; // its module has not supplied the flow
        out.append(QVariantMap{{QStringLiteral("id"), action.id},
                               {QStringLiteral("label"), action.label},
                               {QStringLiteral("icon"), action.icon},
                               {QStringLiteral("confirm"), action.confirm}});
    }
    return out;
}

QVariantMap BulkActions::confirmation(const QString &actionId) const
{
    // Without a model the texts are built for zero rows.
    const int count = m_model ? m_model->selectedCount() : 0;
    const BulkConfirmation c = bulkConfirmation(m_registerId, actionId, count, context());
    return {{QStringLiteral("title"), c.title},
            {QStringLiteral("text"), c.text},
            {QStringLiteral("confirmText"), c.confirmText},
            {QStringLiteral("runningText"), c.runningText}};
}

QList<QJsonObject> BulkActions::selectedRows() const
{
    QList<QJsonObject> rows;
    const RegisterDataPtr data = m_model ? m_model->registerData() : nullptr;
    if (!data)
        return rows;
    // Selected ids no longer present in the data are skipped, so there can be fewer rows than
    // selectedCount reports.
    for (const QString &id : m_model->selectedIds()) {
        const int row = data->rowIndex(id);
        if (row >= 0)
            rows.append(data->row(row));
    }
    return rows;
}

void BulkActions::setRunning(bool running)
{
    // The signal is emitted only on a real change.
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

QCoro::Task<bool> BulkActions::runAction(QString actionId)
{
    // The object can be destroyed while the sends are awaited; the guard is checked before members
    // are touched again.
    QPointer<BulkActions> guard(this);
    const QList<QJsonObject> rows = selectedRows();
    // A second call while one runs, or an empty selection, returns false without any signal.
    if (m_running || rows.isEmpty())
        co_return false;
    if (const RegisterHooks::Hook hook = hookOf(actionId)) {
        // The hook owns the whole flow: running, toasts and finished are left to it, and true is
        // returned at once.
        hook(*this, rows);
        co_return true;
    }
    const BulkPlan plan = planBulkAction(m_registerId, actionId, rows, context());
    if (!plan.stopError.isEmpty()) {
        Q_EMIT toastRequested(QStringLiteral("error"), plan.stopError);
        Q_EMIT finished(plan.closeOnStop);
        co_return false;
    }
    const std::shared_ptr<Transport> t = transport();
    // Any of these ends before sending: logError goes to the log, the failure toast appears only
    // when there is failure text, and the dialog stays open.
    if (!plan.logError.isEmpty() || plan.requests.isEmpty() || !t) {
        if (!plan.logError.isEmpty())
            qCWarning(lcBulk) << plan.logError;
        if (!plan.failureText.isEmpty())
            Q_EMIT toastRequested(QStringLiteral("error"), plan.failureText);
        Q_EMIT finished(false);
        co_return false;
    }

    // Set before the first send, so a call made during the run is turned away by the check above.
    setRunning(true);
    auto run = std::make_shared<Run>();
    run->requests = plan.requests;
    std::vector<QCoro::Task<>> senders;
    // Sender count is min(maxInFlight, requests): 2 requests give 2 senders, and 20 give 6, each
    // taking requests until the queue is empty or refused.
    for (qsizetype i = 0; i < std::min<qsizetype>(maxInFlight, plan.requests.size()); ++i)
        senders.push_back(sendRequests(t, run));
    // Awaiting in turn returns only after every sender has ended.
    for (QCoro::Task<> &sender : senders)
        co_await std::move(sender);
    // Destroyed meanwhile: return without touching members or emitting.
    if (!guard)
        co_return false;
    setRunning(false);

    if (run->refused) {
        qCWarning(lcBulk) << "bulk action refused:" << run->refusal;
        Q_EMIT toastRequested(QStringLiteral("error"), plan.failureText);
        Q_EMIT finished(false);
        // Rows deleted before the refusal are gone on the service: load again so they leave the table.
        if (run->succeeded > 0)
            Q_EMIT reload();
        co_return false;
    }
    // The plan's success text is preferred; an empty one falls back to the last accepted answer's
    // message.
    Q_EMIT toastRequested(QStringLiteral("success"), firstOf(plan.successText, run->lastMessage));
    // The selection is cleared only on success, before finished(true) and reload.
    if (m_model)
        m_model->clearSelection();
    Q_EMIT finished(true);
    Q_EMIT reload();
    co_return true;
}

} // namespace wendox
