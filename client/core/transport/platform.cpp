/*
 * Holds the Transport for the whole process behind a mutex and derives from it the platform, the
 * service base URL and absolute URLs. Readers take a copy of the shared pointer under the lock, so
 * a transport stays alive while it is used even if another thread installs a replacement. With
 * nothing installed, the platform is Web and the base URL is empty.
 */
#include "platform.h"

#include "transport.h"

#include <QMutex>

namespace wendox {

namespace {

QMutex installedMutex;
std::shared_ptr<Transport> installed;

} // namespace

QString platformName(Platform platform)
{
    switch (platform) {
    case Platform::Web:
        return QStringLiteral("web");
    case Platform::Desktop:
        return QStringLiteral("desktop");
    case Platform::Mobile:
        return QStringLiteral("mobile");
    }
    // Reached only by a value outside the enum, which falls back to "web".
    return QStringLiteral("web");
}

void installTransport(std::shared_ptr<Transport> transport)
{
    QMutexLocker lock(&installedMutex);
    installed = std::move(transport);
}

std::shared_ptr<Transport> installedTransport()
{
    QMutexLocker lock(&installedMutex);
    // The copy is made under the lock; the caller uses it after the lock is released.
    return installed;
}

Platform getPlatform()
{
    const std::shared_ptr<Transport> transport = installedTransport();
    return transport ? transport->platform() : Platform::Web;
}

bool isDesktop()
{
    return getPlatform() == Platform::Desktop;
}

bool isNative()
{
    return getPlatform() != Platform::Web;
}

bool isWeb()
{
    return getPlatform() == Platform::Web;
}

QString serviceBaseUrl()
{
    const std::shared_ptr<Transport> transport = installedTransport();
    return transport ? transport->serviceBaseUrl() : QString();
}

QString normaliseServiceBaseUrl(const QString &setting)
{
    QString base = setting.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString toAbsoluteUrl(const QString &path)
{
    return toAbsoluteUrl(path, serviceBaseUrl());
}

QString toAbsoluteUrl(const QString &path, const QString &baseUrl)
{
    static const QLatin1String kept[] = {QLatin1String("http://"), QLatin1String("https://"),
                                         QLatin1String("blob:"), QLatin1String("data:")};
    for (const QLatin1String &prefix : kept) {
        if (path.startsWith(prefix))
            return path;
    }
    // "api/x" after "https://host" would make another host name.
    if (!baseUrl.isEmpty() && !path.isEmpty() && !path.startsWith(u'/') && !path.startsWith(u'?'))
        return baseUrl + u'/' + path;
    return baseUrl + path;
}

} // namespace wendox
