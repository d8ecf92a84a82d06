/*
 * Unit tests for the money, date, plural and status-badge formatters, run by QtTest. Each `_data`
 * slot fills a table whose rows QtTest feeds, one at a time, to the slot of the same name without
 * `_data`, which reads them with QFETCH. The date expectations assume the local zone is Sydney:
 * initTestCase sets TZ once before any slot, cleanupTestCase restores it after the last, and
 * plainDatesAreCalendarDays moves to New York for a moment and back. A slot that changes the zone
 * must put Sydney back, or every later date row is off by the zone difference.
 */
#include "currency.h"
#include "dateformat.h"
#include "plural.h"
#include "statusbadge.h"

#include <QTest>
#include <QTimeZone>
#include <limits>
#include <time.h>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// The no-break space en-AU puts between a currency code and the amount.
const QString nbsp = QString(QChar(0x00A0));

// Dates are written in the computer's time zone: tests pin it.
void setTimeZone(const char *zone)
{
    // Changing TZ alone does not alter the zone the C library's local-time conversions use;
    // tzset() rereads it so the next conversion takes the new zone.
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// Test class whose private slots QtTest runs in order of declaration, with initTestCase first and
// cleanupTestCase last.
class TestFormatters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void currencies();
    void currencyPerCode_data();
    void currencyPerCode();
    void currencyValues_data();
    void currencyValues();
    void currencyWhole_data();
    void currencyWhole();

    void normaliseDateText_data();
    void normaliseDateText();
    void formatDate_data();
    void formatDate();
    void ordinalSuffixes_data();
    void ordinalSuffixes();
    void formatDateValues();
    void plainDatesAreCalendarDays();
    void formatDateTime_data();
    void formatDateTime();

    void statusBadge_data();
    void statusBadge();
    void plurals_data();
    void plurals();

private:
    // TZ as found before the tests; a null array means the variable was unset, which cleanup
    // treats differently from set-but-empty.
    QByteArray m_savedTimeZone;
};

void TestFormatters::initTestCase()
{
    // qgetenv gives a null QByteArray when TZ is unset, so the unset state survives for
    // cleanupTestCase.
    m_savedTimeZone = qgetenv("TZ");
    // Every date row below was worked out for Sydney, which is UTC+11 in March and December and
    // UTC+10 in June.
    setTimeZone("Australia/Sydney");
}

void TestFormatters::cleanupTestCase()
{
    // Unset and empty are not the same setting to the C library, so an unset TZ is removed again
    // rather than written back empty.
    if (m_savedTimeZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_savedTimeZone);
    tzset();
}

// supportedCurrencies must keep exactly this order, with AUD first, and each label must read code,
// " - ", then the name.
void TestFormatters::currencies()
{
    QStringList codes;
    for (const Currency &c : supportedCurrencies)
        codes << c.code.toString();
    QCOMPARE(codes, QStringList({u"AUD"_s, u"USD"_s, u"EUR"_s, u"GBP"_s, u"JPY"_s, u"INR"_s, u"KRW"_s,
                                 u"RUB"_s, u"THB"_s, u"VND"_s, u"TRY"_s, u"CAD"_s, u"NZD"_s, u"SGD"_s}));
    QCOMPARE(supportedCurrencies[0].label, u"AUD - Australian Dollar");
    for (const Currency &c : supportedCurrencies)
        QVERIFY2(c.label.startsWith(c.code.toString() + u" - "_s), qPrintable(c.label.toString()));

    QCOMPARE(currencySymbol(u"EUR"), u"€"_s);
    QCOMPARE(currencySymbol(u"INR"), u"₹"_s);
    QCOMPARE(currencySymbol(u"NZD"), u"$"_s);
    // A code with no symbol of its own, known or not, falls back to "$".
    QCOMPARE(currencySymbol(u"XYZ"), u"$"_s);
    QCOMPARE(displayCurrency(u"GBP"), u"GBP"_s);
    // displayCurrency matches codes case-sensitively: "gbp" and the empty code both fall back to
    // AUD.
    QCOMPARE(displayCurrency(u"gbp"), u"AUD"_s);
    QCOMPARE(displayCurrency(u""), u"AUD"_s);
}

