#pragma once

namespace wendox::service {

class Service;

// Each module registers its endpoints, migrations, seed part and search here;
// one source file per module.
void registerAuth(Service &service);
void registerLayout(Service &service);
void registerFrame(Service &service);
void registerUpdates(Service &service);
void registerMfa(Service &service);
void registerPresets(Service &service);
void registerErrorReports(Service &service);
void registerPermissionTemplates(Service &service);

inline void registerModules(Service &service)
{
    registerAuth(service);
    registerLayout(service);
    registerFrame(service);
    registerUpdates(service);
    registerMfa(service);
    registerPresets(service);
    registerErrorReports(service);
    registerPermissionTemplates(service);
}

} // namespace wendox::service
