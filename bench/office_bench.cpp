// The office readers on large files made here: a 200,000-cell workbook as
// XLSX and as ODS, a 300-page ODT and a 5 MB RTF; read time and peak memory
// against openpyxl in read-only mode and LibreOffice's converters (install
// them with bench/setup), and the office preview's answer for a cached entry.
// Peers are timed once each (their start-up included, which is what a user
// waits for); their lines are printed before the benchmark table.
#include "bench_main.h"
#include "core/orvel_error.h"
#include "services/office/odf_reader.h"
#include "services/office/office_preview_cache.h"
#include "services/office/office_preview_service.h"
#include "services/office/rtf_reader.h"
#include "services/office/spreadsheet_document.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace orvel;

namespace {

// Both numbers go to the workbook script as arguments, so 10000 × 20 gives the 200,000 cells the
// benchmark names speak of. Change them and the names no longer match.
constexpr int sheetRows = 10000;
constexpr int sheetColumns = 20; // 200,000 cells
constexpr int peerSeconds = 600;

// Created on first call and shared by the fixtures, the peers' output and LibreOffice's profile.
// As a function-level static it lives until the process exits, when QTemporaryDir removes the
// folder with its contents.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString inWork(const QString& name) { return workDir().filePath(name); }

// Runs a peer with a time limit; its standard output, or none when it failed
// or is not installed.
std::optional<QByteArray> runPeer(const QString& program, const QStringList& arguments, double* seconds = nullptr)
{
    // A peer may write files as well as print, so callers that want only the files test whether
    // the optional holds a value and ignore the bytes, which can be empty on success.
    QProcess process;
    process.setWorkingDirectory(workDir().path());
    QElapsedTimer timer;
    // Started before the process, so the measured time takes in the peer's own launch.
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return std::nullopt;
    }
    // The limit is in milliseconds: 600 s become 600,000. On a timeout the process is killed and
    // then waited for, so it has ended before the QProcess object is destroyed.
    if (!process.waitForFinished(peerSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // Written before the exit status is checked, so a peer that ran and failed still sets it.
    // After a failed start or a timeout it keeps the caller's value; read it only when a result
    // came back.
    if (seconds) {
        *seconds = double(timer.elapsed()) / 1000.0;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QStringList soffice(const QString& format, const QString& input)
{
    // A profile inside the work folder keeps this run apart from a LibreOffice the user has open:
    // with a shared profile the command would be handed to that instance. The result lands in out/
    // under the input's base name with the new extension, so cells.xlsx converted to ods becomes
    // out/cells.ods.
    return {QStringLiteral("-env:UserInstallation=file://") + inWork(QStringLiteral("lo-profile")),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
            QStringLiteral("--outdir"), inWork(QStringLiteral("out")), input};
}

// Debian's own python3, which bench/setup gives openpyxl.
// openpyxl writes the workbook: numbers, short texts, some bold cells.
const char* writeWorkbook = R"(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Data")
from openpyxl.cell import WriteOnlyCell
bold = Font(bold=True)
for r in range(int(sys.argv[2])):
    row = []
    for c in range(int(sys.argv[3])):
        if c % 4 == 0:
            cell = WriteOnlyCell(ws, value="item %d-%d" % (r, c))
            if r % 50 == 0: cell.font = bold
            row.append(cell)
        else:
            row.append(r * 31 + c * 0.25)
    ws.append(row)
wb.save(sys.argv[1])
)";

// openpyxl reads every value in read-only mode; prints seconds and peak KiB.
const char* readWorkbook = R"(
import sys, time, resource, openpyxl
start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        n += sum(1 for v in row if v is not None)
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, n)
)";

// Builds the RTF in memory without any peer. The paragraph number goes into the text, so the
// paragraphs differ from one another.
QByteArray rtfBook()
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Courier New;}}"
                     "{\\colortbl;\\red200\\green0\\blue0;}\n";
    int paragraph = 0;
    // The size is tested before each append, so the result ends slightly over 5 × 1024 × 1024 =
    // 5,242,880 bytes, never under it.
    while (rtf.size() < 5 * 1024 * 1024) {
        // Paragraphs 0, 40, 80 and so on are preceded by a two-cell table row, so the reader meets
        // tables and bold switches as well as running text. The \pard that follows resets the
        // paragraph properties, which ends the \intbl state.
        if (paragraph % 40 == 0) {
            rtf += "\\trowd\\cellx3000\\cellx6000\\intbl Cell " + QByteArray::number(paragraph) +
                   "\\cell \\b bold\\b0\\cell\\row\n";
        }
        rtf += "\\pard\\sa120 Paragraph " + QByteArray::number(paragraph) +
               " of the long document, with {\\b bold words}, {\\i italic words}, {\\cf1 coloured text} and "
               "plain running text that fills the line and the next one as a book's paragraph would.\\par\n";
        ++paragraph;
    }
    // Closes the group opened by {\rtf1 at the start; the groups inside are closed where they are
    // written.
    return rtf + "}";
}

