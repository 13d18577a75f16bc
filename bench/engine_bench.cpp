// The PDF engine through its entry points (lanes, channels, wire format)
// against MuPDF called directly in this process, plus the read round trips
// of a large open and text extraction speed. With ORVEL_BENCH_PDFS naming a
// folder, every PDF in it is measured as well, one line per file.
#include "bench_main.h"
#include "bench_rounds.h"
#include "core/preference_store.h"
#include "engine_direct.h"
#include "engine_harness.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QImage>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace engine_test;

namespace {

// Pages of text lines and filled and stroked curves.
QByteArray makeTextAndVectorPdf(int pages, int lines)
{
    // A body's object number is its index plus one. Object 2, the page tree, stays empty until all
    // page numbers are known, and object 3 is the font shared by the pages.
    std::vector<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>" };
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        // The next free number; the page's content takes the one after it. The first page is
        // object 4 with content 5, the second 6 with content 7.
        int page = int(bodies.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                         " /Contents "
            + QByteArray::number(page + 1) + " 0 R >>");
        // The ' operator moves down one 13 pt line before it shows its text, so line n ends up at
        // 740 - 13 * n. The fiftieth sits at 90, still on the page.
        QByteArray content = "BT /F1 11 Tf 13 TL 54 740 Td\n";
        for (int l = 0; l < lines; ++l)
            content += "(Line " + QByteArray::number(l) + " of page " + QByteArray::number(p)
                + ": the quick brown fox jumps over the lazy dog, again and again.) '\n";
        content += "ET\n";
        for (int s = 0; s < 20; ++s) {
            // Five shapes to a row and four rows; s / 5 is meant as an integer division. Shape 7
            // starts at x = 60 + 2 * 100 = 260 and y = 80 + 40 = 120.
            double x = 60 + (s % 5) * 100, y = 80 + (s / 5) * 40;
            content += "0." + QByteArray::number(s % 10) + " 0.3 0.6 rg 1 w " + QByteArray::number(x) + " "
                + QByteArray::number(y) + " m " + QByteArray::number(x + 30) + " " + QByteArray::number(y + 40) + " "
                + QByteArray::number(x + 60) + " " + QByteArray::number(y - 20) + " " + QByteArray::number(x + 80) + " "
                + QByteArray::number(y + 10) + " c h B\n";
        }
        bodies.push_back(streamObject("", content));
    }
    // Fills the place kept for the page tree, now that kids is complete.
    bodies[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    return makePdfObjects(bodies);
}

// The 50 pages match the count written into both render benchmarks. Being static, the bytes
// outlive the direct context, which is opened on a bare pointer to them.
const QByteArray& renderPdf()
{
    static const QByteArray pdf = makeTextAndVectorPdf(50, 40);
    return pdf;
}

// The extraction benchmarks loop over exactly these 350 pages, so the two counts must change
// together.
const QByteArray& bookPdf()
{
    static const QByteArray pdf = makeTextAndVectorPdf(350, 50);
    return pdf;
}

// Short pages in large number: opening this file is about the page tree and the object table
// rather than content.
const QByteArray& manyPagesPdf()
{
    static const QByteArray pdf = [] {
        std::vector<QString> texts;
        for (int i = 0; i < 2000; ++i) texts.push_back(QString("Page %1").arg(i));
        return makePdf(texts);
    }();
    return pdf;
}

// One page heavy in allocations: groups transparent groups of 300 x 300 pt,
// each drawn half transparent, so every one takes a pixmap of about 1.5 MB
// of its own (at 150 dpi) and gives it back. The allocator's treatment of blocks of a few
// megabytes decides its speed.
QByteArray allocationHeavyPdf(int groups)
{
    QByteArray content;
    // The groups take turns among eight forms, so 2,000 of them draw each form 250 times.
    for (int g = 0; g < groups; ++g) content += "q /Half gs /Fm" + QByteArray::number(g % 8) + " Do Q\n";
    std::vector<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /ExtGState << /Half << "
        "/ca 0.5 /CA 0.5 >> >> /XObject << /Fm0 5 0 R /Fm1 6 0 R /Fm2 7 0 R /Fm3 8 0 R /Fm4 9 0 R /Fm5 10 0 R "
        "/Fm6 11 0 R /Fm7 12 0 R >> >> >>",
        streamObject("", content),
    };
    // The forms become objects 5 to 12, the numbers the page's XObject dictionary gives for Fm0 to
    // Fm7. Each lies 30 pt further up and to the right; the last spans 210 to 510, inside the
    // page.
    for (int f = 0; f < 8; ++f) {
        const QByteArray shade = "0." + QByteArray::number(f + 1);
        const QByteArray at = QByteArray::number(30 * f);
        // At 150 dpi 300 pt are 625 pixels, and 625 * 625 pixels of 4 bytes come to about 1.56 MB
        // per group. The box and the fill start at the same offset, so the whole group area is
        // painted.
        bodies.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [" + at + " " + at + " " + QByteArray::number(30 * f + 300) + " "
                + QByteArray::number(30 * f + 300) + "] /Group << /S /Transparency /I true >>",
            shade + " 0.4 0.7 rg " + at + " " + at + " 300 300 re f 0 0 1 rg " + at + " " + at + " 100 150 re f"));
    }
    return makePdfObjects(bodies);
}

