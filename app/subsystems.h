#pragma once

namespace wendox {

class ModuleCatalogue;

// Adds every subsystem's routes, sidebar entries, search headings and
// register hooks to the catalogue; called once, before the first window.
void registerSubsystems(ModuleCatalogue &catalogue);

} // namespace wendox
