// Text recognition benchmark, one run each, on pages made here (A4 at 300
// dpi, DejaVu text in two sizes, a light blur and speckle like a scan):
//  - makeSearchable of a 20-page scanned PDF with as many recognisers at work
//    as RecognizerPool::width() allows: wall time, peak resident memory and
//    the share of the drawn words the engine's text extraction finds in the
//    result (copied into the folder ORVEL_BENCH_KEEP names, if any);
//  - recognize of one photo (a page picture as a PNG file);
//  - the searchable job as a whole process against the tesseract program
//    (found on the PATH, run with the same language data) as whole
//    processes on the same cores: BM_AgainstTesseractPerCore below.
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

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
        result = runLong(s.ocr->makeSearchable({s.scanPdf}, ScriptDetection::skip, {}, JobContext()));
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
        result = runLong(s.ocr->recognize(photo, ScriptDetection::ask, {}, JobContext()));
    }
    state.counters["peak_rss_MiB"] = orvel::bench::peakResidentMiB();
    state.counters["word_recall_pct"] = 100.0 * orvel::testing::wordRecall(scan.wordTexts(), result.text());
}
BENCHMARK(BM_RecognizePhoto)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Whole process against whole process ----
//
// BM_AgainstTesseractPerCore runs Orvel's searchable job as a process of its
// own (this program again, ORVEL_OCR_BENCH_CHILD naming the PDF) and the
// tesseract program on the same pages, every process pinned to the same
// cores (the list ORVEL_BENCH_CORES gives, default the first
// RecognizerPool::maxRecognizers this process may use) with
// OMP_THREAD_LIMIT=1 alike:
//  - one tesseract per core: a process per page picture, as many at once
//    as there are cores (the way a user scripts it);
//  - with ORVEL_BENCH_OCR_PROGRAM=1, also the tesseract program over the
//    list of all pictures, its own OpenMP threads up to the number of cores
//    (OMP_THREAD_LIMIT set to it; on a busy machine its spinning threads
//    make it slow).
// The page pictures are the PDF's pages rendered at 300 dpi as PNG files
// that carry their resolution. Each process runs under /usr/bin/time, which
// gives its wall and CPU time and its own peak resident set (the kernel's
// maxrss of a child of a small process). Word accuracy: the share of the
// known words found in each side's text. Two inputs: the 20-page scan the
// bench draws (blur and speckle) and pages of Debian's documentation PDFs
// (bench/setup) rendered at 300 dpi into an image-only PDF, their own text
// layer the known words. Interleaved rounds (ORVEL_BENCH_ROUNDS, default 3,
// the order turns each round); the medians and the median ratios of the
// rounds are printed with the load average.

constexpr double pictureDpi = 300;

// A page of width x height points at pictureDpi, as the reader renders it
// (within maxWidth x 1.5 maxWidth).
int pictureWidth(double width, double height)
{
    return int(std::floor(std::max(width, height / 1.5) * pictureDpi / 72.0));
}

struct TimedRun {
    double wallS = -1;
    double cpuS = 0;
    double peakMiB = 0;
};

// The figures /usr/bin/time wrote to report: "wall user sys maxrss-KiB".
TimedRun readTimeReport(const QString& report)
{
    QFile file(report);
    TimedRun run;
    if (!file.open(QIODevice::ReadOnly)) {
        return run;
    }
    // Only the last line: a child killed by a signal has a line before it.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    const QList<QByteArray> parts = lines.back().split(' ');
    if (parts.size() == 4) {
        run.wallS = parts.at(0).toDouble();
        run.cpuS = parts.at(1).toDouble() + parts.at(2).toDouble();
        run.peakMiB = parts.at(3).toDouble() / 1024.0;
    }
    file.remove();
    return run;
}

