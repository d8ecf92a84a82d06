#pragma once

#include "database.h"
#include "permissions.h"

#include <optional>
#include <string>

namespace wendox::service {

struct User {
    std::string id;
    std::string email;
    std::string firstName;
    std::string lastName;
    std::string organisationId; // the user's own (active) organisation
    std::optional<std::string> avatarUrl;
    bool verified = false;
    // Must enrol a second factor before anything else (a policy on the account).
    bool mustEnrol = false;
};

struct OrganisationAccess {
    std::string id;
    std::string name;
    std::optional<std::string> logo;
    bool hostsProjects = false;
    // A member of the organisation itself; otherwise the user only works in
    // one of its projects as a guest and sees none of its own registers.
    bool isMember = false;
    std::optional<std::string> templateId; // none: a member with an empty permission map
    std::optional<std::string> templateName;
    PermissionMap permissions;
};

struct ProjectAccess {
    std::string id;
    std::string organisationId; // the host organisation
    std::string name;
    std::optional<std::string> code;
    std::optional<std::string> logo;
    std::optional<std::string> archivedAt;
    std::optional<std::string> templateId; // none: a member with an empty permission map
    std::optional<std::string> templateName;
    // The user works on the project for its host organisation (as recorded
    // with the membership, whichever organisation is active in the user menu).
    bool hostUser = false;
    PermissionMap permissions;

    bool archived() const { return archivedAt.has_value(); }
};

inline constexpr const char *sessionCookie = "wendox_session";

std::optional<User> userById(Connection &db, const std::string &userId);
// The user behind a live (unrevoked, unexpired) session token. A session that
// still owes the second factor is not signed in and gives nothing here.
std::optional<User> userBySessionToken(Connection &db, const std::string &token);

// Whether signing in as this user takes an authenticator code as well.
bool secondFactorEnabled(Connection &db, const std::string &userId);
// The account must enrol a second factor before it works (a policy set on the account).
bool secondFactorRequired(Connection &db, const std::string &userId);

// Access of `user` to an organisation; HttpError 403 when there is none.
OrganisationAccess requireOrganisation(Connection &db, const User &user, const std::string &organisationId);
// Access of `user` to a project of `organisationId`; HttpError 403 when the project
// is not that organisation's or the user is not one of its members.
ProjectAccess requireProject(Connection &db, const User &user, const std::string &organisationId,
                             const std::string &projectId);

// The host organisation of a project; HttpError 403 when there is no such project.
std::string projectOrganisation(Connection &db, const std::string &projectId);
// Whether `user` holds the project permission in one of the organisation's projects.
bool holdsInAnyProject(Connection &db, const User &user, const std::string &organisationId,
                       std::string_view module, std::string_view permission);
// What a template of `scope` grants: every permission of the scope when it is a
// full-access template, else its ticks.
Grants templateGrants(Connection &db, Scope scope, const std::string &templateId);

// Identifiers taken from a path or a body: opaque, URL-safe, bounded.
bool isValidIdentifier(std::string_view id);
// A file name taken from a path ("{fileName}"): no folders, no leading dot.
bool isSafeFileName(std::string_view name);

} // namespace wendox::service
