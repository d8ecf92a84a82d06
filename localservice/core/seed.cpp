/*
 * Fills an empty database with demo organisations, permission templates, people, projects and
 * memberships, all of whose accounts open with one generated password. seedDemo first returns if
 * any organisation exists, then makes the password, hashes it once and writes it to a private file
 * before touching the data. All inserts then run inside one transaction through Seeder, which
 * wraps the connection, gives each row a fresh random id and returns it for later rows to
 * reference. A template's grants come from passing every permission of its scope's catalogue
 * through a rule predicate. The modules' seed parts run last, on the same connection and
 * transaction, once the core rows exist.
 */
#include "seed.h"

#include "crypto.h"
#include "permissions.h"

#include <fcntl.h>
#include <functional>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wendox::service {

namespace {

// Three groups of four characters joined by hyphens, with at least one upper-case
// letter, lower-case letter and digit, so it passes the sign-in form's rules.
std::string generatePassword()
{
    // The three sets leave out I, O, l, o, 0 and 1.
    static constexpr std::string_view upper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr std::string_view lower = "abcdefghijkmnpqrstuvwxyz";
    static constexpr std::string_view digits = "23456789";
    // randombytes_uniform returns a value below its bound without modulo bias, so each character
    // of a set is equally likely.
    const auto pick = [](std::string_view from) {
        return from[randombytes_uniform(static_cast<uint32_t>(from.size()))];
    };
    // Each character first draws its class (one in three), so a password can lack a class; it is
    // drawn again until all three appear. A given class is missing with chance (2/3)^12, about
    // 0.8%, so roughly one draw in 40 repeats.
    for (;;) {
        std::string password;
        // Twelve characters plus two hyphens: always 14 characters.
        for (int group = 0; group < 3; ++group) {
            if (group > 0)
                password += '-';
            for (int i = 0; i < 4; ++i) {
                const uint32_t kind = randombytes_uniform(3);
                password += pick(kind == 0 ? upper : kind == 1 ? lower : digits);
            }
        }
        const auto hasAny = [&](std::string_view set) {
            return password.find_first_of(set) != std::string::npos;
        };
        if (hasAny(upper) && hasAny(lower) && hasAny(digits))
            return password;
    }
}

// Mode 0600 in open applies only when the file is created, and the umask may narrow it, so fchmod
// sets 0600 on a file left by an earlier run as well. O_TRUNC drops any old content, and O_CLOEXEC
// keeps the descriptor out of child processes.
void writeSecretFile(const std::filesystem::path &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string());
    ::fchmod(fd, 0600);
    const std::string line = content + "\n";
    // One write call; a short write counts as failure. The descriptor is closed before the throw
    // either way.
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
}

using Rule = std::function<bool(const Permission &)>;

// substr clamps to the string's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Holds the caller's connection by reference and must not outlive it. Every row it inserts carries
// the same fixed creation time.
class Seeder {
public:
    explicit Seeder(Connection &db)
        : m_db(db)
    {}

    // `hosts` fills hosts_projects; the country is fixed for every seeded organisation.
    std::string organisation(const char *name, bool hosts, const char *businessNumber, const char *street,
                             const char *city, const char *state, const char *postcode)
    {
        const std::string id = randomId();
        m_db.run("INSERT INTO organisations (id, name, hosts_projects, business_number, street1, city, state,"
                 " postal_code, country, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Australia', ?)",
                 id, name, hosts, businessNumber, street, city, state, postcode, now);
        return id;
    }

    std::string templ(const std::string &organisationId, Scope scope, const char *name,
                      const char *description, const Rule &rule)
    {
        return insertTemplate(organisationId, scope, name, description, false, rule);
    }

    // The one template that grants everything, made for the organisation's owner.
    std::string fullAccess(const std::string &organisationId, Scope scope, const char *name)
    {
        // The rule refuses every permission, so a full-access template has no template_permissions
        // rows; what marks it is is_full_access = 1 and the Crown icon.
        return insertTemplate(organisationId, scope, name, "Full access over every module", true,
                              [](const Permission &) { return false; });
    }

    // Accounts are inserted already verified, so the verification-only step does not hold them
    // back. Each user also joins its organisation with the given template in organisation_members.
    std::string user(const char *email, const char *first, const char *last,
                     const std::string &organisationId, const std::string &passwordHash,
                     const std::string &templateId)
    {
        const std::string id = randomId();
        m_db.run(
            "INSERT INTO users (id, email, first_name, last_name, password_hash, verified, organisation_id,"
            " created_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
            id, email, first, last, passwordHash, organisationId, now);
        m_db.run("INSERT INTO organisation_members (organisation_id, user_id, template_id) VALUES (?, ?, ?)",
                 organisationId, id, templateId);
        return id;
    }

