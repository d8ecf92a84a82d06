/*
 * Builds NativeData outcomes, decodes service answers into them, and writes and reads stored
 * copies of answers. Both decoders accept only an object whose "success" is exactly true, and they
 * strip that field. decodeTextAnswer works on an object that was already split, so the answer's
 * raw text travels beside its fields. storedEntryText and parseStoredEntry form a pair: the raw
 * text is spliced into the JSON unquoted, and on reading it is located by splitJsonObject rather
 * than parsed.
 */
#include "screenanswer.h"

#include <QJsonDocument>
#include <cmath>

namespace wendox {

NativeData NativeData::of(QJsonObject data)
{
    NativeData out;
    // Each factory sets only the fields its kind uses; the rest keep their defaults.
    out.kind = Kind::Data;
    out.data = std::move(data);
    return out;
}

NativeData NativeData::httpError(int status, QString message)
{
    NativeData out;
    out.kind = Kind::HttpError;
    out.status = status;
    out.message = std::move(message);
    return out;
}

NativeData NativeData::redirect(QString location)
{
    NativeData out;
    out.kind = Kind::Redirect;
    // A redirect always carries status 302.
    out.status = 302;
    out.location = std::move(location);
    return out;
}

NativeData NativeData::failure(QString message)
{
    NativeData out;
    out.kind = Kind::Failure;
    out.message = std::move(message);
    return out;
}

namespace screendata {

namespace {

QString textKey()
{
    return QStringLiteral("text");
}

// When a copy was saved, in milliseconds since the epoch. The store may hand
// back anything: a time no clock gives (not finite, or beyond the range of
// qint64) reads as 0, the oldest there is.
qint64 savedAtOf(const QJsonValue &value)
{
    const double milliseconds = value.toDouble();
    // The 9e15 bound lies well inside qint64's range, so the conversion cannot overflow. NaN or
    // 1e300 give 0.
    return std::isfinite(milliseconds) && std::abs(milliseconds) < 9.0e15 ? qint64(milliseconds) : 0;
}

NativeData invalidAnswer()
{
    return NativeData::httpError(500, QStringLiteral("Invalid response from server."));
}

NativeData unexpectedAnswer()
{
    return NativeData::httpError(500, QStringLiteral("Unexpected response from server."));
}

} // namespace

NativeData decodeAnswer(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The parse error is checked before the type: text that is not JSON gets the "Invalid"
    // message, and valid JSON that is not an object gets the "Unexpected" one.
    if (error.error != QJsonParseError::NoError)
        return invalidAnswer();
    QJsonObject body = document.object();
    // Comparing with QJsonValue(true) rejects a missing "success" and any non-boolean value, such
    // as 1 or "true".
    if (!document.isObject() || body.value(QStringLiteral("success")) != QJsonValue(true))
        return unexpectedAnswer();
    body.remove(QStringLiteral("success"));
    return NativeData::of(std::move(body));
}

NativeData decodeTextAnswer(const std::optional<JsonObjectParts> &parts, QByteArray bytes)
{
    if (!parts)
        return invalidAnswer();
    QJsonObject fields = parts->fields;
    if (fields.value(QStringLiteral("success")) != QJsonValue(true))
        return unexpectedAnswer();
    fields.remove(QStringLiteral("success"));
    NativeData out = NativeData::of(std::move(fields));
    out.text = std::move(bytes);
    return out;
}

QByteArray storedEntryText(const StoredEntry &entry)
{
    const QJsonObject object{{QStringLiteral("savedAt"), double(entry.savedAt)},
                             {QStringLiteral("value"), entry.value}};
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!entry.text.isEmpty()) {
        // Compact output ends in '}'. Dropping it lets the raw text be appended as a "text"
        // member: {"savedAt":1,"value":{}} becomes {"savedAt":1,"value":{},"text":...}.
        bytes.chop(1);
        bytes += ",\"" + textKey().toUtf8() + "\":" + entry.text + '}';
    }
    return bytes;
}

std::optional<StoredEntry> parseStoredEntry(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // The "text" member is kept as a byte span rather than parsed; the other fields are read as
    // JSON.
    const std::optional<JsonObjectParts> parts = splitJsonObject(bytes, {textKey()});
    if (!parts)
        return std::nullopt;
    const QJsonValue value = parts->fields.value(QStringLiteral("value"));
    if (!value.isObject())
        return std::nullopt;
    // The text stays empty when no "text" member was kept.
    StoredEntry entry{savedAtOf(parts->fields.value(QStringLiteral("savedAt"))), value.toObject(), {}};
    if (const auto kept = parts->kept.constFind(textKey()); kept != parts->kept.constEnd()) {
        // kept holds an offset and a length into bytes.
        entry.text = bytes.mid(kept->first, kept->second);
        keepRoomToRead(entry.text);
    }
    return entry;
}

} // namespace screendata

} // namespace wendox
