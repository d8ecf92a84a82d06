#pragma once

#include <QString>
#include <QVariant>

namespace wendox::access {

// The two tests every screen applies to the permission map of its context
// (module key -> granted permission names). A missing map (null or absent)
// grants everything: the service still checks each request.

// False for an empty map; otherwise true exactly when the key lists something.
bool hasModuleAccess(const QVariant &permissionMap, const QString &moduleKey);
// True exactly when the key's list holds the permission.
bool hasPermission(const QVariant &permissionMap, const QString &moduleKey, const QString &permission);

} // namespace wendox::access
