/*
 * Drives the PDF service and the helpers beneath it against real files: input checks, page tree
 * repair, staged and verified output, compression by quality or to a target size, rendering, open
 * readers, edits and cancellation. The fixture builds a fresh service over the test storage, and
 * most tests write a generated PDF, await one task and then read the result back. A shared rule
 * runs through them: a failed or cancelled operation leaves no output in the library and no
 * staging file or repaired copy behind. Small coroutines and namespace-level variables near the
 * end serve as edits that are passed in as plain functions.
 */
#include "services/pdf/pdf_service.h"

#include "pdf_job_fixture.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/latch.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "services/jobs/engine_cancel_token.h"
#include "services/jobs/job_manager.h"
#include "services/pdf/content_sample.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_compress.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/readable_copies.h"
#include "services/pdf_writers/pdf_page_tree.h"
#include "support/app_error_text.h"
#include "support/damaged_pdf_shapes.h"
#include "support/field_font_pdf.h"
#include "support/image_pdf_fixture.h"
#include "support/numbered_pdf.h"
#include "support/pdf_file.h"
#include "support/storage_fixture.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace orvel {
namespace {

using testing::lockedCopyTask;
using testing::readFileBytes;
using testing::runTask;
using testing::writeFileBytes;

using testing::messageOf;

class PdfServiceTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        // The base has to be set up first, because it makes the storage that both services are
        // built on.
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }

    // Writes a PDF of generated photos and returns its path. The seed goes to the picture
    // generator, so that tests with several inputs can ask for different content.
    QString photoInput(const QString& name, int pages = 2, quint32 seed = 1)
    {
        const QString file = path(name);
        writeFileBytes(file, testing::photoPdf(pages, seed));
        return file;
    }

    // Every file under the temporary folder of the test whose name marks it
    // as a staging or attempt file. The preference store's own atomic writes
    // (the job history saving itself) come and go on their own.
    QStringList leftovers() const
    {
        QStringList out;
        // Hidden files have to be listed, because a staging name begins with a dot, such as
        // ".r.pdf.part".
        QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The slash at the end limits the exception to the contents of that folder; a sibling
            // whose name merely begins with "prefs" is still looked at.
            if (file.startsWith(path(QStringLiteral("prefs")) + QLatin1Char('/'))) {
                continue;
            }
            const QString name = QFileInfo(file).fileName();
            if (name.endsWith(QLatin1String(".part")) || name.startsWith(QLatin1String("compress-"))
                || name.contains(QLatin1String("page-tree-fixed"))) {
                out.append(file);
            }
        }
        return out;
    }

    // Gives bare file names, not paths. Hidden files are not listed, so staging files do not show
    // here, and a folder that was never made gives an empty list just as an empty one does.
    QStringList libraryPdfs() const
    {
        return QDir(lib(QStringLiteral("PDFs"))).entryList(QStringList{QStringLiteral("*.pdf")}, QDir::Files);
    }

    // Declared before the service, which holds a pointer to it: members are destroyed in reverse
    // order, so the service goes first.
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
};

TEST_F(PdfServiceTest, InputChecks)
{
    const auto l10n = currentL10n();
    writeFileBytes(path("empty.pdf"), {});
    // Four bytes are the bare header mark with nothing behind it, and the check treats such a file
    // like an empty one.
    writeFileBytes(path("four.pdf"), "%PDF");
    QImage picture = testing::photo(60, 40, 3);
    writeFileBytes(path("photo.pdf"), testing::jpegOf(picture, 80));
    EXPECT_EQ(messageOf([&] { runTask(service->inspect(path("missing.pdf"))); }), l10n->coreErrSelectedFileGone());
    EXPECT_EQ(messageOf([&] { runTask(service->inspect(path("empty.pdf"))); }), l10n->coreErrPdfEmpty());
    EXPECT_EQ(messageOf([&] { runTask(service->inspect(path("four.pdf"))); }), l10n->coreErrPdfEmpty());
    // A renamed picture passes the check and fails in the engine.
    EXPECT_THROW(runTask(service->inspect(path("photo.pdf"))), sheaf::PdfEngineError);
    // Compressing makes the same input check as inspecting and gives the same message, before any
    // output is begun.
    EXPECT_EQ(messageOf([&] { runTask(service->compress(path("four.pdf"), 55, JobContext())); }),
              l10n->coreErrPdfEmpty());
    EXPECT_THROW(runTask(service->compress(path("photo.pdf"), 55, JobContext())), sheaf::PdfEngineError);
    EXPECT_TRUE(libraryPdfs().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, InspectReportsTheDocument)
{
    const auto info = runTask(service->inspect(photoInput("in.pdf", 3)));
    EXPECT_EQ(info.pageCount, 3);
    EXPECT_EQ(info.version, QStringLiteral("1.4"));
    EXPECT_FALSE(info.isEncrypted);
    ASSERT_EQ(info.pages.size(), 3);
    EXPECT_NEAR(info.pages.at(0).width, 595.28, 0.01);
}

// A two-page file whose page list is moved into an object of its own: the
// engine reads it only through a repaired copy.
QByteArray brokenPageTreePdf()
{
    QByteArray bytes = testing::photoPdf(2);
    // Padded to the same length so that every offset stays right.
    bytes.replace("<</Type/Pages/Kids[4 0 R 7 0 R]/Count 2>>", "<</Type/Pages/Kids 10 0 R /Count 2     >>");
    // One past the newline is the first letter of the table, so the bytes before it are exactly
    // the objects, whose offsets must not move.
    const qsizetype xref = bytes.lastIndexOf("\nxref\n") + 1;
    const qsizetype trailer = bytes.lastIndexOf("trailer\n");
    const QByteArray table = bytes.mid(xref, trailer - xref);
    const qint64 arrayAt = xref;
    // The new object takes the place where the table began, so its offset is the old table's. The
    // table moves behind it, and its new offset is the size reached here.
    QByteArray rebuilt = bytes.left(xref) + "10 0 obj\n[4 0 R 7 0 R]\nendobj\n";
    const qint64 newXref = rebuilt.size();
    QByteArray newTable = table;
    // Object 10 is added, so the section now covers the eleven numbers 0 to 10, and the trailer's
    // Size has to say 11 as well.
    newTable.replace("xref\n0 10\n", "xref\n0 11\n");
    // A table entry has a fixed width of 20 bytes: ten digits of offset, then ten characters with
    // the generation, the mark for an object in use and the line end.
    newTable += QByteArray::number(arrayAt).rightJustified(10, '0') + " 00000 n \n";
    rebuilt += newTable + "trailer\n<</Size 11/Root 1 0 R>>\nstartxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return rebuilt;
}

TEST_F(PdfServiceTest, BrokenPageTreeIsReadThroughARepairedCopyThatIsThenDeleted)
{
    const QByteArray rebuilt = brokenPageTreePdf();
    const QString input = path("broken.pdf");
    writeFileBytes(input, rebuilt);

    ReadableCopies copies(storage.get());
    // The scope remembers the repaired copy made for an input and owns its lifetime: the same
    // scope gets the same copy again, and discarding the scope's copies deletes the file.
    auto scope = std::make_shared<CopyScope>();
    const QString copy = runTask(copies.readable(scope, input, JobContext()));
    EXPECT_NE(copy, input);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(runTask(copies.readable(scope, input, JobContext())), copy); // once per scope
    PdfOperationContext context(storage.get(), images.get());
    // Reads through the scope that already has a copy. The page count of 2 shows that the moved
    // page list was found.
    EXPECT_EQ(runTask(context.inspectIn(scope, input, JobContext())).pageCount, 2);
    ReadableCopies::discardRepairedCopies(*scope);
    EXPECT_FALSE(QFileInfo::exists(copy));

    // The service is given the broken file itself. It has to make its own copy, compress from that
    // and delete it, while the input stays the same byte for byte.
    const auto change = runTask(service->compress(input, 55, JobContext()));
    EXPECT_LT(change.after, change.before);
    EXPECT_EQ(readFileBytes(input), rebuilt);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, VerificationRejectsWhatIsNotAPdfAndLeavesNothing)
{
    const auto l10n = currentL10n();
    const QString output = lib(QStringLiteral("PDFs/out.pdf"));
    QDir().mkpath(QFileInfo(output).absolutePath());
    // Too short to be a PDF counts as no file at all. Text without a header, and a header without
    // pages behind it, both count as invalid.
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray("%PD"), l10n->coreErrEngineNoFile()},
        {QByteArray("hello, not a PDF at all"), l10n->coreErrEngineInvalid()},
        {QByteArray("%PDF-1.4\ngarbage without pages\n"), l10n->coreErrEngineInvalid()},
    };
    for (const auto& [bytes, message] : cases) {
        // No expected page count is given here, so these cases fail on the content alone.
        EXPECT_EQ(messageOf([&] { runTask(PdfOutputFrame::writeBytes(output, bytes, std::nullopt, JobContext())); }),
                  message);
        EXPECT_FALSE(QFileInfo::exists(output));
        EXPECT_TRUE(leftovers().isEmpty());
    }
    // A page count other than the expected one is invalid too.
    EXPECT_EQ(messageOf([&] { runTask(PdfOutputFrame::writeBytes(output, testing::photoPdf(1), 2, JobContext())); }),
              l10n->coreErrEngineInvalid());
    // The same output path is used after four failures, which also shows that none of them left
    // anything in the way.
    EXPECT_EQ(runTask(PdfOutputFrame::writeBytes(output, testing::photoPdf(1), 1, JobContext())), output);
    EXPECT_TRUE(QFileInfo::exists(output));
}

