#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wendox::service {

enum class Scope { Organisation, Project };

// One entry of the permission catalogue. The same name may exist in both
// scopes as two entries; `id` tells them apart and never changes, so stored
// template values keep their meaning.
struct Permission {
    std::string id;          // "org-" or "prj-" followed by the name
    std::string_view name;   // "can_view_documents"
    std::string_view module; // the module key it is grouped under in a permission map
    std::string_view description;
    Scope scope;
    bool hostOnly; // granted only to users of the host organisation
    size_t index;  // its position in the catalogue of its scope
};

// Every permission the service knows, per scope, in the order maps list them.
const std::vector<Permission> &permissionCatalogue(Scope scope);
const Permission *findPermission(Scope scope, std::string_view name);
const Permission *permissionById(std::string_view id);
bool isKnownPermission(Scope scope, std::string_view name);
const char *scopeName(Scope scope);

// Module key -> granted permission names, in catalogue order (views of the
// catalogue's own texts, which live as long as the process).
using PermissionMap = std::map<std::string_view, std::vector<std::string_view>>;

// Ticks of a template, by catalogue position (Permission::index) of its scope.
using Grants = std::vector<bool>;

// What a user holds: the template's ticks, less the host-only ones for users
// outside the host organisation.
PermissionMap permissionMap(Scope scope, const Grants &granted, bool hostUser);
bool hasPermission(const PermissionMap &map, std::string_view module, std::string_view permission);

nlohmann::json toJson(const PermissionMap &map);
// The catalogue entry as the service sends it.
nlohmann::json toJson(const Permission &permission);

} // namespace wendox::service
