// The register table on a large register (100,000 rows × 20 columns of codes,
// descriptions, statuses, people, amounts, moments, dates and tag lists),
// measured against the JavaScript a web client would use, in the same run:
// TanStack Table for search, filters, value lists, grouping, sorting and
// paging, and Papa Parse for the CSV export.
//
// Both sides get the same rows and do the same work from a fresh state each
// run; the peers are installed with npm into register-peer/ beside this
// program on the first run. Our figures are the mean of the timed runs after
// a warm-up run (which also builds the one-time tables: case-folded values and
// the natural order of a column's texts, reported on their own).

#include "registerengine.h"
#include "registerexport.h"
#include "registerjson.h"
#include "startupheap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <optional>
#include <string>

using namespace wendox;

namespace {

constexpr int rowCount = 100000;
// Timed iterations for every benchmark registered through REGISTER_BENCHMARK.
constexpr int runs = 10;
// The run count passed to tanstack.mjs for its timed runs.
constexpr int peerRuns = 7;
// Separate node processes per cold mode. With 3, the median after sorting is index 3 / 2 = 1.
constexpr int coldRuns = 3;
// Only this many leading rows are copied into pdfData; the peer gets the same count on its command
// line.
constexpr int pdfRows = 10000;
constexpr int pdfRuns = 3;
constexpr int peerPdfRuns = 1; // half a minute each
// The one-frame budget main checks every benchmark's mean against.
constexpr double frameMs = 16;

// pick() draws from these lists modulo their size.
const char *const statuses[] = {"Open", "In progress", "Under review", "Approved", "Closed", "Rejected"};
const char *const words[] = {"concrete", "formwork",   "level",    "east", "core",  "slab",  "pour",
                             "rebar",    "inspection", "services", "pump", "north", "stair", "lift",
                             "facade",   "glazing",    "crane",    "west", "roof",  "drain"};
const char *const tags[] = {"urgent", "hold",   "rfi",  "design",  "site",   "safety", "cost",
                            "time",   "defect", "snag", "quality", "permit", "client", "mech",
                            "elec",   "hydr",   "fire", "civil",   "struct", "arch"};
const char *const disciplines[] = {"Architectural", "Structural", "Mechanical", "Electrical",
                                   "Hydraulic",     "Fire",       "Civil",      "Landscape",
                                   "Acoustic",      "Facade",     "Vertical",   "Survey"};
const char *const priorities[] = {"Low", "Medium", "High", "Critical"};

// What both sides do; the peer reads it from the fixture.
struct Work {
    QString search = QStringLiteral("pump");
    QStringList chosenStatuses{QStringLiteral("Open"), QStringLiteral("Closed")};
    QString text = QStringLiteral("slab");
    double amountMin = 1000;
    double amountMax = 2000000;
    QDateTime dateStart = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    QDateTime dateEnd = QDateTime(QDate(2022, 12, 31), QTime(0, 0));
    QStringList chosenTags{QStringLiteral("urgent"), QStringLiteral("hold")};
    QString distinctColumn = QStringLiteral("author");
    QStringList grouping{QStringLiteral("status"), QStringLiteral("trade")};
    QString sortText = QStringLiteral("name");
    QString sortNumber = QStringLiteral("amount");
    int page = 1000;
};

// Built once by makeFixture and then only read by the benchmarks and main.
struct Fixture {
    Work work;
    QList<RegisterColumn> columns;
    QStringList dataColumns;
    RegisterOptions options;
    QJsonArray rows;
    // Built from the answer's bytes, the way a register is opened.
    RegisterDataPtr data;
    // A std::map, so main prints the first-use times in alphabetical order of their descriptions.
    std::map<std::string, double> firstUseMs; // one-time tables, per column
    // Sorted by amount once here, so BM_Page times only the slicing of a page.
    RegisterView sorted;                      // for paging
    // A CSV of the whole unfiltered register, kept for its byte count against the peer's.
    QByteArray csv;
    // The same rows as the service's answer carries them.
    QByteArray answer;
    // Memory of a cold open (bytes above what the process held before it,
    // the answer's text included there): the most at any moment, and what
    // stays while the register is open.
    double coldPeakBytes = 0;
    double coldHeldBytes = 0;
    // The first pdfRows rows, for the PDF export.
    RegisterDataPtr pdfData;
};

// Generates the rows deterministically with a fixed-seed xorshift step. The sequence of next()
// calls fixes every value, so adding a call changes all later rows and the counts both sides must
// agree on.
QJsonArray makeRows()
{
    quint64 seed = 88172645463325252ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Returns a QLatin1String over the static C string, so list entries must be Latin-1 text.
    auto pick = [&](const auto &list) {
        return QLatin1String(list[next() % std::size(list)]);
    };
    QJsonArray rows;
    for (int r = 0; r < rowCount; ++r) {
        QString name;
        const int n = 3 + int(next() % 6);
        for (int w = 0; w < n; ++w)
            name += (w ? QStringLiteral(" ") : QString()) + pick(words);
        // Capitalises the first letter; the name is never empty, since n is at least 3.
        name[0] = name[0].toUpper();
        QJsonArray rowTags;
        // Zero to three tags, each drawn independently, so a row can repeat a tag.
        for (int t = int(next() % 4); t > 0; --t)
            rowTags.append(pick(tags));
        // 200 people, so the author column has at most 200 distinct values, as main's label
        // expects.
        const int person = int(next() % 200);
        QString notes = QStringLiteral("Checked %1, see %2").arg(pick(words), pick(words));
        // About one row in fifty gets notes that begin with '=', so the CSV export meets such
        // cells.
        if (next() % 50 == 0)
            notes.prepend(u'=');
        // Up to five years of seconds after the base moment. revisionDate takes the same moment's
        // date.
        const QDateTime modified =
            QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(next() % (5ull * 365 * 86400)));
        // Amounts are in hundredths, 0.00 to 4,999,999.99. size is a whole number below
        // 50,000,000, stored as a double.
        rows.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("r%1").arg(r)},
            {QStringLiteral("code"), QStringLiteral("DOC-%1").arg(r + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("name"), name},
            {QStringLiteral("number"), QStringLiteral("M-%1").arg(next() % 5000, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("status"), pick(statuses)},
            {QStringLiteral("trade"),
             QStringLiteral("Trade %1").arg(next() % 40 + 1, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("author"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("u%1").arg(person)},
                         {QStringLiteral("name"), QStringLiteral("Person %1").arg(person)}}},
            {QStringLiteral("organisation"), QStringLiteral("Organisation %1").arg(next() % 50 + 1)},
            {QStringLiteral("amount"), double(next() % 500000000) / 100},
            {QStringLiteral("quantity"), int(next() % 81)},
            {QStringLiteral("dateModified"), modified.toString(Qt::ISODateWithMs)},
            {QStringLiteral("revisionDate"), modified.date().toString(Qt::ISODate)},
            {QStringLiteral("discipline"), pick(disciplines)},
            {QStringLiteral("location"),
             QStringLiteral("Level %1 - Zone %2").arg(next() % 30 + 1).arg(QChar(u'A' + int(next() % 10)))},
            {QStringLiteral("priority"), pick(priorities)},
            {QStringLiteral("tags"), rowTags},
            {QStringLiteral("reference"), QStringLiteral("REF-%1").arg(next() % 1000000000)},
            {QStringLiteral("size"), double(next() % 50000000)},
            {QStringLiteral("comments"), int(next() % 201)},
            {QStringLiteral("notes"), notes},
            {QStringLiteral("revision"), QString(QChar(u'A' + int(next() % 26)))},
        });
    }
    return rows;
}

