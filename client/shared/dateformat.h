#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace wendox {

// Date styles of the "en-US" conventions, plus "ordinal" ("5th Mar 2024").
enum class DateStyle { Full, Long, Medium, Short, Ordinal };
enum class TimeStyle { Medium, Short };

// "full", "long", "medium", "short", "ordinal"; nothing for another name.
std::optional<DateStyle> dateStyleFromName(QStringView name);

// Moments arrive as ISO texts from the service, sometimes without a zone
// ("2024-03-05 10:00:00") meaning UTC. Normalising replaces the first space by
// "T" and appends "Z" unless the text ends in "Z" or carries a sign and two
// digits after its 19th character.
QString normaliseDateText(QStringView text);
// The moment a normalised text names: YYYY-MM-DD, optionally "T" HH:mm[:ss[.fff…]],
// then "Z", ±HH:mm or ±HHmm. An invalid QDateTime for anything else, including
// impossible dates such as 2024-02-30.
QDateTime parseMoment(QStringView text);

// Dates written in the computer's time zone: "Wednesday, March 6, 2024",
// "March 6, 2024", "Mar 6, 2024", "3/6/24" or "6th Mar 2024".
// Empty for a missing value (null or empty text, null QDateTime/QDate, null or
// undefined JSON); "Invalid Date" for a value that cannot be read. A plain date
// ("2024-03-05" or a QDate) is a calendar day and is written as that day in
// every time zone. A JSON number or numeric variant counts milliseconds since
// 1970 (UTC).
QString formatDate(const QDateTime &value, DateStyle style = DateStyle::Medium);
QString formatDate(QDate value, DateStyle style = DateStyle::Medium);
QString formatDate(const QString &value, DateStyle style = DateStyle::Medium);
QString formatDate(const QJsonValue &value, DateStyle style = DateStyle::Medium);
QString formatDate(const QVariant &value, DateStyle style = DateStyle::Medium);

// Which parts formatDateTime writes. With neither set: "3/6/2024, 10:30:05 AM".
// An ordinal date is joined to a time like a medium one.
struct DateTimeOptions {
    std::optional<DateStyle> date;
    std::optional<TimeStyle> time;
};

// "Mar 6, 2024, 10:30 AM", "Wednesday, March 6, 2024 at 10:30 AM", ... in the
// computer's time zone; the same missing and unreadable rules as formatDate.
QString formatDateTime(const QDateTime &value, DateTimeOptions options = {});
QString formatDateTime(const QString &value, DateTimeOptions options = {});
QString formatDateTime(const QJsonValue &value, DateTimeOptions options = {});
QString formatDateTime(const QVariant &value, DateTimeOptions options = {});

// Dates as registers write them, day first: a calendar day "06 Mar 2024", a
// moment already in the zone it is shown in "06 Mar 2024, 10:30 am". Empty
// for an invalid value.
QString formatRegisterDate(QDate day);
QString formatRegisterDateTime(const QDateTime &moment);

// Plain dates travel as "YYYY-MM-DD" and are calendar days: arithmetic on them
// is QDate arithmetic, with no time zone involved.
QDate parsePlainDate(QStringView text); // invalid QDate unless exactly YYYY-MM-DD and a real day
QString plainDateText(QDate date);      // "2024-03-05"; empty for an invalid date
// Today's date in UTC, which overdue tests compare against.
QDate todayUtc();
// The UTC calendar day of a moment.
QDate utcDay(const QDateTime &moment);

} // namespace wendox
