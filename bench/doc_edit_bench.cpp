// Document editing on large packages made here: a DOCX and an ODT of 5,000
// paragraphs (three runs each) with a 4 MB picture part. Opening to the
// paragraph list, saving after one changed paragraph, and the package
// rewrite alone (every part copied, the main part replaced by its own bytes),
// against the command-line zip writing the same unpacked package (timed once,
// printed before the table).
#include "bench_main.h"
#include "services/doc_edit/docx_flow.h"
#include "services/office/edit_package.h"
#include "services/doc_edit/odt_flow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <zip.h>

#include <cstdio>

using namespace orvel;

namespace {

// Must stay above 2500, since oneChanged edits the paragraph at that index.
constexpr int paragraphCount = 5000;

using Parts = QList<std::pair<QString, QByteArray>>;

// Made on first use and kept until the program ends, when the folder and all in it are removed.
// Both the archives and the unpacked packages for the zip command go here.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes the parts in list order to a file through libzip and reads the finished archive back.
// Each call reuses the same path, so the old archive is removed first and the bytes are returned
// by value.
QByteArray zipped(const Parts& parts)
{
    const QString path = workDir().filePath(QStringLiteral("made.zip"));
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : parts) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it and reads it only in zip_close. The parts list must therefore live, unchanged, until
        // the archive is closed.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // OpenDocument wants its mimetype entry first and uncompressed, so that the type can be
        // read at a fixed place. odtParts lists it first; the DOCX has no such part.
        if (name == QStringLiteral("mimetype")) {
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
    }
    // The compressing and writing happen here, so the file can be read only after this call.
    zip_close(archive);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Random bytes hardly deflate, much as the data of a real picture. The fixed seed gives the same
// bytes on every run, which keeps sizes and times comparable.
QByteArray picture()
{
    QByteArray bytes(4 * 1024 * 1024, '\0');
    QRandomGenerator generator(7);
    // The range is counted in 32-bit words: 4,194,304 bytes are 1,048,576 words.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// BM_DocxRewritePackageOnly takes the main part from this list by its index 1, so the order here
// matters to it.
Parts docxParts()
{
    QByteArray body;
    for (int i = 0; i < paragraphCount; ++i) {
        // The three runs are bold, plain and italic. Without xml:space="preserve" the space after
        // the number and the one before "and" could be dropped on reading, and the words would
        // join.
        body += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Paragraph "
                + QByteArray::number(i) + " </w:t></w:r><w:r><w:t>has some ordinary words in it</w:t></w:r>"
                  "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"> and an italic end.</w:t></w:r></w:p>";
    }
    const QByteArray ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    return {{QStringLiteral("[Content_Types].xml"), "<Types/>"},
            {QStringLiteral("word/document.xml"), "<?xml version=\"1.0\"?><w:document " + ns + "><w:body>" + body
                                                       + "</w:body></w:document>"},
            {QStringLiteral("word/styles.xml"), "<w:styles " + ns + "/>"},
            {QStringLiteral("word/media/image1.png"), picture()}};
}

// The same sentence as in the DOCX, so that the two formats compare. The mimetype has to stay the
// first entry.
Parts odtParts()
{
    QByteArray body;
    for (int i = 0; i < paragraphCount; ++i) {
        // The middle run is bare text between two spans, so the three runs need only two styles:
        // T1 for bold and T2 for italic, both defined in content.xml below.
        body += "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">Paragraph " + QByteArray::number(i)
                + " </text:span>has some ordinary words in it<text:span text:style-name=\"T2\"> and an italic end.</text:span></text:p>";
    }
    return {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
            {QStringLiteral("content.xml"),
             "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
             "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:automatic-styles>"
             "<style:style style:name=\"P1\" style:family=\"paragraph\"/><style:style style:name=\"T1\" style:family=\"text\">"
             "<style:text-properties fo:font-weight=\"bold\"/></style:style><style:style style:name=\"T2\" style:family=\"text\">"
             "<style:text-properties fo:font-style=\"italic\"/></style:style></office:automatic-styles><office:body><office:text>"
                 + body + "</office:text></office:body></office:document-content>"},
            {QStringLiteral("styles.xml"), "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"},
            {QStringLiteral("Pictures/image1.png"), picture()}};
}

// Zipped on the first call and kept, so later calls in a timed loop cost next to nothing. Printing
// the sizes in beforeRun already makes that first call.
const QByteArray& docxBytes()
{
    static const QByteArray bytes = zipped(docxParts());
    return bytes;
}

const QByteArray& odtBytes()
{
    static const QByteArray bytes = zipped(odtParts());
    return bytes;
}

// Reads with the given format's reader and swaps one word in the paragraph at index 2500, halfway
// through the document. "Paragraph 2500 has some ordinary words in it" becomes "Paragraph 2500 has
// some unusual words in it", and the other 4,999 stay as they were read.
template <typename Read>
QList<EditableParagraph> oneChanged(Read read, const QByteArray& bytes)
{
    QList<EditableParagraph> paragraphs = read(bytes);
    ParagraphChanges change;
    change.text = paragraphs[2500].text.replace(QStringLiteral("ordinary"), QStringLiteral("unusual"));
    paragraphs[2500] = paragraphs[2500].copyWith(change);
    return paragraphs;
}

// Starts from the zipped bytes on each pass, so unpacking counts as part of opening.
void BM_DocxOpen(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(docxParagraphs(docxBytes()));
    }
}
BENCHMARK(BM_DocxOpen)->Unit(benchmark::kMillisecond);

// The list is read and changed before the loop, so only docxSave is timed. It gets the original
// package along with the paragraphs.
void BM_DocxSaveOneChange(benchmark::State& state)
{
    const auto paragraphs = oneChanged(docxParagraphs, docxBytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(docxSave(docxBytes(), paragraphs));
    }
}
BENCHMARK(BM_DocxSaveOneChange)->Unit(benchmark::kMillisecond);

// Opening the package and making the main part stay outside the loop. Set beside
// BM_DocxSaveOneChange, the figure shows how much of a save goes into writing the package.
void BM_DocxRewritePackageOnly(benchmark::State& state)
{
    const EditPackage package = openEditZip(docxBytes());
    const QByteArray document = docxParts()[1].second;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeZip(package, {{QStringLiteral("word/document.xml"), document}}));
    }
}
BENCHMARK(BM_DocxRewritePackageOnly)->Unit(benchmark::kMillisecond);

