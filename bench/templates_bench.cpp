// Template export: the PDF of a three-page invoice (layout, 150-dpi rasters,
// compression, writing), the PNG previews of a five-page resume, and the PDF
// of a one-page letter, whose size is reported as a counter.
#include "bench_main.h"
#include "core/preference_store.h"
#include "services/library/storage_service.h"
#include "services/templates/template_layouts.h"
#include "services/templates/template_service.h"
#include "ui/app_assets.h"

#include "support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace orvel;

// Times TemplateService on fixed sample documents. The three builders return the same text on
// every call, and each benchmark sets up a BenchLibrary of its own before its timed loop. The
// invoice and resume benchmarks first lay their data out and stop with an error when the page
// count is off, so a layout change can't quietly alter what is measured. The PDF benchmarks remove
// each written file with the timer paused.
TemplateData threePageInvoice()
{
    QList<TemplateLineItem> lines;
    // The second value cycles through 1, 2, 3, 4: for i = 5 the line reads "week 6" with 2 and
    // 120.5. The count of 75 has to keep the layout at exactly three pages, or the benchmark
    // refuses to run.
    for (int i = 0; i < 75; ++i) {
        lines.append({QStringLiteral("Consulting work, week %1, on site and remote").arg(i + 1), double(i % 4 + 1),
                      120.5});
    }
    return TemplateData{}
        .withField("number", "INV-0100")
        .withField("fromName", "Acme Studio")
        .withField("toName", "Globex Corporation")
        .withField("currency", "USD")
        .withField("taxPercent", "8")
        .withItems(lines);
}

TemplateData fivePageResume()
{
    QString experience;
    // The first arg() fills both %1 markers, the second fills %2 with 10 to 29. For i = 25 that
    // gives "Role 25", "Company 25, 2015".
    for (int i = 0; i < 44; ++i) {
        experience += QStringLiteral("Role %1\nCompany %1, 20%2\nLed a team that shipped the product on time and "
                                     "grew its users by a large margin across many markets.\n\n")
                          .arg(i)
                          .arg(i % 20 + 10);
    }
    return TemplateData{}
        .withField("name", "Jane Doe")
        .withField("title", "Senior Designer")
        .withField("email", "jane@example.com")
        .withField("experience", experience);
}

TemplateData oneLetter()
{
    return TemplateData{}
        .withField("senderName", "Jane Doe")
        .withField("subject", "Application")
        .withField("greeting", "Dear Team,")
        .withField("body", "I am writing to apply for the designer role at your company. " +
                               QString("My work taught me to build brand systems that last. ").repeated(12))
        .withField("closing", "Kind regards,");
}

// Member order matters: prefs lives in dir, storage points to prefs, and service points to
// storage. Destruction runs the other way, so the folder goes last.
struct BenchLibrary {
    QTemporaryDir dir;
    PreferenceStore prefs{QDir(dir.path()).filePath(QStringLiteral("prefs"))};
    StorageService storage{StorageFolders::under(dir.path()), &prefs};
    TemplateService service{&storage};

    BenchLibrary() { testing::runTask(storage.initialize()); }
    // The destructor body runs before any member is destroyed, so the flush still has its store
    // and folder.
    ~BenchLibrary() { testing::runTask(prefs.flush()); }
};

void BM_ThreePageInvoicePdf(benchmark::State& state)
{
    BenchLibrary library;
    const TemplateData data = threePageInvoice();
    if (layoutTemplate(TemplateKind::invoice, data, {}).size() != 3) {
        state.SkipWithError("the invoice is not three pages long");
        return;
    }
    for (auto _ : state) {
        const TemplatePdfResult result = testing::runTask(
            library.service.create(TemplateKind::invoice, data, {}, QStringLiteral("invoice"), JobContext()));
        state.PauseTiming();
        QFile::remove(result.file);
        state.ResumeTiming();
    }
}
// Wall time is reported, since the main thread's processor time would miss work done on other
// threads.
BENCHMARK(BM_ThreePageInvoicePdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FivePageResumePreviews(benchmark::State& state)
{
    BenchLibrary library;
    const TemplateData data = fivePageResume();
    const qsizetype pages = layoutTemplate(TemplateKind::resume, data, {}).size();
    if (pages != 5) {
        state.SkipWithError(QStringLiteral("the resume is %1 pages long").arg(pages).toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::runTask(library.service.previewPages(TemplateKind::resume, data, {})));
    }
}
BENCHMARK(BM_FivePageResumePreviews)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnePageLetterPdf(benchmark::State& state)
{
    BenchLibrary library;
    qint64 bytes = 0;
    for (auto _ : state) {
        const TemplatePdfResult result = testing::runTask(
            library.service.create(TemplateKind::coverLetter, oneLetter(), {}, QStringLiteral("letter"), JobContext()));
        state.PauseTiming();
        // The size has to be read before the file is removed. Each round overwrites it, so the
        // counter shows the last letter: 51,200 bytes give 50.
        bytes = QFileInfo(result.file).size();
        QFile::remove(result.file);
        state.ResumeTiming();
    }
    state.counters["pdf_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_OnePageLetterPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain main(BenchApplication::gui);
    // Fonts are loaded ahead of the benchmarks because the page counts they check depend on text
    // measurements.
    main.beforeRun = [] { loadAppFonts(); };
    return main;
}
