/*
 * Checks redaction and grayscale conversion of PDFs by running the jobs on small generated files
 * and then reading the results back. Page text, raw bytes, inflated objects and rendered pixels
 * are each inspected, because content can be gone from one of these views and still be present in
 * another. Pixel checks take their sample points as fractions of the page and compare input and
 * output rendered with the same settings, with tolerances for lossy images. Most tests end by
 * asserting that no scratch files remain. One test bypasses the service and drives the engine
 * directly to pin down the exact pixels a box covers.
 */
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "support/numbered_pdf.h"

#include "sheaf/io/file_source.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::readFileBytes;
using testing::runTask;
using testing::writeFileBytes;

// Gives a null image when the service returns no PNG. Converting to RGB32 puts both sides of a
// comparison in one pixel layout without alpha.
QImage rendered(PdfService& service, const QString& file, int page)
{
    const auto png = runTask(service.renderPage(file, page, 300));
    return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
}

// Reads the pixel at a fraction of the width and height, measured from the top left corner. On a
// 300 pixel wide image 0.66 gives column 198, while 1.0 gives 300, one past the end, which the
// clamp brings back to 299. There is no lower clamp, so fractions must not be negative and the
// image must not be empty.
QColor at(const QImage& image, double fx, double fy)
{
    return QColor(image.pixel(std::min(image.width() - 1, int(fx * image.width())),
                              std::min(image.height() - 1, int(fy * image.height()))));
}

// Every object of file, unreferenced ones included, decrypted and with its
// streams inflated: what anyone who reads the file's objects could find.
QCoro::Task<QByteArray> everyObjectTask(QString file, QString plain)
{
    // Both names are taken by value so that they live in the coroutine frame across this await;
    // references could dangle once the caller moves on.
    const QByteArray bytes = co_await testing::plainBytesTask(file, plain, true);
    // The file's bytes come first and the inflated streams are appended, so one search of the
    // result covers dictionaries and stream contents alike.
    QByteArray out = bytes;
    // The step of 6 is the length of the keyword. After a stream has been handled, at stands on
    // its "endstream", and searching from 6 further on starts past the "stream" inside that word,
    // which would otherwise be taken for a new stream.
    for (qsizetype at = bytes.indexOf("stream"); at >= 0; at = bytes.indexOf("stream", at + 6)) {
        qsizetype start = at + 6;
        if (bytes.mid(start, 2) == "\r\n") {
            start += 2;
        } else if (bytes.mid(start, 1) == "\n") {
            start += 1;
        } else {
            // The keyword of a real stream is followed by a line break; without one this is just
            // the same letters in other data.
            continue;
        }
        const qsizetype end = bytes.indexOf("endstream", start);
        // With no end marker left in the file, no later stream could be closed either.
        if (end < 0) {
            break;
        }
        // qUncompress wants the inflated size first; any large enough hint does.
        QByteArray zipped("\x00\x10\x00\x00", 4);
        zipped.append(bytes.mid(start, end - start));
        // Data that does not inflate yields an empty array and adds nothing here, but its raw
        // bytes are already in out.
        out.append(qUncompress(zipped));
        at = end;
    }
    co_return out;
}

// Adds input files with one page per word, and a reader that returns one string per page. A page
// without text reads as an empty string, which is how the tests recognise a page that became a
// picture.
class PdfRedrawTest : public testing::PdfJobTest {
protected:
    QString wordsInput(const QString& name, const QStringList& words)
    {
        const QString file = path(name);
        writeFileBytes(file, testing::wordsPdf(words));
        return file;
    }
    QStringList textsOf(const QString& file) { return runTask(testing::pageTextsTask(file)); }
};