// The count is a running total for this process or for its finished children, depending on who.
// Callers take the difference of two readings.
long minorFaults(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// 150 dpi of a US Letter page.
constexpr int kMaxWidth = 1275;
// 11 inches at 150 dpi, as the width above is 8.5 inches times 150.
constexpr int kMaxHeight = 1650;

// Opens src on the lane and returns the document's handle, or 0 when the answer carries none. The
// engine is given the address of src and reads through it, so callers keep src in scope for as
// long as they use the handle.
int64_t openHandle(Engine& engine, int64_t lane, Source& src)
{
    return engine.run(lane, Request("open").i("sourceLength", src.data.size()).bytes(), { &src }, {}, { 0 })
        .value("handleId")
        .toLongLong();
}

// Zero-based indexes 0 to count - 1, as the render request takes them.
std::vector<int> pageList(int count)
{
    std::vector<int> pages;
    for (int i = 0; i < count; ++i) pages.push_back(i);
    return pages;
}

// Renders the first pages of the document in one request and returns the number of frames that
// reached the sink. The result gives callers something to hand to DoNotOptimize.
size_t renderThroughEngine(Engine& engine, int64_t lane, int64_t handle, int pages)
{
    Sink sink;
    engine.run(lane,
        Request("render").i("handleId", handle).ints("pageIndices", pageList(pages)).i("maxWidth", kMaxWidth)
            .i("maxHeight", kMaxHeight).b("hasSink", true).bytes(),
        {}, { &sink });
    return splitFrames(sink.data).size();
}

} // namespace

