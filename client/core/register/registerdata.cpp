/*
 * Turns a register's JSON answer into a column-oriented table that is read afterwards but not
 * changed. `build` first turns each column's field paths into slots over a shared list of
 * top-level keys. A `RegisterJsonReader` then calls `onStart` once with the row count and `onRow`
 * for each row. `onRow` settles the row's id, and `addCells` passes each column's cell to that
 * column's `ColumnBuilder`, created on row 0, where the first row also decides how the column
 * filters. The builders store small integer ids into per-column lists of distinct texts, plus
 * numbers, moments, multi-value ranges and record JSON, all through one `BuildContext` whose arena
 * keeps copied bytes alive until the build ends. The const accessors read these arrays;
 * `rowIndex`, `valueId`, `foldedValues` and the rank functions fill their tables on first use
 * under `std::call_once`.
 */
#include "registerdata.h"

#include "currency.h"
#include "dateformat.h"
#include "numberformat.h"
#include "registerjson.h"
#include "registertext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>

namespace wendox {

// Tables the const accessors build on first use. Each has its own `once_flag`, so concurrent first
// calls build a table once, and one table being built does not wait on another.
struct RegisterData::Column::Derived {
    std::once_flag indexOnce;
    QHash<QString, qint32> index; // filter value -> its index
    std::once_flag foldOnce;
    std::vector<QString> folded;
    std::once_flag textRankOnce;
    std::vector<qint32> textRanks;
    std::once_flag valueRankOnce;
    std::vector<qint32> valueRanks;
};

namespace {

// Bytes that must outlive the texts they were made for (number texts, joined
// values): kept in large blocks, never moved.
class Arena {
public:
    // The returned view points into memory that is never moved or freed while the arena lives, so
    // callers may keep it. A text over a quarter of a block (16 KiB) gets an allocation of its
    // own, so a large text cannot leave most of a block unused.
    QByteArrayView keep(QByteArrayView bytes)
    {
        const auto size = size_t(bytes.size());
        if (size > blockSize / 4) {
            m_large.push_back(std::make_unique<char[]>(size));
            std::memcpy(m_large.back().get(), bytes.data(), size);
            return {m_large.back().get(), bytes.size()};
        }
        // A text that does not fit starts a new block. The rest of the old block is left unused:
        // with 60 KiB used, a 5 KiB text needs 65 KiB, so it opens a new block and 4 KiB of the
        // old one stays empty.
        if (m_blocks.empty() || m_used + size > blockSize) {
            m_blocks.push_back(std::make_unique<char[]>(blockSize));
            m_used = 0;
        }
        char *at = m_blocks.back().get() + m_used;
        std::memcpy(at, bytes.data(), size);
        m_used += size;
        return {at, bytes.size()};
    }
    // The UTF-8 conversion is a temporary that is gone after the call; only the arena's copy
    // remains, and the returned view points at that copy.
    QByteArrayView keep(const QString &text) { return keep(QByteArrayView(text.toUtf8())); }

private:
    static constexpr size_t blockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_large;
    size_t m_used = 0;
};

// A cell's text as UTF-8, or none for a missing value.
struct Utf8 {
    QByteArrayView bytes;
    // A default `Utf8` means a missing value. `utf8Of` always marks its result present, even for
    // zero bytes, so an empty text and a missing one stay apart.
    bool null = true;
};

// Wraps bytes whose lifetime the caller vouches for (answer text or arena copy); nothing is
// copied.
Utf8 utf8Of(QByteArrayView bytes)
{
    return {bytes, false};
}

QString stringOf(QByteArrayView utf8)
{
    // An empty text is still a value, unlike a missing one.
    return utf8.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(utf8);
}

// Byte strings to small integers, for the millions of look-ups one answer
// takes. Open addressing over a power-of-two table of 8-byte slots (a part of
// the key's hash and where the key is kept), so that a look-up touches one
// small slot and compares keys only when their hashes match. The keys' bytes
// must outlive the index.
class ByteIndex {
public:
    // Ids are whatever the caller inserts; `find` and `findOrInsert` never make ids themselves.
    static constexpr qint32 absent = -1;

    qint32 find(QByteArrayView key) const { return find(key, hashOf(key)); }
    qint32 find(QByteArrayView key, quint64 hash) const
    {
        // An index that has never been inserted into has no slots and a mask of zero, so it
        // answers absent before any probing.
        if (m_slots.empty())
            return absent;
        // The low bits of the hash choose the slot and the high 32 bits are the stored tag, so the
        // tag adds bits the position lacks. Probing is linear. It ends at an empty slot, which
        // always exists because the table is kept at most half full.
        const auto tag = quint32(hash >> 32);
        for (size_t i = size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            const Slot slot = m_slots[i];
            if (slot.entry == noEntry)
                return absent;
            if (slot.tag == tag && equal(m_entries[slot.entry], key))
                return m_entries[slot.entry].id;
        }
    }

    // The key's id, or `id` after inserting it.
    qint32 findOrInsert(QByteArrayView key, qint32 id, bool *inserted)
    {
        return findOrInsert(key, hashOf(key), id, inserted);
    }

    // With the key's hash already at hand (see prefetch).
    qint32 findOrInsert(QByteArrayView key, quint64 hash, qint32 id, bool *inserted)
    {
        // Keeps the table at most half full. A 16-slot table takes its 8th entry, since (7+1)*2 =
        // 16 is not over 16. The 9th gives (8+1)*2 = 18, so the table grows to 32 first. The first
        // insert grows the empty table to 16.
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            grow();
        const auto tag = quint32(hash >> 32);
        for (size_t i = size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.entry == noEntry) {
                slot = {tag, quint32(m_entries.size())};
                // The entry stores the caller's pointer, not a copy. That is why key bytes must
                // outlive the index, and why `rebaseLast` exists for keys whose bytes are
                // temporary.
                m_entries.push_back({key.data(), qint32(key.size()), id});
                *inserted = true;
                return id;
            }
            if (slot.tag == tag && equal(m_entries[slot.entry], key)) {
                *inserted = false;
                return m_entries[slot.entry].id;
            }
        }
    }

    // Starts loading the slot a key with this hash is looked up in. A row's
    // look-ups go to some twenty tables too large for the caches: asked for
    // together, their slots arrive together instead of one after another.
    void prefetch(quint64 hash) const
    {
        // `__builtin_prefetch` is a GCC/Clang hint: it may start a cache load but changes no
        // result.
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[size_t(hash) & m_mask]);
    }

    // Points the key inserted last at other bytes (equal to the first).
    void rebaseLast(const char *data) { m_entries.back().data = data; }

