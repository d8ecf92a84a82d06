#include "registerdata.h"

#include "currency.h"
#include "dateformat.h"
#include "numberformat.h"
#include "registertext.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace wendox {

struct RegisterData::Column::Derived {
    std::once_flag foldOnce;
    std::vector<QString> folded;
    std::once_flag textRankOnce;
    std::vector<qint32> textRanks;
    std::once_flag valueRankOnce;
    std::vector<qint32> valueRanks;
};

namespace {

class Interner {
public:
    qint32 id(const QString &text, QStringList &texts)
    {
        const auto it = m_index.constFind(text);
        if (it != m_index.constEnd())
            return *it;
        const qint32 id = qint32(texts.size());
        texts.append(text);
        m_index.insert(text, id);
        return id;
    }
    QHash<QString, qint32> take() { return std::move(m_index); }

private:
    QHash<QString, qint32> m_index;
};

QJsonValue walk(QJsonValue value, const QStringList &path, qsizetype from)
{
    for (qsizetype i = from; i < path.size(); ++i) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(path[i]);
    }
    return value;
}

struct DateCell {
    QDate day;
    qint64 moment = RegisterData::noMoment;
    QString text; // as a date or date-time column shows it
};

// A date value: a plain date is a calendar day; anything else a moment,
// shown in the computer's time zone.
DateCell dateCell(const QJsonValue &value, RegisterCellFormat format)
{
    const bool shown = format == RegisterCellFormat::Date || format == RegisterCellFormat::DateTime;
    const auto fromMoment = [&](const QDateTime &moment) {
        DateCell cell{QDate(), moment.toMSecsSinceEpoch(), {}};
        if (shown) {
            const QDateTime local = moment.toLocalTime();
            cell.day = local.date();
            cell.text = format == RegisterCellFormat::DateTime ? formatRegisterDateTime(local)
                                                               : formatRegisterDate(cell.day);
        }
        return cell;
    };
    if (value.isString()) {
        const QString text = value.toString();
        if (const QDate day = parsePlainDate(text); day.isValid())
            return {day, QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(),
                    shown ? formatRegisterDate(day) : QString()};
        const QDateTime moment = parseMoment(normaliseDateText(text));
        if (moment.isValid())
            return fromMoment(moment);
    } else if (value.isDouble() && std::isfinite(value.toDouble())) {
        return fromMoment(QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC));
    }
    return {};
}

bool isNumberFormat(RegisterCellFormat format)
{
    return format == RegisterCellFormat::Money || format == RegisterCellFormat::FileSize ||
           format == RegisterCellFormat::Percentage;
}

// A number as a column of numbers shows it.
QString numberCellText(const RegisterColumn &definition, double number)
{
    switch (definition.format) {
    case RegisterCellFormat::Money:
        return formatCurrencyWhole(number, definition.currency);
    case RegisterCellFormat::FileSize:
        return formatFileSize(number);
    case RegisterCellFormat::Percentage:
        return formatPercentage(number);
    default:
        return jsNumberText(number);
    }
}

QStringList elementTexts(const QJsonValue &value)
{
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            const QString text = registerDisplayText(element);
            if (!text.isNull())
                out.append(text);
        }
    } else {
        const QString text = registerDisplayText(value);
        if (!text.isNull())
            out.append(text);
    }
    return out;
}

// Reads one column's cells, row after row.
class ColumnBuilder {
public:
    ColumnBuilder(RegisterData::Column &column, int rowCount)
        : m_c(column)
        , m_definition(column.definition)
        , m_rowCount(rowCount)
        , m_shownAsDate(m_definition.format == RegisterCellFormat::Date ||
                        m_definition.format == RegisterCellFormat::DateTime)
        , m_dates(m_shownAsDate || column.filterKind == RegisterFilterKind::DateRange)
    {
        m_c.cells.assign(size_t(rowCount), -1);
        if (m_dates)
            m_c.moments.assign(size_t(rowCount), RegisterData::noMoment);
        if (m_c.multiValue)
            m_c.valueStart.assign(size_t(rowCount) + 1, 0);
    }

