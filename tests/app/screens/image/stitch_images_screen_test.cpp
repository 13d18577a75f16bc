// The stitch screen as a user works it: three pictures side by side with a
// 20 px gap, their order dragged, the joined JPEG read back.
#include "image_screen_fixture.h"

#include "screens/image/stitch_images_screen.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

#include <QSlider>

using namespace orvel;
using namespace orvel::testing;

namespace stitch_images_screen_test {
namespace {

class StitchImagesScreenTest : public ImageScreenTest {
protected:
    // Saved as PNG, which is lossless, so the pictures go into the stitching with their exact
    // colours. The path of the saved file is returned.
    QString solid(const QString& name, QColor colour, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return savedImage(name, image, "PNG");
    }
};

TEST_F(StitchImagesScreenTest, ThreeSideBySideWithAGap)
{
    const QString red = solid(QStringLiteral("red.png"), Qt::red, {100, 80});
    const QString green = solid(QStringLiteral("green.png"), Qt::green, {100, 80});
    const QString blue = solid(QStringLiteral("blue.png"), Qt::blue, {100, 80});
    auto* screen = openWith<StitchImagesScreen>(ToolId::stitchImages, {red, green, blue});
    ASSERT_NE(screen, nullptr);
    // The screen starts out vertical, so the test has to switch to get the pictures side by side.
    EXPECT_TRUE(screen->vertical());
    EXPECT_TRUE(screen->primaryButton()->isEnabled());

    // The first moved to the end: second, third, first.
    screen->moveFile(0, 2);
    EXPECT_EQ(screen->files(), (QStringList{green, blue, red}));
    screen->setVertical(false);
    // The slider counts in tenths of a pixel: 200 stands for a gap of 20.
    screen->gapSlider()->slider()->setValue(200); // 20 px
    EXPECT_EQ(StitchImagesScreen::gapPixels(screen->gap()), 20);
    EXPECT_EQ(screen->gapSlider()->valueText(), QStringLiteral("20 px"));

    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    // The name comes from the first picture in the new order, green, and not from the first one
    // opened.
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("green-stitched.jpg"));
    const QImage joined(output);
    // Three widths of 100 and two gaps of 20 make 340; there is no gap at the outer edges.
    ASSERT_EQ(joined.size(), QSize(340, 80));
    // The pictures start at x 0, 120 and 240, so 50, 170 and 290 are their middles, far from the
    // edges where JPEG blends neighbouring colours.
    EXPECT_TRUE(near(joined.pixel(50, 40), qRgb(0, 255, 0)));
    EXPECT_TRUE(near(joined.pixel(170, 40), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(joined.pixel(290, 40), qRgb(255, 0, 0)));
    EXPECT_NE(doneSheet(screen), nullptr);

    // Switching the layout hides the result.
    screen->setVertical(true);
    EXPECT_TRUE(screen->outputs().isEmpty());
}

TEST_F(StitchImagesScreenTest, NeedsTwoImagesAndRoundsTheGap)
{
    const QString one = solid(QStringLiteral("one.png"), Qt::red, {10, 10});
    auto* screen = openWith<StitchImagesScreen>(ToolId::stitchImages, {one});
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    // Files taken later are added to the list, and the same file may stand in it twice; both
    // entries count towards the two that a run needs.
    screen->takeFiles({one});
    EXPECT_EQ(screen->files(), (QStringList{one, one}));
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
    // A half is rounded up, so 12.5 gives 13, while 12.4 goes down to 12.
    EXPECT_EQ(StitchImagesScreen::gapPixels(12.5), 13);
    EXPECT_EQ(StitchImagesScreen::gapPixels(12.4), 12);
    EXPECT_EQ(StitchImagesScreen::gapPixels(0), 0);
}

} // namespace
} // namespace stitch_images_screen_test
