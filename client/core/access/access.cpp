/*
 * Each test grants everything when the value is not a map at all; otherwise it reads the module
 * key's list of granted names, and an absent key gives an empty list.
 */
#include "access.h"

#include <QVariantMap>

namespace wendox::access {

namespace {

bool isMissing(const QVariant &map)
{
    return !map.isValid() || map.isNull() || map.typeId() != QMetaType::QVariantMap;
}

} // namespace

bool hasModuleAccess(const QVariant &permissionMap, const QString &moduleKey)
{
    if (isMissing(permissionMap))
        return true;
    // A key mapped to an empty list denies the module, just as an absent key does.
    return !permissionMap.toMap().value(moduleKey).toList().isEmpty();
}

bool hasPermission(const QVariant &permissionMap, const QString &moduleKey, const QString &permission)
{
    if (isMissing(permissionMap))
        return true;
    const QVariantList granted = permissionMap.toMap().value(moduleKey).toList();
    return std::any_of(granted.cbegin(), granted.cend(),
                       [&](const QVariant &name) { return name.toString() == permission; });
}

} // namespace wendox::access
