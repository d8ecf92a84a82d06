#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace wendox {

// One field of a row as the answer's text holds it. Texts are views into the
// answer (or, for a text with escapes, into the reader's own buffer) and stay
// valid until read() returns.
struct JsonCell {
    enum class Kind : quint8 { Missing, Null, Bool, Number, String, Object, Array };
    Kind kind = Kind::Missing;
    bool boolean = false;
    double number = 0;
    // A string's UTF-8 text; an object's or array's JSON text as written.
    QByteArrayView text;
};

// Reads a register's rows straight from a service answer's JSON text with
// simdjson's On-Demand parser: no document tree is built, each row's wanted
// fields are handed over as they are met. Everything else in the text is
// checked too, so a malformed answer fails as a whole.
// Gives a text the spare room after its end that the reader needs to read it
// in place, without a copy: cheap right after the text was read, while
// nothing else shares it.
void keepRoomToRead(QByteArray &text);

// A JSON object's text read field by field, without a tree of the whole: the
// objects and lists of the fields named in `keepText` are not read, only
// found (the rows of a register, which it reads itself, checking them then);
// the other fields are read as JSON. Nothing, with `error` set, when the text
// is no valid JSON object.
struct JsonObjectParts {
    QJsonObject fields;
    // Where each kept field's value lies in the text: offset and length.
    QHash<QString, std::pair<qsizetype, qsizetype>> kept;
};
std::optional<JsonObjectParts> splitJsonObject(const QByteArray &text, const QStringList &keepText,
                                               QString *error = nullptr);

class RegisterJsonReader {
public:
    struct Row {
        int index = 0;
        bool isObject = false;
        // Where the row's JSON text lies in the answer.
        qsizetype begin = 0;
        qsizetype length = 0;
        // One cell per wanted field, in the order given.
        const std::vector<JsonCell> *cells = nullptr;
    };

    // `rowsField` names the answer's field holding the rows; empty when the
    // text is the list of rows itself. `fields` are the top-level keys of a row
    // that are wanted.
    RegisterJsonReader(QByteArray text, QString rowsField, QStringList fields);

    // Calls `start` once with the number of rows, then `row` for each row in
    // order. False with `error` set when the text is not valid JSON or holds
    // no list where the rows should be; the callbacks may have run by then.
    bool read(const std::function<void(int rowCount)> &start, const std::function<void(const Row &)> &row,
              QString *error);

private:
    QByteArray m_text;
    QString m_rowsField;
    QStringList m_fields;
};

} // namespace wendox
