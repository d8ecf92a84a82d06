// The register's reader of service answers (simdjson On-Demand) against Qt's
// JSON reader: every answer it reads is valid JSON, and each row's index and
// wanted fields, and a record's text, are what Qt reads there.

#include "registerjson.h"

#include "utf8text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using wendox::JsonCell;

const QStringList wanted{QStringLiteral("id"),   QStringLiteral("name"), QStringLiteral("amount"),
                         QStringLiteral("done"), QStringLiteral("tags"), QStringLiteral("author")};

QJsonValue parsedText(QByteArrayView text)
{
    const QJsonDocument inner = QJsonDocument::fromJson(text.toByteArray());
    if (inner.isArray())
        return inner.array();
    if (inner.isObject())
        return inner.object();
    __builtin_trap();
}

bool sameCell(const JsonCell &cell, const QJsonValue &value)
{
    switch (cell.kind) {
    case JsonCell::Kind::Missing:
        return value.isUndefined();
    case JsonCell::Kind::Null:
        return value.isNull();
    case JsonCell::Kind::Bool:
        return value.isBool() && value.toBool() == cell.boolean;
    case JsonCell::Kind::Number:
        return value.isDouble() && value.toDouble() == cell.number;
    case JsonCell::Kind::String:
        return value.isString() && value.toString() == wendox::utf8Text(cell.text);
    case JsonCell::Kind::Object:
    case JsonCell::Kind::Array:
        return parsedText(cell.text) == value;
    }
    return false;
}

// A record row as Qt reads its text alone.
QJsonValue rowValue(const QByteArray &text, const wendox::RegisterJsonReader::Row &row)
{
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + text.mid(row.begin, row.length) + ']');
    if (!wrapped.isArray() || wrapped.array().size() != 1)
        __builtin_trap();
    return wrapped.array().at(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where the rows are: the whole text, or its "rows" field.
    const QString rowsField = data[0] & 1 ? QStringLiteral("rows") : QString();
    QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 2)
        wendox::keepRoomToRead(text);

    // Qt's JSON drops U+FEFF that leads a text (QString::fromUtf8 takes it for
    // a byte order mark) and then no longer finds a key that held it.
    const bool qtComparable = !text.contains("\xEF\xBB\xBF");
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Where the wanted records and lists lie, for a text read in place: those
    // are found, not read, and checked when the register reads them.
    const bool inPlace = text.capacity() - text.size() >= 64;
    std::vector<std::pair<qsizetype, qsizetype>> found;
    const QJsonArray rows =
        rowsField.isEmpty() ? document.array() : document.object().value(rowsField).toArray();
    int count = -1;
    int next = 0;
    wendox::RegisterJsonReader reader(text, rowsField, wanted);
    QString error;
    const bool ok = reader.read(
        [&](int rowCount) { count = rowCount; },
        [&](const wendox::RegisterJsonReader::Row &row) {
            for (const JsonCell &cell : *row.cells)
                if (inPlace && (cell.kind == JsonCell::Kind::Object || cell.kind == JsonCell::Kind::Array))
                    found.emplace_back(cell.text.data() - text.constData(), cell.text.size());
            // Rows may be handed over before a fault further on is met.
            if (document.isNull())
                return;
            if (row.index != next++ || row.index >= rows.size())
                __builtin_trap();
            const QJsonValue value = rows.at(row.index);
            if (row.isObject != value.isObject())
                __builtin_trap();
            if (row.isObject && rowValue(text, row) != value)
                __builtin_trap();
            const QJsonObject object = value.toObject();
            for (qsizetype i = 0; i < wanted.size(); ++i)
                if (qtComparable && !sameCell(row.cells->at(size_t(i)), object.value(wanted[i])))
                    __builtin_trap();
        },
        &error);
    if (ok && document.isNull()) {
        // Valid JSON once the found records and lists are taken out.
        if (!inPlace)
            return 0;
        QByteArray rest = text;
        std::sort(found.begin(), found.end());
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            rest.replace(it->first, it->second, "null");
        QJsonParseError restError;
        // Qt refuses numbers a double cannot hold ("1e-99999"); simdjson reads
        // them as 0 or refuses them, as JSON leaves it to each reader.
        // A field given twice leaves only its last value found, so an earlier
        // one may still be what Qt refuses: then only found cells may explain it.
        if (QJsonDocument::fromJson(rest, &restError).isNull() &&
            restError.error != QJsonParseError::IllegalNumber && found.empty())
            __builtin_trap();
    } else if (ok) {
        if (count != rows.size() || next != count)
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
