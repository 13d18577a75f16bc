// The PDF viewer in the whole window on real services. The time from
// openFile to the first page painted, against `mutool draw -o /dev/null F 1`
// on the same file in interleaved rounds, on PDFs of 1,000 and 10,000 pages
// (made by qpdf from a numbered PDF) and on a book merged from the R manuals
// when they are installed; and scrolling the 1,000-page column from the first
// page to the last one screenful per frame: the longest the main thread went
// without running its event loop, the renders the cache holds afterwards and
// the process's resident growth. The figures above come after one open in
// the run (the engine, its fonts and the window paid once); a small PDF's
// first open in a fresh process against mutool is measured on its own, each
// in a new child of this program.
#include "bench_main.h"
#include "bench_rounds.h"
#include "loop_gap_meter.h"
#include "scenario_pause.h"
#include "tool_window_env.h"

#include "screens/pdf/pdf_page_list.h"
#include "screens/pdf/pdf_page_renders.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

constexpr int scrollPages = 1000;

struct BenchFile {
    QString name;
    QString path;
    int pages = 0;
};

struct Env {
    bench::ToolWindowEnv window;
    QList<BenchFile> files;
    QString small;

    Env()
    {
        const QString base = write(QStringLiteral("hundred.pdf"), orvel::testing::numberedPdf(100));
        small = write(QStringLiteral("ten.pdf"), orvel::testing::numberedPdf(10));
        for (const int pages : {1000, 10000}) {
            const QString out = window.dir.filePath(QStringLiteral("pages-%1.pdf").arg(pages));
            QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
            for (int i = 0; i < pages / 100; ++i) {
                args << base << QStringLiteral("1-z");
            }
            args << QStringLiteral("--") << out;
            if (QProcess::execute(QStringLiteral("qpdf"), args) == 0) {
                files.append({QStringLiteral("%1 pages").arg(pages), out, pages});
            } else {
                std::printf("qpdf could not make the %d-page PDF (bench/setup installs it)\n", pages);
            }
        }
        // The R manuals (refman aside) merged into one book, as page_ops_real_bench does.
        QStringList manuals;
        for (const QFileInfo& info : QDir(QStringLiteral("/usr/share/R/doc/manual"))
                                         .entryInfoList({QStringLiteral("R-*.pdf")}, QDir::Files, QDir::Name)) {
            manuals << info.filePath();
        }
        if (manuals.size() >= 2) {
            const QString book = window.dir.filePath(QStringLiteral("R-manuals-merged.pdf"));
            QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
            args += manuals;
            args << QStringLiteral("--") << book;
            // qpdf exits with 3 for warnings, with a sound output.
            const int code = QProcess::execute(QStringLiteral("qpdf"), args);
            if ((code == 0 || code == 3) && QFileInfo::exists(book)) {
                files.append({QStringLiteral("R manuals book"), book, 0});
            }
        }
    }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = window.dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }
    Navigator* navigator() const { return window.app->navigator(); }
    PdfViewerScreen* viewer() const;
    // Closes file's viewer: its document tab, or the pages over home.
    void close(const QString& file)
    {
        if (WorkspaceController* workspace = WorkspaceController::of(navigator())) {
            orvel::testing::runTask(workspace->closeDocument(file));
        }
        bench::popToFirst(navigator());
    }
};

