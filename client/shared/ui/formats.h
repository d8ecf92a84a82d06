#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace wendox {

// The shared formatters for screens, so that no page writes an amount, a date
// or a count by hand: the same texts as the registers and the PDFs.
class Formats : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "$1,234.50"; empty for a missing value. `currency` defaults to "AUD".
    Q_INVOKABLE static QString currency(const QVariant &value, const QString &currency = QString());
    // "$1,235"; "- -" for a missing value.
    Q_INVOKABLE static QString currencyWhole(const QVariant &value, const QString &currency = QString());
    // Styles "full", "long", "medium" (default), "short", "ordinal".
    Q_INVOKABLE static QString date(const QVariant &value, const QString &style = QString());
    // "Mar 6, 2024, 10:30 AM".
    Q_INVOKABLE static QString dateTime(const QVariant &value);
    // As registers write them: "06 Mar 2024".
    Q_INVOKABLE static QString registerDate(const QVariant &value);
    // "default", "secondary", "destructive" or "outline" for a free status text.
    Q_INVOKABLE static QString statusBadgeStyle(const QString &status);
    // "1 item", "3 items"; the plural is the singular with "s" when not given.
    Q_INVOKABLE static QString count(qint64 count, const QString &singular,
                                     const QString &plural = QString());
    // "11.3 MB".
    Q_INVOKABLE static QString fileSize(double bytes);
    // "42.5%".
    Q_INVOKABLE static QString percentage(double value);
};

} // namespace wendox