    static quint64 hashOf(QByteArrayView key)
    {
        // Eight bytes at a time, each mixed in by a multiplication; the end
        // mix spreads the bits over the whole word.
        const auto *p = reinterpret_cast<const unsigned char *>(key.data());
        size_t n = size_t(key.size());
        // The key's length is mixed into the seed. The tail is zero-padded, so without the length
        // "ab" and "ab\0" would hash alike.
        quint64 h = 0x9e3779b97f4a7c15ull ^ (quint64(n) * 0xff51afd7ed558ccdull);
        while (n >= 8) {
            quint64 chunk;
            std::memcpy(&chunk, p, 8);
            h = (h ^ (chunk * 0xc4ceb9fe1a85ec53ull)) * 0x87c37b91114253d5ull;
            h ^= h >> 29;
            p += 8;
            n -= 8;
        }
        quint64 tail = 0;
        // The last 0 to 7 bytes go into a zeroed word. A 5-byte key skips the loop, and all five
        // of its bytes end up here. An empty key copies nothing and hashes only its seed.
        std::memcpy(&tail, p, n);
        h = (h ^ (tail * 0xc4ceb9fe1a85ec53ull)) * 0x87c37b91114253d5ull;
        // Final avalanche, so the low bits used for the slot position depend on every input bit.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }

private:
    // An empty slot holds this value as its entry index.
    static constexpr quint32 noEntry = 0xffffffffu;
    struct Slot {
        quint32 tag = 0;
        quint32 entry = noEntry;
    };
    // Sixteen bytes: the hash is worked out again when the table grows.
    struct Entry {
        const char *data;
        qint32 size;
        qint32 id;
    };

    // Sizes are compared first, so `memcmp` only runs over two ranges of the same length.
    static bool equal(const Entry &entry, QByteArrayView key)
    {
        return entry.size == key.size() && std::memcmp(entry.data, key.data(), size_t(key.size())) == 0;
    }

    // Rebuilds the slot array from the entry list in insertion order, hashing each key again
    // because entries do not store hashes. Entries and their ids are untouched, so ids stay valid
    // across growth. Nothing is ever removed, so no deletion markers are needed.
    void grow()
    {
        m_slots.assign(std::max<size_t>(16, m_slots.size() * 2), Slot());
        m_mask = m_slots.size() - 1;
        for (size_t e = 0; e < m_entries.size(); ++e) {
            const quint64 hash = hashOf(QByteArrayView(m_entries[e].data, m_entries[e].size));
            size_t i = size_t(hash) & m_mask;
            while (m_slots[i].entry != noEntry)
                i = (i + 1) & m_mask;
            m_slots[i] = {quint32(hash >> 32), quint32(e)};
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;
    // Slot count minus one. It works as a mask because the slot count is always a power of two (16
    // doubled).
    size_t m_mask = 0;
};

// Numbers (their bits) to small integers, the same way.
class NumberIndex {
public:
    static constexpr qint32 absent = -1;

    // The number's id, or `id` after inserting it.
    qint32 findOrInsert(double number, qint32 id, bool *inserted)
    {
        // Same half-full rule as `ByteIndex`, counted by `m_count`, since there is no separate
        // entry list.
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        // Keyed by the bit pattern, so 0.0 and -0.0 are different keys, and a NaN only matches a
        // NaN with identical bits.
        const quint64 bits = std::bit_cast<quint64>(number);
        for (size_t i = size_t(mix(bits)) & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            // An empty slot is marked by its id, not its bits, so 0.0 (all bits zero) works as a
            // key.
            if (slot.id == absent) {
                slot = {bits, id};
                ++m_count;
                *inserted = true;
                return id;
            }
            if (slot.bits == bits) {
                *inserted = false;
                return slot.id;
            }
        }
    }

private:
    struct Slot {
        quint64 bits = 0;
        qint32 id = absent;
    };
    // Scrambles the bits before the low ones choose a slot. Round numbers such as 1.0, 2.0 and 4.0
    // have all-zero low mantissa bits, and without mixing they would crowd into the same slots.
    static quint64 mix(quint64 h)
    {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }
    // Rehashes every occupied old slot into a table twice as large, or 16 slots at first, skipping
    // empty slots.
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(16, old.size() * 2), Slot());
        m_mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.id == absent)
                continue;
            size_t i = size_t(mix(slot.bits)) & m_mask;
            while (m_slots[i].id != absent)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

// Every distinct text once, found by its UTF-8 bytes: a text met again costs
// one look-up and no conversion.
class Interner {
public:
    // `stable`: the bytes outlive the build (the answer's own text), so they
    // need no copy.
    qint32 id(QByteArrayView utf8, QStringList &texts, Arena &arena, bool stable)
    {
        // Same as the overload below, hashing the bytes here.
        return id(utf8, ByteIndex::hashOf(utf8), texts, arena, stable);
    }
    // An id is the position in `texts` at first sight, so ids run 0, 1, 2… in order of first
    // appearance, and `texts[id]` is the text. `texts` must only grow through this interner, or
    // ids and positions drift apart.
    qint32 id(QByteArrayView utf8, quint64 hash, QStringList &texts, Arena &arena, bool stable)
    {
        bool inserted = false;
        const qint32 id = m_index.findOrInsert(utf8, hash, qint32(texts.size()), &inserted);
        if (inserted) {
            texts.append(shared(utf8, hash));
            // Bytes the caller will reuse (a joined text buffer) are copied into the arena, and
            // the index key is pointed at the copy, so later look-ups compare against bytes that
            // still exist.
            if (!stable)
                m_index.rebaseLast(arena.keep(utf8).data());
        }
        return id;
    }
    void prefetch(quint64 hash) const { m_index.prefetch(hash); }
    qint32 find(QByteArrayView utf8, quint64 hash) const { return m_index.find(utf8, hash); }

    // Texts new here are taken from these other columns when they have them
    // already: a search column's values are mostly other columns' texts, and
    // share their memory.
    using Donor = std::pair<const Interner *, const QStringList *>;
    void shareWith(std::vector<Donor> donors) { m_donors = std::move(donors); }

private:
    // Tries donors in order and returns the first donor's existing `QString`. Qt strings are
    // implicitly shared, so the copy shares memory instead of converting the UTF-8 again.
    QString shared(QByteArrayView utf8, quint64 hash) const
    {
        for (const auto &[interner, texts] : m_donors) {
            if (const qint32 at = interner->find(utf8, hash); at >= 0)
                return texts->at(at);
        }
        return stringOf(utf8);
    }

    ByteIndex m_index;
    std::vector<Donor> m_donors;
};

// Follows `path` from element `from` onward. A step through anything but an object gives
// Undefined, so "author.name" on an author that is a plain text reads as missing. A missing key
// also gives Undefined, through `QJsonObject::value`. Arrays are not indexed into.
QJsonValue walk(QJsonValue value, const QStringList &path, qsizetype from)
{
    for (qsizetype i = from; i < path.size(); ++i) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(path[i]);
    }
    return value;
}

// An array gives one text per element, and any other value gives at most one. Values whose display
// text is null are dropped, so an array of nulls yields an empty list.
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

// The records and lists of an answer, each distinct text read once into a
// QJsonValue (which checks it too).
class Records {
public:
    Records(Arena &arena, QString *error)
        : m_arena(arena)
        , m_error(error)
    {}

