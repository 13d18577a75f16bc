// The document viewers in the whole window on real services, each file
// opened through the one open function: the time to the first screen painted
// of a 50 MB log in the text viewer, a 300-page ODT in the flow reader and a
// 200,000-cell XLSX in the spreadsheet viewer, and the longest and mean
// paint of one frame while each is scrolled a screenful at a time to its end.
// The office viewer's time to its first page of a 20-page DOCX (a real
// conversion) is measured cold (fresh converter) and again from the cache.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/documents/sheet_grid.h"
#include "screens/pdf/pdf_page_list.h"
#include "screens/pdf/pdf_page_renders.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/viewers/document_viewer.h"
#include "screens/viewers/flow_reader_screen.h"
#include "screens/viewers/office_viewer_screen.h"
#include "screens/viewers/parsed_document_screen.h"
#include "screens/viewers/spreadsheet_viewer_screen.h"
#include "screens/viewers/text_viewer_screen.h"
#include "support/run_task.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Measures how long document viewers take to show and scroll large files. Env builds the window
// and writes the four sample files once; zipOf packs the parts of the ODT, XLSX and DOCX through a
// scratch archive and returns its bytes. A benchmark opens a file with openFile, polls the top
// screen until its viewer is ready, then forces a paint and reads the clock. The screens are
// popped after each measured open, so the next one starts from the first page. The shared Env is
// released in afterRun.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& parts, const QString& folder)
{
    const QString path = folder + QStringLiteral("/package.zip");
    int error = 0;
    // The same scratch path serves each package, so ZIP_TRUNCATE is needed to drop the parts of
    // the one before.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : parts) {
        // At least one byte is asked for, because malloc(0) may return null. The buffer must come
        // from malloc, as libzip releases it with free.
        void* copy = malloc(size_t(std::max<qsizetype>(bytes.size(), 1)));
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        // The last argument, 1, hands the copy over to libzip, so it isn't freed here.
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), 1);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    // libzip reads the sources and writes the archive only on closing, which is why each part
    // needed a copy that outlives its loop pass, and why the file is read back after this call.
    zip_close(archive);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Holds the window and the paths of the sample files inside its temporary folder. The window is
// the first member, so the folder exists before the constructor body writes into it and outlasts
// the path strings.
struct Env {
    bench::ToolWindowEnv window;
    QString log, odt, xlsx, docx;
    int copies = 0;

