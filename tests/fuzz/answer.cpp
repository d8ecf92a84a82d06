// Service answers as the client reads them: the failure envelope of a refused
// call, a data endpoint's envelope, an answer split around the list a register
// reads from the text, and the copies of answers kept on this machine. The
// split agrees with Qt's JSON reader on every answer it accepts, and an
// accepted answer kept as a copy reads back as it was.

#include "failure.h"
#include "screenanswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdint>

namespace {

using namespace wendox;

const QString listField = QStringLiteral("rows");

// What Qt reads from the kept field's text, alone.
QJsonValue keptValue(const QByteArray &bytes, const JsonObjectParts &parts)
{
    const auto kept = parts.kept.constFind(listField);
    if (kept == parts.kept.constEnd())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument inner = QJsonDocument::fromJson(bytes.mid(kept->first, kept->second));
    if (inner.isArray())
        return inner.array();
    if (inner.isObject())
        return inner.object();
    __builtin_trap(); // a kept text that is no list or object
}

void checkSplit(const QByteArray &bytes, const std::optional<JsonObjectParts> &parts)
{
    if (!parts)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        __builtin_trap(); // split what is no JSON object
    QJsonObject whole = document.object();
    const QJsonValue kept = keptValue(bytes, *parts);
    if (!kept.isUndefined()) {
        if (whole.value(listField) != kept)
            __builtin_trap();
        whole.remove(listField);
    }
    if (whole != parts->fields)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const ServiceFailure failure = failureFromBody(bytes, QStringLiteral("Failed to save"));
    if (failure.message.isEmpty())
        __builtin_trap();
    for (const QString &message : failure.fieldErrors)
        if (message.isEmpty())
            __builtin_trap();

    const NativeData answer = screendata::decodeAnswer(bytes);
    if (answer.ok() == (answer.status != 0) || answer.data.contains(QStringLiteral("success")))
        __builtin_trap();

    // Split as the text arrives (copied for the reader) and with room to read in place.
    const std::optional<JsonObjectParts> copied = splitJsonObject(bytes, {listField});
    checkSplit(bytes, copied);
    QByteArray roomy = bytes;
    keepRoomToRead(roomy);
    const std::optional<JsonObjectParts> inPlace = splitJsonObject(roomy, {listField});
    if (copied.has_value() != inPlace.has_value() || (copied && copied->fields != inPlace->fields))
        __builtin_trap();

    const NativeData textAnswer = screendata::decodeTextAnswer(copied, bytes);
    if (textAnswer.ok()) {
        const qint64 savedAt = size >= 4 ? qint64(data[0]) << 40 | qint64(data[1]) << 24 | data[2] << 8 | data[3]
                                         : 0;
        const screendata::StoredEntry entry{savedAt, textAnswer.data, textAnswer.text};
        const QByteArray stored = screendata::storedEntryText(entry);
        const std::optional<screendata::StoredEntry> back =
            screendata::parseStoredEntry(QString::fromUtf8(stored));
        if (!back || back->savedAt != savedAt || back->value != entry.value || back->text != entry.text)
            __builtin_trap();
    }

    // A copy on this machine may be anything the store gives back.
    if (const auto entry = screendata::parseStoredEntry(QString::fromUtf8(bytes)); entry && !entry->text.isEmpty()) {
        if (!QJsonDocument::fromJson(entry->text).isObject() && !QJsonDocument::fromJson(entry->text).isArray())
            __builtin_trap();
    }
    return 0;
}
