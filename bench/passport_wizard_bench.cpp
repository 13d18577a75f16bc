// The passport photo wizard opened through openTool in the whole window on
// real services, with a 12-megapixel portrait (the public-domain astronaut
// of tests/data/portrait scaled up onto a 4000 x 3000 wall):
//  - choose to crop step: from handing the photo to the wizard to the crop
//    step painting the decoded photo (both scalings, the analysis, the
//    quality measure and the crop decode);
//  - a nudge of the crop: from the slider's new value to the crop view
//    painted with it, on the main thread (mean and slowest of 40 nudges);
//  - a background preview: from a chip pressed to the rendered preview;
//  - the export: from "Create photo" to the print photo and its online copy.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/passport/passport_photo_screen.h"
#include "screens/passport/passport_screens.h"
#include "support/run_task.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/labeled_slider.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Times what the passport wizard does between a request and a result that can be seen on its
// screen, with everything running on the main thread's event loop. The benchmarks share one
// window, its services and one generated photo, built on first use and freed by the hook in
// benchMain. Each benchmark reaches the crop step through atCrop, goes on to the step it measures,
// and closes the screen with closeTop so that the next one starts from a window without a wizard.
// The task that openTool returns lives in the caller's optional for that whole time, and closeTop
// takes it to finish the opening. The iteration times are set by hand, so waiting and cleaning up
// around a measured span do not count.
struct PassportWindowEnv : orvel::bench::ToolWindowEnv {
    QString photo;

    PassportWindowEnv()
    {
        // Must come before the first openTool call, which asks for the wizard by its tool id.
        registerPassportScreens();
        const QImage person(QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/portrait/astronaut.jpg"));
        QImage canvas(4000, 3000, QImage::Format_RGB32);
        canvas.fill(QColor(200, 202, 205));
        // The portrait fills the square from x 500 to 3500, which leaves 500 pixels of wall on
        // both sides. The painter is a temporary and ends with this statement, so the canvas is no
        // longer being painted on when it is saved.
        QPainter(&canvas).drawImage(QRect(500, 0, 3000, 3000), person);
        photo = dir.filePath(QStringLiteral("person-12mp.jpg"));
        canvas.save(photo, "JPEG", 90);
        // Handles the events left from building the window now, before a benchmark starts its
        // clock.
        QApplication::processEvents();
    }
};

std::unique_ptr<PassportWindowEnv>& envHolder()
{
    // A pointer rather than a static object, so that the window can be destroyed at a chosen
    // moment instead of at program exit.
    static std::unique_ptr<PassportWindowEnv> instance;
    return instance;
}

PassportWindowEnv& env()
{
    // A call after the reset in benchMain would build a second environment, so nothing may call
    // env() from then on.
    if (!envHolder()) {
        envHolder() = std::make_unique<PassportWindowEnv>();
    }
    return *envHolder();
}

// Notes that one widget is being painted. Installed on the application it sees the events of all
// main-thread objects, so watched can change without installing it again. The QPointer becomes
// null when the widget dies and then matches no event.
class PaintSeen : public QObject {
public:
    QPointer<QWidget> watched;
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The filter runs before the widget's own paint handler. The callers read the flag after
        // processEvents returns, and by then the painting itself is done and counted.
        if (event->type() == QEvent::Paint && object == watched) {
            painted = true;
        }
        // False passes the event on; true would swallow it and the widget would not be painted.
        return false;
    }
};

// Starts opening the wizard and polls for its screen for up to 20 seconds; null means that the
// last poll found none.
PassportPhotoScreen* openWizard(std::optional<QCoro::Task<void>>& opening)
{
    // The task goes into the caller's optional because it must outlive this function: the screen
    // is used long after the return.
    opening.emplace(openTool(env().app->navigator(), ToolId::passportPhoto, std::nullopt, QStringList{env().photo}));
    PassportPhotoScreen* screen = nullptr;
    waitUntil(
        [&] {
            screen = orvel::bench::shownScreen<PassportPhotoScreen>(env().app);
            return screen && screen->isVisible();
        },
        20000);
    return screen;
}

// Opens the wizard on the photo and waits for the crop step with its decoded photo.
PassportPhotoScreen* atCrop(std::optional<QCoro::Task<void>>& opening)
{
    PassportPhotoScreen* screen = openWizard(opening);
    // The photo is ready for the crop step when its analysis exists and no work is running. Either
    // condition alone could hold too early.
    if (!screen || !waitUntil([&] { return screen->analysis().has_value() && !screen->busy(); }, 30000)) {
        return nullptr;
    }
    screen->goTo(PassportStep::crop);
    // Both parts are needed: the benchmarks look up passport-crop without a null check, and a view
    // without the decoded photo would give a paint that is not the one to time.
    if (!waitUntil([&] { return !screen->cropImage().isNull() && screen->findChild<QWidget*>(QStringLiteral("passport-crop")); },
                   10000)) {
        return nullptr;
    }
    return screen;
}