TEST_F(PdfServiceTest, EncryptedFilesPassVerification)
{
    const QString plain = photoInput("plain.pdf", 1);
    const QString locked = path("locked.pdf");
    runTask(lockedCopyTask(plain, locked));
    // The copy cannot be read like a plain file, yet verification with an expected count of one
    // page has to accept it instead of reporting it as invalid.
    EXPECT_NO_THROW(runTask(PdfOutputFrame::verifyPdf(locked, 1, QString(), JobContext())));
}

TEST_F(PdfServiceTest, StagingNamesAreHiddenAndUnique)
{
    // The staging file lies in the folder of its output, hidden by a leading dot and marked by
    // ".part". A token goes between the two, so that two writers of one output do not share a
    // staging file.
    const QString a = PdfOutputFrame::stagingFor(QStringLiteral("/x/PDFs/r.pdf"), QString());
    EXPECT_EQ(a, QStringLiteral("/x/PDFs/.r.pdf.part"));
    const QString t1 = PdfOutputFrame::uniqueToken();
    const QString t2 = PdfOutputFrame::uniqueToken();
    EXPECT_NE(t1, t2);
    EXPECT_EQ(PdfOutputFrame::stagingFor(QStringLiteral("/x/r.pdf"), t1), QStringLiteral("/x/.r.pdf.%1.part").arg(t1));
    const QString file = path("exclusive");
    // The first call makes the file and the second must refuse it, so a name can be claimed by one
    // writer only.
    PdfOutputFrame::createExclusively(file);
    EXPECT_THROW(PdfOutputFrame::createExclusively(file), AppException);
}

TEST_F(PdfServiceTest, QualityPolicies)
{
    // The values stand on both sides of each step: 39 still gives 96 and 40 gives 110, 50 and 51
    // part 110 from 120, 70 and 71 part 120 from 150, and 85 and 86 part 150 from 200.
    const std::pair<int, double> tiers[] = {{29, 96},   {30, 96},   {39, 96},   {40, 110}, {50, 110}, {51, 120},
                                            {70, 120},  {71, 150},  {85, 150},  {86, 200}, {95, 200}, {96, 200}};
    for (const auto& [quality, ppi] : tiers) {
        const auto policy = compressionPolicy(quality);
        EXPECT_EQ(policy.colorPpi, ppi) << quality;
        EXPECT_EQ(policy.grayPpi, ppi) << quality;
        // Single-colour images get four times the resolution: quality 55 falls in the tier of 120,
        // so they are held to 480.
        EXPECT_EQ(policy.monoPpi, 4 * ppi) << quality;
        // The ends of the table lie outside the range, so 29 is raised to 30 and 96 lowered to 95.
        EXPECT_EQ(policy.jpegQuality, std::clamp(quality, 30, 95));
        EXPECT_TRUE(policy.allowLossy && policy.recompressJpeg);
        EXPECT_EQ(policy.chroma, sheaf::PdfChromaSubsampling::full);
        EXPECT_EQ(policy.minPixels, 16);
    }
    const auto safe = safeCompressionPolicy();
    // No resolution is set for any kind of image, so this policy does not scale pictures down, and
    // it allows neither lossy coding nor recoding of JPEGs.
    EXPECT_FALSE(safe.colorPpi || safe.grayPpi || safe.monoPpi);
    EXPECT_EQ(safe.jpegQuality, 75);
    EXPECT_FALSE(safe.allowLossy || safe.recompressJpeg);
    EXPECT_EQ(safe.minPixels, 32);
    EXPECT_EQ(safe.chroma, sheaf::PdfChromaSubsampling::automatic);
}

