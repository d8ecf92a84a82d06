// Chart drawing: layout and paint of a 10-series × 500-point line chart and of
// a 60-category stacked bar chart into a 1600 × 900 image, against Chart.js,
// the library a web client would use, drawing the same data into a canvas of
// the same size in Chromium headless.
//
// Both sides redraw each chart the same number of times after one unmeasured
// draw: Wendox lays the chart out and paints it into the image; Chart.js
// updates the chart with animation off and reads one pixel back, so the canvas
// has finished painting. Chart.js is installed with npm into charts-peer/
// beside this program on the first run; Chromium is Debian's package
// (scripts/bench installs it for this benchmark).

#include "charts/chartpainter.h"
#include "startupheap.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

using namespace wendox;

namespace {

// Sets both benchmarks' iteration count and the page's redraw count. It also appears in the names
// "iterations:200" looked up in main, so those strings must change with it.
constexpr int redraws = 200;
const QSize canvasSize(1600, 900);

// Five series colours for both sides (the theme's own need a QML engine;
// colours do not change the work).
QStringList palette()
{
    // Hues 0, 72, 144, 216 and 288, evenly spaced; the names are "#rrggbb" strings. These feed the
    // JSON directly and the style after parsing back.
    QStringList list;
    for (int i = 0; i < 5; ++i)
        list.append(QColor::fromHsv(i * 72, 200, 210).name());
    return list;
}

struct Fixture {
    ChartData line;
    ChartData stacked;
    ChartStyle style;
    QByteArray json; // the same charts for the peer
};

QJsonObject toJson(const ChartData &data)
{
    QJsonArray series;
    for (const ChartSeries &s : data.series) {
        QJsonArray values;
        for (const ChartValue &v : s.values)
            values.append(v.number());
        series.append(QJsonObject{{QStringLiteral("name"), s.name}, {QStringLiteral("values"), values}});
    }
    return QJsonObject{{QStringLiteral("categories"), QJsonArray::fromStringList(data.categories)},
                       {QStringLiteral("series"), series}};
}

Fixture makeFixture()
{
    Fixture f;
    // A fixed seed, so every run draws identical data on both sides.
    quint64 seed = 88172645463325252ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // seed % 10000 lies in 0..9999, so the result is in [0, 0.9999] in steps of 0.0001.
        return double(seed % 10000) / 10000;
    };
    f.line.kind = ChartKind::Line;
    for (int i = 0; i < 500; ++i)
        f.line.categories.append(QStringLiteral("Day %1").arg(i + 1));
    for (int s = 0; s < 10; ++s) {
        ChartSeries series{QStringLiteral("Series %1").arg(s + 1), {}, false};
        // Random walk from 1000 × (s + 1), so series 1 starts at 1000 and series 10 at 10000. Each
        // step is in [-96, 104) and drifts upward by about 4 on average.
        double value = 1000 * (s + 1);
        for (int i = 0; i < 500; ++i) {
            value += (next() - 0.48) * 200;
            series.values.append(value);
        }
        f.line.series.append(series);
    }
    f.stacked.kind = ChartKind::StackedBar;
    for (int i = 0; i < 60; ++i)
        f.stacked.categories.append(QStringLiteral("Week %1").arg(i + 1));
    for (int s = 0; s < 5; ++s) {
        ChartSeries series{QStringLiteral("Trade %1").arg(s + 1), {}, false};
        for (int i = 0; i < 60; ++i)
            series.values.append(std::round((next() * 900 - (s == 4 ? 600 : 0)) * 100) / 100);
        f.stacked.series.append(series);
    }
    for (const QString &c : palette())
        f.style.seriesColors.append(QColor::fromString(c));

    const QJsonObject json{{QStringLiteral("line"), toJson(f.line)},
                           {QStringLiteral("stacked"), toJson(f.stacked)},
                           {QStringLiteral("colors"), QJsonArray::fromStringList(palette())},
                           {QStringLiteral("redraws"), redraws}};
    // The fixture is written as a script statement that the page loads from fixture.js.
    f.json = "window.WENDOX_FIXTURE = " + QJsonDocument(json).toJson(QJsonDocument::Compact) + ";\n";
    return f;
}

Fixture &fixture()
{
    // Built on first use and then shared by both benchmarks and the peer run.
    static Fixture f = makeFixture();
    return f;
}

// The slowest single redraw of each benchmark, in milliseconds.
std::map<std::string, double> slowest;

