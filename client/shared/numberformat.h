#pragma once

#include <QLocale>
#include <QString>

namespace wendox {

// Bytes as B, KB, MB or GB (steps of 1024), one decimal above bytes: "11.3 MB".
QString formatFileSize(double bytes, const QLocale &locale = QLocale());
// A percentage (0 to 100, not a fraction) with one decimal: "42.5%".
QString formatPercentage(double value, const QLocale &locale = QLocale());

} // namespace wendox
