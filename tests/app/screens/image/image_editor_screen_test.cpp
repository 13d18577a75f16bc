// The image editor as a user works it: a picture handed over by the
// launcher, turned, mirrored, brightened and resized, saved into the library
// and read back; the questions a big resize asks; and files the engine
// refuses, each with its own message and nothing written.
#include "image_screen_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "screens/image/format_picker.h"
#include "screens/image/image_editor_screen.h"
#include "ui/kit/labeled_slider.h"

#include <QCheckBox>
#include <QImageReader>
#include <QSlider>
#include <QToolButton>

using namespace orvel;
using namespace orvel::testing;

namespace image_editor_screen_test {
namespace {

// Works the editor through its own controls and checks three things: the state it reports, the
// preview, and the saved file read back from the library. Tool buttons are found by object name,
// sliders are moved by position, and sizes are typed as text. A run may be held back by a question
// about the size, so those cases click the primary button and handle the dialog themselves, while
// the others use runAndWait. Several static functions of the screen are also checked directly from
// tables, without opening a window.
class ImageEditorScreenTest : public ImageScreenTest {
protected:
    ImageEditorScreen* openEditor(const QStringList& files = {})
    {
        auto* screen = openWith<ImageEditorScreen>(ToolId::imageEditor, files);
        // A fatal ASSERT needs a function returning void, so this only records the failure;
        // callers assert on the returned pointer before using it.
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    static void press(ImageEditorScreen* screen, const char* name)
    {
        auto* tile = screen->findChild<QToolButton*>(QString::fromLatin1(name));
        // ASSERT leaves only this helper: the test is marked as failed but goes on after the call.
        ASSERT_NE(tile, nullptr) << name;
        tile->click();
        QApplication::processEvents();
    }

    // Moves a continuous slider to value as a drag does.
    static void slide(LabeledSlider* slider, double value, double min, double max)
    {
        QSlider* s = slider->slider();
        // Turns a value back into a slider position, taking the slider to start at 0: 1.2 between
        // 0.5 and 1.5 is 0.7 of the maximum. Rounding avoids landing one step low when the product
        // falls just under a whole number.
        s->setValue(int(std::lround((value - min) / (max - min) * s->maximum())));
        QApplication::processEvents();
    }
};

TEST_F(ImageEditorScreenTest, TurnsMirrorsBrightensAndResizesIntoANewFile)
{
    const QString input = savedImage(QStringLiteral("quarters.png"), fourColours(200, 100), "PNG");
    // Kept to prove at the end that editing never touched the picked file.
    const QByteArray before = readBytes(input);
    ImageEditorScreen* screen = openEditor({input});
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->format(), QStringLiteral("png"));
    // The picture is loaded after the screen opens, so the preview has to be there before its
    // pixels can be compared.
    ASSERT_TRUE(waitUntil([&] { return screen->preview() && !screen->preview()->picture().isNull(); }, 10000));

    // Turn first, then mirror. Clockwise brings blue to the top left and red to the top right; the
    // mirror swaps them and leaves green bottom left and grey bottom right, the corners checked
    // below.
    press(screen, "imageEditRotate");
    press(screen, "imageEditFlip");
    slide(screen->brightnessSlider(), 1.2, 0.5, 1.5);
    // Only the width is given, so the height has to come from the kept proportions.
    typeInto(screen->widthField(), QStringLiteral("50"));
    EXPECT_EQ(screen->quarterTurns(), 1);
    EXPECT_TRUE(screen->mirrored());
    EXPECT_NEAR(screen->brightness(), 1.2, 1e-9);
    EXPECT_EQ(screen->brightnessSlider()->valueText(), QStringLiteral("120%"));