// The image is allocated once. Each pass fills the background, lays out and paints. The painter
// ends when the lambda returns, so painting is finished before the clock stops.
void redraw(benchmark::State &state, const ChartData &data, const char *name)
{
    const Fixture &f = fixture();
    QImage image(canvasSize, QImage::Format_ARGB32_Premultiplied);
    auto once = [&] {
        image.fill(f.style.background);
        const ChartLayout layout = layoutChart(data, f.style, QSizeF(canvasSize));
        QPainter painter(&image);
        paintChart(painter, layout);
    };
    once(); // unmeasured, as on the peer's side
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        once();
        // Times each iteration itself, because the library reports only the mean; this keeps the
        // worst single redraw.
        worst = std::max(
            worst,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    slowest[name] = worst;
    // The variable names a directory; the last drawn frame is saved there as wendox-line.png or
    // wendox-stacked.png.
    if (qEnvironmentVariableIsSet("WENDOX_BENCH_CHARTS_IMAGES"))
        image.save(QStringLiteral("%1/wendox-%2.png")
                       .arg(qEnvironmentVariable("WENDOX_BENCH_CHARTS_IMAGES"), QString::fromLatin1(name)));
}

void BM_LineChart(benchmark::State &state)
{
    redraw(state, fixture().line, "line");
}
// The fixed iterations and real time give the name "BM_LineChart/iterations:200/real_time", which
// main looks up.
BENCHMARK(BM_LineChart)->Unit(benchmark::kMillisecond)->Iterations(redraws)->UseRealTime();

void BM_StackedBarChart(benchmark::State &state)
{
    redraw(state, fixture().stacked, "stacked");
}
BENCHMARK(BM_StackedBarChart)->Unit(benchmark::kMillisecond)->Iterations(redraws)->UseRealTime();

// Keeps each benchmark's time per redraw in milliseconds while printing as usual.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Keeps only per-iteration runs, not aggregates, as real time per iteration in the benchmark's
    // unit, milliseconds here.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports)
            if (run.run_type == Run::RT_Iteration)
                ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> ms;
};

struct PeerTimes {
    QList<double> line;
    QList<double> stacked;
};

double mean(const QList<double> &values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    // An empty list gives 0 instead of dividing by zero.
    return values.isEmpty() ? 0 : sum / double(values.size());
}