    // The cell of a single-value column, or of a multi-value column whose
    // values come from its cell.
    void add(int row, const QJsonValue &value)
    {
        if (value.isDouble())
            addNumber(row, value.toDouble());
        if (m_dates) {
            const DateCell date = dateCell(value, m_definition.format);
            m_c.moments[size_t(row)] = date.moment;
            if (m_shownAsDate) {
                if (row == 0)
                    m_c.firstRowDate = date.day.isValid();
                if (date.day.isValid()) {
                    setText(row, date.text);
                    endValues(row);
                    return;
                }
            }
        }
        if (isNumberFormat(m_definition.format) && !m_c.multiValue) {
            // Amounts also travel as decimal texts ("1234.50"): they count as numbers too.
            bool isNumber = value.isDouble();
            double number = value.toDouble();
            if (value.isString())
                number = value.toString().trimmed().toDouble(&isNumber);
            if (isNumber && std::isfinite(number)) {
                if (!value.isDouble())
                    addNumber(row, number);
                setText(row, numberCellText(m_definition, number));
                return;
            }
        }
        if (value.isObject() || value.isArray()) {
            addJson(row, value);
            return;
        }
        if (m_c.multiValue) {
            addValues(row, elementTexts(value));
            return;
        }
        const QString text = registerDisplayText(value);
        if (!text.isNull())
            setText(row, text);
    }

    // A multi-value cell given as its values.
    void addValues(int row, QStringList texts)
    {
        texts.removeDuplicates();
        for (const QString &v : std::as_const(texts))
            m_c.valueIds.push_back(m_values.id(v, m_c.values));
        if (!texts.isEmpty())
            setText(row, texts.join(QLatin1String(", ")));
        endValues(row);
    }

    void finish() { m_c.valueIndex = m_c.multiValue ? m_values.take() : m_texts.take(); }

private:
    struct Shown {
        qint32 text = -1;
        std::vector<qint32> values;
    };

    void addNumber(int row, double number)
    {
        if (m_c.numbers.empty()) {
            m_c.numbers.assign(size_t(m_rowCount), std::nan(""));
            m_c.minNumber = m_c.maxNumber = number;
        }
        m_c.numbers[size_t(row)] = number;
        m_c.minNumber = std::min(m_c.minNumber, number);
        m_c.maxNumber = std::max(m_c.maxNumber, number);
    }

    void setText(int row, const QString &text) { m_c.cells[size_t(row)] = m_texts.id(text, m_c.texts); }

    void endValues(int row)
    {
        if (m_c.multiValue)
            m_c.valueStart[size_t(row) + 1] = qint32(m_c.valueIds.size());
    }

    // Records and lists repeat (the same author on many rows): each distinct
    // one is read and written out once.
    void addJson(int row, const QJsonValue &value)
    {
        if (m_c.jsonCells.empty())
            m_c.jsonCells.assign(size_t(m_rowCount), -1);
        qint32 id = m_jsonIndex.value(value, -1);
        if (id < 0) {
            id = qint32(m_c.jsonTexts.size());
            m_jsonIndex.insert(value, id);
            m_c.jsonTexts.append(compactJsonText(value));
            Shown shown;
            if (m_c.multiValue) {
                QStringList texts = elementTexts(value);
                texts.removeDuplicates();
                for (const QString &v : std::as_const(texts))
                    shown.values.push_back(m_values.id(v, m_c.values));
                if (!texts.isEmpty())
                    shown.text = m_texts.id(texts.join(QLatin1String(", ")), m_c.texts);
            } else {
                shown.text = m_texts.id(registerDisplayText(value), m_c.texts);
            }
            m_shown.push_back(std::move(shown));
        }
        m_c.jsonCells[size_t(row)] = id;
        const Shown &shown = m_shown[size_t(id)];
        m_c.cells[size_t(row)] = shown.text;
        if (m_c.multiValue)
            m_c.valueIds.insert(m_c.valueIds.end(), shown.values.begin(), shown.values.end());
        endValues(row);
    }

