/*
 * Turns pictures into PDF pages, takes embedded pictures out of a PDF, and converts office
 * documents to PDF and back. The tests with a fixture write their inputs to files, run the
 * conversion as a job and read the outcome back by its name, page sizes, pixels or text. Refused
 * inputs are compared by their localized message, and the library is searched for files that
 * should not be there. The page layout is a calculation of its own and is tested without jobs or
 * files.
 */
#include "pdf_job_fixture.h"

#include "../office/office_fixture.h"
#include "support/numbered_pdf.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::readFileBytes;
using testing::runTask;
using testing::writeFileBytes;

class PdfConvertTest : public testing::PdfJobTest {
protected:
    // QImage picks the format from the extension, so the name alone decides whether a PNG or a
    // JPEG is written.
    QString picture(const QString& name, int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = path(name);
        image.save(file);
        return file;
    }
    // Searches the library and its subfolders by a wildcard on the file name. The iterator
    // promises no order, so the list is good for counting and for messages, not for picking a file
    // by index.
    QStringList libraryFiles(const QString& pattern) const
    {
        QStringList out;
        QDirIterator it(storage->libraryRoot(), QStringList{pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out.append(it.next());
        }
        return out;
    }
};

TEST(PdfImageLayoutTest, ImagesFillOrFitAnA4Page)
{
    // A picture that is fitted takes the full page width here and is centred in height. At 1000 x
    // 1000 it is 595 points wide and high, which leaves (842 - 595) / 2 = 123.5 above. At 10000 x
    // 1 the height would be 842 / 10000 = 0.0842, so the lower limit of 0.5 applies.
    const struct {
        int width, height;
        ImagePageLayout layout;
    } cases[] = {
        {1000, 1414, {595, 842, {0, 0, 595, 842}}},             // within 3 % of A4: covers the page
        {1414, 1000, {842, 595, {0, 0, 842, 595}}},
        {1000, 1000, {595, 842, {0, 123.5, 595, 595}}},         // square: a portrait page
        {3000, 1000, {842, 595, {0, (595 - 842.0 / 3) / 2, 842, 842.0 / 3}}},
        {0, 0, {595, 842, {0, 0, 595, 842}}},                   // unreadable size: the whole page
        {10000, 1, {842, 595, {0, (595 - 0.5) / 2, 842, 0.5}}}, // a hairline keeps half a point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const ImagePageLayout got = PdfService::imagePageLayout(c.width, c.height);
        EXPECT_EQ(got.pageWidth, c.layout.pageWidth);
        EXPECT_EQ(got.pageHeight, c.layout.pageHeight);
        // The place of the picture comes from divisions, so it is compared within a tolerance,
        // while the page sizes are whole numbers and must match exactly.
        EXPECT_NEAR(got.image.x, c.layout.image.x, 1e-9);
        EXPECT_NEAR(got.image.y, c.layout.image.y, 1e-9);
        EXPECT_NEAR(got.image.width, c.layout.image.width, 1e-9);
        EXPECT_NEAR(got.image.height, c.layout.image.height, 1e-9);
    }
}

TEST_F(PdfConvertTest, ImagesBecomeOnePageEach)
{
    // An empty list is refused with a message of its own instead of giving a PDF without pages.
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&](JobContext context) {
                      return service->imagesToPdf({}, {std::nullopt, "PDFs", {}, "x.pdf", {}}, context);
                  });
              }),
              currentL10n()->coreErrChooseOneImage());

    // One picture for each kind of page: 300 x 200 is fitted on a landscape page, 100 x 141 is
    // close enough to A4 to cover a portrait one, and 4000 x 1000 is the only one above the cap
    // set below.
    const QStringList images{picture("wide.png", 300, 200, Qt::red), picture("a4.jpg", 100, 141, Qt::blue),
                             picture("huge.png", 4000, 1000, Qt::green)};
    ImagesToPdfOptions options;
    options.name = QStringLiteral("album.pdf");
    options.maxLongSide = 1000;
    const QString out =
        job<QString>([&](JobContext context) { return service->imagesToPdf(images, options, context); });
    EXPECT_EQ(QFileInfo(out).fileName(), QStringLiteral("album.pdf"));
    const PdfInspection info = runTask(service->inspect(out));
    ASSERT_EQ(info.pageCount, 3);
    EXPECT_EQ(std::pair(info.pages[0].width, info.pages[0].height), std::pair(842.0, 595.0));
    EXPECT_EQ(std::pair(info.pages[1].width, info.pages[1].height), std::pair(595.0, 842.0));
    EXPECT_EQ(std::pair(info.pages[2].width, info.pages[2].height), std::pair(842.0, 595.0));
    const auto png = runTask(service->renderPage(out, 2, 400));
    ASSERT_TRUE(png);
    const QImage page = QImage::fromData(*png);
    // On a page of 842 x 595 the 4000 x 1000 picture is 210.5 points high and lies from 192.25 to
    // 402.75. The middle of the page is therefore green, and a point a tenth of the way down is
    // outside it.
    const QColor middle(page.pixel(page.width() / 2, page.height() / 2));
    EXPECT_GT(middle.green(), 200);
    // White is high in green as well; only the low red shows that the picture and not the bare
    // page was hit.
    EXPECT_LT(middle.red(), 60);
    const QColor above(page.pixel(page.width() / 2, page.height() / 10)); // fitted: white above and below
    EXPECT_GT(above.red(), 200);

    // Into a given file, without touching the library.
    ImagesToPdfOptions at;
    // With a target given the result has exactly this path, with no name from the library and no
    // counter.
    at.at = path("scan.pdf");
    EXPECT_EQ(job<QString>([&](JobContext context) { return service->imagesToPdf({images[1]}, at, context); }),
              path("scan.pdf"));
    EXPECT_EQ(runTask(service->inspect(path("scan.pdf"))).pageCount, 1);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A photo stored sideways with an EXIF orientation is turned upright even