pid_t spawnTimed(const QStringList& command, const QString& report)
{
    QStringList words{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%e %U %S %M"),
                      QStringLiteral("-o"), report};
    words += command;
    std::vector<std::string> strings;
    for (const QString& word : words) {
        strings.push_back(word.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& word : strings) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}

// Runs each command, at most `parallel` at once: the wall time from the
// first start to the last end, the summed CPU time and the largest peak of
// one process. A failed command gives wallS -1.
TimedRun runTimed(const QList<QStringList>& commands, int parallel, const QString& scratch)
{
    QElapsedTimer clock;
    clock.start();
    TimedRun total;
    total.wallS = 0;
    bool failed = false;
    QHash<pid_t, QString> running;
    qsizetype next = 0;
    while (next < commands.size() || !running.isEmpty()) {
        while (next < commands.size() && running.size() < parallel) {
            const QString report = scratch + QStringLiteral("/time-%1.txt").arg(next);
            const pid_t pid = spawnTimed(commands.at(next++), report);
            if (pid < 0) {
                failed = true;
                continue;
            }
            running.insert(pid, report);
        }
        if (running.isEmpty()) {
            continue;
        }
        int status = 0;
        const pid_t done = waitpid(-1, &status, 0);
        if (done < 0) {
            failed = true;
            break;
        }
        const QString report = running.take(done);
        const TimedRun one = readTimeReport(report);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || one.wallS < 0) {
            failed = true;
        }
        total.cpuS += one.cpuS;
        total.peakMiB = std::max(total.peakMiB, one.peakMiB);
    }
    total.wallS = failed ? -1 : double(clock.nsecsElapsed()) / 1e9;
    return total;
}

// The cores every process of a comparison runs on: those ORVEL_BENCH_CORES
// lists ("0,1" or "0-3", each one this process may use), else the first
// RecognizerPool::maxRecognizers of those this process may use. None when
// the list names a core this process may not use.
cpu_set_t comparisonCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    const QString listed = qEnvironmentVariable("ORVEL_BENCH_CORES").trimmed();
    if (listed.isEmpty()) {
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < RecognizerPool::maxRecognizers; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        }
        return chosen;
    }
    for (const QString& item : listed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = item.trimmed().split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = ends.value(0).toInt(&firstOk);
        const int last = ends.size() == 2 ? ends.value(1).toInt(&lastOk) : first;
        if (!firstOk || (ends.size() == 2 && !lastOk) || ends.size() > 2 || first < 0 || last < first
            || last >= CPU_SETSIZE) {
            CPU_ZERO(&chosen);
            return chosen;
        }
        for (int cpu = first; cpu <= last; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) {
                CPU_ZERO(&chosen);
                return chosen;
            }
            CPU_SET(cpu, &chosen);
        }
    }
    return chosen;
}

QString coreList(const cpu_set_t& cores)
{
    QStringList list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cores)) {
            list.append(QString::number(cpu));
        }
    }
    return list.join(QLatin1Char(','));
}

struct ComparedInput {
    QString name;
    QString pdf; // image-only: every page a picture
    QStringList pictures; // its pages at 300 dpi, PNG with their resolution
    QStringList knownWords;
};

