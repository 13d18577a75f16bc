/*
 * Drives the crop screen from its margin slider to the job's end, once with a margin that fits and
 * once with one too large. The first test follows margin, text and warning as the slider moves,
 * then runs the job and measures the saved PDF. The second checks that a refused margin ends in a
 * dialog and leaves no output. Both set the margin through slideTo before starting the job, since
 * the screen opens at 18 pt.
 */
#include "pdf_tool_fixture.h"

#include "screens/pdf/crop_pdf_screen.h"
#include "ui/kit/labeled_slider.h"

#include <QSlider>

using namespace orvel;
using namespace orvel::testing;

namespace {

class CropPdfScreenTest : public PdfToolTest {
protected:
    // Moves the margin slider as a user drags it, to points.
    static void slideTo(CropPdfScreen* screen, double points)
    {
        QSlider* slider = screen->marginSlider()->slider();
        // Maps 2 to 90 points onto the slider's steps: 18 pt lies 16/88 of the way along, 90 pt at
        // the maximum.
        slider->setValue(int(std::lround((points - 2) / 88 * slider->maximum())));
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(CropPdfScreenTest, TrimsTheMarginFromEveryPageAndSaysHowMuch)
{
    const QString input = writePdf(QStringLiteral("scan.pdf"), numberedPdf(2));
    auto* screen = openScreen<CropPdfScreen>(ToolId::cropPdf, input);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->margin(), 18);
    // The slider shows the margin that is trimmed, as the summary gives it (18 pt is 6.35 mm).
    EXPECT_EQ(screen->marginSlider()->valueText(), QStringLiteral("6.3 mm"));
    EXPECT_FALSE(screen->warnsOfLargeMargin());
    slideTo(screen, 36);
    EXPECT_EQ(screen->margin(), 36);
    EXPECT_EQ(screen->marginSlider()->valueText(), QStringLiteral("12.7 mm"));
    EXPECT_TRUE(screen->warnsOfLargeMargin());
    slideTo(screen, 18);
    EXPECT_FALSE(screen->warnsOfLargeMargin());
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Crop margins"));

    DoneSheet* done = runToSheet(screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->request().message, QStringLiteral("Trimmed 18 pt (6.3 mm) from every edge."));
    ASSERT_EQ(done->request().outputs.size(), 1);
    const QString cropped = done->request().outputs[0];
    EXPECT_EQ(QFileInfo(cropped).fileName(), QStringLiteral("scan-cropped.pdf"));
    EXPECT_EQ(libraryPdfs(), QStringList{cropped});
    EXPECT_EQ(pagesOf(cropped), QStringLiteral("p1 p2"));
    // Page index 1 is the second page, so a crop of the first page alone would not pass. Two
    // margins of 18 pt give 559.28 / 805.89, about 0.694. An untrimmed page has about 0.707,
    // outside the tolerance of 0.01.
    const QImage page = QImage::fromData(*runTask(services->pdf()->renderPage(cropped, 1, 400)));
    EXPECT_NEAR(double(page.width()) / page.height(), (595.28 - 36) / (841.89 - 36), 0.01);
}

TEST_F(CropPdfScreenTest, AMarginTooLargeForThePageFailsInTheJobWithItsMessage)
{
    const QList<PdfImagePage> imagePages{jpegPage(photo(40, 40, 3), 80, 200, 200)};
    const QString input = writePdf(QStringLiteral("stamp.pdf"), PdfImageWriter::build(imagePages));
    auto* screen = openScreen<CropPdfScreen>(ToolId::cropPdf, input);
    ASSERT_NE(screen, nullptr);
    // The slider's end: 90 pt from both sides takes 180 pt off the width and the height.
    slideTo(screen, 90);
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 20000));
    EXPECT_EQ(dialogText("orvelDialogContent"),
              QStringLiteral("These margins are too big for this PDF. Choose smaller margins."));
    EXPECT_EQ(services->jobs()->jobs().last()->status, JobStatus::failed);
    EXPECT_TRUE(libraryPdfs().isEmpty());
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
}