static void BM_Render50PagesEngine(benchmark::State& state)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // The source, the open and the warm-up stay ahead of the loop, so only rendering is timed.
    Source src { renderPdf() };
    int64_t handle = openHandle(engine, lane, src);
    renderThroughEngine(engine, lane, handle, 50); // warm the font and glyph caches, as the direct run does
    for (auto _ : state) benchmark::DoNotOptimize(renderThroughEngine(engine, lane, handle, 50));
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 50, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render50PagesEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick for the engine run: same file, same size limits and PNG output, but with no lane,
// request or sink in between.
static void BM_Render50PagesDirect(benchmark::State& state)
{
    const QByteArray& pdf = renderPdf();
    engine_direct* direct = engine_direct_open(reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    // An untimed pass over all pages, matching the warm-up of the engine benchmark.
    for (int i = 0; i < 50; ++i) engine_direct_render_png(direct, i, kMaxWidth, kMaxHeight);
    for (auto _ : state)
        for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(engine_direct_render_png(direct, i, kMaxWidth, kMaxHeight));
    engine_direct_close(direct);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 50, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render50PagesDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The allocation-heavy page through a lane, and drawn by mutool (a process of
// its own with glibc's allocator as it comes) at the same resolution; the
// minor page faults per page show the allocator's churn.
static void BM_AllocationHeavyPageEngine(benchmark::State& state)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // The argument is the number of groups on the page, 2,000 as registered; the page is built
    // before timing starts.
    Source src { allocationHeavyPdf(int(state.range(0))) };
    int64_t handle = openHandle(engine, lane, src);
    long faults = 0;
    for (auto _ : state) {
        // RUSAGE_SELF covers all threads of the process, so faults are counted whichever thread
        // does the drawing.
        const long before = minorFaults(RUSAGE_SELF);
        benchmark::DoNotOptimize(renderThroughEngine(engine, lane, handle, 1));
        faults += minorFaults(RUSAGE_SELF) - before;
    }
    // Each iteration draws one page, so dividing by the iterations gives faults per page.
    state.counters["faults/page"] = double(faults) / double(state.iterations());
}
BENCHMARK(BM_AllocationHeavyPageEngine)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AllocationHeavyPageMutool(benchmark::State& state)
{
    const QString mutool = QStandardPaths::findExecutable("mutool");
    // Without mutool there is nothing to compare with, and the benchmark is skipped before the
    // page is built.
    if (mutool.isEmpty()) {
        state.SkipWithError("mutool is not installed (bench/setup installs it)");
        return;
    }
    QTemporaryDir dir;
    QFile file(dir.filePath("heavy.pdf"));
    file.open(QIODevice::WriteOnly);
    file.write(allocationHeavyPdf(int(state.range(0))));
    file.close();
    long faults = 0;
    for (auto _ : state) {
        const long before = minorFaults(RUSAGE_CHILDREN);
        QProcess draw;
        // At 150 dpi the Letter page comes out at 1275 x 1650 pixels, the limits the engine draws
        // to. The last argument is a page number, which mutool counts from 1.
        draw.start(mutool, { "draw", "-q", "-r", "150", "-o", dir.filePath("page.png"), file.fileName(), "1" });
        draw.waitForFinished(-1);
        // A child is added to RUSAGE_CHILDREN only once it has ended and been waited for, so this
        // reading must follow waitForFinished. The difference also holds the faults of starting
        // the process.
        faults += minorFaults(RUSAGE_CHILDREN) - before;
    }
    state.counters["faults/page"] = double(faults) / double(state.iterations());
}
BENCHMARK(BM_AllocationHeavyPageMutool)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed cost of one request: submit, run a trivial operation, answer.
static void BM_RequestRoundTrip(benchmark::State& state)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // Built once outside the loop. No document is opened in this engine, so handle 999 names none
    // and the operation has next to nothing to do.
    QByteArray request = Request("docDispose").i("handleId", 999).bytes();
    for (auto _ : state) benchmark::DoNotOptimize(engine.run(lane, request));
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opens and closes the same file in each iteration; both are timed, along with the copying of
// results out of the answer.
static void BM_Open2000Pages(benchmark::State& state)
{
    Engine engine;
    int64_t lane = engine.spawn();
    int reads = 0;
    for (auto _ : state) {
        // A new source per iteration starts its read counter afresh, so the count belongs to a
        // single open.
        Source src { manyPagesPdf() };
        // The job is submitted and awaited by hand, because its number is needed below to release
        // what the lane kept for it.
        int64_t job = engine.submit(lane, Request("open").i("sourceLength", src.data.size()).bytes(), { &src }, {}, { 0 });
        QVariantMap facts = decodeAnswer(engine.wait(job));
        benchmark::DoNotOptimize(facts);
        // The document is closed before the job's kept data is released, and both happen every
        // time round, so that open documents do not pile up in the lane.
        engine.run(lane, Request("docDispose").i("handleId", facts.value("handleId").toLongLong()).bytes());
        engine.releaseKept(lane, job);
        reads = src.reads;
    }
    state.counters["roundTrips"] = reads;
    // The size in 64 KiB blocks, rounded up: 65,537 bytes count as 2. Set beside roundTrips it
    // shows how the reads compare with fetching the whole file block by block.
    state.counters["fileBlocks"] = double((manyPagesPdf().size() + 65535) / 65536);
}
BENCHMARK(BM_Open2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// One request per page, so the figure holds 350 request round trips as well as the extraction
// itself. BM_RequestRoundTrip gives the size of that share.
static void BM_ExtractBookEngine(benchmark::State& state)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { bookPdf() };
    int64_t handle = openHandle(engine, lane, src);
    for (auto _ : state)
        for (int i = 0; i < 350; ++i)
            benchmark::DoNotOptimize(
                engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", i).bytes()));
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 350, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractBookEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 350 pages by plain calls into MuPDF, with the open and the close left out of the time
// as in the engine run.
static void BM_ExtractBookDirect(benchmark::State& state)
{
    const QByteArray& pdf = bookPdf();
    engine_direct* direct = engine_direct_open(reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    for (auto _ : state)
        for (int i = 0; i < 350; ++i) benchmark::DoNotOptimize(engine_direct_extract_text(direct, i));
    engine_direct_close(direct);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 350, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractBookDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// First draws and first text, interleaved: each round draws on a fresh lane
// and in a fresh MuPDF context alike, so the two see the same machine load.

// A one-page PDF around a JPEG 2000 image of width x height pixels, made by
// ImageMagick (no other JPX encoder is installed); empty when it fails.
QByteArray makeJpxPagePdf(int width, int height)
{
    QTemporaryDir dir;
    QImage image(width, height, QImage::Format_RGB888);
    // A fixed seed gives the same grain in every run, so the encoded image stays comparable.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Smooth shapes with some grain, as a photograph has.
            line[3 * x] = uchar((x * 255) / width);
            // Multiplied before dividing, as the integer division would otherwise give 0 in every
            // row. Row 1500 of 3000 yields 127.
            line[3 * x + 1] = uchar((y * 255) / height);
            // The waves stay within 28 to 228 and the grain adds at most 15, so the sum tops out
            // at 243 and fits a byte without wrapping.
            line[3 * x + 2] = uchar(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013) + (random.generate() & 15));
        }
    }
    const QString ppm = dir.filePath("image.ppm");
    const QString jpx = dir.filePath("image.jp2");
    // PPM keeps the pixels as they are, so the only loss comes from the JPEG 2000 encoding.
    if (!image.save(ppm)) return {};
    QProcess convert;
    convert.start(QStringLiteral("convert"), { ppm, "-quality", "35", jpx });
    // waitForFinished also returns false when convert cannot be started, so a missing program ends
    // here with an empty result.
    if (!convert.waitForFinished(-1) || convert.exitCode() != 0) return {};
    QFile file(jpx);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    // The image is stretched over the whole 612 x 792 page whatever its proportions. Its
    // dictionary names no colour space, which PDF allows for JPXDecode because the image data
    // carries its own.
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> "
        "/Contents 4 0 R >>",
        streamObject("", "q 612 0 0 792 0 0 cm /Im0 Do Q"),
        streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
                + QByteArray::number(height) + " /Filter /JPXDecode",
            data),
    });
}