void BM_ChooseToCropStep(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<QCoro::Task<void>> opening;
        QElapsedTimer clock;
        // Started before atCrop, so the opening of the screen, the loading and the analysis are
        // all inside the measured time.
        clock.start();
        PassportPhotoScreen* screen = atCrop(opening);
        if (!screen) {
            state.SkipWithError("the crop step did not show the photo");
            return;
        }
        PaintSeen seen;
        seen.watched = screen->findChild<QWidget*>(QStringLiteral("passport-crop"));
        qApp->installEventFilter(&seen);
        while (!seen.painted && clock.elapsed() < 30000) {
            QApplication::processEvents();
        }
        qApp->removeEventFilter(&seen);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Closing comes after the iteration time is set and is not measured. The next iteration
        // opens a new wizard, so this one has to be gone.
        if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
}
// Three fixed iterations, since each one opens and closes the whole wizard.
BENCHMARK(BM_ChooseToCropStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NudgeToCropPainted(benchmark::State& state)
{
    std::optional<QCoro::Task<void>> opening;
    PassportPhotoScreen* screen = atCrop(opening);
    if (!screen) {
        state.SkipWithError("the crop step did not show the photo");
        return;
    }
    PaintSeen seen;
    qApp->installEventFilter(&seen);
    double slowest = 0;
    double total = 0;
    int moves = 0;
    for (auto _ : state) {
        // The slider and the crop view are looked up for every move, so no pointer is carried over
        // from an earlier one.
        auto* slider = screen->findChild<LabeledSlider*>(QStringLiteral("passport-move-x"));
        seen.watched = screen->findChild<QWidget*>(QStringLiteral("passport-crop"));
        seen.painted = false;
        // Switches between three quarters and a quarter of the range: with a maximum of 100 the
        // values are 75, 25, 75. A slider that is set to the value it already has signals no
        // change, and no paint would follow.
        const int value = moves % 2 == 0 ? slider->slider()->maximum() * 3 / 4 : slider->slider()->maximum() / 4;
        QElapsedTimer clock;
        clock.start();
        slider->slider()->setValue(value);
        while (!seen.painted && clock.elapsed() < 2000) {
            QApplication::processEvents();
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!seen.painted) {
            state.SkipWithError("the crop did not paint");
            // Leaves the loop without returning, so that the filter is still removed and the
            // screen closed.
            break;
        }
        state.SetIterationTime(ms / 1000);
        slowest = std::max(slowest, ms);
        total += ms;
        ++moves;
    }
    qApp->removeEventFilter(&seen);
    // Stays 0 when the first move already failed, which avoids a division by zero.
    state.counters["mean_ms"] = moves ? total / moves : 0;
    state.counters["slowest_ms"] = slowest;
    if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
        state.SkipWithError("the screen did not close within 5 s");
        return;
    }
}
BENCHMARK(BM_NudgeToCropPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_BackgroundChipToPreview(benchmark::State& state)
{
    std::optional<QCoro::Task<void>> opening;
    PassportPhotoScreen* screen = atCrop(opening);
    if (!screen) {
        state.SkipWithError("the crop step did not show the photo");
        return;
    }
    screen->goTo(PassportStep::background);
    // Lets the step's first preview appear before the rounds, so that the first round does not pay
    // for it.
    waitUntil([&] { return screen->preview().has_value(); }, 10000);
    int round = 0;
    for (auto _ : state) {
        // The old preview stays available while a new one is made. A generation above this one
        // tells them apart; without it the wait could end at once.
        const int before = screen->generation();
        QElapsedTimer clock;
        clock.start();
        // Starts with light blue and alternates, so every round asks for another background than
        // the round before.
        screen->setBackground(round++ % 2 == 0 ? PassportBackground::lightBlue : PassportBackground::white);
        if (!waitUntil([&] { return screen->generation() > before && !screen->previewPending() && screen->preview(); },
                       10000)) {
            state.SkipWithError("no preview");
            break;
        }
        // The debounce is part of what the user waits.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
        state.SkipWithError("the screen did not close within 5 s");
        return;
    }
}
BENCHMARK(BM_BackgroundChipToPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Export(benchmark::State& state)
{
    std::optional<QCoro::Task<void>> opening;
    PassportPhotoScreen* screen = atCrop(opening);
    if (!screen) {
        state.SkipWithError("the crop step did not show the photo");
        return;
    }
    screen->goTo(PassportStep::save);
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Keeps the task alive through the wait. It is not awaited here: the loop in waitUntil
        // drives it and the screen's state shows when it is done.
        QCoro::Task<void> making = screen->make();
        if (!waitUntil([&] { return screen->photo().has_value() && !screen->busy(); }, 30000)) {
            state.SkipWithError("no photo within 30 s");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Deletes the files after the time is set, so that exports do not pile up over the rounds.
        // The online copy is optional and is checked first.
        QFile::remove(*screen->photo());
        if (screen->digital()) {
            QFile::remove(*screen->digital());
        }
        screen->setBrightness(1.0);
    }
    if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
        state.SkipWithError("the screen did not close within 5 s");
        return;
    }
}
BENCHMARK(BM_Export)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    setup.afterRun = [] {
        // Widgets need a living QApplication, so the window is freed by this hook and not left to
        // static destruction, which could come after the application is gone.
        envHolder().reset();
    };
    return setup;
}
