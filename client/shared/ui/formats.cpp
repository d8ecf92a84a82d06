/*
 * Formats wraps the shared currency, date, plural, number and badge formatters, filling in
 * defaults for empty or unknown arguments, so that callers can pass plain variants and strings.
 */
#include "formats.h"

#include "currency.h"
#include "dateformat.h"
#include "numberformat.h"
#include "plural.h"
#include "statusbadge.h"

#include <QDateTime>

namespace wendox {

namespace {

QString currencyOrDefault(const QString &currency)
{
    // An empty code means the app's default currency.
    return currency.isEmpty() ? defaultCurrency.toString() : currency;
}

} // namespace

QString Formats::currency(const QVariant &value, const QString &currency)
{
    return formatCurrency(value, currencyOrDefault(currency));
}

QString Formats::currencyWhole(const QVariant &value, const QString &currency)
{
    return formatCurrencyWhole(value, currencyOrDefault(currency));
}

QString Formats::date(const QVariant &value, const QString &style)
{
    // An unknown style name falls back to Medium.
    return formatDate(value, dateStyleFromName(style).value_or(DateStyle::Medium));
}

QString Formats::dateTime(const QVariant &value)
{
    return formatDateTime(value, {DateStyle::Medium, TimeStyle::Short});
}

QString Formats::registerDate(const QVariant &value)
{
    // A value is first tried as a plain calendar day, either a QDate or text read as one.
    const QDate day = value.typeId() == QMetaType::QDate ? value.toDate() : parsePlainDate(value.toString());
    if (day.isValid())
        return formatRegisterDate(day);
    // Otherwise it is read as a moment and shown as its local day, so a moment near midnight UTC
    // can land on a neighbouring day.
    const QDateTime moment = value.typeId() == QMetaType::QDateTime
                                 ? value.toDateTime()
                                 : parseMoment(normaliseDateText(value.toString()));
    return formatRegisterDate(moment.toLocalTime().date());
}

QString Formats::statusBadgeStyle(const QString &status)
{
    return badgeStyleName(wendox::statusBadgeStyle(status));
}

QString Formats::count(qint64 count, const QString &singular, const QString &plural)
{
    // An empty plural calls the two-argument form.
    return plural.isEmpty() ? countText(count, singular) : countText(count, singular, plural);
}

QString Formats::fileSize(double bytes)
{
    return formatFileSize(bytes);
}

QString Formats::percentage(double value)
{
    return formatPercentage(value);
}

} // namespace wendox
