/*
 * Each property rebuilds the configuration from the build settings on every read and returns one
 * field of it.
 */
#include "appinfo.h"

#include "appconfig.h"

namespace wendox {

QString AppInfo::productName() const
{
    return AppConfig::fromBuildSettings().productName;
}

QString AppInfo::version() const
{
    return AppConfig::fromBuildSettings().version;
}

QUrl AppInfo::serviceBaseUrl() const
{
    return AppConfig::fromBuildSettings().serviceBaseUrl;
}

} // namespace wendox