void TestFormatters::currencyPerCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("positive"); // 1234567.891
    QTest::addColumn<QString>("negative"); // -0.5

    // Only AUD uses a symbol. Every other supported code is written as the code, a no-break space,
    // then the amount, with the minus sign before the code. Example: EUR gives "EUR", no-break
    // space, "1,234,567.89", and "-EUR", no-break space, "0.50". The .891 rounds to .89.
    QTest::newRow("AUD") << u"AUD"_s << u"$1,234,567.89"_s << u"-$0.50"_s;
    for (const Currency &c : supportedCurrencies) {
        if (c.code == u"AUD")
            continue;
        const QString code = c.code.toString();
        QTest::newRow(qPrintable(code))
            << code << code + nbsp + u"1,234,567.89"_s << u"-"_s + code + nbsp + u"0.50"_s;
    }
    // Unknown, empty and lower-case codes are all formatted as AUD.
    QTest::newRow("unknown code") << u"XYZ"_s << u"$1,234,567.89"_s << u"-$0.50"_s;
    QTest::newRow("empty code") << QString() << u"$1,234,567.89"_s << u"-$0.50"_s;
    QTest::newRow("lower-case code") << u"usd"_s << u"$1,234,567.89"_s << u"-$0.50"_s;
}

void TestFormatters::currencyPerCode()
{
    QFETCH(QString, code);
    QFETCH(QString, positive);
    QFETCH(QString, negative);
    QCOMPARE(formatCurrency(1234567.891, code), positive);
    QCOMPARE(formatCurrency(-0.5, code), negative);
    // Money parsed from text must give the same text as the double -0.5.
    QCOMPARE(formatCurrency(Money::fromString(u"-0.5"), code), negative);
}

void TestFormatters::currencyValues_data()
{
    // A QVariant column, so rows can carry doubles, integers, text, JSON values or nothing at all.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    // Numbers round to the cent, halves away from zero, as their shortest text reads.
    QTest::newRow("zero") << QVariant(0.0) << u"$0.00"_s;
    QTest::newRow("negative zero keeps its sign") << QVariant(-0.0) << u"-$0.00"_s;
    QTest::newRow("small negative keeps its sign") << QVariant(-0.004) << u"-$0.00"_s;
    // As a binary double, 1.005 lies just under 1.005, so rounding the raw value would give $1.00.
    // Rounding the shortest text "1.005" gives $1.01 instead.
    QTest::newRow("1.005") << QVariant(1.005) << u"$1.01"_s;
    QTest::newRow("1.045") << QVariant(1.045) << u"$1.05"_s;
    QTest::newRow("0.125") << QVariant(0.125) << u"$0.13"_s;
    QTest::newRow("-2.675") << QVariant(-2.675) << u"-$2.68"_s;
    // The rounding carry runs through every digit and adds a new thousands group: 999999.995
    // becomes 1,000,000.00.
    QTest::newRow("carry") << QVariant(999999.995) << u"$1,000,000.00"_s;
    QTest::newRow("below half a cent") << QVariant(0.0049) << u"$0.00"_s;
    QTest::newRow("tiny") << QVariant(1e-300) << u"$0.00"_s;
    // Large values are written in full digits with grouping, never in exponent form.
    QTest::newRow("1e21") << QVariant(1e21) << u"$1,000,000,000,000,000,000,000.00"_s;
    QTest::newRow("integer") << QVariant(qint64(-1234)) << u"-$1,234.00"_s;
    QTest::newRow("text") << QVariant(u"1234.5"_s) << u"$1,234.50"_s;
    QTest::newRow("text with exponent") << QVariant(u"-1.5e3"_s) << u"-$1,500.00"_s;
    // Text is rounded as written. The double nearest to this text prints as 1.005 and would give
    // $1.01, so text must not pass through a double.
    QTest::newRow("long text is exact") << QVariant(u"1.00499999999999999999"_s) << u"$1.00"_s;
    QTest::newRow("decimal in JSON") << QVariant(QJsonValue(12.3)) << u"$12.30"_s;
    QTest::newRow("text in JSON") << QVariant(QJsonValue(u"7"_s)) << u"$7.00"_s;
    // Missing and non-numeric values write nothing.
    QTest::newRow("empty text") << QVariant(QString()) << QString();
    QTest::newRow("invalid variant") << QVariant() << QString();
    QTest::newRow("null") << QVariant::fromValue(nullptr) << QString();
    QTest::newRow("JSON null") << QVariant(QJsonValue()) << QString();
    QTest::newRow("words") << QVariant(u"abc"_s) << QString();
    // Text that already contains group separators is not a number here.
    QTest::newRow("grouped text") << QVariant(u"1,234"_s) << QString();
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << QString();
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << QString();
    // A bool is not taken as 1, even though QVariant can convert it.
    QTest::newRow("bool") << QVariant(true) << QString();
    // An exponent that overflows yields no text rather than infinity.
    QTest::newRow("absurd exponent") << QVariant(u"1e999999"_s) << QString();
}

