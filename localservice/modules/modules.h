#pragma once

namespace wendox::service {

class Service;

// Each module registers its endpoints here; one source file per module.
void registerAuth(Service &service);
void registerLayout(Service &service);
void registerFrame(Service &service);
void registerUpdates(Service &service);
void registerMfa(Service &service);
void registerPresets(Service &service);
void registerErrorReports(Service &service);

inline void registerModules(Service &service)
{
    registerAuth(service);
    registerLayout(service);
    registerFrame(service);
    registerUpdates(service);
    registerMfa(service);
    registerPresets(service);
    registerErrorReports(service);
}

} // namespace wendox::service