    RegisterData::Column &m_c;
    const RegisterColumn &m_definition;
    int m_rowCount;
    bool m_shownAsDate;
    bool m_dates;
    Interner m_texts;
    Interner m_values;
    QHash<QJsonValue, qint32> m_jsonIndex;
    std::vector<Shown> m_shown;
};

std::vector<qint32> naturalRanks(const QStringList &texts)
{
    // Folded once, not in every comparison.
    std::vector<QString> folded;
    folded.reserve(size_t(texts.size()));
    for (const QString &t : texts)
        folded.push_back(t.toCaseFolded());
    std::vector<qint32> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
        return naturalCompareFolded(folded[size_t(a)], folded[size_t(b)], texts[a], texts[b]) < 0;
    });
    std::vector<qint32> ranks(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        ranks[size_t(order[i])] = qint32(i);
    return ranks;
}

} // namespace

RegisterData::RegisterData() = default;
RegisterData::~RegisterData() = default;

std::shared_ptr<const RegisterData>
RegisterData::build(const QJsonArray &rows, const QList<RegisterColumn> &columns, const QString &rowIdField)
{
    auto data = std::make_shared<RegisterData>();
    const int n = int(rows.size());
    const auto columnCount = size_t(columns.size());
    data->m_rowCount = n;
    data->m_rows = rows;
    data->m_definitions = columns;
    data->m_columns.resize(columnCount);

    // The fields every column reads. Each row is read in one pass over its
    // keys: looking fields up by name one by one costs several times more.
    struct Slot {
        size_t column;
        size_t field;
        QStringList path;
    };
    QHash<QString, QList<int>> slotsByKey;
    std::vector<Slot> fieldSlots;
    std::vector<std::vector<QJsonValue>> fieldValues(columnCount);
    auto addSlot = [&](size_t column, const QString &fieldPath) {
        const QStringList path = fieldPath.split(u'.');
        slotsByKey[path.first()].append(int(fieldSlots.size()));
        fieldSlots.push_back({column, fieldValues[column].size(), path});
        fieldValues[column].emplace_back(QJsonValue::Undefined);
    };
    for (size_t c = 0; c < columnCount; ++c) {
        const RegisterColumn &definition = columns[qsizetype(c)];
        Column &column = data->m_columns[c];
        column.definition = definition;
        column.derived = std::make_unique<Column::Derived>();
        column.multiValue = definition.multiValue || definition.format == RegisterCellFormat::Tags;
        if (definition.filterKind)
            column.filterKind = *definition.filterKind;
        else if (definition.id == QLatin1String("dateModified") ||
                 definition.id == QLatin1String("revisionDate"))
            column.filterKind = RegisterFilterKind::DateRange;
        data->m_columnIndex.insert(definition.id, int(c));
        if (isRegisterSpecialColumn(definition.id))
            continue;
        if (definition.multiValue && !definition.fields.isEmpty()) {
            for (const QString &field : definition.fields)
                addSlot(c, field);
        } else if (!definition.value && !(definition.multiValue && definition.values)) {
            addSlot(c, definition.field.isEmpty() ? definition.id : definition.field);
        }
    }
    const int idSlot = int(fieldSlots.size());
    slotsByKey[rowIdField].append(idSlot);

    std::vector<std::optional<ColumnBuilder>> builders(columnCount);
    data->m_rowIds.reserve(n);
    for (int r = 0; r < n; ++r) {
        const QJsonObject row = rows.at(r).toObject();
        for (auto &values : fieldValues)
            std::fill(values.begin(), values.end(), QJsonValue(QJsonValue::Undefined));
        QJsonValue idValue(QJsonValue::Undefined);
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            const auto found = slotsByKey.constFind(it.key());
            if (found == slotsByKey.constEnd())
                continue;
            for (const int slot : *found) {
                if (slot == idSlot) {
                    idValue = it.value();
                    continue;
                }
                const Slot &s = fieldSlots[size_t(slot)];
                fieldValues[s.column][s.field] = walk(it.value(), s.path, 1);
            }
        }

        QString id = registerDisplayText(idValue);
        if (id.isNull() || data->m_rowIndex.contains(id))
            id = u'#' + QString::number(r); // rows without an id still select one by one
        data->m_rowIndex.insert(id, r);
        data->m_rowIds.append(id);

        for (size_t c = 0; c < columnCount; ++c) {
            const RegisterColumn &definition = columns[qsizetype(c)];
            if (isRegisterSpecialColumn(definition.id))
                continue;
            Column &column = data->m_columns[c];
            const QJsonValue value = definition.value         ? definition.value(row)
                                     : fieldValues[c].empty() ? QJsonValue(QJsonValue::Undefined)
                                                              : fieldValues[c].front();
            if (r == 0) {
                // The first row decides how the column filters.
                column.firstRowNumber =
                    value.isDouble() || (isNumberFormat(definition.format) && value.isString() && [&] {
                        bool ok = false;
                        value.toString().trimmed().toDouble(&ok);
                        return ok;
                    }());
                column.firstRowString = value.isString();
                if (!definition.filterKind && column.filterKind == RegisterFilterKind::Values &&
                    column.firstRowNumber)
                    column.filterKind = RegisterFilterKind::NumberRange;
                builders[c].emplace(column, n);
            }
            ColumnBuilder &builder = *builders[c];
            if (definition.multiValue && !definition.fields.isEmpty()) {
                QStringList texts;
                for (const QJsonValue &v : fieldValues[c]) {
                    const QString text = registerDisplayText(v);
                    if (!text.isEmpty())
                        texts.append(text);
                }
                builder.addValues(r, texts);
            } else if (definition.multiValue && definition.values) {
                builder.addValues(r, definition.values(row));
            } else {
                builder.add(r, value);
            }
        }
    }
    for (auto &builder : builders) {
        if (builder)
            builder->finish();
    }
    return data;
}