// A state with no search, filter, grouping or sort: the whole register in its own order.
RegisterState fresh()
{
    return RegisterState();
}

// Each state maker sets a single aspect, so each benchmark times one operation.
RegisterState searchState(const Work &w)
{
    RegisterState s;
    setSearch(s, w.search);
    return s;
}
RegisterState valuesState(const Work &w)
{
    RegisterState s;
    setFilter(s, RegisterFilter::chosen(QStringLiteral("status"), w.chosenStatuses));
    return s;
}
RegisterState textState(const Work &w)
{
    RegisterState s;
    setFilter(s, RegisterFilter::contains(QStringLiteral("name"), w.text));
    return s;
}
RegisterState numberState(const Work &w)
{
    RegisterState s;
    setFilter(s, RegisterFilter::numberRange(QStringLiteral("amount"), w.amountMin, w.amountMax));
    return s;
}
RegisterState dateState(const Work &w)
{
    RegisterState s;
    setFilter(s, RegisterFilter::dateRange(QStringLiteral("dateModified"), w.dateStart, w.dateEnd));
    return s;
}
RegisterState tagsState(const Work &w)
{
    RegisterState s;
    setFilter(s, RegisterFilter::chosen(QStringLiteral("tags"), w.chosenTags));
    return s;
}
RegisterState groupState(const Work &w)
{
    RegisterState s;
    s.grouping = w.grouping;
    return s;
}
RegisterState sortTextState(const Work &w)
{
    RegisterState s;
    // The flag is false here and true for the amount sort, which main labels descending.
    s.sorting = {{w.sortText, false}};
    return s;
}
RegisterState sortNumberState(const Work &w)
{
    RegisterState s;
    s.sorting = {{w.sortNumber, true}};
    return s;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The process's resident memory now and at its highest since the last reset,
// in bytes (Linux: VmRSS and VmHWM; writing 5 to clear_refs resets the latter).
double statusBytes(const char *field)
{
    // Lines read like "VmRSS:  123456 kB". The number after the field is in kB, hence × 1024. An
    // unreadable file or a missing field gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

void resetPeak()
{
    // Freed heap is returned to the system before the peak is reset, so the high-water mark starts
    // from what is actually in use.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// What the table shows first on opening a register grouped by status and
// trade: the first page's lines and their cells.
int firstGroupedPage(const RegisterData &data, const RegisterOptions &options, const Work &work)
{
    // Counts one cell per group heading and one per non-null text in each row line. The result
    // depends on every cell read, so none of the reads can be dropped.
    RegisterState state;
    state.grouping = work.grouping;
    const RegisterView view = computeView(data, options, state);
    int cells = 0;
    for (int i = view.firstLine; i < view.firstLine + view.lineCount; ++i) {
        const RegisterLine line = view.line(i);
        if (line.group) {
            ++cells;
            continue;
        }
        for (int c = 0; c < data.columnCount(); ++c)
            cells += data.textView(line.index, c).isNull() ? 0 : 1;
    }
    return cells;
}

RegisterDataPtr buildFromAnswer(const Fixture &f)
{
    // The rows sit under the "data" key of the answer, next to "success".
    return RegisterData::build(RegisterSource{f.answer, QStringLiteral("data")}, f.columns);
}

Fixture makeFixture()
{
    Fixture f;
    // Twenty data columns. The search column is appended after them, so it comes after these in
    // f.columns, past BM_Page's c < 20.
    f.dataColumns = {
        QStringLiteral("code"),         QStringLiteral("name"),         QStringLiteral("number"),
        QStringLiteral("status"),       QStringLiteral("trade"),        QStringLiteral("author"),
        QStringLiteral("organisation"), QStringLiteral("amount"),       QStringLiteral("quantity"),
        QStringLiteral("dateModified"), QStringLiteral("revisionDate"), QStringLiteral("discipline"),
        QStringLiteral("location"),     QStringLiteral("priority"),     QStringLiteral("tags"),
        QStringLiteral("reference"),    QStringLiteral("size"),         QStringLiteral("comments"),
        QStringLiteral("notes"),        QStringLiteral("revision")};
    for (const QString &id : f.dataColumns) {
        RegisterColumn c = RegisterColumn::make(id, id);
        // tags is the only multi-value data column.
        c.multiValue = id == QLatin1String("tags");
        f.columns.append(c);
    }
    // A hidden column that gathers five fields into one multi-value column for searching;
    // "author.name" reaches into the author object. It cannot be filtered, grouped or sorted.
    RegisterColumn search;
    search.id = QStringLiteral("search");
    search.hiddenByDefault = true;
    search.filterable = search.groupable = search.sortable = false;
    search.multiValue = true;
    search.fields = {QStringLiteral("name"), QStringLiteral("number"), QStringLiteral("status"),
                     QStringLiteral("author.name"), QStringLiteral("organisation")};
    f.columns.append(search);
    f.options.searchColumn = QStringLiteral("search");
    f.options.exportTitle = QStringLiteral("Register");
    f.rows = makeRows();
    // Compact JSON shaped as {"success":true,"data":[rows]}, the same text the peer's cold open
    // reads from answer.json.
    f.answer = QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), f.rows}})
                   .toJson(QJsonDocument::Compact);
    keepRoomToRead(f.answer); // as the transport hands it over

    // As a register is opened: from the answer's bytes (timed on its own by
    // BM_ParseBuild).
    f.data = buildFromAnswer(f);

    // The tables each column builds on first use, timed once.
    const RegisterData &d = *f.data;
    // Times one build of each table and records it under its description. Later benchmarks find
    // the tables already built, so these costs appear only here.
    auto once = [&](const std::string &what, auto &&work) {
        QElapsedTimer t;
        t.start();
        work();
        f.firstUseMs[what] = msSince(t);
    };
    once("folded search values", [&] { d.foldedValues(d.columnIndex(QStringLiteral("search"))); });
    once("folded names", [&] { d.foldedValues(d.columnIndex(QStringLiteral("name"))); });
    once("natural order of names", [&] { d.textRanks(d.columnIndex(QStringLiteral("name"))); });
    once("natural order of authors", [&] { d.valueRanks(d.columnIndex(QStringLiteral("author"))); });
    // Uses the same sort state as BM_SortNumber.
    f.sorted = computeView(d, f.options, sortNumberState(f.work));

    // Copies the first 10,000 rows and builds them from the array rather than from bytes.
    QJsonArray pdfRowList;
    for (int r = 0; r < pdfRows; ++r)
        pdfRowList.append(f.rows.at(r));
    f.pdfData = RegisterData::build(pdfRowList, f.columns);

    // A cold open measured once for memory: the answer's text is there
    // before, as the transport hands it over.
    {
        // RSS is read after the reset and again while opened is still alive, so held counts the
        // open register. Peak is the high-water mark less the starting RSS. opened is released
        // when the block ends.
        resetPeak();
        const double before = statusBytes("VmRSS:");
        RegisterDataPtr opened = buildFromAnswer(f);
        benchmark::DoNotOptimize(firstGroupedPage(*opened, f.options, f.work));
        f.coldHeldBytes = statusBytes("VmRSS:") - before;
        f.coldPeakBytes = statusBytes("VmHWM:") - before;
    }
    // Made after the memory block, so the CSV's bytes are not counted in the cold figures.
    f.csv = registerCsv(d, computeView(d, f.options, fresh()), fresh());
    return f;
}