    // The preview follows at once, on its small copy: turned clockwise, then
    // mirrored, red comes to the top left and blue to the top right, as in
    // the saved file below.
    const QImage shown = screen->preview()->shown();
    // Still 100 × 200 although 50 is typed as the width: the preview shows the turn but not the
    // resize.
    ASSERT_EQ(shown.size(), QSize(100, 200));
    // The preview brightens by adding: 0.2 of 255 is 51, so the empty channels of pure red rise to
    // 51 while red stays clamped at 255. The saved file is scaled instead, and its zero channels
    // stay 0.
    EXPECT_EQ(shown.pixel(10, 10) & 0xFFFFFF, qRgb(255, 51, 51) & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(90, 10) & 0xFFFFFF, qRgb(51, 51, 255) & 0xFFFFFF);

    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("quarters-edited.png"));
    EXPECT_TRUE(output.startsWith(services->storage()->libraryRoot()));
    const QImage saved(output);
    // 200 x 100 turned is 100 x 200; 50 wide keeps the proportions.
    ASSERT_EQ(saved.size(), QSize(50, 100));
    // The samples lie five pixels in from the corners, away from the quadrant borders at 25 and 50
    // where scaling may blend colours.
    EXPECT_EQ(saved.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(saved.pixel(45, 5), qRgb(0, 0, 255));
    EXPECT_EQ(saved.pixel(5, 95), qRgb(0, 255, 0));
    // Grey 100 brightened by a fifth.
    EXPECT_EQ(saved.pixel(45, 95), qRgb(120, 120, 120));
    EXPECT_NE(doneSheet(screen), nullptr);
    EXPECT_EQ(readBytes(input), before);

    // Any change hides the result again.
    typeInto(screen->heightField(), QStringLiteral("7"));
    EXPECT_TRUE(screen->outputs().isEmpty());
}

TEST_F(ImageEditorScreenTest, ChangeAndResetKeepWhatTheyShould)
{
    const QString png = savedImage(QStringLiteral("a.png"), fourColours(40, 40), "PNG");
    const QString tif = savedImage(QStringLiteral("b.tif"), fourColours(40, 40), "TIFF");
    ImageEditorScreen* screen = openEditor({png});
    ASSERT_NE(screen, nullptr);
    // Four quarter turns must wrap round to 0 rather than count up to 4.
    for (int i = 0; i < 4; ++i) {
        press(screen, "imageEditRotate");
    }
    EXPECT_EQ(screen->quarterTurns(), 0);
    // Every setting is moved off its starting value before the second pick, so one that was
    // silently restored would be noticed.
    press(screen, "imageEditRotate");
    press(screen, "imageEditFlip");
    slide(screen->saturationSlider(), 0.5, 0, 2);
    screen->setQuality(70);
    screen->keepSwitch()->setChecked(false);
    typeInto(screen->widthField(), QStringLiteral("30"));

    // "Change" takes another picture: only the picture and its format follow it.
    screen->takeFiles({tif});
    EXPECT_EQ(screen->file(), tif);
    EXPECT_EQ(screen->format(), QStringLiteral("tiff"));
    EXPECT_EQ(screen->quarterTurns(), 1);
    EXPECT_TRUE(screen->mirrored());
    EXPECT_NEAR(screen->saturation(), 0.5, 1e-9);
    EXPECT_EQ(screen->widthText(), QStringLiteral("30"));
    EXPECT_EQ(screen->quality(), 70);
    EXPECT_FALSE(screen->keepsProportions());

    // WebP is neither the format of the second file nor the PNG of the first, so a reset that took
    // the format from a file again would show. Turn, mirror, saturation and size go back; format,
    // quality and the proportions switch stay.
    screen->setFormat(QStringLiteral("webp"));
    screen->reset();
    QApplication::processEvents();
    EXPECT_EQ(screen->quarterTurns(), 0);
    EXPECT_FALSE(screen->mirrored());
    EXPECT_EQ(screen->saturation(), 1.0);
    EXPECT_TRUE(screen->widthText().isEmpty());
    // Checked again after the reset, since the next line reads the field itself and not just the
    // text the screen holds.
    ASSERT_NE(screen->widthField(), nullptr);
    EXPECT_TRUE(screen->widthField()->text().isEmpty());
    EXPECT_EQ(screen->saturationSlider()->valueText(), QStringLiteral("100%"));
    EXPECT_EQ(screen->format(), QStringLiteral("webp"));
    EXPECT_EQ(screen->quality(), 70);
    EXPECT_FALSE(screen->keepsProportions());
}

TEST_F(ImageEditorScreenTest, FormatFollowsThePickedFile)
{
    // Capital letters and the spellings jpeg and tif are normalised; a suffix without a match
    // here, .ico among them, and a name with no suffix fall back to jpg. The paths need not exist,
    // as the name alone decides.
    const struct {
        const char* file;
        const char* format;
    } cases[] = {{"a.jpeg", "jpg"}, {"a.JPG", "jpg"}, {"a.tif", "tiff"}, {"a.ico", "jpg"},
                 {"a.xyz", "jpg"},  {"a.png", "png"}, {"a.webp", "webp"}, {"noextension", "jpg"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ImageEditorScreen::formatFor(QStringLiteral("/photos/") + QString::fromLatin1(c.file)),
                  QString::fromLatin1(c.format))
            << c.file;
    }
}

TEST_F(ImageEditorScreenTest, OnlyABigResizeAsks)
{
    // Both limits are exclusive: 4000 on 1000 is exactly 4 and 250 is exactly 0.25, and neither
    // asks, while 4001 gives 4.001 and does. With both sides out of range, 0.1 wide and 5 high,
    // the width's ratio is returned. Empty text, text that is not a number and zero count as no
    // size given.
    const struct {
        const char* width;
        const char* height;
        int pictureWidth;
        int pictureHeight;
        double asked; // 0: no question
    } cases[] = {
        {"100", "", 1000, 1000, 0.1},   {"4000", "", 1000, 1000, 0},  {"4001", "", 1000, 1000, 4.001},
        {"100", "5000", 1000, 1000, 0.1}, {"250", "", 1000, 1000, 0}, {"", "", 1000, 1000, 0},
        {"abc", "12x", 1000, 1000, 0},  {"", "8000", 1000, 1000, 8},  {"0", "0", 1000, 1000, 0},
    };
    for (const auto& c : cases) {
        const std::optional<double> ratio = ImageEditorScreen::questionedRatio(
            QString::fromLatin1(c.width), QString::fromLatin1(c.height), c.pictureWidth, c.pictureHeight);
        if (c.asked == 0) {
            EXPECT_FALSE(ratio.has_value()) << c.width << " x " << c.height;
        } else {
            ASSERT_TRUE(ratio.has_value()) << c.width << " x " << c.height;
            EXPECT_NEAR(*ratio, c.asked, 1e-9);
        }
    }
}

TEST_F(ImageEditorScreenTest, ABigShrinkAsksAndDecliningSavesNothing)
{
    const QString input = savedImage(QStringLiteral("wide.png"), fourColours(1000, 500), "PNG");
    ImageEditorScreen* screen = openEditor({input});
    ASSERT_NE(screen, nullptr);
    typeInto(screen->widthField(), QStringLiteral("100"));
    // Counted before the click, so that a job started despite the question would raise the number.
    const int jobs = jobCount();
    // Clicked directly, because runAndWait waits for a new job and none starts until the question
    // is answered.
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10000));
    EXPECT_EQ(dialogText(), QStringLiteral("Big change in size"));
    EXPECT_TRUE(dialogTexts().contains(QStringLiteral("This makes the picture 10% of its size.")))
        << dialogTexts().toStdString();
    dismissDialog();
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), jobs);
    EXPECT_TRUE(libraryFiles().isEmpty());

    // Declining must leave the screen ready: the same click asks again with nothing typed anew.
    screen->primaryButton()->click();
    answer(QStringLiteral("Continue anyway"));
    // Both parts are needed: busy() alone could still be false before the job has started.
    ASSERT_TRUE(waitUntil([&] { return jobCount() > jobs && !screen->busy(); }, 30000));
    ASSERT_EQ(screen->outputs().size(), 1);
    // A tenth of 1000 × 500, the height following the typed width.
    EXPECT_EQ(QImage(screen->outputs().first()).size(), QSize(100, 50));
}