// Every failure returns nullopt and leaves the reason in *why for the summary.
std::optional<PeerTimes> runChartJs(const Fixture &f, QString *why)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        *why = QStringLiteral("no chromium (scripts/bench charts installs it)");
        return std::nullopt;
    }
    const QDir source(QStringLiteral(WENDOX_BENCH_CHARTS_SOURCE));
    const QDir peer(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("charts-peer")));
    QDir().mkpath(peer.path());
    // The files are copied fresh on each run; the old copies are removed first because QFile::copy
    // does not overwrite.
    for (const QString &name : {QStringLiteral("package.json"), QStringLiteral("package-lock.json"),
                                QStringLiteral("chartjs.html")}) {
        QFile::remove(peer.filePath(name));
        if (!QFile::copy(source.filePath(name), peer.filePath(name))) {
            *why = QStringLiteral("cannot copy %1").arg(name);
            return std::nullopt;
        }
    }
    auto run = [&](const QString &program, const QStringList &arguments, QByteArray *out) {
        QProcess process;
        process.setWorkingDirectory(peer.path());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        // A run fails on a ten-minute timeout, a crash or a non-zero exit, with its standard error
        // in the reason.
        if (!process.waitForFinished(10 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *why = QStringLiteral("%1 failed: %2")
                       .arg(program, QString::fromUtf8(process.readAllStandardError()));
            return false;
        }
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    };
    // npm is run only when Chart.js is absent; "ci" installs exactly what package-lock.json lists.
    if (!QFile::exists(peer.filePath(QStringLiteral("node_modules/chart.js/package.json")))) {
        std::printf("Installing Chart.js with npm into %s\n", qPrintable(peer.path()));
        std::fflush(stdout);
        if (!run(QStringLiteral("npm"),
                 {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                  QStringLiteral("--loglevel=error")},
                 nullptr))
            return std::nullopt;
    }
    QFile fixtureFile(peer.filePath(QStringLiteral("fixture.js")));
    // A short write counts as failure, just as a failed open does.
    if (!fixtureFile.open(QIODevice::WriteOnly) || fixtureFile.write(f.json) != f.json.size()) {
        *why = QStringLiteral("cannot write the fixture");
        return std::nullopt;
    }
    fixtureFile.close();

    // Software drawing, as Wendox's into an image; the page's script runs to
    // the end before the load event, after which the DOM is printed.
    QByteArray dom;
    // A profile folder inside charts-peer keeps Chromium away from the user's own profile.
    const QString profile = peer.filePath(QStringLiteral("profile"));
    if (!run(chromium,
             {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
              QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
              QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--window-size=1600,1000"),
              QStringLiteral("--dump-dom"),
              QUrl::fromLocalFile(peer.filePath(QStringLiteral("chartjs.html"))).toString()},
             &dom))
        return std::nullopt;
    // Non-greedy, and '.' also matches newlines, so the first result block is captured even when
    // it spans lines.
    static const QRegularExpression resultPattern(QStringLiteral("<pre id=\"result\">(.*?)</pre>"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = resultPattern.match(QString::fromUtf8(dom));
    const QJsonObject result =
        m.hasMatch() ? QJsonDocument::fromJson(m.captured(1).toUtf8()).object() : QJsonObject();
    // The reason shows the captured text, or the first 400 bytes of the DOM when no result block
    // was found.
    if (result.isEmpty() || result.contains(QStringLiteral("error"))) {
        *why = QStringLiteral("unreadable result: %1")
                   .arg(m.hasMatch() ? m.captured(1) : QString::fromUtf8(dom.left(400)));
        return std::nullopt;
    }
    PeerTimes times;
    for (const QJsonValue &v : result.value(QStringLiteral("line")).toArray())
        times.line.append(v.toDouble());
    for (const QJsonValue &v : result.value(QStringLiteral("stacked")).toArray())
        times.stacked.append(v.toDouble());
    // The page must time exactly as many redraws as this side, or the means would not compare.
    if (times.line.size() != redraws || times.stacked.size() != redraws) {
        *why = QStringLiteral("the page timed %1 and %2 redraws")
                   .arg(times.line.size())
                   .arg(times.stacked.size());
        return std::nullopt;
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    // The same heap set-up as the application's; it runs first because it may start the program
    // again.
    startWithHugePageHeap(argv);
    reserveStartupHeap();
    // Fonts without a display, as in the tests.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QGuiApplication has already copied the arguments, so --skip_peer is read from that copy
    // after the library consumes its own flags.
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    // --skip_peer: only our side, for profiling.
    const bool skipPeer = QCoreApplication::arguments().contains(QStringLiteral("--skip_peer"));
    QString why = QStringLiteral("skipped");
    // The peer runs only after every benchmark here has finished, so the two never compete for the
    // machine.
    const std::optional<PeerTimes> peer = skipPeer ? std::nullopt : runChartJs(fixture(), &why);

    // A benchmark excluded by a filter is skipped silently. The ratio is peer over Wendox: 4 ms
    // against 10 ms prints 2.50, above 1 when Wendox is faster.
    auto line = [&](const char *work, const std::string &name, const QList<double> *peerTimes) {
        const auto it = recorder.ms.find(name);
        if (it == recorder.ms.end())
            return;
        if (peerTimes) {
            const double peerMs = mean(*peerTimes);
            std::printf("%s: wendox %.2f ms, chartjs %.2f ms, ratio %.2f\n", work, it->second, peerMs,
                        peerMs / it->second);
        } else {
            std::printf("%s: wendox %.2f ms, chartjs not measured (%s)\n", work, it->second, qPrintable(why));
        }
    };
    std::printf("\nmean time per redraw over %d redraws, 1600 x 900\n", redraws);
    line("line chart 10 x 500", "BM_LineChart/iterations:200/real_time", peer ? &peer->line : nullptr);
    line("stacked bar chart 60 categories", "BM_StackedBarChart/iterations:200/real_time",
         peer ? &peer->stacked : nullptr);
    // Printed only when the line benchmark ran; its worst redraw is checked against an 8 ms
    // budget, beside the page's slowest timing.
    if (slowest.count("line"))
        std::printf(
            "slowest line chart redraw: wendox %.2f ms%s (budget 8 ms: %s)\n", slowest["line"],
            peer ? qPrintable(QStringLiteral(", chartjs %1 ms")
                                  .arg(*std::max_element(peer->line.begin(), peer->line.end()), 0, 'f', 2))
                 : "",
            slowest["line"] < 8 ? "met" : "missed");
    benchmark::Shutdown();
    return 0;
}
