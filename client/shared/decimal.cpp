/*
 * Fixed-point decimal arithmetic on signed 64-bit counts of units, where one unit is 10^-places.
 * Text, JSON and variant inputs all go through parse, which reads the decimal digits exactly and
 * then rounds or rejects any digits beyond the places; doubles are first written as their shortest
 * round-trip text and read the same way. Rescaling, multiplying and dividing work in 128-bit
 * arithmetic through roundedQuotient and scaledUp, and checkedUnits bounds every result by
 * maxUnits. Failures of any kind return nothing rather than a wrapped value. toText and toJson
 * write units back, toJson only when fitsJson shows that a double carries the value exactly.
 */
#include "decimal.h"

#include <QMetaType>
#include <QVarLengthArray>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace wendox::decimal_detail {

namespace {

// Products of two 64-bit unit counts and scalings by up to 10^18 need 127 bits.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Holds 10^0 to 10^18, the largest power a qint64 holds, so every exponent used as an index must
// lie between 0 and 18.
constexpr std::array<qint64, 19> powersOfTen = [] {
    std::array<qint64, 19> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// Values of 15 significant digits or fewer survive a trip through a double.
constexpr quint64 jsonExactLimit = 1'000'000'000'000'000ULL;

std::optional<qint64> checkedUnits(bool negative, UInt128 magnitude)
{
    // Rejecting magnitudes above maxUnits first means the narrowing cast and the negation only
    // ever see values in range.
    if (magnitude > static_cast<UInt128>(maxUnits))
        return std::nullopt;
    const auto m = static_cast<qint64>(magnitude);
    return negative ? -m : m;
}

// Whether dropping digits whose value is `remainder / divisor` of the last kept
// unit (0 <= remainder < divisor) moves the magnitude up by one.
bool roundsUp(Rounding rounding, UInt128 kept, UInt128 remainder, UInt128 divisor)
{
    // An exact division never rounds, whatever the mode.
    if (remainder == 0)
        return false;
    switch (rounding) {
    case Rounding::HalfUp:
        // Works on magnitudes, so halves move away from zero: a remainder of 5 over 10 rounds 2.5
        // to 3 and -2.5 to -3.
        return remainder * 2 >= divisor;
    case Rounding::HalfEven:
        // An exact half rounds toward the even kept value: 12.5 stays 12, 13.5 becomes 14.
        return remainder * 2 > divisor || (remainder * 2 == divisor && (kept & 1) != 0);
    case Rounding::TowardZero:
        return false;
    }
    return false;
}

std::optional<qint64> roundedQuotient(Int128 numerator, Int128 denominator, Rounding rounding)
{
    if (denominator == 0)
        return std::nullopt;
    // The sign is split off so that rounding acts on the magnitude and stays symmetric around
    // zero.
    const bool negative = (numerator < 0) != (denominator < 0);
    const auto n = static_cast<UInt128>(numerator < 0 ? -numerator : numerator);
    const auto d = static_cast<UInt128>(denominator < 0 ? -denominator : denominator);
    // Example: rescaling 1225 from 3 to 2 places gives 122 remainder 5 of 10; HalfUp gives 123,
    // HalfEven keeps 122.
    UInt128 q = n / d;
    if (roundsUp(rounding, q, n % d, d))
        ++q;
    return checkedUnits(negative && q != 0, q);
}

std::optional<qint64> scaledUp(Int128 value, int exponent)
{
    Int128 result = 0;
    // An overflow of the 128-bit product returns nothing before checkedUnits applies the unit
    // bound.
    if (__builtin_mul_overflow(value, static_cast<Int128>(powersOfTen[static_cast<std::size_t>(exponent)]),
                               &result))
        return std::nullopt;
    return checkedUnits(result < 0, static_cast<UInt128>(result < 0 ? -result : result));
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<qint64> fromDouble(double value, int places, std::optional<Rounding> rounding)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // The shortest text that reads back as the same double: what the sender wrote
    // whenever that had 15 significant digits or fewer.
    std::array<char, 32> buffer{};
    // Without a format argument std::to_chars writes the shortest round-trip text, such as "1.005"
    // or "1e+21"; parse accepts both forms.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (written.ec != std::errc())
        return std::nullopt;
    const auto text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(written.ptr - buffer.data()));
    const auto units = parse(text, places, rounding);
    // Values with more than 15 significant digits are refused, because the double may not hold the
    // digits the sender wrote.
    if (!units || !fitsJson(*units))
        return std::nullopt;
    return units;
}

} // namespace