QJsonObject RegisterData::row(int row) const
{
    return m_rows.at(row).toObject();
}

QString RegisterData::text(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    if (c.cells.empty())
        return {};
    const qint32 id = c.cells[size_t(row)];
    return id < 0 ? QString() : c.texts[id];
}

QStringList RegisterData::cellValues(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    QStringList out;
    if (!c.multiValue || c.valueStart.empty())
        return out;
    for (qint32 i = c.valueStart[size_t(row)]; i < c.valueStart[size_t(row) + 1]; ++i)
        out.append(c.values[c.valueIds[size_t(i)]]);
    return out;
}

QString RegisterData::exportText(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    if (!c.jsonCells.empty() && c.jsonCells[size_t(row)] >= 0)
        return c.jsonTexts[c.jsonCells[size_t(row)]];
    QString t = text(row, column);
    return t.isNull() ? QLatin1String("") : t;
}

bool RegisterData::isNumber(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    return !c.numbers.empty() && !std::isnan(c.numbers[size_t(row)]);
}

const std::vector<QString> &RegisterData::foldedValues(int column) const
{
    const Column &c = m_columns[size_t(column)];
    std::call_once(c.derived->foldOnce, [&c] {
        const QStringList &values = c.filterValues();
        c.derived->folded.reserve(size_t(values.size()));
        for (const QString &v : values)
            c.derived->folded.push_back(v.toCaseFolded());
    });
    return c.derived->folded;
}

const std::vector<qint32> &RegisterData::textRanks(int column) const
{
    const Column &c = m_columns[size_t(column)];
    std::call_once(c.derived->textRankOnce, [&c] { c.derived->textRanks = naturalRanks(c.texts); });
    return c.derived->textRanks;
}

const std::vector<qint32> &RegisterData::valueRanks(int column) const
{
    const Column &c = m_columns[size_t(column)];
    if (!c.multiValue)
        return textRanks(column);
    std::call_once(c.derived->valueRankOnce, [&c] { c.derived->valueRanks = naturalRanks(c.values); });
    return c.derived->valueRanks;
}

} // namespace wendox
