// The desktop home over a real library: the time from building the window to
// the home's first painted frame with 0 and 2,000 library files, the time
// until every preview on screen shows, and the resident memory after
// scrolling the whole recent list (the 30 newest files are PDFs).
#include "bench_main.h"
#include "library_bench_services.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/desktop_home.h"
#include "screens/home/page_thumb.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/app_assets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Takes the second field of statm, the resident size in pages, and multiplies it by 4096, so the
// result holds for 4 KiB pages: 25,600 pages give 104,857,600 bytes, or 100 MiB. Where the file
// cannot be opened or has too few fields the result is 0, and the memory counters then read 0
// instead of failing the run.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Services over a library of count files: count - 30 small notes, then 30
// newer one-page PDFs (all notes when count is below 30).
struct Library : orvel::bench::LibraryBenchServices {
    explicit Library(int count)
    {
        // One PDF is made once and written under every scan name, so building the library costs
        // little.
        const QByteArray pdf = orvel::testing::numberedPdf(1);
        const int pdfs = count >= 30 ? 30 : 0;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            // The PDFs take the last indexes and the times rise with the index. With 2,000 files,
            // 0 to 1969 are notes and 1970 to 1999 are PDFs, the last one dated 10 seconds ago and
            // the first note 20,000 seconds ago.
            const bool isPdf = i >= count - pdfs;
            const QString name = isPdf ? QStringLiteral("/PDFs/scan-%1.pdf") : QStringLiteral("/Documents/note-%1.txt");
            writeFile(name.arg(i), isPdf ? pdf : QByteArray("note"), now.addSecs(-(count - i) * 10));
        }
    }
};

// Counts the home's paints.
class PaintWatch : public QObject {
public:
    // Set by the first paint and not reset, so each pass needs a watch of its own.
    bool painted = false;

protected:
    // Only looks on: the base class answers false, so the paint still reaches the home.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Maps each thumb's corner into the viewport and skips the thumbs that lie outside it. With no
// thumbs at all the answer is true, so a caller must first know that the list has arrived.
bool previewsOnScreen(DesktopHome* home)
{
    QWidget* viewport = home->scrollArea()->viewport();
    for (PageThumb* t : home->findChildren<PageThumb*>()) {
        const QRect seen(t->mapTo(viewport, QPoint()), t->size());
        if (seen.intersects(viewport->rect()) && !t->showsPreview()) {
            return false;
        }
    }
    return true;
}

void BM_HomeFirstFrame(benchmark::State& state)
{
    loadAppFonts();
    Library library(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto* app = new OrvelApp;
        AppScope scope(library.services.get(), app);
        scope.resize(1280, 800);
        DesktopHome* home = app->findChild<DesktopHome*>();
        PaintWatch watch;
        // The filter goes on before show(), or the first paint could pass unseen.
        home->installEventFilter(&watch);
        scope.show();
        if (!waitUntil([&] { return watch.painted; }, 20000)) {
            state.SkipWithError("no frame");
            return;
        }
        const double first = clock.nsecsElapsed() / 1e6;
        const bool listedAtFirstFrame = home->recentFiles().has_value();
        // The test for recentFiles() comes first because an empty home would pass previewsOnScreen
        // at once.
        if (!waitUntil([&] { return home->recentFiles().has_value() && previewsOnScreen(home); }, 60000)) {
            state.SkipWithError("previews did not show");
            return;
        }
        const double previews = clock.nsecsElapsed() / 1e6;
        // The baseline is read after the first previews show, so scroll_growth_MiB holds only what
        // the scrolling adds.
        const qint64 before = residentBytes();
        QScrollBar* bar = home->scrollArea()->verticalScrollBar();
        // The maximum is read again on each step, so a list that grows while it scrolls is still
        // followed to its end.
        for (int value = 0; value <= bar->maximum(); value += 400) {
            bar->setValue(value);
            waitUntil([&] { return previewsOnScreen(home); }, 20000);
        }
        // Steps of 400 can stop short of the end: a maximum of 1000 gives 0, 400 and 800, and this
        // adds 1000.
        bar->setValue(bar->maximum());
        waitUntil([&] { return previewsOnScreen(home); }, 20000);
        // The library wants seconds here and first is in milliseconds. The counters are
        // overwritten on each pass, so the table shows those of the last one.
        state.SetIterationTime(first / 1000);
        state.counters["first_frame_ms"] = first;
        state.counters["listed_at_first_frame"] = listedAtFirstFrame ? 1 : 0;
        state.counters["visible_previews_ms"] = previews;
        state.counters["resident_MiB"] = double(residentBytes()) / (1 << 20);
        state.counters["scroll_growth_MiB"] = double(residentBytes() - before) / (1 << 20);
        home->removeEventFilter(&watch);
    }
}
// The count is fixed because the manual time covers the first frame alone, while each pass also
// scrolls the whole list; a count chosen from that time could run very long.
BENCHMARK(BM_HomeFirstFrame)->Arg(0)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
