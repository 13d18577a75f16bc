// The Create editor's logic: laying out a 20-page document with 30 photos
// (decoded images handed in, as the editor holds them), the layout again
// after one edit through the editor's controller, and a draft save (JSON
// written atomically, no image copies).
#include "bench_main.h"
#include "create_bench_documents.h"
#include "core/preference_store.h"
#include "services/create/create_draft_store.h"
#include "services/create/create_editor_controller.h"
#include "services/create/create_layout.h"
#include "services/library/storage_service.h"
#include "ui/app_assets.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace orvel;
using orvel::bench::photoImage;
using orvel::bench::thirtyPhotos;
using orvel::bench::twentyPages;

void BM_LayoutTwentyPagesThirtyPhotos(benchmark::State& state)
{
    const CreateDocument document = twentyPages();
    const QHash<QString, QImage> images = thirtyPhotos();
    qsizetype pages = 0;
    for (auto _ : state) {
        CreateLayout layout = layoutCreateDocument(document, images);
        pages = layout.pages.size();
        // Disposal sits inside the loop, so each pass releases its own layout and that cost is
        // part of the measured time.
        layout.dispose();
    }
    // Guards the workload: a timing for another page count would not be comparable, so the run is
    // reported as an error instead.
    if (pages != 20) {
        state.SkipWithError(QStringLiteral("the document is %1 pages long").arg(pages).toUtf8().constData());
    }
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_LayoutTwentyPagesThirtyPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page of that document painted at a canvas zoom, as the canvas paints
// it on every frame that shows it.
void BM_PaintLaidOutPage(benchmark::State& state)
{
    CreateLayout layout = layoutCreateDocument(twentyPages(), thirtyPhotos());
    QImage target(800, 1132, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter is created and destroyed on each pass, so beginning and ending it are timed
        // too. It must end before the next pass, since an image takes one active painter at a
        // time.
        QPainter painter(&target);
        // Both axes use the width's factor, which fits the page to the 800 pixels across and keeps
        // its proportions.
        painter.scale(800 / layout.pages[0].width, 800 / layout.pages[0].width);
        layout.pages[0].picture.play(&painter);
    }
    layout.dispose();
}
BENCHMARK(BM_PaintLaidOutPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A draft store on a temporary folder. The member order matters: each member is built from the
// ones above it, and destruction in reverse removes the folder last.
struct BenchDrafts {
    QTemporaryDir dir;
    PreferenceStore prefs{QDir(dir.path()).filePath(QStringLiteral("prefs"))};
    StorageService storage{StorageFolders::under(dir.path()), &prefs};
    CreateDraftStore drafts{&storage};

    BenchDrafts() { testing::runTask(storage.initialize()); }
    // The destructor body runs before any member is destroyed, so pending preferences are flushed
    // while the folder still exists.
    ~BenchDrafts() { testing::runTask(prefs.flush()); }
};

void BM_DraftSaveTwentyPages(benchmark::State& state)
{
    BenchDrafts bench;
    // One id serves all passes, so each save after the first goes to a draft that was already
    // saved.
    const QString id = bench.drafts.newId();
    const CreateDocument document = twentyPages();
    for (auto _ : state) {
        testing::runTask(bench.drafts.save(id, document));
    }
}
BENCHMARK(BM_DraftSaveTwentyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// An edit through the controller: a new document, laid out again, with the
// photos the controller decoded from a saved draft.
void BM_LayoutAfterEdit(benchmark::State& state)
{
    BenchDrafts bench;
    const QString id = bench.drafts.newId();
    CreateDocument document = twentyPages();
    QHash<QString, QString> saved;
    for (int i = 0; i < 30; ++i) {
        const QString file = QDir(bench.dir.path()).filePath(QStringLiteral("photo%1.jpg").arg(i));
        photoImage(i).save(file, "JPEG", 85);
        // Maps the name used in the sample document to the name the store gave its copy, for
        // example "p0.jpg" for photo0.jpg.
        saved.insert(QStringLiteral("p%1.jpg").arg(i), testing::runTask(bench.drafts.addImage(id, file)));
    }
    for (CreateBlock& block : document.blocks) {
        if (const auto* photo = block.as<PhotoBlock>()) {
            // The content is copied before the block is assigned below, because the photo pointer
            // refers to the block being replaced. Each photo block must have an image name, as it
            // is dereferenced unchecked.
            PhotoBlock renamed = *photo;
            renamed.image = saved.value(*photo->image);
            block = block.withContent(renamed);
        }
    }
    // Saved after the names were rewritten and before the controller is made, so draft and
    // controller start from the same document.
    testing::runTask(bench.drafts.save(id, document));
    CreateEditorController controller(document, id, nullptr, &bench.drafts);
    QDeadlineTimer deadline(30000);
    // Decoded photos arrive while events are processed, so the loop keeps pumping them until all
    // 30 are there or 30 seconds have passed. Waiting here keeps decoding out of the timed loop.
    while (controller.images().size() < 30 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (controller.images().size() < 30) {
        state.SkipWithError("the photos were not decoded");
        return;
    }
    // The first block must be a heading, since the loop dereferences its content without a check.
    // Each edit derives from this same block, so edits do not build on one another.
    const CreateBlock heading = controller.document().blocks.first();
    int i = 0;
    for (auto _ : state) {
        HeadingBlock changed = *heading.as<HeadingBlock>();
        // The counter makes each text new ("Section 1", then "Section 2"), so no pass hands the
        // controller the text it already has.
        changed.text = QStringLiteral("Section %1").arg(++i);
        controller.replace(heading.withContent(changed));
    }
    // The layout pointer is tested first because it can be null. The check runs after the last
    // edit and confirms that the short headings left the document at 20 pages.
    if (!controller.layout() || controller.layout()->pages.size() != 20) {
        state.SkipWithError("the document is not laid out on 20 pages");
    }
    controller.dispose();
}
BENCHMARK(BM_LayoutAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain main(BenchApplication::gui);
    // Fonts are loaded before the benchmarks run, since text measurements, and with them the page
    // breaks checked above, depend on the fonts available.
    main.beforeRun = [] { loadAppFonts(); };
    return main;
}
