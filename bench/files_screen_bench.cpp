// The files screen over a real library of 10,000 files: the time from
// building the screen to its first painted frame, the time until the full
// listing is loaded and its first rows are built, and, while a search text
// is typed and erased key by key, the longest gap between two turns of the
// main thread's event loop and the longest single key's handling, each also
// as the main thread's own processor time.
#include "bench_main.h"
#include "library_bench_services.h"
#include "loop_gap_meter.h"
#include "orvel_app.h"
#include "scenario_pause.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/desktop_home.h"
#include "screens/library/files_screen.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/app_assets.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Services over a library of count files in the main folder and two
// standard folders: one in ten a one-page PDF, the rest small notes. The
// window starts past the legal card and the tour, which would cover the
// screen a user types into.
struct FilesLibrary : orvel::bench::LibraryBenchServices {
    explicit FilesLibrary(int count)
        : LibraryBenchServices(true)
    {
        const QByteArray pdf = orvel::testing::numberedPdf(1);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            const bool isPdf = i % 10 == 0;
            const QString name = isPdf ? QStringLiteral("/PDFs/scan-%1.pdf") : QStringLiteral("/Documents/note-%1.txt");
            writeFile(name.arg(i), isPdf ? pdf : QByteArray("note"), now.addSecs(-i * 10));
        }
    }
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

void BM_FilesScreen(benchmark::State& state)
{
    loadAppFonts();
    registerFilesScreen();
    FilesLibrary library(int(state.range(0)));
    for (auto _ : state) {
        auto* app = new OrvelApp;
        AppScope scope(library.services.get(), app);
        scope.resize(int(state.range(1)), 800);
        scope.show();
        QApplication::processEvents();
        // The window settles on its home first, as when a user picks Files
        // there; the home's own first listing does not fall into the typing.
        if (!waitUntil(
                [&] {
                    auto* home = app->findChild<DesktopHome*>();
                    return home && home->recentFiles().has_value();
                },
                60000)) {
            state.SkipWithError("no home");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> opening = app->workspace()->open(WorkspaceDestination::files);
        FilesScreen* screen = nullptr;
        FirstPaint watch;
        if (!waitUntil(
                [&] {
                    if (!screen && (screen = app->findChild<FilesScreen*>())) {
                        screen->installEventFilter(&watch);
                    }
                    return watch.painted;
                },
                20000)) {
            state.SkipWithError("no frame");
            return;
        }
        const double first = clock.nsecsElapsed() / 1e6;
        if (!waitUntil([&] { return screen->entries().has_value() && !screen->rows().isEmpty(); }, 60000)) {
            state.SkipWithError("no listing");
            return;
        }
        const double listed = clock.nsecsElapsed() / 1e6;
        const int entries = int(screen->entries()->size());

        // A key every 60 ms, as a quick typist; a 1 ms ticker measures the
        // longest gap between two turns of the event loop meanwhile.
        screen->searchField()->setFocus();
        const QString typed = QStringLiteral("note-12");
        int step = 0;
        double longestKey = 0;
        double longestKeyCpu = 0;
        orvel::bench::LoopGapMeter gaps;
        QTimer keys;
        keys.setInterval(60);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            QElapsedTimer key;
            key.start();
            const qint64 cpuBefore = threadCpuNs();
            if (step < typed.size()) {
                screen->searchField()->insert(typed.mid(step, 1));
            } else {
                screen->searchField()->backspace();
            }
            longestKey = std::max(longestKey, key.nsecsElapsed() / 1e6);
            longestKeyCpu = std::max(longestKeyCpu, (threadCpuNs() - cpuBefore) / 1e6);
            if (++step == 2 * typed.size()) {
                keys.stop();
            }
        });
        gaps.start();
        keys.start();
        waitUntil([&] { return step == 2 * typed.size(); }, 20000);
        // The user stops typing and the screen is watched for twice its typing
        // pause: the detail pane it builds once the keys stop is measured too.
        bench::scenarioPause(2 * FilesScreen::typingPauseMs);
        gaps.stop();
        state.SetIterationTime(first / 1000);
        state.counters["first_frame_ms"] = first;
        state.counters["listed_ms"] = listed;
        state.counters["entries"] = entries;
        state.counters["longest_stall_ms"] = gaps.longestMs();
        state.counters["longest_stall_cpu_ms"] = gaps.longestCpuMs();
        state.counters["longest_key_ms"] = longestKey;
        state.counters["longest_key_cpu_ms"] = longestKeyCpu;
        screen->removeEventFilter(&watch);
        runTask(std::move(opening));
    }
}
// Files, window width (one pane and two panes).
BENCHMARK(BM_FilesScreen)
    ->Args({10000, 640})
    ->Args({10000, 1280})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
