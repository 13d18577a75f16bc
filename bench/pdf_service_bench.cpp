// PDF service benchmark, one run each: compression at every quality step on
// generated image-heavy PDFs (and on every PDF in ORVEL_BENCH_PDFS when set)
// against Ghostscript's /ebook and /screen, as output size, PSNR of sampled
// pages and time; and the frame's own overhead (checks, staging, verification)
// on a 1-page and a 500-page PDF as a share of the whole compression; merge,
// split and page extraction against qpdf and mutool, as time and output size;
// and the removal of blank pages from a 500-page text document.
#include "bench_main.h"
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/pdf/content_sample.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/pdf_image_writer.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "support/image_pdf_fixture.h"
#include "support/pdf_file.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using namespace orvel;

// Times PDF service operations in this process and sets most of them beside Ghostscript, qpdf or
// mutool, which run as child processes. The service is asynchronous, so its tasks go through run,
// which blocks until one is done. Env holds the service with the storage it works on and a
// temporary folder for generated inputs and peer outputs. For compression, compareFile renders
// sampled pages of the input once and psnr holds the outputs' pages against them; the other
// comparisons look at time and size. Inputs are prepared before the measured loops, and after a
// measurement the service's output is deleted and the storage's reservations are cleared.
template <typename Task>
auto run(Task task)
{
    // Benchmarks may run long; the test helper's guard is only for hangs.
    return orvel::testing::runTask(std::move(task), 3600 * 1000);
}

// A photo-like page or a scanned text page, at ppi on A4.
QImage picture(int ppi, bool scan, quint32 seed)
{
    // The casts drop the fraction: at 40 ppi the page is 330 x 467 pixels.
    const int w = int(8.27 * ppi), h = int(11.69 * ppi);
    QImage image(w, h, QImage::Format_RGB888);
    // A fixed seed gives the same pixels on every run, so sizes and PSNR can be compared between
    // runs.
    QRandomGenerator random(seed);
    if (scan) {
        image.fill(QColor(246, 244, 238));
        QPainter p(&image);
        p.setPen(QColor(30, 30, 30));
        QFont font(QStringLiteral("DejaVu Serif"));
        // The text scales with the resolution. At 300 ppi the letters are 42 pixels high and the
        // last baseline is at 300 + 44 * 300 / 5 = 2940, well inside a page of about 3500 rows.
        font.setPixelSize(ppi / 7);
        p.setFont(font);
        for (int line = 0; line < 45; ++line) {
            p.drawText(ppi, ppi + line * ppi / 5, QStringLiteral("Line %1 of a scanned page with ordinary words").arg(line));
        }
        // Scanner-like noise of -10 to 10 on every second row. A step of 7 bytes over 3-byte
        // pixels reaches red, green and blue in turn (bytes 0, 7, 14).
        for (int y = 0; y < h; y += 2) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < w * 3; x += 7) {
                // Without the clamp a bright paper value such as 246 + 10 would wrap round to 0
                // and leave a black speck.
                row[x] = uchar(std::clamp(int(row[x]) + int(random.bounded(21)) - 10, 0, 255));
            }
        }
        return image;
    }
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            // Red and green swing between 7 and 247, so they fit a byte without a clamp. The seed
            // shifts the red wave, which makes the pages of one file differ.
            row[3 * x] = uchar(127 + 120 * std::sin(fx * 9 + seed));
            row[3 * x + 1] = uchar(127 + 120 * std::cos(fy * 7 + fx * 3));
            // The random part, 0 to 23, gives the smooth gradient a grain that JPEG has to spend
            // bytes on.
            row[3 * x + 2] = uchar(std::clamp(int(200 * fx * fy) + int(random.bounded(24)), 0, 255));
        }
    }
    return image;
}

QByteArray imagePdf(int pages, int ppi, bool scan)
{
    QList<PdfImagePage> imagePages;
    for (int i = 0; i < pages; ++i) {
        // Every page gets a seed of its own, so no two pages share a picture that could be stored
        // once for both.
        imagePages.append(orvel::testing::jpegPage(picture(ppi, scan, quint32(i + 1)), 92));
    }
    return PdfImageWriter::build(imagePages);
}