void TestFormatters::currencyValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(formatCurrency(value), text);
    // The QString and double overloads must agree with the QVariant overload for the same value.
    if (value.typeId() == QMetaType::QString)
        QCOMPARE(formatCurrency(value.toString()), text);
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(formatCurrency(value.toDouble()), text);
}

// formatCurrencyWhole rounds to whole units, halves away from zero. Missing or unreadable input
// gives "- -", not empty text.
void TestFormatters::currencyWhole_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("half up") << QVariant(2.5) << u"AUD"_s << u"$3"_s;
    QTest::newRow("negative half away from zero") << QVariant(-2.5) << u"AUD"_s << u"-$3"_s;
    QTest::newRow("below half") << QVariant(1234.49) << u"AUD"_s << u"$1,234"_s;
    // -0.4 rounds to zero but keeps its sign, giving "-$0".
    QTest::newRow("negative below half keeps sign") << QVariant(-0.4) << u"AUD"_s << u"-$0"_s;
    QTest::newRow("large") << QVariant(-1234567.5) << u"AUD"_s << u"-$1,234,568"_s;
    // -1234.5 rounds away from zero to 1235. The code-and-no-break-space form applies here too.
    QTest::newRow("yen") << QVariant(-1234.5) << u"JPY"_s << u"-JPY"_s + nbsp + u"1,235"_s;
    QTest::newRow("euro carry") << QVariant(999.5) << u"EUR"_s << u"EUR"_s + nbsp + u"1,000"_s;
    QTest::newRow("text") << QVariant(u"12.5"_s) << u"AUD"_s << u"$13"_s;
    QTest::newRow("missing") << QVariant() << u"AUD"_s << u"- -"_s;
    QTest::newRow("empty text") << QVariant(QString()) << u"AUD"_s << u"- -"_s;
    QTest::newRow("words") << QVariant(u"n/a"_s) << u"AUD"_s << u"- -"_s;
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << u"AUD"_s << u"- -"_s;
}

void TestFormatters::currencyWhole()
{
    QFETCH(QVariant, value);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(formatCurrencyWhole(value, code), text);
    // The same rows must give the same text when the value arrives as the JSON form of the
    // variant.
    QCOMPARE(formatCurrencyWhole(value.toJsonValue(), code), text);
}