    // -1 when the text is not valid JSON.
    qint32 id(QByteArrayView raw)
    {
        // Records are keyed by their raw bytes, so the same record text on many rows is parsed
        // once. The bytes must outlive this index: they come from the answer or from the arena.
        if (const qint32 known = m_ids.find(raw); known != ByteIndex::absent)
            return known;
        QJsonParseError parseError;
        // `fromRawData` wraps the bytes without copying them, for this parse.
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(raw.data(), raw.size()), &parseError);
        // Only the first parse error is recorded. A failed record gives -1, and its cell reads as
        // missing.
        if (parseError.error != QJsonParseError::NoError) {
            if (m_error && m_error->isEmpty())
                *m_error = QStringLiteral("The answer is not valid JSON: %1").arg(parseError.errorString());
            return -1;
        }
        const qint32 id = qint32(m_values.size());
        m_values.push_back(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
        // `m_display` grows alongside `m_values`, one empty cache slot per record, filled by
        // `display()` on first use.
        m_display.emplace_back();
        bool inserted = false;
        m_ids.findOrInsert(raw, id, &inserted);
        return id;
    }
    // A text made here (a record inside a record): kept until the build ends.
    qint32 idOfValue(const QJsonValue &value) { return id(m_arena.keep(compactJsonText(value))); }

    const QJsonValue &value(qint32 id) const { return m_values[size_t(id)]; }
    qint32 count() const { return qint32(m_values.size()); }

    // The record as a value list shows it.
    Utf8 display(qint32 id)
    {
        // The optional caches the answer even when the display text is null: it then holds a null
        // `Utf8`, so the display text is not worked out again.
        std::optional<Utf8> &shown = m_display[size_t(id)];
        if (!shown) {
            const QString text = registerDisplayText(m_values[size_t(id)]);
            shown = text.isNull() ? Utf8() : utf8Of(m_arena.keep(text));
        }
        return *shown;
    }

private:
    Arena &m_arena;
    QString *m_error;
    ByteIndex m_ids;
    std::vector<QJsonValue> m_values;
    std::vector<std::optional<Utf8>> m_display;
};

// A field's cell: as read from the text, or made from a QJsonValue (a value
// inside a record, a column's computed value).
JsonCell cellOf(const QJsonValue &value, Records &records, Arena &arena, qint32 *record)
{
    // Undefined leaves the default cell. Strings are copied into the arena, because `toString` and
    // its UTF-8 are temporaries. Only arrays and objects set `*record`, as a record id made from
    // their compact JSON text.
    JsonCell cell;
    *record = -1;
    switch (value.type()) {
    case QJsonValue::Null:
        cell.kind = JsonCell::Kind::Null;
        break;
    case QJsonValue::Bool:
        cell.kind = JsonCell::Kind::Bool;
        cell.boolean = value.toBool();
        break;
    case QJsonValue::Double:
        cell.kind = JsonCell::Kind::Number;
        cell.number = value.toDouble();
        break;
    case QJsonValue::String:
        cell.kind = JsonCell::Kind::String;
        cell.text = arena.keep(value.toString());
        break;
    case QJsonValue::Array:
    case QJsonValue::Object:
        cell.kind = value.isArray() ? JsonCell::Kind::Array : JsonCell::Kind::Object;
        *record = records.idOfValue(value);
        break;
    case QJsonValue::Undefined:
        break;
    }
    return cell;
}

// A date value: a plain date is a calendar day; anything else a moment.
struct DateCell {
    QDate day;
    qint64 moment = RegisterData::noMoment;
};

// A plain date text gives its day and that day's midnight in UTC as the moment: "2024-03-06" gives
// 2024-03-06T00:00Z. Other texts are normalised and read as moments. Finite numbers are
// milliseconds since the epoch in UTC. For moments, the local calendar day is worked out only when
// `needDay` is set. Anything else gives no day and `noMoment`.
DateCell dateCell(const QJsonValue &value, bool needDay)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (const QDate day = parsePlainDate(text); day.isValid())
            return {day, QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()};
        const QDateTime moment = parseMoment(normaliseDateText(text));
        if (moment.isValid())
            return {needDay ? moment.toLocalTime().date() : QDate(), moment.toMSecsSinceEpoch()};
    } else if (value.isDouble() && std::isfinite(value.toDouble())) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC);
        return {needDay ? moment.toLocalTime().date() : QDate(), moment.toMSecsSinceEpoch()};
    }
    return {};
}

// The formats whose decimal texts are read as numbers and written through `numberCellText`.
bool isNumberFormat(RegisterCellFormat format)
{
    return format == RegisterCellFormat::Money || format == RegisterCellFormat::FileSize ||
           format == RegisterCellFormat::Percentage;
}

