/*
 * Formats money amounts that come as doubles, strings, JSON values or variants. Each input is
 * first reduced to an Amount: a decimal text, or a mark that it is missing or not a number.
 * formatNumberText then parses that text and rounds it to the wanted places by working on its
 * digit string, not on a double. It writes a sign, the currency and the whole part grouped by
 * commas. The two-place formatCurrency overloads give an empty string for anything that is not a
 * number, and the whole-unit overloads give "- -".
 */
#include "currency.h"

#include <QMetaType>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace wendox {

namespace {

// Larger numbers are not amounts anyone enters; refusing them bounds the work
// a hostile "1e999999999" could cause.
constexpr qsizetype maxIntegerDigits = 400;

// A value as a screen receives it: absent, not a number, or a decimal text.
struct Amount {
    enum Kind { Missing, NotANumber, Number } kind = Missing;
    QString text;
};

Amount amountOf(double value)
{
    if (!std::isfinite(value))
        return {Amount::NotANumber, {}};
    std::array<char, 32> buffer{};
    // to_chars writes the shortest text that reads back as the same double, so 0.1 gives "0.1" and
    // 1e21 gives "1e+21", which the exponent branch of formatNumberText reads.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (written.ec != std::errc())
        return {Amount::NotANumber, {}};
    return {Amount::Number,
            QString::fromLatin1(buffer.data(), static_cast<qsizetype>(written.ptr - buffer.data()))};
}

Amount amountOf(const QString &value)
{
    // Any non-empty text counts as a number here; formatNumberText decides later, and text it
    // refuses falls back to the caller's otherwise.
    if (value.isEmpty())
        return {Amount::Missing, {}};
    return {Amount::Number, value};
}

Amount amountOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {Amount::Missing, {}};
    case QJsonValue::Double:
        return amountOf(value.toDouble());
    case QJsonValue::String:
        return amountOf(value.toString());
    default:
        // Booleans, arrays and objects are not numbers.
        return {Amount::NotANumber, {}};
    }
}

Amount amountOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {Amount::Missing, {}};
    case QMetaType::Double:
        return amountOf(value.toDouble());
    // The float overload writes floats, so 0.1f gives "0.1" rather than the digits of its widened
    // double.
    case QMetaType::Float: {
        const float f = value.toFloat();
        std::array<char, 32> buffer{};
        const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), f);
        if (!std::isfinite(f) || written.ec != std::errc())
            return {Amount::NotANumber, {}};
        return {Amount::Number,
                QString::fromLatin1(buffer.data(), static_cast<qsizetype>(written.ptr - buffer.data()))};
    }
    // Integers go through QString::number on 64-bit values, so every digit is kept.
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return {Amount::Number, QString::number(value.toLongLong())};
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return {Amount::Number, QString::number(value.toULongLong())};
    case QMetaType::QString:
        return amountOf(value.toString());
    case QMetaType::QJsonValue:
        return amountOf(value.toJsonValue());
    default:
        return {Amount::NotANumber, {}};
    }
}

QString format(const Amount &amount, QStringView currency, int fractionDigits, const QString &otherwise)
{
    if (amount.kind != Amount::Number)
        return otherwise;
    return currency_detail::formatNumberText(amount.text, currency, fractionDigits).value_or(otherwise);
}

QString groupThousands(QStringView digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes before each position whose count of remaining digits is a multiple of
        // three: 1234567 gives 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

bool isAsciiDigit(QChar c)
{
    // Accepts only 0 to 9, unlike QChar::isDigit, which also takes digits of other scripts.
    return c >= u'0' && c <= u'9';
}

} // namespace

bool isSupportedCurrency(QStringView code)
{
    return std::any_of(supportedCurrencies.begin(), supportedCurrencies.end(),
                       [code](const Currency &c) { return c.code == code; });
}

QString displayCurrency(QStringView code)
{
    return (isSupportedCurrency(code) ? code : defaultCurrency).toString();
}

QString currencySymbol(QStringView code)
{
    for (const Currency &c : supportedCurrencies) {
        if (c.code == code)
            return c.symbol.toString();
    }
    // Unknown codes give a plain dollar sign.
    return QStringLiteral("$");
}