// The pages of pdf rendered at 300 dpi into PNG files under folder.
QStringList renderPictures(OcrBenchServices& s, const QString& pdf, const QString& folder)
{
    const PdfInspection info = runLong(s.pdf->inspect(pdf));
    const std::shared_ptr<PdfReader> reader = runLong(s.pdf->openReader(pdf));
    QStringList files;
    for (int i = 0; i < info.pageCount; ++i) {
        const sheaf::PdfPageInfo page = info.pages.value(i);
        const bool sideways = page.rotation % 180 != 0;
        const double width = sideways ? page.height : page.width;
        const double height = sideways ? page.width : page.height;
        const std::optional<QByteArray> png = runLong(reader->renderPage(i, pictureWidth(width, height)));
        QImage image = QImage::fromData(png.value_or(QByteArray()));
        const int dpm = int(std::lround(image.width() * 72.0 / width / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        const QString file = QDir(folder).filePath(QStringLiteral("page-%1.png").arg(i, 3, 10, QLatin1Char('0')));
        image.save(file);
        files.append(file);
    }
    runLong(reader->dispose());
    return files;
}

// Pages of Debian's documentation PDFs (bench/setup), each rendered at 300
// dpi and laid as a JPEG over a page of its size, as a scanner would: the
// image-only PDF and the words of the pages' own text.
bool documentationScan(OcrBenchServices& s, const QString& to, QStringList& knownWords)
{
    struct Source {
        const char* file;
        int first;
        int count;
    };
    const Source sources[] = {
        {"/usr/share/doc/r-doc-pdf/manual/R-intro.pdf", 10, 4},
        {"/usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf", 12, 4},
        {"/usr/share/doc/why3-doc-pdf/manual.pdf", 20, 4},
    };
    QList<PdfImagePage> pages;
    for (const Source& source : sources) {
        const QString file = QString::fromLatin1(source.file);
        if (!QFile::exists(file)) {
            continue;
        }
        const PdfInspection info = runLong(s.pdf->inspect(file));
        const QStringList texts = runLong(s.pdf->pageTexts(file, {}));
        const std::shared_ptr<PdfReader> reader = runLong(s.pdf->openReader(file));
        for (int i = source.first; i < std::min(info.pageCount, source.first + source.count); ++i) {
            const sheaf::PdfPageInfo page = info.pages.value(i);
            const std::optional<QByteArray> png = runLong(reader->renderPage(i, pictureWidth(page.width, page.height)));
            const QImage image = QImage::fromData(png.value_or(QByteArray()));
            if (image.isNull() || page.rotation % 180 != 0) {
                continue;
            }
            pages.append(
                orvel::testing::jpegPage(image.convertToFormat(QImage::Format_RGB888), 90, page.width, page.height));
            knownWords += texts.value(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        }
        runLong(reader->dispose());
    }
    if (pages.isEmpty()) {
        return false;
    }
    orvel::testing::writeFileBytes(to, PdfImageWriter::build(pages));
    return true;
}

struct SideFigures {
    std::vector<double> wallS, cpuS, peakMiB;
    double recall = 0;
};

QString textOfFiles(const QStringList& files)
{
    QStringList texts;
    for (const QString& file : files) {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            texts.append(QString::fromUtf8(in.readAll()));
        }
    }
    return texts.join(QLatin1Char('\n'));
}

void compareWithTesseract(const ComparedInput& input, const QString& program, const QString& scratch,
                          const cpu_set_t& chosen, int rounds, benchmark::State& state)
{
    const int cores = CPU_COUNT(&chosen);
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString oursText = QDir(scratch).filePath(QStringLiteral("ours.txt"));
    const QString list = QDir(scratch).filePath(QStringLiteral("pictures.txt"));
    orvel::testing::writeFileBytes(list, input.pictures.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
    const QString language = QString::fromLatin1(textRecognitionLanguage);
    QList<QStringList> perCore;
    QStringList perCoreTexts;
    for (qsizetype i = 0; i < input.pictures.size(); ++i) {
        const QString base = QDir(scratch).filePath(QStringLiteral("core-%1").arg(i));
        perCore.append({program, input.pictures.at(i), base, QStringLiteral("-l"), language, QStringLiteral("txt"),
                        QStringLiteral("pdf")});
        perCoreTexts.append(base + QStringLiteral(".txt"));
    }
    const QString listBase = QDir(scratch).filePath(QStringLiteral("list"));
    const QList<QStringList> listRun{
        {program, list, listBase, QStringLiteral("-l"), language, QStringLiteral("txt"), QStringLiteral("pdf")}};
    const double pages = double(input.pictures.size());
    SideFigures ours, one, whole;
    const bool withProgram = qEnvironmentVariableIntValue("ORVEL_BENCH_OCR_PROGRAM") == 1;
    const int sides = withProgram ? 3 : 2;
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < sides; ++turn) {
            switch ((turn + r) % sides) {
            case 0: {
                qputenv("OMP_THREAD_LIMIT", "1");
                qputenv("ORVEL_OCR_BENCH_CHILD", input.pdf.toLocal8Bit());
                qputenv("ORVEL_OCR_BENCH_TEXT", oursText.toLocal8Bit());
                QFile::remove(oursText);
                const TimedRun run = runTimed({{self}}, 1, scratch);
                qunsetenv("ORVEL_OCR_BENCH_CHILD");
                ours.wallS.push_back(run.wallS);
                ours.cpuS.push_back(run.cpuS / pages);
                ours.peakMiB.push_back(run.peakMiB);
                ours.recall = orvel::testing::wordRecall(input.knownWords, textOfFiles({oursText}));
                break;
            }
            case 1: {
                qputenv("OMP_THREAD_LIMIT", "1");
                for (const QString& text : perCoreTexts) {
                    QFile::remove(text);
                }
                const TimedRun run = runTimed(perCore, cores, scratch);
                one.wallS.push_back(run.wallS);
                one.cpuS.push_back(run.cpuS / pages);
                one.peakMiB.push_back(run.peakMiB);
                one.recall = orvel::testing::wordRecall(input.knownWords, textOfFiles(perCoreTexts));
                break;
            }
            default: {
                qputenv("OMP_THREAD_LIMIT", QByteArray::number(cores));
                const TimedRun run = runTimed(listRun, 1, scratch);
                whole.wallS.push_back(run.wallS);
                whole.cpuS.push_back(run.cpuS / pages);
                whole.peakMiB.push_back(run.peakMiB);
                whole.recall =
                    orvel::testing::wordRecall(input.knownWords, textOfFiles({listBase + QStringLiteral(".txt")}));
                break;
            }
            }
        }
        // A round in which a side failed (wall -1) is left out whole.
        const bool failed = ours.wallS.back() < 0 || one.wallS.back() < 0 || (withProgram && whole.wallS.back() < 0);
        if (failed) {
            for (SideFigures* side : {&ours, &one, &whole}) {
                if (!side->wallS.empty()) {
                    side->wallS.pop_back();
                    side->cpuS.pop_back();
                    side->peakMiB.pop_back();
                }
            }
            std::printf("%s round %d failed and is left out | load %s\n", qPrintable(input.name), r + 1,
                        qPrintable(orvel::bench::loadAverage()));
            std::fflush(stdout);
            continue;
        }
        std::printf("%s round %d: ours %.2f s | tesseract per core %.2f s | tesseract program %.2f s | load %s\n",
                    qPrintable(input.name), r + 1, ours.wallS.back(), one.wallS.back(),
                    whole.wallS.empty() ? 0.0 : whole.wallS.back(), qPrintable(orvel::bench::loadAverage()));
        std::fflush(stdout);
    }
    qunsetenv("OMP_THREAD_LIMIT");
    using orvel::bench::median;
    using orvel::bench::medianRatio;
    std::printf("%s, %d pages, %d rounds on cores %s:\n"
                "  ours              %6.2f s  CPU %.2f s/page  peak %4.0f MiB  words %.1f%%\n"
                "  tesseract/core    %6.2f s  CPU %.2f s/page  peak %4.0f MiB  words %.1f%%\n",
                qPrintable(input.name), int(pages), rounds, qPrintable(coreList(chosen)),
                median(ours.wallS), median(ours.cpuS), median(ours.peakMiB), 100 * ours.recall, median(one.wallS),
                median(one.cpuS), median(one.peakMiB), 100 * one.recall);
    if (withProgram) {
        std::printf("  tesseract program %6.2f s  CPU %.2f s/page  peak %4.0f MiB  words %.1f%%\n", median(whole.wallS),
                    median(whole.cpuS), median(whole.peakMiB), 100 * whole.recall);
    }
    std::printf("  ours / tesseract per core: time x%.2f, peak x%.2f (one tesseract), words %+.1f points\n",
                medianRatio(ours.wallS, one.wallS), medianRatio(ours.peakMiB, one.peakMiB),
                100 * (ours.recall - one.recall));
    if (withProgram) {
        std::printf("  ours / tesseract program:  time x%.2f, peak x%.2f\n", medianRatio(ours.wallS, whole.wallS),
                    medianRatio(ours.peakMiB, whole.peakMiB));
    }
    std::printf("  load %s\n", qPrintable(orvel::bench::loadAverage()));
    std::fflush(stdout);
    const std::string prefix = input.name.toStdString() + "_";
    state.counters[prefix + "time_per_core_ratio"] = medianRatio(ours.wallS, one.wallS);
    state.counters[prefix + "peak_ratio"] = medianRatio(ours.peakMiB, one.peakMiB);
    state.counters[prefix + "words_pct"] = 100 * ours.recall;
    state.counters[prefix + "tesseract_words_pct"] = 100 * one.recall;
}

void BM_AgainstTesseractPerCore(benchmark::State& state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty() || !QFile::exists(QStringLiteral("/usr/bin/time"))) {
        state.SkipWithError("tesseract or /usr/bin/time is not installed (bench/setup)");
        return;
    }
    OcrBenchServices& s = benchServices();
    qputenv("TESSDATA_PREFIX", defaultTextRecognitionDataFolder().toLocal8Bit());
    const cpu_set_t chosen = comparisonCores();
    const int cores = CPU_COUNT(&chosen);
    if (cores == 0) {
        state.SkipWithError("ORVEL_BENCH_CORES names cores this process may not use");
        return;
    }
    const int rounds = orvel::bench::benchRounds(3);
    QList<ComparedInput> inputs;
    {
        ComparedInput scan{QStringLiteral("scan"), s.scanPdf, {}, s.expectedWords};
        inputs.append(scan);
        ComparedInput docs{QStringLiteral("docs"), s.dir.filePath(QStringLiteral("docs.pdf")), {}, {}};
        if (documentationScan(s, docs.pdf, docs.knownWords)) {
            inputs.append(docs);
        } else {
            std::printf("no documentation PDFs (bench/setup): the scan alone\n");
        }
    }
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    for (auto _ : state) {
        for (ComparedInput& input : inputs) {
            const QString scratch = s.dir.filePath(input.name);
            QDir().mkpath(scratch);
            input.pictures = renderPictures(s, input.pdf, scratch);
            // Pinned here, after the renders: every process started below
            // inherits the cores.
            sched_setaffinity(0, sizeof chosen, &chosen);
            compareWithTesseract(input, program, scratch, chosen, rounds, state);
            sched_setaffinity(0, sizeof before, &before);
            QDir(scratch).removeRecursively();
        }
    }
}
BENCHMARK(BM_AgainstTesseractPerCore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The process BM_AgainstTesseractPerCore starts: Orvel's searchable job on
// one PDF in fresh services, the text of the result written to a file, then
// the end of the process, as a user's run ends.
void runChildJob(const QString& pdf, const QString& textFile)
{
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs")));
    StorageService storage(StorageFolders::under(dir.path()), &prefs);
    runLong(storage.initialize());
    ImageService images(&storage);
    PdfService pdfService(&storage, &images);
    OcrService ocr(&pdfService, &storage, &images);
    int status = 0;
    try {
        const SearchableResult result = runLong(ocr.makeSearchable({pdf}, ScriptDetection::skip, {}, JobContext()));
        const QStringList texts = runLong(pdfService.pageTexts(result.file, {}));
        orvel::testing::writeFileBytes(textFile, texts.join(QLatin1Char('\n')).toUtf8());
    } catch (...) {
        status = 1;
    }
    std::fflush(stdout);
    dir.remove();
    std::_Exit(status);
}

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    orvel::bench::BenchMain main(orvel::bench::BenchApplication::gui);
    main.beforeRun = [] {
        const QString child = qEnvironmentVariable("ORVEL_OCR_BENCH_CHILD");
        if (!child.isEmpty()) {
            runChildJob(child, qEnvironmentVariable("ORVEL_OCR_BENCH_TEXT"));
        }
    };
    return main;
}
