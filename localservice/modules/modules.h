#pragma once

#include <string>

namespace wendox::service {

class Context;
class Service;

// Asks the signed-in account for its password again before it changes how the
// account signs in, with the sign-in form's guard against guessing. An account
// that signs in only through an identity provider has no password to ask for.
bool accountHasPassword(Context &ctx);
// Throws a form error on "password" when it is missing or wrong.
void confirmAccountPassword(Context &ctx, const std::string &password);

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
