#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtGlobal>
#include <compare>
#include <limits>
#include <optional>

namespace wendox {

// How a value with more digits than its type keeps is brought to its places.
// All three are symmetric around zero:
//   HalfUp      nearest, ties away from zero (2.675 -> 2.68, -2.675 -> -2.68),
//               the rounding of money to cents and of the currency formatting;
//   HalfEven    nearest, ties to the even last digit (2.665 -> 2.66);
//   TowardZero  extra digits dropped (2.679 -> 2.67, -2.679 -> -2.67).
enum class Rounding { HalfUp, HalfEven, TowardZero };

// Cores of Decimal, working on (units, places). They return nothing on overflow
// or unreadable input; nothing here goes through binary floating point except
// the conversion of JSON numbers, which is exact in the documented range.
namespace decimal_detail {
// Largest magnitude of a valid value: the most negative 64-bit integer is left
// out so that negation and abs() can never overflow.
inline constexpr qint64 maxUnits = std::numeric_limits<qint64>::max();

std::optional<qint64> parse(QStringView text, int places, std::optional<Rounding> rounding);
QString toText(qint64 units, int places);
std::optional<qint64> rescale(qint64 units, int from, int to, Rounding rounding);
std::optional<qint64> multiply(qint64 a, int aPlaces, qint64 b, int bPlaces, int places, Rounding rounding);
std::optional<qint64> divide(qint64 a, int aPlaces, qint64 b, int bPlaces, int places, Rounding rounding);
std::optional<qint64> fromJson(const QJsonValue &value, int places, std::optional<Rounding> rounding);
std::optional<qint64> fromVariant(const QVariant &value, int places, std::optional<Rounding> rounding);
std::optional<QJsonValue> toJson(qint64 units, int places);
bool fitsJson(qint64 units);
std::optional<qint64> add(qint64 a, qint64 b);
std::optional<qint64> subtract(qint64 a, qint64 b);
std::optional<qint64> times(qint64 a, qint64 n);
} // namespace decimal_detail

// An exact decimal number with a fixed count of places, held as a 64-bit count
// of units of its last place (Money 12.34 is 1234 units).
//
// A value is either valid or invalid. Overflow, division by zero, unreadable
// input and digits that would need rounding where none was asked for all give
// an invalid value, and any arithmetic with an invalid value stays invalid, so
// a long sum can be checked once at the end. Nothing ever wraps.
//
// JSON: a QJsonValue holds a double. Reading takes the double's shortest
// round-trip text, so 0.1 reads as exactly 0.1. A double carries every decimal
// of up to 15 significant digits unchanged, so reading and writing accept
// exactly the values whose digits, without trailing zeros, number at most 15:
// every value below 10^15 units of the last place (9,999,999,999,999.99 for
// money), and also round numbers such as 10^15 cents. Other values are refused
// (invalid on reading, no value on writing) instead of being silently changed.
template <int Places>
class Decimal {
    static_assert(Places >= 0 && Places <= 9, "Decimal keeps 0 to 9 places");

public:
    static constexpr int places = Places;

    // Zero.
    constexpr Decimal() = default;

    static constexpr Decimal fromUnits(qint64 units)
    {
        return units == std::numeric_limits<qint64>::min() ? invalid() : Decimal(units);
    }
    static constexpr Decimal invalid()
    {
        Decimal d;
        d.m_valid = false;
        return d;
    }
    static Decimal fromInteger(qint64 whole) { return from(decimal_detail::times(whole, powerOfTen())); }
    // "-1234.5", "+12", ".5", "1e3", with white space around; no grouping.
    // Digits beyond the places make the value invalid unless a rounding is given.
    static Decimal fromString(QStringView text) { return from(decimal_detail::parse(text, Places, {})); }
    static Decimal fromString(QStringView text, Rounding rounding)
    {
        return from(decimal_detail::parse(text, Places, rounding));
    }
    // A JSON number or a numeric text; anything else is invalid.
    static Decimal fromJson(const QJsonValue &value)
    {
        return from(decimal_detail::fromJson(value, Places, {}));
    }
    static Decimal fromJson(const QJsonValue &value, Rounding rounding)
    {
        return from(decimal_detail::fromJson(value, Places, rounding));
    }
    // Numbers, numeric texts and JSON values held in a QVariant.
    static Decimal fromVariant(const QVariant &value)
    {
        return from(decimal_detail::fromVariant(value, Places, {}));
    }
    static Decimal fromVariant(const QVariant &value, Rounding rounding)
    {
        return from(decimal_detail::fromVariant(value, Places, rounding));
    }

    constexpr bool isValid() const { return m_valid; }
    constexpr qint64 units() const { return m_units; }
    constexpr bool isZero() const { return m_valid && m_units == 0; }
    constexpr bool isNegative() const { return m_valid && m_units < 0; }

    // Plain text with all places: "-1234.50". Empty for an invalid value.
    QString toString() const { return m_valid ? decimal_detail::toText(m_units, Places) : QString(); }
    // Nothing for an invalid value or one outside the exact JSON range.
    std::optional<QJsonValue> toJson() const
    {
        return m_valid ? decimal_detail::toJson(m_units, Places) : std::nullopt;
    }
    bool fitsJson() const { return m_valid && decimal_detail::fitsJson(m_units); }

