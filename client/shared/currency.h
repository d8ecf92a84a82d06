#pragma once

#include "decimal.h"

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <array>

namespace wendox {

struct Currency {
    QStringView code;
    QStringView symbol;
    QStringView label;
};

// The display currencies an organisation can choose, in the order they are offered.
inline constexpr std::array<Currency, 14> supportedCurrencies{{
    {u"AUD", u"$", u"AUD - Australian Dollar"},
    {u"USD", u"$", u"USD - US Dollar"},
    {u"EUR", u"€", u"EUR - Euro"},
    {u"GBP", u"£", u"GBP - British Pound"},
    {u"JPY", u"¥", u"JPY - Japanese Yen"},
    {u"INR", u"₹", u"INR - Indian Rupee"},
    {u"KRW", u"₩", u"KRW - South Korean Won"},
    {u"RUB", u"₽", u"RUB - Russian Ruble"},
    {u"THB", u"฿", u"THB - Thai Baht"},
    {u"VND", u"₫", u"VND - Vietnamese Dong"},
    {u"TRY", u"₺", u"TRY - Turkish Lira"},
    {u"CAD", u"$", u"CAD - Canadian Dollar"},
    {u"NZD", u"$", u"NZD - New Zealand Dollar"},
    {u"SGD", u"$", u"SGD - Singapore Dollar"},
}};

inline constexpr QStringView defaultCurrency = u"AUD";

// Codes are matched exactly ("usd" is not supported).
bool isSupportedCurrency(QStringView code);
// The code itself when supported, otherwise "AUD".
QString displayCurrency(QStringView code);
// "$" for a code outside the list.
QString currencySymbol(QStringView code);

// Amounts written the way the "en-AU" locale writes a currency amount with
// exactly two decimals: "$1,234.50", "-$0.50", "USD 1,234.50" (no-break space
// after the code). Extra digits are rounded to the nearest cent, ties away
// from zero, for display only. The sign of the value is kept, so a negative
// amount that shows as zero still reads "-$0.00". An unsupported currency is
// shown as "AUD".
//
// Missing values (null, undefined, empty text, invalid variant) give an empty
// text, and so do values that are not numbers (unreadable text, booleans,
// NaN, infinities, an invalid Decimal). Texts and numbers are read as exact
// decimals: a double through its shortest round-trip text, so 1.005 shows as
// "$1.01".
template <int P>
QString formatCurrency(Decimal<P> value, QStringView currency = defaultCurrency);
QString formatCurrency(double value, QStringView currency = defaultCurrency);
QString formatCurrency(const QString &value, QStringView currency = defaultCurrency);
QString formatCurrency(const QJsonValue &value, QStringView currency = defaultCurrency);
QString formatCurrency(const QVariant &value, QStringView currency = defaultCurrency);

// The same with no decimals ("$1,235", halves away from zero); "- -" for a
// missing value or one that is not a number.
template <int P>
QString formatCurrencyWhole(Decimal<P> value, QStringView currency = defaultCurrency);
QString formatCurrencyWhole(double value, QStringView currency = defaultCurrency);
QString formatCurrencyWhole(const QString &value, QStringView currency = defaultCurrency);
QString formatCurrencyWhole(const QJsonValue &value, QStringView currency = defaultCurrency);
QString formatCurrencyWhole(const QVariant &value, QStringView currency = defaultCurrency);

namespace currency_detail {
// Formats a plain decimal text ("-1234.5", "1e+21"); nothing when it is not one.
std::optional<QString> formatNumberText(QStringView number, QStringView currency, int fractionDigits);
} // namespace currency_detail

template <int P>
QString formatCurrency(Decimal<P> value, QStringView currency)
{
    if (!value.isValid())
        return {};
    return currency_detail::formatNumberText(value.toString(), currency, 2).value_or(QString());
}

template <int P>
QString formatCurrencyWhole(Decimal<P> value, QStringView currency)
{
    if (!value.isValid())
        return QStringLiteral("- -");
    return currency_detail::formatNumberText(value.toString(), currency, 0).value_or(QStringLiteral("- -"));
}

} // namespace wendox
