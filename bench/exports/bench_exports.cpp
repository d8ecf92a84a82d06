// Spreadsheet export and import of a large register (50,000 rows × 20
// columns of codes, descriptions, amounts, dates and statuses), measured
// against SheetJS, the library a web client would use, in the same run.
//
// SheetJS is installed with npm into exports-peer/ beside this program (inside
// the build folder) on the first run. Both sides write the same cells, and
// both read the same workbook (the one Wendox wrote) into rows of formatted
// texts. Each figure is the mean of three runs after one warm-up run.

#include "startupheap.h"
#include "xlsx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

using namespace wendox;

namespace {

// Data rows only; with the header row the sheet has 50,001 rows, and main expects the peer to read
// 50,001 × 20 = 1,000,020 cells.
constexpr int rowCount = 50000;
// Columns cycle through five kinds by c % 5 (code, description, amount, date, status), so 20
// columns give four of each kind.
constexpr int columnCount = 20;
// Timed iterations per benchmark. The same count is passed to the peer script, so both sides
// average the same number of runs.
constexpr int runs = 3;

// Built once and shared by both benchmarks and the peer run. makeFixture fills the sheet and its
// JSON copy in the same pass, so they hold the same cells.
struct Fixture {
    XlsxSheet sheet;
    QByteArray json;    // the same cells for the peer
    QByteArray written; // Wendox's workbook, read by both sides
    // Row count from the warm-up read, reported as a counter so the timed loop does no extra work.
    qsizetype readRows = 0;
};

// Picked by the generator modulo the array size, so adding entries changes the cell values but not
// the sheet's shape.
const char *const statuses[] = {"Open", "In progress", "Under review", "Approved", "Closed", "Rejected"};
const char *const words[] = {"concrete",   "formwork", "level",  "east",    "core",  "slab",  "pour", "rebar",
                             "inspection", "services", "facade", "glazing", "north", "stair", "lift"};

// Each cell is generated once and written to both the sheet and the JSON. The order of next()
// calls fixes every value, so adding or reordering a call changes all later cells.
Fixture makeFixture()
{
    Fixture f;
    f.sheet.name = QStringLiteral("Register");
    // A fixed seed and a xorshift step (shifts 13, 7, 17) give identical data on every run without
    // a library generator.
    quint64 seed = 88172645463325252ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };

    QList<XlsxCell> header;
    // The layout is {"widths":[...],"rows":[[header],[row],...]}. Commas go only between items so
    // the text stays valid JSON.
    QByteArray json = "{\"widths\":[";
    for (int c = 0; c < columnCount; ++c) {
        // Description columns (c % 5 == 1, that is columns 2, 7, 12 and 17) are 40 wide and the
        // others 14. The JSON repeats the same choice.
        f.sheet.columnWidths.append(c % 5 == 1 ? 40 : 14);
        json += QByteArray::number(c % 5 == 1 ? 40 : 14) + (c + 1 < columnCount ? "," : "");
    }
    json += "],\"rows\":[[";
    for (int c = 0; c < columnCount; ++c) {
        const QString name = QStringLiteral("Column %1").arg(c + 1);
        header.append(XlsxCell::text(name));
        json += '"' + name.toUtf8() + '"' + (c + 1 < columnCount ? "," : "");
    }
    // This closes the header array. Each data row then opens with a leading comma, which keeps the
    // separators right.
    json += ']';
    f.sheet.rows.append(header);

