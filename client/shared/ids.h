#pragma once

#include <QString>
#include <QStringView>

namespace wendox {

// The 64 URL-safe characters client-made identifiers are drawn from.
inline constexpr QStringView idAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
inline constexpr int idLength = 21;

// An identifier for a record made on the client before it is saved (sections,
// items, rows): 21 characters, 126 bits from the system's cryptographic source.
QString newId();
// The same with another length.
QString randomId(int length);

} // namespace wendox
