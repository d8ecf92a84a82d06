/*
 * Turns a stored image reference into an address by checking, in order, for none, a full http
 * address, a service image path, and a project or organisation storage key.
 */
#include "imageurl.h"

namespace wendox {

QString imageUrl(const QString &reference, const QString &serviceBaseUrl)
{
    if (reference.isEmpty() || reference == u"Building")
        return {};
    if (reference.startsWith(QStringLiteral("http")))
        return reference;
    const QString organisationImages = QStringLiteral("/api/organisations/image/");
    const QString projectImages = QStringLiteral("/api/projects/image/");
    if (reference.startsWith(organisationImages) || reference.startsWith(projectImages))
        return serviceBaseUrl + reference;
    // For example, "projects/a.png" becomes the base plus "/api/projects/image/projects/a.png".
    if (reference.startsWith(QStringLiteral("projects/")))
        return serviceBaseUrl + projectImages + reference;
    return serviceBaseUrl + organisationImages + reference;
}

} // namespace wendox