// One page with a line of text in each of up to fontCount embedded TrueType
// fonts, taken from the system's fonts.
QByteArray makeManyFontsPdf(int fontCount)
{
    QStringList files;
    QDirIterator it("/usr/share/fonts/truetype", {"*.ttf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Fonts of 1,536,000 bytes and more are left out, which bounds the size of the file built
        // from them.
        if (QFileInfo(path).size() < 1500 * 1024)
            files << path;
    }
    // A directory walk comes in no fixed order. Sorting before the cut means the same machine
    // picks the same fonts each time.
    files.sort();
    if (files.size() > fontCount) files = files.mid(0, fontCount);
    // The last two places are for the page and its content, objects 3 and 4, which can be written
    // only when the fonts are known.
    std::vector<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "", "" };
    QByteArray fonts, content = "BT 11 TL 36 770 Td\n";
    for (int f = 0; f < files.size(); ++f) {
        QFile file(files[f]);
        // An unreadable font is passed over. That leaves a gap in the /F names but not in the
        // object numbers, which come from the size of bodies.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray program = file.readAll();
        // Each font takes three objects in a row: dictionary, descriptor and font program. The
        // first uses 5, 6 and 7, the second starts at 8.
        const int fontObject = int(bodies.size()) + 1;
        bodies.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /Font" + QByteArray::number(f)
            + " /Encoding /WinAnsiEncoding /FontDescriptor " + QByteArray::number(fontObject + 1) + " 0 R >>");
        bodies.push_back("<< /Type /FontDescriptor /FontName /Font" + QByteArray::number(f)
            + " /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 "
              "/StemV 80 /FontFile2 "
            + QByteArray::number(fontObject + 2) + " 0 R >>");
        // Length1 is the length of the unpacked font program, here equal to the data because the
        // program goes in as it is.
        bodies.push_back(streamObject("/Length1 " + QByteArray::number(program.size()), program));
        fonts += "/F" + QByteArray::number(f) + " " + QByteArray::number(fontObject) + " 0 R ";
        // Each line selects its own font before showing text, so drawing the page makes the
        // renderer load every one of them.
        content += "/F" + QByteArray::number(f) + " 9 Tf (Font " + QByteArray::number(f)
            + ": the quick brown fox jumps over the lazy dog 0123456789) '\n";
    }
    content += "ET\n";
    // The two kept places are filled last; the page names its content as object 4 and lists every
    // font gathered above.
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts
        + ">> >> /Contents 4 0 R >>";
    bodies[3] = streamObject("", content);
    return makePdfObjects(bodies);
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

