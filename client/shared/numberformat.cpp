/*
 * Formats numbers for display in a given locale: byte counts scaled by 1024 up to GB, and
 * percentages with one decimal.
 */
#include "numberformat.h"

#include <cmath>

namespace wendox {

QString formatFileSize(double bytes, const QLocale &locale)
{
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    double value = bytes;
    // Scaling stops at GB, so 2^42 bytes gives 4096.0 GB.
    while (std::abs(value) >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? locale.toString(value, 'f', QLocale::FloatingPointShortest)
                                     : locale.toString(value, 'f', 1);
    return number + u' ' + QLatin1String(units[unit]);
}

QString formatPercentage(double value, const QLocale &locale)
{
    return locale.toString(value, 'f', 1) + u'%';
}

} // namespace wendox
