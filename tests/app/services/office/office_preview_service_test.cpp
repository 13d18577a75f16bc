/*
 * Tests the cache of converted previews on its own and then the whole service with real
 * conversions. PreviewCache fills a folder with files of chosen size and age and checks which of
 * them survive. OfficePreview builds the service on a temporary storage, feeds it packages from
 * the fixture and compares the resulting PDF, the reported problem and the conversion counters.
 * Those counters show whether a call was answered by a new conversion, a running one or the cache,
 * so the order of calls inside a test matters.
 */
#include "office_fixture.h"
#include "services/office/office_preview_service.h"

#include "support/storage_fixture.h"
#include "core/app_exception.h"
#include "services/image/image_service.h"
#include "services/pdf/pdf_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace orvel::testing;

// Replaces the file's content and, if asked, sets its modification time. The ASSERT macros need a
// void function and leave only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes, std::optional<QDateTime> modified = std::nullopt)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (modified) {
        // The time is set in a second opening, after the content has been flushed by close, so
        // that no later write moves it again. ReadWrite keeps the content, where WriteOnly alone
        // would cut it to nothing.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(*modified, QFileDevice::FileModificationTime);
    }
}

// Holds a cache with a cap of 1000 bytes, small enough for a test to fill with a few files. The
// folder is made on the first request for it, not by the fixture.
class PreviewCache : public TempDirTest {
protected:
    QString folder() const { return path("cache"); }
    OfficePreviewCache cache{[this]() -> QCoro::Task<QString> {
                                 QDir().mkpath(folder());
                                 co_return folder();
                             },
                             1000};
    QString inCache(const QString& name) const { return QDir(folder()).filePath(name); }
};

TEST_F(PreviewCache, NamesEntriesByPathSizeAndTime)
{
    // Fixed values pin the hash, and with it the file names on disk: another hash would no longer
    // find entries that were stored before.
    EXPECT_EQ(OfficePreviewCache::hash(""), "cbf29ce484222325");
    EXPECT_EQ(OfficePreviewCache::hash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(OfficePreviewCache::entryName("a", 12, 1700000000123), "af63dc4c8601ec8c-12-1700000000123.pdf");
    const QString source = path("a.docx");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000123);
    writeFile(source, "PK12345", time);
    const QString slot = runTask(cache.slotFor(source));
    // The entry name joins the hash of the path, the size and the time in milliseconds. "PK12345"
    // has 7 bytes, hence the 7, and a source that is changed later gets another name.
    EXPECT_EQ(QFileInfo(slot).fileName(), OfficePreviewCache::entryName(source, 7, 1700000000123));
}

TEST_F(PreviewCache, LookupNeedsARealEntryAndTouchesIt)
{
    const QString source = path("a.docx");
    writeFile(source, "PK12345");
    // A source that does not exist gives an empty result here, not an exception.
    EXPECT_FALSE(runTask(cache.lookup(path("missing.docx"))));
    const QString slot = runTask(cache.slotFor(source));
    // The entry is dated three days back so that the touch checked at the end can be seen.
    writeFile(slot, "%PDF", QDateTime::currentDateTime().addDays(-3));
    EXPECT_FALSE(runTask(cache.lookup(source))); // 4 bytes are no entry
    writeFile(slot, "%PDF-1.7", QDateTime::currentDateTime().addDays(-3));
    EXPECT_EQ(runTask(cache.lookup(source)), slot);
    // A hit renews the modification time, which is what pruning orders by; without it, entries in
    // frequent use would be evicted like forgotten ones.
    EXPECT_GT(QFileInfo(slot).lastModified(), QDateTime::currentDateTime().addSecs(-60));
}

