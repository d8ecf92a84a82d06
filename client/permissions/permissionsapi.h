/*
 * Builds the request paths and screen keys of the permissions screens as plain string functions
 * with no shared state. Screen keys join a fixed prefix and one id. Paths put the organisation,
 * project, template or scope values in as given, with no escaping.
 */
#pragma once

#include <QString>

// Addresses and screen keys of the permissions module; other modules may include this header.
namespace wendox::permissions::api {

inline QString projectScreenPath(const QString &organisationId, const QString &projectId)
{
    return QStringLiteral("/api/project/%1/%2/permissions").arg(organisationId, projectId);
}
inline QString organisationScreenPath(const QString &organisationId)
{
    return QStringLiteral("/api/organisation/%1/permissions").arg(organisationId);
}
inline QString projectScreenKey(const QString &projectId)
{
    return QStringLiteral("project-permissions:") + projectId;
}
inline QString organisationScreenKey(const QString &organisationId)
{
    return QStringLiteral("organisation-permissions:") + organisationId;
}
// The catalogue of a scope ("project" or "organisation").
inline QString cataloguePath(const QString &scope)
{
    // The scope goes in as given, so the project catalogue is read from /api/permissions/project.
    return QStringLiteral("/api/permissions/") + scope;
}
inline QString templatePermissionsPath(const QString &templateId)
{
    return QStringLiteral("/api/permissions/template/%1/permissions").arg(templateId);
}
// This path and templatePath share one prefix; only the appended scope or template id tells them
// apart.
inline QString createTemplatePath(const QString &scope)
{
    return QStringLiteral("/api/permissions/template/") + scope;
}
inline QString templatePath(const QString &templateId)
{
    return QStringLiteral("/api/permissions/template/") + templateId;
}
inline QString userTemplatePath(const QString &scope)
{
    return QStringLiteral("/api/permissions/%1/user-template").arg(scope);
}

} // namespace wendox::permissions::api