TEST_F(PdfRedrawTest, RedactionBurnsTheBoxesInAndLeavesNothingToRead)
{
    const QString input = wordsInput("memo.pdf", {"SECRETWORD", "SECONDPAGE", "THIRDPAGE"});
    const auto hits = job<QList<TextHit>>(
        [&](JobContext context) { return service->findText(input, QStringLiteral("SECRETWORD"), context); });
    // An assertion rather than an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(hits.size(), 1);
    const BurnBox word = hits.front().box;

    QList<std::pair<qint64, qint64>> seen;
    // Page indexes count from zero, and the entries are deliberately out of page order. A box is
    // x, y, width and height as fractions of the page, so the last one spans 0.5 to 0.8 across and
    // 0.6 to 0.7 down, with its centre at 0.65, 0.65.
    const RedactionBoxes boxes{{2, {BurnBox{0.1, 0.1, 0.2, 0.1}}}, {0, {word, BurnBox{0.5, 0.6, 0.3, 0.1}}}};
    const RedactionResult result = job<RedactionResult>([&](JobContext context) {
        return service->redact(
            input, boxes,
            [&](JobProgress p) {
                seen.append({*p.done, *p.total});
            },
            context);
    });
    // The total counts the marked pages, not the three in the file: one report at the start, then
    // one for each page finished.
    EXPECT_EQ(seen, (QList<std::pair<qint64, qint64>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(result.boxes, 3);
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("memo-redacted.pdf"));

    // The marked pages are pictures; the other keeps its text.
    EXPECT_EQ(textsOf(result.file), (QStringList{QString(), QStringLiteral("SECONDPAGE"), QString()}));
    EXPECT_TRUE(job<QList<TextHit>>([&](JobContext context) {
                    return service->findText(result.file, QStringLiteral("SECRETWORD"), context);
                }).isEmpty());
    // A search of the raw bytes sees only what is stored uncompressed; the owner password test
    // below also looks inside the streams.
    const QByteArray bytes = readFileBytes(result.file);
    EXPECT_FALSE(bytes.contains("SECRETWORD"));
    EXPECT_FALSE(bytes.contains("JavaScript"));
    EXPECT_FALSE(bytes.contains("opened"));
    const PdfInspection info = runTask(service->inspect(result.file));
    EXPECT_EQ(info.pageCount, 3);
    EXPECT_FALSE(info.title.has_value());
    EXPECT_FALSE(info.author.has_value());

    // The page looks as before, but for the black boxes.
    const QImage before = rendered(*service, input, 0);
    const QImage after = rendered(*service, result.file, 0);
    // Equal sizes make the same fraction land on the same pixel in both images.
    ASSERT_EQ(before.size(), after.size());
    const QColor burnt = at(after, word.x + word.width / 2, word.y + word.height / 2);
    EXPECT_LT(burnt.lightness(), 20);
    // These points lie outside the second box: 0.75 down, for example, is below its bottom edge at
    // 0.7. The allowance of 24 per channel absorbs the change from drawn page to compressed
    // picture.
    for (const auto& [fx, fy] : {std::pair{0.66, 0.75}, std::pair{0.5, 0.5}, std::pair{0.05, 0.9}}) {
        const QColor was = at(before, fx, fy);
        const QColor is = at(after, fx, fy);
        EXPECT_NEAR(is.red(), was.red(), 24) << fx << "," << fy;
        EXPECT_NEAR(is.blue(), was.blue(), 24) << fx << "," << fy;
    }
    EXPECT_LT(at(after, 0.65, 0.65).lightness(), 20); // the second box on the blue square
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfRedrawTest, RedactionRefusesNoBoxesAndACancelLeavesNothing)
{
    const QString input = wordsInput("plan.pdf", {"ONE", "TWO", "THREE"});
    // Entries without boxes count as no boxes at all. Page 5 does not exist in this file, yet the
    // error is still the one asking for a box.
    const RedactionBoxes none{{2, {}}, {5, {}}};
    EXPECT_EQ(failureOf([&] {
                  job<RedactionResult>([&](JobContext context) {
                      return service->redact(
                          input, none, [](JobProgress) {}, context);
                  });
              }),
              currentL10n()->coreErrDrawBox());

    const RedactionBoxes all{{0, {BurnBox{0, 0, 1, 0.2}}}, {1, {BurnBox{0, 0, 1, 0.2}}}, {2, {BurnBox{0, 0, 1, 0.2}}}};
    EXPECT_THROW(job<RedactionResult>([&](JobContext context) {
                     return service->redact(
                         input, all,
                         [&](JobProgress p) {
                             // Comparing the optional itself is fine when it is empty, as it then
                             // equals no number. Stopping at 2 of 3 cancels with pages already
                             // redrawn, so there is finished work to discard.
                             if (p.done == 2) {
                                 // Relies on the running redaction being first in the job list.
                                 jobs->cancel(jobs->jobs().front()->id);
                             }
                         },
                         context);
                 }),
                 JobCancelled);
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
    // Scratch files may go a little after the cancellation is reported, so this polls, whereas the
    // library must already be empty.
    EXPECT_TRUE(testing::waitUntil([&] { return leftovers().isEmpty(); })) << leftovers().join(' ').toStdString();
}

// Pages rendered on several lanes at once come back each in its own place,
// and a page named twice keeps the boxes of both entries.
TEST_F(PdfRedrawTest, RedactionOfManyPagesKeepsThemInOrderWithAllTheirBoxes)
{
    constexpr int pages = 9;
    const QString input = path("numbered.pdf");
    writeFileBytes(input, testing::numberedPdf(pages));
    RedactionBoxes boxes;
    for (int i = 0; i < pages; ++i) {
        boxes.append({i, {BurnBox{0.6, 0.8, 0.3, 0.1}}});
    }
    // A second entry for page 4. It adds a box but no page, so the result counts 10 boxes on 9
    // pages.
    boxes.append({4, {BurnBox{0.1, 0.5, 0.3, 0.1}}});
    const RedactionResult result = job<RedactionResult>([&](JobContext context) {
        return service->redact(
            input, boxes, [](JobProgress) {}, context);
    });
    EXPECT_EQ(result.boxes, pages + 1);
    EXPECT_EQ(result.pages, pages);
    EXPECT_EQ(textsOf(result.file), QStringList(pages, QString()));

    // The colour at this point, clear of both boxes, serves as each page's identity, since the
    // text that would tell them apart is gone after redaction.
    QList<QColor> before;
    for (int i = 0; i < pages; ++i) {
        before.append(at(rendered(*service, input, i), 0.5, 0.18));
    }
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (int i = 0; i < pages; ++i) {
        const QImage after = rendered(*service, result.file, i);
        const QColor band = at(after, 0.5, 0.18);
        // Picks the closest original colour instead of an equal one, because compression shifts it
        // slightly. Ties keep the lower index, so the check needs the pages to differ in colour
        // here.
        int nearest = 0;
        for (int j = 1; j < pages; ++j) {
            if (distance(band, before.at(j)) < distance(band, before.at(nearest))) {
                nearest = j;
            }
        }
        EXPECT_EQ(nearest, i) << "page " << i;
        EXPECT_LT(at(after, 0.75, 0.85).lightness(), 20) << "page " << i;
        // Tests both directions: the extra box is dark on page 4 and absent from every other page.
        EXPECT_EQ(at(after, 0.2, 0.55).lightness() < 20, i == 4) << "page " << i;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// The engine fills a box from the floor of its left and top edges through one
// pixel past the ceiling of its right and bottom ones, before the JPEG.
TEST_F(PdfRedrawTest, TheEngineBurnsABoxIntoThePagePixelsItCovers)
{
    const QString input = path("blank.pdf");
    writeFileBytes(input, testing::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}));
    // The lambda captures nothing and receives the path as a parameter, so the coroutine does not
    // depend on the closure staying alive.
    const QByteArray jpeg = runTask([](QString file) -> QCoro::Task<QByteArray> {
        auto pdf = sheaf::Pdf::create();
        const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
        auto doc = co_await pdf->open(source);
        sheaf::PdfRenderSize size{200, 200};
        size.jpegQuality = 88;
        // On a 200 pixel square the box has its left edge at 20, top at 40, right at 80 and bottom
        // at 70. With the extra pixel the fill reaches column 81 and row 71.
        size.burn = {sheaf::PdfRect{0.1, 0.2, 0.3, 0.15}};
        auto pages = doc->render(sheaf::PdfPagesSingle{0}, size);
        QByteArray bytes;
        for (auto it = co_await pages.begin(); it != pages.end(); co_await ++it) {
            bytes = (*it).data;
        }
        // The document is disposed before the engine that opened it; the image has been copied
        // into bytes by then.
        co_await doc->dispose();
        co_await pdf->dispose();
        co_return bytes;
    }(input));
    // These two bytes open every JPEG, so this confirms that the engine returned one.
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    const QImage page = QImage::fromData(jpeg).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(200, 200));
    const auto lightness = [&](int x, int y) { return QColor(page.pixel(x, y)).lightness(); };
    // Includes the outermost filled corner at 81, 71. The points expected to stay light are 5 or 6
    // pixels beyond the edges, and both thresholds are loose, because JPEG blurs a hard edge.
    for (const auto& [x, y] : {std::pair{20, 40}, std::pair{81, 71}, std::pair{50, 55}, std::pair{20, 71}}) {
        EXPECT_LT(lightness(x, y), 40) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{15, 55}, std::pair{87, 55}, std::pair{50, 35}, std::pair{50, 77}}) {
        EXPECT_GT(lightness(x, y), 200) << x << "," << y;
    }
}