TEST_F(PreviewCache, CommitReplacesOlderVersionsAndPrunesLeastRecentlyUsed)
{
    const QString source = path("a.docx");
    const QString hash = OfficePreviewCache::hash(source);
    const QDateTime now = QDateTime::currentDateTime();
    runTask(cache.prune({})); // makes the folder
    writeFile(inCache(hash + "-1-1.pdf"), QByteArray(100, 'a'), now.addSecs(-50));            // older version: removed
    // The sum decides what goes: without the older version there are 300 + 300 + 500 = 1100 bytes,
    // over the cap of 1000. Evicting this file leaves 800, so the next one stays.
    writeFile(inCache("0000000000000001-1-1.pdf"), QByteArray(300, 'b'), now.addSecs(-40));   // oldest other: evicted
    writeFile(inCache("0000000000000002-1-1.pdf"), QByteArray(300, 'c'), now.addSecs(-30));
    // The two staging files lie on either side of the age at which leftovers are removed: 1801
    // seconds is old enough, 1700 is not, since a conversion might still be writing there.
    writeFile(inCache(".x.pdf.old.part"), "p", now.addSecs(-1801));
    writeFile(inCache(".x.pdf.new.part"), "p", now.addSecs(-1700));
    const QString fresh = inCache(hash + "-2-2.pdf");
    writeFile(fresh, QByteArray(500, 'd'), now.addSecs(-100)); // oldest of all, yet kept
    // Takes the full path of the new entry, whereas prune takes the bare file name of the one to
    // keep.
    runTask(cache.committed(fresh));
    EXPECT_FALSE(QFile::exists(inCache(hash + "-1-1.pdf")));
    EXPECT_FALSE(QFile::exists(inCache("0000000000000001-1-1.pdf")));
    EXPECT_TRUE(QFile::exists(inCache("0000000000000002-1-1.pdf"))); // 800 bytes: within the cap
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_FALSE(QFile::exists(inCache(".x.pdf.old.part")));
    EXPECT_TRUE(QFile::exists(inCache(".x.pdf.new.part")));
    // Exactly at the cap nothing goes.
    writeFile(inCache("0000000000000003-1-1.pdf"), QByteArray(200, 'e'), now);
    // 500 + 300 + 200 bytes make exactly 1000. The remaining staging file of 1 byte is not
    // counted, or the sum would be 1001 and something would have to go.
    EXPECT_EQ(runTask(cache.prune(QFileInfo(fresh).fileName())), 1000);

    // Invalidating removes the entries of this source and leaves those of other paths.
    runTask(cache.invalidate(source));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(inCache("0000000000000002-1-1.pdf")));
}

TEST_F(PreviewCache, SniffsTheFirstBytes)
{
    struct Case {
        QByteArray bytes;
        // Empty when the first bytes raise no objection, which does not yet mean that the package
        // can be read.
        std::optional<OfficePreviewProblem> problem;
    };
    // The cases pair each full signature with a shortened one: 3 of 4 bytes, or 4 of 8, count as
    // corrupt. Only the full 8 bytes are reported as encrypted.
    const Case cases[] = {
        {"", OfficePreviewProblem::corrupt},
        {"PK\x03", OfficePreviewProblem::corrupt},
        {"PK\x03\x04", std::nullopt},
        {QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), OfficePreviewProblem::encrypted},
        {QByteArray("\xD0\xCF\x11\xE0", 4), OfficePreviewProblem::corrupt},
        {"<html>", OfficePreviewProblem::corrupt},
    };
    for (const auto& c : cases) {
        writeFile(path("f.docx"), c.bytes);
        EXPECT_EQ(OfficePreviewService::sniff(path("f.docx")), c.problem) << c.bytes.toHex().constData();
    }
    // A file that cannot be read is an error of the file system, not a problem of the document.
    EXPECT_THROW(OfficePreviewService::sniff(path("missing.docx")), FileSystemError);
}

// Runs the service against a fresh storage for each test, so counters and cache start empty.
class OfficePreview : public StorageTest {
protected:
    void SetUp() override
    {
        // The base class must run first, because the services below are given the storage it
        // makes.
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        pdf = std::make_unique<PdfService>(storage.get(), images.get());
        service = OfficePreviewService::forStorage(pdf.get(), storage.get());
    }

    QString source(const QString& name, const QByteArray& bytes)
    {
        const QString file = path(name);
        writeFile(file, bytes);
        return file;
    }

    // The task already exists when problemOf is entered, so its exception has to surface while
    // runTask waits for it. The task is moved out, which works because the body runs once.
    static OfficePreviewProblem problemOfTask(QCoro::Task<QString> task)
    {
        return problemOf([&] { runTask(std::move(task), 120000); });
    }

    // Members are destroyed in reverse order: the service goes before the PDF service, and that
    // before the image service, matching the raw pointers they were given.
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> pdf;
    std::unique_ptr<OfficePreviewService> service;
};

