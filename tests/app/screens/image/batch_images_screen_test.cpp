// The batch screen as a user works it: ten camera photos with location data
// made 800 px wide JPEGs without metadata, checked with the engine and with
// ImageMagick; the small-width question; picks that append.
#include "image_screen_fixture.h"

#include "screens/image/batch_images_screen.h"
#include "screens/image/format_picker.h"

#include <QCheckBox>

using namespace orvel;
using namespace orvel::testing;

namespace batch_images_screen_test {
namespace {

class BatchImagesScreenTest : public ImageScreenTest {};

TEST_F(BatchImagesScreenTest, TenPhotosBecome800PixelJpegsWithoutMetadata)
{
    QStringList inputs;
    for (int i = 0; i < 10; ++i) {
        inputs << cameraPhoto(QStringLiteral("trip-%1.jpg").arg(i), noisyPhoto(1200, 900, unsigned(i)));
        // Proves the location data is there to begin with; otherwise the hasGps check on the
        // output would pass without anything having been stripped.
        ASSERT_TRUE(readImageInfo(inputs.last()).hasGps);
    }
    auto* screen = openWith<BatchImagesScreen>(ToolId::batchImages, inputs);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->widthText(), QStringLiteral("1920"));
    EXPECT_EQ(screen->format(), QStringLiteral("jpg"));
    EXPECT_EQ(screen->quality(), 82);
    EXPECT_TRUE(screen->stripSwitch()->isChecked());
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Process 10 images"));

    // Replaces the preset 1920. Only the width is given, and the height follows the ratio of the
    // input: 800 * 900 / 1200 = 600.
    typeInto(screen->widthField(), QStringLiteral("800"));
    ASSERT_TRUE(runAndWait(screen, 120000));
    EXPECT_EQ(newestJobError(), QString());
    // Must stop the test on a mismatch, because the loop below indexes outputs() up to 9.
    ASSERT_EQ(screen->outputs().size(), 10);
    EXPECT_EQ(screen->resultNote(), QStringLiteral("10 images processed."));
    for (int i = 0; i < 10; ++i) {
        const QString output = screen->outputs()[i];
        SCOPED_TRACE(output.toStdString());
        // Output i has to come from input i, so this also checks that the results keep the order
        // of the picked files.
        EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("trip-%1-batch.jpg").arg(i));
        const ImageInfo info = readImageInfo(output);
        EXPECT_EQ(info.width, 800);
        EXPECT_EQ(info.height, 600);
        EXPECT_FALSE(info.hasExif);
        EXPECT_FALSE(info.hasGps);
        if (i == 0) {
            const QString described = identifyVerbose(output);
            // An empty description skips this second opinion, and the test then rests on
            // readImageInfo alone.
            if (!described.isEmpty()) {
                EXPECT_TRUE(described.contains(QStringLiteral("Geometry: 800x600")));
                EXPECT_FALSE(described.contains(QStringLiteral("exif:"))) << described.toStdString();
            }
        }
    }
    EXPECT_NE(doneSheet(screen), nullptr);
}

TEST_F(BatchImagesScreenTest, OnlyAVerySmallWidthAsks)
{
    const struct {
        // The question is asked for widths from 1 to 639. Zero, an empty field and -5 lie below
        // 640 too, yet must not ask.
        const char* text;
        bool asks;
    } cases[] = {{"1920", false}, {"639", true}, {"640", false}, {"0", false}, {"", false}, {"1", true}, {"-5", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(BatchImagesScreen::asksAboutWidth(BatchImagesScreen::widthOf(QString::fromLatin1(c.text))), c.asks)
            << c.text;
    }

    const QString a = savedImage(QStringLiteral("a.png"), fourColours(900, 300), "PNG");
    auto* screen = openWith<BatchImagesScreen>(ToolId::batchImages, {a});
    ASSERT_NE(screen, nullptr);
    typeInto(screen->widthField(), QStringLiteral("300"));
    // Taken before the click, so a job started in spite of the dismissed question would show as a
    // higher count.
    const int jobs = jobCount();
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10000));
    EXPECT_EQ(dialogText(), QStringLiteral("Very small width"));
    dismissDialog();
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), jobs);
    EXPECT_EQ(libraryFiles(), QStringList());

    // The width is still 300, so the second click has to ask again: dismissing the question is not
    // remembered as an answer.
    screen->formatPicker()->chipFor(QStringLiteral("png"))->click();
    screen->primaryButton()->click();
    answer(QStringLiteral("Continue anyway"));
    // Waiting for !busy() alone could end before the job has begun, so the count must rise first.
    ASSERT_TRUE(waitUntil([&] { return jobCount() > jobs && !screen->busy(); }, 30000));
    ASSERT_EQ(screen->outputs().size(), 1);
    // 900x300 brought to a width of 300 gives 300 * 300 / 900 = 100 for the height.
    EXPECT_EQ(QImage(screen->outputs().first()).size(), QSize(300, 100));
    EXPECT_EQ(screen->resultNote(), QStringLiteral("1 image processed."));

    // Removing an image is a change: the result goes; a pick appends, duplicates kept.
    screen->takeFiles({a});
    EXPECT_TRUE(screen->outputs().isEmpty());
    EXPECT_EQ(screen->files(), (QStringList{a, a}));
    // Removal goes by position, so one of the two equal paths stays in the list.
    screen->removeFile(0);
    EXPECT_EQ(screen->files(), QStringList{a});
}

} // namespace
} // namespace batch_images_screen_test