// Files the engine refuses: each run ends in the engine's own message, the
// screen stays usable and nothing reaches the library.
TEST_F(ImageEditorScreenTest, RefusedFilesEndInTheirMessageAndWriteNothing)
{
    const QByteArray jpeg = jpegWithExif(noisyPhoto(400, 300), exifPayload(1, true), 90);
    const QString big = path(QStringLiteral("photos/huge.jpg"));
    // QFile::open creates no folders, and this file is written before photoFile gets the chance to
    // make one.
    QDir().mkpath(path(QStringLiteral("photos")));
    {
        // The block closes the file at its end, so its bytes and its length are on disk before the
        // engine opens it.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        // 150 MB, the rest a hole: the engine must refuse it by its length.
        ASSERT_TRUE(file.resize(150LL * 1024 * 1024));
    }
    // The expected texts come from the catalogue in use, so the cases check which message is shown
    // and do not repeat its wording.
    const AppLocalizations& l10n = *currentL10n();
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {photoFile(QStringLiteral("notes.jpg"), QByteArray("these are my notes, not a picture\n").repeated(40)),
         l10n.coreErrImageFormat()},
        {photoFile(QStringLiteral("cut.jpg"), jpeg.left(600)), l10n.coreErrImageFormat()},
        {photoFile(QStringLiteral("claims.png"), pngClaiming(100'000, 100'000)), l10n.coreErrImageTooManyPixels()},
        {photoFile(QStringLiteral("frames.gif"), gifWithFrames(400, 300, 500)), l10n.coreErrImageTooManyPixels()},
        {big, l10n.coreErrImageTooManyPixels()},
    };
    // The first two cases are not readable as pictures, one plain text and one a JPEG cut to 600
    // bytes. The others fail on size: the PNG claims 10,000,000,000 pixels, and the GIF has 400 ×
    // 300 over 500 frames, which is 60,000,000.
    for (const auto& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString());
        ImageEditorScreen* screen = openEditor({c.file});
        ASSERT_NE(screen, nullptr);
        // Picking such a file is accepted here; the refusal comes only from the run.
        ASSERT_TRUE(screen->primaryButton()->isEnabled());
        screen->primaryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 30000));
        EXPECT_TRUE(dialogTexts().contains(c.message)) << dialogTexts().toStdString();
        dismissDialog();
        // The screen may still be busy when the dialog closes, so the checks on its state wait for
        // it.
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 5000));
        EXPECT_TRUE(screen->outputs().isEmpty());
        EXPECT_TRUE(screen->primaryButton()->isEnabled());
        // The library is shared by all the cases, so a file left by one would also fail the ones
        // after it.
        EXPECT_EQ(libraryFiles(), QStringList());
        // Leaves the tool so that the next case opens a screen of its own; the pointer is not used
        // after this.
        navigator()->pop();
        settleWindow();
    }
}