// About 300 pages: 45 lines of text per page in LibreOffice's default layout.
QByteArray textBook()
{
    // Plain text, one paragraph per line: 300 × 30 = 9,000 numbered lines, which LibreOffice then
    // turns into the ODT.
    QByteArray text;
    for (int i = 0; i < 300 * 30; ++i) {
        text += "Line " + QByteArray::number(i) +
                " of the long text document, long enough to take most of a line on an A4 page.\n";
    }
    return text;
}

// False when the file can't be opened or takes fewer bytes than given. The QFile is closed on
// return, which flushes its buffer, so a peer started afterwards finds the content and a write to
// /proc takes effect before the next statement of the caller.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that can't be opened gives an empty array, the same as an empty file. readAll reads
    // until the end and doesn't depend on the reported size, which is zero for files under /proc.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Full paths; an empty string means the fixture could not be made.
struct Fixtures {
    QString xlsx, ods, odt, rtf;
};

// Made once; a fixture whose maker is missing stays empty and its
// benchmarks say so.
const Fixtures& fixtures()
{
    static const Fixtures made = [] {
        Fixtures f;
        // Must exist before the conversions below, whose results are looked for in it.
        QDir().mkpath(inWork(QStringLiteral("out")));
        f.xlsx = inWork(QStringLiteral("cells.xlsx"));
        // With -c, Python puts "-c" in argv[0], so the path is argv[1], the rows argv[2] and the
        // columns argv[3]. Every fourth column is text, 5 of 20, which makes 50,000 text cells;
        // every fiftieth row has its texts in bold, 200 × 5 = 1,000 cells.
        if (!runPeer(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(writeWorkbook), f.xlsx,
                                                 QString::number(sheetRows), QString::number(sheetColumns)})) {
            f.xlsx.clear();
        }
        // The ODS is converted from the XLSX, so both hold the same cells and their times can be
        // compared. Without the XLSX there is no ODS either.
        if (!f.xlsx.isEmpty() && runPeer(QStringLiteral("soffice"), soffice(QStringLiteral("ods"), f.xlsx))) {
            f.ods = inWork(QStringLiteral("out/cells.ods"));
        }
        const QString txt = inWork(QStringLiteral("book.txt"));
        if (writeFile(txt, textBook()) && runPeer(QStringLiteral("soffice"), soffice(QStringLiteral("odt"), txt))) {
            f.odt = inWork(QStringLiteral("out/book.odt"));
        }
        f.rtf = inWork(QStringLiteral("book.rtf"));
        writeFile(f.rtf, rtfBook());
        return f;
    }();
    return made;
}

// Picks one line out of the process status: for VmHWM, "VmHWM:    20480 kB" gives 20480. Zero when
// the field is absent.
qint64 statusKib(const char* field)
{
    const QByteArray status = readFile(QStringLiteral("/proc/self/status"));
    const QRegularExpression pattern(QString::fromLatin1(field) + QStringLiteral(":\\s+(\\d+) kB"));
    const auto match = pattern.match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Peak resident memory from here on: writing 5 to clear_refs resets the peak.
qint64 startPeak()
{
    // The reset has to come before the resident size is read: VmHWM then climbs from the current
    // size, and the difference between the two is what the following work added.
    writeFile(QStringLiteral("/proc/self/clear_refs"), "5");
    return statusKib("VmRSS");
}

// What the model itself holds: hash nodes and the cells' text.
qint64 modelBytes(const SpreadsheetDocument& document)
{
    qint64 bytes = 0;
    for (const SheetData& sheet : document.sheets) {
        for (const SheetCell& cell : sheet.cells) {
            // An estimate per cell: key, cell, pointer and a fixed allowance, plus the text. Text
            // counts by capacity, not length, because reserved room is held too, and twice because
            // a QChar takes two bytes; room for 8 characters adds 16.
            bytes += qint64(sizeof(qint64) + sizeof(SheetCell) + sizeof(void*)) + 16 + cell.text.capacity() * 2;
        }
    }
    return bytes;
}

// Shared by the XLSX and ODS benchmarks. The peak is the largest of all iterations, while the cell
// count (first sheet) and the model size come from the last one.
void readSpreadsheet(benchmark::State& state, const QString& path)
{
    if (path.isEmpty()) {
        state.SkipWithError("fixture not made (python3-openpyxl or soffice missing)");
        return;
    }
    qint64 cells = 0;
    qint64 model = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        const qint64 before = startPeak();
        // Declared outside the try block so that the model is still alive when the peak and its
        // size are taken, and freed before the next iteration sets its baseline.
        SpreadsheetDocument document;
        try {
            document = loadSpreadsheet(path);
        } catch (const OrvelError& error) {
            // A part over the reader's size limit is refused, not cut.
            state.SkipWithError(qPrintable(error.message()));
            return;
        }
        peak = std::max(peak, statusKib("VmHWM") - before);
        cells = document.sheets.isEmpty() ? 0 : document.sheets[0].cells.size();
        model = modelBytes(document);
    }
    state.counters["cells"] = double(cells);
    state.counters["peakMiB"] = double(peak) / 1024.0;
    state.counters["modelMiB"] = double(model) / 1048576.0;
    // The peak is in KiB and the model in bytes, hence the factor 1024: a peak of 30,720 KiB over
    // a model of 10,485,760 bytes gives 3. An empty model gives 0 instead of a division by zero.
    state.counters["peakPerModel"] = model ? double(peak) * 1024.0 / double(model) : 0;
}