TEST(ContentSampleTest, SampledPagesAndComparisons)
{
    // At most six pages are sampled, spread evenly with the first and the last included. Of 7
    // pages the steps are 0, 1.2, 2.4, 3.6, 4.8 and 6, which round to these indexes and leave out
    // page index 3.
    EXPECT_EQ(ContentSample::indexes(7), (QList<int>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(ContentSample::indexes(6), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ContentSample::indexes(1), (QList<int>{0}));
    EXPECT_EQ(ContentSample::indexes(0), QList<int>{});
    // The steps are 99 / 5, or 19.8: 39.6 rounds up to 40 and 59.4 down to 59.
    EXPECT_EQ(ContentSample::indexes(100), (QList<int>{0, 20, 40, 59, 79, 99}));

    auto stat = [](double mean, double contrast) { return PageStat{mean, mean, mean, contrast}; };
    // A page is blank when its contrast falls below a fifth of what it was: from 40, 7.9 fails and
    // 8 passes. For weak pages a higher floor applies, since 2.9 after 10 fails although a fifth
    // of 10 is only 2. A page that began at 9 is too flat to judge and may drop to 0. A mean may
    // move by 50, but not by 50.1.
    struct Case {
        PageStat was;
        std::optional<PageStat> now;
        const char* ending; // nullptr: passes
    } cases[] = {
        {stat(100, 9), stat(100, 0), nullptr},
        {stat(100, 40), stat(100, 7.9), " is blank"},
        {stat(100, 40), stat(100, 8), nullptr},
        {stat(100, 10), stat(100, 2.9), " is blank"},
        {stat(100, 20), stat(150, 20), nullptr},
        {stat(100, 20), stat(150.1, 20), " changed colour"},
        {stat(100, 20), std::nullopt, " did not render"},
    };
    for (const auto& c : cases) {
        try {
            ContentSample::compare(0, c.was, c.now);
            // Reached only when the comparison did not throw, so the case must be one that is
            // meant to pass.
            EXPECT_EQ(c.ending, nullptr);
        } catch (const ContentMismatch& mismatch) {
            // Ends the test here if a mismatch came unexpectedly, because the next line builds a
            // string from the ending.
            ASSERT_NE(c.ending, nullptr) << mismatch.text().toStdString();
            EXPECT_TRUE(mismatch.text().endsWith(QLatin1String(c.ending))) << mismatch.text().toStdString();
        }
    }
    // Means are rounded to whole numbers and the contrast to one decimal, as with 20.6 to 21 and
    // 12.34 to 12.3.
    EXPECT_EQ(PageStat({10.4, 20.6, 30, 12.34}).toString(), QStringLiteral("mean 10,21,30 contrast 12.3"));
}

// The checks measure bare RGB rows as the engine renders them; the measure
// is the one a PNG of the same pixels gives, and rows that fall short of the
// size measure nothing.
TEST(ContentSampleTest, RgbRowsMeasureAsTheirPng)
{
    QImage image(7, 5, QImage::Format_RGB888); // 21-byte rows: no padding in the bare form
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(30 * x, 200 - 40 * y, (x * y * 23) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    QByteArray rows;
    // Copied row by row because QImage aligns each row to four bytes: 7 pixels take 21 bytes but
    // occupy 24, and the three bytes of padding must not get into the bare form.
    for (int y = 0; y < image.height(); ++y)
        rows.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    const std::optional<PageStat> fromPng = PageStat::of(png), fromRows = PageStat::ofRgb(7, 5, rows);
    ASSERT_TRUE(fromPng && fromRows);
    EXPECT_DOUBLE_EQ(fromRows->meanRed, fromPng->meanRed);
    EXPECT_DOUBLE_EQ(fromRows->meanGreen, fromPng->meanGreen);
    EXPECT_DOUBLE_EQ(fromRows->meanBlue, fromPng->meanBlue);
    EXPECT_DOUBLE_EQ(fromRows->contrast, fromPng->contrast);
    EXPECT_GT(fromRows->contrast, 10);
    // 7 x 5 pixels need 105 bytes; with 104 there is no measure at all, rather than one taken from
    // the rows that are complete.
    EXPECT_FALSE(PageStat::ofRgb(7, 5, rows.left(rows.size() - 1)));
    EXPECT_FALSE(PageStat::ofRgb(0, 5, rows));
}

TEST_F(PdfServiceTest, CompressMakesASmallerVerifiedCopyInTheLibrary)
{
    const QString input = photoInput("report.pdf", 3);
    const QByteArray original = readFileBytes(input);
    const auto change = runTask(service->compress(input, 55, JobContext()), 120000);
    EXPECT_EQ(QFileInfo(change.file).fileName(), QStringLiteral("report-compressed.pdf"));
    // The sizes reported are compared with the files themselves, so the change cannot merely
    // repeat an estimate.
    EXPECT_EQ(change.before, original.size());
    EXPECT_EQ(change.after, QFileInfo(change.file).size());
    EXPECT_LT(change.after, change.before);
    EXPECT_TRUE(change.reached);
    EXPECT_FALSE(change.stoppedAtFloor);
    EXPECT_TRUE(change.warnings.isEmpty()) << change.warnings.join(' ').toStdString();
    EXPECT_EQ(testing::engineView(change.file).pageCount, 3);
    EXPECT_EQ(readFileBytes(input), original);

    // A second run finds the name taken.
    const auto again = runTask(service->compress(input, 55, JobContext()), 120000);
    // The first result is still in the library, and it must be kept, so the new one takes a
    // numbered name.
    EXPECT_EQ(QFileInfo(again.file).fileName(), QStringLiteral("report-compressed (2).pdf"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A form's field font stays whole, and both ways of compressing say so; the
// same page without the form has its font subset and says nothing.
TEST_F(PdfServiceTest, CompressSaysWhenItKeptAFormsFontWhole)
{
    const QByteArray formPdf = testing::fieldFontPdf(true);
    // The fixture gives no bytes when its font file is missing, and the test is then skipped
    // instead of failing.
    if (formPdf.isEmpty()) {
        GTEST_SKIP() << testing::fieldFontPath() << " is not installed (tools/setup)";
    }
    const QString form = path("form.pdf"), plain = path("plain.pdf");
    writeFileBytes(form, formPdf);
    writeFileBytes(plain, testing::fieldFontPdf(false));
    const QStringList kept{QStringLiteral("form_fonts_kept")};

    const auto byQuality = runTask(service->compress(form, 55, JobContext()), 120000);
    EXPECT_EQ(byQuality.warnings, kept);
    // One byte less than the input is the mildest target there is, so a pass that shrinks the file
    // at all can reach it.
    const auto toTarget = runTask(service->compressToTarget(
                                      form, byQuality.before - 1, false, [](JobProgress) {}, JobContext()),
                                  120000);
    EXPECT_TRUE(toTarget.reached);
    EXPECT_EQ(toTarget.warnings, kept);
    const auto subset = runTask(service->compress(plain, 55, JobContext()), 120000);
    EXPECT_TRUE(subset.warnings.isEmpty()) << subset.warnings.join(' ').toStdString();
    // What the warning explains: the whole font is most of the file.
    EXPECT_LT(subset.after * 10, byQuality.after) << subset.after << " against " << byQuality.after;
    EXPECT_TRUE(testing::engineView(byQuality.file).firstPageText.contains(QStringLiteral("Your name, please")));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, AFileThatCannotShrinkIsReportedAndLeavesNothing)
{
    // A tiny low-quality picture; compressing the engine's own output again
    // soon leaves nothing to win.
    QString current = path("small.pdf");
    writeFileBytes(current, PdfImageWriter::build({testing::photoPage(5, 40, 56, 30)}));
    QString message;
    // Each round compresses the previous round's output. The loop ends at the first refusal; if
    // four rounds all succeed, the message stays empty and the check below fails.
    for (int round = 0; round < 4 && message.isEmpty(); ++round) {
        try {
            const QString smaller = runTask(service->compress(current, 95, JobContext()), 120000).file;
            current = path(QStringLiteral("round-%1.pdf").arg(round));
            // Moves the output out of the library, which therefore has to be empty at the end, and
            // makes it the input of the next round.
            QFile::rename(smaller, current);
        } catch (const AppException& error) {
            message = error.message();
        }
    }
    EXPECT_EQ(message, currentL10n()->coreErrCannotShrink());
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, EncryptedInputIsCompressedWithoutAVisualCheck)
{
    const QString locked = path("locked.pdf");
    runTask(lockedCopyTask(photoInput("plain.pdf", 1), locked));
    // Two outcomes are accepted: a smaller copy, or an engine error that speaks of the password.
    // Either way no staging file may remain.
    try {
        const auto change = runTask(service->compress(locked, 55, JobContext()), 120000);
        EXPECT_LT(change.after, change.before);
    } catch (const sheaf::PdfEngineError& error) {
        // An engine that cannot open it without the password fails cleanly.
        EXPECT_TRUE(QString::fromUtf8(error.what()).toLower().contains(QLatin1String("password")));
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, TargetArgumentsAreChecked)
{
    const QString input = photoInput("in.pdf", 1);
    const qint64 size = QFileInfo(input).size();
    const auto l10n = currentL10n();
    auto none = [](JobProgress) {};
    // One byte below 20480, which is 20 times 1024 and the smallest target accepted.
    EXPECT_EQ(messageOf([&] { runTask(service->compressToTarget(input, 20479, false, none, JobContext())); }),
              l10n->coreErrTargetMin20());
    // A target equal to the file's size is refused too, so a target has to be smaller than the
    // input.
    EXPECT_EQ(messageOf([&] { runTask(service->compressToTarget(input, size, false, none, JobContext())); }),
              l10n->coreErrAlreadySmaller());
}

TEST_F(PdfServiceTest, LadderStopsAtTheFirstRungThatFits)
{
    const QString input = photoInput("big.pdf", 2);
    const qint64 size = QFileInfo(input).size();
    QList<JobProgress> progress;
    // With a target of one byte less than the input, the first pass is already good enough and the
    // other three are not run.
    const auto change = runTask(service->compressToTarget(
                                    input, size - 1, false, [&](JobProgress p) { progress.append(p); }, JobContext()),
                                120000);
    EXPECT_TRUE(change.reached);
    EXPECT_FALSE(change.stoppedAtFloor);
    EXPECT_LE(change.after, size - 1);
    EXPECT_EQ(QFileInfo(change.file).fileName(), QStringLiteral("big-compressed.pdf"));
    // One report comes before the first pass and one after it. The total remains 4 although the
    // ladder stops there, so a finished job need not have counted up to its total.
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress.at(0), (JobProgress{0, 4, std::nullopt, JobStep::pass}));
    EXPECT_EQ(progress.at(1), (JobProgress{1, 4, std::nullopt, JobStep::pass}));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, LadderThatMissesTheTargetStopsAtTheFloor)
{
    const QString input = photoInput("big.pdf", 1);
    QList<JobProgress> progress;
    // The smallest target allowed is out of reach for this photo, so all the passes are run.
    const auto change = runTask(service->compressToTarget(
                                    input, 20480, false, [&](JobProgress p) { progress.append(p); }, JobContext()),
                                180000);
    // Missing the target is not an error: the smaller file is still delivered, and the two flags
    // tell the caller that the ladder ended at its floor.
    EXPECT_FALSE(change.reached);
    EXPECT_TRUE(change.stoppedAtFloor);
    // Four passes give five reports, the one at the start included.
    EXPECT_EQ(progress.size(), 5);
    EXPECT_LT(change.after, change.before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, EndToEndThroughTheJobManager)
{
    JobManager jobs(prefs.get());
    // Set before anything is submitted, so that the job finds the storage when it runs.
    jobs.setStorage(storage.get());
    const QString input = photoInput("annual.pdf", 2);
    PdfService* pdf = service.get();
    const auto change =
        runTask(jobs.submit<SizeChange>(QStringLiteral("Compress"),
                                        [pdf, input](JobContext job) { return pdf->compress(input, 55, job); }),
                120000);
    EXPECT_LT(change.after, change.before);
    EXPECT_TRUE(QFileInfo::exists(change.file));
    // The task's result may arrive before the job's record is brought up to date, so the state is
    // waited for instead of read at once.
    ASSERT_TRUE(testing::waitUntil([&] { return !jobs.jobs().isEmpty() && !jobs.jobs().front()->isActive(); }));
    const auto job = jobs.jobs().front();
    EXPECT_EQ(job->status, JobStatus::done);
    // The job has to list the file it wrote; this is what links the record to its output.
    EXPECT_TRUE(job->outputs.contains(change.file)) << job->outputs.join(' ').toStdString();
}

TEST_F(PdfServiceTest, CancellingInTheLadderLeavesNothing)
{
    JobManager jobs(prefs.get());
    jobs.setStorage(storage.get());
    const QString input = photoInput("big.pdf", 2);
    PdfService* pdf = service.get();
    bool cancelled = false;
    auto onProgress = [&jobs, &cancelled](JobProgress p) {
        // Cancels after the first pass, when the ladder already has an attempt file on disk that
        // it must take back.
        if (p.done == 1 && !cancelled) {
            cancelled = true;
            jobs.cancel(jobs.jobs().front()->id);
        }
    };
    EXPECT_THROW(runTask(jobs.submit<SizeChange>(QStringLiteral("Compress"),
                                                 [pdf, input, onProgress](JobContext job) {
                                                     return pdf->compressToTarget(input, 20480, true, onProgress, job);
                                                 }),
                         180000),
                 JobCancelled);
    // Shows that the callback really reached the first pass, so that the exception comes from this
    // cancellation.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
    // The cancelled result comes before the work has wound down, so the attempt files may take a
    // moment to go.
    ASSERT_TRUE(testing::waitUntil([&] { return leftovers().isEmpty(); }));
}

TEST_F(PdfServiceTest, TwoCompressionsAtOnceKeepTheirOwnPages)
{
    const QString first = photoInput("first.pdf", 1, 10);
    const QString second = photoInput("second.pdf", 3, 20);
    // Both are started before either is waited for, on the same service. The page counts of 1 and
    // 3 would show it if one run picked up the other's pages or files.
    auto a = service->compress(first, 55, JobContext());
    auto b = service->compress(second, 55, JobContext());
    const auto changeA = runTask(std::move(a), 120000);
    const auto changeB = runTask(std::move(b), 120000);
    EXPECT_EQ(QFileInfo(changeA.file).fileName(), QStringLiteral("first-compressed.pdf"));
    EXPECT_EQ(QFileInfo(changeB.file).fileName(), QStringLiteral("second-compressed.pdf"));
    EXPECT_EQ(testing::engineView(changeA.file).pageCount, 1);
    EXPECT_EQ(testing::engineView(changeB.file).pageCount, 3);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfServiceTest, RenderPageAndReader)
{
    const QString input = photoInput("pages.pdf", 3);
    const auto png = runTask(service->renderPage(input, 1, 401));
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png));
    // The requested size is a box that the page is fitted into, so the picture may be smaller than
    // 401 x 602 but not larger.
    EXPECT_LE(image.width(), 401);
    EXPECT_LE(image.height(), 602);
    EXPECT_EQ(renderHeightFor(1400), 2100);
    // The height is one and a half times the width, and 601.5 is rounded up.
    EXPECT_EQ(renderHeightFor(401), 602);

    auto reader = runTask(service->openReader(input));
    EXPECT_EQ(reader->info().pageCount, 3);
    // The requests are all issued before any is awaited, so they queue up in the reader, with the
    // two failing ones in the middle.
    auto one = reader->renderPage(0, 100);
    auto bad = reader->renderPage(99, 100); // fails, must not block the next
    auto badText = reader->pageText(99); // the same for a text
    auto text = reader->pageText(1); // in turn with the renders
    auto three = reader->renderPage(2, 100);
    EXPECT_TRUE(runTask(std::move(one)));
    std::optional<QByteArray> missing;
    // A page that does not exist may end in an engine error or in an empty result. Both leave the
    // optional empty, and only a picture would be wrong.
    try {
        missing = runTask(std::move(bad));
    } catch (const sheaf::PdfError&) {
    }
    EXPECT_FALSE(missing);
    std::optional<QString> missingText;
    try {
        missingText = runTask(std::move(badText));
    } catch (const sheaf::PdfError&) {
    }
    EXPECT_FALSE(missingText);
    // A photo page carries no text.
    EXPECT_EQ(runTask(std::move(text)).value_or(QStringLiteral("none")).trimmed(), QString());
    EXPECT_TRUE(runTask(std::move(three)));
    auto late = reader->renderPage(1, 100);
    runTask(reader->dispose());
    runTask(std::move(late)); // issued before the dispose: may still render
    // After the dispose, requests give an empty result instead of throwing, and a second dispose
    // is allowed.
    EXPECT_FALSE(runTask(reader->renderPage(1, 100)));
    EXPECT_FALSE(runTask(reader->pageText(1)));
    runTask(reader->dispose());
}

// A reader whose open deferred the page facts has the count and the first
// page's facts; readPageFacts, in turn behind the render asked before it,
// gives what a full open gives, for a page tree with a loop as well.
TEST_F(PdfServiceTest, AReaderWithDeferredPageFactsReadsThemInTurn)
{
    // Three pages with different sides, the last one also turned, so that facts given to the wrong
    // page would not compare equal.
    const QByteArray sizes = testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Rotate 90 >>",
    });
    for (const auto& [name, bytes] :
         {std::pair{"sizes.pdf", sizes}, {"looped.pdf", testing::loopedPageTreePdf(true)}}) {
        SCOPED_TRACE(name);
        const QString input = path(QString::fromLatin1(name));
        writeFileBytes(input, bytes);
        // This reader loads everything at the open, and its facts are the measure for the deferred
        // one below.
        auto full = runTask(service->openReader(input));
        EXPECT_FALSE(full->pageFactsDeferred());
        auto reader = runTask(service->openReader(input, std::nullopt, ReaderPageFacts::deferred));
        EXPECT_TRUE(reader->pageFactsDeferred());
        EXPECT_EQ(reader->info().pageCount, full->info().pageCount);
        // Before the facts are read, the list holds the first page alone although the page count
        // is already complete.
        EXPECT_EQ(reader->info().pages, full->info().pages.mid(0, 1));
        auto first = reader->renderPage(0, 100);
        // Issued without waiting for the render, so the two requests really stand in line behind
        // each other.
        auto facts = reader->readPageFacts();
        EXPECT_TRUE(runTask(std::move(first)));
        const std::optional<PdfInspection> read = runTask(std::move(facts));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pageCount, full->info().pageCount);
        EXPECT_EQ(read->pages, full->info().pages);
        // The reader takes the facts over as well: its own info is complete from here on and no
        // longer marked as deferred.
        EXPECT_EQ(reader->info().pages, full->info().pages);
        EXPECT_FALSE(reader->pageFactsDeferred());
        const int last = full->info().pageCount - 1;
        EXPECT_EQ(runTask(reader->pageText(last)), runTask(full->pageText(last)));
        runTask(reader->dispose());
        // A disposed reader answers with nothing here too, as it does for renders and texts.
        EXPECT_FALSE(runTask(reader->readPageFacts()));
        runTask(full->dispose());
    }
}

// A reader asked to start page 1 at the open, while the page tree is
// checked: it reads the file the check chose (a file that needs a repaired
// copy is read from the copy, which goes with the reader), its first rows are
// what a reader opened without that start draws, and an open fails as it
// does without it.
TEST_F(PdfServiceTest, AReaderStartsItsFirstPageWhileThePageTreeIsChecked)
{
    // Page index 0 at a width of 120. The renderRows calls below have to ask for the same page and
    // width to match this early start.
    const ReaderFirstPage first{0, 120};
    const QString sound = photoInput("sound.pdf", 2);
    const QString broken = path("broken.pdf");
    writeFileBytes(broken, brokenPageTreePdf());
    for (const auto& [input, repaired] : {std::pair{sound, false}, {broken, true}}) {
        SCOPED_TRACE(input.toStdString());
        auto reader = runTask(service->openReader(input, std::nullopt, ReaderPageFacts::deferred, first));
        EXPECT_EQ(reader->info().pageCount, 2);
        // The repaired copy lives as long as its reader, so one file is expected for the broken
        // input and none for the sound one. This is counted before the second reader is opened on
        // the same input.
        EXPECT_EQ(leftovers().size(), repaired ? 1 : 0) << leftovers().join(' ').toStdString();
        auto plain = runTask(service->openReader(input, std::nullopt, ReaderPageFacts::deferred));
        const std::optional<sheaf::RenderedPage> rows = runTask(reader->renderRows(0, 120));
        const std::optional<sheaf::RenderedPage> again = runTask(plain->renderRows(0, 120));
        ASSERT_TRUE(rows && again);
        EXPECT_EQ(rows->width, again->width);
        // Compares the pixel data itself, so starting early may change when the page is drawn but
        // not what is drawn.
        EXPECT_EQ(rows->data, again->data);
        // Another width, and the same again, draw anew.
        EXPECT_TRUE(runTask(reader->renderRows(0, 80)));
        EXPECT_TRUE(runTask(reader->renderRows(0, 120)));
        // Both readers have to be disposed before the check below, because a repaired copy goes
        // only with the reader it belongs to.
        runTask(plain->dispose());
        runTask(reader->dispose());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
    // A first page never asked for goes with the dispose.
    auto unasked = runTask(service->openReader(sound, std::nullopt, ReaderPageFacts::deferred, first));
    runTask(unasked->dispose());
    EXPECT_FALSE(runTask(unasked->renderRows(0, 120)));

    const QString damaged = path("damaged.pdf");
    // The file breaks off inside its first object, so neither the page tree check nor the early
    // first page has anything to work with.
    writeFileBytes(damaged, QByteArray("%PDF-1.7\n1 0 obj\n<< /Type /Catalog"));
    for (const QString& input : {damaged, path("missing.pdf")}) {
        SCOPED_TRACE(input.toStdString());
        // The message of a plain open is taken as the measure, so the early start must not put an
        // error of its own in front of it.
        const QString without =
            messageOf([&] { runTask(service->openReader(input, std::nullopt, ReaderPageFacts::deferred)); });
        EXPECT_FALSE(without.isEmpty());
        EXPECT_EQ(
            messageOf([&] { runTask(service->openReader(input, std::nullopt, ReaderPageFacts::deferred, first)); }),
            without);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// One page filled with one grey (0 black to 9 near white); every grey gives a
// file of the same size.
QByteArray renderReuseGreyPdf(char grey)
{
    // The digit becomes the grey level, so '2' gives "0.2 g" and a fill of the whole 200 x 200
    // page. A single character keeps the content, and with it the file, at one length.
    const QByteArray content = "0." + QByteArray(1, grey) + " g 0 0 200 200 re f";
    return testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

// Reads the grey level in the middle of the picture, from 0 for black to 255 for white. An absent
// or unreadable picture gives -1, which no real pixel can have.
int renderReuseCentreGrey(const std::optional<QByteArray>& png)
{
    QImage image;
    if (!png || !image.loadFromData(*png)) {
        return -1;
    }
    return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

// Renders of one file reuse its open document while the file is unchanged,
// and open it again once it is rewritten or replaced.
TEST_F(PdfServiceTest, RenderPageFollowsTheFileAndReusesItWhileUnchanged)
{
    const QString input = path("grey.pdf");
    writeFileBytes(input, renderReuseGreyPdf('2'));
    // A level of 0.2 is about 51 of 255. The later levels give about 204 for '8', 26 for '1' and
    // 230 for '9', so the limits in this test keep them well apart.
    const int dark = renderReuseCentreGrey(runTask(service->renderPage(input, 0, 100)));
    EXPECT_LT(dark, 80);

    // Rewritten with a longer file: the new page shows.
    const QByteArray light = renderReuseGreyPdf('8') + "\n% padding\n";
    writeFileBytes(input, light);
    const int lighter = renderReuseCentreGrey(runTask(service->renderPage(input, 0, 100)));
    EXPECT_GT(lighter, 160);

    // Replaced by another file of the same size: the new page shows.
    const QString other = path("other.pdf");
    // The same padding makes this file exactly as long as the one it replaces, so its size cannot
    // give the change away.
    writeFileBytes(other, renderReuseGreyPdf('1') + "\n% padding\n");
    ASSERT_TRUE(QFile::remove(input));
    ASSERT_TRUE(QFile::rename(other, input));
    EXPECT_LT(renderReuseCentreGrey(runTask(service->renderPage(input, 0, 100))), 60);

    // The same bytes rewritten in place, its time of change put back: to the
    // service the file is unchanged, so the open document answers (its engine
    // still holds the old page), which shows the file was not opened again.
    struct stat before { };
    // The times are taken before the rewrite, so that they can be put back exactly afterwards.
    ASSERT_EQ(::stat(QFile::encodeName(input).constData(), &before), 0);
    {
        // The block closes the file, and so flushes it, before the times are put back; a later
        // write would set a new time of change.
        QFile file(input);
        // Opening for reading and writing does not truncate, so the bytes are replaced within the
        // same file and its length stays as it was.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(renderReuseGreyPdf('9') + "\n% padding\n"), light.size());
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(input).constData(), times, 0), 0);
    // A fresh open would show the new page at about 230, so a dark value can come only from the
    // document that was already open.
    EXPECT_LT(renderReuseCentreGrey(runTask(service->renderPage(input, 0, 100))), 60);

    // A page that does not exist fails without spoiling the next render.
    std::optional<QByteArray> missing;
    // The failure may come as an exception or as an empty result; both leave the optional empty.
    try {
        missing = runTask(service->renderPage(input, 5, 100));
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(missing);
    // Not below 0 means that a picture was drawn, so the failed request did not take the open
    // document with it.
    EXPECT_GE(renderReuseCentreGrey(runTask(service->renderPage(input, 0, 100))), 0);
}

TEST_F(PdfServiceTest, PdfToImagesWritesEveryPage)
{
    const QString input = photoInput("report.pdf", 3);
    QList<JobProgress> progress;
    const auto files = runTask(service->pdfToImages(
                                   input, [&](JobProgress p) { progress.append(p); }, JobContext()),
                               120000);
    ASSERT_EQ(files.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The names count pages from 1 while the list is indexed from 0, so the first entry is
        // "report-page1.png".
        EXPECT_EQ(QFileInfo(files.at(i)).fileName(), QStringLiteral("report-page%1.png").arg(i + 1));
        QImage image(files.at(i));
        EXPECT_LE(image.width(), 2000);
        EXPECT_LE(image.height(), 3000);
    }
    // Three pages give four reports, and the last one has the page count as both its done and its
    // total.
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.back(), (JobProgress{3, 3, std::nullopt, JobStep::page}));
}

TEST(RasterJobTest, BurnBoxesAndGrey)
{
    QImage white(100, 50, QImage::Format_ARGB32);
    white.fill(Qt::transparent); // flattened onto white
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "PNG");
    // Lists the columns that are dark in row 25, half way down the 50 rows. The limit of 60 rather
    // than 0 leaves room for what JPEG coding does to black.
    auto darkColumns = [](const RasterJobResult& result) {
        QImage image;
        image.loadFromData(result.jpeg);
        QList<int> dark;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, 25)) < 60) {
                dark.append(x);
            }
        }
        return dark;
    };
    const auto line = rasterPageJob({{BurnBox{0.5, 0, 0, 1}}, png, 88});
    EXPECT_EQ(line.width, 100);
    EXPECT_EQ(line.height, 50);
    // The box begins at 0.5 of 100 columns, which is column 50. Although its third number is 0, it
    // still comes out two columns wide, so a very thin box does not vanish.
    EXPECT_EQ(darkColumns(line), (QList<int>{50, 51}));
    EXPECT_EQ(darkColumns(grayRasterPageJob({{BurnBox{0, 0, 1, 1}}, png, 88})).size(), 100);
    // A box that begins at 1.5 lies wholly to the right of the picture and must burn nothing, not
    // even a strip along the edge.
    EXPECT_TRUE(darkColumns(rasterPageJob({{BurnBox{1.5, 0, 0.2, 1}}, png, 88})).isEmpty());
    EXPECT_THROW(rasterPageJob({{}, QByteArray("not a png"), 88}), AppException);
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The edit below is passed as a plain function and can capture nothing, so the file to merge comes
// through this variable. A test has to set it before it starts the edit.
QString mergedIn;

JobTask<void> appendPages(std::shared_ptr<sheaf::PdfEditor> editor)
{
    // The source needs the file's length up front, so the file has to be complete before the edit
    // begins.
    const auto source = std::make_shared<sheaf::FileSource>(mergedIn, QFileInfo(mergedIn).size());
    co_await editor->mergeFrom(source);
}

TEST_F(PdfServiceTest, EditsThatChangeThePageCountNeedToSaySo)
{
    const QString input = photoInput("three.pdf", 3);
    mergedIn = photoInput("one.pdf", 1);
    const QString output = lib(QStringLiteral("PDFs/edited.pdf"));
    QDir().mkpath(QFileInfo(output).absolutePath());
    EXPECT_EQ(messageOf([&] {
                  // Three pages become four, and without the flag the output is checked against
                  // the input's page count and refused as invalid.
                  runTask(PdfOutputFrame::editFrom(input, output, &appendPages, std::nullopt, false, std::nullopt,
                                                   JobContext()));
              }),
              currentL10n()->coreErrEngineInvalid());
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(leftovers().isEmpty());
    // The same edit with the flag set is accepted, and the task gives back the output path.
    EXPECT_EQ(
        runTask(PdfOutputFrame::editFrom(input, output, &appendPages, std::nullopt, true, std::nullopt, JobContext())),
        output);
    EXPECT_EQ(testing::engineView(output).pageCount, 4);
}

// Shared with the edit below in the same way as mergedIn: the test stores its job's token here
// before it starts the edit.
std::shared_ptr<CancelToken> cancelledMidEdit;

// The job is cancelled while its edit is under way.
JobTask<void> cancelTheJob(std::shared_ptr<sheaf::PdfEditor>)
{
    cancelledMidEdit->cancel();
    co_return;
}

TEST_F(PdfServiceTest, CancellingTheJobStopsAnEditAndLeavesNoFile)
{
    const QString input = photoInput("three.pdf", 3);
    const QString output = lib(QStringLiteral("PDFs/cancelled.pdf"));
    QDir().mkpath(QFileInfo(output).absolutePath());
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    cancelledMidEdit = scope->token;
    const PdfOutputFrame::Mutation cancelling = &cancelTheJob;
    auto edit =
        PdfOutputFrame::editFrom(input, output, cancelling, std::nullopt, false, std::nullopt, JobContext(scope, {}));
    // No job manager stands in between here, so the engine's own exception comes through and not
    // JobCancelled.
    EXPECT_THROW(runTask(std::move(edit)), sheaf::PdfCancelled);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(leftovers().isEmpty());
}

// A source whose reads wait until the test lets them go, so that an engine
// request stays under way.
class HeldSource : public sheaf::DataSource {
public:
    explicit HeldSource(QByteArray bytes) : _bytes(std::move(bytes)) {}
    qint64 length() const override { return _bytes.size(); }
    QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override
    {
        // Counts the reads that have arrived and is not lowered again, so a value above 0 tells
        // the test that a request has reached the source.
        ++waiting;
        // The local copy keeps the latch alive for as long as this read waits on it.
        const std::shared_ptr<Latch> gate = _gate;
        co_await gate->wait();
        // QByteArray::mid stops at the end of the data, so a read that runs past it gives fewer
        // bytes, or none.
        co_return _bytes.mid(offset, count);
    }
    void letGo() { _gate->release(); }
    int waiting = 0;

private:
    QByteArray _bytes;
    std::shared_ptr<Latch> _gate = std::make_shared<Latch>();
};

// A session made for a job follows its cancellation: the request under way
// ends as cancelled and so does every later one, while a session made
// outside the job is not reached; disposing the job's session still works.
TEST_F(PdfServiceTest, AJobsEngineSessionFollowsItsCancellationAlone)
{
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    const JobContext job(scope, {});
    EXPECT_FALSE(EngineCancelToken::of(JobContext()));
    auto followed = PdfOutputFrame::session(job);
    auto free = PdfOutputFrame::session(JobContext());
    const QByteArray bytes = testing::numberedPdf(2);
    auto held = std::make_shared<HeldSource>(bytes);
    auto freeHeld = std::make_shared<HeldSource>(bytes);
    auto opening = followed->open(held);
    auto freeOpening = free->open(freeHeld);
    // The cancellation has to wait until both sessions are really reading; before that it would
    // only test a request that had not begun.
    ASSERT_TRUE(testing::waitUntil([&] { return held->waiting > 0 && freeHeld->waiting > 0; }));
    // Cancelled while the reads are still held, and only then let go, so the open cannot finish
    // before the cancellation.
    scope->token->cancel();
    held->letGo();
    freeHeld->letGo();
    EXPECT_THROW(runTask(opening.toTask()), sheaf::PdfCancelled);
    const auto freeDoc = runTask(freeOpening.toTask());
    EXPECT_EQ(freeDoc->pageCount(), 2);
    // This source is not let go at all, so the open can end only through the cancellation.
    auto again = followed->open(std::make_shared<HeldSource>(bytes));
    EXPECT_THROW(runTask(again.toTask()), sheaf::PdfCancelled);
    runTask(PdfOutputFrame::disposeQuietly(freeDoc));
    runTask(followed->dispose());
    runTask(free->dispose());
}

JobTask<QString> givenName(QString output)
{
    co_return output;
}

// An edit that changes nothing, for tests that look at what happens around it.
JobTask<void> keepPages(std::shared_ptr<sheaf::PdfEditor>)
{
    co_return;
}

// An edit names its output once the readable copy is made, and the repaired
// copy goes when the edit ends, whether it wrote its output or failed.
TEST_F(PdfServiceTest, AnEditOfACopyNamesItsOutputAfterTheCopyAndLeavesNoCopy)
{
    const QString input = path("broken.pdf");
    writeFileBytes(input, brokenPageTreePdf());
    ReadableCopies copies(storage.get());
    const QString output = lib(QStringLiteral("PDFs/edited.pdf"));
    QDir().mkpath(QFileInfo(output).absolutePath());
    QStringList atNaming;
    const PdfOutputFrame::OutputName name = [&] {
        // Records which temporary files exist at the moment the name is asked for. Finding the
        // repaired copy and nothing else shows that the copy comes before the name, and the name
        // before the staging file.
        atNaming = leftovers();
        return givenName(output);
    };
    EXPECT_EQ(runTask(PdfOutputFrame::editCopy(&copies, input, name, &keepPages, JobContext())), output);
    ASSERT_EQ(atNaming.size(), 1);
    EXPECT_TRUE(atNaming.first().contains(QLatin1String("page-tree-fixed")));
    EXPECT_EQ(testing::engineView(output).pageCount, 2);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    mergedIn = photoInput("one.pdf", 1);
    // The first output is removed, so that the later check for a missing file speaks about the
    // failed edit.
    QFile::remove(output);
    // Adding a page makes three out of two. This edit declares no change of the page count, so
    // verification refuses it.
    EXPECT_EQ(messageOf([&] { runTask(PdfOutputFrame::editCopy(&copies, input, name, &appendPages, JobContext())); }),
              currentL10n()->coreErrEngineInvalid());
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// True for either kind of cancellation, the job's or the engine's, since which one surfaces
// depends on where the work was stopped. A normal return or another exception gives false.
bool isCancellation(const std::function<void()>& run)
{
    try {
        run();
    } catch (const JobCancelled&) {
        return true;
    } catch (const sheaf::PdfCancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST_F(PdfServiceTest, CancellingWhileTheLookIsSampledOrCheckedEndsTheJobAsCancelled)
{
    const QString input = photoInput("look.pdf", 2);
    // Sampled without a cancelled job, so that the check further down has something valid to
    // compare with.
    const ContentSample sample = runTask(ContentSample::of(input, 2, {}, JobContext()));
    ASSERT_EQ(sample.stats.size(), 2u);

    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    // Cancelled before any work begins, so the result does not depend on timing.
    scope->token->cancel();
    // Neither swallowed into an unusable sample nor taken for a look problem
    // that would start the safe retry.
    const JobContext job(scope, {});
    EXPECT_TRUE(isCancellation([&] { runTask(ContentSample::of(input, 2, {}, job)); }));
    EXPECT_TRUE(isCancellation([&] { runTask(sample.check(input, 1, std::nullopt, job)); }));
}

// The output's look checked in two halves drawn at once gives the verdict
// of the pages drawn in order: a page gone blank in either half is named,
// and with one in each the first half's (the earlier page) wins. Told the
// page count, either way fails a file with another.
TEST_F(PdfServiceTest, TheLookCheckedInTwoHalvesNamesThePageADrawInOrderNames)
{
    // Up to six pages are all sampled, so with five a blank page cannot fall between the samples.
    const int pages = 5;
    // Builds the same photos from the same seeds each time, with a white page at each listed
    // index, so the blanks are the only difference from the input.
    const auto pdfWithBlanks = [&](const QString& name, const QList<int>& blanks) {
        QImage white(300, 424, QImage::Format_RGB888);
        white.fill(Qt::white);
        QList<PdfImagePage> list;
        for (int i = 0; i < pages; ++i) {
            list.append(blanks.contains(i) ? testing::jpegPage(white, 90)
                                           : testing::photoPage(quint32(i + 1), 300, 424, 90));
        }
        const QString file = path(name);
        writeFileBytes(file, PdfImageWriter::build(list));
        return file;
    };
    const QString input = pdfWithBlanks("look.pdf", {});
    const ContentSample sample = runTask(ContentSample::of(input, pages, {}, JobContext()));
    ASSERT_EQ(sample.stats.size(), size_t(pages));
    // Indexes count from 0 and the messages from 1, so index 3 is named "page 4". The space at the
    // end keeps "page 1" from matching a longer number.
    const struct {
        QList<int> blanks;
        QString named; // empty: passes
    } cases[] = {
        {{}, {}},
        {{1}, QStringLiteral("page 2 ")},
        {{3}, QStringLiteral("page 4 ")},
        {{4}, QStringLiteral("page 5 ")},
        {{0, 3}, QStringLiteral("page 1 ")},
        {{3, 4}, QStringLiteral("page 4 ")},
    };
    int k = 0;
    for (const auto& c : cases) {
        const QString output = pdfWithBlanks(QStringLiteral("out-%1.pdf").arg(k++), c.blanks);
        for (int passes : {1, 2}) {
            SCOPED_TRACE(c.named.toStdString() + " in " + std::to_string(passes) + " passes");
            QString named;
            try {
                runTask(sample.check(output, passes, std::nullopt, JobContext()));
            } catch (const ContentMismatch& mismatch) {
                named = mismatch.text();
                EXPECT_TRUE(named.endsWith(QLatin1String(" is blank"))) << named.toStdString();
            }
            EXPECT_EQ(named.left(c.named.size()), c.named) << named.toStdString();
            // For a case meant to pass, the comparison above is of two empty strings and holds for
            // whatever was named; only this line would notice an unexpected mismatch.
            EXPECT_EQ(named.isEmpty(), c.named.isEmpty()) << named.toStdString();
        }
    }
    // Told the count, a check fails a file with another one.
    for (int passes : {1, 2}) {
        EXPECT_NO_THROW(runTask(sample.check(input, passes, pages, JobContext())));
        try {
            runTask(sample.check(input, passes, pages + 1, JobContext()));
            // Reached only when the check did not throw, which is the failure this case looks for.
            ADD_FAILURE() << "another page count passed";
        } catch (const ContentMismatch& mismatch) {
            EXPECT_EQ(mismatch.text(), QStringLiteral("the file has 5 pages instead of 6"));
        }
    }
}

TEST_F(PdfServiceTest, CancellingACompressionAtAnyStepLeavesNothing)
{
    const QString input = photoInput("look.pdf", 3);
    // Cancelled at different points: while the input's look is sampled,
    // while the engine compresses, while the result's look is checked.
    for (int delayMs : {20, 60, 150, 300, 600}) {
        auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        // The lambda holds the state by shared pointer, so a timer that fires after its round is
        // over still finds a live token and cancels only that round's finished job.
        QTimer::singleShot(delayMs, [scope] { scope->token->cancel(); });
        bool cancelled = false;
        try {
            runTask(service->compress(input, 55, JobContext(scope, {})), 120000);
        } catch (const JobCancelled&) {
            cancelled = true;
        } catch (const sheaf::PdfCancelled&) {
            cancelled = true;
        }
        if (!cancelled) { // finished before the cancellation came
            // A compression that finished in time has left its output in the library; it is
            // removed so that the next round starts with an empty folder.
            for (const QString& name : libraryPdfs()) {
                QFile::remove(lib(QStringLiteral("PDFs/") + name));
            }
            continue;
        }
        EXPECT_TRUE(libraryPdfs().isEmpty()) << delayMs << ' ' << libraryPdfs().join(' ').toStdString();
        // The library must be empty as soon as the cancellation is reported, while temporary files
        // are given time to go.
        ASSERT_TRUE(testing::waitUntil([&] { return leftovers().isEmpty(); })) << delayMs;
    }
}

} // namespace
} // namespace orvel