using orvel::bench::median;
using orvel::bench::medianRatio;
using orvel::bench::printLoad;

// Each round adds one entry to every list, so equal indexes mean the same round. The ratios pair
// the lists by index, and a new path must keep to that.
struct FirstDraws {
    std::vector<double> engineFirst, engineSecond, directFirst, directSecond, bridgeFirst, bridgeSecond, appFirst,
        appSecond;
};

// The application's PDF service, as the previews and the print path call it.
struct AppServices {
    // Declared first and so destroyed last: the folder has to outlive the services that keep files
    // in it. The members below follow the same rule, since each service is handed raw pointers to
    // ones declared before it.
    QTemporaryDir dir;
    std::unique_ptr<orvel::PreferenceStore> prefs;
    std::unique_ptr<orvel::StorageService> storage;
    std::unique_ptr<orvel::ImageService> images;
    std::unique_ptr<orvel::PdfService> service;

    AppServices()
    {
        prefs = std::make_unique<orvel::PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<orvel::StorageService>(orvel::StorageFolders::under(dir.path()), prefs.get());
        // Storage is initialised to the end before the image and PDF services are built on it. The
        // pointer is passed as a parameter because parameters are copied into the coroutine's
        // frame, whereas a capture would live only as long as the lambda object.
        orvel::testing::runTask(
            [](orvel::StorageService* s) -> QCoro::Task<bool> {
                co_await s->initialize();
                co_return true;
            }(storage.get()),
            60 * 1000);
        images = std::make_unique<orvel::ImageService>(storage.get());
        service = std::make_unique<orvel::PdfService>(storage.get(), images.get());
    }
};

AppServices& appServices()
{
    return orvel::bench::runObject<AppServices>();
}

// Drives a coroutine to its end and returns its result, so the timing code around it can stay
// synchronous. The long limit leaves room for slow files.
template <typename A> auto finish(A task)
{
    return orvel::testing::runTask(std::move(task), 3600 * 1000);
}

// Draws page 0 and returns the number of items the stream gave. The stream is read to its end, so
// the time includes the whole delivery. Taking the pointer by value keeps the document alive while
// the coroutine is suspended.
QCoro::Task<int> bridgeDraw(std::shared_ptr<sheaf::PdfDoc> doc)
{
    int pages = 0;
    auto stream = doc->render(sheaf::PdfPagesSingle{0}, sheaf::PdfRenderSize{kMaxWidth, kMaxHeight});
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        ++pages;
    co_return pages;
}

// Extracts the text of page 0; the length is returned only so that the task has a result.
QCoro::Task<int> bridgeText(std::shared_ptr<sheaf::PdfDoc> doc)
{
    const QString text = co_await doc->extract(sheaf::PdfPagesSingle{0});
    co_return int(text.size());
}

// The document is disposed of before the bridge it was opened from. Both pointers are held by
// value until the two calls are done.
QCoro::Task<int> closeBridge(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfDoc> doc)
{
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return 0;
}

// The application's path: a fresh bridge over the file on disk.
void bridgeRound(const QString& path, std::vector<double>& first, std::vector<double>* second, bool text)
{
    // A new bridge and a new document each time, opened before the clock starts, so the first
    // figure is a draw or an extraction without the open.
    auto pdf = sheaf::Pdf::create();
    auto doc = finish(pdf->open(std::make_shared<sheaf::FileSource>(path)).toTask());
    QElapsedTimer timer;
    timer.start();
    if (text)
        finish(bridgeText(doc));
    else
        finish(bridgeDraw(doc));
    first.push_back(msSince(timer));
    // Only the draw rounds ask for a repeat, on the document that is still open; the text round
    // passes null and gets a single figure.
    if (second) {
        timer.restart();
        finish(bridgeDraw(doc));
        second->push_back(msSince(timer));
    }
    finish(closeBridge(std::move(pdf), std::move(doc)));
}

