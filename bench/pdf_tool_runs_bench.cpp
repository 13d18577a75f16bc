// Runs of three PDF tool screens opened through openTool in the whole window
// on real services, timed from the press of the primary action to the
// result on the screen:
//  - compare of two text PDFs of 50 and 500 pages (300 words a page from a
//    small vocabulary, so that no word occurs only once; a few words
//    changed on every tenth page of the new version);
//  - images to PDF of 100 phone photos (12 MP JPEGs), one to a page, with
//    the peak resident memory of the whole run (adding the photos and
//    saving) as a counter;
//  - redact of a 200-page text PDF with one box on every page.
#include "bench_main.h"
#include "bench_memory.h"
#include "bench_photos.h"
#include "tool_window_env.h"

#include "screens/pdf/compare_pdfs_screen.h"
#include "screens/pdf/images_to_pdf_screen.h"
#include "screens/pdf/redact_pdf_screen.h"
#include "support/pdf_file.h"
#include "support/run_task.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include <sys/resource.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Twelve words on 25 lines give 300 words a page; textPdf numbers the words of the whole document
// from these two, so a change here also moves which word falls where.
constexpr int wordsPerLine = 12;
constexpr int linesPerPage = 25;

// The word depends only on n modulo 14 and modulo 97. These share no factor, so there are 14 * 97
// = 1358 different words, and n must not be negative, since it picks an array index.
QString benchWord(int n)
{
    static const char* const stems[] = {"contract", "party", "term",  "payment", "notice", "clause",  "agreement",
                                        "service",  "fee",   "period", "right",  "duty",   "schedule", "invoice"};
    return QString::fromLatin1(stems[n % 14]) + QString::number(n % 97);
}

// A PDF of uncompressed text pages; changed: every tenth page has three words replaced.
QByteArray textPdf(int pages, bool changed)
{
    // References are written before the objects they point to exist, so the order of this list
    // fixes the numbers: 1 catalog, 2 page tree, 3 font, then all pages, then all contents. With
    // 50 pages, the pages are 4 to 53 and their contents 54 to 103. An object added in front of
    // the pages shifts every 4 below.
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(4 + i) + " 0 R ";
    }
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                   " /Contents "
                       + QByteArray::number(4 + pages + i) + " 0 R >>";
    }
    for (int i = 0; i < pages; ++i) {
        // The quote operator moves down by the leading of 14 before it shows a line, so the first
        // line sits at 726 and the 25th at 390, well inside the page. The words hold only letters
        // and digits, so the string needs no escaping.
        QByteArray content = "BT /F1 10 Tf 14 TL 50 740 Td ";
        for (int line = 0; line < linesPerPage; ++line) {
            QStringList words;
            for (int w = 0; w < wordsPerLine; ++w) {
                const int n = (i * linesPerPage + line) * wordsPerLine + w;
                // Page indexes 3, 13, 23 and so on change the first three words of their sixth
                // line: 15 words in 50 pages, 150 in 500. The word count stays the same, so the
                // rest of the text keeps its place.
                const bool replaced = changed && i % 10 == 3 && line == 5 && w < 3;
                // The factor shares no divisor with 1358, so 1358 words in a row all differ and
                // then the sequence repeats; 50 pages use each at least 11 times. Word 1 is 7919,
                // which gives stem 9 and number 62, "period62". The product fits an int up to 903
                // pages.
                words << (replaced ? QStringLiteral("revised%1").arg(i) : benchWord(n * 7919));
            }
            content += "(" + words.join(QLatin1Char(' ')).toLatin1() + ") ' ";
        }
        content += "ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    return orvel::testing::pdfFromObjects(objects);
}

// Made on first use and ended before the application object goes.
std::unique_ptr<orvel::bench::ToolWindowEnv>& envHolder()
{
    static std::unique_ptr<orvel::bench::ToolWindowEnv> instance;
    return instance;
}

orvel::bench::ToolWindowEnv& env()
{
    if (!envHolder()) {
        envHolder() = std::make_unique<orvel::bench::ToolWindowEnv>();
        QApplication::processEvents();
    }
    return *envHolder();
}

// User and system time of all threads of the process since it started, so only the difference of
// two readings is of use. With 3.5 s user and 1.25 s system time it returns 4.75.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString written(const QString& name, const QByteArray& bytes)
{
    const QString file = env().dir.filePath(name);
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return file;
}

// The task goes into the caller's optional because it has to outlive this call: closeTop takes it
// later to end the opening. Returns null if the last poll found no such screen on top.
template <typename Screen>
Screen* opened(std::optional<QCoro::Task<void>>& opening, ToolId id, std::optional<QString> file)
{
    opening.emplace(openTool(env().app->navigator(), id, std::move(file)));
    Screen* screen = nullptr;
    waitUntil(
        [&] {
            screen = orvel::bench::shownScreen<Screen>(env().app);
            return screen && screen->isVisible();
        },
        20000);
    return screen;
}