    Env()
    {
        registerViewerScreens();
        const QString dir = window.dir.path();
        QByteArray text;
        // The reservation is slightly above the 50 MB goal, so the text grows without being moved:
        // the loop stops with the first line that reaches the goal.
        text.reserve(52 * 1024 * 1024);
        // The size ends the loop, not a line count; i only numbers the requests. For i = 20 the
        // line reads "worker-3 request 20".
        for (int i = 0; text.size() < 50 * 1024 * 1024; ++i) {
            text += "2026-12-16T10:00:00 worker-" + QByteArray::number(i % 17) + " request " + QByteArray::number(i)
                + " handled in 12 ms\n";
        }
        log = write(QStringLiteral("big.log"), text);

        const QByteArray ns = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
        QByteArray body;
        for (int page = 0; page < 300; ++page) {
            // Each pass writes one heading and twelve paragraphs, 3,600 paragraphs in all. No page
            // break is written, so a page here is just an amount of text.
            body += "<text:h text:outline-level=\"2\">Section " + QByteArray::number(page + 1) + "</text:h>";
            for (int p = 0; p < 12; ++p) {
                body += "<text:p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                        "incididunt ut labore et dolore magna aliqua. Paragraph " + QByteArray::number(p) + ".</text:p>";
            }
        }
        // Parts are added in list order, which puts mimetype first, where an OpenDocument package
        // is expected to have it.
        odt = write(QStringLiteral("long.odt"),
                    zipOf({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                           {QStringLiteral("content.xml"), "<?xml version=\"1.0\"?><office:document-content " + ns
                                + "><office:body><office:text>" + body + "</office:text></office:body></office:document-content>"}},
                          dir));

        QByteArray sheet = "<worksheet><sheetData>";
        // 10,000 rows of 20 cells make the 200,000. Each value is unique and tells its place: r =
        // 2, c = 4 holds 44, and the last cell holds 199,999. Row numbers in the XML start at 1,
        // hence r + 1.
        for (int r = 0; r < 10000; ++r) {
            sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
            for (int c = 0; c < 20; ++c) {
                sheet += "<c r=\"" + cellName(r, c).toLatin1() + "\"><v>" + QByteArray::number(r * 20 + c) + "</v></c>";
            }
            sheet += "</row>";
        }
        sheet += "</sheetData></worksheet>";
        // The sheet is found through a chain that must stay in step: r:id "rId1" in the workbook,
        // the relationship with that Id, and its Target, which is relative to xl/.
        xlsx = write(QStringLiteral("big.xlsx"),
                     zipOf({{QStringLiteral("xl/workbook.xml"),
                             "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                             "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                            {QStringLiteral("xl/_rels/workbook.xml.rels"),
                             "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                            {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}},
                           dir));

        QByteArray paragraphs;
        for (int page = 0; page < 20; ++page) {
            for (int p = 0; p < 8; ++p) {
                paragraphs += "<w:p><w:r><w:t>Page " + QByteArray::number(page + 1)
                    + " text that fills a line or two of the document body.</w:t></w:r></w:p>";
            }
            // An explicit break ends each group of eight short paragraphs, so the page count comes
            // from the breaks and not from how the text happens to flow.
            paragraphs += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
        }
        // The root relationship leads to word/document.xml, and the content type override names
        // the same part; renaming it means changing all three places.
        docx = write(
            QStringLiteral("twenty.docx"),
            zipOf({{QStringLiteral("[Content_Types].xml"),
                    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                   {QStringLiteral("_rels/.rels"),
                    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                    "Target=\"word/document.xml\"/></Relationships>"},
                   {QStringLiteral("word/document.xml"),
                    "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                    "<w:body>" + paragraphs + "</w:body></w:document>"}},
                  dir));
    }
    // The QFile closes as the function returns, so the bytes have left its buffer before a viewer
    // opens the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString file = window.dir.filePath(name);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return file;
    }
    Navigator* navigator() const { return window.app->navigator(); }
    // Null when no route is on top. Callers may pass that on, since qobject_cast turns null into
    // null.
    QWidget* top() const { return navigator()->top() ? navigator()->top()->content() : nullptr; }
    // Waits for the popped screens to be deleted, so one round's viewer doesn't take time or
    // memory from the next.
    void close() { bench::popToFirst(navigator()); }
};

// Made on first use and ended before the application object goes (a window
// outliving it crashed the program at exit and left the files behind).
std::unique_ptr<Env>& envHolder()
{
    static std::unique_ptr<Env> instance;
    return instance;
}

Env& env()
{
    // The first call writes all the sample files and opens the window, which is slow, so it has to
    // happen before a timer starts. Later calls return the same Env.
    if (!envHolder()) {
        envHolder() = std::make_unique<Env>();
    }
    return *envHolder();
}

// The scroll area that a viewer's first screen is painted in, once there.
QAbstractScrollArea* shownArea(QWidget* top)
{
    // The text viewer can be on top before its text is there; until its state is shown, the answer
    // is null and the caller keeps polling.
    if (auto* text = qobject_cast<TextViewerScreen*>(top)) {
        return text->viewState() == TextViewerScreen::ViewState::shown ? text->linesView() : nullptr;
    }
    // This screen wraps either kind of viewer. When viewer() is null or of another type, both
    // casts fail and the function falls through to null.
    if (auto* parsed = qobject_cast<ParsedDocumentScreen*>(top)) {
        if (auto* reader = qobject_cast<FlowReader*>(parsed->viewer())) {
            return reader->textView();
        }
        if (auto* sheet = qobject_cast<SpreadsheetView*>(parsed->viewer())) {
            return sheet->grid();
        }
    }
    return nullptr;
}

// Times each open from the call of openFile to the end of the first paint, and reports the first
// open apart from the mean of the later ones.
void firstScreen(benchmark::State& state, const QString& file)
{
    env();
    // The first open in the process touches fresh memory; later ones reuse it.
    QList<double> opens;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> opening = openFile(QPointer<QWidget>(env().navigator()), file);
        QAbstractScrollArea* area = nullptr;
        // The condition stores what it finds, so area itself tells success from a timeout after
        // 120 s. The top screen is asked for on each poll because it changes as the file opens.
        waitUntil([&] { return (area = shownArea(env().top())) != nullptr; }, 120000);
        if (!area) {
            state.SkipWithError("the viewer did not show the file");
            return;
        }
        // repaint() paints before it returns, whereas update() would only queue it and leave the
        // paint out of the measured time.
        area->viewport()->repaint();
        // Manual time is given in seconds, while the counters use milliseconds: 1,250,000,000 ns
        // become 1.25 here and about 1250 in opens.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        opens << clock.nsecsElapsed() / 1e6;
        // The reported time is the manual one; pausing keeps the closing out of the processor time
        // as well.
        state.PauseTiming();
        env().close();
        state.ResumeTiming();
    }
    if (!opens.isEmpty()) {
        state.counters["first_open_ms"] = opens.first();
        double later = 0;
        for (qsizetype i = 1; i < opens.size(); ++i) {
            later += opens.at(i);
        }
        // Opens of 900, 300 and 500 ms give 900 for the first and 400 for the later ones. With a
        // single open the result is 0, which avoids dividing by zero.
        state.counters["later_open_ms"] = opens.size() > 1 ? later / double(opens.size() - 1) : 0.0;
    }
}

// Processor time used so far by the calling thread, so only the difference between two readings on
// the same thread means anything. 2 s and 500,000,000 ns give 2500.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Scrolls a screenful per frame to the end: the mean and worst frame paint.
void scrollFrames(benchmark::State& state, const QString& file)
{
    env();
    // The file is opened once, outside the timed loop, so the benchmark's time covers only
    // scrolling and painting.
    QCoro::Task<void> opening = openFile(QPointer<QWidget>(env().navigator()), file);
    QAbstractScrollArea* area = nullptr;
    waitUntil([&] { return (area = shownArea(env().top())) != nullptr; }, 120000);
    if (!area) {
        state.SkipWithError("the viewer did not show the file");
        return;
    }
    // The first layout may still be pending, or the screen not yet on top
    // (the last one is still leaving): scroll once it shows with a range.
    QPointer<QAbstractScrollArea> shown(area);
    waitUntil([&] { return shown && shown->isVisible() && shown->verticalScrollBar()->maximum() > 0; }, 10000);
    // The wait may have timed out, or the area may have been deleted meanwhile, which clears the
    // QPointer. An area that is visible but has no range passes: the inner loop then paints no
    // frames.
    if (!shown || !shown->isVisible()) {
        state.SkipWithError("the viewer did not come on screen");
        return;
    }
    double worst = 0;
    double total = 0;
    int frames = 0;
    int slow = 0;
    double worstCpu = 0;
    for (auto _ : state) {
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(0);
        // A pass ends at the bottom or after 400 frames, whichever comes first.
        for (int step = 0; step < 400 && bar->value() < bar->maximum(); ++step) {
            // The step is at least 1, as the integer division gives 0 for short ranges. A maximum
            // of 10,000 moves by 25 per frame; a maximum of 300 moves by 1 and takes 300 frames.
            bar->setValue(bar->value() + std::max(1, bar->maximum() / 400));
            QElapsedTimer clock;
            const double cpuBefore = threadCpuMs();
            clock.start();
            area->viewport()->repaint();
            const double ms = clock.nsecsElapsed() / 1e6;
            // This maximum is kept separately from the wall time one, so the two may come from
            // different frames.
            worstCpu = std::max(worstCpu, threadCpuMs() - cpuBefore);
            worst = std::max(worst, ms);
            // Only frames strictly over the limit count: 16.0 ms does not, 16.1 ms does.
            slow += ms > 16 ? 1 : 0;
            total += ms;
            ++frames;
        }
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["frames"] = frames;
    state.counters["frames_over_16ms"] = slow;
    // The main thread's own processor time in its worst frame: what the
    // frame cost without the waits of a shared machine.
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    env().close();
}

// The argument calls env(), so the sample files exist before the shared function starts, whichever
// benchmark a filter picks to run first.
void BM_TextViewerFirstScreen50MBLog(benchmark::State& state) { firstScreen(state, env().log); }
void BM_FlowReaderFirstScreen300PageOdt(benchmark::State& state) { firstScreen(state, env().odt); }
void BM_SpreadsheetFirstGrid200kCells(benchmark::State& state) { firstScreen(state, env().xlsx); }
void BM_TextViewerScroll(benchmark::State& state) { scrollFrames(state, env().log); }
void BM_FlowReaderScroll(benchmark::State& state) { scrollFrames(state, env().odt); }
void BM_SpreadsheetScroll(benchmark::State& state) { scrollFrames(state, env().xlsx); }

// The office viewer's first page of the DOCX: the first run converts, the
// later ones come from the preview cache.
void BM_OfficeViewerFirstPage20PageDocx(benchmark::State& state)
{
    // Needed ahead of the loop: env() is used after the clock starts, and the first round would
    // otherwise include building the window and files.
    env();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> opening = openFile(QPointer<QWidget>(env().navigator()), env().docx);
        PdfViewerScreen* pdf = nullptr;
        waitUntil([&] {
            auto* office = qobject_cast<OfficeViewerScreen*>(env().top());
            // Looked up again on each poll, because the office screen comes on top first and its
            // inner PDF viewer may follow later.
            pdf = office ? qobject_cast<PdfViewerScreen*>(office->viewer()) : nullptr;
            // The page list being up is not enough: page 0 must also be rendered at the width the
            // list draws it.
            return pdf && pdf->viewState() == PdfViewerScreen::ViewState::pages &&
                   pdf->renders()->page(0, pdf->pageList()->renderWidth()) == PdfPageRenders::State::done;
        }, 300000);
        if (!pdf) {
            state.SkipWithError("no first page");
            return;
        }
        pdf->pageList()->viewport()->repaint();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        env().close();
        state.ResumeTiming();
    }
}

} // namespace

// A fixed count stops the library from repeating slow opens to fill its minimum time. Three rounds
// give one first open and two later ones to average.
BENCHMARK(BM_TextViewerFirstScreen50MBLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlowReaderFirstScreen300PageOdt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpreadsheetFirstGrid200kCells)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration is one pass from the top; the per-frame figures are in the counters, and the
// reported time is that of the whole pass.
BENCHMARK(BM_TextViewerScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FlowReaderScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpreadsheetScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OfficeViewerFirstPage20PageDocx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    setup.afterRun = [] {
        // The holder is empty when a filter ran none of these benchmarks. Testing it directly
        // matters, because env() would build the whole window just to close it.
        if (envHolder()) {
            envHolder()->close();
        }
        envHolder().reset();
    };
    return setup;
}