// Renders the sampled pages of a PDF for psnr. The path is taken by value because the coroutine
// keeps its parameters across suspensions, while a reference could outlive its string.
QCoro::Task<std::vector<QImage>> renderSampled(QString file)
{
    auto pdf = sheaf::Pdf::create();
    const auto source =
        std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size()); // outside the co_await (GCC 12)
    auto doc = co_await pdf->open(source);
    std::vector<QImage> out;
    // The indexes follow from the page count alone here, so an input and its compressed copy with
    // as many pages are sampled at the same places.
    for (int index : ContentSample::indexes(doc->pageCount())) {
        auto pages = doc->render(sheaf::PdfPagesSingle{index}, sheaf::PdfRenderSize{600, 900});
        // The render call gives a sequence; one page was asked for, so its first element is all
        // that is read.
        auto it = co_await pages.begin();
        QImage image;
        if (it != pages.end()) {
            image.loadFromData((*it).data);
        }
        // A page that gave no picture is still added, as a null image, so later pages keep their
        // positions against the other file. RGB888 is the layout that psnr walks byte by byte.
        out.push_back(image.convertToFormat(QImage::Format_RGB888));
    }
    // The document is closed before the engine that opened it.
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return out;
}

// Peak signal-to-noise ratio in dB over all the pages together, not a mean of page values, so a
// bad page weighs by its pixels. Pages beyond the shorter list are ignored.
double psnr(const std::vector<QImage>& a, const std::vector<QImage>& b)
{
    double squared = 0;
    double count = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const QImage& x = a[i];
        // Brings the second picture to the size of the first, so that both rows hold the same
        // number of bytes.
        const QImage y = b[i].scaled(x.size()).convertToFormat(QImage::Format_RGB888);
        for (int row = 0; row < x.height(); ++row) {
            const uchar* p = x.constScanLine(row);
            const uchar* q = y.constScanLine(row);
            // Counts width * 3 bytes and not the stride, because QImage pads its rows to four
            // bytes and the padding is not picture.
            for (int k = 0; k < x.width() * 3; ++k) {
                const double d = double(p[k]) - q[k];
                squared += d * d;
            }
        }
        count += double(x.width()) * x.height() * 3;
    }
    // Nothing to compare, from empty lists or null reference images, gives 0 instead of a division
    // by zero.
    if (count == 0) {
        return 0;
    }
    const double mse = squared / count;
    // Equal pictures would give infinity, so 99 is used in its place. A mean squared error of
    // 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One compression result: bytes of the output, PSNR in dB against the rendered input, and wall
// time in milliseconds.
struct Measured {
    qint64 size = 0;
    double psnr = 0;
    double ms = 0;
};

// Compresses input with one of Ghostscript's presets and measures the output against reference.
// Gives nullopt when the program does not start, takes over ten minutes or exits with an error,
// and the caller then prints zeros for it.
std::optional<Measured> ghostscript(const QString& input, const QString& setting, const QString& output,
                                    const std::vector<QImage>& reference)
{
    QElapsedTimer clock;
    clock.start();
    QProcess gs;
    gs.start(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                    QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                                    QStringLiteral("-dPDFSETTINGS=/") + setting,
                                    QStringLiteral("-sOutputFile=") + output, input});
    if (!gs.waitForFinished(600000) || gs.exitCode() != 0) {
        return std::nullopt;
    }
    // Read before the output is rendered, so the time covers the process with its start-up but not
    // the PSNR work.
    const double ms = clock.nsecsElapsed() / 1e6;
    return Measured{QFileInfo(output).size(), psnr(reference, run(renderSampled(output))), ms};
}

// The services hold plain pointers to one another, so the order of the members matters: they are
// destroyed from the last to the first, the PDF service before the storage it uses and the folder
// at the very end.
struct Env {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;

    Env()
    {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(dir.path()), prefs.get());
        // The storage is initialized before a service gets it. The pointer is a parameter and not
        // a capture, because a coroutine copies its parameters into its frame, while captures stay
        // in the lambda object, which is a temporary.
        run([](StorageService* s) -> QCoro::Task<bool> {
            co_await s->initialize();
            co_return true;
        }(storage.get()));
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }
};

Env& env()
{
    return orvel::bench::runObject<Env>();
}