void BM_CompareTwoTextPdfs(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const QString original = written(QStringLiteral("terms-%1.pdf").arg(pages), textPdf(pages, false));
    const QString revised = written(QStringLiteral("terms-%1-v2.pdf").arg(pages), textPdf(pages, true));
    for (auto _ : state) {
        std::optional<QCoro::Task<void>> opening;
        auto* screen = opened<ComparePdfsScreen>(opening, ToolId::comparePdfs, original);
        if (!screen) {
            state.SkipWithError("the compare screen did not open");
            return;
        }
        waitUntil([&] { return screen->original().has_value(); }, 10000);
        // The file handed to openTool fills the original side; false picks the other side, and the
        // action is awaited only once both are given.
        screen->setFile(false, revised);
        if (!waitUntil([&] { return screen->primaryButton() && screen->primaryButton()->isEnabled(); }, 10000)) {
            state.SkipWithError("the compare action is not enabled");
            return;
        }
        // The clock starts only when the button is enabled, so opening the screen and taking in
        // both files stay out of the time.
        QElapsedTimer clock;
        clock.start();
        screen->primaryButton()->click();
        if (!waitUntil([&] { return !screen->busy() && screen->diff(); }, 120000)) {
            state.SkipWithError("no comparison within two minutes");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // A plain assignment, so the report shows the value of the last iteration, not a sum.
        state.counters["changes"] = screen->diff()->changes();
        if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_CompareTwoTextPdfs)->Arg(50)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HundredPhonePhotosToPdf(benchmark::State& state)
{
    QList<QByteArray> photos;
    for (int i = 0; i < 4; ++i) {
        photos << orvel::bench::photoJpeg(4000, 3000, i);
    }
    QStringList files;
    for (int i = 0; i < 100; ++i) {
        // Four pictures are shared by 100 files, 25 files each: IMG_1005.jpg gets picture 1.
        files << written(QStringLiteral("IMG_%1.jpg").arg(1000 + i), photos[i % photos.size()]);
    }
    // The screen gets paths only, so the encoded pictures are dropped before the resident memory
    // is read.
    photos.clear();
    for (auto _ : state) {
        std::optional<QCoro::Task<void>> opening;
        auto* screen = opened<ImagesToPdfScreen>(opening, ToolId::imagesToPdf, std::nullopt);
        if (!screen) {
            state.SkipWithError("the images to PDF screen did not open");
            return;
        }
        QApplication::processEvents();
        const double before = orvel::bench::residentMiB();
        // The peak restarts here, after the photos were made and the screen was shown, so it
        // covers adding and saving alone.
        orvel::bench::resetPeak();
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> adding = screen->addFiles(files);
        if (!waitUntil([&] { return adding.isReady() && screen->pages().size() == files.size() && !screen->busy(); },
                       60000)) {
            state.SkipWithError("the photos were not added within a minute");
            return;
        }
        // Both readings come from one running clock. If adding ends at 4 s and saving at 10 s,
        // add_ms is 4000, save_ms is 6000 and the iteration time is 10 s.
        const qint64 added = clock.nsecsElapsed();
        screen->primaryButton()->click();
        if (!waitUntil([&] { return !screen->busy() && screen->result(); }, 120000)) {
            state.SkipWithError("no PDF within two minutes");
            return;
        }
        const qint64 saved = clock.nsecsElapsed();
        state.SetIterationTime(saved / 1e9);
        state.counters["add_ms"] = added / 1e6;
        state.counters["save_ms"] = (saved - added) / 1e6;
        state.counters["rss_before_mb"] = before;
        state.counters["peak_rss_mb"] = orvel::bench::peakResidentMiB();
        state.counters["pdf_mb"] = QFileInfo(*screen->result()).size() / 1048576.0;
        // The path belongs to the screen's result, so the size is read and the file removed before
        // the screen closes.
        QFile::remove(*screen->result());
        // The unsaved question does not come up: the PDF was saved.
        if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_HundredPhonePhotosToPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Redact200PagesOneBoxEach(benchmark::State& state)
{
    const QString file = written(QStringLiteral("ledger.pdf"), textPdf(200, false));
    for (auto _ : state) {
        std::optional<QCoro::Task<void>> opening;
        auto* screen = opened<RedactPdfScreen>(opening, ToolId::redactPdf, file);
        if (!screen || !waitUntil([&] { return screen->inspection() && screen->canvas() && !screen->busy(); }, 30000)) {
            state.SkipWithError("the redact screen did not open the file");
            return;
        }
        for (int page = 0; page < 200; ++page) {
            screen->goTo(page);
            // The box goes to the page on show, so the page's picture is awaited before each one.
            waitUntil([&] { return screen->imagePage() == page && !screen->busy(); }, 10000);
            screen->addBox(CanvasBox{0.1, 0.1, 0.5, 0.05});
        }
        QApplication::processEvents();
        // A run with fewer boxes would do less work and look faster, so it is not timed.
        if (screen->boxCount() != 200) {
            state.SkipWithError("the boxes were not all drawn");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        // Read just before the press, so drawing the boxes is left out. 8 s of processor time in a
        // 2 s iteration would mean about four cores busy.
        const double cpuBefore = processCpuSeconds();
        screen->primaryButton()->click();
        if (!waitUntil([&] { return !screen->busy() && screen->result(); }, 120000)) {
            state.SkipWithError("no redacted file within two minutes");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["pages"] = screen->result()->pages;
        // Every thread's processor time: the work itself, whatever the load.
        state.counters["process_cpu_s"] = processCpuSeconds() - cpuBefore;
        QFile::remove(screen->result()->file);
        if (!orvel::bench::closeTop(env().app->navigator(), opening)) {
            state.SkipWithError("the screen did not close within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_Redact200PagesOneBoxEach)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    // Without this the window would live until static objects are destroyed at exit, while widgets
    // need a living QApplication. If no benchmark made the environment, the reset does nothing.
    setup.afterRun = [] {
        envHolder().reset();
    };
    return setup;
}