Fixture &fixture()
{
    static Fixture f = makeFixture();
    return f;
}

// The state is built once, outside timing, and one untimed warm-up call runs first. The last run's
// filtered count becomes the rows counter, which main compares with the peer's.
void viewBenchmark(benchmark::State &state, RegisterState (*make)(const Work &))
{
    const Fixture &f = fixture();
    const RegisterState s = make(f.work);
    int filtered = 0;
    benchmark::DoNotOptimize(computeView(*f.data, f.options, s)); // warm-up
    for (auto _ : state) {
        const RegisterView view = computeView(*f.data, f.options, s);
        filtered = view.filteredCount();
        // Keeps the row list in use so computing the view cannot be skipped.
        benchmark::DoNotOptimize(view.rows.data());
    }
    state.counters["rows"] = filtered;
}

void BM_Search(benchmark::State &s)
{
    viewBenchmark(s, searchState);
}
void BM_FilterValues(benchmark::State &s)
{
    viewBenchmark(s, valuesState);
}
void BM_FilterText(benchmark::State &s)
{
    viewBenchmark(s, textState);
}
void BM_FilterNumber(benchmark::State &s)
{
    viewBenchmark(s, numberState);
}
void BM_FilterDate(benchmark::State &s)
{
    viewBenchmark(s, dateState);
}
void BM_FilterTags(benchmark::State &s)
{
    viewBenchmark(s, tagsState);
}
void BM_SortText(benchmark::State &s)
{
    viewBenchmark(s, sortTextState);
}
void BM_SortNumber(benchmark::State &s)
{
    viewBenchmark(s, sortNumberState);
}

