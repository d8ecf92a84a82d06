#pragma once

namespace wendox {

class ModuleCatalogue;

// The permission screens of organisations and projects.
void registerPermissions(ModuleCatalogue &catalogue);

} // namespace wendox
