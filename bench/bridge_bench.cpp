// The PDF engine bridge measured through its public objects (Pdf, PdfDoc):
// rendering 50 text-and-vector pages at 150 dpi, opening a 2,000-page
// document (with the number of read-channel round trips), and extracting the
// text of a 350-page book (also read by MuPDF directly, for the ratio). When
// ORVEL_BENCH_PDFS names a folder, every PDF in it is measured as well, one
// line of figures per file.
#include "sheaf/io/data_source.h"
#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "bench_main.h"
#include "support/pdf_file.h"
#include "support/run_task.h"

#include "engine_direct.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

using namespace sheaf;

namespace {

// Lets the plain benchmark functions run coroutines: each call hands over one task and returns its
// result, so the steps of an iteration follow one another. The task is moved because a QCoro task
// cannot be copied. The limit of 3600 * 1000 milliseconds is one hour.
template <typename T>
T wait(QCoro::Task<T> task)
{
    // Benchmarks may run long; the test helper's guard is only for hangs.
    return orvel::testing::runTask(std::move(task), 3600 * 1000);
}

// Sends one render request per page and drains its stream before asking for the next, so the cost
// of a request is paid once per page; renderInOneRequest pays it once per document. The result
// counts the items the streams delivered, not the pages the document claims to have.
QCoro::Task<int> renderAll(std::shared_ptr<PdfDoc> doc, int dpi)
{
    int pages = 0;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const auto& info = doc->pages().at(i);
        // Page sizes are in points, 72 to the inch, and adding 0.5 before the cast rounds to the
        // nearest pixel. A page of 612 x 792 points at 150 dpi becomes 1275 x 1650 pixels.
        const PdfRenderSize size{int(info.width * dpi / 72.0 + 0.5), int(info.height * dpi / 72.0 + 0.5)};
        auto stream = doc->render(PdfPagesSingle{i}, size);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            ++pages;
            // The next item arrives asynchronously, so the increment has to be awaited before the
            // iterator is compared with end() again.
            co_await ++it;
        }
    }
    co_return pages;
}

// All pages in one streamed request, as previews of a whole document ask.
QCoro::Task<int> renderInOneRequest(std::shared_ptr<PdfDoc> doc, int dpi)
{
    // The first page's size serves for the whole request, so the document needs at least one page.
    // That suits makeDocument, whose pages all share one MediaBox.
    const auto& first = doc->pages().at(0);
    const PdfRenderSize size{int(first.width * dpi / 72.0 + 0.5), int(first.height * dpi / 72.0 + 0.5)};
    int pages = 0;
    auto stream = doc->render(PdfPagesAll{}, size);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        ++pages;
        co_await ++it;
    }
    co_return pages;
}

// Extracts page by page, each request finished before the next starts. The sum counts UTF-16
// units, as QString does, so a character outside the basic plane counts as two.
QCoro::Task<qint64> extractAll(std::shared_ptr<PdfDoc> doc)
{
    qint64 characters = 0;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const QString text = co_await doc->extract(PdfPagesSingle{i});
        characters += text.size();
    }
    co_return characters;
}

// A source over bytes in memory that counts the engine's read requests.
class CountingSource : public DataSource {
public:
    explicit CountingSource(QByteArray bytes)
        : _bytes(std::move(bytes))
    {
    }
    qint64 length() const override { return _bytes.size(); }
    // Each call counts as one round trip whatever its length. QByteArray::mid cuts a range that
    // runs past the end, so such a read gives fewer bytes, or none.
    QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override
    {
        ++reads;
        co_return _bytes.mid(offset, count);
    }
    int reads = 0;

private:
    // QByteArray shares its data implicitly, so building a new source over the same document in
    // each iteration does not copy the document.
    QByteArray _bytes;
};

// Pages of text lines and a few filled and stroked shapes.
QByteArray makeDocument(int pageCount, int linesPerPage)
{
    // References are written as numbers, so the order of this list matters: catalog 1, page tree
    // 2, font 3, then for each page i the page at 4 + 2i and its content at 5 + 2i. Page index 2
    // is object 8 with content 9. An object inserted before the pages would shift all of these.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i) {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
    for (int i = 0; i < pageCount; ++i) {
        // The first baseline is at 780 and each T* moves down by the leading of 12. With 60 lines
        // the last baseline is 780 - 59 * 12 = 72, still on the page.
        QByteArray content = "BT /F1 10 Tf 12 TL 56 780 Td\n";
        for (int line = 0; line < linesPerPage; ++line) {
            content += "(Page " + QByteArray::number(i + 1) + ", line " + QByteArray::number(line + 1) +
                ": the quick brown fox jumps over the lazy dog.) Tj T*\n";
        }
        content += "ET\n0.2 0.4 0.8 rg 56 56 200 80 re f\n1 0 0 RG 4 w 300 60 m 500 140 l 380 200 l s\n";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " +
                QByteArray::number(5 + 2 * i) + " 0 R >>";
        // The content already ends in a line break, which is counted in /Length, so endstream
        // starts on its own line without another one.
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }
    return orvel::testing::pdfFromObjects(objects);
}