// A number as a column of numbers shows it.
QString numberCellText(const RegisterColumn &definition, double number)
{
    // Other formats show the number through `jsNumberText`.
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

// Amounts also travel as decimal texts ("1234.50"): a number column reads them as numbers.
std::optional<double> numberOfText(const JsonCell &cell)
{
    // Only string cells are tried. The text is trimmed, so " 1234.50 " reads as 1234.5, and
    // anything not finite is refused.
    if (cell.kind != JsonCell::Kind::String)
        return std::nullopt;
    bool ok = false;
    const double number = QString::fromUtf8(cell.text).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Any non-digit gives -1, which every caller's range check refuses: "07" gives 7, "0x" gives -1.
int digits(const char *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
qint64 daysFromCivil(int year, int month, int day)
{
    // Counts years from March 1, so a leap day falls at the end of its year. Tracing 1970-01-01:
    // the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306. dayOfEra is 134685 + 92 - 3 +
    // 306 = 135080. Then 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Rounds the era toward negative infinity for years before 0.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // Days from March 1 to the first of the month. For January the shifted month is 10: (153*10 +
    // 2)/5 = 306.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// `plain` is true only for a bare ten-byte date. `moment` is milliseconds since the epoch in UTC.
struct FastDate {
    bool plain = false;
    qint64 days = 0; // since 1970-01-01
    qint64 moment = 0;
};

// The usual shapes of the service's dates read straight from the bytes:
// "YYYY-MM-DD", and "YYYY-MM-DD(T| )HH:mm[:ss[.fff]][Z]" in UTC. Anything else
// (offsets, odd shapes, impossible values) is left to parsePlainDate and
// parseMoment, which decide it exactly as everywhere else.
std::optional<FastDate> fastDate(QByteArrayView text)
{
    const char *p = text.data();
    const qsizetype n = text.size();
    // The length check comes before any indexing, so `p[4]`, `p[7]` and the digit reads stay
    // inside the text.
    if (n < 10 || p[4] != '-' || p[7] != '-')
        return std::nullopt;
    const int year = digits(p, 4);
    const int month = digits(p + 5, 2);
    const int day = digits(p + 8, 2);
    // A non-digit makes `digits` return -1, which fails these checks. Year 0000 also goes to the
    // slower parsers.
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    // February allows 29 here; the leap test below refuses it in common years. 2023-02-29 and
    // 1900-02-29 are refused, while 2024-02-29 and 2000-02-29 are kept.
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > monthDays[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    FastDate out;
    out.days = daysFromCivil(year, month, day);
    if (n == 10) {
        out.plain = true;
        // Midnight UTC, the same moment `dateCell` gives a plain date.
        out.moment = out.days * 86400000;
        return out;
    }
    // Needs at least "YYYY-MM-DDTHH:mm" (16 bytes) before reading hour and minute:
    // "2024-03-06T09:30" is complete at 16.
    if (n < 16 || (p[10] != 'T' && p[10] != ' ') || p[13] != ':')
        return std::nullopt;
    const int hour = digits(p + 11, 2);
    const int minute = digits(p + 14, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    qsizetype pos = 16;
    int second = 0;
    int millisecond = 0;
    // Seconds are optional, and a fraction is read only after seconds.
    if (pos < n && p[pos] == ':') {
        if (pos + 3 > n || (second = digits(p + pos + 1, 2)) < 0 || second > 59)
            return std::nullopt;
        pos += 3;
        // Extra fraction digits are read but cut off at milliseconds, and fewer digits are padded:
        // ".1234567" gives 123, and ".5" gives 500.
        if (pos < n && p[pos] == '.') {
            int count = 0;
            for (++pos; pos < n && p[pos] >= '0' && p[pos] <= '9'; ++pos, ++count) {
                if (count < 3)
                    millisecond = millisecond * 10 + (p[pos] - '0');
            }
            if (count == 0)
                return std::nullopt;
            for (; count < 3; ++count)
                millisecond *= 10;
        }
    }
    // A trailing Z is optional; either way the time is taken as UTC.
    if (pos < n && p[pos] == 'Z')
        ++pos;
    // Anything left over, such as "+10:00", refuses the fast path so the slower parsers decide it.
    if (pos != n)
        return std::nullopt;
    // "1970-01-02T01:00:00Z" gives 1*86400000 + 3600*1000 = 90000000. The time part stays under
    // 86400000, so it fits in an `int`.
    out.moment = out.days * 86400000 + ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    return out;
}

// Local calendar days of moments: the zone's offset is looked up once per
// UTC day, and used for the whole day when it is the same at both ends.
class LocalDays {
public:
    // Finds the UTC day, looks up or computes the zone offset at its first and last millisecond,
    // and, when they match, shifts the moment and floor-divides into a local day. 2440588 is the
    // Julian day of 1970-01-01. At UTC+10 (36000 s), 1970-01-01T20:00Z = 72000000 becomes
    // 108000000, which is day 1: 1970-01-02.
    QDate of(qint64 moment)
    {
        const qint64 day = floorDiv(moment, 86400000);
        auto it = m_offsets.constFind(day);
        if (it == m_offsets.constEnd()) {
            const qint64 start = day * 86400000;
            // A day with an offset change inside it is marked with `INT_MIN`, and its moments are
            // converted one by one through `QDateTime`.
            const int first = QDateTime::fromMSecsSinceEpoch(start, Qt::LocalTime).offsetFromUtc();
            const int last = QDateTime::fromMSecsSinceEpoch(start + 86399999, Qt::LocalTime).offsetFromUtc();
            it = m_offsets.insert(day, first == last ? first : std::numeric_limits<int>::min());
        }
        if (*it == std::numeric_limits<int>::min())
            return QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC).toLocalTime().date();
        return QDate::fromJulianDay(floorDiv(moment + qint64(*it) * 1000, 86400000) + 2440588);
    }

private:
    // Rounds toward negative infinity: for -1 ms, -1 / 86400000 is 0, and the correction makes it
    // -1 (1969-12-31).
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
    QHash<qint64, int> m_offsets;
};

// What an answer's columns share while they are read.
struct BuildContext {
    // `arena` is declared before `records`, so it is built first (the `Records` constructor takes
    // it) and destroyed last.
    Arena arena;
    Records records;
    LocalDays localDays;
    QString error;

    BuildContext()
        : records(arena, &error)
    {}
};

// Reads one column's cells, row after row.
class ColumnBuilder {
public:
    // Sets up the column's arrays for `rowCount` rows. `m_dates` also covers date-range filtering
    // of columns not shown as dates, so it depends on `filterKind`, which must be settled before
    // construction.
    ColumnBuilder(RegisterData::Column &column, int rowCount, BuildContext &context)
        : m_c(column)
        , m_definition(column.definition)
        , m_rowCount(rowCount)
        , m_shownAsDate(m_definition.format == RegisterCellFormat::Date ||
                        m_definition.format == RegisterCellFormat::DateTime)
        , m_dates(m_shownAsDate || column.filterKind == RegisterFilterKind::DateRange)
        , m_x(context)
    {
        // -1 marks a row with no text.
        m_c.cells.assign(size_t(rowCount), -1);
        if (m_dates)
            m_c.moments.assign(size_t(rowCount), RegisterData::noMoment);
        // `valueStart` has one more entry than there are rows: row r's values are
        // `valueIds[valueStart[r] .. valueStart[r+1])`, and each row's end is written by
        // `endValues`.
        if (m_c.multiValue)
            m_c.valueStart.assign(size_t(rowCount) + 1, 0);
    }

    // Where this column's texts are found, for columns that share them.
    Interner::Donor donor() const { return {&m_texts, &m_c.texts}; }
    // The same donors serve both the cell texts and the multi-value values.
    void shareWith(const std::vector<Interner::Donor> &donors)
    {
        m_texts.shareWith(donors);
        m_values.shareWith(donors);
    }

    // Before add(): starts loading where the cell's text will be looked up.
    void prefetch(const JsonCell &cell)
    {
        // Only single-value, non-date string cells are prefetched, the ones that end at the last
        // `m_texts` look-up in `add`. The pointer is remembered, so `add` can tell whether it got
        // the same bytes.
        m_prefetched = nullptr;
        if (cell.kind != JsonCell::Kind::String || m_c.multiValue || m_dates)
            return;
        m_prefetchedHash = ByteIndex::hashOf(cell.text);
        m_prefetched = cell.text.data();
        m_texts.prefetch(m_prefetchedHash);
    }

    // The cell of a single-value column, or of a multi-value column whose
    // values come from its cell. `record` is the cell's record or list.
    void add(int row, const JsonCell &cell, qint32 record)
    {
        // Every numeric cell is recorded as a number whatever the format, before its text is
        // chosen.
        if (cell.kind == JsonCell::Kind::Number)
            addNumber(row, cell.number);
        // Date columns store each row's moment (`noMoment` when unreadable). A shown date whose
        // day reads gets its formatted text and stops here. Otherwise the cell falls through and
        // shows as its raw text.
        if (m_dates) {
            const DateCell date = dateOf(cell);
            m_c.moments[size_t(row)] = date.moment;
            if (m_shownAsDate) {
                if (row == 0)
                    m_c.firstRowDate = date.day.isValid();
                if (date.day.isValid()) {
                    // A plain date ("YYYY-MM-DD", the only readable date text of ten
                    // bytes) is a day everywhere; a date-time column shows a moment's time too.
                    const bool withTime = m_definition.format == RegisterCellFormat::DateTime &&
                                          date.moment != RegisterData::noMoment &&
                                          !(cell.kind == JsonCell::Kind::String && cell.text.size() == 10);
                    m_c.cells[size_t(row)] =
                        withTime
                            ? internText(formatRegisterDateTime(QDateTime::fromMSecsSinceEpoch(date.moment)))
                            : dayText(date.day);
                    endValues(row);
                    return;
                }
            }
        }
        // A decimal text in a money, file size or percentage column becomes a number and a
        // formatted text. Records and multi-value cells are excluded.
        if (isNumberFormat(m_definition.format) && !m_c.multiValue && record < 0) {
            if (const std::optional<double> number = numberOfText(cell)) {
                addNumber(row, *number);
                m_c.cells[size_t(row)] = numberText(*number);
                return;
            }
        }
        // Arrays and objects go to `addJson`, which de-duplicates them by value.
        if (record >= 0) {
            addJson(row, record);
            return;
        }
        // What is left is strings, numbers and bools; a null text means the cell is missing.
        const Utf8 text = display(cell);
        if (m_c.multiValue) {
            std::array<Utf8, 1> one{text};
            addValues(row, text.null ? std::span<const Utf8>() : std::span<const Utf8>(one));
            return;
        }
        // Numbers show through the column's format, one interned text per distinct number.
        if (cell.kind == JsonCell::Kind::Number) {
            m_c.cells[size_t(row)] = numberText(cell.number);
            return;
        }
        if (text.null)
            return;
        // The prefetched hash is reused only when the very same bytes arrive, so it always matches
        // the key. These bytes are the answer's or the arena's, hence `stable`.
        const quint64 hash =
            m_prefetched == text.bytes.data() ? m_prefetchedHash : ByteIndex::hashOf(text.bytes);
        m_c.cells[size_t(row)] = m_texts.id(text.bytes, hash, m_c.texts, m_x.arena, true);
    }

    // A multi-value cell given as its values (stable bytes: from the answer,
    // or kept by the build).
    void addValues(int row, std::span<const Utf8> values)
    {
        // Drops repeated values within a cell by comparing bytes, keeping first-seen order: tags
        // ["a", "b", "a"] give the values a, b and the cell text "a, b".
        m_unique.clear();
        for (const Utf8 &v : values) {
            if (std::find(m_unique.begin(), m_unique.end(), v.bytes) == m_unique.end())
                m_unique.push_back(v.bytes);
        }
        // All hashes are computed and their slots prefetched before any look-up, so the cache
        // loads overlap.
        m_hashes.clear();
        for (const QByteArrayView v : m_unique) {
            m_hashes.push_back(ByteIndex::hashOf(v));
            m_values.prefetch(m_hashes.back());
        }
        for (size_t i = 0; i < m_unique.size(); ++i)
            m_c.valueIds.push_back(m_values.id(m_unique[i], m_hashes[i], m_c.values, m_x.arena, true));
        // One value becomes the cell text itself, several are joined with ", ", and none leaves
        // the cell at -1. `m_joined` is reused every row, hence `stable` is false, so the interner
        // keeps its own copy.
        if (m_unique.size() == 1) {
            m_c.cells[size_t(row)] = m_texts.id(m_unique.front(), m_c.texts, m_x.arena, true);
        } else if (!m_unique.empty()) {
            m_joined.clear();
            for (const QByteArrayView v : m_unique) {
                if (!m_joined.isEmpty())
                    m_joined.append(", ");
                m_joined.append(v);
            }
            m_c.cells[size_t(row)] = m_texts.id(m_joined, m_c.texts, m_x.arena, false);
        }
        endValues(row);
    }

    // A cell's text as the value lists show it (records aside).
    Utf8 display(const JsonCell &cell)
    {
        // Numbers are turned into text once per distinct bit pattern, with the bytes kept in the
        // arena. Bools use fixed literals. Null, missing and record cells give a null text.
        switch (cell.kind) {
        case JsonCell::Kind::String:
            return utf8Of(cell.text);
        case JsonCell::Kind::Number: {
            bool inserted = false;
            const qint32 at =
                m_numberBytes.findOrInsert(cell.number, qint32(m_numberViews.size()), &inserted);
            if (inserted)
                m_numberViews.push_back(m_x.arena.keep(jsNumberText(cell.number)));
            return utf8Of(m_numberViews[size_t(at)]);
        }
        case JsonCell::Kind::Bool:
            return utf8Of(cell.boolean ? QByteArrayView("true") : QByteArrayView("false"));
        default:
            return {};
        }
    }

private:
    // For each distinct JSON value of the column: its interned cell text and its value ids.
    struct Shown {
        qint32 text = -1;
        std::vector<qint32> values;
    };

    // The numbers array is made on the first number, with NaN for every row. That is why
    // `isNumber` tests NaN and why columns without numbers keep it empty. The first number seeds
    // min and max.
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

    // One formatted text per distinct number, so 10000 rows with the same amount format it once.
    qint32 numberText(double number)
    {
        bool inserted = false;
        const qint32 at = m_numberTexts.findOrInsert(number, qint32(m_numberIds.size()), &inserted);
        if (inserted) {
            const QString text = numberCellText(m_definition, number);
            m_numberIds.push_back(m_texts.id(m_x.arena.keep(text), m_c.texts, m_x.arena, true));
        }
        return m_numberIds[size_t(at)];
    }

    // One formatted text per calendar day, keyed by Julian day.
    qint32 dayText(QDate day)
    {
        const qint64 julian = day.toJulianDay();
        const auto it = m_dayTexts.constFind(julian);
        if (it != m_dayTexts.constEnd())
            return *it;
        const qint32 id = m_texts.id(m_x.arena.keep(formatRegisterDate(day)), m_c.texts, m_x.arena, true);
        m_dayTexts.insert(julian, id);
        return id;
    }

    // Common shapes go through `fastDate`. A plain date's day needs no zone; a timed moment's
    // local day is looked up only when the column shows dates. Other texts and numbers go through
    // `dateCell`.
    DateCell dateOf(const JsonCell &cell)
    {
        const bool needDay = m_shownAsDate;
        if (cell.kind == JsonCell::Kind::String) {
            if (const std::optional<FastDate> fast = fastDate(cell.text)) {
                if (fast->plain)
                    return {QDate::fromJulianDay(fast->days + 2440588), fast->moment};
                return {needDay ? m_x.localDays.of(fast->moment) : QDate(), fast->moment};
            }
            return dateCell(QJsonValue(QString::fromUtf8(cell.text)), needDay);
        }
        if (cell.kind == JsonCell::Kind::Number)
            return dateCell(QJsonValue(cell.number), needDay);
        return {};
    }

    // Closes the row's range of values at the current end of `valueIds`.
    void endValues(int row)
    {
        if (m_c.multiValue)
            m_c.valueStart[size_t(row) + 1] = qint32(m_c.valueIds.size());
    }

    qint32 internText(const QString &text)
    {
        return m_texts.id(m_x.arena.keep(text), m_c.texts, m_x.arena, true);
    }

    // Records and lists repeat (the same author on many rows): each distinct
    // one is read and written out once.
    void addJson(int row, qint32 record)
    {
        // Made on the first record, so columns without records keep it empty and `exportText`
        // skips them.
        if (m_c.jsonCells.empty())
            m_c.jsonCells.assign(size_t(m_rowCount), -1);
        // Grows to the record count plus 64, so at most one resize per 64 new records. `record` is
        // below the count, so it fits.
        if (size_t(record) >= m_recordIds.size())
            m_recordIds.resize(size_t(m_x.records.count()) + 64, -1);
        // First a cache by answer record, then a look-up by value. Two different texts that parse
        // to equal values, such as the same keys in another order or with other spacing, share one
        // id.
        qint32 id = m_recordIds[size_t(record)];
        if (id < 0) {
            const QJsonValue &value = m_x.records.value(record);
            id = m_jsonIndex.value(value, -1);
            if (id < 0) {
                id = qint32(m_c.jsonTexts.size());
                m_jsonIndex.insert(value, id);
                m_c.jsonTexts.append(compactJsonText(value));
                Shown shown;
                // A list shows its elements' texts, de-duplicated and joined with ", ". Each
                // element is also a value of its own.
                if (m_c.multiValue) {
                    QStringList texts = elementTexts(value);
                    texts.removeDuplicates();
                    for (const QString &v : std::as_const(texts))
                        shown.values.push_back(m_values.id(m_x.arena.keep(v), m_c.values, m_x.arena, true));
                    if (!texts.isEmpty())
                        shown.text = internText(texts.join(QLatin1String(", ")));
                } else {
                    shown.text = internText(registerDisplayText(value));
                }
                m_shown.push_back(std::move(shown));
            }
            m_recordIds[size_t(record)] = id;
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
    BuildContext &m_x;
    Interner m_texts;
    Interner m_values;
    NumberIndex m_numberTexts; // number -> index into m_numberIds
    std::vector<qint32> m_numberIds;
    NumberIndex m_numberBytes; // number -> index into m_numberViews
    std::vector<QByteArrayView> m_numberViews;
    QHash<qint64, qint32> m_dayTexts;
    QHash<QJsonValue, qint32> m_jsonIndex;
    std::vector<qint32> m_recordIds; // answer's record -> this column's JSON text
    std::vector<Shown> m_shown;
    std::vector<QByteArrayView> m_unique;
    std::vector<quint64> m_hashes;
    QByteArray m_joined;
    const char *m_prefetched = nullptr;
    quint64 m_prefetchedHash = 0;
};

// Gives each text the rank of its place in the sorted order, indexed like `texts`. If the sorted
// order is [2, 0, 1], the ranks are [1, 2, 0].
std::vector<qint32> naturalRanks(const QStringList &texts)
{
    // Folded once, not in every comparison.
    std::vector<QString> folded;
    folded.reserve(size_t(texts.size()));
    for (const QString &t : texts)
        folded.push_back(t.toCaseFolded());
    // Sorts indices rather than strings, so the result maps text ids to ranks.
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

// Serialises the rows to compact JSON and reads that text like any answer, with no rows field and
// no error text asked for.
std::shared_ptr<const RegisterData>
RegisterData::build(const QJsonArray &rows, const QList<RegisterColumn> &columns, const QString &rowIdField)
{
    RegisterSource source{QJsonDocument(rows).toJson(QJsonDocument::Compact), QString()};
    keepRoomToRead(source.text);
    return build(source, columns, rowIdField);
}

std::shared_ptr<const RegisterData> RegisterData::build(const RegisterSource &source,
                                                        const QList<RegisterColumn> &columns,
                                                        const QString &rowIdField, QString *error)
{
    // Filled here and returned as a pointer to const, so the built data is read-only for everyone
    // else.
    auto data = std::make_shared<RegisterData>();
    const auto columnCount = size_t(columns.size());
    data->m_source = source;
    data->m_definitions = columns;
    data->m_columns.resize(columnCount);

    // The fields every column reads. Each row is read in one pass over its
    // keys; a path into a record ("author.name") reads its first key.
    struct Slot {
        size_t column;
        int field; // index among the fields read
        QStringList path;
        // Numbers every slot across all columns; it picks the slot's cache in `nested`.
        int index; // among all slots
    };
    int slotCount = 0;
    QStringList fields;
    // Each top-level key is listed once, so columns reading "author.name" and "author.id" share
    // the field "author" and the reader pulls it once.
    auto fieldIndex = [&fields](const QString &key) {
        qsizetype at = fields.indexOf(key);
        if (at < 0) {
            at = fields.size();
            fields.append(key);
        }
        return int(at);
    };
    std::vector<std::vector<Slot>> slotsOf(columnCount);
    for (size_t c = 0; c < columnCount; ++c) {
        const RegisterColumn &definition = columns[qsizetype(c)];
        Column &column = data->m_columns[c];
        column.definition = definition;
        column.derived = std::make_unique<Column::Derived>();
        // Tags columns are always multi-value, even when `multiValue` is not set.
        column.multiValue = definition.multiValue || definition.format == RegisterCellFormat::Tags;
        // An explicit kind wins, and two known ids filter by date range. Otherwise the column
        // keeps its starting kind, which row 0 may turn into `NumberRange`.
        if (definition.filterKind)
            column.filterKind = *definition.filterKind;
        else if (definition.id == QLatin1String("dateModified") ||
                 definition.id == QLatin1String("revisionDate"))
            column.filterKind = RegisterFilterKind::DateRange;
        data->m_columnIndex.insert(definition.id, int(c));
        // Special columns get an index entry and a derived block but no slots and no builder.
        if (isRegisterSpecialColumn(definition.id))
            continue;
        auto addSlot = [&](const QString &fieldPath) {
            QStringList path = fieldPath.split(u'.');
            const int field = fieldIndex(path.first());
            slotsOf[c].push_back({c, field, std::move(path), slotCount++});
        };
        // A multi-value column with `fields` gets one slot per field. A column with no computed
        // value and no values function gets one slot, its field or else its id. Computed columns
        // get no slot and read the whole row instead.
        if (definition.multiValue && !definition.fields.isEmpty()) {
            for (const QString &field : definition.fields)
                addSlot(field);
        } else if (!definition.value && !(definition.multiValue && definition.values)) {
            addSlot(definition.field.isEmpty() ? definition.id : definition.field);
        }
    }
    // Added last; it may be the same key a column already reads.
    const int idField = fieldIndex(rowIdField);

    BuildContext x;
    // A path into a record, per record it was read from.
    // What a path into a record reads, per slot and record.
    std::vector<std::vector<std::optional<std::pair<JsonCell, qint32>>>> nested(
        static_cast<size_t>(slotCount));
    // Made on row 0, once the first row has decided each column's filter kind.
    std::vector<std::optional<ColumnBuilder>> builders(columnCount);
    std::vector<Utf8> values;
    // Maps each row id text to the first row that had it.
    ByteIndex seenIds;
    int n = 0;

    // The cell a slot reads, with its record or list (-1 for none).
    auto read = [&](const Slot &slot, const std::vector<JsonCell> &cells, qint32 *record) -> JsonCell {
        // Top-level objects and arrays become records, parsed once per distinct text.
        const JsonCell &cell = cells[size_t(slot.field)];
        *record = -1;
        // Invalid JSON gives an empty cell, and the build then fails through `x.error`.
        if (cell.kind == JsonCell::Kind::Object || cell.kind == JsonCell::Kind::Array) {
            const qint32 id = x.records.id(cell.text);
            if (id < 0)
                return {};
            // A one-step path gives the record or list itself.
            if (slot.path.size() == 1) {
                *record = id;
                return cell;
            }
            // A longer path is walked once per slot and record, so an author repeated on 1000 rows
            // is walked once.
            auto &cache = nested[size_t(slot.index)];
            if (size_t(id) >= cache.size())
                cache.resize(size_t(x.records.count()) + 64);
            std::optional<std::pair<JsonCell, qint32>> &found = cache[size_t(id)];
            if (!found) {
                qint32 inner = -1;
                const JsonCell value =
                    cellOf(walk(x.records.value(id), slot.path, 1), x.records, x.arena, &inner);
                found.emplace(value, inner);
            }
            *record = found->second;
            return found->first;
        }
        // A scalar cannot be walked into: "author.name" on a text author reads as missing.
        return slot.path.size() == 1 ? cell : JsonCell();
    };

    // A column over several fields shares the texts of the columns that show
    // those fields (known once the first row made every column's builder).
    auto shareTexts = [&] {
        // A column over several fields takes as donors the single-field, single-value,
        // non-computed columns whose path matches one of its fields. Row 0's values are interned
        // before the donors are set.
        for (size_t c = 0; c < columnCount; ++c) {
            if (!builders[c] || slotsOf[c].size() < 2)
                continue;
            std::vector<Interner::Donor> donors;
            for (const Slot &slot : slotsOf[c]) {
                for (size_t other = 0; other < columnCount; ++other) {
                    const std::vector<Slot> &shown = slotsOf[other];
                    if (other != c && builders[other] && !data->m_columns[other].multiValue &&
                        !columns[qsizetype(other)].value && shown.size() == 1 &&
                        shown.front().path == slot.path)
                        donors.push_back(builders[other]->donor());
                }
            }
            builders[c]->shareWith(donors);
        }
    };

    // Called before any row. It sizes the per-row arrays, and `n` sizes each builder.
    auto onStart = [&](int rowCount) {
        n = rowCount;
        data->m_rowCount = rowCount;
        data->m_idBegin.resize(size_t(rowCount));
        data->m_idLength.resize(size_t(rowCount));
        data->m_rowBegin.resize(size_t(rowCount));
        data->m_rowLength.resize(size_t(rowCount));
    };
    // A row's cells, column by column, once its id is known.
    std::function<void(int, const std::vector<JsonCell> &)> addCells;
    auto onRow = [&](const RegisterJsonReader::Row &row) {
        const int r = row.index;
        const std::vector<JsonCell> &cells = *row.cells;
        // The row's place in the source text, so `row()` can parse it again later. Rows that are
        // not objects get length 0.
        data->m_rowBegin[size_t(r)] = row.begin;
        data->m_rowLength[size_t(r)] = row.isObject ? qint32(row.length) : 0;

        // Rows without an id (or with one met before) still select one by one.
        const JsonCell &idCell = cells[size_t(idField)];
        // The id's text by kind: a record's display text, a number's text kept in the arena, a
        // string's own bytes, or a bool literal. Null or missing ids stay null.
        Utf8 idText;
        if (idCell.kind == JsonCell::Kind::Object || idCell.kind == JsonCell::Kind::Array) {
            const qint32 id = x.records.id(idCell.text);
            if (id >= 0)
                idText = x.records.display(id);
        } else if (idCell.kind == JsonCell::Kind::Number) {
            idText = utf8Of(x.arena.keep(jsNumberText(idCell.number)));
        } else if (idCell.kind == JsonCell::Kind::String) {
            idText = utf8Of(idCell.text);
        } else if (idCell.kind == JsonCell::Kind::Bool) {
            idText = utf8Of(idCell.boolean ? QByteArrayView("true") : QByteArrayView("false"));
        }
        // `fresh` becomes true only for a present id not seen before.
        bool fresh = false;
        if (!idText.null)
            seenIds.findOrInsert(idText.bytes, r, &fresh);
        const char *textBegin = data->m_source.text.constData();
        // A fresh id lying inside the source text is stored as offset and length, with no copy.
        if (fresh && idText.bytes.data() >= textBegin &&
            idText.bytes.data() + idText.bytes.size() <= textBegin + data->m_source.text.size()) {
            data->m_idBegin[size_t(r)] = idText.bytes.data() - textBegin;
            data->m_idLength[size_t(r)] = qint32(idText.bytes.size());
            return addCells(r, cells);
        }
        // Other fresh ids (numbers, bools, records) are converted, and repeated or missing ids
        // become "#" and the row number, such as "#7" for row 7.
        QString id = fresh ? stringOf(idText.bytes) : u'#' + QString::number(r);
        // Inserting "#7" means a later row whose id is "#7" is not counted as fresh.
        if (!fresh)
            seenIds.findOrInsert(x.arena.keep(id), r, &fresh);
        // Negative begins encode an index into `m_otherIds`: the first gives -1, the second -2.
        data->m_idBegin[size_t(r)] = -1 - data->m_otherIds.size();
        data->m_otherIds.append(std::move(id));
        addCells(r, cells);
    };
    addCells = [&](int r, const std::vector<JsonCell> &cells) {
        // The whole row is parsed at most once per row, and only when a computed value or values
        // function asks for it.
        QJsonObject whole;
        bool haveWhole = false;
        auto wholeRow = [&]() -> const QJsonObject & {
            if (!haveWhole) {
                whole = data->row(r);
                haveWhole = true;
            }
            return whole;
        };

        // The look-ups of the row's plain texts, started together.
        if (r > 0) {
            for (size_t c = 0; c < columnCount; ++c) {
                const std::vector<Slot> &columnSlots = slotsOf[c];
                if (builders[c] && columnSlots.size() == 1 && columnSlots.front().path.size() == 1)
                    builders[c]->prefetch(cells[size_t(columnSlots.front().field)]);
            }
        }

        for (size_t c = 0; c < columnCount; ++c) {
            const RegisterColumn &definition = columns[qsizetype(c)];
            if (isRegisterSpecialColumn(definition.id))
                continue;
            Column &column = data->m_columns[c];
            const std::vector<Slot> &columnSlots = slotsOf[c];
            qint32 record = -1;
            JsonCell value;
            // A computed value takes the place of any slot. Its result goes through `cellOf`, like
            // a nested value.
            if (definition.value)
                value = cellOf(definition.value(wholeRow()), x.records, x.arena, &record);
            else if (!columnSlots.empty())
                value = read(columnSlots.front(), cells, &record);
            // Row 0 alone sets `firstRowNumber` (a number, or a numeric text in a number format)
            // and `firstRowString`. It may turn `Values` into `NumberRange`, then makes the
            // builder, which reads the settled kind.
            if (r == 0) {
                // The first row decides how the column filters.
                column.firstRowNumber =
                    value.kind == JsonCell::Kind::Number ||
                    (isNumberFormat(definition.format) && numberOfText(value).has_value());
                column.firstRowString = value.kind == JsonCell::Kind::String;
                if (!definition.filterKind && column.filterKind == RegisterFilterKind::Values &&
                    column.firstRowNumber)
                    column.filterKind = RegisterFilterKind::NumberRange;
                builders[c].emplace(column, n, x);
            }
            ColumnBuilder &builder = *builders[c];
            if (definition.multiValue && !definition.fields.isEmpty()) {
                values.clear();
                for (const Slot &slot : columnSlots) {
                    qint32 inner = -1;
                    const JsonCell cell = read(slot, cells, &inner);
                    // Record fields show their display text. Null and empty texts are dropped
                    // before `addValues` removes repeats.
                    const Utf8 text = inner >= 0 ? x.records.display(inner) : builder.display(cell);
                    if (!text.null && !text.bytes.isEmpty())
                        values.push_back(text);
                }
                builder.addValues(r, values);
            } else if (definition.multiValue && definition.values) {
                values.clear();
                // The function's strings are temporaries, so their bytes are copied into the
                // arena.
                for (const QString &v : definition.values(wholeRow()))
                    values.push_back(utf8Of(x.arena.keep(v)));
                builder.addValues(r, values);
            } else {
                builder.add(r, value, record);
            }
        }
        if (r == 0)
            shareTexts();
    };

    // Each row's cells vector is indexed by position in `fields`, the index every slot stores.
    RegisterJsonReader reader(source.text, source.rowsField, fields);
    QString failure;
    // The build fails if the reader fails or any record was invalid JSON, preferring the reader's
    // message. No partial data is returned.
    if (!reader.read(onStart, onRow, &failure) || !x.error.isEmpty()) {
        if (error)
            *error = failure.isEmpty() ? x.error : failure;
        return nullptr;
    }
    return data;
}

QJsonObject RegisterData::row(int row) const
{
    // A row that was not an object, or had no stored text, gives an empty object.
    const qint32 length = m_rowLength[size_t(row)];
    if (length == 0)
        return {};
    // Parses the row's text again on every call; `addCells` keeps the result so a row is parsed
    // once during the build.
    const QByteArray text =
        QByteArray::fromRawData(m_source.text.constData() + m_rowBegin[size_t(row)], length);
    return QJsonDocument::fromJson(text).object();
}

QString RegisterData::rowId(int row) const
{
    // A begin of 0 or more is an offset into the source text. A negative one indexes `m_otherIds`:
    // -2 gives entry 1.
    const qsizetype begin = m_idBegin[size_t(row)];
    if (begin < 0)
        return m_otherIds[-1 - begin];
    return stringOf(QByteArrayView(m_source.text.constData() + begin, m_idLength[size_t(row)]));
}

int RegisterData::rowIndex(const QString &id) const
{
    // Built on first call from every row id. For equal ids, the later row's index replaces the
    // earlier one. An unknown id gives -1.
    std::call_once(m_rowIndexOnce, [this] {
        m_rowIndex.reserve(m_rowCount);
        for (int r = 0; r < m_rowCount; ++r)
            m_rowIndex.insert(rowId(r), r);
    });
    return m_rowIndex.value(id, -1);
}

qint32 RegisterData::valueId(int column, const QString &value) const
{
    const Column &c = m_columns[size_t(column)];
    // The index is built once from `filterValues()`, each value mapped to its position. An unknown
    // value gives -1.
    std::call_once(c.derived->indexOnce, [&c] {
        const QStringList &values = c.filterValues();
        c.derived->index.reserve(values.size());
        for (qsizetype i = 0; i < values.size(); ++i)
            c.derived->index.insert(values[i], qint32(i));
    });
    return c.derived->index.value(value, -1);
}

QString RegisterData::text(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    // Special columns have no cells and give a null text.
    if (c.cells.empty())
        return {};
    // -1 gives a null `QString`, kept apart from an empty text, which `stringOf` makes non-null.
    const qint32 id = c.cells[size_t(row)];
    return id < 0 ? QString() : c.texts[id];
}

QStringList RegisterData::cellValues(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    QStringList out;
    // Single-value columns, and multi-value columns without ranges, have no values.
    if (!c.multiValue || c.valueStart.empty())
        return out;
    for (qint32 i = c.valueStart[size_t(row)]; i < c.valueStart[size_t(row) + 1]; ++i)
        out.append(c.values[c.valueIds[size_t(i)]]);
    return out;
}

QString RegisterData::exportText(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    // Records and lists export their compact JSON rather than their shown text.
    if (!c.jsonCells.empty() && c.jsonCells[size_t(row)] >= 0)
        return c.jsonTexts[c.jsonCells[size_t(row)]];
    // A missing cell exports as an empty text rather than null.
    QString t = text(row, column);
    return t.isNull() ? QLatin1String("") : t;
}

bool RegisterData::isNumber(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    return !c.numbers.empty() && !std::isnan(c.numbers[size_t(row)]);
}

// Case-folded filter values, in the same order as `filterValues()`, built once.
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

// Rank of each text id in `texts`, computed once.
const std::vector<qint32> &RegisterData::textRanks(int column) const
{
    const Column &c = m_columns[size_t(column)];
    std::call_once(c.derived->textRankOnce, [&c] { c.derived->textRanks = naturalRanks(c.texts); });
    return c.derived->textRanks;
}

const std::vector<qint32> &RegisterData::valueRanks(int column) const
{
    const Column &c = m_columns[size_t(column)];
    // Single-value columns rank their cell texts; multi-value columns rank their values list.
    if (!c.multiValue)
        return textRanks(column);
    std::call_once(c.derived->valueRankOnce, [&c] { c.derived->valueRanks = naturalRanks(c.values); });
    return c.derived->valueRanks;
}

} // namespace wendox
