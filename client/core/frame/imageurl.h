#pragma once

#include <QString>

namespace wendox {

// The one rule that turns a stored logo or image reference into an address:
// empty (or the "Building" placeholder) is none, "http..." is taken as is,
// service image paths are made absolute, and bare storage keys go under the
// organisation or project image path.
QString imageUrl(const QString &reference, const QString &serviceBaseUrl);

} // namespace wendox
