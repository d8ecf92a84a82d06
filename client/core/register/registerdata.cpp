#include "registerdata.h"

#include "dateformat.h"
#include "registertext.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <numeric>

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

QJsonValue fieldValue(const QJsonObject &row, const QStringList &path)
{
    if (path.size() == 1)
        return row.value(path.first());
    QJsonValue value = row;
    for (const QString &key : path) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(key);
    }
    return value;
}

// A date value: a plain date is a calendar day; anything else a moment.
struct DateCell {
    QDate day;
    qint64 moment = RegisterData::noMoment;
};

DateCell dateCell(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (const QDate day = parsePlainDate(text); day.isValid())
            return {day, QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()};
        const QDateTime moment = parseMoment(normaliseDateText(text));
        if (moment.isValid())
            return {moment.toLocalTime().date(), moment.toMSecsSinceEpoch()};
    } else if (value.isDouble() && std::isfinite(value.toDouble())) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC);
        return {moment.toLocalTime().date(), moment.toMSecsSinceEpoch()};
    }
    return {};
}

QStringList cellValues(const RegisterColumn &definition, const QJsonObject &row, const QJsonValue &value)
{
    if (definition.values)
        return definition.values(row);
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

std::vector<qint32> naturalRanks(const QStringList &texts)
{
    std::vector<qint32> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qint32 a, qint32 b) { return naturalCompare(texts[a], texts[b]) < 0; });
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
    data->m_rowCount = n;
    data->m_rows = rows;
    data->m_definitions = columns;
    data->m_columns.resize(size_t(columns.size()));

    std::vector<QJsonObject> objects;
    objects.reserve(size_t(n));
    for (const QJsonValue &row : rows)
        objects.push_back(row.toObject());

    data->m_rowIds.reserve(n);
    for (int r = 0; r < n; ++r) {
        QString id = registerDisplayText(objects[size_t(r)].value(rowIdField));
        if (id.isNull() || data->m_rowIndex.contains(id))
            id = u'#' + QString::number(r); // rows without an id still select one by one
        data->m_rowIndex.insert(id, r);
        data->m_rowIds.append(id);
    }

    for (qsizetype c = 0; c < columns.size(); ++c) {
        const RegisterColumn &definition = columns[c];
        Column &column = data->m_columns[size_t(c)];
        column.definition = definition;
        column.derived = std::make_unique<Column::Derived>();
        data->m_columnIndex.insert(definition.id, int(c));
        if (isRegisterSpecialColumn(definition.id))
            continue;

        const QStringList path = (definition.field.isEmpty() ? definition.id : definition.field).split(u'.');
        const auto valueOf = [&](const QJsonObject &row) {
            return definition.value ? definition.value(row) : fieldValue(row, path);
        };
        const QJsonValue first = n > 0 ? valueOf(objects[0]) : QJsonValue();
        column.firstRowNumber = first.isDouble();
        column.firstRowString = first.isString();
        column.multiValue = definition.multiValue;
        if (definition.filterKind)
            column.filterKind = *definition.filterKind;
        else if (definition.id == QLatin1String("dateModified") ||
                 definition.id == QLatin1String("revisionDate"))
            column.filterKind = RegisterFilterKind::DateRange;
        else if (column.firstRowNumber)
            column.filterKind = RegisterFilterKind::NumberRange;
        const bool dates = definition.dateValue || column.filterKind == RegisterFilterKind::DateRange;

        column.cells.resize(size_t(n), -1);
        if (dates)
            column.moments.assign(size_t(n), noMoment);
        if (column.multiValue)
            column.valueStart.assign(size_t(n) + 1, 0);

        Interner texts;
        Interner values;
        bool anyNumber = false;
        for (int r = 0; r < n; ++r) {
            const QJsonObject &row = objects[size_t(r)];
            const QJsonValue value = valueOf(row);
            if (value.isDouble()) {
                if (!anyNumber) {
                    column.numbers.assign(size_t(n), std::nan(""));
                    column.minNumber = column.maxNumber = value.toDouble();
                    anyNumber = true;
                }
                const double number = value.toDouble();
                column.numbers[size_t(r)] = number;
                column.minNumber = std::min(column.minNumber, number);
                column.maxNumber = std::max(column.maxNumber, number);
            }
            QString text;
            if (dates) {
                const DateCell date = dateCell(value);
                column.moments[size_t(r)] = date.moment;
                if (definition.dateValue)
                    text = date.day.isValid() ? localDateText(date.day) : registerDisplayText(value);
                if (r == 0)
                    column.firstRowDate = definition.dateValue && date.day.isValid();
            }
            if (column.multiValue) {
                QStringList cellTexts = cellValues(definition, row, value);
                cellTexts.removeDuplicates();
                for (const QString &v : std::as_const(cellTexts))
                    column.valueIds.push_back(values.id(v, column.values));
                column.valueStart[size_t(r) + 1] = qint32(column.valueIds.size());
                if (!cellTexts.isEmpty())
                    text = cellTexts.join(QLatin1String(", "));
            } else if (!definition.dateValue) {
                text = registerDisplayText(value);
            }
            if (!text.isNull())
                column.cells[size_t(r)] = texts.id(text, column.texts);
            if (value.isObject() || value.isArray()) {
                if (column.exportTexts.empty())
                    column.exportTexts.resize(size_t(n));
                column.exportTexts[size_t(r)] = compactJsonText(value);
            }
        }
        column.valueIndex = column.multiValue ? values.take() : texts.take();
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

QString RegisterData::exportText(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    if (!c.exportTexts.empty() && !c.exportTexts[size_t(row)].isNull())
        return c.exportTexts[size_t(row)];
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