// Prints one line per quality step for a file. The reference pages and both Ghostscript results do
// not depend on the quality, so they are made once and reused for all six steps.
void compareFile(const QString& input, const QString& label)
{
    Env& e = env();
    const auto reference = run(renderSampled(input));
    const qint64 inputSize = QFileInfo(input).size();
    const auto ebook = ghostscript(input, QStringLiteral("ebook"), e.dir.filePath(QStringLiteral("gs-ebook.pdf")), reference);
    const auto screen = ghostscript(input, QStringLiteral("screen"), e.dir.filePath(QStringLiteral("gs-screen.pdf")), reference);
    {
        for (int quality : {30, 40, 55, 70, 85, 95}) {
            QElapsedTimer clock;
            clock.start();
            Measured ours;
            QString note;
            try {
                const SizeChange change = run(e.service->compress(input, quality, JobContext()));
                // The time is taken as soon as the compression returns; the PSNR is filled in
                // afterwards, so rendering does not count.
                ours = Measured{change.after, 0, clock.nsecsElapsed() / 1e6};
                ours.psnr = psnr(reference, run(renderSampled(change.file)));
                QFile::remove(change.file);
            } catch (const std::exception& error) {
                // When compress throws, the input counts as the result: its own size, a ratio of
                // 1.000, and 99 dB as for equal pictures. The time up to the exception is kept,
                // and the message, cut to 40 characters, is added to the line.
                ours = Measured{inputSize, 99, clock.nsecsElapsed() / 1e6};
                note = QStringLiteral(" (kept: %1)").arg(QString::fromUtf8(error.what()).left(40));
            }
            e.storage->clearReservations();
            // Ours divided by the other, so below 1 is smaller or faster: 500,000 bytes against
            // 1,000,000 print as x0.50. A zero divisor gives 0.
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("%-28s q%-3d in %9lld  out %9lld (%.3f of input)  PSNR %5.1f dB  %7.0f ms | /ebook size x%.2f PSNR %5.1f "
                        "time x%.2f | /screen size x%.2f PSNR %5.1f time x%.2f%s\n",
                        label.toUtf8().constData(), quality, qlonglong(inputSize), qlonglong(ours.size),
                        ratio(ours.size, inputSize), ours.psnr, ours.ms, ebook ? ratio(ours.size, ebook->size) : 0,
                        ebook ? ebook->psnr : 0, ebook ? ratio(ours.ms, ebook->ms) : 0,
                        screen ? ratio(ours.size, screen->size) : 0, screen ? screen->psnr : 0,
                        screen ? ratio(ours.ms, screen->ms) : 0, note.toUtf8().constData());
            std::fflush(stdout);
        }
    }
}