// An animation made larger is held to the engine's pixel budget over all its frames.
TEST_F(ImageEditorScreenTest, AnEnlargedAnimationIsRefusedBeforeItIsMade)
{
    const QString gif = photoFile(QStringLiteral("spinner.gif"), gifWithFrames(100, 100, 50));
    ImageEditorScreen* screen = openEditor({gif});
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->format(), QStringLiteral("gif"));
    // 2000 × 2000 over 50 frames is 200,000,000 pixels, although a single frame is only 4,000,000.
    typeInto(screen->widthField(), QStringLiteral("2000"));
    // 20 times wider asks first.
    screen->primaryButton()->click();
    answer(QStringLiteral("Continue anyway"));
    // Agreeing to the resize does not lift the budget: the run starts and then ends in the
    // engine's own message.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 30000));
    EXPECT_TRUE(dialogTexts().contains(currentL10n()->coreErrImageTooManyPixels())) << dialogTexts().toStdString();
    dismissDialog();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 5000));
    EXPECT_EQ(libraryFiles(), QStringList());

    // Within the budget the same animation is resized, every frame kept.
    typeInto(screen->widthField(), QStringLiteral("300"));
    // Three times wider stays under the limit of 4, so no question holds up runAndWait, and 300 ×
    // 300 over 50 frames is 4,500,000 pixels.
    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    QImageReader reader(screen->outputs().first());
    EXPECT_EQ(reader.size(), QSize(300, 300));
    EXPECT_EQ(reader.imageCount(), 50);
}