// Both calls are made before either is awaited, so the second arrives while the first is still
// under way. Awaiting the first directly would only test the cache. The file name is taken by
// value and so lives as long as the coroutine.
QCoro::Task<std::pair<QString, QString>> both(OfficePreviewService* service, QString file)
{
    auto first = service->pdfFor(file);
    auto second = service->pdfFor(file);
    QString a = co_await std::move(first);
    QString b = co_await std::move(second);
    co_return std::pair{a, b};
}

TEST_F(OfficePreview, OneConversionServesEveryCallerAndTheCache)
{
    const QString file = source("report.docx", docx("Quarterly figures"));
    const auto [a, b] = runTask(both(service.get(), file), 180000);
    EXPECT_EQ(a, b);
    // Two callers, one conversion: the second joined the first.
    EXPECT_EQ(service->conversionsStarted(), 1);
    EXPECT_TRUE(a.startsWith(runTask(storage->cacheFolder())));
    QFile made(a);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.read(5), "%PDF-");
    EXPECT_EQ(runTask(service->pdfFor(file)), a); // from the cache
    // The count is unchanged after the third call, which proves that the cache answered it.
    EXPECT_EQ(service->conversionsStarted(), 1);
    EXPECT_EQ(runTask(service->cached(file)), a);
    runTask(service->invalidate(file));
    EXPECT_FALSE(runTask(service->cached(file)));
    EXPECT_FALSE(QFile::exists(a));
}