// normaliseDateText replaces the first space with "T" and adds "Z" unless the text already ends in
// Z or an offset sign followed by digits. The hyphens inside the date part never count as an
// offset.
void TestFormatters::normaliseDateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");

    QTest::newRow("bare date-time") << u"2024-03-05T10:00:00"_s << u"2024-03-05T10:00:00Z"_s;
    QTest::newRow("space") << u"2024-03-05 10:00:00"_s << u"2024-03-05T10:00:00Z"_s;
    // Only the first space is replaced. Trailing text is not checked here, so "Z" still goes on
    // the end.
    QTest::newRow("only the first space") << u"2024-03-05 10:00:00 x"_s << u"2024-03-05T10:00:00 xZ"_s;
    QTest::newRow("Z") << u"2024-03-05T10:00:00Z"_s << u"2024-03-05T10:00:00Z"_s;
    QTest::newRow("offset") << u"2024-03-05T10:00:00+10:00"_s << u"2024-03-05T10:00:00+10:00"_s;
    QTest::newRow("negative offset") << u"2024-03-05 10:00:00-0530"_s << u"2024-03-05T10:00:00-0530"_s;
    QTest::newRow("fraction then offset")
        << u"2024-03-05T10:00:00.123+10:00"_s << u"2024-03-05T10:00:00.123+10:00"_s;
    // Normalisation keeps a "+10" offset as it is; formatDate_data shows the formatter then
    // rejects it.
    QTest::newRow("hours-only offset") << u"2024-03-05T10:00:00+10"_s << u"2024-03-05T10:00:00+10"_s;
    QTest::newRow("date's own hyphens do not count") << u"2024-03-05"_s << u"2024-03-05Z"_s;
    QTest::newRow("minutes only") << u"2024-03-05T10:00"_s << u"2024-03-05T10:00Z"_s;
}

void TestFormatters::normaliseDateText()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(wendox::normaliseDateText(text), normalised);
}

// Each row gives the text and its Medium, Full and Short renderings in Sydney time. Example:
// 23:30Z on 5 March plus 11 hours is 10:30 on 6 March.
void TestFormatters::formatDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("shortStyle");

    // Sydney is UTC+11 in March and UTC+10 in June.
    QTest::newRow("UTC evening is next day")
        << u"2024-03-05T23:30:05Z"_s << u"Mar 6, 2024"_s << u"Wednesday, March 6, 2024"_s << u"3/6/24"_s;
    QTest::newRow("bare date-time is UTC")
        << u"2024-03-05 23:30:05"_s << u"Mar 6, 2024"_s << u"Wednesday, March 6, 2024"_s << u"3/6/24"_s;
    QTest::newRow("offset") << u"2024-03-05T10:00:00+10:00"_s << u"Mar 5, 2024"_s
                            << u"Tuesday, March 5, 2024"_s << u"3/5/24"_s;
    // 20:00 at UTC-5 is 01:00Z on 6 March, which is 12:00 on 6 March in Sydney.
    QTest::newRow("negative offset") << u"2024-03-05T20:00:00-05:00"_s << u"Mar 6, 2024"_s
                                     << u"Wednesday, March 6, 2024"_s << u"3/6/24"_s;
    QTest::newRow("offset without colon")
        << u"2024-03-05T20:00:00-0500"_s << u"Mar 6, 2024"_s << u"Wednesday, March 6, 2024"_s << u"3/6/24"_s;
    // A bare time with no zone is UTC: 13:30Z plus 11 hours is 00:30 the next day. Microsecond
    // digits are accepted.
    QTest::newRow("microseconds") << u"2024-03-05T13:30:00.123456"_s << u"Mar 6, 2024"_s
                                  << u"Wednesday, March 6, 2024"_s << u"3/6/24"_s;
    // 12:30Z plus 11 hours is 23:30, which stays on 5 March.
    QTest::newRow("no seconds") << u"2024-03-05T12:30"_s << u"Mar 5, 2024"_s << u"Tuesday, March 5, 2024"_s
                                << u"3/5/24"_s;
    // In June Sydney is UTC+10, so 14:00Z lands exactly on midnight of 16 June.
    QTest::newRow("winter") << u"2024-06-15T14:00:00Z"_s << u"Jun 16, 2024"_s << u"Sunday, June 16, 2024"_s
                            << u"6/16/24"_s;
    // A date with no time is a calendar day, not UTC midnight, so it never shifts by the zone.
    QTest::newRow("plain date") << u"2024-03-05"_s << u"Mar 5, 2024"_s << u"Tuesday, March 5, 2024"_s
                                << u"3/5/24"_s;
    // An hours-only offset, impossible fields or trailing text give "Invalid Date". Empty input
    // gives empty text in every style.
    QTest::newRow("hours-only offset")
        << u"2024-03-05T10:00:00+10"_s << u"Invalid Date"_s << u"Invalid Date"_s << u"Invalid Date"_s;
    QTest::newRow("impossible day") << u"2024-02-30"_s << u"Invalid Date"_s << u"Invalid Date"_s
                                    << u"Invalid Date"_s;
    QTest::newRow("impossible month")
        << u"2024-13-01T00:00:00Z"_s << u"Invalid Date"_s << u"Invalid Date"_s << u"Invalid Date"_s;
    QTest::newRow("impossible time") << u"2024-03-05T24:00:00Z"_s << u"Invalid Date"_s << u"Invalid Date"_s
                                     << u"Invalid Date"_s;
    QTest::newRow("words") << u"not a date"_s << u"Invalid Date"_s << u"Invalid Date"_s << u"Invalid Date"_s;
    QTest::newRow("trailing text") << u"2024-03-05T10:00:00Zjunk"_s << u"Invalid Date"_s << u"Invalid Date"_s
                                   << u"Invalid Date"_s;
    QTest::newRow("empty") << QString() << QString() << QString() << QString();
}

