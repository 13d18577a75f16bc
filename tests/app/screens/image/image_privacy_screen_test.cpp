// The privacy screen as a user works it: a camera photo with its EXIF
// orientation and GPS location handed over and read without a tap, then a
// clean copy that carries none of it (checked with the engine and with
// ImageMagick) while the original stays as it was.
#include "image_screen_fixture.h"

#include "core/formatters.h"
#include "screens/image/image_privacy_screen.h"

using namespace orvel;
using namespace orvel::testing;

namespace image_privacy_screen_test {
namespace {

// Hands a photo to the privacy screen, waits for the facts it reads by itself, and then has it
// write a copy without the metadata. Reading and cleaning both run in the background, so the tests
// wait for facts() to be filled and busy() to end before they look at the rows or press the
// action. The action depends on that reading: with no file, or with one that could not be read,
// the button stays disabled. The copy is judged apart from the original, whose facts stay on
// screen after the run.
class ImagePrivacyScreenTest : public ImageScreenTest {};

TEST_F(ImagePrivacyScreenTest, ShowsWhatThePhotoCarriesAndMakesACleanCopy)
{
    // Orientation 6 marks a picture that is shown after a quarter turn, so 400 × 300 stored pixels
    // are reported as 300 × 400.
    const QString photo = cameraPhoto(QStringLiteral("beach.jpg"), noisyPhoto(400, 300), 6);
    const QByteArray before = readBytes(photo);
    auto* screen = openWith<ImagePrivacyScreen>(ToolId::imagePrivacy, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->facts().has_value() && !screen->busy(); }, 10000));
    const QList<std::pair<QString, QString>> facts{
        {QStringLiteral("Dimensions"), QString::fromUtf8("300 × 400 px")},
        {QStringLiteral("File size"), formatBytes(before.size())},
        {QStringLiteral("Camera details (EXIF)"), QStringLiteral("Found")},
        {QStringLiteral("GPS location"), QStringLiteral("Found")},
    };
    // Compared as a whole list, so the order of the rows counts as well as their labels and
    // values.
    EXPECT_EQ(screen->shownFacts(), facts);
    EXPECT_TRUE(screen->primaryButton()->isEnabled());

    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString clean = screen->outputs().first();
    EXPECT_EQ(QFileInfo(clean).fileName(), QStringLiteral("beach-clean.jpg"));
    EXPECT_EQ(screen->resultNote(), QStringLiteral("Pixels are identical; hidden details were removed."));
    // The copy is checked in three ways: by the engine's own reader, by a search through the raw
    // bytes, and by ImageMagick where it is installed.
    const ImageInfo info = readImageInfo(clean);
    EXPECT_FALSE(info.hasExif);
    EXPECT_FALSE(info.hasGps);
    // The copy must keep its upright size even though the EXIF that carried the orientation is
    // gone.
    EXPECT_EQ(QSize(info.width, info.height), QSize(300, 400));
    const QByteArray cleaned = readBytes(clean);
    // These three texts open the EXIF, XMP and Photoshop blocks of a JPEG. Searching the bytes
    // also finds a block that a reader would skip over.
    EXPECT_FALSE(cleaned.contains("Exif"));
    EXPECT_FALSE(cleaned.contains("http://ns.adobe.com/xap/1.0/"));
    EXPECT_FALSE(cleaned.contains("Photoshop 3.0"));
    // The report names the file, whose random folder may spell any word.
    const QString described = identifyVerbose(clean).remove(QFileInfo(clean).absolutePath());
    // An empty report means ImageMagick is not installed or printed nothing; the test then rests
    // on the two checks above.
    if (!described.isEmpty()) {
        EXPECT_FALSE(described.contains(QStringLiteral("exif:"))) << described.toStdString();
        EXPECT_FALSE(described.contains(QStringLiteral("GPS"))) << described.toStdString();
        EXPECT_FALSE(described.contains(QStringLiteral("xmp"), Qt::CaseInsensitive));
        EXPECT_FALSE(described.contains(QStringLiteral("iptc"), Qt::CaseInsensitive));
    }
    // The facts still describe the picked photo, which is untouched.
    EXPECT_EQ(screen->shownFacts(), facts);
    EXPECT_EQ(readBytes(photo), before);
    EXPECT_NE(doneSheet(screen), nullptr);
}

TEST_F(ImagePrivacyScreenTest, APngWithoutMetadataStillGetsACleanCopy)
{
    const QString png = savedImage(QStringLiteral("plain.png"), fourColours(30, 20), "PNG");
    auto* screen = openWith<ImagePrivacyScreen>(ToolId::imagePrivacy);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    // The other way in: the screen was opened empty, and the file arrives afterwards as a pick
    // does.
    screen->takeFiles({png});
    ASSERT_TRUE(waitUntil([&] { return screen->facts().has_value() && !screen->busy(); }, 10000));
    // Rows 2 and 3 are the EXIF and GPS rows. value() gives an empty pair when the list is too
    // short, so a missing row fails the comparison instead of crashing.
    EXPECT_EQ(screen->shownFacts().value(2).second, QStringLiteral("None"));
    EXPECT_EQ(screen->shownFacts().value(3).second, QStringLiteral("None"));
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    // PNG is lossless, so the pixel, which lies in the red quadrant, must match exactly.
    EXPECT_EQ(QImage(screen->outputs().first()).pixel(2, 2), QImage(png).pixel(2, 2));
}

TEST_F(ImagePrivacyScreenTest, AnUnreadablePhotoShowsNoFactsAndCannotBeCleaned)
{
    // A small file whose header claims 10,000,000,000 pixels, so it has to be refused by its
    // claimed size.
    const QString bad = photoFile(QStringLiteral("claims.png"), pngClaiming(100'000, 100'000));
    auto* screen = openWith<ImagePrivacyScreen>(ToolId::imagePrivacy, {bad});
    ASSERT_NE(screen, nullptr);
    // Nothing is pressed here: the refusal comes from the reading that starts with the hand-over.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10000));
    EXPECT_TRUE(dialogTexts().contains(currentL10n()->coreErrImageTooManyPixels())) << dialogTexts().toStdString();
    dismissDialog();
    EXPECT_FALSE(screen->facts().has_value());
    // The pick itself is kept although it could not be read, so having a file is not enough to
    // enable the action.
    EXPECT_EQ(screen->file(), bad);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_EQ(libraryFiles(), QStringList());
}

} // namespace
} // namespace image_privacy_screen_test
