// The PDF viewer over a 1,000-page PDF in the whole window on real services:
// the time from openFile to the first page painted, and scrolling the column
// from the first page to the last one screenful per frame: the longest the
// main thread went without running its event loop, the renders the cache
// holds afterwards and the process's resident growth.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/pdf/pdf_page_list.h"
#include "screens/pdf/pdf_page_renders.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

constexpr int pageCount = 1000;

struct Env {
    bench::ToolWindowEnv window;
    QString file;

    Env()
    {
        file = window.dir.filePath(QStringLiteral("thousand.pdf"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(pageCount));
    }
    Navigator* navigator() const { return window.app->navigator(); }
    PdfViewerScreen* viewer() const
    {
        Route* top = navigator()->top();
        return top ? qobject_cast<PdfViewerScreen*>(top->content()) : nullptr;
    }
    void close()
    {
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        waitUntil([] { return false; }, 100);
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

// Opens the file and waits until its first page has been painted; the time it took.
std::optional<qint64> openAndPaintFirst(QCoro::Task<void>& opening)
{
    QElapsedTimer clock;
    clock.start();
    opening = openFile(QPointer<QWidget>(env().navigator()), env().file);
    bool painted = false;
    PdfViewerScreen* screen = nullptr;
    waitUntil(
        [&] {
            screen = env().viewer();
            if (!screen || screen->viewState() != PdfViewerScreen::ViewState::pages) {
                return false;
            }
            return screen->renders()->page(0, screen->pageList()->renderWidth()) == PdfPageRenders::State::done;
        },
        60000);
    if (screen && screen->viewState() == PdfViewerScreen::ViewState::pages) {
        screen->pageList()->viewport()->repaint();
        painted = true;
    }
    return painted ? std::optional<qint64>(clock.nsecsElapsed()) : std::nullopt;
}

void BM_TimeToFirstPagePainted(benchmark::State& state)
{
    env();
    for (auto _ : state) {
        QCoro::Task<void> opening;
        const std::optional<qint64> ns = openAndPaintFirst(opening);
        if (!ns) {
            state.SkipWithError("no first page within a minute");
            return;
        }
        state.SetIterationTime(*ns / 1e9);
        state.PauseTiming();
        env().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeToFirstPagePainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollEndToEnd(benchmark::State& state)
{
    env();
    for (auto _ : state) {
        const qint64 before = residentBytes();
        QCoro::Task<void> opening;
        if (!openAndPaintFirst(opening)) {
            state.SkipWithError("no first page within a minute");
            return;
        }
        PdfViewerScreen* screen = env().viewer();
        PdfPageList* list = screen->pageList();
        PdfPageRenders* renders = screen->renders();
        // A 1 ms tick: the longest gap between ticks is the longest the main
        // thread was kept from its event loop.
        QElapsedTimer tick;
        tick.start();
        qint64 longestStallNs = 0, firstScreenStallNs = 0;
        qint64 mostBytes = 0;
        int mostEntries = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, tick.nsecsElapsed());
            tick.restart();
        });
        beat.start();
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
                firstScreenStallNs = longestStallNs;
                longestStallNs = 0;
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
        waitUntil(
            [&] { return renders->page(pageCount - 1, list->renderWidth()) == PdfPageRenders::State::done; }, 60000);
        const double lastPageMs = last.nsecsElapsed() / 1e6;
        beat.stop();
        state.counters["scroll_ms"] = scrollMs;
        state.counters["last_page_after_ms"] = lastPageMs;
        state.counters["first_screen_stall_ms"] = double(firstScreenStallNs) / 1e6;
        state.counters["scroll_stall_ms"] = double(longestStallNs) / 1e6;
        state.counters["renders_asked"] = renders->requests();
        state.counters["cache_entries_max"] = mostEntries;
        state.counters["cache_MiB_max"] = double(mostBytes) / (1 << 20);
        state.counters["resident_growth_MiB"] = double(residentBytes() - before) / (1 << 20);
        env().close();
    }
}
BENCHMARK(BM_ScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
