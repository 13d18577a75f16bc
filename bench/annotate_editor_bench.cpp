// The annotate editor on a page of 5,000 ink strokes: one pointer step of a
// new stroke with its repaint (goal under 16 ms), one step of moving a
// selected stroke with its repaint (goal under 16 ms), and the next page of
// a 300-page PDF shown after a page change (goal under 150 ms).
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/annotate/annotate_pdf_screen.h"
#include "screens/annotate/markup_page_view.h"
#include "support/run_task.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// The one editor window that the benchmarks share, opened on a 300-page document and filled with
// strokes. A null screen means that the editor did not open or its page was not ready within 60
// seconds; each benchmark checks for that and skips.
struct Env : bench::LongPdfWindowEnv {
    Env() : LongPdfWindowEnv(300)
    {
        registerAnnotateToolScreen();
        opening = openTool(app->navigator(), ToolId::annotatePdf, freshCopy());
        Route* top = app->navigator()->top();
        screen = top ? dynamic_cast<AnnotatePdfScreen*>(top->content()) : nullptr;
        if (!screen || !waitUntil([&] { return screen->pageShown() && !screen->busy(); }, 60000)) {
            screen = nullptr;
            return;
        }
        // The fixed seed gives the same strokes on every run, so timings stay comparable.
        QRandomGenerator random(5);
        const double aspect = screen->pageAspect();
        for (int i = 0; i < 5000; ++i) {
            InkStroke stroke;
            stroke.color = 0xFF000000u | random.bounded(0xFFFFFF);
            stroke.width = 0.002 + random.bounded(0.004);
            // Positions are fractions of the page: a stroke starts between 0.05 and 0.90 on each
            // axis, and its 12 points drift right and down by less than 0.01 a step, so it spans
            // less than 0.11 each way.
            QPointF p(0.05 + random.bounded(0.85), 0.05 + random.bounded(0.85));
            for (int k = 0; k < 12; ++k) {
                stroke.points.append(p);
                p += QPointF(random.bounded(0.01), random.bounded(0.01));
            }
            screen->session()->add(InkMarkup::fromStroke(screen->session()->newId(), 0, stroke, aspect));
        }
        // Handles the events queued by the 5,000 additions now, so that they do not count towards
        // the first measured step.
        QApplication::processEvents();
    }
    QCoro::Task<void> opening;
    AnnotatePdfScreen* screen = nullptr;
};

Env& env()
{
    // Made by whichever benchmark asks first and destroyed before the application object. Tool,
    // page and strokes therefore carry over from one benchmark to the next.
    return bench::runObject<Env>();
}

// Takes the position as a fraction of target's size. buttons is the state after the event: the
// left button for a press or a drag, none for a release. sendEvent delivers directly, so the
// handler has finished on return.
void sendMouse(QWidget* target, QEvent::Type type, QPointF fraction, Qt::MouseButtons buttons)
{
    const QPointF pos(fraction.x() * target->width(), fraction.y() * target->height());
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void BM_NewStrokeStepOnFullPage(benchmark::State& state)
{
    Env& e = env();
    if (!e.screen) {
        state.SkipWithError("the editor did not open");
        return;
    }
    QWidget* layer = e.screen->pageView()->layer();
    // Pressed once outside the timed loop, so every iteration extends the same stroke. No tool is
    // picked here: the pen must already be active.
    sendMouse(layer, QEvent::MouseButtonPress, {0.1, 0.5}, Qt::LeftButton);
    double x = 0.1;
    for (auto _ : state) {
        // Sweeps x from 0.1 to about 0.9 and starts over, while y runs from 0.46 to 0.54, so each
        // move lands on a new point.
        x = x > 0.9 ? 0.1 : x + 0.001;
        sendMouse(layer, QEvent::MouseMove, {x, 0.5 + (x - 0.5) * 0.1}, Qt::LeftButton);
        // repaint paints at once, where update would leave the painting to the event loop and
        // outside the measured step.
        e.screen->pageView()->repaint();
    }
    sendMouse(layer, QEvent::MouseButtonRelease, {x, 0.5}, Qt::NoButton);
    QApplication::processEvents();
}
BENCHMARK(BM_NewStrokeStepOnFullPage)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_MoveSelectedStrokeStep(benchmark::State& state)
{
    Env& e = env();
    if (!e.screen) {
        state.SkipWithError("the editor did not open");
        return;
    }
    e.screen->pickTool(MarkupTool::select);
    QApplication::processEvents();
    const MarkupObjectPtr target = e.screen->session()->objects().last();
    const QPointF centre = target->rect.centre();
    QWidget* layer = e.screen->pageView()->layer();
    // The first click only selects the stroke; the second press, after the selection has arrived,
    // begins the drag.
    sendMouse(layer, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(layer, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    QApplication::processEvents();
    waitUntil([&] { return e.screen->selectedId().has_value(); }, 2000);
    // Asked for again because events have run since the pointer was taken.
    layer = e.screen->pageView()->layer();
    sendMouse(layer, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    double dx = 0;
    for (auto _ : state) {
        // The offset grows by 0.001 up to about 0.05 and then returns to 0, so every step changes
        // the position and the stroke stays near its start.
        dx = dx > 0.05 ? 0 : dx + 0.001;
        sendMouse(layer, QEvent::MouseMove, centre + QPointF(0.01 + dx, 0.01), Qt::LeftButton);
        e.screen->pageView()->repaint();
    }
    sendMouse(layer, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    QApplication::processEvents();
    // Puts the pen back for the new-stroke benchmark, which relies on it if it runs again.
    e.screen->pickTool(MarkupTool::pen);
    QApplication::processEvents();
}
BENCHMARK(BM_MoveSelectedStrokeStep)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_NextPageOf300Shown(benchmark::State& state)
{
    Env& e = env();
    if (!e.screen) {
        state.SkipWithError("the editor did not open");
        return;
    }
    for (auto _ : state) {
        // Page numbers count from 0. After the last page (299 of 300) it wraps to 1, not 0, which
        // keeps the stroke-filled first page out of the figures.
        const int next = e.screen->page() + 1 < e.screen->inspection()->pageCount ? e.screen->page() + 1 : 1;
        QElapsedTimer clock;
        clock.start();
        e.screen->goTo(next);
        if (!waitUntil([&] { return e.screen->pageShown(); }, 10000)) {
            state.SkipWithError("the page did not show");
            return;
        }
        e.screen->pageView()->repaint();
        // The time covers the page change, the wait and the repaint, converted from nanoseconds to
        // the seconds that SetIterationTime expects.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
// Starting from page 0, the 30 iterations show pages 1 to 30, each once. The editor is left on a
// later page, so this one belongs after the benchmarks that work on the strokes.
BENCHMARK(BM_NextPageOf300Shown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(bench::BenchApplication::widgets);
}