Env& env()
{
    return orvel::bench::runObject<Env>();
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// The viewer on top of navigator, else the one on screen in the window (a
// document's tab; a closed tab's may wait for its deletion).
PdfViewerScreen* viewerOn(Navigator* navigator)
{
    Route* top = navigator->top();
    if (auto* screen = top ? qobject_cast<PdfViewerScreen*>(top->content()) : nullptr) {
        return screen;
    }
    for (PdfViewerScreen* screen : navigator->window()->findChildren<PdfViewerScreen*>()) {
        if (screen->isVisible()) {
            return screen;
        }
    }
    return nullptr;
}

PdfViewerScreen* Env::viewer() const
{
    return viewerOn(navigator());
}

// Opens file and waits until its first page has been painted; the time it took.
std::optional<qint64> openAndPaintFirst(QCoro::Task<void>& opening, const QString& file, Navigator* navigator = nullptr)
{
    if (!navigator) {
        navigator = env().navigator();
    }
    QElapsedTimer clock;
    clock.start();
    opening = openFile(QPointer<QWidget>(navigator), file);
    PdfViewerScreen* screen = viewerOn(navigator);
    if (!screen) {
        // A first open in a process may come to the viewer a turn later.
        QEventLoop loop;
        QObject::connect(navigator, &Navigator::changed, &loop, [&] {
            screen = viewerOn(navigator);
            if (screen) {
                loop.quit();
            }
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!screen) {
        return std::nullopt;
    }
    // The first page's render, seen as it comes: polling would add its
    // interval to the figure.
    PdfPageRenders* renders = screen->renders();
    const auto shown = [&] {
        return screen->viewState() == PdfViewerScreen::ViewState::pages && !renders->shownImage(0).isNull();
    };
    if (!shown()) {
        QEventLoop loop;
        QObject::connect(renders, &PdfPageRenders::rendered, &loop, [&](int index) {
            if (index == 0) {
                loop.quit();
            }
        });
        QObject::connect(screen, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (viewerOn(navigator) != screen || !shown()) {
        return std::nullopt;
    }
    screen->pageList()->viewport()->repaint();
    return clock.nsecsElapsed();
}

// `mutool draw -o /dev/null file 1` as a process (with width, `-w width`);
// its wall time.
std::optional<qint64> mutoolFirstPage(const QString& mutool, const QString& file, int width = 0)
{
    QElapsedTimer clock;
    clock.start();
    QProcess draw;
    QStringList args{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("/dev/null")};
    if (width > 0) {
        args << QStringLiteral("-w") << QString::number(width);
    }
    draw.start(mutool, args << file << QStringLiteral("1"));
    if (!draw.waitForFinished(60000) || draw.exitStatus() != QProcess::NormalExit || draw.exitCode() != 0) {
        return std::nullopt;
    }
    return clock.nsecsElapsed();
}

using orvel::bench::median;
using orvel::bench::printLoad;

// Interleaved rounds (ORVEL_BENCH_ROUNDS, default 7): in each, every file is
// opened in the viewer and drawn by mutool, the two in turn first, and by
// mutool at the viewer's render width as well (mutool's own is the page's
// width in points). The figures print above the table: the medians and the
// median of the per-round ratios.
void BM_FirstPageAgainstMutool(benchmark::State& state)
{
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        state.SkipWithError("mutool is not installed (bench/setup installs it)");
        return;
    }
    const int rounds = qEnvironmentVariableIsSet("ORVEL_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS"))
        : 7;
    const QList<BenchFile>& files = env().files;
    // One open before the rounds: the engine library, the fonts and the
    // window's first paint are paid once per run, not per document.
    int renderWidth = 0;
    {
        QCoro::Task<void> opening;
        openAndPaintFirst(opening, env().small);
        renderWidth = env().viewer() ? env().viewer()->pageList()->renderWidth() : 0;
        env().close(env().small);
    }
    std::vector<std::vector<double>> ours(files.size()), peer(files.size()), ratios(files.size()),
        wideRatios(files.size());
    printLoad("before");
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (qsizetype f = 0; f < files.size(); ++f) {
                std::optional<qint64> a, b;
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0) == (r % 2 == 0)) {
                        QCoro::Task<void> opening;
                        a = openAndPaintFirst(opening, files[f].path);
                        env().close(files[f].path);
                    } else {
                        b = mutoolFirstPage(mutool, files[f].path);
                    }
                }
                const std::optional<qint64> wide = mutoolFirstPage(mutool, files[f].path, renderWidth);
                if (!a || !b || !wide) {
                    state.SkipWithError("a first page did not come within a minute");
                    return;
                }
                ours[f].push_back(*a / 1e6);
                peer[f].push_back(*b / 1e6);
                ratios[f].push_back(double(*a) / double(*b));
                wideRatios[f].push_back(double(*a) / double(*wide));
            }
        }
    }
    printLoad("after");
    std::printf("%d interleaved rounds; the viewer's openFile to its first page painted against `mutool draw -o "
                "/dev/null F 1`\n",
                rounds);
    for (qsizetype f = 0; f < files.size(); ++f) {
        std::printf("%s: viewer %.1f ms, mutool %.1f ms, ratio %.2f (%.2f against mutool at the viewer's %d px)\n",
                    qPrintable(files[f].name), median(ours[f]), median(peer[f]), median(ratios[f]),
                    median(wideRatios[f]), renderWidth);
        state.counters["ratio " + files[f].name.toStdString()] = median(ratios[f]);
    }
    std::fflush(stdout);
}
BENCHMARK(BM_FirstPageAgainstMutool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The variable that makes this program a fresh process's first open: it
// names the PDF.
constexpr char freshOpenVariable[] = "ORVEL_BENCH_FRESH_OPEN";

// In the child: the window on real services as the program starts it, its
// home shown for half a second, then the file's open to its first page
// painted, printed as "fresh-open-ns N".
// Nothing was opened before in this process: the engine library, its
// context and fonts are paid here, as on a user's first open.
[[noreturn]] void freshOpenChild(const QString& file)
{
    auto* window = new bench::ToolWindowEnv;
    // The home on screen for half a second first, as a user sees it before
    // choosing a file.
    bench::scenarioPause(500);
    QCoro::Task<void> opening;
    const std::optional<qint64> ns = openAndPaintFirst(opening, file, window->app->navigator());
    if (ns) {
        std::printf("fresh-open-ns %lld\n", static_cast<long long>(*ns));
    }
    std::fflush(stdout);
    // The window and its workers are left to the end of the process.
    std::_Exit(ns ? 0 : 1);
}

// The fresh process's first open, as a child of this program, in ms; also
// its whole wall time (start to exit) in wall.
std::optional<double> freshOpenMs(const QString& file, double& wall)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(freshOpenVariable), file);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_filter=^$")});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return std::nullopt;
    }
    wall = double(clock.nsecsElapsed()) / 1e6;
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("fresh-open-ns ");
    if (at < 0) {
        return std::nullopt;
    }
    const QByteArray number = out.mid(at + 14, out.indexOf('\n', at) - at - 14);
    return number.toLongLong() / 1e6;
}

