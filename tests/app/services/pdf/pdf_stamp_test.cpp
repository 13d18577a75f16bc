/*
 * Stamps images onto generated PDFs through real jobs and judges the result by the outcome, not by
 * the calls made. A test writes its input and a red PNG under path(), runs service->stamp in a
 * job, renders the stamped page and samples pixels where the box should lie. Boxes are fractions
 * of the page as displayed, so the same numbers must hold for turned and cropped pages. Refused
 * and failed runs are checked through the list of PDFs in the library, and leftovers() must be
 * empty once the jobs are done.
 */
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;
using testing::writeFileBytes;

class PdfStampTest : public testing::PdfJobTest {
protected:
    // A red PNG twice as wide as high.
    QString redPng()
    {
        QImage image(40, 20, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it has to be filled before it is saved.
        image.fill(Qt::red);
        const QString file = path("red.png");
        image.save(file, "PNG");
        return file;
    }
};

TEST_F(PdfStampTest, NothingToPlaceLeavesNoOutput)
{
    const QString input = path("five.pdf");
    writeFileBytes(input, testing::whitePagePdf(0, std::nullopt, 5));
    const QString png = redPng();
    const QString nothing = currentL10n()->coreErrNothingToPlace();
    // Four ways to have nothing to place: no stamps, a page past the end, a page below zero and an
    // image file that was never written. Pages count from 0, so 7 lies outside the 0 to 4 of this
    // five-page file.
    const QList<QList<PdfStamp>> lists{
        {},
        {PdfStamp{0, png, {0.1, 0.1, 0.2, 0.1}, 1}, PdfStamp{7, png, {0.1, 0.1, 0.2, 0.1}, 1}},
        {PdfStamp{-1, png, {0.1, 0.1, 0.2, 0.1}, 1}},
        {PdfStamp{0, path("gone.png"), {0.1, 0.1, 0.2, 0.1}, 1}},
    };
    for (const auto& stamps : lists) {
        // The second list also holds a valid stamp for page 0, yet it must fail with the same
        // message. One bad stamp refuses the whole list instead of being skipped.
        EXPECT_EQ(failureOf([&] {
                      job<QString>([&](JobContext context) {
                          return service->stamp(input, stamps, QStringLiteral("signed"), QString(), context);
                      });
                  }),
                  nothing);
    }
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
}

// Stamps land where the preview fractions say, for every turn, with and
// without a crop box: the rendered page is red inside the box and white
// around it.
TEST_F(PdfStampTest, StampsLandWhereThePreviewSays)
{
    const QString png = redPng();
    // Covers 0.2 to 0.6 of the width and 0.3 to 0.5 of the height, measured from the top left of
    // the displayed page.
    const PageRect box{0.2, 0.3, 0.4, 0.2};
    // The crop box runs from corner 100,50 to corner 500,750, so it is 400 by 700 with an origin
    // away from 0,0. A stamp placed without regard to that offset would miss its box.
    for (const std::optional<QByteArray>& crop : {std::optional<QByteArray>(), std::optional<QByteArray>("100 50 500 750")}) {
        for (const int rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(QStringLiteral("rotation %1, crop %2").arg(rotation).arg(crop ? 1 : 0).toStdString());
            // Rotation and crop are both in the name, so the eight rounds do not overwrite each
            // other's input.
            const QString input = path(QStringLiteral("sheet-%1-%2.pdf").arg(rotation).arg(crop ? 1 : 0));
            writeFileBytes(input, testing::whitePagePdf(rotation, crop));
            const QString stamped = job<QString>([&](JobContext context) {
                return service->stamp(input, {PdfStamp{0, png, box, 1}}, QStringLiteral("signed"), QString(), context);
            });
            const auto rendered = runTask(service->renderPage(stamped, 0, 400));
            ASSERT_TRUE(rendered);
            const QImage page = QImage::fromData(*rendered).convertToFormat(QImage::Format_RGB32);
            // Turns page fractions into a pixel. The clamp keeps a fraction of 1 on the last
            // column or row, where the plain product would be one past the end.
            auto at = [&](double fx, double fy) {
                return QColor(page.pixel(std::min(page.width() - 1, int(fx * page.width())),
                                         std::min(page.height() - 1, int(fy * page.height()))));
            };
            const QColor inside = at(box.x + box.width / 2, box.y + box.height / 2);
            EXPECT_GT(inside.red(), 200);
            EXPECT_LT(inside.green(), 60);
            // The probes lie 0.05 outside the four edges: (0.15, 0.4), (0.65, 0.4), (0.4, 0.25)
            // and (0.4, 0.55). Green is what tells white from red here, since both have a high red
            // value.
            for (const auto& [fx, fy] : {std::pair{box.x - 0.05, box.y + 0.1}, std::pair{box.x + box.width + 0.05, box.y + 0.1},
                                         std::pair{box.x + 0.2, box.y - 0.05}, std::pair{box.x + 0.2, box.y + box.height + 0.05}}) {
                EXPECT_GT(at(fx, fy).green(), 200) << fx << "," << fy;
            }
            // The image stands upright: wider than high on the displayed page.
            int left = page.width(), right = -1, top = page.height(), bottom = -1;
            // The bounds start inverted, so the first red pixel sets all four of them. With no red
            // pixel at all, left stays at the page width and the first check below compares 1 with
            // 0.2 and fails.
            for (int y = 0; y < page.height(); ++y) {
                for (int x = 0; x < page.width(); ++x) {
                    const QColor c(page.pixel(x, y));
                    if (c.red() > 200 && c.green() < 60) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            EXPECT_NEAR(double(left) / page.width(), box.x, 0.02);
            EXPECT_NEAR(double(top) / page.height(), box.y, 0.02);
            // right and bottom are the last red pixels themselves, so one is added to get the
            // outer edge. Red columns 80 to 239 on a page 400 pixels wide give 240 / 400 = 0.6.
            EXPECT_NEAR(double(right + 1) / page.width(), box.x + box.width, 0.02);
            EXPECT_NEAR(double(bottom + 1) / page.height(), box.y + box.height, 0.02);
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Two stamps of one image on two turned pages turn it once; the turned
// copy is gone afterwards, also when the edit fails.
TEST_F(PdfStampTest, TurnedCopiesAreMadeOnceAndRemoved)
{
    const QString input = path("sideways.pdf");
    writeFileBytes(input, testing::whitePagePdf(90, std::nullopt, 2));
    const QString png = redPng();
    const QList<PdfStamp> stamps{PdfStamp{0, png, {0.1, 0.1, 0.3, 0.1}, 1}, PdfStamp{1, png, {0.1, 0.1, 0.3, 0.1}, 1}};
    const QString out = job<QString>([&](JobContext context) {
        return service->stamp(input, stamps, QStringLiteral("annotated"), QString(), context);
    });
    // The suffix given to stamp() ends up in the file name behind a hyphen.
    EXPECT_TRUE(QFileInfo(out).fileName().endsWith(QLatin1String("-annotated.pdf")));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // The second image is no picture: the edit fails after the first was turned.
    const QString broken = path("broken.png");
    // Unlike gone.png in the first test, this file exists, so it is the content that makes the
    // edit fail.
    writeFileBytes(broken, "not an image");
    // The successful run above has already put a PDF in the library, so the failed run is compared
    // with this listing and not with an empty one.
    const QStringList before = libraryPdfs();
    EXPECT_ANY_THROW(job<QString>([&](JobContext context) {
        return service->stamp(input, {stamps.at(0), PdfStamp{1, broken, {0.1, 0.1, 0.3, 0.1}, 1}},
                              QStringLiteral("failed"), QString(), context);
    }));
    EXPECT_EQ(libraryPdfs(), before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Two stamp jobs side by side on turned pages: each turns its own copy of the
// image, and each output shows its own stamp only.
TEST_F(PdfStampTest, TwoStampJobsAtOnceKeepTheirOwnImages)
{
    const QString input = path("sideways-sheet.pdf");
    writeFileBytes(input, testing::whitePagePdf(90));
    const QString png = redPng();
    // The two boxes share no area: this one ends at 0.4 across and 0.25 down, the other starts at
    // 0.5 and 0.7. Red in the wrong box can therefore only come from the other job's stamp.
    const PageRect upper{0.1, 0.1, 0.3, 0.15};
    const PageRect lower{0.5, 0.7, 0.3, 0.15};
    // Only submits the job and hands back what runTask waits on. The inner lambda copies box and
    // suffix because they are parameters of this one and are gone once it returns.
    const auto stampJob = [&](PageRect box, QString suffix) {
        return jobs->submit<QString>(QStringLiteral("Stamp"), [this, input, png, box, suffix](JobContext job) {
            return service->stamp(input, {PdfStamp{0, png, box, 1}}, suffix, QString(), job);
        });
    };
    // Both jobs are submitted before either is waited for. Waiting for the first before submitting
    // the second would keep them from overlapping.
    auto first = stampJob(upper, QStringLiteral("upper"));
    auto second = stampJob(lower, QStringLiteral("lower"));
    const QString outputs[2] = {runTask(std::move(first), 180000), runTask(std::move(second), 180000)};
    const PageRect boxes[2] = {upper, lower};
    for (int k = 0; k < 2; ++k) {
        const auto rendered = runTask(service->renderPage(outputs[k], 0, 400));
        ASSERT_TRUE(rendered);
        const QImage page = QImage::fromData(*rendered);
        // Samples the centre of a box, (0.25, 0.175) for upper and (0.65, 0.775) for lower.
        auto red = [&](const PageRect& b) {
            const QColor c(page.pixel(int((b.x + b.width / 2) * page.width()), int((b.y + b.height / 2) * page.height())));
            return c.red() > 200 && c.green() < 60;
        };
        EXPECT_TRUE(red(boxes[k])) << k;
        // With two outputs, 1 - k is the index of the other job's box.
        EXPECT_FALSE(red(boxes[1 - k])) << k;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