std::optional<qint64> parse(QStringView text, int places, std::optional<Rounding> rounding)
{
    // Accepts an optional sign, digits with at most one point, and an optional exponent: "-1.50"
    // at 2 places gives digits "150", two fraction digits, and -150 units.
    text = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    // Significant digits of the mantissa (leading zeros skipped) and how many
    // of all mantissa digits stood after the point.
    QVarLengthArray<char16_t, 32> digits;
    qint64 fractionDigits = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isAsciiDigit(c)) {
            sawDigit = true;
            if (sawPoint)
                ++fractionDigits;
            // Leading zeros are skipped, so "0001.5" keeps "15" and size counts significant digits
            // only; trailing zeros are kept.
            if (!digits.isEmpty() || c != u'0')
                digits.append(c.unicode());
        } else if (c == u'.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit)
        return std::nullopt;

    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            exponentNegative = text[i] == u'-';
            ++i;
        }
        if (i == n || !isAsciiDigit(text[i]))
            return std::nullopt;
        for (; i < n && isAsciiDigit(text[i]); ++i) {
            // Beyond this size the outcome (overflow, or all digits dropped) is settled.
            if (exponent < 1'000'000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;
    // An all-zero mantissa such as "0.000e99" is zero whatever its exponent.
    if (digits.isEmpty())
        return 0;

    // value = digits × 10^shift units of the last place.
    const qint64 size = digits.size();
    // Example: "1.5e3" at 2 places has digits "15", one fraction digit and exponent 3, so shift is
    // 4 and the result is 150000 units, that is 1500.00.
    const qint64 shift = exponent - fractionDigits + places;
    if (shift >= 0) {
        // More than 19 digits cannot fit a qint64; a 19-digit value that is still too large is
        // caught by checkedUnits.
        if (size + shift > 19)
            return std::nullopt;
        UInt128 magnitude = 0;
        for (const char16_t d : digits)
            magnitude = magnitude * 10 + (d - u'0');
        for (qint64 k = 0; k < shift; ++k)
            magnitude *= 10;
        return checkedUnits(negative, magnitude);
    }

    const qint64 dropped = -shift;
    // Example: "1.2345" at 2 places drops two digits and keeps 123, with first dropped digit 4 and
    // nothing after it. For "0.0001" at 2 places all digits are dropped, so the first dropped
    // digit counts as 0 and the scan of the rest sees the 1.
    const qint64 keptCount = size > dropped ? size - dropped : 0;
    if (keptCount > 19)
        return std::nullopt;
    UInt128 kept = 0;
    for (qint64 k = 0; k < keptCount; ++k)
        kept = kept * 10 + (digits[k] - u'0');
    // The dropped part only matters through its first digit and whether
    // anything non-zero follows it; digits is non-empty and starts non-zero.
    const int firstDropped = dropped > size ? 0 : digits[keptCount] - u'0';
    bool restNonZero = false;
    for (qint64 k = dropped > size ? 0 : keptCount + 1; k < size && !restNonZero; ++k)
        restNonZero = digits[k] != u'0';
    if (firstDropped == 0 && !restNonZero)
        return checkedUnits(negative, kept);
    // With no rounding mode, a value needing rounding is refused: "1.234" at 2 places gives
    // nothing, while "1.230" gives 123.
    if (!rounding)
        return std::nullopt;
    // Stand-in remainder over a divisor of 10: a first digit of 5 with more
    // behind it is "more than half", 5 alone is exactly half.
    const UInt128 remainder = static_cast<UInt128>(firstDropped) * 2 + (restNonZero ? 1 : 0);
    if (roundsUp(*rounding, kept, remainder, 20))
        ++kept;
    return checkedUnits(negative && kept != 0, kept);
}

QString toText(qint64 units, int places)
{
    const bool negative = units < 0;
    // Through unsigned arithmetic so that even the most negative value prints.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    std::array<char16_t, 24> buffer{};
    std::size_t pos = buffer.size();
    int written = 0;
    // Digits are written right to left, with the point after the places-th digit; the loop runs
    // until at least places + 1 digits exist, so -5 units at 2 places gives "-0.05", and places 0
    // writes no point.
    do {
        if (written == places && places > 0)
            buffer[--pos] = u'.';
        buffer[--pos] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
        ++written;
    } while (magnitude != 0 || written <= places);
    if (negative)
        buffer[--pos] = u'-';
    return QStringView(buffer.data() + pos, static_cast<qsizetype>(buffer.size() - pos)).toString();
}

std::optional<qint64> rescale(qint64 units, int from, int to, Rounding rounding)
{
    // Raising the places multiplies and can overflow; lowering them divides with rounding, so 1235
    // from 3 to 2 places becomes 124 with HalfEven.
    if (to >= from)
        return scaledUp(units, to - from);
    return roundedQuotient(units, powersOfTen[static_cast<std::size_t>(from - to)], rounding);
}

std::optional<qint64> multiply(qint64 a, int aPlaces, qint64 b, int bPlaces, int places, Rounding rounding)
{
    // The product of two qint64 values always fits in 128 bits. Example: 1.50 (150 at 2 places)
    // times 2.5 (25 at 1 place) at 2 places gives 3750, excess 1, and so 375, which is 3.75.
    const Int128 product = static_cast<Int128>(a) * b;
    const int excess = aPlaces + bPlaces - places;
    if (excess >= 0)
        return roundedQuotient(product, powersOfTen[static_cast<std::size_t>(excess)], rounding);
    return scaledUp(product, -excess);
}

std::optional<qint64> divide(qint64 a, int aPlaces, qint64 b, int bPlaces, int places, Rounding rounding)
{
    if (b == 0)
        return std::nullopt;
    // a/10^aPlaces ÷ b/10^bPlaces in units of 10^-places; with at most 9 places
    // on each side the scaled operands stay below 2^123.
    const int exponent = places + bPlaces - aPlaces;
    // Example: 1.00 (100 at 2 places) divided by 3 (3 at 0 places) at 2 places has exponent 0,
    // giving 100 / 3 = 33 remainder 1, which is 0.33.
    if (exponent >= 0)
        return roundedQuotient(static_cast<Int128>(a) * powersOfTen[static_cast<std::size_t>(exponent)], b,
                               rounding);
    return roundedQuotient(a, static_cast<Int128>(b) * powersOfTen[static_cast<std::size_t>(-exponent)],
                           rounding);
}

std::optional<qint64> fromJson(const QJsonValue &value, int places, std::optional<Rounding> rounding)
{
    if (value.isDouble())
        return fromDouble(value.toDouble(), places, rounding);
    if (value.isString())
        return parse(value.toString(), places, rounding);
    return std::nullopt;
}

std::optional<qint64> fromVariant(const QVariant &value, int places, std::optional<Rounding> rounding)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return fromDouble(value.toDouble(), places, rounding);
    case QMetaType::Float: {
        std::array<char, 32> buffer{};
        const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.toFloat());
        if (written.ec != std::errc() || !std::isfinite(value.toFloat()))
            return std::nullopt;
        return parse(QString::fromLatin1(buffer.data(), static_cast<qsizetype>(written.ptr - buffer.data())),
                     places, rounding);
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return scaledUp(value.toLongLong(), places);
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 whole = value.toULongLong();
        if (whole > static_cast<quint64>(maxUnits))
            return std::nullopt;
        return scaledUp(static_cast<qint64>(whole), places);
    }
    case QMetaType::QString:
        return parse(value.toString(), places, rounding);
    case QMetaType::QJsonValue:
        return fromJson(value.toJsonValue(), places, rounding);
    default:
        return std::nullopt;
    }
}

