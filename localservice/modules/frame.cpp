// Endpoints of the application frame: the user's organisations and the active
// one, global search, start-screen preferences, dismissed set-up checklists,
// the contact forms, and requests to join an organisation.
#include "core/crypto.h"
#include "core/outbox.h"
#include "core/service.h"
#include "modules.h"

#include <algorithm>
#include <httplib.h>

namespace wendox::service {

namespace {

// Where the support, feedback and referral forms are delivered.
constexpr const char *supportAddress = "support@wendox.example";
// SQLite expression for the current UTC time as an ISO-8601 text with milliseconds. It is spliced
// into the SQL text rather than bound as a parameter, because the database has to evaluate it.
constexpr const char *nowSql = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
// Caps each list of hits in global search and the organisation search. In searchEverywhere the cap
// covers a category's list across all organisations together, not each organisation separately.
constexpr int64_t maxSearchHits = 20;

// Subjects are one line: line breaks and other control characters become spaces.
std::string oneLine(std::string text)
{
    // Replaces every byte below 0x20, and DEL, with a space, so "Help\r\nme" becomes "Help  me".
    // UTF-8 continuation and lead bytes are 0x80 or above, so accented text passes through
    // unchanged.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
        ' ');
    return text;
}

bool sameAddress(std::string a, std::string b)
{
    const auto lower = [](std::string &s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(a);
    lower(b);
    return a == b;
}

// Lists only organisations the user is a member of. Ordering by name and then id keeps two
// organisations with the same name in a stable order, and a missing logo becomes JSON null.
void userOrganisations(Context &ctx)
{
    json memberships = json::array();
    auto s = ctx.db->query(
        "SELECT o.id, o.name, o.logo FROM organisation_members m"
        " JOIN organisations o ON o.id = m.organisation_id WHERE m.user_id = ? ORDER BY o.name, o.id",
        ctx.user().id);
    while (s.step())
        memberships.push_back(
            {{"organisationId", s.text(0)},
             {"organisation", {{"name", s.text(1)}, {"logoUrl", nullable(s.optionalText(2))}}}});
    // A bare list: the user menu reads it as the whole answer.
    ctx.reply(memberships);
}

// The body's organisationId has passed the access check of the body; only
// membership (not working in one of its projects as a guest) makes an
// organisation the user's own.
void setActiveOrganisation(Context &ctx)
{
    // Only organisationId is accepted in the body. An empty value is refused before any lookup, so
    // the error names the form field.
    const json body = ctx.body({"organisationId"});
    const std::string organisationId = textField(body, "organisationId");
    if (organisationId.empty())
        throw formError("organisationId", "Organisation is required");
    const OrganisationAccess org = requireOrganisation(*ctx.db, ctx.user(), organisationId);
    if (!org.isMember)
        throw HttpError(403, "You are not a member of this organisation");
    // Stores the id returned by requireOrganisation, not the raw body text. The reply repeats the
    // id and the name so the client can relabel the menu without asking again.
    ctx.db->run("UPDATE users SET organisation_id = ? WHERE id = ?", org.id, ctx.user().id);
    ctx.reply(success({{"message", "Active organisation updated"},
                       {"organisationId", org.id},
                       {"organisationName", org.name}}));
}

// Searches the project's members when the place names a project, otherwise the organisation's
// members. ?1 is bound to whichever id applies, ?2 is matched against "first last" and the email,
// and ?3 caps the rows. With both names empty, trimmed(" ") is "", so the title falls back to the
// email. The url is relative; searchEverywhere puts "/{organisation}" before it.
json directoryHits(Connection &db, const Place &place, const std::string &q)
{
    const bool project = place.projectId.has_value();
    json hits = json::array();
    auto s = db.query(std::string("SELECT u.id, u.first_name, u.last_name, u.email FROM users u"
                                  " WHERE u.id IN (") +
                          (project ? "SELECT user_id FROM project_members WHERE project_id = ?1"
                                   : "SELECT user_id FROM organisation_members WHERE organisation_id = ?1") +
                          ") AND ((u.first_name || ' ' || u.last_name) LIKE ?2 ESCAPE '\\'"
                          "   OR u.email LIKE ?2 ESCAPE '\\')"
                          " ORDER BY u.first_name, u.last_name, u.id LIMIT ?3",
                      project ? *place.projectId : place.organisationId, containsPattern(q), maxSearchHits);
    while (s.step()) {
        const std::string name = trimmed(s.text(1) + " " + s.text(2));
        hits.push_back({{"id", s.text(0)},
                        {"title", name.empty() ? s.text(3) : name},
                        {"subtitle", s.text(3)},
                        {"category", "directory"},
                        {"url", "/directory?user=" + s.text(0)}});
    }
    return hits;
}

// The projects the user can open whose name or code matches, in one
// organisation (addresses relative to it) or in all (addresses in full).
json projectHits(Connection &db, const User &user, const std::optional<std::string> &organisationId,
                 const std::string &q)
{
    // ?2 bound as null turns off the organisation filter. The subtitle is "ABC · Acme" when the
    // project has a code and just "Acme" without one. The url is "/p1/dashboard" inside
    // organisation o1, but "/o1/p1/dashboard" when searching everywhere.
    json hits = json::array();
    auto s =
        db.query("SELECT p.id, p.organisation_id, p.name, p.code, o.name FROM project_members pm"
                 " JOIN projects p ON p.id = pm.project_id JOIN organisations o ON o.id = p.organisation_id"
                 " WHERE pm.user_id = ?1 AND (?2 IS NULL OR p.organisation_id = ?2)"
                 " AND (p.name LIKE ?3 ESCAPE '\\' OR coalesce(p.code, '') LIKE ?3 ESCAPE '\\')"
                 " ORDER BY p.name, p.id LIMIT ?4",
                 user.id, organisationId, containsPattern(q), maxSearchHits);
    while (s.step()) {
        const std::optional<std::string> code = s.optionalText(3);
        hits.push_back({{"id", s.text(0)},
                        {"title", s.text(2)},
                        {"subtitle", code ? *code + " · " + s.text(4) : s.text(4)},
                        {"category", "projects"},
                        {"url", (organisationId ? "" : "/" + s.text(1)) + "/" + s.text(0) + "/dashboard"}});
    }
    return hits;
}

// What the providers find in one organisation or project for someone holding `held` there.
void providerHits(Connection &db, const std::vector<SearchProvider> &providers, const Place &place,
                  const PermissionMap &held, const std::string &q,
                  const std::function<void(const std::string &category, json hits)> &add)
{
    // A provider is skipped when its view permission does not exist for this scope or is not in
    // held. An empty held map, as for a non-member of an organisation, therefore skips every
    // provider.
    const Scope scope = place.projectId ? Scope::Project : Scope::Organisation;
    for (const SearchProvider &provider : providers) {
        if (!findPermission(scope, provider.viewPermission) ||
            !hasPermission(held, provider.module, provider.viewPermission))
            continue;
        json hits = provider.search(db, place, q);
        if (!hits.empty())
            add(provider.category, std::move(hits));
    }
}

// With no organisation in the address, every organisation the user belongs to
// is searched, and the projects the user can open anywhere; addresses come in
// full since there is no organisation for the client to put before them.
json searchEverywhere(Connection &db, const User &user, const std::vector<SearchProvider> &providers,
                      const std::string &q)
{
    // Project hits come first, under "projects". The organisation ids are read to the end before
    // the loop, so this statement is finished before requireOrganisation and the providers run
    // their own queries.
    json results = json::object();
    if (json projects = projectHits(db, user, std::nullopt, q); !projects.empty())
        results["projects"] = std::move(projects);
    std::vector<std::string> organisations;
    auto s = db.query(
        "SELECT organisation_id FROM organisation_members WHERE user_id = ? ORDER BY organisation_id",
        user.id);
    while (s.step())
        organisations.push_back(s.text(0));
    for (const std::string &organisationId : organisations) {
        const OrganisationAccess org = requireOrganisation(db, user, organisationId);
        providerHits(db, providers, Place{organisationId, std::nullopt}, org.permissions, q,
                     [&](const std::string &category, json hits) {
                         // A category missing from results starts as null and becomes an array on
                         // the first push_back. Because the list is shared across organisations in
                         // id order, if organisation A gives 15 directory hits, only the first 5
                         // of B's are kept.
                         json &list = results[category];
                         for (json &hit : hits) {
                             if (list.size() >= static_cast<size_t>(maxSearchHits))
                                 break;
                             // Makes each provider url absolute, for example "/directory?user=u1"
                             // becomes "/o1/directory?user=u1".
                             hit["url"] = "/" + organisationId + hit["url"].get<std::string>();
                             list.push_back(std::move(hit));
                         }
                     });
    }
    return results;
}

// Hits are what the user may open in the organisation or project searched:
// each module's provider answers only for those holding its view permission
// there (in an organisation, only its own members).
void search(Context &ctx, const std::vector<SearchProvider> &providers)
{
    // The query is trimmed before it is counted, so "  a " counts as one character and gets empty
    // results without any database work.
    const User &user = ctx.user();
    const std::string q = trimmed(queryParam(ctx, "q"));
    const std::string organisationId = queryParam(ctx, "organisationId");
    const std::string projectId = queryParam(ctx, "projectId");
    json results = json::object();
    if (characterCount(q) < 2) {
        ctx.reply(success({{"results", results}}));
        return;
    }
    // Without an organisation, everything the user belongs to is searched. A projectId alone is
    // refused, because a project is only looked up within its organisation.
    if (organisationId.empty()) {
        if (!projectId.empty())
            throw HttpError(400, "organisationId is required with projectId");
        ctx.reply(success({{"results", searchEverywhere(*ctx.db, user, providers, q)}}));
        return;
    }
    // Identifiers are checked here only on the organisation path; searchEverywhere takes its ids
    // from the database.
    if (!isValidIdentifier(organisationId) || (!projectId.empty() && !isValidIdentifier(projectId)))
        throw HttpError(400, texts::invalidIdentifier);

    Place place{organisationId, std::nullopt};
    PermissionMap held;
    // In a project, the held permissions come from the project access, and no project hits are
    // added. In an organisation, guests get an empty map, so they see only project hits.
    if (!projectId.empty()) {
        ProjectAccess project = requireProject(*ctx.db, user, organisationId, projectId);
        place.projectId = project.id;
        held = std::move(project.permissions);
    } else {
        OrganisationAccess org = requireOrganisation(*ctx.db, user, organisationId);
        if (org.isMember)
            held = std::move(org.permissions);
        if (json projects = projectHits(*ctx.db, user, organisationId, q); !projects.empty())
            results["projects"] = std::move(projects);
    }
    // Here each category is assigned whole, unlike searchEverywhere, because only one place is
    // searched.
    providerHits(*ctx.db, providers, place, held, q,
                 [&](const std::string &category, json hits) { results[category] = std::move(hits); });
    ctx.reply(success({{"results", results}}));
}

// At least one of the two fields must be present. The view mode is validated before the
// transaction, so a bad mode changes nothing, not even the profile flag.
void dashboardPreferences(Context &ctx)
{
    const json body = ctx.body({"dismissedProfileCard", "dashboardViewMode"});
    if (!body.contains("dismissedProfileCard") && !body.contains("dashboardViewMode"))
        throw HttpError(400, "Nothing to change");
    std::optional<std::string> mode;
    if (body.contains("dashboardViewMode")) {
        mode = textField(body, "dashboardViewMode");
        static const std::vector<std::string> modes = {"list", "tile", "detailed", "map"};
        if (std::find(modes.begin(), modes.end(), *mode) == modes.end())
            throw formError("dashboardViewMode", "View mode must be list, tile, detailed or map");
    }
    if (body.contains("dismissedProfileCard"))
        requireFlag(body, "dismissedProfileCard");
    const std::string &userId = ctx.user().id;
    // The insert makes sure a row exists so the UPDATEs have something to change. A second insert
    // for the same user is ignored, and the stored values stay.
    ctx.db->transaction([&] {
        ctx.db->run("INSERT INTO user_preferences (user_id) VALUES (?) ON CONFLICT (user_id) DO NOTHING",
                    userId);
        if (mode)
            ctx.db->run("UPDATE user_preferences SET dashboard_view_mode = ? WHERE user_id = ?", *mode,
                        userId);
        if (body.contains("dismissedProfileCard"))
            ctx.db->run("UPDATE user_preferences SET dismissed_profile_card = 1 WHERE user_id = ?", userId);
    });
    // The row is read back after the transaction so the reply carries both stored values,
    // including the one this request left alone. The row exists at this point, so the step's
    // result is not checked.
    auto s = ctx.db->query(
        "SELECT dashboard_view_mode, dismissed_profile_card FROM user_preferences WHERE user_id = ?", userId);
    s.step();
    ctx.reply(success({{"userPreferences",
                        {{"dashboardViewMode", s.text(0)}, {"dismissedProfileCard", s.integer(1) != 0}}}}));
}

// Shared by the organisation and project routes; only the scope label and the id differ. A
// repeated dismissal that conflicts keeps the first row and its time, and still replies with
// success.
void dismissSetup(Context &ctx, const char *scope, const std::string &scopeId)
{
    requireFlag(ctx.body({"dismissedSetupWidget"}), "dismissedSetupWidget");
    ctx.db->run(std::string("INSERT INTO setup_dismissals (user_id, scope, scope_id, dismissed_at)"
                            " VALUES (?, ?, ?, ") +
                    nowSql + ") ON CONFLICT DO NOTHING",
                ctx.user().id, scope, scopeId);
    ctx.reply(success());
}

void dismissOrganisationSetup(Context &ctx)
{
    // The id comes from the routed organisation, not from the body, whose only allowed field is
    // the flag.
    dismissSetup(ctx, "organisation", ctx.organisation().id);
}

// This address names no organisation: the router works in the project's own
// host organisation, with the same checks as for a project address.
void dismissProjectSetup(Context &ctx)
{
    // ctx.project() supplies the id the router resolved for the project address.
    dismissSetup(ctx, "project", ctx.project().id);
}

// Mail is not kept here yet, so there is no overdue mail to count: the answer
// carries no count rather than a zero nobody measured.
void overdueMailCount(Context &ctx)
{
    // success() with no fields, so clients see no count key at all.
    ctx.reply(success());
}

// Both fields point to string literals given in registerFrame. Each route's lambda copies the
// struct, and the literals live for the whole program.
struct ContactForm {
    const char *path;
    const char *subjectPrefix;
};

// The reply goes to the account's own address, which the form shows read-only;
// another address is refused so the form cannot send mail in someone else's name.
void contactForm(Context &ctx, const ContactForm &form)
{
    // Fields are checked in the order email, subject, message, so a form with all three empty
    // reports only the email error.
    const json body = ctx.body({"email", "subject", "message"});
    const User &user = ctx.user();
    const std::string email = trimmed(textField(body, "email"));
    const std::string subject = trimmed(textField(body, "subject"));
    const std::string message = trimmed(textField(body, "message"));
    if (email.empty())
        throw formError("email", "Email is required");
    if (subject.empty())
        throw formError("subject", "Subject is required");
    if (message.empty())
        throw formError("message", "Message is required");
    if (!sameAddress(email, user.email))
        throw formError("email", "Use the e-mail address of your account");

    const std::string name = trimmed(user.firstName + " " + user.lastName);
    queueMessage(
        *ctx.db, Channel::Email, supportAddress, std::string(form.subjectPrefix) + ": " + oneLine(subject),
        "From: " + (name.empty() ? user.email : name) + " <" + user.email + ">\nAccount: " + user.id +
            "\nOrganisation: " + user.organisationId + "\n\n" + message + "\n");
    ctx.reply(success());
}

void searchOrganisations(Context &ctx)
{
    // The name is required and matched anywhere in the organisation name.
    const std::string name = trimmed(queryParam(ctx, "name"));
    if (name.empty())
        throw formError("name", "Organisation name is required");
    std::string businessNumber = queryParam(ctx, "businessNumber");
    // Business numbers are compared without their spacing ("51 824 753 556").
    businessNumber.erase(std::remove_if(businessNumber.begin(), businessNumber.end(),
                                        [](unsigned char c) { return std::isspace(c) != 0; }),
                         businessNumber.end());
    // An empty business number or country is bound as null and turns that filter off. The country
    // is escaped without wildcards, so it must match the whole stored value. The business-number
    // check strips only spaces in SQL, while the query side has all whitespace removed, so "51824"
    // matches "51 824 753 556".
    const std::string country = trimmed(queryParam(ctx, "country"));

    json organisations = json::array();
    auto s = ctx.db->query(
        "SELECT id, name, logo, business_number, country, city FROM organisations"
        " WHERE name LIKE ?1 ESCAPE '\\'"
        " AND (?2 IS NULL OR replace(coalesce(business_number, ''), ' ', '') LIKE ?2 ESCAPE '\\')"
        " AND (?3 IS NULL OR country LIKE ?3 ESCAPE '\\')"
        " ORDER BY name, id LIMIT ?4",
        containsPattern(name),
        businessNumber.empty() ? std::nullopt : std::optional<std::string>(containsPattern(businessNumber)),
        country.empty() ? std::nullopt : std::optional<std::string>(likeEscaped(country)), maxSearchHits);
    while (s.step())
        organisations.push_back({{"id", s.text(0)},
                                 {"name", s.text(1)},
                                 {"logo", nullable(s.optionalText(2))},
                                 {"businessNumber", nullable(s.optionalText(3))},
                                 {"country", nullable(s.optionalText(4))},
                                 {"city", nullable(s.optionalText(5))}});
    ctx.reply(success({{"organisations", organisations}}));
}

// The organisation applied to is by nature one the user has no access to yet,
// so this body is read without the access check every other body gets.
void joinOrganisation(Context &ctx)
{
    // The body is parsed directly, and any key other than organisationId or message is refused
    // with 400 and the key named.
    const json body = parseBodyObject(ctx.request.body);
    for (const auto &[key, value] : body.items())
        if (key != "organisationId" && key != "message")
            throw HttpError(400, "Unknown field \"" + key + "\"");
    const std::string organisationId = textField(body, "organisationId");
    if (organisationId.empty())
        throw formError("organisationId", "Organisation is required");
    if (!isValidIdentifier(organisationId))
        throw formError("organisationId", texts::invalidIdentifier);
    const std::string message = trimmed(textField(body, "message"));
    const User &user = ctx.user();

    // The existence check, the two conflict checks and the insert run inside one transaction. The
    // lambda's pair is unpacked into the id and the name. An earlier revoked or otherwise
    // non-pending application does not block a new one.
    const auto [applicationId, organisationName] = ctx.db->transaction([&] {
        auto org = ctx.db->query("SELECT name FROM organisations WHERE id = ?", organisationId);
        if (!org.step())
            throw HttpError(404, "Organisation not found");
        std::string orgName = org.text(0);
        if (ctx.db->scalar(
                "SELECT count(*) FROM organisation_members WHERE organisation_id = ? AND user_id = ?",
                organisationId, user.id) > 0)
            throw HttpError(409, "You are already a member of this organisation");
        if (ctx.db->scalar("SELECT count(*) FROM organisation_applications"
                           " WHERE organisation_id = ? AND user_id = ? AND status = 'pending'",
                           organisationId, user.id) > 0)
            throw HttpError(409, "You already have a pending application to join this organisation");
        std::string id = randomId();
        // The same nowSql fills created_at and updated_at. An empty message is stored as NULL,
        // which userApplications returns as JSON null.
        ctx.db->run(std::string("INSERT INTO organisation_applications"
                                " (id, organisation_id, user_id, message, status, created_at, updated_at)"
                                " VALUES (?, ?, ?, ?, 'pending', ") +
                        nowSql + ", " + nowSql + ")",
                    id, organisationId, user.id,
                    message.empty() ? std::nullopt : std::optional<std::string>(message));
        return std::pair{id, orgName};
    });
    ctx.reply(success({{"applicationId", applicationId},
                       {"organisationId", organisationId},
                       {"organisationName", organisationName},
                       {"status", "pending"}}));
}

// Revoked applications are hidden. rowid DESC orders applications created in the same millisecond,
// newest insert first.
void userApplications(Context &ctx)
{
    json applications = json::array();
    auto s =
        ctx.db->query("SELECT a.id, a.organisation_id, o.name, a.message, a.status, a.created_at"
                      " FROM organisation_applications a JOIN organisations o ON o.id = a.organisation_id"
                      " WHERE a.user_id = ? AND a.status <> 'revoked'"
                      " ORDER BY a.created_at DESC, a.rowid DESC",
                      ctx.user().id);
    while (s.step())
        applications.push_back({{"id", s.text(0)},
                                {"organisationId", s.text(1)},
                                {"organisationName", s.text(2)},
                                {"message", nullable(s.optionalText(3))},
                                {"status", s.text(4)},
                                {"createdAt", s.text(5)}});
    ctx.reply(success({{"applications", applications}}));
}

// Only the applicant's own pending application; another person's reads as
// not found, so nothing tells whether it exists.
void revokeApplication(Context &ctx)
{
    // One conditional UPDATE both checks and revokes. When it changes no row, a second count tells
    // the cases apart: the user's own accepted application gives 409, while an unknown id, or one
    // belonging to someone else, gives 404.
    const json body = ctx.body({"applicationId"});
    const std::string applicationId = textField(body, "applicationId");
    if (applicationId.empty())
        throw formError("applicationId", "Application is required");
    if (!isValidIdentifier(applicationId))
        throw formError("applicationId", texts::invalidIdentifier);
    const std::string &userId = ctx.user().id;
    const int changed =
        ctx.db->run(std::string("UPDATE organisation_applications SET status = 'revoked', updated_at = ") +
                        nowSql + " WHERE id = ? AND user_id = ? AND status = 'pending'",
                    applicationId, userId);
    if (changed == 0) {
        if (ctx.db->scalar("SELECT count(*) FROM organisation_applications WHERE id = ? AND user_id = ?",
                           applicationId, userId) > 0)
            throw HttpError(409, "Only a pending application can be revoked");
        throw HttpError(404, "Application not found");
    }
    ctx.reply(success({{"message", "Application revoked successfully"}}));
}

} // namespace

// The search lambda captures service by reference and reads searchProviders() on each request, so
// providers registered after this point, including the directory one below, are searched. The
// Service must outlive its routes.
void registerFrame(Service &service)
{
    const Requirement signedIn = Requirement::signedIn();
    service.get("/api/organisations/user", signedIn, userOrganisations);
    service.post("/api/settings/profile/organisation/set-active", signedIn, setActiveOrganisation);
    service.get("/api/search", signedIn,
                [&service](Context &ctx) { search(ctx, service.searchProviders()); });
    service.post("/api/settings/dashboard/preferences", signedIn, dashboardPreferences);
    service.post("/api/organisation/{organisationId}/dismiss-setup", Requirement::member(),
                 dismissOrganisationSetup);
    service.post("/api/projects/{projectId}/dismiss-setup", Requirement::member(), dismissProjectSetup);
    service.get("/api/project/{organisationId}/{projectId}/mail/overdue-count", Requirement::member(),
                overdueMailCount);
    // The three forms share one handler and differ only in route and subject prefix. Each lambda
    // holds its own copy of the form.
    for (const ContactForm &form :
         {ContactForm{"/api/support", "Support request"}, ContactForm{"/api/feedback", "Feedback"},
          ContactForm{"/api/referandearn", "Referral"}})
        service.post(form.path, signedIn, [form](Context &ctx) { contactForm(ctx, form); });
    service.get("/api/organisations/search", signedIn, searchOrganisations);
    service.post("/api/organisations/join", signedIn, joinOrganisation);
    service.get("/api/user/applications", signedIn, userApplications);
    service.post("/api/user/applications/revoke", signedIn, revokeApplication);
    // People are found by the directory's view permission (the directory has no module of its own yet).
    service.search({"directory", "directory", "can_view_directory", directoryHits});
}

} // namespace wendox::service