    for (int r = 0; r < rowCount; ++r) {
        QList<XlsxCell> row;
        row.reserve(columnCount);
        json += ",[";
        for (int c = 0; c < columnCount; ++c) {
            QByteArray cellJson;
            switch (c % 5) {
            case 0: {
                // A two-digit group from the column and a five-digit row number: column 5, row 0
                // gives "02-00001".
                const QString code = QStringLiteral("%1-%2")
                                         .arg(c / 5 + 1, 2, 10, QLatin1Char('0'))
                                         .arg(r + 1, 5, 10, QLatin1Char('0'));
                row.append(XlsxCell::text(code));
                cellJson = '"' + code.toUtf8() + '"';
                break;
            }
            case 1: {
                QString text;
                // Three to eight words (3 + 0..5), each drawn from words.
                const int n = 3 + int(next() % 6);
                for (int w = 0; w < n; ++w)
                    text += (w ? QStringLiteral(" ") : QString()) +
                            QLatin1String(words[next() % std::size(words)]);
                row.append(XlsxCell::text(text));
                cellJson = '"' + text.toUtf8() + '"';
                break;
            }
            case 2: {
                // Units 0..99,999,999 shifted down by 20,000,000, so some amounts are negative.
                // toString() goes into the JSON unquoted, so its text must parse there as a
                // number.
                const Money amount = Money::fromUnits(qint64(next() % 100000000) - 20000000);
                row.append(XlsxCell::number(amount));
                cellJson = amount.toString().toUtf8();
                break;
            }
            case 3: {
                // Dates fall within 3,000 days of the base date. The JSON wraps each as {"date":
                // ISO text}, which sets it apart from the plain strings of text cells.
                const QDate date = QDate(2020, 1, 1).addDays(qint64(next() % 3000));
                row.append(XlsxCell::date(date));
                cellJson = "{\"date\":\"" + date.toString(Qt::ISODate).toUtf8() + "\"}";
                break;
            }
            default: {
                const char *status = statuses[next() % std::size(statuses)];
                row.append(XlsxCell::text(QString::fromLatin1(status)));
                cellJson = '"' + QByteArray(status) + '"';
                break;
            }
            }
            // The comma is added only when another cell follows, so a row never ends in ",]".
            json += cellJson + (c + 1 < columnCount ? "," : "");
        }
        json += ']';
        f.sheet.rows.append(row);
    }
    json += "]}";
    f.json = json;

    // Also the warm-up runs of both measured functions.
    const XlsxWriteResult written = writeXlsx(f.sheet);
    // A failed write or read ends the program, because every later figure depends on these bytes.
    if (!written.ok())
        qFatal("writing failed: %s", qPrintable(written.error));
    // Both the read benchmark and the peer read these exact bytes.
    f.written = written.data;
    const XlsxTable read = readXlsx(f.written);
    if (!read.ok())
        qFatal("reading failed: %s", qPrintable(read.error));
    f.readRows = read.rows.size();
    return f;
}

// The function-local static is built on the first call, before the first benchmark's timed loop,
// so its cost is never part of a measured run.
Fixture &fixture()
{
    static Fixture f = makeFixture();
    return f;
}

void BM_XlsxWrite(benchmark::State &state)
{
    const Fixture &f = fixture();
    // Each iteration's workbook is discarded; DoNotOptimize keeps the call from being dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(writeXlsx(f.sheet));
    // The size comes from the fixture's workbook, not from the result of the timed loop.
    state.counters["bytes"] = double(f.written.size());
}
// With Iterations(runs) and UseRealTime the benchmark is named
// "BM_XlsxWrite/iterations:3/real_time". main looks up that exact text, so changing runs or these
// options breaks the lookup.
BENCHMARK(BM_XlsxWrite)->Unit(benchmark::kMillisecond)->Iterations(runs)->UseRealTime();

void BM_XlsxRead(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(readXlsx(f.written));
    state.counters["rows"] = double(f.readRows);
}
BENCHMARK(BM_XlsxRead)->Unit(benchmark::kMillisecond)->Iterations(runs)->UseRealTime();

// Keeps each benchmark's time per run in milliseconds while printing as usual.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Aggregate runs are ignored. Times are keyed by the full name, suffixes included, which main
    // must match.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports)
            if (run.run_type == Run::RT_Iteration)
                ms[run.benchmark_name()] = run.GetAdjustedRealTime(); // in the benchmark's unit
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> ms;
};

struct PeerTimes {
    double writeMs = 0;
    double readMs = 0;
    qint64 cells = 0;
};