    // To more places exactly, to fewer with the given rounding.
    template <int To>
    Decimal<To> rescaled(Rounding rounding) const
    {
        if (!m_valid)
            return Decimal<To>::invalid();
        const auto units = decimal_detail::rescale(m_units, Places, To, rounding);
        return units ? Decimal<To>::fromUnits(*units) : Decimal<To>::invalid();
    }

    constexpr Decimal abs() const { return m_units < 0 ? Decimal(-m_units, m_valid) : *this; }
    constexpr Decimal operator-() const { return Decimal(-m_units, m_valid); }

    friend Decimal operator+(Decimal a, Decimal b) { return combine(a, b, decimal_detail::add); }
    friend Decimal operator-(Decimal a, Decimal b) { return combine(a, b, decimal_detail::subtract); }
    friend Decimal operator*(Decimal a, qint64 n)
    {
        return a.m_valid ? from(decimal_detail::times(a.m_units, n)) : invalid();
    }
    friend Decimal operator*(qint64 n, Decimal a) { return a * n; }
    Decimal &operator+=(Decimal other) { return *this = *this + other; }
    Decimal &operator-=(Decimal other) { return *this = *this - other; }

    // Two invalid values are equal (like two empty optionals); an invalid value
    // is unordered against everything, so <, <=, >, >= with it are false.
    friend constexpr bool operator==(Decimal a, Decimal b)
    {
        return a.m_valid == b.m_valid && (!a.m_valid || a.m_units == b.m_units);
    }
    friend constexpr std::partial_ordering operator<=>(Decimal a, Decimal b)
    {
        if (!a.m_valid || !b.m_valid)
            return std::partial_ordering::unordered;
        return a.m_units <=> b.m_units;
    }

private:
    constexpr explicit Decimal(qint64 units, bool valid = true)
        : m_units(units)
        , m_valid(valid)
    {}
    static constexpr qint64 powerOfTen()
    {
        qint64 p = 1;
        for (int i = 0; i < Places; ++i)
            p *= 10;
        return p;
    }
    static Decimal from(std::optional<qint64> units) { return units ? fromUnits(*units) : invalid(); }
    static Decimal combine(Decimal a, Decimal b, std::optional<qint64> (*op)(qint64, qint64))
    {
        return a.m_valid && b.m_valid ? from(op(a.m_units, b.m_units)) : invalid();
    }

    qint64 m_units = 0;
    bool m_valid = true;
};

// a × b brought to R places with one rounding of the exact product.
template <int R, int A, int B>
Decimal<R> multiply(Decimal<A> a, Decimal<B> b, Rounding rounding)
{
    if (!a.isValid() || !b.isValid())
        return Decimal<R>::invalid();
    const auto units = decimal_detail::multiply(a.units(), A, b.units(), B, R, rounding);
    return units ? Decimal<R>::fromUnits(*units) : Decimal<R>::invalid();
}

// a ÷ b brought to R places with one rounding of the exact quotient; invalid for b = 0.
template <int R, int A, int B>
Decimal<R> divide(Decimal<A> a, Decimal<B> b, Rounding rounding)
{
    if (!a.isValid() || !b.isValid())
        return Decimal<R>::invalid();
    const auto units = decimal_detail::divide(a.units(), A, b.units(), B, R, rounding);
    return units ? Decimal<R>::fromUnits(*units) : Decimal<R>::invalid();
}

using Money = Decimal<2>;
using Quantity = Decimal<4>; // quantities of schedule lines
using Rate = Decimal<4>;     // rates of schedule lines (money per unit)

// Nearest cent, ties away from zero. Only where an amount is meant to be rounded.
template <int P>
Money roundToCents(Decimal<P> value)
{
    return value.template rescaled<2>(Rounding::HalfUp);
}

// A percentage with two places, from 0 to 100; anything outside is invalid.
class Percent {
public:
    constexpr Percent() = default;

    static Percent fromDecimal(Decimal<2> value)
    {
        Percent p;
        p.m_value = value.isValid() && value >= Decimal<2>() && value <= Decimal<2>::fromUnits(10000)
                        ? value
                        : Decimal<2>::invalid();
        return p;
    }
    static Percent fromString(QStringView text) { return fromDecimal(Decimal<2>::fromString(text)); }
    static Percent fromJson(const QJsonValue &value) { return fromDecimal(Decimal<2>::fromJson(value)); }
    static Percent fromVariant(const QVariant &value) { return fromDecimal(Decimal<2>::fromVariant(value)); }

    constexpr bool isValid() const { return m_value.isValid(); }
    constexpr Decimal<2> value() const { return m_value; }
    QString toString() const { return m_value.toString(); }
    std::optional<QJsonValue> toJson() const { return m_value.toJson(); }

    // This share of an amount, rounded once: 12.5 % of 10.00 is 1.25.
    template <int P>
    Decimal<P> of(Decimal<P> amount, Rounding rounding) const
    {
        // 12.34 % is the fraction 0.1234: the same units at four places.
        if (!isValid())
            return Decimal<P>::invalid();
        return multiply<P>(amount, Decimal<4>::fromUnits(m_value.units()), rounding);
    }

    friend constexpr bool operator==(Percent a, Percent b) { return a.m_value == b.m_value; }
    friend constexpr std::partial_ordering operator<=>(Percent a, Percent b)
    {
        return a.m_value <=> b.m_value;
    }

private:
    Decimal<2> m_value;
};

} // namespace wendox