// Two redactions side by side: each output holds its own pages only, and
// never the other job's unredacted ones.
TEST_F(PdfRedrawTest, TwoRedactionsAtOnceKeepToTheirOwnPages)
{
    const QString alpha = wordsInput("alpha.pdf", {"ALPHAONE", "ALPHATWO", "ALPHATHREE", "ALPHAFOUR"});
    const QString bravo = wordsInput("bravo.pdf", {"BRAVOONE", "BRAVOTWO", "BRAVOTHREE", "BRAVOFOUR"});
    // Page 1 is covered entirely and page 3 only in its top left quarter, yet both must lose all
    // their text, since a marked page is replaced as a whole.
    const RedactionBoxes boxes{{1, {BurnBox{0, 0, 1, 1}}}, {3, {BurnBox{0, 0, 0.5, 0.5}}}};
    const auto redact = [&](QString input) {
        // Input and boxes are captured by value because the job can still be running after this
        // lambda has returned.
        return jobs->submit<RedactionResult>(QStringLiteral("Redact"), [this, input, boxes](JobContext job) {
            return service->redact(
                input, boxes, [](JobProgress) {}, job);
        });
    };
    // Both jobs are submitted before either is awaited; awaiting the first in between would run
    // them one after the other and test nothing shared.
    auto first = redact(alpha);
    auto second = redact(bravo);
    const RedactionResult a = runTask(std::move(first), 180000);
    const RedactionResult b = runTask(std::move(second), 180000);
    EXPECT_EQ(textsOf(a.file), (QStringList{"ALPHAONE", QString(), "ALPHATHREE", QString()}));
    EXPECT_EQ(textsOf(b.file), (QStringList{"BRAVOONE", QString(), "BRAVOTHREE", QString()}));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Grey, but otherwise the pages as they were: their text, and their photo at
// its own resolution rather than a picture of the whole page.
TEST_F(PdfRedrawTest, GrayscaleTurnsTheColoursGreyAndKeepsTextAndImages)
{
    const QString input = path("colour.pdf");
    writeFileBytes(input, testing::wordsAndPhotoPdf({"ALPHA", "BRAVO", "CHARLIE"}, 320, 240));
    QList<qint64> seen;
    const QString out = job<QString>([&](JobContext context) {
        return service->grayscale(
            input, [&](JobProgress p) { seen.append(*p.done); }, context);
    });
    // Unlike redaction, this reports only the start and the end, not each page.
    EXPECT_EQ(seen, (QList<qint64>{0, 3}));
    EXPECT_EQ(QFileInfo(out).fileName(), QStringLiteral("colour-grayscale.pdf"));
    const PdfInspection info = runTask(service->inspect(out));
    ASSERT_EQ(info.pageCount, 3);
    EXPECT_NEAR(info.pages.front().width, 600, 0.5);
    EXPECT_NEAR(info.pages.front().height, 800, 0.5);
    EXPECT_EQ(textsOf(out), (QStringList{"ALPHA", "BRAVO", "CHARLIE"}));
    const QList<QSize> images = runTask(testing::imageSizesTask(out));
    EXPECT_EQ(images, runTask(testing::imageSizesTask(input)));
    // The fixed size guards the comparison above, which would also hold if both files listed no
    // images.
    EXPECT_EQ(images, QList<QSize>(3, QSize(320, 240)));

    const QImage page = rendered(*service, out, 1);
    const QImage colour = rendered(*service, input, 1);
    // Largest gap between neighbouring channels over every seventh pixel in both directions. Pure
    // grey gives 0, and a few steps are allowed for rounding and compression.
    int spread = 0;
    int colourSpread = 0;
    for (int y = 0; y < page.height(); y += 7) {
        for (int x = 0; x < page.width(); x += 7) {
            const QColor c(page.pixel(x, y));
            spread = std::max({spread, std::abs(c.red() - c.green()), std::abs(c.green() - c.blue())});
            const QColor o(colour.pixel(x, y));
            colourSpread = std::max({colourSpread, std::abs(o.red() - o.green()), std::abs(o.green() - o.blue())});
        }
    }
    // Shows that the samples do hit coloured areas in the input; otherwise a low spread in the
    // output would prove nothing.
    EXPECT_GT(colourSpread, 60);
    EXPECT_LE(spread, 6);
    // The blue square is a darker grey where it was, the page around it white.
    EXPECT_LT(at(page, 0.66, 0.75).lightness(), 200);
    EXPECT_GT(at(page, 0.9, 0.95).lightness(), 250);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A redacted owner-protected file stays protected, and no object of it, not
// even an unreferenced one, still holds the redacted text or the metadata.
TEST_F(PdfRedrawTest, RedactionKeepsAnOwnerPasswordAndNoUnredactedPage)
{
    const QString input = path("owner-only.pdf");
    runTask(testing::ownerOnlyCopy(wordsInput("plain.pdf", {"SECRETWORD", "SECONDPAGE"}), input));
    // Proves that the search can find the word in a protected input, so that not finding it in the
    // output means something.
    ASSERT_TRUE(runTask(everyObjectTask(input, path("input-objects.pdf"))).contains("SECRETWORD"));

    const RedactionBoxes boxes{{0, {BurnBox{0, 0, 1, 1}}}};
    const RedactionResult result = job<RedactionResult>([&](JobContext context) {
        return service->redact(
            input, boxes, [](JobProgress) {}, context);
    });
    const PdfInspection info = runTask(service->inspect(result.file));
    EXPECT_TRUE(info.isEncrypted);
    EXPECT_EQ(info.pageCount, 2);
    EXPECT_FALSE(info.title.has_value());
    EXPECT_EQ(textsOf(result.file), (QStringList{QString(), QStringLiteral("SECONDPAGE")}));
    const QByteArray objects = runTask(everyObjectTask(result.file, path("output-objects.pdf")));
    // The same control for the output: the untouched page's text must be found, which shows that
    // its streams were really decrypted and inflated.
    EXPECT_TRUE(objects.contains("SECONDPAGE"));
    EXPECT_FALSE(objects.contains("SECRETWORD"));
    EXPECT_FALSE(objects.contains("JavaScript"));
    // The password itself must not end up as readable text in the file.
    EXPECT_FALSE(readFileBytes(result.file).contains("owner-secret"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Pages redrawn as pictures keep an owner password's protection.
TEST_F(PdfRedrawTest, GrayscaleKeepsAnOwnerPassword)
{
    const QString plain = photoInput("plain.pdf", 2);
    const QString input = path("owner-only.pdf");
    runTask(testing::ownerOnlyCopy(plain, input));
    const QString out = job<QString>([&](JobContext context) {
        return service->grayscale(
            input, [](JobProgress) {}, context);
    });
    const PdfInspection info = runTask(service->inspect(out));
    EXPECT_TRUE(info.isEncrypted);
    EXPECT_EQ(info.pageCount, 2);
    EXPECT_FALSE(readFileBytes(out).contains("owner-secret"));
    const QImage page = rendered(*service, out, 0);
    const QColor c = at(page, 0.5, 0.4);
    // In a grey pixel the channels are equal, up to a small compression error.
    EXPECT_NEAR(c.red(), c.blue(), 6);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