// Copies the package files and script, installs SheetJS if it is absent, writes both inputs, runs
// node once and parses its JSON. Any failure returns nullopt and puts the reason in *why, so why
// must not be null.
std::optional<PeerTimes> runSheetJs(const Fixture &f, QString *why)
{
    const QDir source(QStringLiteral(WENDOX_BENCH_EXPORTS_SOURCE));
    const QDir peer(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("exports-peer")));
    QDir().mkpath(peer.path());
    for (const QString &name : {QStringLiteral("package.json"), QStringLiteral("package-lock.json"),
                                QStringLiteral("sheetjs.mjs")}) {
        // QFile::copy will not overwrite an existing file, so the old copy is removed first; edits
        // to the source files reach every run.
        QFile::remove(peer.filePath(name));
        if (!QFile::copy(source.filePath(name), peer.filePath(name))) {
            *why = QStringLiteral("cannot copy %1").arg(name);
            return std::nullopt;
        }
    }
    auto run = [&](const QString &program, const QStringList &arguments, QByteArray *out) {
        QProcess process;
        process.setWorkingDirectory(peer.path());
        // The child's stderr goes straight to this console, and stdout is kept for the result.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        // The 30-minute limit is long enough for an npm install. A timeout, a crash and a nonzero
        // exit all count as failure.
        if (!process.waitForFinished(30 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *why = QStringLiteral("%1 failed").arg(program);
            return false;
        }
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    };
    // The presence of this one installed file decides whether npm runs, so later runs skip the
    // install.
    if (!QFile::exists(peer.filePath(QStringLiteral("node_modules/xlsx/package.json")))) {
        std::printf("Installing SheetJS with npm into %s\n", qPrintable(peer.path()));
        std::fflush(stdout);
        // The lock file pins SheetJS and what it pulls in.
        if (!run(QStringLiteral("npm"),
                 {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                  QStringLiteral("--loglevel=error")},
                 nullptr))
            return std::nullopt;
    }

    QFile fixtureFile(peer.filePath(QStringLiteral("fixture.json")));
    QFile workbookFile(peer.filePath(QStringLiteral("wendox.xlsx")));
    // With short-circuit order, the workbook file is opened only after the fixture has been
    // written in full.
    if (!fixtureFile.open(QIODevice::WriteOnly) || fixtureFile.write(f.json) != f.json.size() ||
        !workbookFile.open(QIODevice::WriteOnly) || workbookFile.write(f.written) != f.written.size()) {
        *why = QStringLiteral("cannot write the fixture");
        return std::nullopt;
    }
    fixtureFile.close();
    workbookFile.close();

    QByteArray out;
    const bool ok = run(QStringLiteral("node"),
                        {QStringLiteral("sheetjs.mjs"), fixtureFile.fileName(), workbookFile.fileName(),
                         QString::number(runs)},
                        &out);
    // Both inputs are removed whether or not node succeeded.
    fixtureFile.remove();
    workbookFile.remove();
    if (!ok)
        return std::nullopt;
    // Output that is not JSON gives an empty object, which is reported together with the raw text.
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    if (result.isEmpty()) {
        *why = QStringLiteral("unreadable output: %1").arg(QString::fromUtf8(out));
        return std::nullopt;
    }
    // A missing key reads as 0, so a missing cell count shows up as a mismatch warning in main.
    return PeerTimes{result.value(QStringLiteral("writeMs")).toDouble(),
                     result.value(QStringLiteral("readMs")).toDouble(),
                     result.value(QStringLiteral("cells")).toInteger()};
}

} // namespace

int main(int argc, char **argv)
{
    startWithHugePageHeap(argv);
    reserveStartupHeap();
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv but reports no unknown ones, so --skip_peer
    // passes through. It is read from Qt's copy of the arguments, taken before this call.
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    // --skip_peer: only our side, for profiling.
    const bool skipPeer = QCoreApplication::arguments().contains(QStringLiteral("--skip_peer"));
    // The benchmarks have already built the fixture unless a filter excluded both of them; in that
    // case it is built here.
    const Fixture &f = fixture();
    QString why = QStringLiteral("skipped");
    const std::optional<PeerTimes> peer = skipPeer ? std::nullopt : runSheetJs(f, &why);
    // Header plus data rows: 50,001 × 20 = 1,000,020.
    const qint64 cells = qint64(rowCount + 1) * columnCount;
    // A mismatch only warns, and the timings are still printed.
    if (peer && peer->cells != cells)
        std::printf("warning: SheetJS read %lld cells, expected %lld\n", static_cast<long long>(peer->cells),
                    static_cast<long long>(cells));

    // Skips benchmarks left out by a filter. The ratio is peer time over ours, so 2.00 means this
    // side took half the time.
    auto line = [&](const char *work, const std::string &name, double peerMs) {
        const auto it = recorder.ms.find(name);
        if (it == recorder.ms.end())
            return;
        if (peer)
            std::printf("%s: wendox %.0f ms, sheetjs %.0f ms, ratio %.2f\n", work, it->second, peerMs,
                        peerMs / it->second);
        else
            std::printf("%s: wendox %.0f ms, sheetjs not measured (%s)\n", work, it->second, qPrintable(why));
    };
    std::printf("\n");
    // These names must match the registered names exactly, including the iterations and real_time
    // suffixes.
    line("xlsx write 50000 x 20", "BM_XlsxWrite/iterations:3/real_time", peer ? peer->writeMs : 0);
    line("xlsx read 50000 x 20", "BM_XlsxRead/iterations:3/real_time", peer ? peer->readMs : 0);
    benchmark::Shutdown();
    return 0;
}