// A small PDF's first open in a fresh process (the viewer's openFile to its
// first page painted, with nothing opened before in that process), against
// `mutool draw -o /dev/null F 1` as a whole process, in interleaved rounds
// (ORVEL_BENCH_ROUNDS, default 7), each side first in turn.
void BM_FreshProcessFirstPageAgainstMutool(benchmark::State& state)
{
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        state.SkipWithError("mutool is not installed (bench/setup installs it)");
        return;
    }
    const int rounds = qEnvironmentVariableIsSet("ORVEL_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS"))
        : 7;
    const QString file = env().small;
    std::vector<double> ours, walls, peer;
    printLoad("before");
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::optional<double> a;
            std::optional<qint64> b;
            double wall = 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (r % 2 == 0)) {
                    a = freshOpenMs(file, wall);
                } else {
                    b = mutoolFirstPage(mutool, file);
                }
            }
            if (!a || !b) {
                state.SkipWithError("a fresh process did not show its first page");
                return;
            }
            ours.push_back(*a);
            walls.push_back(wall);
            peer.push_back(*b / 1e6);
        }
    }
    printLoad("after");
    std::printf("%d interleaved rounds, a 10-page PDF opened first in a fresh process: viewer %.1f ms (the child's "
                "whole run %.1f ms), `mutool draw -o /dev/null F 1` %.1f ms, ratio %.2f\n",
                rounds, median(ours), median(walls), median(peer), orvel::bench::medianRatio(ours, peer));
    std::fflush(stdout);
    state.counters["ratio"] = orvel::bench::medianRatio(ours, peer);
}
BENCHMARK(BM_FreshProcessFirstPageAgainstMutool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollEndToEnd(benchmark::State& state)
{
    const QList<BenchFile>& files = env().files;
    const auto thousand =
        std::find_if(files.begin(), files.end(), [](const BenchFile& f) { return f.pages == scrollPages; });
    if (thousand == files.end()) {
        state.SkipWithError("no 1,000-page PDF");
        return;
    }
    for (auto _ : state) {
        const qint64 before = residentBytes();
        QCoro::Task<void> opening;
        if (!openAndPaintFirst(opening, thousand->path)) {
            state.SkipWithError("no first page within a minute");
            return;
        }
        PdfViewerScreen* screen = env().viewer();
        PdfPageList* list = screen->pageList();
        PdfPageRenders* renders = screen->renders();
        qint64 mostBytes = 0;
        int mostEntries = 0;
        double firstScreenStallMs = 0;
        std::unique_ptr<bench::LoopGapMeter> gaps = std::make_unique<bench::LoopGapMeter>();
        gaps->start();
        QElapsedTimer scrolling;
        scrolling.start();
        QScrollBar* bar = list->verticalScrollBar();
        const int step = std::max(1, list->viewport()->height());
        for (int value = 0;; value += step) {
            bar->setValue(std::min(value, bar->maximum()));
            QElapsedTimer frame;
            frame.start();
            waitUntil([&] { return frame.elapsed() >= 16; }, 100);
            if (value == 0) {
                // The first screen carries the one-time costs (fonts, the
                // first paint of the frame); the stall counts from the first scroll.
                firstScreenStallMs = gaps->longestMs();
                gaps = std::make_unique<bench::LoopGapMeter>();
                gaps->start();
            }
            mostBytes = std::max(mostBytes, renders->bytes());
            mostEntries = std::max(mostEntries, renders->size());
            if (value >= bar->maximum()) {
                break;
            }
        }
        const double scrollMs = scrolling.nsecsElapsed() / 1e6;
        // The last page arrives once the renders still queued are through.
        QElapsedTimer last;
        last.start();
        waitUntil([&] { return renders->page(scrollPages - 1, list->renderWidth()) == PdfPageRenders::State::done; },
                  60000);
        const double lastPageMs = last.nsecsElapsed() / 1e6;
        gaps->stop();
        printLoad("after the scroll");
        state.counters["scroll_ms"] = scrollMs;
        state.counters["last_page_after_ms"] = lastPageMs;
        state.counters["first_screen_stall_ms"] = firstScreenStallMs;
        state.counters["scroll_stall_ms"] = gaps->longestMs();
        state.counters["scroll_stall_cpu_ms"] = gaps->longestCpuMs();
        state.counters["renders_asked"] = renders->requests();
        state.counters["cache_entries_max"] = mostEntries;
        state.counters["cache_MiB_max"] = double(mostBytes) / (1 << 20);
        state.counters["resident_growth_MiB"] = double(residentBytes() - before) / (1 << 20);
        env().close(thousand->path);
    }
}
BENCHMARK(BM_ScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    setup.beforeRun = [] {
        const QString file = qEnvironmentVariable(freshOpenVariable);
        if (!file.isEmpty()) {
            freshOpenChild(file);
        }
    };
    return setup;
}