    // A null `archivedAt` is bound as nullopt, giving an active project; any text archives it.
    // State and postcode are fixed for every seeded project.
    std::string project(const std::string &organisationId, const char *name, const char *code,
                        const char *street, const char *city, const char *archivedAt)
    {
        const std::string id = randomId();
        m_db.run("INSERT INTO projects (id, organisation_id, name, code, street1, city, state, postal_code, "
                 "country,"
                 " archived_at, created_at) VALUES (?, ?, ?, ?, ?, ?, 'NSW', '2000', 'Australia', ?, ?)",
                 id, organisationId, name, code, street, city,
                 archivedAt ? std::optional<std::string>(archivedAt) : std::nullopt, now);
        return id;
    }

    // `organisationId`: the organisation the person works for on the project.
    void member(const std::string &projectId, const std::string &userId, const std::string &templateId,
                const std::string &organisationId)
    {
        m_db.run("INSERT INTO project_members (project_id, user_id, template_id, organisation_id)"
                 " VALUES (?, ?, ?, ?)",
                 projectId, userId, templateId, organisationId);
    }

private:
    std::string insertTemplate(const std::string &organisationId, Scope scope, const char *name,
                               const char *description, bool full, const Rule &rule)
    {
        const std::string id = randomId();
        // is_base_template is true exactly for project-scope templates.
        const bool project = scope == Scope::Project;
        // Project templates of an organisation are its base templates, inherited by its projects.
        m_db.run("INSERT INTO permission_templates (id, organisation_id, scope, name, description,"
                 " is_base_template, is_full_access, icon, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 id, organisationId, scopeName(scope), name, description, project, full,
                 full ? "Crown" : "Users", now);
        // One row with value 1 for each catalogue permission the rule accepts; permissions it
        // refuses get no row at all.
        for (const Permission &p : permissionCatalogue(scope))
            if (rule(p))
                m_db.run(
                    "INSERT INTO template_permissions (template_id, permission_id, value) VALUES (?, ?, 1)",
                    id, p.id);
        return id;
    }

    Connection &m_db;
    static constexpr const char *now = "2026-11-02T08:00:00.000Z";
};

} // namespace