bool fitsJson(qint64 units)
{
    // Trailing zeros are stripped first, so 12300 counts as 123; the value fits when at most 15
    // significant digits remain, and zero always fits.
    quint64 magnitude = units < 0 ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    while (magnitude != 0 && magnitude % 10 == 0)
        magnitude /= 10;
    return magnitude < jsonExactLimit;
}

std::optional<QJsonValue> toJson(qint64 units, int places)
{
    if (!fitsJson(units))
        return std::nullopt;
    // The double nearest to the decimal; its shortest text, which is what the
    // JSON writer prints, is the decimal again.
    const QByteArray text = toText(units, places).toLatin1();
    double value = 0;
    const auto read = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (read.ec != std::errc())
        return std::nullopt;
    return QJsonValue(value);
}

std::optional<qint64> add(qint64 a, qint64 b)
{
    qint64 r = 0;
    // The most negative qint64 is refused along with overflow, so every result can be negated and
    // its magnitude stays in qint64 range.
    if (__builtin_add_overflow(a, b, &r) || r == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return r;
}

std::optional<qint64> subtract(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_sub_overflow(a, b, &r) || r == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return r;
}

std::optional<qint64> times(qint64 a, qint64 n)
{
    qint64 r = 0;
    if (__builtin_mul_overflow(a, n, &r) || r == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return r;
}

} // namespace wendox::decimal_detail
