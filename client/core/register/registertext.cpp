/*
 * Turns JSON cell values, column ids, dates and numbers into the texts a register shows, exports
 * and sorts by. compactJsonText and registerDisplayText both write numbers through jsNumberText,
 * so a number reads the same in a cell and in an export. registerDisplayText also calls itself on
 * a record's name. naturalCompare and naturalCompareFolded share one template, which differs only
 * in whether each character is case-folded as it is compared.
 */
#include "registertext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace wendox {

QString jsNumberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // -0 compares equal to 0, so it also gives "0".
    if (value == 0)
        return QStringLiteral("0");
    const double magnitude = std::abs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21)
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    // "1e-07" reads "1e-7" in JavaScript.
    QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf(u'e');
    // digits skips the 'e' and the exponent's sign; zeros go from there only while another digit
    // follows, so "1e+21" is kept and the exponent never becomes empty.
    qsizetype digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == u'0')
        text.remove(digits, 1);
    return text;
}

QString compactJsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return jsNumberText(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null and undefined give a null string.
    return {};
}

QString registerDisplayText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        QString text = value.toString();
        // An empty text is still a value, unlike a missing one.
        if (text.isNull())
            text = QLatin1String("");
        return text;
    }
    case QJsonValue::Double:
        return jsNumberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object: {
        const QJsonObject record = value.toObject();
        // The name goes through this same function, so a numeric name such as 5 shows as "5"; an
        // empty or missing name falls through.
        const QString name = registerDisplayText(record.value(QLatin1String("name")));
        if (!name.isEmpty())
            return name;
        const QJsonValue first = record.value(QLatin1String("firstName"));
        const QJsonValue last = record.value(QLatin1String("lastName"));
        // Either part alone is enough: {"firstName": "Ann"} gives "Ann " with the space still
        // appended.
        if ((first.isString() && !first.toString().isEmpty()) ||
            (last.isString() && !last.toString().isEmpty()))
            return first.toString() + u' ' + last.toString();
        return compactJsonText(value);
    }
    case QJsonValue::Array:
        return compactJsonText(value);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // Null and undefined leave the switch with a null string, so a missing value stays
        // distinct from an empty text.
        break;
    }
    return {};
}

QString humaniseColumnId(const QString &id)
{
    QString out;
    out.reserve(id.size() + 4);
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id[i];
        // Every capital after the first character starts a word, so consecutive capitals split
        // apart: "pageID" gives "Page I D".
        if (i > 0 && c.isUpper())
            out += u' ';
        out += i == 0 ? c.toUpper() : c;
    }
    return out;
}

namespace {

bool isDigit(QChar c)
{
    // Only ASCII digits form number runs; other digits compare as ordinary characters.
    return c >= u'0' && c <= u'9';
}

} // namespace

namespace {

// Walks both texts in step, comparing whole digit runs as numbers and anything else one UTF-16
// unit at a time; with Fold, each unit is case-folded first. exactA and exactB serve only to break
// a final tie.
template <bool Fold>
int naturalCompareImpl(QStringView a, QStringView b, QStringView exactA, QStringView exactB)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = isDigit(a[i]);
        const bool db = isDigit(b[j]);
        if (da && db) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Compare the runs by value: without leading zeros, the longer is larger.
            qsizetype si = i;
            qsizetype sj = j;
            // si + 1 < ei keeps the last digit, so a run of only zeros such as "000" still has the
            // value 0 with length one.
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            // "12" against "9": lengths 2 and 1, so "12" sorts after; "12" against "19" has equal
            // lengths and is settled below at '2' < '9'.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            // "007" after "7": more leading zeros last, so the order is total.
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // A digit against a non-digit: the digit sorts first, so "2a" comes before "a".
        if (da != db)
            return da ? -1 : 1;
        const char16_t ca = Fold ? a[i].toCaseFolded().unicode() : a[i].unicode();
        const char16_t cb = Fold ? b[j].toCaseFolded().unicode() : b[j].unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text ran out first: it is a prefix of the other and sorts first, e.g. "Item" before
    // "Item 2".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal ignoring case: order by the exact text, so distinct texts never tie.
    const int exact = exactA.compare(exactB);
    return exact < 0 ? -1 : exact > 0 ? 1 : 0;
}

} // namespace

int naturalCompare(QStringView a, QStringView b)
{
    return naturalCompareImpl<true>(a, b, a, b);
}

// No folding per character here, as foldedA and foldedB are already folded; a and b still decide
// ties.
int naturalCompareFolded(QStringView foldedA, QStringView foldedB, QStringView a, QStringView b)
{
    return naturalCompareImpl<false>(foldedA, foldedB, a, b);
}

QString localDateText(QDate date, const QLocale &locale)
{
    if (!date.isValid())
        return {};
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Short formats carry two-digit years; dates in exports keep all four.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    // "d/M/yy" becomes "d/M/yyyy"; a format that already has "yyyy", or has no year, is used as it
    // is.
    return locale.toString(date, format);
}

} // namespace wendox
