// Document preview pane over a 500-page PDF through the real PDF service:
// the time from showing the pane to its first page thumbnail, and scrolling
// the thumbnail strip through every page: the memory the render memo holds
// afterwards, the process's resident growth, the renders at once and the
// longest the main thread went without running its event loop (on the first
// screen, and while scrolling).
#include "ui/catalogue_of.h"
#include "bench_main.h"
#include "core/preference_store.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "orvel_app.h"
#include "services/image/image_service.h"
#include "services/pdf/pdf_service.h"
#include "services/library/storage_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/app_assets.h"
#include "ui/kit/document_preview_pane.h"
#include "ui/kit/page_render_cache.h"
#include "ui/theme/theme_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

constexpr int pageCount = 500;

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> pdf;
    QString file;

    Env()
    {
        loadAppFonts();
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(dir.path()), prefs.get());
        orvel::testing::runTask(storage->initialize());
        images = std::make_unique<ImageService>(storage.get());
        pdf = std::make_unique<PdfService>(storage.get(), images.get());
        file = dir.filePath(QStringLiteral("long.pdf"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(pageCount));
    }
};

Env& env()
{
    return orvel::bench::runObject<Env>();
}

// A themed window holding a pane of the one long PDF.
struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    DocumentPreviewPane* pane;

    Window()
    {
        new ThemeScope(window.get(), OrvelApp::desktopLight());
        setWindowCatalogue(window.get(),
                                    std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(Locale("en"))));
        auto* layout = new QVBoxLayout(window.get());
        pane = new DocumentPreviewPane(env().pdf.get(), {env().file});
        layout->addWidget(pane);
        window->resize(1100, 800);
        window->show();
    }

    QString thumbSuffix() const { return QLatin1Char('|') + QString::number(pane->thumbPixelWidth()); }
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

void BM_TimeToFirstThumbnail(benchmark::State& state)
{
    env();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Window w;
        bool thumb = false;
        QObject::connect(w.pane->cache(), &PageRenderCache::rendered, [&](const QString& key) {
            thumb = thumb || key.endsWith(w.thumbSuffix());
        });
        if (!waitUntil([&] { return thumb; }, 60000)) {
            state.SkipWithError("no thumbnail within a minute");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_TimeToFirstThumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollThroughAllPages(benchmark::State& state)
{
    env();
    for (auto _ : state) {
        const qint64 before = residentBytes();
        Window w;
        PageRenderCache* cache = w.pane->cache();
        if (!waitUntil([&] { return w.pane->stripCount() == pageCount; }, 60000)) {
            state.SkipWithError("the page count was not read");
            return;
        }
        int renders = 0, mostAtOnce = 0;
        QObject::connect(cache, &PageRenderCache::started, [&](const QString&) {
            ++renders;
            mostAtOnce = std::max(mostAtOnce, cache->inFlight());
        });
        // A 1 ms tick: the longest gap between ticks is the longest the main
        // thread was kept from its event loop.
        QElapsedTimer tick;
        tick.start();
        qint64 longestStallNs = 0, firstScreenStallNs = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, tick.nsecsElapsed());
            tick.restart();
        });
        beat.start();
        QScrollBar* bar = w.pane->strip()->verticalScrollBar();
        const int step = std::max(1, w.pane->strip()->viewport()->height());
        for (int value = 0;; value += step) {
            bar->setValue(std::min(value, bar->maximum()));
            // Scrolled at reading speed: a frame to paint what came into view,
            // then its thumbnails finish before the next screenful.
            QElapsedTimer frame;
            frame.start();
            waitUntil([&] { return frame.elapsed() >= 16; }, 100);
            waitUntil([&] { return cache->inFlight() == 0 && cache->queued() == 0; }, 10000);
            if (value == 0) {
                // The first screen carries the one-time costs (fonts, the
                // large main view); the stall counts from the first scroll.
                firstScreenStallNs = longestStallNs;
                longestStallNs = 0;
            }
            if (value >= bar->maximum()) {
                break;
            }
        }
        beat.stop();
        state.counters["memo_MiB"] = double(cache->bytes()) / (1 << 20);
        state.counters["memo_limit_MiB"] = double(cache->byteLimit()) / (1 << 20);
        state.counters["resident_growth_MiB"] = double(residentBytes() - before) / (1 << 20);
        state.counters["renders"] = renders;
        state.counters["renders_at_once"] = mostAtOnce;
        state.counters["first_screen_stall_ms"] = double(firstScreenStallNs) / 1e6;
        state.counters["scroll_stall_ms"] = double(longestStallNs) / 1e6;
    }
}
BENCHMARK(BM_ScrollThroughAllPages)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
