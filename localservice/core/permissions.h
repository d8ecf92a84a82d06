#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wendox::service {

enum class Scope { Organisation, Project };

struct Permission {
    std::string_view name;
    std::string_view module; // the module key it is grouped under in a permission map
    bool hostOnly;           // granted only to users of the host organisation
};

// Every permission the service knows, per scope.
const std::vector<Permission> &permissionCatalogue(Scope scope);
bool isKnownPermission(Scope scope, std::string_view name);

// A template named "...owner..." (any case) grants every permission of its scope.
bool isOwnerTemplate(std::string_view templateName);

// Module key -> granted permission names, in catalogue order.
using PermissionMap = std::map<std::string, std::vector<std::string>>;

// What a user holds: the template's permissions (or all of them for an owner
// template), less the host-only ones for users outside the host organisation.
PermissionMap permissionMap(Scope scope, const std::set<std::string> &granted, bool ownerTemplate,
                            bool hostUser);
bool hasPermission(const PermissionMap &map, std::string_view module, std::string_view permission);

nlohmann::json toJson(const PermissionMap &map);

} // namespace wendox::service