void BM_CompressPhotoPdf(benchmark::State& state)
{
    const QString input = env().dir.filePath(QStringLiteral("photo-8p-200ppi.pdf"));
    QFile f(input);
    f.open(QIODevice::WriteOnly);
    f.write(imagePdf(8, 200, false));
    // Closing writes out what is buffered, so compareFile sees the whole file and its true size.
    f.close();
    for (auto _ : state) {
        compareFile(input, QStringLiteral("photo 8 pages 200 ppi"));
    }
}
// One iteration, because a pass prints its own lines and can take long. Real time is used since
// the peers work in child processes, whose CPU time is not counted for this one.
BENCHMARK(BM_CompressPhotoPdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompressScanPdf(benchmark::State& state)
{
    const QString input = env().dir.filePath(QStringLiteral("scan-8p-300ppi.pdf"));
    QFile f(input);
    f.open(QIODevice::WriteOnly);
    f.write(imagePdf(8, 300, true));
    f.close();
    for (auto _ : state) {
        compareFile(input, QStringLiteral("scan 8 pages 300 ppi"));
    }
}
BENCHMARK(BM_CompressScanPdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompressFolder(benchmark::State& state)
{
    const QString folder = qEnvironmentVariable("ORVEL_BENCH_PDFS");
    // The folder is optional, so a run without it marks this benchmark as skipped and the others
    // go on.
    if (folder.isEmpty()) {
        state.SkipWithError("ORVEL_BENCH_PDFS not set");
        return;
    }
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files);
    for (auto _ : state) {
        for (const QString& name : names) {
            compareFile(QDir(folder).filePath(name), name);
        }
    }
}
BENCHMARK(BM_CompressFolder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's share: input check + inspection + verification against the
// whole compression of the same file.
void frameOverhead(benchmark::State& state, int pages)
{
    Env& e = env();
    const QString input = e.dir.filePath(QStringLiteral("frame-%1.pdf").arg(pages));
    {
        QList<PdfImagePage> imagePages;
        // The picture is encoded once and the page repeated, so a 500-page input costs one JPEG
        // encoding to prepare. The block around it ends the QFile, which writes the data out
        // before the first measurement.
        const PdfImagePage page = orvel::testing::jpegPage(picture(40, false, 3), 90);
        for (int i = 0; i < pages; ++i) {
            imagePages.append(page);
        }
        QFile f(input);
        f.open(QIODevice::WriteOnly);
        f.write(PdfImageWriter::build(imagePages));
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The path is passed as a parameter for the same reason as in Env: the coroutine must own
        // what it uses after a suspension.
        run([](QString input) -> QCoro::Task<bool> {
            co_await PdfOperationContext::requireInput(input, false, JobContext());
            co_return true;
        }(input));
        const double check = clock.nsecsElapsed() / 1e6;
        // Restarted after each stage, so check, inspect and verify are separate times and not
        // running totals.
        clock.restart();
        run(e.service->inspect(input));
        const double inspect = clock.nsecsElapsed() / 1e6;
        clock.restart();
        run([](QString input, int pages) -> QCoro::Task<bool> {
            // Verifies the input itself in the place of an output; its page count is known, so no
            // compression has to run first.
            co_await PdfOutputFrame::verifyPdf(input, pages, QString(), JobContext());
            co_return true;
        }(input, pages));
        const double verify = clock.nsecsElapsed() / 1e6;
        clock.restart();
        double whole = 0;
        try {
            const auto change = run(e.service->compress(input, 55, JobContext()));
            QFile::remove(change.file);
        } catch (const std::exception&) {
            // Not smaller is fine here: the whole path ran.
        }
        // Read after the try block, so a compression that ended with an exception is timed as
        // well.
        whole = clock.nsecsElapsed() / 1e6;
        e.storage->clearReservations();
        // The three stages are timed as calls of their own and set against the whole: 2 + 3 + 5 ms
        // against 200 ms gives a share of 5%.
        const double frame = check + inspect + verify;
        std::printf("frame overhead, %3d pages: check %.2f ms, inspect %.1f ms, verify %.1f ms; whole compression %.1f ms; "
                    "share %.1f%%\n",
                    pages, check, inspect, verify, whole, whole > 0 ? 100 * frame / whole : 0);
        std::fflush(stdout);
        state.counters["share_pct"] = whole > 0 ? 100 * frame / whole : 0;
    }
}

void BM_FrameOverhead1Page(benchmark::State& state) { frameOverhead(state, 1); }
void BM_FrameOverhead500Pages(benchmark::State& state) { frameOverhead(state, 500); }
BENCHMARK(BM_FrameOverhead1Page)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameOverhead500Pages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A PDF of pages small pictures (40 ppi), written once per name.
QString smallPagesPdf(Env& e, const QString& name, int pages)
{
    const QString file = e.dir.filePath(name);
    // The merge and split benchmarks share one file this way. An existing file is returned
    // whatever pages says, so a name must stand for one page count.
    if (QFileInfo::exists(file)) {
        return file;
    }
    QList<PdfImagePage> imagePages;
    const PdfImagePage page = orvel::testing::jpegPage(picture(40, false, 5), 80);
    for (int i = 0; i < pages; ++i) {
        imagePages.append(page);
    }
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(PdfImageWriter::build(imagePages));
    return file;
}

// Wall time of a peer in milliseconds, its process start included, or -1 when it does not start,
// runs over ten minutes or exits with an error. The service runs inside this process and has no
// such start-up in its time.
double peerMs(const QString& program, const QStringList& args)
{
    QElapsedTimer clock;
    clock.start();
    QProcess peer;
    peer.start(program, args);
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

qint64 sizeOf(const QStringList& files)
{
    qint64 sum = 0;
    for (const QString& file : files) {
        // A file that does not exist counts as 0 bytes.
        sum += QFileInfo(file).size();
    }
    return sum;
}

// Prints the comparison and stores the time ratio as a counter. Above 1 means that Orvel took
// longer: 300 ms against 200 ms is 1.50. A failed peer comes in as -1 and gives a ratio of 0.
void report(benchmark::State& state, const char* what, double ours, qint64 ourBytes, const char* peer, double theirs,
            qint64 theirBytes)
{
    std::printf("%s: Orvel %.0f ms, %lld bytes; %s %.0f ms, %lld bytes; time ratio %.2f\n", what, ours,
                (long long)ourBytes, peer, theirs, (long long)theirBytes, theirs > 0 ? ours / theirs : 0);
    std::fflush(stdout);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_Merge10x352VsQpdf(benchmark::State& state)
{
    Env& e = env();
    const QString input = smallPagesPdf(e, QStringLiteral("pages-352.pdf"), 352);
    // The same path ten times, so the merged file has 3,520 pages that all come from one source.
    const QStringList inputs(10, input);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QString merged = run(e.service->merge(inputs, JobContext()));
        const double ours = clock.nsecsElapsed() / 1e6;
        const QString theirs = e.dir.filePath(QStringLiteral("qpdf-merged.pdf"));
        // qpdf starts from an empty document and takes its pages from the list that ends at the
        // double dash; the output name has to follow that.
        QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
        args += inputs;
        args << QStringLiteral("--") << theirs;
        const double peer = peerMs(QStringLiteral("qpdf"), args);
        report(state, "merge 10 x 352 pages", ours, QFileInfo(merged).size(), "qpdf --pages", peer,
               QFileInfo(theirs).size());
        // Deleted after report has read its size.
        QFile::remove(merged);
        e.storage->clearReservations();
    }
}

void BM_Split352VsQpdf(benchmark::State& state)
{
    Env& e = env();
    const QString input = smallPagesPdf(e, QStringLiteral("pages-352.pdf"), 352);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // One page per file, so 352 parts, to match what --split-pages does by default.
        const QStringList parts = run(e.service->split(
            input, [](JobProgress) {}, 1, JobContext()));
        const double ours = clock.nsecsElapsed() / 1e6;
        // qpdf gets a folder of its own, because everything found in it is counted as its output.
        QDir peerDir(e.dir.filePath(QStringLiteral("qpdf-split")));
        peerDir.mkpath(QStringLiteral("."));
        const double peer = peerMs(QStringLiteral("qpdf"), {QStringLiteral("--split-pages"), input,
                                                            peerDir.filePath(QStringLiteral("part-%d.pdf"))});
        QStringList theirs;
        for (const QString& name : peerDir.entryList(QDir::Files)) {
            theirs.append(peerDir.filePath(name));
        }
        report(state, "split 352 pages into single files", ours, sizeOf(parts), "qpdf --split-pages", peer,
               sizeOf(theirs));
        for (const QString& part : parts) {
            QFile::remove(part);
        }
        // Removes the peer's parts, so that a further iteration would not count old ones.
        peerDir.removeRecursively();
        e.storage->clearReservations();
    }
}

void BM_Extract1000Of3520VsMutool(benchmark::State& state)
{
    Env& e = env();
    const QString input = smallPagesPdf(e, QStringLiteral("pages-3520.pdf"), 3520);
    QList<int> pages;
    for (int i = 0; i < 1000; ++i) {
        // Every third page from the first: 0, 3, up to 2997, all within the 3,520 pages.
        pages.append(i * 3);
    }
    QStringList ranges;
    for (int page : pages) {
        // The service counts pages from 0 and mutool from 1, so index 2997 is page 2998 there.
        ranges.append(QString::number(page + 1));
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QString picked = run(e.service->extractPages(input, pages, QStringLiteral("selection"), JobContext()));
        const double ours = clock.nsecsElapsed() / 1e6;
        const QString theirs = e.dir.filePath(QStringLiteral("mutool-picked.pdf"));
        const double peer =
            peerMs(QStringLiteral("mutool"), {QStringLiteral("clean"), input, theirs, ranges.join(QLatin1Char(','))});
        report(state, "extract 1,000 of 3,520 pages", ours, QFileInfo(picked).size(), "mutool clean", peer,
               QFileInfo(theirs).size());
        QFile::remove(picked);
        e.storage->clearReservations();
    }
}

// A PDF of pages of real text (Helvetica, 40 lines each); the listed pages
// (0-based) have an empty content stream.
QByteArray textPdf(int pages, const QSet<int>& blank)
{
    // 1 catalogue, 2 page tree, 3 font, then page i as 4 + 2i with its content 5 + 2i.
    QByteArray kids;
    // Page 0 is object 4 and page 499 is object 1002. The kids list names the pages before they
    // are written, so this formula and the order of the bodies below must stay in step.
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    // The position in this list is the object number less one: catalogue, page tree and font have
    // to stay the first three, as the references 2 0 R and 3 0 R count on it.
    QList<QByteArray> bodies{
        QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R >>"),
        "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>",
        QByteArrayLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")};
    for (int i = 0; i < pages; ++i) {
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                  "/Contents " + QByteArray::number(5 + 2 * i) + " 0 R >>";
        QByteArray content;
        // A blank page still gets its content object, with no bytes in it; leaving the object out
        // would shift the numbers of all later pages.
        if (!blank.contains(i)) {
            // Lines are 14 points apart from y 780 down, so the fortieth is at 780 - 39 * 14 = 234
            // and still on the page.
            content = "BT /F1 11 Tf 14 TL 60 780 Td\n";
            for (int line = 0; line < 40; ++line) {
                // The text holds no parentheses or backslashes, which would need escaping inside a
                // PDF string.
                content += "(Page " + QByteArray::number(i + 1) + ", line " + QByteArray::number(line + 1)
                           + ": the quick brown fox jumps over the lazy dog again and again) Tj T*\n";
            }
            content += "ET\n";
        }
        // The length counts the content alone; the line break before endstream is not part of the
        // stream.
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    return orvel::testing::pdfFromObjects(bodies);
}

// 500 text pages, every seventh one blank (71 of them): ours finds and drops
// them; qpdf and mutool cannot find blank pages, so they only show the time
// and the size of keeping the same pages (qpdf --pages, mutool clean).
void BM_RemoveBlank500(benchmark::State& state)
{
    Env& e = env();
    const QString input = e.dir.filePath(QStringLiteral("text-500.pdf"));
    QSet<int> blank;
    // Gives 3, 10, up to 493, which is (493 - 3) / 7 + 1 = 71 pages.
    for (int i = 3; i < 500; i += 7) {
        blank.insert(i);
    }
    {
        QFile f(input);
        f.open(QIODevice::WriteOnly);
        // Written inside a block so that the file is closed, and complete on disk, before the
        // peers open it.
        f.write(textPdf(500, blank));
    }
    QStringList kept;
    for (int i = 0; i < 500; ++i) {
        if (!blank.contains(i)) {
            // The peers are told which 429 pages to keep, numbered from 1.
            kept.append(QString::number(i + 1));
        }
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The service gets the file without the list of blank pages, so the removed count it
        // returns can be held against the 71 that were made.
        const BlankPageResult result = run(e.service->removeBlankPages(
            input, [](JobProgress) {}, JobContext()));
        const double ours = clock.nsecsElapsed() / 1e6;
        const QString byQpdf = e.dir.filePath(QStringLiteral("qpdf-kept.pdf"));
        // The input is named twice: first as the document whose general data is kept, then inside
        // --pages as the source of the pages.
        const double qpdf = peerMs(QStringLiteral("qpdf"), {input, QStringLiteral("--pages"), input,
                                                            kept.join(QLatin1Char(',')), QStringLiteral("--"), byQpdf});
        const QString byMutool = e.dir.filePath(QStringLiteral("mutool-kept.pdf"));
        const double mutool =
            peerMs(QStringLiteral("mutool"), {QStringLiteral("clean"), input, byMutool, kept.join(QLatin1Char(','))});
        std::printf("remove blank pages of 500 (%d blank): Orvel %.0f ms, %lld bytes, removed %d; keeping the same pages: "
                    "qpdf --pages %.0f ms, %lld bytes; mutool clean %.0f ms, %lld bytes; size ratio to qpdf %.2f\n",
                    int(blank.size()), ours, (long long)QFileInfo(result.file).size(), result.removed, qpdf,
                    (long long)QFileInfo(byQpdf).size(), mutool, (long long)QFileInfo(byMutool).size(),
                    QFileInfo(byQpdf).size() > 0 ? double(QFileInfo(result.file).size()) / QFileInfo(byQpdf).size() : 0);
        std::fflush(stdout);
        // Shows in the results whether the detection still finds the same number of pages, which a
        // time alone would not tell.
        state.counters["removed"] = result.removed;
        QFile::remove(result.file);
        e.storage->clearReservations();
    }
}

BENCHMARK(BM_Merge10x352VsQpdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Split352VsQpdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract1000Of3520VsMutool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveBlank500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    // Drawing text with QPainter, as picture does for its scans, needs the fonts of a
    // QGuiApplication; a core application is not enough.
    return BenchMain(BenchApplication::gui);
}