void TestFormatters::formatDate()
{
    QFETCH(QString, text);
    QFETCH(QString, medium);
    QFETCH(QString, full);
    QFETCH(QString, shortStyle);
    // With no style given, formatDate uses Medium. The calls also cover the QJsonValue and
    // QVariant overloads.
    QCOMPARE(wendox::formatDate(text), medium);
    QCOMPARE(wendox::formatDate(text, DateStyle::Full), full);
    QCOMPARE(wendox::formatDate(text, DateStyle::Short), shortStyle);
    QCOMPARE(wendox::formatDate(QJsonValue(text), DateStyle::Full), full);
    QCOMPARE(wendox::formatDate(QVariant(text), DateStyle::Short), shortStyle);
}

void TestFormatters::ordinalSuffixes_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");

    // Suffix for day d sits at index d-1: 1, 21 and 31 take "st", 2 and 22 "nd", 3 and 23 "rd",
    // and 11 to 13 "th" like the rest.
    const QStringList suffixes{u"st"_s, u"nd"_s, u"rd"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s,
                               u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s,
                               u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"st"_s, u"nd"_s, u"rd"_s, u"th"_s,
                               u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"th"_s, u"st"_s};
    for (int day = 1; day <= 31; ++day)
        QTest::addRow("%d", day) << day << u"%1%2 Jan 2025"_s.arg(day).arg(suffixes[day - 1]);
}

void TestFormatters::ordinalSuffixes()
{
    QFETCH(int, day);
    QFETCH(QString, text);
    QCOMPARE(wendox::formatDate(QDate(2025, 1, day), DateStyle::Ordinal), text);
}

void TestFormatters::formatDateValues()
{
    QCOMPARE(dateStyleFromName(u"long"), DateStyle::Long);
    QCOMPARE(dateStyleFromName(u"ordinal"), DateStyle::Ordinal);
    // Style names match case-sensitively, so "Medium" gives a false result, not DateStyle::Medium.
    QVERIFY(!dateStyleFromName(u"Medium"));

    // 23:30 UTC on 5 March is 10:30 on 6 March in Sydney, so every style below shows the 6th.
    const QDateTime moment = QDateTime(QDate(2024, 3, 5), QTime(23, 30), QTimeZone::utc());
    QCOMPARE(wendox::formatDate(moment, DateStyle::Long), u"March 6, 2024"_s);
    QCOMPARE(wendox::formatDate(moment, DateStyle::Ordinal), u"6th Mar 2024"_s);
    QCOMPARE(wendox::formatDate(QVariant(moment)), u"Mar 6, 2024"_s);
    // Years below 1000 are not padded.
    QCOMPARE(wendox::formatDate(QDate(999, 1, 1)), u"Jan 1, 999"_s);
    // Short style writes month and day unpadded and a two-digit year keeping its zero: "1/1/09".
    QCOMPARE(wendox::formatDate(QDate(2009, 1, 1), DateStyle::Short), u"1/1/09"_s);
    // A JSON number counts milliseconds since 1970.
    QCOMPARE(wendox::formatDate(QJsonValue(double(moment.toMSecsSinceEpoch()))), u"Mar 6, 2024"_s);

    // Missing values write nothing; values of the wrong kind are unreadable.
    QCOMPARE(wendox::formatDate(QDateTime()), QString());
    QCOMPARE(wendox::formatDate(QDate()), QString());
    QCOMPARE(wendox::formatDate(QJsonValue()), QString());
    QCOMPARE(wendox::formatDate(QJsonValue(QJsonValue::Undefined)), QString());
    QCOMPARE(wendox::formatDate(QVariant()), QString());
    // Values of the wrong kind, such as a bool, an infinite number or a QSize, read as "Invalid
    // Date", while missing ones give empty text.
    QCOMPARE(wendox::formatDate(QJsonValue(true)), u"Invalid Date"_s);
    QCOMPARE(wendox::formatDate(QJsonValue(std::numeric_limits<double>::infinity())), u"Invalid Date"_s);
    QCOMPARE(wendox::formatDate(QVariant(QSize(1, 2))), u"Invalid Date"_s);
}

