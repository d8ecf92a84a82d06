// Service answers as the client reads them: the failure envelope of a refused
// call, a data endpoint's envelope, an answer split around the list a register
// reads from the text, and the copies of answers kept on this machine. The
// split agrees with Qt's JSON reader on every answer it accepts (the list it
// only finds aside), and an accepted answer kept as a copy reads back as it was.

#include "failure.h"
#include "screenanswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdint>

namespace {

using namespace wendox;

const QString listField = QStringLiteral("rows");

// The fields split from the answer are what Qt reads in it. The kept list is
// only found, not read (its register reads and checks it): Qt reads the
// answer with the list's text taken out.
void checkSplit(const QByteArray &bytes, const std::optional<JsonObjectParts> &parts)
{
    // Qt's JSON drops U+FEFF that leads a text (QString::fromUtf8 takes it for
    // a byte order mark) and then no longer finds a key that held it.
    if (!parts || bytes.contains("\xEF\xBB\xBF"))
        return;
    QByteArray rest = bytes;
    if (const auto kept = parts->kept.constFind(listField); kept != parts->kept.constEnd()) {
        // Its brackets are counted, not matched: "[...}" is found too.
        const char first = bytes.at(kept->first);
        const char last = bytes.at(kept->first + kept->second - 1);
        if ((first != '[' && first != '{') || (last != ']' && last != '}'))
            __builtin_trap(); // a kept text that is no list or object
        rest.replace(kept->first, kept->second, "null");
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(rest, &error);
    // Qt refuses numbers a double cannot hold ("1e-99999"), which JSON leaves
    // to each reader.
    if (error.error == QJsonParseError::IllegalNumber)
        return;
    if (error.error != QJsonParseError::NoError || !document.isObject())
        __builtin_trap(); // split what is no JSON object
    QJsonObject whole = document.object();
    if (parts->kept.contains(listField))
        whole.remove(listField);
    // Key by key: Qt keeps a whole number as an integer, the split as a
    // double, and QJsonObject's == tells those apart where QJsonValue's does not.
    if (whole.keys() != parts->fields.keys())
        __builtin_trap();
    for (auto it = whole.constBegin(); it != whole.constEnd(); ++it)
        if (it.value() != parts->fields.value(it.key()))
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
    // Qt's JSON keeps no U+FEFF that leads a key (see checkSplit).
    if (textAnswer.ok() && !bytes.contains("\xEF\xBB\xBF")) {
        const qint64 savedAt =
            size >= 4 ? qint64(data[0]) << 40 | qint64(data[1]) << 24 | data[2] << 8 | data[3] : 0;
        const screendata::StoredEntry entry{savedAt, textAnswer.data, textAnswer.text};
        const QByteArray stored = screendata::storedEntryText(entry);
        const std::optional<screendata::StoredEntry> back =
            screendata::parseStoredEntry(QString::fromUtf8(stored));
        if (!back || back->savedAt != savedAt || back->value != entry.value || back->text != entry.text)
            __builtin_trap();
    }

    // A copy on this machine may be anything the store gives back; its answer
    // text, found like the list, is a list or an object to its register.
    if (const auto entry = screendata::parseStoredEntry(QString::fromUtf8(bytes));
        entry && !entry->text.isEmpty()) {
        const char first = entry->text.front();
        const char last = entry->text.back();
        if ((first != '[' && first != '{') || (last != ']' && last != '}'))
            __builtin_trap();
    }
    return 0;
}
