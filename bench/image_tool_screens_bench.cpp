// The image tool screens opened through openTool in the whole window on real
// services, on 24-megapixel photos (6000 x 4000 JPEGs):
//  - a slider move of the image editor: from the slider's new value to the
//    preview painted with it, on the main thread (mean and slowest of 40
//    moves);
//  - the editor's save of the brightened photo, from the press of its action
//    to the result on the screen;
//  - a batch of 100 such photos at the screen's defaults (1920 px wide JPEG,
//    metadata removed): wall time, the cores it kept busy (processor time
//    over wall time) and the peak resident memory of the run.
#include "bench_main.h"
#include "bench_memory.h"
#include "bench_photos.h"
#include "tool_window_env.h"

#include "screens/image/batch_images_screen.h"
#include "screens/image/image_editor_screen.h"
#include "screens/image/image_tool_screens.h"
#include "support/run_task.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// The state the three benchmarks share: one application window on real services and 100 photo
// files in its folder. Building it is slow, but no benchmark counts it, since each reports only
// the times it measures itself.
struct ImageWindowEnv : orvel::bench::ToolWindowEnv {
    QStringList photos;

    ImageWindowEnv()
    {
        registerImageToolScreens();
        // Four pictures are encoded and then written out in turn, file i holding picture i % 4, so
        // DSC_2000.jpg and DSC_2004.jpg have the same bytes. This spares 96 encodings of 24
        // megapixels, while the batch still reads 100 separate files.
        QList<QByteArray> distinct;
        for (int i = 0; i < 4; ++i) {
            distinct << orvel::bench::photoJpeg(6000, 4000, i);
        }
        for (int i = 0; i < 100; ++i) {
            const QString file = dir.filePath(QStringLiteral("DSC_%1.jpg").arg(2000 + i));
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(distinct[i % distinct.size()]);
            photos << file;
        }
        QApplication::processEvents();
    }
};

// Made on first use and ended before the application object goes.
std::unique_ptr<ImageWindowEnv>& envHolder()
{
    // Held through a pointer so that the end of the run can destroy it. A plain static object
    // would live until after main returns, when the application its widgets need is already gone.
    static std::unique_ptr<ImageWindowEnv> instance;
    return instance;
}

ImageWindowEnv& env()
{
    if (!envHolder()) {
        envHolder() = std::make_unique<ImageWindowEnv>();
    }
    return *envHolder();
}

// Starts opening the tool and handles events until its screen is visible with its action button,
// for at most 20 s. The task goes into the caller's optional because it has to outlive this call:
// closeTop is given it later. Returns null when no such screen was found.
template <typename Screen>
Screen* openedWith(std::optional<QCoro::Task<void>>& opening, ToolId id, const QStringList& files)
{
    opening.emplace(openTool(env().app->navigator(), id, std::nullopt, files));
    Screen* screen = nullptr;
    waitUntil(
        [&] {
            screen = orvel::bench::shownScreen<Screen>(env().app);
            return screen && screen->isVisible() && screen->primaryButton();
        },
        20000);
    return screen;
}

// Notes when the watched widget paints.
class PaintSeen : public QObject {
public:
    // Becomes null if the preview is deleted, so a later event is not compared with a stale
    // address.
    QPointer<QWidget> watched;
    bool painted = false;

protected:
    // Installed on the application object, so it sees the events of every widget and has to pick
    // out the watched one. It runs just before the widget handles the paint, and processEvents
    // returns after that handling.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object == watched) {
            painted = true;
        }
        // False lets the event go on to its widget; true would swallow the paint being measured.
        return false;
    }
};

// Opens the editor on the first photo and waits up to 30 s for a picture in the preview, so that
// the first decoding stays out of the callers' timings. Null means that the screen or its picture
// did not come.
ImageEditorScreen* openEditor(std::optional<QCoro::Task<void>>& opening)
{
    auto* screen = openedWith<ImageEditorScreen>(opening, ToolId::imageEditor, {env().photos.first()});
    if (screen && !waitUntil([&] { return screen->preview() && !screen->preview()->picture().isNull(); }, 30000)) {
        return nullptr;
    }
    return screen;
}