void seedDemo(Database &database, const std::filesystem::path &dataDir,
              const std::vector<std::function<void(Connection &)>> &moduleParts)
{
    auto db = database.connection();
    // Any organisation, seeded or not, counts as seeded before.
    if (db->scalar("SELECT count(*) FROM organisations") > 0)
        return; // seeded before: keep the data and its password

    const std::string password = generatePassword();
    // Hashed once: every demo account stores this same hash.
    const std::string hash = hashPassword(password);
    // The password is kept before the data that needs it: a failed seed leaves an
    // empty database that the next start seeds anew, never accounts nobody can open.
    writeSecretFile(dataDir / "demo-password", password);

    // Every insert below, the modules' parts included, goes through this one transaction.
    db->transaction([&] {
        Seeder s(*db);
        // Grants the view permissions of every module and nothing else.
        const auto viewOnly = [](const Permission &p) {
            return startsWith(p.name, "can_view_");
        };

        // Only Harbour hosts projects; Sparkline takes part only as a guest.
        const std::string harbour = s.organisation("Harbour Build Co", true, "51 824 753 556",
                                                   "12 Wharf Street", "Sydney", "NSW", "2000");
        const std::string sparkline = s.organisation("Sparkline Electrical", false, "33 102 417 032",
                                                     "4/88 Parramatta Road", "Auburn", "NSW", "2144");

        // Organisation templates.
        const std::string harbourOwner = s.fullAccess(harbour, Scope::Organisation, "Owner");
        // Everything in the catalogue except billing and deleting projects.
        const std::string harbourAdmin =
            s.templ(harbour, Scope::Organisation, "Administrator",
                    "Runs the organisation's settings, people and projects", [](const Permission &p) {
                        return p.name != "can_manage_billing" && p.name != "can_delete_projects";
                    });
        const std::string harbourMember =
            s.templ(harbour, Scope::Organisation, "Member", "Sees the organisation's registers", viewOnly);
        const std::string sparklineOwner = s.fullAccess(sparkline, Scope::Organisation, "Owner");
        const std::string sparklineMember =
            s.templ(sparkline, Scope::Organisation, "Member", "Sees the organisation's registers", viewOnly);

        // Project templates of the host, inherited by its projects.
        const std::string projectOwner = s.fullAccess(harbour, Scope::Project, "Project Owner");
        // Every permission whose name does not start with can_delete_.
        const std::string projectManager = s.templ(
            harbour, Scope::Project, "Project Manager", "Runs the project; deleting stays with the owner",
            [](const Permission &p) { return !startsWith(p.name, "can_delete_"); });
        const std::string siteSupervisor =
            s.templ(harbour, Scope::Project, "Site Supervisor", "Runs the site registers and sees the rest",
                    [](const Permission &p) {
                        // Built once on the first call and shared by later calls of the rule.
                        static const std::set<std::string_view> site = {
                            "site_diary", "site_messages", "inspections", "incidents",        "observations",
                            "permits",    "sds",           "equipment",   "bookings",         "timesheets",
                            "inductions", "photos",        "meetings",    "method_statements"};
                        // Every view permission, plus the non-delete permissions of the listed
                        // site modules. For example can_delete_incidents is refused while a create
                        // permission of incidents passes.
                        return startsWith(p.name, "can_view_") ||
                               (site.count(p.module) && !startsWith(p.name, "can_delete_"));
                    });
        const std::string contractsAdmin =
            s.templ(harbour, Scope::Project, "Contracts Administrator",
                    "Runs contracts, claims, budget and procurement", [](const Permission &p) {
                        // All views plus every permission of contracts and procurement, and
                        // can_manage_cashflow from another module.
                        return startsWith(p.name, "can_view_") || p.module == "contracts" ||
                               p.module == "procurement" || p.name == "can_manage_cashflow";
                    });
        const std::string subcontractor = s.templ(
            harbour, Scope::Project, "Subcontractor", "Works on the project as an invited trade",
            [](const Permission &p) {
                // An exact list of names: a catalogue permission not named here is refused,
                // whatever its module.
                static const std::set<std::string_view> granted = {
                    "can_view_directory", "can_view_documents", "can_upload_documents", "can_view_site_diary",
                    "can_view_inspections", "can_execute_inspections", "can_view_observations",
                    "can_create_observations", "can_view_permits", "can_create_permits", "can_view_sds",
                    "can_view_method_statements", "can_create_method_statements", "can_view_inductions",
                    "can_view_photos", "can_upload_photos", "can_view_submittals", "can_create_submittals",
                    "can_view_program", "can_view_meetings", "can_view_site_messages", "can_view_contracts",
                    "can_submit_progress_claims", "can_submit_variations", "can_view_timesheets",
                    "can_create_timesheets", "can_use_ai_chat",
                    // Host-only: a guest never receives it, whatever the template says.
                    "can_view_direct_costs"};
                // count on a set is 0 or 1, so this is a plain membership test.
                return granted.count(p.name) > 0;
            });

        // People.
        const std::string alex = s.user(demoAccount, "Alex", "Morgan", harbour, hash, harbourOwner);
        // Every account below gets the same hash, so one password opens them all.
        const std::string priya =
            s.user("priya.shah@harbourbuild.example", "Priya", "Shah", harbour, hash, harbourAdmin);
        const std::string tom =
            s.user("tom.reid@harbourbuild.example", "Tom", "Reid", harbour, hash, harbourMember);
        const std::string lena =
            s.user("lena.fischer@harbourbuild.example", "Lena", "Fischer", harbour, hash, harbourMember);
        const std::string sam =
            s.user("sam.okafor@sparkline.example", "Sam", "Okafor", sparkline, hash, sparklineOwner);
        const std::string jo =
            s.user("jo.tanaka@sparkline.example", "Jo", "Tanaka", sparkline, hash, sparklineMember);

        // Lena also works for Sparkline, so she has an organisation to switch to.
        db->run("INSERT INTO organisation_members (organisation_id, user_id, template_id) VALUES (?, ?, ?)",
                sparkline, lena, sparklineMember);

        // Projects.
        const std::string riverside =
            s.project(harbour, "Riverside Apartments", "RA-01", "250 River Road", "Parramatta", nullptr);
        // Given an archive time, so this project is archived.
        const std::string northgate = s.project(harbour, "Northgate Depot Upgrade", "ND-02", "7 Depot Lane",
                                                "Hornsby", "2026-06-30T00:00:00.000Z");

        // Enough of the set-up done to show progress, with some steps left open:
        // Alex has no phone number or date of birth, Northgate no value or dates.
        db->run("UPDATE users SET phone_number = '0412 555 018', date_of_birth = '1988-03-14' WHERE id = ?",
                priya);
        // value_cents 1850000000 is 18,500,000 in whole currency units.
        db->run("UPDATE projects SET value_cents = 1850000000, start_date = '2026-02-02', end_date = "
                "'2027-08-27',"
                " manager_user_id = ? WHERE id = ?",
                priya, riverside);
        // Northgate gets a manager but no value or dates, keeping its set-up unfinished.
        db->run("UPDATE projects SET manager_user_id = ? WHERE id = ?", priya, northgate);

        // Riverside has all six people: four Harbour staff under its project templates and both
        // Sparkline people as subcontractors.
        s.member(riverside, alex, projectOwner, harbour);
        s.member(riverside, priya, projectManager, harbour);
        s.member(riverside, tom, siteSupervisor, harbour);
        s.member(riverside, lena, contractsAdmin, harbour);
        // Sam and Jo join through Sparkline, so they are guests on Harbour's project.
        s.member(riverside, sam, subcontractor, sparkline);
        s.member(riverside, jo, subcontractor, sparkline);
        // The archived project has only the owner and the manager.
        s.member(northgate, alex, projectOwner, harbour);
        s.member(northgate, priya, projectManager, harbour);

        // Parts run in registration order on the same connection, so they can refer to the rows
        // inserted above.
        for (const auto &part : moduleParts)
            part(*db);
    });
}

} // namespace wendox::service