void BM_ReadXlsx200kCells(benchmark::State& state) { readSpreadsheet(state, fixtures().xlsx); }
void BM_ReadOds200kCells(benchmark::State& state) { readSpreadsheet(state, fixtures().ods); }

void BM_ReadOdt300Pages(benchmark::State& state)
{
    // This call also makes the fixtures if nothing has yet, so the calls inside the loop just
    // return the finished object.
    if (fixtures().odt.isEmpty()) {
        state.SkipWithError("fixture not made (soffice missing)");
        return;
    }
    qint64 blocks = 0;
    for (auto _ : state) {
        blocks = loadFlowDocument(fixtures().odt).blocks.size();
    }
    state.counters["blocks"] = double(blocks);
}

void BM_ReadRtf5Mb(benchmark::State& state)
{
    qint64 blocks = 0;
    for (auto _ : state) {
        blocks = loadFlowDocument(fixtures().rtf).blocks.size();
    }
    state.counters["blocks"] = double(blocks);
}

// pdfFor on a source whose preview is in the cache: no conversion runs.
void BM_PdfForCachedEntry(benchmark::State& state)
{
    // The content is a ZIP signature and filler, not a readable document: a conversion isn't
    // wanted here, and the answer must come from the cache entry stored below.
    const QString source = inWork(QStringLiteral("letter.docx"));
    writeFile(source, QByteArray("PK\x03\x04", 4) + QByteArray(2000, 'x'));
    const QString folder = inWork(QStringLiteral("previews"));
    OfficePreviewService service(nullptr, OfficePreviewCache([folder]() -> QCoro::Task<QString> {
        QDir().mkpath(folder);
        co_return folder;
    }));
    // The entry is put in the cache by hand, in order: ask for the slot that belongs to this
    // source, write a PDF-like file there, then report it as committed. The source is written
    // first and stays unchanged, so the slot and the later lookups concern the same file.
    const QString entry = orvel::testing::runTask(service.cache().slotFor(source));
    writeFile(entry, QByteArray("%PDF-1.7\n") + QByteArray(100000, ' '));
    orvel::testing::runTask(service.cache().committed(entry));
    for (auto _ : state) {
        const QString pdf = orvel::testing::runTask(service.pdfFor(source));
        // Guards the measurement: any path other than the prepared entry means something else was
        // timed.
        if (pdf != entry) {
            state.SkipWithError("the cached entry was not answered");
            return;
        }
    }
    if (service.conversionsStarted() != 0) {
        state.SkipWithError("a conversion started");
    }
}

// Three fixed iterations keep the slow readers from being repeated until the library's minimum
// time is reached. The cached lookup below has no fixed count, so the library chooses one.
BENCHMARK(BM_ReadXlsx200kCells)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadOds200kCells)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadOdt300Pages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRtf5Mb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfForCachedEntry)->Unit(benchmark::kMicrosecond);

void printPeers()
{
    // The first use makes the fixtures, so running this before the benchmarks keeps that work out
    // of their times.
    const Fixtures& f = fixtures();
    std::printf("peers (one run each, start-up included):\n");
    for (const QString& path : {f.xlsx, f.ods}) {
        if (path.isEmpty()) {
            continue;
        }
        const QString name = QFileInfo(path).fileName();
        if (path.endsWith(QLatin1String(".xlsx"))) {
            if (const auto out = runPeer(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(readWorkbook), path})) {
                // The script prints seconds, peak and value count separated by spaces: "1.5 204800
                // 200000" becomes 1500 ms, 200 MiB and 200000 values. Other output is passed over
                // without a line.
                const QList<QByteArray> parts = out->trimmed().split(' ');
                if (parts.size() == 3) {
                    std::printf("  openpyxl read-only %s: %.0f ms, peak %.0f MiB, %s values\n", qPrintable(name),
                                parts[0].toDouble() * 1000.0, parts[1].toDouble() / 1024.0, parts[2].constData());
                }
            }
        }
        double seconds = 0;
        if (runPeer(QStringLiteral("soffice"), soffice(QStringLiteral("csv"), path), &seconds)) {
            std::printf("  soffice --convert-to csv %s: %.0f ms\n", qPrintable(name), seconds * 1000.0);
        }
    }
    for (const QString& path : {f.odt, f.rtf}) {
        double seconds = 0;
        if (!path.isEmpty() && runPeer(QStringLiteral("soffice"), soffice(QStringLiteral("txt"), path), &seconds)) {
            std::printf("  soffice --convert-to txt %s: %.0f ms\n", qPrintable(QFileInfo(path).fileName()),
                        seconds * 1000.0);
        }
    }
    // stdout may be buffered when it goes to a file or pipe; flushing here sends the peers' lines
    // out before anything printed later.
    std::fflush(stdout);
}

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::core);
    setup.beforeRun = [] {
        printPeers();
    };
    return setup;
}
