#pragma once

#include <QString>

namespace wendox {

// Texts written with "(s)" take the singular word for a count of exactly 1 and
// the plural for every other count, 0 and negatives included.
inline QString pluralWord(qint64 count, const QString &singular, const QString &plural)
{
    return count == 1 ? singular : plural;
}

// The regular plural: the singular with "s" added.
inline QString pluralWord(qint64 count, const QString &singular)
{
    return count == 1 ? singular : singular + u's';
}

// "1 item", "3 items".
inline QString countText(qint64 count, const QString &singular, const QString &plural)
{
    return QString::number(count) + u' ' + pluralWord(count, singular, plural);
}

inline QString countText(qint64 count, const QString &singular)
{
    return QString::number(count) + u' ' + pluralWord(count, singular);
}

} // namespace wendox