namespace currency_detail {

std::optional<QString> formatNumberText(QStringView number, QStringView currency, int fractionDigits)
{
    number = number.trimmed();
    qsizetype i = 0;
    const qsizetype n = number.size();
    bool negative = false;
    if (i < n && (number[i] == u'+' || number[i] == u'-')) {
        negative = number[i] == u'-';
        ++i;
    }
    // All mantissa digits, and where the point stands among them.
    QString digits;
    qint64 point = -1;
    for (; i < n; ++i) {
        if (isAsciiDigit(number[i]))
            digits += number[i];
        else if (number[i] == u'.' && point < 0)
            point = digits.size();
        else
            break;
    }
    if (digits.isEmpty())
        return std::nullopt;
    if (point < 0)
        point = digits.size();
    if (i < n && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < n && (number[i] == u'+' || number[i] == u'-')) {
            exponentNegative = number[i] == u'-';
            ++i;
        }
        if (i == n || !isAsciiDigit(number[i]))
            return std::nullopt;
        qint64 exponent = 0;
        // Exponent digits stop adding once the value reaches a million, so a long exponent cannot
        // overflow; the checks below then reject it or turn it into zero.
        for (; i < n && isAsciiDigit(number[i]); ++i) {
            if (exponent < 1'000'000)
                exponent = exponent * 10 + (number[i].unicode() - u'0');
        }
        point += exponentNegative ? -exponent : exponent;
    }
    if (i != n)
        return std::nullopt;

    // Leading zeros are dropped and the point moves with them: "007.5" becomes the digits 75 with
    // the point after one digit.
    while (!digits.isEmpty() && digits.front() == u'0') {
        digits.remove(0, 1);
        --point;
    }
    if (point > maxIntegerDigits)
        return std::nullopt;
    if (digits.isEmpty() || point < -fractionDigits - 1) {
        // Zero, or too small to reach half of the last place shown.
        digits.clear();
        point = 0;
    }
    if (point < 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    }
    // Trace for "-1234.565" to 2 places: digits 1234565, point 4, kept 6; the seventh digit, 5,
    // rounds up, giving 123457 and "-$1,234.57". Padding makes sure the kept digits and the
    // deciding digit exist: "1.5e3" becomes 1500000.
    const qsizetype kept = point + fractionDigits;
    if (digits.size() <= kept)
        digits.append(QString(kept + 1 - digits.size(), u'0'));

    // Nearest, ties away from zero: the first dropped digit decides.
    const bool up = digits[kept] >= u'5';
    digits.truncate(kept);
    if (up) {
        // A carry through nines can add a digit: "9.999" to 2 places becomes 1000 with the point
        // moved to 2, giving "$10.00".
        qsizetype k = kept - 1;
        for (; k >= 0 && digits[k] == u'9'; --k)
            digits[k] = u'0';
        if (k >= 0) {
            digits[k] = QChar(digits[k].unicode() + 1);
        } else {
            digits.prepend(u'1');
            ++point;
        }
    }

    QString out;
    if (negative)
        out += u'-';
    // The default currency is written as "$" and any other supported code as the code and a
    // no-break space; an unsupported code is treated as the default.
    const QStringView code = isSupportedCurrency(currency) ? currency : defaultCurrency;
    if (code == defaultCurrency) {
        out += u'$';
    } else {
        out += code;
        out += QChar(0x00A0);
    }
    const QStringView whole = QStringView(digits).left(point);
    // Values under one have no whole digits and show a single 0: "0.004" gives "$0.00".
    out += whole.isEmpty() ? QStringLiteral("0") : groupThousands(whole);
    if (fractionDigits > 0) {
        out += u'.';
        out += QStringView(digits).mid(point, fractionDigits);
    }
    return out;
}

} // namespace currency_detail

QString formatCurrency(double value, QStringView currency)
{
    // Two decimals; missing or unparsable amounts give an empty string.
    return format(amountOf(value), currency, 2, {});
}

QString formatCurrency(const QString &value, QStringView currency)
{
    return format(amountOf(value), currency, 2, {});
}

QString formatCurrency(const QJsonValue &value, QStringView currency)
{
    return format(amountOf(value), currency, 2, {});
}

QString formatCurrency(const QVariant &value, QStringView currency)
{
    return format(amountOf(value), currency, 2, {});
}

QString formatCurrencyWhole(double value, QStringView currency)
{
    // Whole units with no decimal point; missing or unparsable amounts read "- -".
    return format(amountOf(value), currency, 0, QStringLiteral("- -"));
}

QString formatCurrencyWhole(const QString &value, QStringView currency)
{
    return format(amountOf(value), currency, 0, QStringLiteral("- -"));
}

QString formatCurrencyWhole(const QJsonValue &value, QStringView currency)
{
    return format(amountOf(value), currency, 0, QStringLiteral("- -"));
}

QString formatCurrencyWhole(const QVariant &value, QStringView currency)
{
    return format(amountOf(value), currency, 0, QStringLiteral("- -"));
}

} // namespace wendox