void TestFormatters::plainDatesAreCalendarDays()
{
    // West of UTC the moment 2024-03-05T00:00Z is still March 4; the plain
    // date is March 5 wherever the computer is.
    setTimeZone("America/New_York");
    // With the zone at UTC-5, a plain date stays 5 March while the moment 00:00Z shows as 19:00 on
    // 4 March.
    QCOMPARE(wendox::formatDate(u"2024-03-05"_s), u"Mar 5, 2024"_s);
    QCOMPARE(wendox::formatDate(u"2024-03-05T00:00:00Z"_s), u"Mar 4, 2024"_s);
    QCOMPARE(wendox::formatDate(QDate(2024, 3, 5), DateStyle::Ordinal), u"5th Mar 2024"_s);
    // Sydney goes back before the remaining checks, which, like the later slots, assume it.
    setTimeZone("Australia/Sydney");

    // parsePlainDate accepts only zero-padded YYYY-MM-DD naming a real day: 29 Feb passes in 2024
    // but not in 2023. Unpadded fields and any time part are rejected.
    QCOMPARE(parsePlainDate(u"2024-02-29"), QDate(2024, 2, 29));
    QVERIFY(!parsePlainDate(u"2023-02-29").isValid());
    QVERIFY(!parsePlainDate(u"2024-3-5").isValid());
    QVERIFY(!parsePlainDate(u"2024-03-05T00:00").isValid());
    QCOMPARE(plainDateText(QDate(2024, 3, 5)), u"2024-03-05"_s);
    QCOMPARE(plainDateText(QDate()), QString());
    // Day arithmetic crosses daylight saving without losing or gaining a day.
    QCOMPARE(parsePlainDate(u"2024-03-30").daysTo(parsePlainDate(u"2024-04-08")), 9);
    // A QDateTime with no zone is local Sydney time: 09:00 on 6 March at UTC+11 is 22:00 on 5
    // March UTC.
    QCOMPARE(utcDay(QDateTime(QDate(2024, 3, 6), QTime(9, 0))), QDate(2024, 3, 5));
    // todayUtc is read before the current UTC time, so midnight UTC may pass between the two
    // reads; the check also accepts the following day.
    const QDate today = todayUtc();
    QVERIFY(today == QDateTime::currentDateTimeUtc().date() ||
            today.addDays(1) == QDateTime::currentDateTimeUtc().date());
}

