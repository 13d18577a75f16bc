// The Create editor's canvas in the real window: one frame of a block drag on
// a 20-page document (the pointer moves, the ghost follows, the sheets under
// it paint), and one frame of a drag that crosses onto the next page.
#include "bench_main.h"
#include "create_bench_documents.h"

#include "app/window_gates.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/library/storage_service.h"
#include "support/run_task.h"
#include "ui/app_assets.h"

#include "screens/create/create_canvas.h"
#include "screens/create/create_editor_screen.h"
#include "screens/create/create_screens.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace orvel;

// The window past the legal card and the tour, so that no dialog lies over
// the editor and takes the pointer.
struct EditorWindow {
    QTemporaryDir dir;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;
    CreateEditorScreen* editor = nullptr;

    EditorWindow()
    {
        loadAppFonts();
        AppServicesOptions o;
        o.preferencesFolder = dir.filePath(QStringLiteral("private"));
        o.folders = StorageFolders::under(dir.path());
        orvel::testing::passTheGates(o);
        services = std::make_unique<AppServices>(o);
        orvel::testing::runTask(services->initialize());
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(1100, 760);
        scope->show();
        registerCreateScreens();
        editor = new CreateEditorScreen(services.get(), bench::twentyPages(), std::nullopt);
        app->navigator()->push(new Route(toolRouteName(ToolId::createPdf), editor));
        // Past the page transition.
        QDeadlineTimer settled(1200);
        while (!settled.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
};

void sendMove(QWidget* sheet, QPointF global)
{
    QMouseEvent move(QEvent::MouseMove, sheet->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(sheet, &move);
}

// crossing: the pointer swings between the first two pages.
void dragFrames(benchmark::State& state, bool crossing)
{
    EditorWindow window;
    CreateCanvas* canvas = window.editor->canvas();
    const auto& layout = window.editor->controller()->layout();
    if (!canvas || !layout || layout->pages.size() != 20 || canvas->pageCount() != 20) {
        state.SkipWithError("the document is not shown on 20 pages");
        return;
    }
    CreatePageView* first = canvas->pageView(0);
    const CreateBlockBox box = layout->boxes.first();
    CreatePageView* second = canvas->pageView(1);
    const QPointF grab = box.rect.center() * canvas->scale();
    QMouseEvent press(QEvent::MouseButtonPress, grab, first->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(first, &press);
    const QPointF start = first->mapToGlobal(grab);
    sendMove(first, start + QPointF(10, 10)); // past the threshold: the drag starts
    int i = 0;
    for (auto _ : state) {
        ++i;
        const QPointF to = crossing && i % 2 ? second->mapToGlobal(QPointF(second->width() / 2.0, 40))
                                             : start + QPointF(i % 40, i % 30);
        sendMove(first, to);
        first->repaint();
        if (crossing) {
            second->repaint();
        }
    }
    if (!canvas->ghost()) {
        state.SkipWithError("no drag ran");
    }
    canvas->cancelDrags();
}

void BM_CanvasDragFrame(benchmark::State& state) { dragFrames(state, false); }
BENCHMARK(BM_CanvasDragFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanvasDragFrameAcrossPages(benchmark::State& state) { dragFrames(state, true); }
BENCHMARK(BM_CanvasDragFrameAcrossPages)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain() { return BenchMain(BenchApplication::widgets); }
