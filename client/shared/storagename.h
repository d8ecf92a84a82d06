#pragma once

#include <QString>
#include <QStringView>

namespace wendox {

// A file name made safe for a storage key: every run of white space and each of
// # % & { } \ < > * ? / $ ! " ' : @ + ` | = becomes a hyphen, and runs of hyphens
// collapse to one ("My File: v2.pdf" -> "My-File-v2.pdf").
QString sanitizeStorageName(QStringView name);

// "{module path}/{random id}-{safe name}": the random id keeps two uploads of the
// same name apart, and the safe name has no slash, so the key stays inside the
// module path.
QString makeStorageKey(QStringView modulePath, QStringView fileName);

} // namespace wendox