// One round for one file: service, bridge, engine and direct MuPDF in turn, each drawing page 0
// twice. path and pdf must hold the same document, as the first two read the file and the others
// the bytes.
void drawRound(const QString& path, const QByteArray& pdf, FirstDraws& out)
{
    {
        QElapsedTimer timer;
        timer.start();
        // The service is given a path and not an open document, so its figures include opening and
        // closing. The other three are timed from an open document.
        finish(appServices().service->renderPage(path, 0, kMaxWidth));
        out.appFirst.push_back(msSince(timer));
        timer.restart();
        finish(appServices().service->renderPage(path, 0, kMaxWidth));
        out.appSecond.push_back(msSince(timer));
    }
    bridgeRound(path, out.bridgeFirst, &out.bridgeSecond, false);
    {
        // The block ends the engine's life before the direct context is opened, so the two never
        // exist side by side.
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { pdf };
        int64_t handle = openHandle(engine, lane, src);
        QElapsedTimer timer;
        timer.start();
        renderThroughEngine(engine, lane, handle, 1);
        out.engineFirst.push_back(msSince(timer));
        timer.restart();
        renderThroughEngine(engine, lane, handle, 1);
        out.engineSecond.push_back(msSince(timer));
    }
    // A new context in every round, so that the first draw finds no fonts or glyphs left from the
    // round before.
    engine_direct* direct = engine_direct_open(reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    QElapsedTimer timer;
    timer.start();
    engine_direct_render_png(direct, 0, kMaxWidth, kMaxHeight);
    out.directFirst.push_back(msSince(timer));
    timer.restart();
    engine_direct_render_png(direct, 0, kMaxWidth, kMaxHeight);
    out.directSecond.push_back(msSince(timer));
    engine_direct_close(direct);
}

// app and directWithOpen are filled only for one-page files and always together, so they can be
// empty while the other three have an entry for each round.
struct FirstTexts {
    std::vector<double> engine, direct, bridge, app, directWithOpen;
};

void textRound(const QString& path, const QByteArray& pdf, FirstTexts& out)
{
    bridgeRound(path, out.bridge, nullptr, true);
    {
        // The service reads every page: only one-page files compare.
        QElapsedTimer timer;
        timer.start();
        const QStringList pages = finish(appServices().service->pageTexts(path, [](orvel::JobProgress) {}));
        // The page count is known only from the answer, so the work is done and timed for longer
        // files too, and the figure is then dropped.
        if (pages.size() == 1)
            out.app.push_back(msSince(timer));
        // Restarted before the open, because pageTexts opens and closes the file as well; this is
        // the like-for-like figure for it.
        timer.restart();
        engine_direct* direct
            = engine_direct_open(reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
        engine_direct_extract_text(direct, 0);
        engine_direct_close(direct);
        if (pages.size() == 1)
            out.directWithOpen.push_back(msSince(timer));
    }
    std::vector<double>& engineMs = out.engine;
    std::vector<double>& directMs = out.direct;
    {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { pdf };
        int64_t handle = openHandle(engine, lane, src);
        QElapsedTimer timer;
        timer.start();
        // The open above is outside the clock, as it is for the direct extraction below and for
        // the bridge.
        engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", 0).bytes());
        engineMs.push_back(msSince(timer));
    }
    engine_direct* direct = engine_direct_open(reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    QElapsedTimer timer;
    timer.start();
    engine_direct_extract_text(direct, 0);
    directMs.push_back(msSince(timer));
    engine_direct_close(direct);
}

// The ratios are medians over the rounds and not quotients of the printed medians, so the two need
// not agree. With engine times 10, 20 and 60 against 10, 5 and 20 the ratios are 1, 4 and 3: it
// prints 3.00, while the medians 20 and 10 would suggest 2.
void printDraws(const QString& name, const FirstDraws& d)
{
    std::printf("%s: the PDF service's renderPage (open, draw, close) %.1f ms, again %.1f ms; first draw ratio %.2f, "
                "second %.2f\n",
        qPrintable(name), median(d.appFirst), median(d.appSecond), medianRatio(d.appFirst, d.directFirst),
        medianRatio(d.appSecond, d.directSecond));
    std::printf("%s: first draw in-process %.1f ms, engine %.1f ms (ratio %.2f), bridge %.1f ms (ratio %.2f); "
                "second draw in-process %.1f ms, engine %.1f ms (ratio %.2f), bridge %.1f ms (ratio %.2f)\n",
        qPrintable(name), median(d.directFirst), median(d.engineFirst), medianRatio(d.engineFirst, d.directFirst),
        median(d.bridgeFirst), medianRatio(d.bridgeFirst, d.directFirst), median(d.directSecond),
        median(d.engineSecond), medianRatio(d.engineSecond, d.directSecond), median(d.bridgeSecond),
        medianRatio(d.bridgeSecond, d.directSecond));
}

void printTexts(const QString& name, const FirstTexts& t)
{
    // Nothing was collected for a file of several pages, so its line about the service is left
    // out.
    if (!t.app.empty())
        std::printf("%s: the PDF service's pageTexts (open, text, close) %.1f ms / in-process open and text %.1f ms "
                    "(ratio %.2f)\n",
            qPrintable(name), median(t.app), median(t.directWithOpen), medianRatio(t.app, t.directWithOpen));
    std::printf("%s: first text in-process %.1f ms, engine %.1f ms (ratio %.2f), bridge %.1f ms (ratio %.2f)\n",
        qPrintable(name), median(t.direct), median(t.engine), medianRatio(t.engine, t.direct), median(t.bridge),
        medianRatio(t.bridge, t.direct));
}

} // namespace

// The figures print above the table; ORVEL_BENCH_ROUNDS sets the number of
// interleaved rounds (default 7), ORVEL_BENCH_FIRST=text runs the texts alone.
static void BM_FirstDrawsInterleaved(benchmark::State& state)
{
    // At least one round is run: 0, a negative number or text that is no number all end up as 1.
    const int n = qEnvironmentVariableIsSet("ORVEL_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS"))
        : 7;
    // Every file is written out, since the bridge reads files from disk.
    QTemporaryDir dir;
    std::vector<std::pair<QString, QByteArray>> drawn, read;
    // Writes the bytes under the temporary folder and lists the file only if all of them were
    // written. Empty input, as from a failed conversion, is dropped, so callers need not check.
    auto add = [&dir](std::vector<std::pair<QString, QByteArray>>& list, const QString& name, QByteArray bytes) {
        if (bytes.isEmpty()) return;
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) list.emplace_back(file.fileName(), bytes);
    };
    // ORVEL_BENCH_FIRST=text leaves the draws out.
    const bool textOnly = qEnvironmentVariable("ORVEL_BENCH_FIRST") == QLatin1String("text");
    if (!textOnly) {
        add(drawn, "text-and-vectors.pdf", makeTextAndVectorPdf(1, 50));
        const QByteArray jpx = makeJpxPagePdf(4000, 3000);
        if (jpx.isEmpty())
            std::printf("the JPX page could not be made (ImageMagick's convert with openjp2 is needed)\n");
        // After a failed conversion jpx is empty and add leaves it out; the other files are still
        // measured.
        add(drawn, "jpeg2000-4000x3000.pdf", jpx);
    }
    const QByteArray fonts = makeManyFontsPdf(40);
    // The name carries the number of fonts that really went in, which may be below 40 on a machine
    // with few installed.
    add(read, QStringLiteral("fonts-%1.pdf").arg(fonts.count("/FontFile2")), fonts);
    // The first page of each PDF in ORVEL_BENCH_PDFS joins the rounds.
    const QString folder = qEnvironmentVariable("ORVEL_BENCH_PDFS");
    if (!folder.isEmpty())
        for (const QString& name : QDir(folder).entryList({ "*.pdf", "*.PDF" }, QDir::Files, QDir::Name)) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            // These files are already on disk, so they are listed under their own path instead of
            // being copied.
            drawn.emplace_back(file.fileName(), bytes);
            read.emplace_back(file.fileName(), bytes);
        }
    printLoad("before");
    // Results are matched to files by index, so both lists must be complete before this point.
    std::vector<FirstDraws> draws(drawn.size());
    std::vector<FirstTexts> texts(read.size());
    for (auto _ : state)
        for (int r = 0; r < n; ++r) {
            for (size_t f = 0; f < drawn.size(); ++f)
                drawRound(drawn[f].first, drawn[f].second, draws[f]);
            for (size_t f = 0; f < read.size(); ++f)
                textRound(read[f].first, read[f].second, texts[f]);
        }
    printLoad("after");
    std::printf("%d interleaved rounds, medians of the per-round ratios; page 0 drawn to fit %d x %d, RGB without "
                "alpha, as PNG; engine = its entry points, bridge = sheaf over the file\n",
        n, kMaxWidth, kMaxHeight);
    for (size_t f = 0; f < drawn.size(); ++f)
        printDraws(QFileInfo(drawn[f].first).fileName(), draws[f]);
    for (size_t f = 0; f < read.size(); ++f)
        printTexts(QFileInfo(read[f].first).fileName(), texts[f]);
    // Pushes the figures out before the library goes on to its table.
    std::fflush(stdout);
}
// A single iteration, because the repetition is done by the rounds inside; the time in the table
// is that of all rounds together.
BENCHMARK(BM_FirstDrawsInterleaved)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line of figures per PDF of the user's folder.
static void measureFolder(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({ "*.pdf", "*.PDF" }, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray bytes = file.readAll();
        // A new engine per file, so no file gains from fonts or glyphs cached for the one before.
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { bytes };
        QElapsedTimer timer;
        timer.start();
        QVariantMap facts = engine.run(lane, Request("open").i("sourceLength", bytes.size()).bytes(), { &src }, {}, { 0 });
        double openMs = double(timer.nsecsElapsed()) / 1e6;
        // A file that cannot be opened gets a line with its error, and the run goes on with the
        // next.
        if (facts.contains("error")) {
            std::printf("%s: open failed: %s\n", qPrintable(name), qPrintable(facts.value("error").toString()));
            continue;
        }
        int64_t handle = facts.value("handleId").toLongLong();
        int pages = int(facts.value("pageCount").toLongLong());
        // Long documents are measured on their first 50 pages, which the engine and the direct run
        // share.
        int rendered = std::min(pages, 50);
        timer.restart();
        // No warm-up here, unlike the render benchmarks: both sides include their first-time font
        // loading.
        renderThroughEngine(engine, lane, handle, rendered);
        double engineMs = double(timer.nsecsElapsed()) / 1e6;
        engine_direct* direct = engine_direct_open(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        double directMs = 0;
        // If the direct open gives null, directMs stays 0 and the ratio is printed as 0.00 instead
        // of dividing by zero.
        if (direct) {
            timer.restart();
            for (int i = 0; i < rendered; ++i) engine_direct_render_png(direct, i, kMaxWidth, kMaxHeight);
            directMs = double(timer.nsecsElapsed()) / 1e6;
            engine_direct_close(direct);
        }
        // Text is taken from at most 350 pages, on the handle that has just been rendered.
        int extracted = std::min(pages, 350);
        timer.restart();
        for (int i = 0; i < extracted; ++i)
            engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", i).bytes());
        // In seconds, unlike the figures above, because it is printed as pages per second.
        double extractS = double(timer.nsecsElapsed()) / 1e9;
        std::printf("%s: %d pages, %lld bytes, open %.1f ms with %d round trips, render %d pages engine %.1f ms / direct "
                    "%.1f ms (ratio %.2f), text %.0f pages/s\n",
            qPrintable(name), pages, static_cast<long long>(bytes.size()), openMs, src.reads, rendered, engineMs,
            directMs, directMs > 0 ? engineMs / directMs : 0.0, extractS > 0 ? extracted / extractS : 0.0);
    }
}

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::core);
    // The folder is measured after the registered benchmarks, so its lines do not mix with theirs.
    // The lambda captures nothing and can outlive this function; the variable is read when it
    // runs.
    setup.afterRun = [] {
        const QByteArray folder = qgetenv("ORVEL_BENCH_PDFS");
        if (!folder.isEmpty()) measureFolder(QString::fromLocal8Bit(folder));
    };
    return setup;
}