TEST_F(OfficePreview, BadSourcesAreClassified)
{
    EXPECT_EQ(problemOfTask(service->pdfFor(source("empty.docx", ""))), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOfTask(service->pdfFor(source("short.docx", "PK\x03"))), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOfTask(service->pdfFor(source("locked.pptx", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1xxxx", 12)))),
              OfficePreviewProblem::encrypted);
    // The 4 bytes pass the sniffing but are no complete package, so the problem is failed and not
    // corrupt.
    EXPECT_EQ(problemOfTask(service->pdfFor(source("tiny.docx", "PK\x03\x04"))), OfficePreviewProblem::failed);
    EXPECT_EQ(problemOfTask(service->pdfFor(source("old.doc", "PK\x03\x04 more"))), OfficePreviewProblem::failed);
    EXPECT_THROW(runTask(service->pdfFor(path("missing.docx"))), FileSystemError);
    // No staging file is left behind.
    for (const QString& name : QDir(runTask(storage->cacheFolder())).entryList(QDir::Files | QDir::Hidden)) {
        // Staging names start with a dot, so the listing above needs the Hidden flag or this check
        // would pass without seeing them.
        EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
    }
}

// Puts each table into the only cell of the one before and the text into the innermost. A depth of
// 3 opens three tables, writes the paragraph and closes three.
QByteArray nestedTables(int depth)
{
    QByteArray body;
    for (int i = 0; i < depth; ++i) {
        body += "<w:tbl><w:tr><w:tc>";
    }
    body += "<w:p><w:r><w:t>deep</w:t></w:r></w:p>";
    for (int i = 0; i < depth; ++i) {
        body += "</w:tc></w:tr></w:tbl>";
    }
    return docxOfBody(body);
}

// 200,000 values down column A, which is all the reader takes of a sheet,
// and one more far out that it never reaches.
QByteArray pastTheReadersCut()
{
    QByteArray rows;
    rows.reserve(6 << 20);
    for (int r = 1; r <= 200000; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
    }
    // Column Z is the 26th, so this cell stretches the used area to 26 * 1000000 = 26000000 cells,
    // the figure the test below expects.
    rows += "<row r=\"1000000\"><c r=\"Z1000000\"><v>1</v></c></row>";
    return xlsx("<sheetData>" + rows + "</sheetData>");
}

// Each of these would keep the suite laying out pages for minutes; they are
// refused as too large before any conversion starts, also where the reader
// refuses or cuts the workbook.
TEST_F(OfficePreview, PackagesClaimingMoreThanAPreviewLaysOutAreRefusedBeforeConverting)
{
    // The expected cell count is the last used row times the last used column. XFD is column
    // 16384, so 16384 * 1048576 = 17179869184; AZ is column 52, so 52 * 900000 = 46800000. A
    // merged range counts like filled cells. In the two "elsewhere" cases the entry names also
    // differ in case from the targets that point to them, and must still be found.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"grid.xlsx",
         xlsx("<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
              "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row></sheetData>"),
         "17179869184 cells"},
        {"merge.xlsx",
         xlsx("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
              "<mergeCells count=\"1\"><mergeCell ref=\"A1:XFD1048576\"/></mergeCells>"),
         "17179869184 cells"},
        // The reader refuses the broken tag at the end; the suite reads on.
        {"broken.xlsx",
         xlsx("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"900000\"><c r=\"AZ900000\"><v>2</v></c>"
              "</row></sheetData><broken"),
         "46800000 cells"},
        {"cut.xlsx", pastTheReadersCut(), "26000000 cells"},
        {"nested.docx", nestedTables(5000), "tables nest 5000 deep"},
        // Parts where the relationships put them, not where they usually lie.
        {"elsewhere.xlsx",
         packageWithRoot("Book/Main.xml",
                         {{QStringLiteral("Book/Main.xml"), "<workbook/>"},
                          {QStringLiteral("Book/_rels/Main.xml.rels"), relationshipsTo("../Grid/S.xml")},
                          {QStringLiteral("grid/s.xml"),
                           "<worksheet><sheetData><row r=\"1048576\"><c "
                           "r=\"XFD1048576\"><v>1</v></c></row></sheetData></worksheet>"}}),
         "17179869184 cells"},
        {"elsewhere.docx",
         packageWithRoot("Text/Body.xml",
                         {{QStringLiteral("TEXT/BODY.XML"),
                           "<w:document><w:body>" + QByteArray("<w:tbl><w:tr><w:tc>").repeated(5000)
                               + QByteArray("</w:tc></w:tr></w:tbl>").repeated(5000) + "</w:body></w:document>"}}),
         "tables nest 5000 deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runTask(service->pdfFor(source(QString::fromLatin1(c.name), c.bytes)), 120000);
            // Reached only if the call returns a PDF, which none of these packages may get.
            ADD_FAILURE() << "converted";
        } catch (const OfficePreviewException& error) {
            EXPECT_EQ(error.problem(), OfficePreviewProblem::tooLarge);
            // The optional is dereferenced next, so a missing text has to end the test here.
            ASSERT_TRUE(error.causeText());
            EXPECT_TRUE(error.causeText()->contains(QString::fromLatin1(c.reason))) << error.causeText()->toStdString();
        }
    }
    // Still zero after all the cases, so every refusal came before the suite was run.
    EXPECT_EQ(service->conversionsRun(), 0);
    // Tables nested as deep as people write them still convert.
    EXPECT_TRUE(QFile::exists(runTask(service->pdfFor(source("tables.docx", nestedTables(3))), 180000)));
    // A workbook that declares the whole grid and fills a few cells is no
    // more than those cells.
    QByteArray filled;
    // Sixty rows of two cells, a number and a formula with its stored result: row 3 holds 3 in A3
    // and A3*2 with 6 in B3.
    for (int r = 1; r <= 60; ++r) {
        const QByteArray n = QByteArray::number(r);
        filled += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n
            + "*2</f><v>" + QByteArray::number(2 * r) + "</v></c></row>";
    }
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Written out in full because this workbook has to come through as a PDF: it carries the
    // content types, namespaces and relationship types that xlsx() leaves out. Its dimension
    // claims the whole grid, which must not count when the cells themselves stay within B60.
    const QByteArray book = packageWithRoot(
        "xl/workbook.xml",
        {{QStringLiteral("[Content_Types].xml"),
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
          "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
          "PartName=\"/xl/worksheets/sheet1.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
         {QStringLiteral("xl/workbook.xml"),
          "<workbook xmlns=\"" + main
              + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"Figures\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {QStringLiteral("xl/_rels/workbook.xml.rels"),
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "</Relationships>"},
         {QStringLiteral("xl/worksheets/sheet1.xml"),
          "<worksheet xmlns=\"" + main + "\"><dimension ref=\"A1:XFD1048576\"/><sheetData>" + filled
              + "</sheetData></worksheet>"}});
    const QString declared = runTask(service->pdfFor(source("declared.xlsx", book)), 180000);
    QFile made(declared);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.read(5), "%PDF-");
}

// What the conversion makes past the preview's bounds is refused as too
// large and kept out of the cache: more pages than it shows, or a run past
// its time (here none at all, so the suite is stopped at once).
TEST_F(OfficePreview, ConversionsPastThePagesOrTimeOfAPreviewAreRefused)
{
    // The page break in the second paragraph makes this a document of two pages, one more than the
    // first case allows.
    const QString file = source("two pages.docx", docxOfBody("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r>"
                                                             "<w:br w:type=\"page\"/><w:t>two</w:t></w:r></w:p>"));
    const struct {
        // The page limit comes first, then the time limit in seconds.
        OfficePreviewService::Bounds bounds;
        const char* reason;
    } cases[] = {
        {{1, 180}, "made 2 pages, more than the 1 a preview shows"},
        {{2000, 0}, "longer than the 0 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The bounds apply to the calls that follow, so they are set before the task is made.
        service->setBounds(c.bounds);
        try {
            runTask(service->pdfFor(file), 180000);
            ADD_FAILURE() << "converted";
        } catch (const OfficePreviewException& error) {
            EXPECT_EQ(error.problem(), OfficePreviewProblem::tooLarge);
            ASSERT_TRUE(error.causeText());
            EXPECT_TRUE(error.causeText()->contains(QString::fromLatin1(c.reason))) << error.causeText()->toStdString();
        }
        // The next case uses the same file; a refused PDF left in the cache would answer it
        // without a conversion.
        EXPECT_FALSE(runTask(service->cached(file)));
    }
    // Back to the default bounds, under which the same file converts: an earlier refusal is not
    // remembered.
    service->setBounds({});
    EXPECT_TRUE(QFile::exists(runTask(service->pdfFor(file), 180000)));
}

TEST_F(OfficePreview, CancelledOnlyWhenTheLastCancellableCallerLeaves)
{
    const QString file = source("letter.docx", docx("Dear reader"));
    // Already cancelled: the caller leaves at once and its conversion stops.
    auto gone = std::make_shared<CancelToken>();
    gone->cancel();
    // This call accounts for the first of the conversions counted below.
    EXPECT_THROW(runTask(service->pdfFor(file, gone)), JobCancelled);

    // A viewer leaves while printing (no token) waits: the PDF still comes.
    auto viewer = std::make_shared<CancelToken>();
    auto leaving = service->pdfFor(file, viewer);
    auto printing = service->pdfFor(file);
    // Read before any waiting, so pdfFor must have registered its conversion by the time it
    // returns. The viewer and the printing caller share the second one.
    EXPECT_EQ(service->conversionsStarted(), 2); // the cancelled one is not joined
    // The timer fires while runTask below is waiting, so the cancellation meets a conversion in
    // progress.
    QTimer::singleShot(50, [viewer] { viewer->cancel(); });
    EXPECT_THROW(runTask(std::move(leaving)), JobCancelled);
    const QString made = runTask(std::move(printing), 180000);
    EXPECT_TRUE(QFile::exists(made));
    // The printing caller got its PDF from the shared conversion, not from a new one started after
    // the viewer left.
    EXPECT_EQ(service->conversionsStarted(), 2);

    // Both viewers leave: the conversion is cancelled and both get JobCancelled.
    runTask(service->invalidate(file));
    // The entry was invalidated just before, since a cached PDF would answer both calls and leave
    // nothing to cancel.
    auto one = std::make_shared<CancelToken>();
    auto two = std::make_shared<CancelToken>();
    auto first = service->pdfFor(file, one);
    auto second = service->pdfFor(file, two);
    // Both tokens are cancelled in one callback, so neither caller stays behind to keep the
    // conversion going.
    QTimer::singleShot(50, [one, two] {
        one->cancel();
        two->cancel();
    });
    EXPECT_THROW(runTask(std::move(first)), JobCancelled);
    EXPECT_THROW(runTask(std::move(second)), JobCancelled);
    // One more than before: the two viewers shared a single conversion, and its cancellation did
    // not start another.
    EXPECT_EQ(service->conversionsStarted(), 3);
}

} // namespace
} // namespace orvel