// without a cap: 200 x 100 stored, 100 x 200 shown, so a portrait page.
TEST_F(PdfConvertTest, ExifOrientationIsAppliedWithoutACap)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg = testing::jpegOf(image, 90);
    const QByteArray exif = QByteArray::fromHex("FFE10022"
                                                "457869660000"             // "Exif" and two zero bytes
                                                "4D4D002A00000008"         // big-endian TIFF, first directory at 8
                                                "0001"                     // one entry
                                                "011200030000000100060000" // orientation 6: turn 90 degrees clockwise
                                                "00000000");
    // The segment goes right behind the two bytes that start a JPEG. Its length field, 0x0022 =
    // 34, counts itself and the 32 bytes after it: 6 + 8 + 2 + 12 + 4. A change to the entries has
    // to change the length too.
    jpeg.insert(2, exif);
    writeFileBytes(path("sideways.jpg"), jpeg);
    ImagesToPdfOptions options;
    options.name = QStringLiteral("upright.pdf");
    const QString out = job<QString>(
        [&](JobContext context) { return service->imagesToPdf({path("sideways.jpg")}, options, context); });
    const PdfInspection info = runTask(service->inspect(out));
    ASSERT_EQ(info.pageCount, 1);
    // Taken as stored, 200 x 100 would give a landscape page of 842 x 595.
    EXPECT_EQ(std::pair(info.pages[0].width, info.pages[0].height), std::pair(595.0, 842.0));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfConvertTest, EmbeddedImagesAreSavedInOrderOrRefused)
{
    const QString input = photoInput("scan.pdf", 2);
    QList<JobProgress> seen;
    const QStringList files = job<QStringList>([&](JobContext context) {
        return service->extractEmbeddedImages(
            input, [&](JobProgress p) { seen.append(p); }, context);
    });
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("scan-image1.jpg"));
    EXPECT_EQ(QFileInfo(files[1]).fileName(), QStringLiteral("scan-image2.jpg"));
    EXPECT_TRUE(readFileBytes(files[1]).startsWith("\xFF\xD8"));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].done, 2);
    // The number of pictures is not announced, so progress can only count up; whoever shows it has
    // to cope without a total.
    EXPECT_FALSE(seen[1].total.has_value());
    EXPECT_EQ(seen[1].step, JobStep::image);

    const QString blank = path("blank.pdf");
    writeFileBytes(blank, testing::whitePagePdf(0));
    EXPECT_EQ(failureOf([&] {
                  job<QStringList>([&](JobContext context) {
                      return service->extractEmbeddedImages(
                          blank, [](JobProgress) {}, context);
                  });
              }),
              currentL10n()->coreErrNoEmbeddedImages());
    // The refusal must not leave an empty or half-made picture behind.
    EXPECT_TRUE(libraryFiles(QStringLiteral("blank-image*")).isEmpty());

    // A cancelled extraction takes back what it wrote.
    EXPECT_ANY_THROW(job<QStringList>([&](JobContext context) {
        return service->extractEmbeddedImages(
            input, [&](JobProgress) { jobs->cancel(jobs->jobs().front()->id); }, context);
    }));
    // The two files are those of the first extraction, which the cancelled one must not touch. The
    // count is waited for, as the clean-up may end after the job has already thrown.
    EXPECT_TRUE(testing::waitUntil([&] { return libraryFiles(QStringLiteral("scan-image*")).size() == 2; }))
        << libraryFiles(QStringLiteral("scan-image*")).join(' ').toStdString();
}

