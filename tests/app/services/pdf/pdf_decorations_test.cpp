/*
 * Runs the PDF service's page numbers, watermarks, cropping, password and repair operations as
 * jobs over small generated files and checks what ends up in the output. A test writes its input
 * under the fixture's temporary folder, passes a service call to job, and gets back the path of
 * the new file. That file is then judged by its name, the text read back from its pages, rendered
 * pixels or its raw bytes. Refused calls are compared with the localized message the user would
 * see. The password test alone fills the log list shared at the top of the file, by swapping Qt's
 * message handler for a while.
 */
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/pdf/page_number_style.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/ops/pdf_sugar.h"

#include "support/numbered_pdf.h"

#include <QCryptographicHash>
#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::engineView;
using testing::readFileBytes;
using testing::runTask;

// Qt takes a plain function pointer as message handler, which cannot carry captured state, so the
// messages go to a list outside the fixture. The list outlives a test, so it has to be cleared
// before each capture.
QStringList logged;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); }

// Adds pixel checks to the job fixture: rendered turns a page into an image, and at samples it by
// fractions of the width and height, so the checks do not depend on the rendered size.
class PdfDecorationsTest : public testing::PdfJobTest {
protected:
    QImage rendered(const QString& file, int page = 0)
    {
        const auto png = runTask(service->renderPage(file, page, 300));
        // Gives a null image when the service returns no picture. RGB32 has no alpha, so the
        // colour checks compare opaque pixels.
        return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
    }
    static QColor at(const QImage& image, double fx, double fy)
    {
        // The clamp keeps a fraction of 1.0 inside the image: on a 400 pixel wide picture int(1.0
        // * 400) is 400, one past the last column, and becomes 399.
        return QColor(image.pixel(std::min(image.width() - 1, int(fx * image.width())),
                                  std::min(image.height() - 1, int(fy * image.height()))));
    }
};

TEST_F(PdfDecorationsTest, PageNumberLabels)
{
    // The total, 12, shows in the pageOf style only; the other styles leave it out. A prefix goes
    // before the whole decorated number, so the dashed style gives the prefix, then dash, number,
    // dash.
    EXPECT_EQ(pageNumberLabel(PageNumberStyle::plain, {}, 7, 12), QStringLiteral("7"));
    EXPECT_EQ(pageNumberLabel(PageNumberStyle::pageOf, {}, 7, 12), QStringLiteral("Page 7 of 12"));
    EXPECT_EQ(pageNumberLabel(PageNumberStyle::dashed, QStringLiteral("A-"), 3, 9), QStringLiteral("A-\u2013 3 \u2013"));
}

TEST_F(PdfDecorationsTest, NumberedPagesReadBackTheirLabels)
{
    const QString input = path("sheet.pdf");
    testing::writeFileBytes(input, testing::whitePagePdf(0, std::nullopt, 2));
    // The prefixes cover ASCII, accented Latin, none at all and Cyrillic, because a label must be
    // readable as text again whatever script it uses.
    const struct {
        PageNumberStyle style;
        const char* prefix;
    } cases[] = {
        {PageNumberStyle::plain, "Seite "},
        {PageNumberStyle::pageOf, "Größe · "},
        {PageNumberStyle::dashed, ""},
        {PageNumberStyle::dashed, "Лист "},
    };
    for (const auto& c : cases) {
        const QString prefix = QString::fromUtf8(c.prefix);
        const QString numbered = job<QString>([&](JobContext context) {
            return service->pageNumbers(input, sheaf::PdfCorner::bottomRight, 0, prefix, 1, 12, c.style, context);
        });
        const QStringList pages = runTask(testing::pageTextsTask(numbered));
        // The expected text comes from pageNumberLabel itself, so this checks that drawing and
        // reading back lose nothing; the wording is pinned in the test above. For the second case
        // the pages must read as the prefix followed by "Page 1 of 2" and "Page 2 of 2".
        EXPECT_EQ(pages, (QStringList{pageNumberLabel(c.style, prefix, 1, 2), pageNumberLabel(c.style, prefix, 2, 2)}))
            << pages.join(QStringLiteral(" | ")).toStdString();
        // Every case numbers the same input, so the output is removed before the next round.
        QFile::remove(numbered);
    }
}

