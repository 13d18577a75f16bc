// A quick PDF tool screen opened through openTool on the whole window with a
// 500-page PDF handed over: the time from openTool to the screen's first
// paint (options usable), and to the first page picture of its preview.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/pdf/quick_pdf_tool_screen.h"
#include "services/library/storage_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/app_assets.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/document_preview_pane.h"
#include "ui/kit/page_render_cache.h"
#include "ui/navigation/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

constexpr int pageCount = 500;

struct Env : orvel::bench::ToolWindowEnv {
    QString file;

    Env()
    {
        file = dir.filePath(QStringLiteral("long.pdf"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(pageCount));
        QApplication::processEvents();
    }
};

// Made on first use and ended before the application object goes.
std::unique_ptr<Env>& envHolder()
{
    static std::unique_ptr<Env> instance;
    return instance;
}

Env& env()
{
    if (!envHolder()) {
        envHolder() = std::make_unique<Env>();
    }
    return *envHolder();
}

// Notes the first paint of any widget inside the open screen, and the first
// page picture its preview pane's cache renders. The pane asks for pictures
// only as it or a widget inside it paints, and this filter sees that paint
// before the widget does, so it listens to the cache before the first
// picture can come, whichever turn of the event loop built the pane.
class FirstPaint : public QObject {
public:
    QPointer<QWidget> screen;
    qint64 at = -1;
    qint64 previewAt = -1;
    QElapsedTimer* clock = nullptr;
    QMetaObject::Connection rendered;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !screen || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != screen && !screen->isAncestorOf(widget)) {
            return false;
        }
        if (at < 0) {
            at = clock->nsecsElapsed();
        }
        if (!rendered) {
            for (QWidget* w = widget; w && w != screen; w = w->parentWidget()) {
                if (auto* pane = qobject_cast<DocumentPreviewPane*>(w)) {
                    rendered = connect(pane->cache(), &PageRenderCache::rendered, this, [this] {
                        if (previewAt < 0) {
                            previewAt = clock->nsecsElapsed();
                        }
                    });
                    break;
                }
            }
        }
        return false;
    }
};

void BM_OpenToolToFirstPaintAndPreview(benchmark::State& state)
{
    Env& e = env();
    double previewMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        FirstPaint paint;
        paint.clock = &clock;
        qApp->installEventFilter(&paint);
        clock.start();
        QCoro::Task<void> open = openTool(e.app->navigator(), ToolId::pdfInfo, e.file);
        paint.screen = orvel::bench::shownScreen<QuickPdfToolScreen>(e.app);
        const bool ok = waitUntil([&] {
            if (!paint.screen) {
                paint.screen = orvel::bench::shownScreen<QuickPdfToolScreen>(e.app);
            }
            return paint.at >= 0 && paint.previewAt >= 0;
        }, 60000);
        qApp->removeEventFilter(&paint);
        QObject::disconnect(paint.rendered);
        if (!ok) {
            state.SkipWithError("no paint or no preview within a minute");
            return;
        }
        state.SetIterationTime(paint.at / 1e9);
        previewMs += paint.previewAt / 1e6;
        e.app->navigator()->pop();
        if (!waitUntil([&] { return open.isReady(); }, 5000)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
    state.counters["first_preview_ms"] = previewMs / double(state.iterations());
}
BENCHMARK(BM_OpenToolToFirstPaintAndPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    setup.afterRun = [] {
        envHolder().reset();
    };
    return setup;
}
