// Text recognition benchmark, one run each, on pages made here (A4 at 300
// dpi, DejaVu text in two sizes, a light blur and speckle like a scan):
//  - makeSearchable of a 20-page scanned PDF with as many recognisers at work
//    as RecognizerPool::width() allows: wall time, peak resident memory and
//    the share of the drawn words the engine's text extraction finds in the
//    result (copied into the folder ORVEL_BENCH_KEEP names, if any);
//  - recognize of one photo (a page picture as a PNG file);
//  - one page at a time, the same 2,000-pixel page pictures read by our
//    recogniser and by the tesseract program (found on the PATH, run with the
//    same language data, once with its own OpenMP threads and once with one
//    thread): seconds per page;
//  - makeSearchable of the scan against the tesseract program making a
//    searchable PDF of the same page pictures, in interleaved rounds.
#include "bench_load.h"
#include "bench_main.h"
#include "bench_memory.h"
#include "bench_rounds.h"
#include "core/preference_store.h"
#include "core/text_recognition_data.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/ocr/ocr_service.h"
#include "services/ocr/recognizer_pool.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/pdf_image_writer.h"

#include "support/image_pdf_fixture.h"
#include "support/run_task.h"
#include "support/text_scan_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvel;

template <typename Task>
auto runLong(Task task)
{
    return orvel::testing::runTask(std::move(task), 3600 * 1000);
}

const QStringList benchWords = QStringLiteral(
    "invoice payment account customer delivery quarterly report shipping warehouse order number total amount "
    "balance credit review figures region growth market supplier contract signature department manager office "
    "meeting schedule tuesday morning harbour station garden library window bridge castle forest river mountain")
                                   .split(QLatin1Char(' '));

// A 300-dpi A4 page of 36 lines of words chosen by seed.
orvel::testing::TextScan benchPage(quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList lines;
    for (int l = 0; l < 36; ++l) {
        QStringList words;
        for (int w = 0; w < 9; ++w) {
            words.append(benchWords.at(int(random.bounded(qsizetype(benchWords.size())))));
        }
        lines.append(words.join(QLatin1Char(' ')));
    }
    const QString family = seed % 2 ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans");
    orvel::testing::TextScan scan = orvel::testing::drawTextScan(lines, 2480, 3508, family, 50 + int(seed % 3) * 4, 160);
    scan.image = orvel::testing::roughScan(scan.image, 1, 18, seed).convertToFormat(QImage::Format_RGB888);
    return scan;
}

struct OcrBenchServices {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> pdf;
    std::unique_ptr<OcrService> ocr;
    QStringList expectedWords;
    QString scanPdf;

    OcrBenchServices()
    {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(dir.path()), prefs.get());
        runLong(storage->initialize());
        images = std::make_unique<ImageService>(storage.get());
        pdf = std::make_unique<PdfService>(storage.get(), images.get());
        ocr = std::make_unique<OcrService>(pdf.get(), storage.get(), images.get());
        QList<PdfImagePage> pages;
        for (quint32 i = 0; i < 20; ++i) {
            const orvel::testing::TextScan scan = benchPage(i + 1);
            expectedWords += scan.wordTexts();
            pages.append(orvel::testing::jpegPage(scan.image, 85));
        }
        scanPdf = dir.filePath(QStringLiteral("scan20.pdf"));
        orvel::testing::writeFileBytes(scanPdf, PdfImageWriter::build(pages));
    }
};

OcrBenchServices& benchServices()
{
    return orvel::bench::runObject<OcrBenchServices>();
}