// Sums the row counts of every second-level group under each top group. The groups counter reports
// the total group count only when that sum equals rowCount; otherwise it is 0, which main then
// flags as a count mismatch.
void BM_Group(benchmark::State &state)
{
    const Fixture &f = fixture();
    const RegisterState s = groupState(f.work);
    size_t groups = 0;
    for (auto _ : state) {
        const RegisterView view = computeView(*f.data, f.options, s);
        // Every group of both levels with its count.
        qint64 counted = 0;
        // Top groups occupy the first topGroups entries, and each names its children as the range
        // childBegin..childEnd in the same list.
        for (int g = 0; g < view.topGroups; ++g) {
            const RegisterGroup &top = view.groups[size_t(g)];
            for (int sub = top.childBegin; sub < top.childEnd; ++sub)
                counted += view.groups[size_t(sub)].count();
        }
        groups = counted == rowCount ? view.groups.size() : 0;
        benchmark::DoNotOptimize(counted);
    }
    state.counters["groups"] = double(groups);
}

// The values counter is the number of distinct authors, expected to be 200.
void BM_Distinct(benchmark::State &state)
{
    const Fixture &f = fixture();
    qsizetype values = 0;
    for (auto _ : state) {
        const QList<RegisterValueCount> list = distinctValues(*f.data, f.work.distinctColumn);
        values = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["values"] = double(values);
}

// Another page of an already sorted register: the slice and its 50 × 20 cells,
// what the model does on the UI thread when only the page changes.
void BM_Page(benchmark::State &state)
{
    // The arithmetic mirrors the model's paging. pageCount is ceil(lines / 50) and never below 1,
    // so an empty view still has page 1, and count can be 0 or negative there.
    const Fixture &f = fixture();
    const RegisterView &v = f.sorted;
    constexpr int size = 50;
    int cells = 0;
    for (auto _ : state) {
        const int lines = v.lineTotal();
        const int pageCount = std::max(1, (lines + size - 1) / size);
        const int first = (std::clamp(f.work.page, 1, pageCount) - 1) * size;
        const int count = std::min(size, lines - first);
        cells = 0;
        for (int i = first; i < first + count; ++i) {
            const qint32 row = v.line(i).index;
            // Covers the twenty data columns only, not the appended search column, giving at most
            // 50 × 20 = 1,000 cells.
            for (int c = 0; c < 20; ++c)
                cells += f.data->textView(row, c).isNull() ? 0 : 1;
        }
        benchmark::DoNotOptimize(cells);
    }
    state.counters["cells"] = cells;
}

// From the answer's bytes to the columns, as a worker does on opening.
void BM_ParseBuild(benchmark::State &state)
{
    const Fixture &f = fixture();
    int rows = 0;
    for (auto _ : state) {
        RegisterDataPtr data = buildFromAnswer(f);
        // -1 marks a failed build, which shows up as a count mismatch in main.
        rows = data ? data->rowCount() : -1;
        benchmark::DoNotOptimize(data.get());
        // Letting go of the register is no part of opening it.
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

// From the answer's bytes to the first page of the register grouped by
// status and trade, with every cell of it read.
void BM_ColdOpen(benchmark::State &state)
{
    const Fixture &f = fixture();
    int cells = 0;
    for (auto _ : state) {
        RegisterDataPtr data = buildFromAnswer(f);
        cells = firstGroupedPage(*data, f.options, f.work);
        benchmark::DoNotOptimize(cells);
        // The release happens with the timer paused, so only building and reading the first page
        // are timed.
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    state.counters["cells"] = cells;
}

// The PDF export of 10,000 rows: a grid table over A4 landscape pages.
void BM_Pdf(benchmark::State &state)
{
    Fixture &f = fixture();
    // The view is computed once, outside timing, so only PDF generation is measured.
    const RegisterView view = computeView(*f.pdfData, f.options, fresh());
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = registerPdf(*f.pdfData, view, fresh(), f.options);
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_Csv(benchmark::State &state)
{
    const Fixture &f = fixture();
    // The view is computed once, outside timing, so only CSV generation is measured.
    const RegisterView view = computeView(*f.data, f.options, fresh());
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray csv = registerCsv(*f.data, view, fresh());
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.data());
    }
    state.counters["bytes"] = double(bytes);
}

// Registered names gain "/iterations:10/real_time", which Recorder cuts off at the first '/'.
#define REGISTER_BENCHMARK(name)                                                                             \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(runs)->UseRealTime()
REGISTER_BENCHMARK(BM_Search);
REGISTER_BENCHMARK(BM_FilterValues);
REGISTER_BENCHMARK(BM_FilterText);
REGISTER_BENCHMARK(BM_FilterNumber);
REGISTER_BENCHMARK(BM_FilterDate);
REGISTER_BENCHMARK(BM_FilterTags);
REGISTER_BENCHMARK(BM_Distinct);
REGISTER_BENCHMARK(BM_Group);
REGISTER_BENCHMARK(BM_SortText);
REGISTER_BENCHMARK(BM_SortNumber);
// A few microseconds: enough runs for a steady mean.
BENCHMARK(BM_Page)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();
REGISTER_BENCHMARK(BM_Csv);
// Each run lays out 10,000 rows, so three runs are enough.
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond)->Iterations(pdfRuns)->UseRealTime();
// Whole seconds of work each: a few runs give a steady mean.
BENCHMARK(BM_ParseBuild)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ColdOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Keeps each benchmark's time per run in milliseconds while printing as usual.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Aggregate runs are skipped. The name is cut at the first '/', so main looks up bare names.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            ms[name] = run.GetAdjustedRealTime();
            // The last counter wins. Each benchmark here sets at most one, so counts holds exactly
            // that one.
            for (const auto &[counter, value] : run.counters)
                counts[name] = value.value;
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> ms;
    std::map<std::string, double> counts;
};

// Moments go out as UTC ISO text with milliseconds, so the peer parses the same instants as the
// date filter uses.
QJsonObject workJson(const Fixture &f)
{
    const Work &w = f.work;
    auto moment = [](const QDateTime &m) {
        return m.toUTC().toString(Qt::ISODateWithMs);
    };
    return {{QStringLiteral("search"), w.search},
            {QStringLiteral("statuses"), QJsonArray::fromStringList(w.chosenStatuses)},
            {QStringLiteral("text"), w.text},
            {QStringLiteral("amountRange"), QJsonArray{w.amountMin, w.amountMax}},
            {QStringLiteral("dateRange"), QJsonArray{moment(w.dateStart), moment(w.dateEnd)}},
            {QStringLiteral("tags"), QJsonArray::fromStringList(w.chosenTags)},
            {QStringLiteral("distinctColumn"), w.distinctColumn},
            {QStringLiteral("grouping"), QJsonArray::fromStringList(w.grouping)},
            {QStringLiteral("sortText"), w.sortText},
            {QStringLiteral("sortNumber"), w.sortNumber},
            {QStringLiteral("page"), w.page}};
}

// Copies the scripts and package files, installs the peers if needed, runs the engine script and
// the PDF script on the fixture, then runs the cold opens. The result is the engine script's JSON
// with "cold" and "pdf" added, or nullopt with the reason in *why.
std::optional<QJsonObject> runPeer(const Fixture &f, QString *why)
{
    const QDir source(QStringLiteral(WENDOX_BENCH_REGISTER_SOURCE));
    const QDir peer(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("register-peer")));
    QDir().mkpath(peer.path());
    for (const QString &name : {QStringLiteral("package.json"), QStringLiteral("package-lock.json"),
                                QStringLiteral("tanstack.mjs"), QStringLiteral("jspdf.mjs")}) {
        // QFile::copy will not overwrite, so the old copy is removed first.
        QFile::remove(peer.filePath(name));
        if (!QFile::copy(source.filePath(name), peer.filePath(name))) {
            *why = QStringLiteral("cannot copy %1").arg(name);
            return std::nullopt;
        }
    }
    auto run = [&](const QString &program, const QStringList &arguments, QByteArray *out) {
        QProcess process;
        process.setWorkingDirectory(peer.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        // A timeout, a crash or a nonzero exit counts as failure, and the program name becomes the
        // reason.
        if (!process.waitForFinished(30 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *why = QStringLiteral("%1 failed").arg(program);
            return false;
        }
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    };
    // All three packages must be present; if any is missing, npm ci reinstalls from the lock file.
    const bool installed =
        QFile::exists(peer.filePath(QStringLiteral("node_modules/@tanstack/table-core/package.json"))) &&
        QFile::exists(peer.filePath(QStringLiteral("node_modules/papaparse/package.json"))) &&
        QFile::exists(peer.filePath(QStringLiteral("node_modules/jspdf-autotable/package.json")));
    if (!installed) {
        std::printf("Installing TanStack Table, Papa Parse and jsPDF with npm into %s\n",
                    qPrintable(peer.path()));
        std::fflush(stdout);
        // The lock file pins both and what they pull in.
        if (!run(QStringLiteral("npm"),
                 {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                  QStringLiteral("--loglevel=error")},
                 nullptr))
            return std::nullopt;
    }

    QFile fixtureFile(peer.filePath(QStringLiteral("fixture.json")));
    const QJsonObject fixtureJson{{QStringLiteral("rows"), f.rows},
                                  {QStringLiteral("title"), f.options.exportTitle},
                                  {QStringLiteral("columns"), QJsonArray::fromStringList(f.dataColumns)},
                                  {QStringLiteral("work"), workJson(f)}};
    const QByteArray bytes = QJsonDocument(fixtureJson).toJson(QJsonDocument::Compact);
    if (!fixtureFile.open(QIODevice::WriteOnly) || fixtureFile.write(bytes) != bytes.size()) {
        *why = QStringLiteral("cannot write the fixture");
        return std::nullopt;
    }
    fixtureFile.close();
    QByteArray out;
    // Node keeps the process's time zone, so both sides take the same local day.
    const bool ok = run(QStringLiteral("node"),
                        {QStringLiteral("--max-old-space-size=4096"), QStringLiteral("tanstack.mjs"),
                         fixtureFile.fileName(), QString::number(peerRuns)},
                        &out);
    QByteArray pdfOut;
    // The PDF script runs only if the engine script succeeded.
    const bool pdfOk =
        ok && run(QStringLiteral("node"),
                  {QStringLiteral("--max-old-space-size=4096"), QStringLiteral("jspdf.mjs"),
                   fixtureFile.fileName(), QString::number(pdfRows), QString::number(peerPdfRuns)},
                  &pdfOut);
    // The fixture is removed whether or not the scripts succeeded.
    fixtureFile.remove();
    if (!ok || !pdfOk)
        return std::nullopt;
    // Output that is not JSON gives an empty object, which is reported together with the raw text.
    QJsonObject result = QJsonDocument::fromJson(out).object();
    if (result.isEmpty()) {
        *why = QStringLiteral("unreadable output: %1").arg(QString::fromUtf8(out));
        return std::nullopt;
    }

    // The cold open in a process of its own, from the answer's text.
    QFile answerFile(peer.filePath(QStringLiteral("answer.json")));
    if (!answerFile.open(QIODevice::WriteOnly) || answerFile.write(f.answer) != f.answer.size()) {
        *why = QStringLiteral("cannot write the answer");
        return std::nullopt;
    }
    answerFile.close();
    // Each open in a process of its own: the median time, and the memory of
    // the median grouped open.
    QJsonObject cold;
    // "load" is timed against BM_ParseBuild and "grouped" against BM_ColdOpen.
    for (const QString &mode : {QStringLiteral("load"), QStringLiteral("grouped")}) {
        QList<QJsonObject> opens;
        for (int i = 0; i < coldRuns; ++i) {
            QByteArray coldOut;
            // --expose-gc makes Node's gc() available to the script. Each open runs in a new
            // process, so no earlier work is left in its heap.
            if (!run(QStringLiteral("node"),
                     {QStringLiteral("--expose-gc"), QStringLiteral("--max-old-space-size=4096"),
                      QStringLiteral("tanstack.mjs"), QStringLiteral("--cold"), answerFile.fileName(),
                      f.dataColumns.join(u','), mode},
                     &coldOut))
                return std::nullopt;
            const QJsonObject open = QJsonDocument::fromJson(coldOut).object();
            if (open.isEmpty()) {
                *why = QStringLiteral("unreadable output: %1").arg(QString::fromUtf8(coldOut));
                return std::nullopt;
            }
            opens.append(open);
        }
        // Sorting by time picks the median by time. The memory reported comes from that same run,
        // not from separate medians.
        std::sort(opens.begin(), opens.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QLatin1String("ms")).toDouble() < b.value(QLatin1String("ms")).toDouble();
        });
        const QJsonObject median = opens.at(opens.size() / 2);
        // These keys are the peerKey values main reads from "cold".
        cold.insert(mode == u"load" ? QStringLiteral("parseBuild") : QStringLiteral("coldOpen"), median);
        if (mode == u"grouped") {
            cold.insert(QStringLiteral("peakBytes"), median.value(QLatin1String("peakBytes")));
            cold.insert(QStringLiteral("heldBytes"), median.value(QLatin1String("heldBytes")));
        }
    }
    answerFile.remove();
    result.insert(QStringLiteral("cold"), cold);
    // The PDF output is not checked. Unreadable text gives an empty object, and main then prints
    // zeros.
    result.insert(QStringLiteral("pdf"), QJsonDocument::fromJson(pdfOut).object());
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    startWithHugePageHeap(argv);
    reserveStartupHeap();
    // The PDF export lays its text out with the platform's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The fixture is built before any benchmark, so makeFixture's cold-open memory reading comes
    // before the benchmarks' allocations.
    std::printf("Building the fixture: %d rows x 20 columns\n", rowCount);
    std::fflush(stdout);
    const Fixture &f = fixture();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    // --skip_peer: only our side, for profiling.
    const bool skipPeer = QCoreApplication::arguments().contains(QStringLiteral("--skip_peer"));
    QString why = QStringLiteral("skipped");
    const std::optional<QJsonObject> peer = skipPeer ? std::nullopt : runPeer(f, &why);

    // goal is the smallest acceptable ratio of peer time to ours.
    struct Line {
        const char *work;
        const char *benchmark;
        const char *peerKey;
        const char *peerName;
        double goal;
    };
    const Line lines[] = {
        {"search (several fields, \"pump\")", "BM_Search", "search", "tanstack", 10},
        {"filter chosen values (status in 2 of 6)", "BM_FilterValues", "filterValues", "tanstack", 10},
        {"filter chosen values (multi-value tags)", "BM_FilterTags", "filterTags", "tanstack", 10},
        {"filter text (name contains \"slab\")", "BM_FilterText", "filterText", "tanstack", 10},
        {"filter number range (amount)", "BM_FilterNumber", "filterNumber", "tanstack", 10},
        {"filter date range (a year, to end of local day)", "BM_FilterDate", "filterDate", "tanstack", 10},
        {"distinct values with counts (author, 200 values)", "BM_Distinct", "distinct", "tanstack", 10},
        {"group by status, trade with counts", "BM_Group", "group", "tanstack", 10},
        {"sort by text (name)", "BM_SortText", "sortText", "tanstack", 10},
        {"sort by number (amount, descending)", "BM_SortNumber", "sortNumber", "tanstack", 10},
        {"page 1000 of a sorted register (50 rows x 20 cells)", "BM_Page", "page", "tanstack", 10},
        {"csv export 100000 x 20", "BM_Csv", "csv", "papaparse", 3},
        {"pdf export 10000 x 20", "BM_Pdf", "pdf", "jspdf-autotable", 5},
    };
    std::printf("\n");
    bool goalsMet = true;
    for (const Line &line : lines) {
        const auto it = recorder.ms.find(line.benchmark);
        // A benchmark left out by a filter prints nothing and does not affect goalsMet.
        if (it == recorder.ms.end())
            continue;
        if (!peer) {
            std::printf("%s: wendox %.3g ms, %s not measured (%s)\n", line.work, it->second, line.peerName,
                        qPrintable(why));
            continue;
        }
        const QJsonObject p = peer->value(QLatin1String(line.peerKey)).toObject();
        const double peerMs = p.value(QLatin1String("ms")).toDouble();
        // With a peer time of 50 ms and ours of 4 ms, the ratio is 12.5, which meets a goal of 10.
        const double ratio = peerMs / it->second;
        goalsMet = goalsMet && ratio >= line.goal;
        std::printf("%s: wendox %.3g ms, %s %.3g ms, ratio %.1f%s\n", line.work, it->second, line.peerName,
                    peerMs, ratio, ratio >= line.goal ? "" : "  (below the goal)");
        // Counts are compared for the view benchmarks only. The CSV and PDF counters are bytes and
        // the page counter is cells, which the peer does not report the same way.
        const double ours = recorder.counts[line.benchmark];
        const double theirs = p.value(QLatin1String("count")).toDouble();
        if (std::string(line.benchmark) != "BM_Csv" && std::string(line.benchmark) != "BM_Page" &&
            std::string(line.benchmark) != "BM_Pdf" && ours != theirs)
            std::printf("  warning: wendox counted %.0f, %s %.0f\n", ours, line.peerName, theirs);
    }
    if (peer) {
        std::printf("csv bytes: wendox %lld, papaparse %lld\n", static_cast<long long>(f.csv.size()),
                    static_cast<long long>(peer->value(QLatin1String("csvBytes")).toDouble()));
        std::printf("pdf bytes: wendox %.0f, jspdf-autotable %.0f (%d pages)\n", recorder.counts["BM_Pdf"],
                    peer->value(QLatin1String("pdf")).toObject().value(QLatin1String("bytes")).toDouble(),
                    peer->value(QLatin1String("pdf")).toObject().value(QLatin1String("pages")).toInt());
        std::printf("goals (engine >= 10x, csv >= 3x, pdf >= 5x): %s\n", goalsMet ? "met" : "NOT met");
    }
    // From the answer's bytes: time against the peer, and memory (the most at
    // any moment of the open, and what stays while the register is open).
    const auto mb = [](double bytes) {
        return bytes / (1024 * 1024);
    };
    // With no peer the object is empty, and every peer value below reads as 0.
    const QJsonObject cold = peer ? peer->value(QLatin1String("cold")).toObject() : QJsonObject();
    const double peerPeak = cold.value(QLatin1String("peakBytes")).toDouble();
    const double peerHeld = cold.value(QLatin1String("heldBytes")).toDouble();
    bool coldGoalsMet = true;
    const struct {
        const char *work;
        const char *benchmark;
        const char *peerKey;
    } coldLines[] = {
        {"parse and build 100000 x 20 from answer bytes", "BM_ParseBuild", "parseBuild"},
        {"cold open to first grouped page", "BM_ColdOpen", "coldOpen"},
    };
    for (const auto &line : coldLines) {
        const auto it = recorder.ms.find(line.benchmark);
        if (it == recorder.ms.end())
            continue;
        if (!peer) {
            std::printf("%s: wendox %.0f ms, peak memory %.0f MB, held %.0f MB; tanstack not measured (%s)\n",
                        line.work, it->second, mb(f.coldPeakBytes), mb(f.coldHeldBytes), qPrintable(why));
            continue;
        }
        const double peerMs =
            cold.value(QLatin1String(line.peerKey)).toObject().value(QLatin1String("ms")).toDouble();
        const double ratio = peerMs / it->second;
        // Both lines use the peak memory of the grouped open on each side, so their memory ratio
        // is the same.
        const double memoryRatio = peerPeak / f.coldPeakBytes;
        // Both goals must hold: at least 5 times faster and at most a third of the peer's peak
        // memory.
        const bool met = ratio >= 5 && memoryRatio >= 3;
        coldGoalsMet = coldGoalsMet && met;
        std::printf(
            "%s: wendox %.0f ms, JSON.parse + tanstack %.0f ms, ratio %.1f; peak memory wendox %.0f MB, "
            "tanstack %.0f MB, ratio %.1f%s\n",
            line.work, it->second, peerMs, ratio, mb(f.coldPeakBytes), mb(peerPeak), memoryRatio,
            met ? "" : "  (below the goal)");
    }
    if (peer) {
        std::printf("held open (grouped, first page drawn): wendox %.0f MB, tanstack %.0f MB\n",
                    mb(f.coldHeldBytes), mb(peerHeld));
        std::printf("goals (from answer bytes: >= 5x faster, <= 1/3 of the peak memory): %s\n",
                    coldGoalsMet ? "met" : "NOT met");
    }
    // Printed in the map's alphabetical order.
    for (const auto &[what, ms] : f.firstUseMs)
        std::printf("first use, once per loaded register (worker thread): %s %.1f ms\n", what.c_str(), ms);

    // What the model runs on the UI thread for a register this size: paging
    // and value lists. Views (search, filters, grouping, sorting) and exports
    // go to a worker from 20,000 rows on, yet fit the frame too.
    std::printf("\nwithin one frame (%.0f ms):\n", frameMs);
    for (const Line &line : lines) {
        const auto it = recorder.ms.find(line.benchmark);
        if (it == recorder.ms.end())
            continue;
        // Only paging and distinct values are labelled UI thread. Exports are labelled worker, and
        // all other views worker from 20,000 rows.
        const bool uiThread =
            std::string(line.benchmark) == "BM_Page" || std::string(line.benchmark) == "BM_Distinct";
        std::printf("  %s %s: %.3g ms [%s]\n", it->second <= frameMs ? "yes" : "NO ", line.work, it->second,
                    uiThread ? "UI thread"
                    : std::string(line.benchmark) == "BM_Csv" || std::string(line.benchmark) == "BM_Pdf"
                        ? "worker"
                        : "worker from 20,000 rows");
    }
    benchmark::Shutdown();
    return 0;
}