void BM_EditorSliderMoveToPreview(benchmark::State& state)
{
    std::optional<QCoro::Task<void>> opening;
    ImageEditorScreen* screen = openEditor(opening);
    if (!screen) {
        state.SkipWithError("the editor showed no preview");
        return;
    }
    PaintSeen seen;
    qApp->installEventFilter(&seen);
    double slowest = 0;
    double total = 0;
    int moves = 0;
    for (auto _ : state) {
        QSlider* slider = screen->brightnessSlider()->slider();
        seen.watched = screen->preview();
        // Cleared before the slider moves, or a paint left from the previous move would end the
        // wait at once.
        seen.painted = false;
        // Alternates between two positions, 150 and 50 for a maximum of 200, because QSlider
        // signals nothing when it is set to the value it already has.
        const int value = moves % 2 == 0 ? slider->maximum() * 3 / 4 : slider->maximum() / 4;
        QElapsedTimer clock;
        clock.start();
        slider->setValue(value);
        while (!seen.painted && clock.elapsed() < 2000) {
            QApplication::processEvents();
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!seen.painted) {
            state.SkipWithError("the preview did not paint");
            break;
        }
        // The library takes seconds, while the sums here are in milliseconds.
        state.SetIterationTime(ms / 1000);
        slowest = std::max(slowest, ms);
        total += ms;
        ++moves;
    }
    qApp->removeEventFilter(&seen);
    // A first move that fails leaves moves at zero, hence the guard.
    state.counters["mean_ms"] = moves ? total / moves : 0;
    state.counters["slowest_ms"] = slowest;
    if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
        state.SkipWithError("the screen did not close within 5 s");
        return;
    }
}
BENCHMARK(BM_EditorSliderMoveToPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_EditorSave(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<QCoro::Task<void>> opening;
        ImageEditorScreen* screen = openEditor(opening);
        if (!screen) {
            state.SkipWithError("the editor showed no preview");
            return;
        }
        screen->setBrightness(1.2);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        screen->primaryButton()->click();
        // Both conditions are needed: a screen that has not started yet is not busy either, but it
        // has no outputs.
        if (!waitUntil([&] { return !screen->busy() && !screen->outputs().isEmpty(); }, 60000)) {
            state.SkipWithError("no saved photo within a minute");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QFile::remove(screen->outputs().first());
        if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_EditorSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// User plus system time of all threads of this process since it started, so callers subtract two
// readings. Child processes are not included.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_BatchOfHundredPhotos(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<QCoro::Task<void>> opening;
        auto* screen = openedWith<BatchImagesScreen>(opening, ToolId::batchImages, env().photos);
        // A click on a disabled button does nothing, so the batch can start only once all 100
        // files are listed and the action is enabled.
        if (!screen || !waitUntil([&] { return screen->files().size() == 100 && screen->primaryButton()->isEnabled(); },
                                  20000)) {
            state.SkipWithError("the batch screen did not take the photos");
            return;
        }
        const double before = orvel::bench::residentMiB();
        // Drops the peak left by opening the screen and by earlier benchmarks. Memory still held
        // counts in the new peak, which is why the level before is reported beside it.
        orvel::bench::resetPeak();
        const double cpuBefore = processorSeconds();
        QElapsedTimer clock;
        clock.start();
        screen->primaryButton()->click();
        if (!waitUntil([&] { return !screen->busy() && screen->outputs().size() == 100; }, 300000)) {
            state.SkipWithError("the batch did not end within five minutes");
            return;
        }
        const double wall = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(wall);
        // For example, 96 s of processor time in 12 s of wall time gives 8 cores.
        state.counters["cores_busy"] = (processorSeconds() - cpuBefore) / wall;
        state.counters["rss_before_mb"] = before;
        state.counters["peak_rss_mb"] = orvel::bench::peakResidentMiB();
        for (const QString& output : screen->outputs()) {
            QFile::remove(output);
        }
        if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_BatchOfHundredPhotos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    // Destroys the window while the application still exists; when no benchmark made one, the
    // reset does nothing.
    setup.afterRun = [] {
        envHolder().reset();
    };
    return setup;
}
