#pragma once

#include "registerjson.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The service's answers and the copies kept of them, as bytes: what a screen
// reads from the service or from this machine's store, and nothing else.

namespace wendox {

// The outcome of reading a screen's data: the data, or a failure the screen
// shows. Every failure carries the status and the text of the fixed table.
struct NativeData {
    enum class Kind {
        Data,
        HttpError, // a status the service or its answer amounts to
        Redirect,  // the session ended: `location` is where to go
        Failure,   // no HTTP error at all (cancelled, a fetcher's own fault)
    };
    Kind kind = Kind::Failure;
    QJsonObject data;
    // The answer's JSON text, for a screen that reads its list from the text
    // itself (a register): `data` then holds the answer's other fields.
    QByteArray text;
    int status = 0;
    QString message;
    QString location;

    bool ok() const { return kind == Kind::Data; }
    static NativeData of(QJsonObject data);
    static NativeData httpError(int status, QString message);
    static NativeData redirect(QString location);
    static NativeData failure(QString message);
};

namespace screendata {

// A data endpoint's answer read whole: its fields without `success`; a 500
// with "Invalid response from server." when it is no JSON, and with
// "Unexpected response from server." when it is not an object whose
// `success` is true.
NativeData decodeAnswer(const QByteArray &bytes);
// The same for an answer split around the list its screen reads from the
// text (`parts` from splitJsonObject, nothing when it did not split): the
// answer's other fields in `data`, `bytes` in `text`.
NativeData decodeTextAnswer(const std::optional<JsonObjectParts> &parts, QByteArray bytes);

// A copy as it is kept: when it was saved, the data, and for a screen that
// reads its list from the answer's text, that text.
struct StoredEntry {
    qint64 savedAt = 0;
    QJsonObject value;
    QByteArray text;
};

// The kept form: {"savedAt", "value", "text"}, the answer's text written as it
// came (it was checked as JSON when it arrived), not as a string.
QByteArray storedEntryText(const StoredEntry &entry);
// The entry, or nothing when it does not parse. The answer's text is found,
// not read: its screen reads it.
std::optional<StoredEntry> parseStoredEntry(const QString &text);

} // namespace screendata

} // namespace wendox
