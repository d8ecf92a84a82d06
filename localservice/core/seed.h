#pragma once

#include "database.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace wendox::service {

// The demo data: a head contractor hosting two projects (one archived), a
// subcontractor invited into one of them, their people and permission
// templates. Runs once, on an empty database. Every demo account shares one
// password generated here and kept in DIR/demo-password (mode 0600). The
// modules' parts run after the core's, in the same transaction.
void seedDemo(Database &database, const std::filesystem::path &dataDir,
              const std::vector<std::function<void(Connection &)>> &moduleParts = {});

inline constexpr const char *demoAccount = "alex.morgan@harbourbuild.example";

} // namespace wendox::service