TEST_F(PdfDecorationsTest, PasswordSetThenRemovedKeepsThePagesAndNeverShowsThePassword)
{
    const auto l10n = currentL10n();
    const QString input = photoInput("report.pdf", 2);
    const QString secret = QStringLiteral("Tr0ub4dor&3-secret");
    // Three characters are refused as too short. This runs before the log capture starts and uses
    // a different password from the one searched for later.
    EXPECT_EQ(failureOf([&] {
                  job<QString>(
                      [&](JobContext context) { return service->protect(input, QStringLiteral("abc"), context); });
              }),
              l10n->coreErrPasswordShort());

    logged.clear();
    // From here until the old handler is put back, messages are collected and not passed on. The
    // span covers protecting, both refused unlocks, the good unlock and the flushes.
    const auto previous = qInstallMessageHandler(&keepLog);
    const QString locked = job<QString>([&](JobContext context) { return service->protect(input, secret, context); },
                                        QStringLiteral("Protect"));
    EXPECT_EQ(QFileInfo(locked).fileName(), QStringLiteral("report-protected.pdf"));
    // It asks for the password when opened.
    try {
        engineView(locked);
        // Reached only if the engine opens the file without a password. It records a failure and
        // lets the rest of the test run.
        ADD_FAILURE() << "opened without a password";
    } catch (const sheaf::PdfError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).toLower().contains(QLatin1String("password")));
    }

    // A wrong password: the engine's refusal, and no output.
    EXPECT_THROW(
        job<QString>([&](JobContext context) { return service->unlock(locked, QStringLiteral("wrong-one"), context); }),
        sheaf::PdfEngineError);
    // An empty password gets the request to enter one, not the engine's refusal that a wrong
    // password gets.
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&](JobContext context) { return service->unlock(locked, QString(), context); });
              }),
              l10n->coreErrEnterPassword());
    const QString open = job<QString>([&](JobContext context) { return service->unlock(locked, secret, context); },
                                      QStringLiteral("Unlock"));
    EXPECT_EQ(QFileInfo(open).fileName(), QStringLiteral("report-protected-unlocked.pdf"));
    EXPECT_EQ(engineView(open).pageCount, 2);
    // Just the protected and the unlocked copy: the two refused unlocks must not have added a PDF
    // beside them.
    EXPECT_EQ(QDir(QFileInfo(locked).absolutePath()).entryList(QStringList{QStringLiteral("*.pdf")}, QDir::Files).size(), 2) << locked.toStdString();
    // History and preferences have to be on disk before the folder is searched below, or a
    // password written late would be missed.
    runTask(jobs->flushHistory());
    runTask(prefs->flush());
    qInstallMessageHandler(previous);

    // Nowhere in clear: not in the files, the log, the job history or the preferences.
    EXPECT_FALSE(readFileBytes(locked).contains(secret.toUtf8()));
    EXPECT_FALSE(readFileBytes(open).contains(secret.toUtf8()));
    EXPECT_FALSE(logged.join('\n').contains(secret));
    for (const auto& entry : jobs->jobs()) {
        EXPECT_FALSE(entry->title.contains(secret));
    }
    // Hidden files and subfolders are included, so stores and temporary files under the folder are
    // searched too. PDFs are skipped here; the two outputs were searched above.
    QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QLatin1String(".pdf"))) {
            EXPECT_FALSE(readFileBytes(file).contains(secret.toUtf8())) << file.toStdString();
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfDecorationsTest, ChecksComeBeforeAnyOutput)
{
    const auto l10n = currentL10n();
    const QString input = photoInput("a4.pdf", 1);
    // Cropping has two separate refusals: a margin of 0 is no valid margin, while 150 is a valid
    // number but too much for this page.
    EXPECT_EQ(
        failureOf([&] { job<QString>([&](JobContext context) { return service->cropMargins(input, 0, context); }); }),
        l10n->coreErrMargin());
    EXPECT_EQ(
        failureOf([&] { job<QString>([&](JobContext context) { return service->cropMargins(input, 150, context); }); }),
        l10n->coreErrCropTooLarge());
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&](JobContext context) {
                      // Text made of spaces alone counts as no text.
                      return service->textWatermark(input, QStringLiteral("   "), sheaf::PdfCorner::topLeft, false, 24,
                                                    0.5, 0, context);
                  });
              }),
              l10n->pdfWatermarkEnterText());
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&](JobContext context) {
                      return service->imageWatermark(input, path("gone.png"), sheaf::PdfCorner::topLeft, 24, 0.5, 0.2,
                                                     context);
                  });
              }),
              l10n->coreErrWatermarkImageGone());
    // The file exists but holds no picture. The user gets the same message as for a missing one.
    testing::writeFileBytes(path("not-an-image.png"), "nothing here");
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&](JobContext context) {
                      return service->imageWatermark(input, path("not-an-image.png"), sheaf::PdfCorner::topLeft, 24,
                                                     0.5, 0.2, context);
                  });
              }),
              l10n->coreErrWatermarkImageGone());
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&](JobContext context) {
                      return service->pageNumbers(path("missing.pdf"), sheaf::PdfCorner::bottomRight, 0, {}, 1, 12,
                                                  PageNumberStyle::plain, context);
                  });
              }),
              l10n->coreErrSelectedFileGone());
    // None of the refused calls may have left a PDF in the library.
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
}