TEST_F(ImageEditorScreenTest, AHandOverThatIsNotAnImageLeavesTheSlot)
{
    const QString pdf = path(QStringLiteral("doc.pdf"));
    writeBytes(pdf, QByteArray("%PDF-1.4\n"));
    ImageEditorScreen* screen = openEditor({pdf});
    ASSERT_NE(screen, nullptr);
    // The screen opens all the same, but the PDF is dropped: the slot stays empty, the action
    // disabled and the format at its default.
    EXPECT_FALSE(screen->file().has_value());
    EXPECT_NE(screen->fileSlot(), nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_EQ(screen->format(), QStringLiteral("jpg"));
}

TEST_F(ImageEditorScreenTest, PreviewMatrixIsTheIdentityAtRestAndPivotsContrastAt128)
{
    // Four rows of five, one each for red, green, blue and alpha; the fifth number in a row is an
    // offset. The arguments are brightness, contrast and saturation, and 1 leaves each unchanged.
    EXPECT_EQ(ImageEditorScreen::previewMatrix(1, 1, 1),
              (ImageEditorScreen::ColourMatrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
    QImage grey(2, 1, QImage::Format_ARGB32);
    grey.setPixel(0, 0, qRgba(128, 128, 128, 255));
    // Unequal channels and half alpha: the colours give the saturation check something to flatten,
    // and the alpha shows whether a matrix leaves it alone.
    grey.setPixel(1, 0, qRgba(200, 50, 10, 128));
    const QImage contrast = ImageEditorScreen::applyMatrix(grey, ImageEditorScreen::previewMatrix(1, 1.5, 1));
    // The pivot holds because 128 × 1.5 is 192 and the offset takes 64 off again.
    EXPECT_EQ(contrast.pixel(0, 0), qRgba(128, 128, 128, 255));
    const QImage bright = ImageEditorScreen::applyMatrix(grey, ImageEditorScreen::previewMatrix(1.5, 1, 1));
    // Half of 255 is added to 128, which passes the top and is clamped to 255; plain scaling would
    // give 192.
    EXPECT_EQ(qRed(bright.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(bright.pixel(1, 0)), 128);
    const QImage flat = ImageEditorScreen::applyMatrix(grey, ImageEditorScreen::previewMatrix(1, 1, 0));
    // The weighted sum is 42.52 + 35.76 + 0.722, about 79, and at saturation 0 all three channels
    // take that value.
    const int luma = int(std::lround(0.2126 * 200 + 0.7152 * 50 + 0.0722 * 10));
    EXPECT_EQ(flat.pixel(1, 0), qRgba(luma, luma, luma, 128));
    EXPECT_EQ(ImageEditorScreen::percent(0.85), QStringLiteral("85%"));
    // A slider's percent is written as the language writes it elsewhere on
    // the same screen (the catalogue's).
    const struct {
        const char* locale;
        QString expected;
    } ways[] = {{"de", QStringLiteral("85 %")}, {"tr", QStringLiteral("%85")}};
    for (const auto& way : ways) {
        // percent() takes no locale argument and follows the tracked one, so each case switches it
        // first.
        trackAppLocale(lookupAppLocalizations(Locale(QString::fromLatin1(way.locale))));
        EXPECT_EQ(ImageEditorScreen::percent(0.85), way.expected) << way.locale;
    }
    // Stops tracking the last language of the loop, so that Turkish does not carry over into later
    // tests. The checks above are non-fatal, so a failed one does not skip this line.
    trackAppLocale(nullptr);
}

} // namespace
} // namespace image_editor_screen_test