// The document is built once, outside the loop. Creating the engine object, opening, rendering and
// disposing are all timed, so the figure is more than the rendering alone.
void BM_Render50PagesAt150Dpi(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(50, 50);
    for (auto _ : state) {
        auto pdf = Pdf::create();
        auto doc = wait(pdf->open(std::make_shared<CountingSource>(bytes)).toTask());
        benchmark::DoNotOptimize(wait(renderAll(doc, 150)));
        // The continuation gives wait an int to return. Waiting here keeps the shutdown inside its
        // own iteration, so that it does not run into the next one.
        wait(pdf->dispose().then([] { return 0; }));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

// Three lines per page keep the content small, so the number of pages dominates the work. The
// source has a name here because its counter is read after the open.
void BM_Open2000Pages(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(2000, 3);
    int reads = 0;
    for (auto _ : state) {
        auto pdf = Pdf::create();
        auto source = std::make_shared<CountingSource>(bytes);
        auto doc = wait(pdf->open(source).toTask());
        benchmark::DoNotOptimize(doc->pages().size());
        // Taken after the page list was read and before the disposal, so reads made while closing
        // are left out. Each iteration overwrites it, and the counter reports the last one.
        reads = source->reads;
        wait(pdf->dispose().then([] { return 0; }));
    }
    state.counters["round_trips"] = reads;
    // A yardstick for round_trips: the number of 64 KiB blocks in the file. A file of 1 MiB would
    // give 16, which is what reading it once in such blocks would take.
    state.counters["file_blocks_64k"] = double(bytes.size()) / 65536.0;
}

// The page count and the 60 lines per page must stay equal to those of BM_Extract350PagesDirect,
// or the ratio of the two would compare different books.
void BM_Extract350Pages(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(350, 60);
    for (auto _ : state) {
        auto pdf = Pdf::create();
        auto doc = wait(pdf->open(std::make_shared<CountingSource>(bytes)).toTask());
        benchmark::DoNotOptimize(wait(extractAll(doc)));
        wait(pdf->dispose().then([] { return 0; }));
    }
    state.SetItemsProcessed(state.iterations() * 350);
}

// The same book read by MuPDF in this process, opened once per iteration as
// the bridge's run opens it, for the bridge's ratio.
void BM_Extract350PagesDirect(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(350, 60);
    for (auto _ : state) {
        // The engine gets a pointer into the buffer of bytes. The array is const, outlives the
        // loop and is not touched before engine_direct_close, so the pointer stays valid for the
        // whole iteration.
        engine_direct* direct =
            engine_direct_open(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        for (int i = 0; i < 350; ++i) {
            benchmark::DoNotOptimize(engine_direct_extract_text(direct, i));
        }
        engine_direct_close(direct);
    }
    state.SetItemsProcessed(state.iterations() * 350);
}

// Differs from BM_Render50PagesAt150Dpi only in asking for all pages at once, so the gap between
// the two shows what the 49 further requests cost.
void BM_Render50PagesAt150DpiOneRequest(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(50, 50);
    for (auto _ : state) {
        auto pdf = Pdf::create();
        auto doc = wait(pdf->open(std::make_shared<CountingSource>(bytes)).toTask());
        benchmark::DoNotOptimize(wait(renderInOneRequest(doc, 150)));
        wait(pdf->dispose().then([] { return 0; }));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

// The same pages rendered by MuPDF in this process, without the bridge, for
// the bridge's overhead ratio.
void BM_Render50PagesAt150DpiDirect(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(50, 50);
    // The same rounding as in renderAll, for the 595 x 842 MediaBox of makeDocument: 1239.58
    // becomes 1240 and 1754.17 becomes 1754. A change of that MediaBox has to be repeated here.
    const int maxWidth = int(595 * 150 / 72.0 + 0.5);
    const int maxHeight = int(842 * 150 / 72.0 + 0.5);
    for (auto _ : state) {
        engine_direct* direct =
            engine_direct_open(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        for (int i = 0; i < 50; ++i) {
            benchmark::DoNotOptimize(engine_direct_render_png(direct, i, maxWidth, maxHeight));
        }
        engine_direct_close(direct);
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

// Wall-clock time is used because the CPU time Google Benchmark takes by default covers only the
// main thread and misses time spent waiting. The fixed iteration count keeps the library from
// repeating these long runs to reach a minimum time.
BENCHMARK(BM_Render50PagesAt150Dpi)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Render50PagesAt150DpiOneRequest)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Render50PagesAt150DpiDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Open2000Pages)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Extract350Pages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Extract350PagesDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A 100 MB document: pages that each show one uncompressed 1,024 x 1,024 RGB
// picture, written to a file once per run.
QString hundredMegabyteFile()
{
    // Both statics live until the program ends, when the folder is removed. The folder comes first
    // because the initialiser of path, which runs on the first call only, writes into it.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("large.pdf"));
        // One picture takes 1024 * 1024 * 3 = 3,145,728 bytes, so 33 of them make 103,809,024
        // bytes.
        const int pages = 33;
        const int side = 1024;
        QByteArray pixels(qsizetype(side) * side * 3, Qt::Uninitialized);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                char* p = pixels.data() + (qsizetype(y) * side + x) * 3;
                // The divisors keep each channel within a byte: 1023 / 4 and 2046 / 8 are both
                // 255. Every byte of the uninitialised buffer is written by these two loops.
                p[0] = char(x / 4);
                p[1] = char(y / 4);
                p[2] = char((x + y) / 8);
            }
        }
        QList<QByteArray> objects;
        objects << "<< /Type /Catalog /Pages 2 0 R >>";
        QByteArray kids;
        for (int i = 0; i < pages; ++i) {
            // Three objects per page here and no font, so page i is object 3 + 3i, its content 4 +
            // 3i and its picture 5 + 3i.
            kids += QByteArray::number(3 + 3 * i) + " 0 R ";
        }
        objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
        const QByteArray content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
        for (int i = 0; i < pages; ++i) {
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
                    QByteArray::number(5 + 3 * i) + " 0 R >> >> /Contents " + QByteArray::number(4 + 3 * i) +
                    " 0 R >>";
            objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
            // Without a /Filter the samples are stored as they are, which gives the file its size.
            // The written 1024 must match side, and /Length leaves out the line break before
            // endstream.
            objects << "<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Length " +
                    QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream";
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(orvel::testing::pdfFromObjects(objects)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        }
        return file;
    }();
    return path;
}

// The strings are taken by value, so the coroutine keeps its own copies across its suspensions.
// The sink is closed before the size of the output is read, so that the size is that of the
// finished file.
QCoro::Task<qint64> compressFile(QString input, QString output)
{
    auto pdf = Pdf::create();
    auto editor = co_await pdf->edit(std::make_shared<FileSource>(input));
    // The pictures lie above this target: 1024 pixels across 8.5 inches are about 120 ppi, and
    // down 11 inches about 93.
    PdfImagePolicy policy;
    policy.colorPpi = 72;
    policy.grayPpi = 72;
    policy.jpegQuality = 60;
    co_await editor->reduceImages(policy);
    auto sink = co_await FileSink::create(output);
    co_await editor->save(sink);
    co_await sink->close();
    co_await editor->dispose();
    co_await pdf->dispose();
    co_return QFileInfo(output).size();
}

// The longest time the main thread's event loop went without running a 1 ms
// timer while a 100 MB PDF was compressed through the bridge (reduceImages,
// then save): every read and write of the engine's channels passes through
// the main thread, so this is how long the window would freeze.
void BM_Compress100MbMainThreadStall(benchmark::State& state)
{
    const QString input = hundredMegabyteFile();
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.pdf"));
    double longestMs = 0;
    double inputMb = double(QFileInfo(input).size()) / 1e6;
    qint64 outputBytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        // A timer callback runs only when the event loop gets control, so a blocked loop shows as
        // a long distance between two ticks. Ticks at 1, 2 and 45 ms give a longest gap of 43 ms.
        // Since last begins at the clock's start, the wait for the first tick counts too.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        outputBytes = wait(compressFile(input, output));
        tick.stop();
        longestMs = std::max(longestMs, double(longest) / 1e6);
    }
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["input_mb"] = inputMb;
    state.counters["output_mb"] = double(outputBytes) / 1e6;
}

BENCHMARK(BM_Compress100MbMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One line per PDF of the user's folder: open, render at 150 dpi, extract.
void measureUserFolder(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files);
    for (const QString& name : files) {
        const QString path = QDir(folder).filePath(name);
        // The try block surrounds one file, so a PDF that throws gets its own failure line and the
        // loop goes on with the next.
        try {
            auto pdf = Pdf::create();
            QElapsedTimer clock;
            clock.start();
            auto doc = wait(pdf->open(std::make_shared<FileSource>(path)).toTask());
            // restart() returns the time so far and sets the clock back to zero, so opening,
            // rendering and extracting are each timed on their own.
            const qint64 openMs = clock.restart();
            const int rendered = wait(renderAll(doc, 150));
            const qint64 renderMs = clock.restart();
            const qint64 characters = wait(extractAll(doc));
            const qint64 extractMs = clock.elapsed();
            std::printf("%s: %d pages, open %lld ms, render %d pages %lld ms, extract %lld chars %lld ms\n",
                qPrintable(name), doc->pageCount(), openMs, rendered, renderMs, characters, extractMs);
            wait(pdf->dispose().then([] { return 0; }));
        } catch (const std::exception& e) {
            std::printf("%s: failed: %s\n", qPrintable(name), e.what());
        }
    }
}

} // namespace

// The user's folder is measured in the hook after the run, apart from the registered benchmarks.
// An unset variable reads as an empty string and skips it.
orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::core);
    setup.afterRun = [] {
        const QString folder = qEnvironmentVariable("ORVEL_BENCH_PDFS");
        if (!folder.isEmpty()) {
            measureUserFolder(folder);
        }
    };
    return setup;
}
