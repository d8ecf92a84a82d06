#pragma once

#include <QDate>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QStringView>

// Texts a register shows or matches on, written the way the service's other
// clients write them so that values compare equal everywhere.
namespace wendox {

// A number as JavaScript writes it: shortest round-trip digits, no exponent
// below 10^21, "0" for -0.
QString jsNumberText(double value);

// A cell value as the value lists show it: a text as it is, a number or
// boolean as text, a record by its name, else "{firstName} {lastName}", else
// its JSON text; other values as JSON text. Missing values give a null string.
QString registerDisplayText(const QJsonValue &value);

// JSON text of an object or array, as a CSV export writes it.
QString compactJsonText(const QJsonValue &value);

// "revisionDate" reads "Revision Date": split before each capital letter,
// the first letter in upper case.
QString humaniseColumnId(const QString &id);

// Natural order ignoring case: "Item 2" before "item 10"; digit runs compare
// by value and come before other text at the same place.
int naturalCompare(QStringView a, QStringView b);
// The same on texts already case-folded, with their originals for ties.
int naturalCompareFolded(QStringView foldedA, QStringView foldedB, QStringView a, QStringView b);

// A date in the local short date format with a four-digit year ("6/3/2024" in en-AU).
QString localDateText(QDate date, const QLocale &locale = QLocale());

} // namespace wendox