// The int columns hold a DateStyle or TimeStyle value, or -1 to leave that option unset and test
// its default.
void TestFormatters::formatDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("date"); // -1 unset, else DateStyle
    QTest::addColumn<int>("time"); // -1 unset, else TimeStyle
    QTest::addColumn<QString>("expected");

    const int none = -1;
    const int medium = int(DateStyle::Medium);
    // With both unset, the date is numeric with a four-digit year and the time has seconds:
    // 13:05:09Z plus 11 hours is 00:05:09 AM on 6 March.
    QTest::newRow("default") << u"2024-03-05T13:05:09Z"_s << none << none << u"3/6/2024, 12:05:09 AM"_s;
    QTest::newRow("medium and short")
        << u"2024-03-05T01:05:09Z"_s << medium << int(TimeStyle::Short) << u"Mar 5, 2024, 12:05 PM"_s;
    QTest::newRow("long at medium") << u"2024-06-30T14:00:00Z"_s << int(DateStyle::Long)
                                    << int(TimeStyle::Medium) << u"July 1, 2024 at 12:00:00 AM"_s;
    // Setting only a time style writes the time alone: 02:00Z plus 10 hours is 12:00 PM.
    QTest::newRow("time only") << u"2024-06-30T02:00:00Z"_s << none << int(TimeStyle::Short) << u"12:00 PM"_s;
    QTest::newRow("short and medium") << u"2024-12-31T12:59:59Z"_s << int(DateStyle::Short)
                                      << int(TimeStyle::Medium) << u"12/31/24, 11:59:59 PM"_s;
    QTest::newRow("bare, full at short")
        << u"2024-12-31 12:59:59"_s << int(DateStyle::Full) << int(TimeStyle::Short)
        << u"Tuesday, December 31, 2024 at 11:59 PM"_s;
    QTest::newRow("date only") << u"2024-12-31T12:59:59Z"_s << medium << none << u"Dec 31, 2024"_s;
    QTest::newRow("plain date is UTC midnight")
        << u"2024-03-05"_s << none << none << u"3/5/2024, 11:00:00 AM"_s;
    QTest::newRow("unreadable") << u"yesterday"_s << none << none << u"Invalid Date"_s;
    QTest::newRow("empty") << QString() << none << none << QString();
}

void TestFormatters::formatDateTime()
{
    QFETCH(QString, text);
    QFETCH(int, date);
    QFETCH(int, time);
    QFETCH(QString, expected);
    DateTimeOptions options;
    // An option is set only when the row asks, so the DateTimeOptions defaults are what the -1
    // rows check.
    if (date >= 0)
        options.date = static_cast<DateStyle>(date);
    if (time >= 0)
        options.time = static_cast<TimeStyle>(time);
    QCOMPARE(wendox::formatDateTime(text, options), expected);
    QCOMPARE(wendox::formatDateTime(QJsonValue(text), options), expected);
}

// Status matching ignores case and treats a space like an underscore ("In Progress" matches
// "in_progress"). A hyphen, a leading space, empty text or an unlisted status all give "outline".
void TestFormatters::statusBadge_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("style");

    for (const auto *s : {"approved", "Active", "COMPLETED", "verified"})
        QTest::newRow(s) << QString::fromLatin1(s) << u"default"_s;
    for (const auto *s : {"submitted", "in_progress", "In Progress", "UNDER_REVIEW", "ongoing"})
        QTest::newRow(s) << QString::fromLatin1(s) << u"secondary"_s;
    for (const auto *s : {"overdue", "Rejected", "MISSING"})
        QTest::newRow(s) << QString::fromLatin1(s) << u"destructive"_s;
    for (const auto *s : {"draft", "in-progress", " approved", "", "pending"})
        QTest::newRow(s) << QString::fromLatin1(s) << u"outline"_s;
}

void TestFormatters::statusBadge()
{
    QFETCH(QString, status);
    QFETCH(QString, style);
    QCOMPARE(badgeStyleName(statusBadgeStyle(status)), style);
}

// countText uses the singular only for exactly 1; 0 and -1 take the plural. The two-argument form
// adds "s", and the three-argument form uses the plural given.
void TestFormatters::plurals_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("entries");

    QTest::newRow("zero") << qint64(0) << u"0 items"_s << u"0 entries"_s;
    QTest::newRow("one") << qint64(1) << u"1 item"_s << u"1 entry"_s;
    QTest::newRow("two") << qint64(2) << u"2 items"_s << u"2 entries"_s;
    QTest::newRow("minus one") << qint64(-1) << u"-1 items"_s << u"-1 entries"_s;
}

void TestFormatters::plurals()
{
    QFETCH(qint64, count);
    QFETCH(QString, items);
    QFETCH(QString, entries);
    QCOMPARE(countText(count, u"item"_s), items);
    QCOMPARE(countText(count, u"entry"_s, u"entries"_s), entries);
}

QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
