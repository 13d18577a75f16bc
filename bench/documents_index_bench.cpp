// The device documents index over an added folder of 50,000 files (50
// folders of ten subfolders of 100 files: PDFs, Word documents and notes):
// the time of a forced scan from its start until the merged list holds the
// folder's documents, and the longest gap between two turns of the main
// thread's event loop meanwhile (a 1 ms ticker), which shows whether the
// window would stay responsive.
#include "bench_main.h"
#include "loop_gap_meter.h"
#include "core/preference_store.h"
#include "services/platform/incoming_view_service.h"
#include "services/library/documents_service.h"
#include "services/library/library_service.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// The services hold plain pointers to prefs and storage. Members are destroyed in reverse order,
// so those users go before what they point to, and the folder on disk goes last; keep the order.
struct DocumentsIndexSetup {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<SharedDocumentsService> shared;
    std::unique_ptr<IncomingViewService> incoming;
    QString folder;

    explicit DocumentsIndexSetup(int files)
    {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage
            = std::make_unique<StorageService>(StorageFolders::under(dir.filePath(QStringLiteral("app"))), prefs.get());
        runTask(storage->initialize());
        library = std::make_unique<LibraryService>(storage.get(), prefs.get());
        shared = std::make_unique<SharedDocumentsService>(storage.get(), prefs.get());
        incoming = std::make_unique<IncomingViewService>(QStringLiteral("orvel/viewer"), QString());
        folder = dir.filePath(QStringLiteral("Documents"));
        // The suffixes alternate by index, so 50,000 files give 12,500 of each kind.
        const char* suffixes[] = {".pdf", ".docx", ".txt", ".xlsx"};
        for (int i = 0; i < files; ++i) {
            // File 12345 goes to p12/s3 as file-12345.docx: 12345 / 1000 is 12, 123 % 10 is 3, and
            // 12345 % 4 picks the second suffix.
            const QString sub = QStringLiteral("%1/p%2/s%3").arg(folder).arg(i / 1000).arg((i / 100) % 10);
            // Indexes run in order, so the first of each hundred makes the subfolder for the other
            // 99.
            if (i % 100 == 0) {
                QDir().mkpath(sub);
            }
            QFile f(sub + QStringLiteral("/file-%1").arg(i) + QLatin1String(suffixes[i % 4]));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        // Adds the folder through the stored preference, as its path, a line break and a name. The
        // list must be written before a DocumentsService loads.
        runTask(prefs->setStringList(
            QString::fromLatin1(DocumentsService::foldersKey), {folder + QStringLiteral("\nDocuments")}));
    }
};

void BM_DocumentsIndex(benchmark::State& state)
{
    const int files = int(state.range(0));
    DocumentsIndexSetup setup(files);
    for (auto _ : state) {
        // A new service for each pass, over the same files and preferences.
        DocumentsService documents(
            setup.storage.get(), setup.library.get(), setup.shared.get(), setup.incoming.get(), setup.prefs.get());
        // Loading ends before the clock starts, so index_ms covers the forced refresh alone.
        runTask(documents.load());
        // The meter starts just before the clock and stops just after it is read, so its gaps
        // belong to the scan.
        orvel::bench::LoopGapMeter gaps;
        gaps.start();
        QElapsedTimer clock;
        clock.start();
        runTask(documents.refresh(true));
        const double indexed = clock.nsecsElapsed() / 1e6;
        gaps.stop();
        // Waited for after the clock and the meter have stopped, so it counts in neither, and
        // before the service is destroyed at the end of the pass.
        runTask(documents.indexSaved());
        // A scan that misses files would look fast, so a wrong count ends the benchmark with an
        // error instead of a figure.
        if (documents.entries().size() != files) {
            state.SkipWithError("not every document was indexed");
            return;
        }
        state.SetIterationTime(indexed / 1000);
        state.counters["index_ms"] = indexed;
        state.counters["entries"] = double(documents.entries().size());
        state.counters["longest_stall_ms"] = gaps.longestMs();
        state.counters["longest_stall_cpu_ms"] = gaps.longestCpuMs();
    }
}
// Manual time leaves the load and the wait for indexSaved out of the result, and three passes
// bound the run.
BENCHMARK(BM_DocumentsIndex)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
