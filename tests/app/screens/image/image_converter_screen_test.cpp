// The converter and its format picker: three photos converted to WebP and to
// TIFF (the engine writes no AVIF) and read back, the picker's notes by
// format and quality, and picks that replace the selection.
#include "image_screen_fixture.h"

#include "screens/image/format_picker.h"
#include "screens/image/image_converter_screen.h"
#include "ui/kit/labeled_slider.h"

#include <QImageReader>
#include <QSlider>

using namespace orvel;
using namespace orvel::testing;

namespace image_converter_screen_test {
namespace {

// Drives the converter through the real window: openWith hands over files written under "photos/",
// chips and the slider are worked as a user works them, and the results are read back from the
// screen. runAndWait presses the action and returns once the job has ended, so outputs() is read
// only after it. A chip click empties outputs(), which fixes the order inside a round: choose the
// format, run, then inspect. Pointers and counts that later lines depend on are checked with
// ASSERT, which ends the test before a null or a short list is used.
class ImageConverterScreenTest : public ImageScreenTest {};

TEST_F(ImageConverterScreenTest, ConvertsThreeImagesToWebPAndTiff)
{
    // Three source formats and three different sizes, so a swapped or repeated result shows up.
    // The order matters: sizes[i] below is matched to outputs()[i].
    const QStringList inputs{savedImage(QStringLiteral("one.jpg"), noisyPhoto(320, 240, 1), "JPG"),
                             savedImage(QStringLiteral("two.png"), fourColours(200, 100), "PNG"),
                             savedImage(QStringLiteral("three.bmp"), fourColours(64, 64), "BMP")};
    auto* screen = openWith<ImageConverterScreen>(ToolId::imageConverter, inputs);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->files(), inputs);
    EXPECT_EQ(screen->format(), QStringLiteral("png"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Convert 3 images"));

    const QList<QSize> sizes{{320, 240}, {200, 100}, {64, 64}};
    for (const QString& format : {QStringLiteral("webp"), QStringLiteral("tiff")}) {
        screen->formatPicker()->chipFor(format)->click();
        EXPECT_EQ(screen->format(), format);
        ASSERT_TRUE(runAndWait(screen)) << format.toStdString();
        EXPECT_EQ(newestJobError(), QString());
        // ASSERT rather than EXPECT, because the loop indexes three outputs and a shorter list
        // would be read past its end.
        ASSERT_EQ(screen->outputs().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString output = screen->outputs()[i];
            EXPECT_EQ(QFileInfo(output).suffix(), format);
            EXPECT_TRUE(QFileInfo(output).completeBaseName().endsWith(QStringLiteral("-converted")));
            QImageReader reader(output);
            // The handler looks at the content before the reader names a format, so PNG data under
            // a .webp name would fail here. It is asked before read(), after which the reader may
            // have no image left to identify.
            EXPECT_EQ(QString::fromLatin1(reader.format()), format == QLatin1String("tiff") ? "tiff" : "webp");
            EXPECT_EQ(reader.read().size(), sizes[i]) << output.toStdString();
        }
        EXPECT_NE(doneSheet(screen), nullptr);
    }
    // The picked PNG keeps its colours through the lossless formats.
    const QImage two(screen->outputs()[1]);
    // These outputs come from the TIFF round, the last of the loop. In a 200 × 100 picture (10,
    // 10) lies well inside the red quadrant, and the mask drops the alpha byte from the
    // comparison.
    EXPECT_EQ(two.pixel(10, 10) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
}

TEST_F(ImageConverterScreenTest, PickerNotesFollowFormatAndQuality)
{
    auto* screen = openWith<ImageConverterScreen>(ToolId::imageConverter);
    ASSERT_NE(screen, nullptr);
    FormatPicker* picker = screen->formatPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->chipFor(QStringLiteral("png"))->isChecked());
    // isHidden() reads the slider's own flag; isVisible() would also be false if a parent were not
    // on screen.
    EXPECT_TRUE(picker->qualitySlider()->isHidden());
    EXPECT_TRUE(picker->shownNotes().isEmpty());

    picker->chipFor(QStringLiteral("jpg"))->click();
    EXPECT_FALSE(picker->qualitySlider()->isHidden());
    EXPECT_EQ(picker->qualitySlider()->valueText(), QStringLiteral("90%"));
    EXPECT_EQ(picker->shownNotes(), (QStringList{QStringLiteral("Recommended quality: photos and text stay sharp."),
                                                 QStringLiteral("JPEG has no transparency: see-through areas turn white.")}));
    // The values sit one slider step either side of each change of note: 45 and 50 around the
    // first, 70 and 75 around the second.
    const struct {
        int quality;
        const char* note;
    } qualities[] = {{45, "Low quality: small text and fine detail may become unreadable."},
                     {50, "Smaller file; fine detail softens a little."},
                     {70, "Smaller file; fine detail softens a little."},
                     {75, "Recommended quality: photos and text stay sharp."}};
    // WebP adds no transparency note as JPEG does, so the list holds the quality note alone.
    picker->chipFor(QStringLiteral("webp"))->click();
    for (const auto& q : qualities) {
        // The slider counts steps of five from 30, so 45 is position 3 and 75 is position 9.
        picker->qualitySlider()->slider()->setValue((q.quality - 30) / 5);
        EXPECT_EQ(screen->quality(), q.quality);
        EXPECT_EQ(picker->shownNotes(), QStringList{QString::fromUtf8(q.note)}) << q.quality;
    }
    picker->chipFor(QStringLiteral("gif"))->click();
    EXPECT_TRUE(picker->qualitySlider()->isHidden());
    EXPECT_EQ(picker->shownNotes(), QStringList{QStringLiteral("GIF keeps only 256 colours, so photos lose quality.")});
    picker->chipFor(QStringLiteral("ico"))->click();
    EXPECT_EQ(picker->shownNotes(),
              QStringList{QString::fromUtf8("Icons are limited to 256 × 256 px; larger images are scaled down.")});
}

TEST_F(ImageConverterScreenTest, PicksReplaceAndChoosingTheSameChipClearsTheResult)
{
    const QString a = savedImage(QStringLiteral("a.png"), fourColours(20, 20), "PNG");
    const QString b = savedImage(QStringLiteral("b.png"), fourColours(20, 20), "PNG");
    auto* screen = openWith<ImageConverterScreen>(ToolId::imageConverter, {a});
    ASSERT_NE(screen, nullptr);
    // A finished run comes first, so that there is a result for the chip to clear.
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    // PNG is already the chosen format: the click changes no value, yet the outputs must go.
    screen->formatPicker()->chipFor(QStringLiteral("png"))->click();
    EXPECT_TRUE(screen->outputs().isEmpty());
    screen->takeFiles({b});
    EXPECT_EQ(screen->files(), QStringList{b});
    // With the last file gone the button is disabled and its label falls back from a count to the
    // singular.
    screen->removeFile(0);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Convert image"));
}

} // namespace
} // namespace image_converter_screen_test