void BM_MakeSearchable20Pages(benchmark::State& state)
{
    OcrBenchServices& s = benchServices();
    SearchableResult result;
    // The run's own peak, not the fixture's.
    orvel::bench::resetPeak();
    const double before = orvel::bench::residentMiB();
    for (auto _ : state) {
        result = runLong(s.ocr->makeSearchable({s.scanPdf}, {}));
    }
    const QStringList texts = runLong(s.pdf->pageTexts(result.file, {}));
    // A copy of the result for comparing runs (e.g. the text layer's boxes with mutool draw -F stext).
    if (const QString keep = qEnvironmentVariable("ORVEL_BENCH_KEEP"); !keep.isEmpty()) {
        const QString to = QDir(keep).filePath(QStringLiteral("searchable-20.pdf"));
        QFile::remove(to);
        QFile::copy(result.file, to);
    }
    state.counters["pages"] = result.pages;
    state.counters["word_recall_pct"] = 100.0 * orvel::testing::wordRecall(s.expectedWords, texts.join(QLatin1Char('\n')));
    state.counters["peak_rss_MiB"] = orvel::bench::peakResidentMiB();
    state.counters["rss_before_MiB"] = before;
}
BENCHMARK(BM_MakeSearchable20Pages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RecognizePhoto(benchmark::State& state)
{
    OcrBenchServices& s = benchServices();
    const orvel::testing::TextScan scan = benchPage(99);
    const QString photo = s.dir.filePath(QStringLiteral("photo.png"));
    scan.image.save(photo);
    OcrResult result;
    orvel::bench::resetPeak();
    for (auto _ : state) {
        result = runLong(s.ocr->recognize(photo));
    }
    state.counters["peak_rss_MiB"] = orvel::bench::peakResidentMiB();
    state.counters["word_recall_pct"] = 100.0 * orvel::testing::wordRecall(scan.wordTexts(), result.text());
}
BENCHMARK(BM_RecognizePhoto)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first pages of the scan as the searchable path renders them.
QStringList pagePictures(int count)
{
    OcrBenchServices& s = benchServices();
    const std::shared_ptr<PdfReader> reader = runLong(s.pdf->openReader(s.scanPdf));
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const std::optional<QByteArray> png = runLong(reader->renderPage(i, OcrService::searchableRenderWidth));
        const QString file = s.dir.filePath(QStringLiteral("page-%1.png").arg(i));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(png.value_or(QByteArray()));
        files.append(file);
    }
    runLong(reader->dispose());
    return files;
}

constexpr int comparedPages = 4;

// makeSearchable of the 20-page scan against the tesseract program making a
// searchable PDF of the same 20 page pictures (one run over a list of them,
// its own OpenMP threads), in interleaved rounds (ORVEL_BENCH_ROUNDS, default
// 3; the order turns each round): the median time and peak of each, the
// median ratios of the rounds, the words found, and the load average.
void BM_SearchableAgainstTesseract(benchmark::State& state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty()) {
        state.SkipWithError("tesseract is not installed (bench/setup)");
        return;
    }
    OcrBenchServices& s = benchServices();
    const QStringList files = pagePictures(20);
    const QString list = s.dir.filePath(QStringLiteral("pages.txt"));
    orvel::testing::writeFileBytes(list, files.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
    const QString peerOutput = s.dir.filePath(QStringLiteral("tesseract-out"));
    qputenv("TESSDATA_PREFIX", defaultTextRecognitionDataFolder().toLocal8Bit());
    const int rounds = orvel::bench::benchRounds(3);
    std::vector<double> oursS, oursPeak, peerS, peerPeak;
    double recall = 0;
    std::printf("load average before: %s\n", qPrintable(orvel::bench::loadAverage()));
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn + r) % 2 == 0) {
                    orvel::bench::resetPeak();
                    QElapsedTimer clock;
                    clock.start();
                    const SearchableResult result = runLong(s.ocr->makeSearchable({s.scanPdf}, {}));
                    oursS.push_back(double(clock.nsecsElapsed()) / 1e9);
                    oursPeak.push_back(orvel::bench::peakResidentMiB());
                    const QStringList texts = runLong(s.pdf->pageTexts(result.file, {}));
                    recall = orvel::testing::wordRecall(s.expectedWords, texts.join(QLatin1Char('\n')));
                    QFile::remove(result.file);
                } else {
                    const orvel::bench::PeerRun run =
                        orvel::bench::runPeer(program,
                                              {list, peerOutput, QStringLiteral("-l"),
                                               QString::fromLatin1(textRecognitionLanguage), QStringLiteral("pdf")});
                    peerS.push_back(run.ms / 1e3);
                    peerPeak.push_back(run.peakMiB());
                }
            }
            std::printf("round %d: ours %.2f s %.0f MiB | tesseract %.2f s %.0f MiB | load %s\n", r + 1, oursS.back(),
                        oursPeak.back(), peerS.back(), peerPeak.back(), qPrintable(orvel::bench::loadAverage()));
            std::fflush(stdout);
        }
    }
    using orvel::bench::median;
    using orvel::bench::medianRatio;
    std::printf("searchable 20 pages, %d rounds: ours %.2f s peak %.0f MiB (recall %.1f%%) | tesseract %.2f s peak "
                "%.0f MiB | time x%.2f, peak x%.2f | load %s\n",
                rounds, median(oursS), median(oursPeak), 100 * recall, median(peerS), median(peerPeak),
                medianRatio(oursS, peerS), medianRatio(oursPeak, peerPeak), qPrintable(orvel::bench::loadAverage()));
    state.counters["time_ratio"] = medianRatio(oursS, peerS);
    state.counters["peak_ratio"] = medianRatio(oursPeak, peerPeak);
    state.counters["peak_rss_MiB"] = median(oursPeak);
    state.counters["word_recall_pct"] = 100 * recall;
}