void BM_OdtOpen(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(odtParagraphs(odtBytes()));
    }
}
BENCHMARK(BM_OdtOpen)->Unit(benchmark::kMillisecond);

// As for the DOCX, the reading and the change come before the timed loop.
void BM_OdtSaveOneChange(benchmark::State& state)
{
    const auto paragraphs = oneChanged(odtParagraphs, odtBytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(odtSave(odtBytes(), paragraphs));
    }
}
BENCHMARK(BM_OdtSaveOneChange)->Unit(benchmark::kMillisecond);

// The command-line zip writing the unpacked package once (deflating every
// part, as a writer that regenerates the package must).
void printZipPeer(const char* label, const Parts& parts)
{
    const QString folder = workDir().filePath(QString::fromLatin1(label));
    for (const auto& [name, bytes] : parts) {
        const QString file = folder + u'/' + name;
        // Part names hold folders, such as word/media/image1.png, and opening a file does not
        // create them.
        QDir().mkpath(QFileInfo(file).path());
        // Each file is closed when out goes out of scope at the end of its pass, so all bytes are
        // on disk before zip starts.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
    QProcess zip;
    zip.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    // Run inside the folder, so that the entries get the package's own names. The archive goes one
    // level up, or zip would meet its own output while it walks the folder.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("../out-") + QString::fromLatin1(label) + QStringLiteral(".zip"), QStringLiteral(".")});
    // A missing program, a run over 120 seconds and a failing exit code all end here: the line is
    // printed and the benchmarks still run.
    if (!zip.waitForFinished(120000) || zip.exitCode() != 0) {
        std::printf("zip (%s): not available\n", label);
        return;
    }
    std::printf("zip -r of the unpacked %s package: %.1f ms\n", label, double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::none);
    // Printed before the table, which also builds both packages ahead of the first timed loop.
    setup.beforeRun = [] {
        std::printf("package sizes: DOCX %lld bytes, ODT %lld bytes\n", qlonglong(docxBytes().size()), qlonglong(odtBytes().size()));
        printZipPeer("docx", docxParts());
        printZipPeer("odt", odtParts());
    };
    return setup;
}