TEST_F(PdfDecorationsTest, OwnerPasswordOnlyFilesStayProtected)
{
    const QString plain = photoInput("plain.pdf", 2);
    const QString input = path("owner-only.pdf");
    // A file with only an owner password opens without asking for one but is still encrypted.
    // Repair can therefore read it, and must not hand back an unprotected copy.
    runTask(testing::ownerOnlyCopy(plain, input));
    const QByteArray before = QCryptographicHash::hash(readFileBytes(input), QCryptographicHash::Sha256);
    const auto repaired = job<RepairResult>([&](JobContext context) {
        return service->repair(
            input, [](JobProgress) {}, context);
    });
    EXPECT_FALSE(repaired.rasterized);
    EXPECT_TRUE(runTask(service->inspect(repaired.file)).isEncrypted);
    // The hash shows that repair left the source file byte for byte as it was.
    EXPECT_EQ(QCryptographicHash::hash(readFileBytes(input), QCryptographicHash::Sha256), before);
}

TEST_F(PdfDecorationsTest, CropWatermarksAndNumbersRunThroughTheEngine)
{
    const QString input = path("sheet.pdf");
    testing::writeFileBytes(input, testing::whitePagePdf(0, std::nullopt, 4)); // 600 x 800 points

    // 100 points off each side: 400 x 600 are left.
    const QString cropped = job<QString>([&](JobContext context) { return service->cropMargins(input, 100, context); });
    EXPECT_EQ(QFileInfo(cropped).fileName(), QStringLiteral("sheet-cropped.pdf"));
    EXPECT_EQ(engineView(cropped).pageCount, 4);
    const QImage small = rendered(cropped);
    // An uncropped page would give 600 / 800 = 0.75, well outside the tolerance around 0.667.
    EXPECT_NEAR(double(small.width()) / small.height(), 400.0 / 600, 0.01);

    // A red logo, twice as wide as high, in the bottom right corner.
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    logo.save(path("logo.png"));
    const QString marked = job<QString>([&](JobContext context) {
        return service->imageWatermark(input, path("logo.png"), sheaf::PdfCorner::bottomRight, 24, 1, 0.22, context);
    });
    EXPECT_EQ(QFileInfo(marked).fileName(), QStringLiteral("sheet-logo.pdf"));
    // First and last page. The logo is 0.22 * 600 = 132 points wide and, at two to one, 66 high,
    // which is 0.0825 of 800. The margin of 24 is 0.04 of the width and 0.03 of the height, so the
    // left edge is at 1 - 0.04 - 0.22 = 0.74 and the top at 1 - 0.03 - 0.0825 = 0.8875. The first
    // point lies inside; the other two lie just left of it and just above it, where the page must
    // still be white.
    for (const int page : {0, 3}) {
        const QImage image = rendered(marked, page);
        // x 0.74, y 0.8875, width 0.22, height 0.0825 of the page.
        EXPECT_GT(at(image, 0.85, 0.93).red(), 200);
        EXPECT_LT(at(image, 0.85, 0.93).green(), 60);
        EXPECT_GT(at(image, 0.70, 0.93).green(), 200);
        EXPECT_GT(at(image, 0.85, 0.86).green(), 200);
    }

    const QString watermarked = job<QString>([&](JobContext context) {
        return service->textWatermark(input, QStringLiteral("  DRAFT "), sheaf::PdfCorner::topLeft, true, 40, 2, 30,
                                      context);
    });
    EXPECT_EQ(QFileInfo(watermarked).fileName(), QStringLiteral("sheet-watermarked.pdf"));
    for (const QString& text : runTask(testing::pageTextsTask(watermarked))) {
        EXPECT_TRUE(text.contains(QLatin1String("DRAFT"))) << text.toStdString();
    }

    const QString numbered = job<QString>([&](JobContext context) {
        return service->pageNumbers(input, sheaf::PdfCorner::bottomRight, 1, {}, 1, 60, PageNumberStyle::pageOf,
                                    context);
    });
    EXPECT_EQ(QFileInfo(numbered).fileName(), QStringLiteral("sheet-numbered.pdf"));
    // The first page is left out and not counted: of four pages, the second reads "Page 1 of 3".
    EXPECT_EQ(runTask(testing::pageTextsTask(numbered)),
              (QStringList{QString(), QStringLiteral("Page 1 of 3"), QStringLiteral("Page 2 of 3"), QStringLiteral("Page 3 of 3")}));
    // The label sits in the bottom right corner: dark pixels there only.
    const QImage last = rendered(numbered, 3);
    bool inked = false;
    // Searches the bottom tenth and the right 40 percent of the page. One dark pixel is enough,
    // since the exact place of the glyphs depends on the font.
    for (int y = int(last.height() * 0.9); y < last.height(); ++y) {
        for (int x = int(last.width() * 0.6); x < last.width(); ++x) {
            inked = inked || QColor(last.pixel(x, y)).lightness() < 200;
        }
    }
    EXPECT_TRUE(inked);
    EXPECT_GT(at(last, 0.2, 0.1).lightness(), 250);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// The logo on every page is one image in the file, whatever the number of
// pages: the output grows by about one picture.
TEST_F(PdfDecorationsTest, ALogoOnEveryPageIsOneImageInTheFile)
{
    const QString input = path("six.pdf");
    testing::writeFileBytes(input, testing::whitePagePdf(0, std::nullopt, 6));
    ASSERT_TRUE(testing::photo(400, 300, 3).save(path("logo.png")));
    const qint64 logoBytes = QFileInfo(path("logo.png")).size();
    // With a small logo the size limit below would prove little, so the test stops here if the
    // picture compresses too well.
    ASSERT_GT(logoBytes, 100000); // noisy enough to show in the output's size

    const QString marked = job<QString>([&](JobContext context) {
        return service->imageWatermark(input, path("logo.png"), sheaf::PdfCorner::topLeft, 24, 1, 0.3, context);
    });
    // Dictionaries can sit in compressed streams, so the count is made on a plain copy. The key
    // may be written with or without a space; one dictionary matches one spelling, so the sum is
    // the number of images.
    const QByteArray plain = runTask(testing::plainBytesTask(marked, path("plain.pdf")));
    EXPECT_EQ(plain.count("/Subtype/Image") + plain.count("/Subtype /Image"), 1);
    // Six separate copies would add about six times the logo's size, far over this limit.
    EXPECT_LT(QFileInfo(marked).size() - QFileInfo(input).size(), 2 * logoBytes);
    // Each of the six pages still has to show the picture at full size, so sharing it did not drop
    // it from a page.
    EXPECT_EQ(runTask(testing::imageSizesTask(marked)), QList<QSize>(6, QSize(400, 300)));
    for (const int page : {0, 5}) {
        // The logo starts 24 points in, at 0.04 across and 0.03 down, and covers 0.3 of the width,
        // so this point falls inside it.
        EXPECT_LT(at(rendered(marked, page), 0.15, 0.1).lightness(), 250) << page;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Numbers on every page share one font object, Latin or not.
TEST_F(PdfDecorationsTest, PageNumbersShareOneFont)
{
    const QString input = path("long.pdf");
    testing::writeFileBytes(input, testing::whitePagePdf(0, std::nullopt, 30));
    const struct {
        const char* prefix;
        // Latin labels use the standard Helvetica; the Cyrillic prefix needs an embedded font,
        // which is recognised by its descriptor's name. Either must appear once for all 30 pages.
        const char* font;
    } cases[] = {{"Page ", "/BaseFont/Helvetica"}, {"Лист ", "/FontName/OrvelHiddenText"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const QString numbered = job<QString>([&](JobContext context) {
            return service->pageNumbers(input, sheaf::PdfCorner::bottomRight, 0, QString::fromUtf8(c.prefix), 1, 12,
                                        PageNumberStyle::plain, context);
        });
        const QByteArray plain = runTask(testing::plainBytesTask(numbered, path("plain.pdf")));
        EXPECT_EQ(plain.count(c.font), 1);
        // Index 29 is the last page, which must read "Page 30" or its Cyrillic counterpart. If
        // pages were missing, value would give an empty string and the comparison would fail
        // without a crash.
        EXPECT_EQ(runTask(testing::pageTextsTask(numbered)).value(29), QString::fromUtf8(c.prefix) + QStringLiteral("30"));
        QFile::remove(numbered);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