void BM_OursPerPage(benchmark::State& state)
{
    const QStringList files = pagePictures(comparedPages);
    // The peak counts the model, as the program's does.
    orvel::bench::resetPeak();
    const double before = orvel::bench::residentMiB();
    const auto pool = std::make_shared<RecognizerPool>(defaultTextRecognitionDataFolder());
    runLong(pool->textOfFile(files.first())); // load the model outside the timing
    for (auto _ : state) {
        for (const QString& file : files) {
            runLong(pool->textOfFile(file));
        }
    }
    state.counters["s_per_page"] = benchmark::Counter(comparedPages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MiB"] = orvel::bench::peakResidentMiB();
    state.counters["rss_before_MiB"] = before;
}
BENCHMARK(BM_OursPerPage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void tesseractPerPage(benchmark::State& state, bool oneThread)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty()) {
        state.SkipWithError("tesseract is not installed (bench/setup)");
        return;
    }
    const QStringList files = pagePictures(comparedPages);
    qputenv("TESSDATA_PREFIX", defaultTextRecognitionDataFolder().toLocal8Bit());
    if (oneThread) {
        qputenv("OMP_THREAD_LIMIT", "1");
    }
    qint64 peak = 0;
    for (auto _ : state) {
        for (const QString& file : files) {
            peak = std::max(peak,
                            orvel::bench::runPeer(program,
                                                  {file, QStringLiteral("-"), QStringLiteral("-l"),
                                                   QString::fromLatin1(textRecognitionLanguage)})
                                .peakBytes);
        }
    }
    qunsetenv("OMP_THREAD_LIMIT");
    state.counters["peak_rss_MiB"] = double(peak) / 1048576.0;
    state.counters["s_per_page"] = benchmark::Counter(comparedPages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TesseractCliPerPage(benchmark::State& state)
{
    tesseractPerPage(state, false);
}
BENCHMARK(BM_TesseractCliPerPage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TesseractCliOneThreadPerPage(benchmark::State& state)
{
    tesseractPerPage(state, true);
}
BENCHMARK(BM_TesseractCliOneThreadPerPage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK(BM_SearchableAgainstTesseract)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return orvel::bench::BenchMain(orvel::bench::BenchApplication::gui);
}
