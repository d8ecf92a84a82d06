#pragma once

#include <QString>
#include <memory>

namespace wendox {

class Transport;

// Where the client runs. This program is the desktop client; "web" is what the
// same client would be without the shell's bridge, and "mobile" never occurs.
enum class Platform { Web, Desktop, Mobile };

QString platformName(Platform platform);

// The transport every screen uses unless it is given another one (tests). The
// shell installs the bridge's transport before the first page loads.
void installTransport(std::shared_ptr<Transport> transport);
std::shared_ptr<Transport> installedTransport();

// "desktop" once the bridge's transport is installed, otherwise "web".
Platform getPlatform();
bool isDesktop();
bool isNative(); // the platform is not "web"
bool isWeb();

// The service's origin without a trailing "/"; empty on the web, where paths
// stay relative to the page.
QString serviceBaseUrl();
QString normaliseServiceBaseUrl(const QString &setting);

// A path that starts with "http://", "https://", "blob:" or "data:" as it is;
// any other prefixed with the service base URL.
QString toAbsoluteUrl(const QString &path);
QString toAbsoluteUrl(const QString &path, const QString &baseUrl);

} // namespace wendox
