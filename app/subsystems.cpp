#include "subsystems.h"

#include "catalogue/modulecatalogue.h"
#include "permissions/permissionsmodule.h"

#include <QtQml/qqmlextensionplugin.h>

// Each subsystem's QML module is a static plugin.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Wendox_PermissionsPlugin)

namespace wendox {

void registerSubsystems(ModuleCatalogue &catalogue)
{
    registerPermissions(catalogue);
}

} // namespace wendox
