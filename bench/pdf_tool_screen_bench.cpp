// A one-PDF tool screen opened through openTool on a 500-page PDF, in the
// whole window on real services: the time to the first paint of its
// primary action (the options are usable then) and to the first page
// picture of its document preview. Each run opens a fresh copy of the
// file, so no earlier render helps.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/pdf/single_pdf_tool_state.h"
#include "services/library/storage_service.h"
#include "support/run_task.h"
#include "ui/app_assets.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/document_preview_pane.h"
#include "ui/kit/page_render_cache.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

constexpr int pageCount = 500;

using Env = orvel::bench::LongPdfWindowEnv;

Env& env()
{
    return orvel::bench::runObject<Env>(pageCount);
}

// Notes the first paint of a primary button.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<PrimaryButton*>(watched)) {
            painted = true;
        }
        return false;
    }
};

void BM_OpenToolOnLongPdf(benchmark::State& state)
{
    Env& e = env();
    double paintMs = 0, previewMs = 0;
    for (auto _ : state) {
        const QString file = e.freshCopy();
        PaintWatch watch;
        qApp->installEventFilter(&watch);
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> opening = openTool(e.app->navigator(), ToolId::textWatermark, file);
        Route* top = e.app->navigator()->top();
        auto* screen = top ? dynamic_cast<SinglePdfToolState*>(top->content()) : nullptr;
        if (!screen || !waitUntil([&] { return watch.painted; }, 10000)) {
            state.SkipWithError("the screen did not paint");
            return;
        }
        const qint64 painted = clock.nsecsElapsed();
        qApp->removeEventFilter(&watch);
        auto* pane = screen->findChild<DocumentPreviewPane*>();
        bool rendered = false;
        if (pane) {
            QObject::connect(pane->cache(), &PageRenderCache::rendered, [&](const QString&) { rendered = true; });
        }
        if (!pane || !waitUntil([&] { return rendered; }, 60000)) {
            state.SkipWithError("no preview within a minute");
            return;
        }
        const qint64 previewed = clock.nsecsElapsed();
        state.SetIterationTime(painted / 1e9);
        paintMs += painted / 1e6;
        previewMs += previewed / 1e6;
        e.app->navigator()->pop();
        if (!waitUntil([&] { return opening.isReady(); }, 5000)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
    state.counters["first_paint_ms"] = paintMs / double(state.iterations());
    state.counters["first_preview_ms"] = previewMs / double(state.iterations());
}
BENCHMARK(BM_OpenToolOnLongPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
