// The organize screen on a 500-page PDF, in the whole window on real
// services: the time from openTool to the first painted rows and to the
// first page picture; and the save of a new page order (every page, last
// first) through PdfService::rebuild, as the screen saves, against
// qpdf --pages writing the same order.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/pdf/organize_page_list.h"
#include "screens/pdf/organize_pdf_screen.h"
#include "screens/pdf/page_thumbs.h"
#include "services/pdf/pdf_service.h"
#include "support/run_task.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Sets the length of the test PDF, the page order and the pages/s counters together, so they can't
// drift apart.
constexpr int pageCount = 500;

using Env = orvel::bench::LongPdfWindowEnv;

Env& env()
{
    return orvel::bench::runObject<Env>(pageCount);
}

// Notes the first paint of the page rows once they hold pages.
class RowsPainted : public QObject {
public:
    bool painted = false;

protected:
    // Installed on the application, so it sees events for all its objects; the cast sorts out the
    // page list. A paint of a still empty list doesn't count. Returning false lets every event go
    // on to its receiver, without which nothing would be drawn.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* list = qobject_cast<OrganizePageList*>(watched);
        if (event->type() == QEvent::Paint && list && !list->pages().isEmpty()) {
            painted = true;
        }
        return false;
    }
};

void BM_OrganizeFirstRows(benchmark::State& state)
{
    Env& e = env();
    double rowsMs = 0, pictureMs = 0;
    for (auto _ : state) {
        const QString file = e.freshCopy();
        RowsPainted watch;
        // Installed before the tool opens, so that an early paint can't be missed.
        qApp->installEventFilter(&watch);
        QElapsedTimer clock;
        clock.start();
        // The task is kept because it finishes when the screen closes, which the end of the
        // iteration waits for.
        QCoro::Task<void> opening = openTool(e.app->navigator(), ToolId::organizePdf, file);
        Route* top = e.app->navigator()->top();
        auto* screen = top ? dynamic_cast<OrganizePdfScreen*>(top->content()) : nullptr;
        // A screen of another type, or none, ends the benchmark at once, without the 20 s wait.
        if (!screen || !waitUntil([&] { return watch.painted; }, 20000)) {
            state.SkipWithError("the rows did not paint");
            return;
        }
        const qint64 rows = clock.nsecsElapsed();
        qApp->removeEventFilter(&watch);
        // The thumbs object may not exist yet, so it is tested on each poll before page 0 is asked
        // for its state.
        if (!waitUntil(
                [&] { return screen->thumbs() && screen->thumbs()->state(0) == PageThumbs::State::done; }, 20000)) {
            state.SkipWithError("no picture");
            return;
        }
        // Read from the same clock as the rows, so it is the total time since opening, not the
        // time after the first paint.
        const qint64 picture = clock.nsecsElapsed();
        // The reported time is the rows' alone, in seconds: 250,000,000 ns give 0.25 here and 250
        // in the milliseconds sum below. The picture time appears as a counter.
        state.SetIterationTime(rows / 1e9);
        rowsMs += rows / 1e6;
        pictureMs += picture / 1e6;
        // The screen must be gone before the next iteration opens its own; otherwise two would be
        // on the stack.
        e.app->navigator()->pop();
        if (!waitUntil([&] { return opening.isReady(); }, 5000)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
    state.counters["first_rows_ms"] = rowsMs / double(state.iterations());
    state.counters["first_picture_ms"] = pictureMs / double(state.iterations());
}
BENCHMARK(BM_OrganizeFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Page indexes start at 0, so the list runs 499, 498, … 0.
QList<int> lastFirst()
{
    QList<int> order;
    for (int i = pageCount - 1; i >= 0; --i) {
        order << i;
    }
    return order;
}

void BM_OrganizeSave(benchmark::State& state)
{
    Env& e = env();
    const QString file = e.freshCopy();
    const QList<int> order = lastFirst();
    // Every page gets an entry with turn 0, so the save measures reordering without rotation.
    QMap<int, int> turns;
    for (int i = 0; i < pageCount; ++i) {
        turns.insert(i, 0);
    }
    for (auto _ : state) {
        const QString out = orvel::testing::runTask(
            e.services->pdf()->rebuild(file, order, turns, QStringLiteral("organized"), JobContext()));
        // Deleting the result is kept out of the time.
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
    // A rate counter is divided by the measured time: 5 iterations of 500 pages in 10 s give 250
    // pages/s.
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * pageCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrganizeSave)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OrganizeSaveQpdf(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) {
        state.SkipWithError("qpdf not installed (bench/setup)");
        return;
    }
    Env& e = env();
    const QString in = e.freshCopy();
    const QString out = e.dir.filePath(QStringLiteral("qpdf-out.pdf"));
    for (auto _ : state) {
        QProcess process;
        // z is qpdf's name for the last page, so z-1 means last to first, the order lastFirst()
        // gives. --empty starts from a document without pages.
        process.start(QStringLiteral("qpdf"),
            {QStringLiteral("--empty"), QStringLiteral("--pages"), in, QStringLiteral("z-1"), QStringLiteral("--"),
                out});
        // -1 waits without a time limit, so the exit code is read after qpdf has ended.
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            state.SkipWithError(process.readAllStandardError().constData());
            return;
        }
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * pageCount, benchmark::Counter::kIsRate);
}
// Real time, as qpdf's work is done in a child process.
BENCHMARK(BM_OrganizeSaveQpdf)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
