/*
 * Reads JSON answers with simdjson's On-Demand API. splitJsonObject turns a top-level object into
 * Qt values, but keeps chosen nested fields as byte ranges. RegisterJsonReader streams an array of
 * rows, either the whole answer or one field of it, into a cell vector that is reused for each
 * row. Both first give the text the padding simdjson needs (PaddedInput) and check its bracket and
 * comma shape (malformedAt). They then iterate, validate every value they pass over, and refuse
 * anything after the top value. Failure turns each error into one message, with a byte offset when
 * one is known.
 */
#include "registerjson.h"

#include "utf8text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cstring>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wendox {

namespace ondemand = simdjson::ondemand;
using simdjson::error_code;

namespace {

// Why reading stopped, as a sentence for the log and the tests.
class Failure {
public:
    explicit Failure(QString *out)
        : m_out(out)
    {}
    // Stores the message when a destination was given and always returns false, so callers can
    // write "return fail(...)" directly.
    bool operator()(const QString &what) const
    {
        if (m_out)
            *m_out = what;
        return false;
    }
    bool operator()(error_code code, const char *base, const char *at) const
    {
        QString where;
        // The offset is added only when a position is known and lies at or after the start of the
        // text; a null position gives a message without one.
        if (at && at >= base)
            where = QStringLiteral(" at byte %1").arg(qint64(at - base));
        return (*this)(QStringLiteral("The answer is not valid JSON%1: %2")
                           .arg(where, QString::fromUtf8(simdjson::error_message(code))));
    }

private:
    QString *m_out;
};

// Wraps the bytes without copying them, so the view is valid only while the underlying input or
// parser buffer is.
QByteArrayView view(std::string_view s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A number cell's value. simdjson 3.0 reads some decimals of more than 19
// digits wrongly ("0.1111111111111111111111" as 0.00043): once it has checked
// the number, a long one is read again from its text, rounded as Qt and the
// standard library round it.
error_code numberOf(ondemand::value &value, double *out)
{
    // The token text is kept for the re-read below. It can end in whitespace, which is trimmed
    // before from_chars sees it.
    std::string_view token = value.raw_json_token();
    if (auto e = value.get_double().get(*out))
        return e;
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    // Tokens of up to 20 characters keep simdjson's value. A longer one, such as "0." followed by
    // 23 digits (25 characters), is replaced only when from_chars consumes every character;
    // otherwise the first value stands.
    if (token.size() > 20) {
        double exact = 0;
        const auto [end, result] = std::from_chars(token.data(), token.data() + token.size(), exact);
        if (result == std::errc() && end == token.data() + token.size())
            *out = exact;
    }
    // The result is success even when the re-read is rejected, because get_double has already
    // validated the number.
    return simdjson::SUCCESS;
}

// The bytes of a string token without its quotes, when it has no escapes:
// stage one checked its UTF-8 and that no control character stands
// unescaped, so the text can be taken as it is, without a copy.
bool plainString(std::string_view token, QByteArrayView *out)
{
    // Trailing whitespace is dropped so that end indexes one past the closing quote. A token
    // shorter than two characters, or one not wrapped in quotes, returns false and falls back to
    // get_string.
    size_t end = token.size();
    while (end > 0 && (token[end - 1] == ' ' || token[end - 1] == '\n' || token[end - 1] == '\r' ||
                       token[end - 1] == '\t'))
        --end;
    if (end < 2 || token[0] != '"' || token[end - 1] != '"')
        return false;
    const char *begin = token.data() + 1;
    const size_t length = end - 2;
    // A backslash means an escape that needs simdjson's unescaping. For the token "ab", begin
    // points at a and length is 2.
    if (std::memchr(begin, '\\', length))
        return false;
    *out = QByteArrayView(begin, qsizetype(length));
    return true;
}

class Reader {
public:
    Reader(const char *base, QString *error)
        : m_base(base)
        , m_fail(error)
    {}

    // Checks a value nobody asked for, as a parser that builds a tree would.
    error_code skip(ondemand::value value, int depth = 0)
    {
        // Nesting beyond 512 levels is refused with DEPTH_ERROR instead of recursing further,
        // which bounds the recursion.
        if (depth > 512)
            return simdjson::DEPTH_ERROR;
        ondemand::json_type type;
        if (auto e = value.type().get(type))
            return e;
        switch (type) {
        case ondemand::json_type::object: {
            ondemand::object object;
            if (auto e = value.get_object().get(object))
                return e;
            // Each key is unescaped and each value descended into, so a bad escape or atom
            // anywhere inside a skipped value still fails the read.
            for (auto field : object) {
                std::string_view key;
                if (auto e = field.unescaped_key().get(key))
                    return e;
                ondemand::value inner;
                if (auto e = field.value().get(inner))
                    return e;
                if (auto e = skip(inner, depth + 1))
                    return e;
            }
            return simdjson::SUCCESS;
        }
        case ondemand::json_type::array: {
            ondemand::array array;
            if (auto e = value.get_array().get(array))
                return e;
            for (auto element : array) {
                ondemand::value inner;
                if (auto e = element.get(inner))
                    return e;
                if (auto e = skip(inner, depth + 1))
                    return e;
            }
            return simdjson::SUCCESS;
        }
        case ondemand::json_type::string: {
            std::string_view text;
            return value.get_string().get(text);
        }
        case ondemand::json_type::number: {
            double number;
            return value.get_double().get(number);
        }
        case ondemand::json_type::boolean: {
            bool b;
            return value.get_bool().get(b);
        }
        case ondemand::json_type::null: {
            bool isNull = false;
            // The type is decided from the first character. A token that begins like null but is
            // not exactly null makes is_null give false, and it is refused with N_ATOM_ERROR.
            if (auto e = value.is_null().get(isNull))
                return e;
            return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
        }
        }
        return simdjson::INCORRECT_TYPE;
    }

    // Fills a JsonCell according to the value's JSON type. A string without escapes points into
    // the input itself; an escaped one points into simdjson's unescaped copy. Objects and arrays
    // keep their raw text.
    error_code cell(ondemand::value value, JsonCell *out)
    {
        ondemand::json_type type;
        if (auto e = value.type().get(type))
            return e;
        switch (type) {
        case ondemand::json_type::string: {
            out->kind = JsonCell::Kind::String;
            if (plainString(value.raw_json_token(), &out->text))
                return simdjson::SUCCESS;
            std::string_view text;
            if (auto e = value.get_string().get(text))
                return e;
            out->text = view(text);
            return simdjson::SUCCESS;
        }
        case ondemand::json_type::number:
            out->kind = JsonCell::Kind::Number;
            return numberOf(value, &out->number);
        case ondemand::json_type::boolean:
            out->kind = JsonCell::Kind::Bool;
            return value.get_bool().get(out->boolean);
        case ondemand::json_type::null: {
            out->kind = JsonCell::Kind::Null;
            bool isNull = false;
            if (auto e = value.is_null().get(isNull))
                return e;
            return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
        }
        case ondemand::json_type::object: {
            // Kept as text: the register reads records once per distinct text
            // and checks them then.
            out->kind = JsonCell::Kind::Object;
            ondemand::object object;
            if (auto e = value.get_object().get(object))
                return e;
            std::string_view raw;
            if (auto e = object.raw_json().get(raw))
                return e;
            out->text = view(raw);
            return simdjson::SUCCESS;
        }
        case ondemand::json_type::array: {
            out->kind = JsonCell::Kind::Array;
            ondemand::array array;
            if (auto e = value.get_array().get(array))
                return e;
            std::string_view raw;
            if (auto e = array.raw_json().get(raw))
                return e;
            out->text = view(raw);
            return simdjson::SUCCESS;
        }
        }
        return simdjson::INCORRECT_TYPE;
    }

    const char *m_base;
    Failure m_fail;
};

// The wanted fields by key, with the field met at each position of the
// previous row remembered: rows of one answer mostly list their keys in the
// same order, so most keys are matched by one comparison.
class FieldIndex {
public:
    // emplace keeps the first index stored for a key, so a field name listed twice is filled only
    // in its first column.
    explicit FieldIndex(const QStringList &fields)
    {
        for (qsizetype i = 0; i < fields.size(); ++i)
            m_byKey.emplace(fields[i].toStdString(), int(i));
    }

    // position is the key's ordinal within the current row. With fields id,name, a row listing id
    // then name stores ("id",0) and ("name",1), and the next row in the same order hits both
    // without a hash lookup. An unknown key is cached and returned as -1.
    int find(std::string_view key, size_t position)
    {
        if (position < m_lastAt.size()) {
            const auto &[lastKey, lastField] = m_lastAt[position];
            if (lastKey == key)
                return lastField;
        }
        const auto found = m_byKey.find(std::string(key));
        const int field = found == m_byKey.end() ? -1 : found->second;
        // Positions are met in order 0, 1, 2 within a row, so the resize only adds the current
        // slot, which is overwritten at once.
        if (position >= m_lastAt.size())
            m_lastAt.resize(position + 1, {std::string(), -1});
        m_lastAt[position] = {std::string(key), field};
        return field;
    }

private:
    std::unordered_map<std::string, int> m_byKey;
    std::vector<std::pair<std::string, int>> m_lastAt;
};

} // namespace

namespace {

// These characters end a bare scalar such as a number, true or null: whitespace, JSON structure
// and a quote.
bool endsScalar(char c)
{
    return isJsonSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"';
}

// Where the text's brackets, commas, colons and keys stop standing where JSON
// has them; nullptr when they all do. Strings are skipped and scalars taken
// as runs of other characters: their contents are checked where they are
// read. On-Demand iteration (simdjson 3.0) ends a loop over an object without
// an error at a missing comma, so the shape of the whole text is checked once
// before it is read.
const char *malformedAt(std::string_view text)
{
    // Expect is the token the grammar allows next. The First variants also accept an immediate
    // closing bracket, so {} and [] pass, while a trailing comma as in [1,] or {"a":1,} fails at
    // the bracket.
    enum class Expect { Value, FirstValue, Key, FirstKey, Colon, Next, End };
    std::vector<char> open; // '{' or '[' of each container entered
    Expect expect = Expect::Value;
    const size_t n = text.size();
    size_t i = 0;
    const auto at = [&](size_t index) {
        return text.data() + index;
    };
    const auto afterValue = [&] {
        expect = open.empty() ? Expect::End : Expect::Next;
    };
    // From the opening quote to past the closing one; false when it never closes.
    const auto skipString = [&] {
        // A backslash skips the next character, so an escaped quote does not end the string. The
        // string's contents are not otherwise checked here.
        for (++i; i < n; ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                return ++i, true;
        }
        return false;
    };
    while (i < n) {
        const char c = text[i];
        if (isJsonSpace(c)) {
            ++i;
            continue;
        }
        switch (expect) {
        case Expect::End:
            return at(i);
        case Expect::Colon:
            if (c != ':')
                return at(i);
            ++i;
            expect = Expect::Value;
            break;
        case Expect::FirstKey:
        case Expect::Key:
            if (c == '}' && expect == Expect::FirstKey) {
                open.pop_back();
                ++i;
                afterValue();
                break;
            }
            if (c != '"')
                return at(i);
            // An unclosed string is reported at the end of the text.
            if (!skipString())
                return at(n);
            expect = Expect::Colon;
            break;
        case Expect::Next:
            if (c == ',') {
                ++i;
                // After a comma, an object needs a key and an array needs a value, and neither
                // accepts a closing bracket.
                expect = open.back() == '{' ? Expect::Key : Expect::Value;
                break;
            }
            if (c != (open.back() == '{' ? '}' : ']'))
                return at(i);
            open.pop_back();
            ++i;
            afterValue();
            break;
        case Expect::FirstValue:
        case Expect::Value:
            if (c == ']' && expect == Expect::FirstValue) {
                open.pop_back();
                ++i;
                afterValue();
            } else if (c == '{' || c == '[') {
                // Nesting deeper than 1024 containers is refused at the opening bracket.
                if (open.size() >= 1024)
                    return at(i);
                open.push_back(c);
                ++i;
                expect = c == '{' ? Expect::FirstKey : Expect::FirstValue;
            } else if (c == '"') {
                if (!skipString())
                    return at(n);
                afterValue();
            } else if (endsScalar(c)) {
                return at(i);
            } else {
                // Any other run of characters, such as 12e3 or tru, passes as one scalar; simdjson
                // checks its spelling when the value is read.
                while (i < n && !endsScalar(text[i]))
                    ++i;
                afterValue();
            }
            break;
        }
    }
    // Text that ends while a value, key or closing bracket is still expected fails at its end.
    // This includes empty or whitespace-only text, where expect stays Value.
    return expect == Expect::End ? nullptr : at(n);
}

// Input simdjson may read a little past: in place when the text has room.
class PaddedInput {
public:
    explicit PaddedInput(const QByteArray &text)
    {
        // simdjson may read SIMDJSON_PADDING bytes past the data. Spare QByteArray capacity of
        // that size is used in place; otherwise the text is copied into a padded_string owned by
        // this object, and the view points at that copy.
        if (size_t(text.capacity() - text.size()) >= simdjson::SIMDJSON_PADDING) {
            m_view =
                simdjson::padded_string_view(text.constData(), size_t(text.size()), size_t(text.capacity()));
        } else {
            m_copy = simdjson::padded_string(text.constData(), size_t(text.size()));
            m_view = m_copy;
        }
    }
    const simdjson::padded_string_view &view() const { return m_view; }

private:
    simdjson::padded_string m_copy;
    simdjson::padded_string_view m_view;
};

} // namespace

// Fields named in keepText whose value is an object or array are returned unparsed, as an offset
// and a length from the start of the text. Every other field becomes a QJsonValue. On any error
// the result is nullopt with a message.
std::optional<JsonObjectParts> splitJsonObject(const QByteArray &text, const QStringList &keepText,
                                               QString *error)
{
    Failure fail(error);
    const PaddedInput input(text);
    const char *base = input.view().data();
    Reader reader(base, error);
    // A shape failure is reported as TAPE_ERROR at the offset malformedAt returned, before
    // simdjson iterates at all.
    if (const char *at = malformedAt(std::string_view(base, input.view().length()))) {
        fail(simdjson::TAPE_ERROR, base, at);
        return std::nullopt;
    }
    ondemand::parser parser;
    ondemand::document document;
    if (auto e = parser.iterate(input.view()).get(document)) {
        fail(e, base, nullptr);
        return std::nullopt;
    }
    // Reports the iterator's current position when simdjson can give one, and no position
    // otherwise.
    auto failAt = [&](error_code e) -> std::optional<JsonObjectParts> {
        const char *at = nullptr;
        if (document.current_location().get(at) != simdjson::SUCCESS)
            at = nullptr;
        fail(e, base, at);
        return std::nullopt;
    };
    ondemand::object object;
    if (auto e = document.get_object().get(object))
        return failAt(e);
    JsonObjectParts parts;
    for (auto field : object) {
        std::string_view rawKey;
        if (auto e = field.unescaped_key().get(rawKey))
            return failAt(e);
        const QString key = utf8Text(view(rawKey));
        ondemand::value value;
        if (auto e = field.value().get(value))
            return failAt(e);
        JsonCell cell;
        if (auto e = reader.cell(value, &cell))
            return failAt(e);
        // Only the range of a kept field is recorded. A kept name whose value is a scalar falls
        // through and is converted like any other field.
        if (keepText.contains(key) &&
            (cell.kind == JsonCell::Kind::Object || cell.kind == JsonCell::Kind::Array)) {
            parts.kept.insert(key, {cell.text.data() - base, cell.text.size()});
            continue;
        }
        switch (cell.kind) {
        case JsonCell::Kind::Object:
        case JsonCell::Kind::Array: {
            QJsonParseError parseError;
            // A nested value that is not kept is parsed again by Qt to build a QJsonValue tree; a
            // Qt parse error ends the read with Qt's message.
            const QJsonDocument inner = QJsonDocument::fromJson(
                QByteArray::fromRawData(cell.text.data(), cell.text.size()), &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                fail(QStringLiteral("The answer is not valid JSON: %1").arg(parseError.errorString()));
                return std::nullopt;
            }
            parts.fields.insert(key,
                                inner.isArray() ? QJsonValue(inner.array()) : QJsonValue(inner.object()));
            break;
        }
        case JsonCell::Kind::String:
            parts.fields.insert(key, utf8Text(cell.text));
            break;
        case JsonCell::Kind::Number:
            parts.fields.insert(key, cell.number);
            break;
        case JsonCell::Kind::Bool:
            parts.fields.insert(key, cell.boolean);
            break;
        // Both kinds are stored as a default QJsonValue, which is JSON null.
        case JsonCell::Kind::Null:
        case JsonCell::Kind::Missing:
            parts.fields.insert(key, QJsonValue());
            break;
        }
    }
    // Anything left after the object's closing brace fails with TRAILING_CONTENT at its first
    // byte.
    const char *rest = nullptr;
    if (document.current_location().get(rest) == simdjson::SUCCESS && rest &&
        rest < base + input.view().length()) {
        fail(simdjson::TRAILING_CONTENT, base, rest);
        return std::nullopt;
    }
    return parts;
}

// Reserves the padding after the data so that a later read can use the text in place instead of
// copying it. A QByteArray that already has the room is left as it is.
void keepRoomToRead(QByteArray &text)
{
    if (size_t(text.capacity() - text.size()) < simdjson::SIMDJSON_PADDING)
        text.reserve(text.size() + qsizetype(simdjson::SIMDJSON_PADDING));
}

RegisterJsonReader::RegisterJsonReader(QByteArray text, QString rowsField, QStringList fields)
    : m_text(std::move(text))
    , m_rowsField(std::move(rowsField))
    , m_fields(std::move(fields))
{}

// start receives the row count before any row is passed. onRow then gets each row in array order,
// and every row's cells point at the same vector, which is overwritten for the next row, so the
// callee must copy what it keeps. The first error returns false with a message; rows already
// passed to onRow stay passed.
bool RegisterJsonReader::read(const std::function<void(int)> &start,
                              const std::function<void(const Row &)> &onRow, QString *error)
{
    Failure fail(error);
    // simdjson reads a little past the end of the text: an answer kept with
    // room to spare is read in place, any other is copied once.
    const PaddedInput padded(m_text);
    const simdjson::padded_string_view &input = padded.view();
    const char *base = input.data();
    Reader reader(base, error);

    if (const char *at = malformedAt(std::string_view(base, input.length())))
        return fail(simdjson::TAPE_ERROR, base, at);
    ondemand::parser parser;
    ondemand::document document;
    if (auto e = parser.iterate(input).get(document))
        return fail(e, base, nullptr);
    auto failAt = [&](error_code e) {
        const char *at = nullptr;
        if (document.current_location().get(at) != simdjson::SUCCESS)
            at = nullptr;
        return fail(e, base, at);
    };

    // cells has one slot per wanted field, in the order of m_fields.
    FieldIndex index(m_fields);
    std::vector<JsonCell> cells(size_t(m_fields.size()));
    bool sawRows = false;

    auto readRows = [&](ondemand::array rows) -> bool {
        sawRows = true;
        size_t count = 0;
        // count_elements walks the array once before the loop so that start can size its storage.
        // A count above int's range is refused.
        if (auto e = rows.count_elements().get(count))
            return failAt(e);
        if (count > size_t(std::numeric_limits<int>::max()))
            return fail(QStringLiteral("The answer holds too many rows"));
        start(int(count));
        int r = 0;
        for (auto element : rows) {
            ondemand::value value;
            if (auto e = element.get(value))
                return failAt(e);
            // Every cell is reset so that a field missing from this row reads as a default cell,
            // not as the previous row's value.
            std::fill(cells.begin(), cells.end(), JsonCell());
            Row row;
            row.index = r++;
            row.cells = &cells;
            ondemand::json_type type;
            if (auto e = value.type().get(type))
                return failAt(e);
            // A row that is not an object is still validated, then passed on with empty cells and
            // without isObject being set, so row.index keeps matching the array position.
            if (type != ondemand::json_type::object) {
                if (auto e = reader.skip(value))
                    return failAt(e);
                onRow(row);
                continue;
            }
            const char *begin = value.raw_json_token().data();
            ondemand::object object;
            if (auto e = value.get_object().get(object))
                return failAt(e);
            size_t position = 0;
            for (auto field : object) {
                ondemand::field current;
                if (auto e = std::move(field).get(current))
                    return failAt(e);
                // A key without escapes is taken where it stands: unescaping
                // every key of every row would fill the parser's buffer.
                std::string_view key;
                // raw() starts after the key's opening quote, and the key ends at the next quote.
                // A backslash before that quote, as in a\"b, sends the key through unescaped_key
                // instead.
                const char *raw = current.key().raw();
                const auto *quote =
                    static_cast<const char *>(std::memchr(raw, '"', size_t(base + input.length() - raw)));
                if (quote && !std::memchr(raw, '\\', size_t(quote - raw))) {
                    key = std::string_view(raw, size_t(quote - raw));
                } else if (auto e = current.unescaped_key().get(key)) {
                    return failAt(e);
                }
                ondemand::value inner = current.value();
                // position counts every field of this row, unwanted ones included, so FieldIndex
                // sees each key at its ordinal.
                const int wanted = index.find(key, position++);
                // Unwanted values are skipped but still checked. If a wanted key appears twice in
                // a row, the later value overwrites its cell.
                if (auto e = wanted < 0 ? reader.skip(inner) : reader.cell(inner, &cells[size_t(wanted)]))
                    return failAt(e);
            }
            // The iterator now stands on what follows the row: its text ends
            // at the last "}" before that.
            const char *after = nullptr;
            if (document.current_location().get(after) != simdjson::SUCCESS)
                after = base + input.length();
            // Walks back over whitespace and the comma or bracket that follows the row, to just
            // past its closing brace. In [{"a":1} , {...}], length covers {"a":1} exactly.
            while (after > begin && after[-1] != '}')
                --after;
            row.isObject = true;
            // begin and length are byte offsets from the start of the answer text, so the row's
            // raw JSON can be cut out of it later.
            row.begin = begin - base;
            row.length = after - begin;
            onRow(row);
        }
        // A loop that ended early without an error fails here, instead of passing fewer rows than
        // start announced.
        if (r != int(count))
            return fail(QStringLiteral("The answer's rows could not be read"));
        return true;
    };

    ondemand::json_type topType;
    if (auto e = document.type().get(topType))
        return failAt(e);
    // With no rows field, the answer itself must be the array of rows.
    if (m_rowsField.isEmpty()) {
        if (topType != ondemand::json_type::array)
            return fail(QStringLiteral("The answer is not a list of rows"));
        ondemand::array rows;
        if (auto e = document.get_array().get(rows))
            return failAt(e);
        if (!readRows(rows))
            return false;
    } else {
        if (topType != ondemand::json_type::object)
            return fail(QStringLiteral("The answer is not a JSON object"));
        ondemand::object top;
        if (auto e = document.get_object().get(top))
            return failAt(e);
        const std::string rowsKey = m_rowsField.toStdString();
        for (auto field : top) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return failAt(e);
            ondemand::value value;
            if (auto e = field.value().get(value))
                return failAt(e);
            // Other keys are skipped but checked, and so is any occurrence of the rows key after
            // one has been read; only the first non-null occurrence is read.
            if (key != rowsKey || sawRows) {
                if (auto e = reader.skip(value))
                    return failAt(e);
                continue;
            }
            ondemand::json_type type;
            if (auto e = value.type().get(type))
                return failAt(e);
            // A null rows field counts as no rows, like an absent one. sawRows stays false, so a
            // later occurrence of the key could still be read.
            if (type == ondemand::json_type::null) {
                if (auto e = reader.skip(value))
                    return failAt(e);
                continue;
            }
            if (type != ondemand::json_type::array)
                return fail(QStringLiteral("The answer's \"%1\" is not a list of rows").arg(m_rowsField));
            ondemand::array rows;
            if (auto e = value.get_array().get(rows))
                return failAt(e);
            if (!readRows(rows))
                return false;
        }
        // No list at all is an empty register.
        if (!sawRows)
            start(0);
    }
    // Nothing may follow the answer.
    const char *rest = nullptr;
    // As in splitJsonObject, bytes after the top value fail with the offset of the first one. On
    // every successful read, start has been called exactly once.
    if (document.current_location().get(rest) == simdjson::SUCCESS && rest && rest < base + input.length())
        return fail(simdjson::TRAILING_CONTENT, base, rest);
    return true;
}

} // namespace wendox