TEST_F(PdfConvertTest, OfficeInputsAreCheckedByName)
{
    const auto l10n = currentL10n();
    // The extension is in capitals, yet the expected message speaks of ".doc": the check does not
    // depend on case. The ODT starts like a ZIP and is still refused, since the name decides here.
    writeFileBytes(path("Old.DOC"), "old bytes");
    writeFileBytes(path("notes.odt"), "PK\x03\x04 odt");
    writeFileBytes(path("a.docx"), "");
    const struct {
        const char* file;
        QString text;
    } cases[] = {
        {"Old.DOC", l10n->coreErrOldFormat(QStringLiteral(".doc"), QStringLiteral(".docx"))},
        {"notes.odt", l10n->coreErrChooseOffice()},
        {"a.docx", l10n->coreErrFileEmpty()},
        {"gone.xlsx", l10n->coreErrSelectedFileGone()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(failureOf([&] {
                      job<QString>([&](JobContext context) { return service->officeToPdf(path(c.file), {}, context); });
                  }),
                  c.text);
    }
    EXPECT_TRUE(libraryPdfs().isEmpty());

    // What the converter wrote must be a ZIP container.
    writeFileBytes(path("flat.docx"), "%PDF-1.7 not an office file");
    // Two bytes are too few to judge, so this counts as no file, just like a missing one. The text
    // above is long enough but starts wrongly and is called invalid. The last file passes with a
    // ZIP start and no real archive behind it, so only the beginning is looked at.
    writeFileBytes(path("short.docx"), "PK");
    writeFileBytes(path("zip.docx"), "PK\x03\x04rest");
    EXPECT_EQ(failureOf([&] { runTask(PdfConvert::verifyOffice(path("flat.docx"))); }),
              l10n->coreErrConverterInvalid());
    EXPECT_EQ(failureOf([&] { runTask(PdfConvert::verifyOffice(path("short.docx"))); }),
              l10n->coreErrConverterNoFile());
    EXPECT_EQ(failureOf([&] { runTask(PdfConvert::verifyOffice(path("missing.docx"))); }),
              l10n->coreErrConverterNoFile());
    EXPECT_EQ(failureOf([&] { runTask(PdfConvert::verifyOffice(path("zip.docx"))); }), QStringLiteral("no error"));
}

TEST_F(PdfConvertTest, OfficeDocumentsBecomePdfsAndBack)
{
    const QString document = path("Budget.docx");
    writeFileBytes(document, testing::docx("Quarterly figures"));
    // Counts calls of the callback and not warnings: it gets a list, so at most one call is
    // expected however many warnings there are.
    int warned = 0;
    const QString pdf = job<QString>([&](JobContext context) {
        return service->officeToPdf(
            document, [&](const QList<sheaf::PdfConversionWarning>&) { ++warned; }, context);
    });
    EXPECT_EQ(QFileInfo(pdf).fileName(), QStringLiteral("Budget.pdf"));
    EXPECT_LE(warned, 1);
    EXPECT_TRUE(runTask(testing::pageTextsTask(pdf)).join(' ').contains(QStringLiteral("Quarterly figures")));
    // The same document converted again must not replace the first PDF, so the second one gets a
    // counter.
    const QString again = job<QString>([&](JobContext context) { return service->officeToPdf(document, {}, context); });
    EXPECT_EQ(QFileInfo(again).fileName(), QStringLiteral("Budget (2).pdf"));

    const QString report = path("report.pdf");
    writeFileBytes(report, testing::wordsPdf({"FIRSTPAGE", "SECONDPAGE"}));
    const QString docx = job<QString>([&](JobContext context) {
        return service->pdfToOffice(report, sheaf::PdfDocumentFormat::docx, {}, true, context);
    });
    EXPECT_EQ(QFileInfo(docx).fileName(), QStringLiteral("report.docx"));
    EXPECT_TRUE(readFileBytes(docx).startsWith("PK"));
    // Kept layout: the office suite shows each PDF page as a page of its own.
    const QString shown = job<QString>([&](JobContext context) { return service->officeToPdf(docx, {}, context); });
    // The separator shows the page breaks: had both words landed on one page, no bar would stand
    // between them.
    EXPECT_EQ(runTask(testing::pageTextsTask(shown)).join(QLatin1Char('|')).toStdString(), "FIRSTPAGE|SECONDPAGE");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
