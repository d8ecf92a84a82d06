/*
 * Turns dates and moments arriving as QDateTime, QDate, text, JSON or variants into English
 * display text. Each input first becomes a DateValue (missing, unreadable, calendar day or moment)
 * through fromMoment, fromText, fromJson, fromVariant or fromMilliseconds. writeDate and
 * writeDateTime then choose between empty text, "Invalid Date" and the styled text built by
 * dateText, timeText and dateTimeText. Moments are converted to local time only when written,
 * while calendar days are written as they stand. Text is parsed by hand: normaliseDateText adds
 * the UTC marker that zone-less service texts lack, and parseMoment reads the strict ISO form that
 * results.
 */
#include "dateformat.h"

#include <QLocale>
#include <QMetaType>
#include <QTime>
#include <array>
#include <cmath>

namespace wendox {

namespace {

// Indexed by month() - 1, since QDate months run from 1 to 12.
constexpr std::array<QStringView, 12> monthNames{u"January",   u"February", u"March",    u"April",
                                                 u"May",       u"June",     u"July",     u"August",
                                                 u"September", u"October",  u"November", u"December"};
constexpr std::array<QStringView, 12> monthAbbreviations{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
// QDate::dayOfWeek runs from 1 (Monday) to 7 (Sunday), so index 0 is Monday.
constexpr std::array<QStringView, 7> weekdayNames{u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                                  u"Friday", u"Saturday", u"Sunday"};

QString invalidDate()
{
    return QStringLiteral("Invalid Date");
}

// Reads `count` ASCII digits at `pos`; -1 when they are not all there.
int digitsAt(QStringView text, qsizetype pos, int count)
{
    // Checking the length first means a text shorter than pos + count yields -1 instead of being
    // indexed past its end.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int k = 0; k < count; ++k) {
        const QChar c = text[pos + k];
        if (c < u'0' || c > u'9')
            return -1;
        // Digits accumulate left to right: "2024" gives 2, 20, 202, then 2024.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QDate dateAt(QStringView text)
{
    // Only the fixed positions of "YYYY-MM-DD" at the start are read and anything after them is
    // ignored, so "2024-03-05T10:00" yields 5 March 2024; month 13 passes digitsAt but gives an
    // invalid QDate.
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return {};
    return QDate(year, month, day); // invalid for impossible days
}

QString ordinalSuffix(int day)
{
    // Days 4 to 20 all take "th", which covers 11, 12 and 13; after that the last digit decides:
    // 21 gives "st", 22 "nd", 23 "rd", 31 "st".
    if (day >= 4 && day <= 20)
        return QStringLiteral("th");
    switch (day % 10) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

QString dateText(QDate date, DateStyle style)
{
    // Requires a valid date, since month() and dayOfWeek() must be in range to index the name
    // tables; every caller here checks validity first.
    const QStringView month = monthNames[static_cast<std::size_t>(date.month() - 1)];
    const QStringView abbreviation = monthAbbreviations[static_cast<std::size_t>(date.month() - 1)];
    const QStringView weekday = weekdayNames[static_cast<std::size_t>(date.dayOfWeek() - 1)];
    const QString day = QString::number(date.day());
    const QString year = QString::number(date.year());
    switch (style) {
    case DateStyle::Full:
        return QStringLiteral("%1, %2 %3, %4").arg(weekday, month, day, year);
    case DateStyle::Long:
        return QStringLiteral("%1 %2, %3").arg(month, day, year);
    case DateStyle::Medium:
        return QStringLiteral("%1 %2, %3").arg(abbreviation, day, year);
    case DateStyle::Short:
        // Short style writes month and day unpadded and the year as two zero-padded digits: 6
        // March 2024 gives "3/6/24", and 2005 gives "05".
        return QStringLiteral("%1/%2/%3")
            .arg(QString::number(date.month()), day,
                 QStringLiteral("%1").arg(std::abs(date.year()) % 100, 2, 10, QChar(u'0')));
    case DateStyle::Ordinal:
        // Ordinal style puts the day first: 6 March 2024 gives "6th Mar 2024".
        return QStringLiteral("%1%2 %3 %4").arg(day, ordinalSuffix(date.day()), abbreviation, year);
    }
    return {};
}

QString timeText(QTime time, bool withSeconds)
{
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM; the hour is unpadded but minutes and
    // seconds are padded, so 09:05 gives "9:05 AM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    QString out =
        QString::number(hour12) + u':' + QStringLiteral("%1").arg(time.minute(), 2, 10, QChar(u'0'));
    if (withSeconds)
        out += u':' + QStringLiteral("%1").arg(time.second(), 2, 10, QChar(u'0'));
    out += time.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM");
    return out;
}

QString dateTimeText(const QDateTime &local, DateTimeOptions options)
{
    // With no part chosen, the date is numeric with the full year and the time includes seconds:
    // "3/6/2024, 10:30:05 AM".
    if (!options.date && !options.time) {
        const QDate d = local.date();
        return QStringLiteral("%1/%2/%3, %4")
            .arg(QString::number(d.month()), QString::number(d.day()), QString::number(d.year()),
                 timeText(local.time(), true));
    }
    if (!options.time)
        return dateText(local.date(), *options.date);
    // TimeStyle::Medium includes seconds; Short stops at the minutes.
    const QString time = timeText(local.time(), *options.time == TimeStyle::Medium);
    if (!options.date)
        return time;
    // Full and Long dates are joined to the time with " at "; Medium, Short and Ordinal dates are
    // joined with a comma.
    const bool wordy = *options.date == DateStyle::Full || *options.date == DateStyle::Long;
    return (wordy ? QStringLiteral("%1 at %2") : QStringLiteral("%1, %2"))
        .arg(dateText(local.date(), *options.date), time);
}

// What a value names: nothing, something unreadable, a calendar day or a moment.
struct DateValue {
    // day is set only for Day and moment only for Moment; the other field stays default.
    enum Kind { Missing, Unreadable, Day, Moment } kind = Missing;
    QDate day;
    QDateTime moment;
};

DateValue fromMoment(const QDateTime &moment)
{
    // A null QDateTime counts as missing (empty output), whereas a non-null invalid one is
    // unreadable ("Invalid Date").
    if (moment.isNull())
        return {DateValue::Missing, {}, {}};
    if (!moment.isValid())
        return {DateValue::Unreadable, {}, {}};
    return {DateValue::Moment, {}, moment};
}

DateValue fromText(const QString &text, bool plainDateIsDay)
{
    if (text.isEmpty())
        return {DateValue::Missing, {}, {}};
    // A ten-character "YYYY-MM-DD" becomes a calendar day only when plainDateIsDay is set, which
    // formatDate passes and formatDateTime does not; otherwise, or when the day is impossible, the
    // text is read as a moment, so "2024-03-05" normalises to "2024-03-05Z", which is UTC
    // midnight.
    if (plainDateIsDay && text.size() == 10) {
        const QDate day = parsePlainDate(text);
        if (day.isValid())
            return {DateValue::Day, day, {}};
    }
    const QDateTime moment = parseMoment(normaliseDateText(text));
    if (!moment.isValid())
        return {DateValue::Unreadable, {}, {}};
    return {DateValue::Moment, {}, moment};
}

DateValue fromMilliseconds(double ms)
{
    // The range of JavaScript dates: ±10^8 days around 1970.
    if (!std::isfinite(ms) || std::abs(ms) > 8.64e15)
        return {DateValue::Unreadable, {}, {}};
    // The cast drops any fraction of a millisecond toward zero, so 1.9 becomes 1.
    return fromMoment(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC));
}

DateValue fromJson(const QJsonValue &value, bool plainDateIsDay)
{
    // Booleans, arrays and objects are unreadable rather than missing.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {DateValue::Missing, {}, {}};
    case QJsonValue::String:
        return fromText(value.toString(), plainDateIsDay);
    case QJsonValue::Double:
        return fromMilliseconds(value.toDouble());
    default:
        return {DateValue::Unreadable, {}, {}};
    }
}

DateValue fromVariant(const QVariant &value, bool plainDateIsDay)
{
    // Integer and double variants are milliseconds since 1970; any other type, such as bool, is
    // unreadable.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {DateValue::Missing, {}, {}};
    case QMetaType::QString:
        return fromText(value.toString(), plainDateIsDay);
    case QMetaType::QDateTime:
        return fromMoment(value.toDateTime());
    case QMetaType::QDate: {
        const QDate day = value.toDate();
        // A default-constructed QDate is null and counts as missing; a non-null date that is not a
        // real day is unreadable.
        if (day.isNull())
            return {DateValue::Missing, {}, {}};
        return {day.isValid() ? DateValue::Day : DateValue::Unreadable, day, {}};
    }
    case QMetaType::QJsonValue:
        return fromJson(value.toJsonValue(), plainDateIsDay);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return fromMilliseconds(value.toDouble());
    default:
        return {DateValue::Unreadable, {}, {}};
    }
}

QString writeDate(const DateValue &value, DateStyle style)
{
    switch (value.kind) {
    case DateValue::Missing:
        return {};
    case DateValue::Unreadable:
        return invalidDate();
    case DateValue::Day:
        return dateText(value.day, style);
    case DateValue::Moment:
        // The moment is converted to the computer's zone before its date is taken, so
        // 2024-03-05T23:00Z shows as Mar 6 in a zone ahead of UTC.
        return dateText(value.moment.toLocalTime().date(), style);
    }
    return {};
}

QString writeDateTime(const DateValue &value, DateTimeOptions options)
{
    switch (value.kind) {
    case DateValue::Missing:
        return {};
    case DateValue::Unreadable:
        return invalidDate();
    case DateValue::Day:
        // A calendar day has no moment; it is written as the start of that day.
        return dateTimeText(QDateTime(value.day, QTime(0, 0)), options);
    case DateValue::Moment:
        return dateTimeText(value.moment.toLocalTime(), options);
    }
    return {};
}

} // namespace

std::optional<DateStyle> dateStyleFromName(QStringView name)
{
    if (name == u"full")
        return DateStyle::Full;
    if (name == u"long")
        return DateStyle::Long;
    if (name == u"medium")
        return DateStyle::Medium;
    if (name == u"short")
        return DateStyle::Short;
    if (name == u"ordinal")
        return DateStyle::Ordinal;
    return std::nullopt;
}

// Example: "2024-03-05 10:00:00" becomes "2024-03-05T10:00:00Z"; only the first space is replaced.
QString normaliseDateText(QStringView text)
{
    QString out = text.toString();
    const qsizetype space = out.indexOf(u' ');
    if (space >= 0)
        out[space] = u'T';
    if (out.endsWith(u'Z'))
        return out;
    // The scan starts after "YYYY-MM-DDTHH:mm:ss" so that the hyphens at positions 4 and 7 are not
    // taken for an offset sign, and the bound guarantees two characters follow the sign;
    // "…10:00:00+10:00" is therefore left unchanged.
    for (qsizetype i = 19; i + 2 < out.size(); ++i) {
        if ((out[i] == u'+' || out[i] == u'-') && digitsAt(out, i + 1, 2) >= 0)
            return out;
    }
    return out + u'Z';
}

// Reads from left to right with pos as the next unread character: date, optional time, then a
// required zone marker; any character left over makes the result invalid, which is why callers
// normalise first.
QDateTime parseMoment(QStringView text)
{
    const QDate date = dateAt(text);
    if (!date.isValid())
        return {};
    qsizetype pos = 10;
    QTime time(0, 0);
    if (pos < text.size() && text[pos] == u'T') {
        const int hour = digitsAt(text, pos + 1, 2);
        const int minute = digitsAt(text, pos + 4, 2);
        // Reading the minute succeeded, so the text reaches at least pos + 6 and index pos + 3
        // exists.
        if (hour < 0 || minute < 0 || text[pos + 3] != u':')
            return {};
        pos += 6;
        int second = 0;
        int millisecond = 0;
        if (pos < text.size() && text[pos] == u':') {
            second = digitsAt(text, pos + 1, 2);
            if (second < 0)
                return {};
            pos += 3;
            if (pos < text.size() && text[pos] == u'.') {
                ++pos;
                // Any number of fraction digits; milliseconds are kept.
                int count = 0;
                // Only the first three fraction digits are kept and later ones are cut off: ".5"
                // reads 5 with count 1 and is then scaled by 100 to 500 ms, while ".123456" gives
                // 123.
                for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos, ++count) {
                    if (count < 3)
                        millisecond = millisecond * 10 + (text[pos].unicode() - u'0');
                }
                if (count == 0)
                    return {};
                for (; count < 3; ++count)
                    millisecond *= 10;
            }
        }
        time = QTime(hour, minute, second, millisecond);
        // QTime rejects out-of-range fields such as hour 24 or minute 60.
        if (!time.isValid())
            return {};
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == u'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        const int hours = digitsAt(text, pos + 1, 2);
        // The colon is optional: "+10:00" and "+1000" both read as ten hours, and pos advances
        // past six or five characters.
        const bool colon = pos + 3 < text.size() && text[pos + 3] == u':';
        const int minutes = digitsAt(text, pos + (colon ? 4 : 3), 2);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
            return {};
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
        pos += colon ? 6 : 5;
    } else {
        return {};
    }
    if (pos != text.size())
        return {};
    // Subtracting the offset turns the written wall time into UTC: "10:00+10:00" becomes 00:00
    // UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString formatDate(const QDateTime &value, DateStyle style)
{
    return writeDate(fromMoment(value), style);
}

QString formatDate(QDate value, DateStyle style)
{
    if (value.isNull())
        return {};
    return value.isValid() ? dateText(value, style) : invalidDate();
}

QString formatDate(const QString &value, DateStyle style)
{
    return writeDate(fromText(value, true), style);
}

QString formatDate(const QJsonValue &value, DateStyle style)
{
    return writeDate(fromJson(value, true), style);
}

QString formatDate(const QVariant &value, DateStyle style)
{
    return writeDate(fromVariant(value, true), style);
}

QString formatDateTime(const QDateTime &value, DateTimeOptions options)
{
    return writeDateTime(fromMoment(value), options);
}

QString formatDateTime(const QString &value, DateTimeOptions options)
{
    // Passing false makes a plain date a UTC-midnight moment shown in local time, so "2024-03-05"
    // can show as Mar 4 in a zone behind UTC.
    return writeDateTime(fromText(value, false), options);
}

QString formatDateTime(const QJsonValue &value, DateTimeOptions options)
{
    return writeDateTime(fromJson(value, false), options);
}

QString formatDateTime(const QVariant &value, DateTimeOptions options)
{
    return writeDateTime(fromVariant(value, false), options);
}

QDate parsePlainDate(QStringView text)
{
    if (text.size() != 10)
        return {};
    return dateAt(text);
}

QString plainDateText(QDate date)
{
    // Qt::ISODate writes a zero-padded "2024-03-05".
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QDate todayUtc()
{
    // Close to midnight this can differ from the local calendar date.
    return QDateTime::currentDateTimeUtc().date();
}

QDate utcDay(const QDateTime &moment)
{
    return moment.toUTC().date();
}

namespace {
const QLocale &registerLocale()
{
    // Day first as in "en-AU", with the short English month names ("Jul", "Sep").
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
} // namespace

QString formatRegisterDate(QDate day)
{
    // "dd MMM yyyy" zero-pads the day and uses the short month name: 6 March 2024 gives "06 Mar
    // 2024".
    return day.isValid() ? registerLocale().toString(day, QStringLiteral("dd MMM yyyy")) : QString();
}

QString formatRegisterDateTime(const QDateTime &moment)
{
    if (!moment.isValid())
        return {};
    // The moment's own date and time are used with no zone conversion; "h:mm ap" gives "10:30 am".
    return formatRegisterDate(moment.date()) + QStringLiteral(", ") +
           registerLocale().toString(moment.time(), QStringLiteral("h:mm ap"));
}

} // namespace wendox
