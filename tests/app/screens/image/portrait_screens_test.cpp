// The two portrait tools as a user works them, on the real detector: "Blur
// faces" proposes a box over both faces of a group photo and saves a copy in
// which those faces are hidden and the camera details are gone; "Remove
// background" cuts a person off a plain wall into a PNG whose corners are
// transparent and whose face stays opaque, or onto a colour as a JPEG.
#include "image_screen_fixture.h"

#include "app/services/portrait/portrait_photos.h"
#include "screens/image/blur_photo_screen.h"
#include "screens/image/photo_source_sheet.h"
#include "screens/image/remove_background_screen.h"
#include "ui/kit/labeled_slider.h"

#include "core/plugin_registry.h"
#include "services/plugins/file_selector_plugin.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

using namespace orvel;
using namespace orvel::testing;

namespace portrait_screens_test {
namespace {

// Mean absolute difference per colour channel, from 0 for equal pixels up to 255. Every second
// pixel in both directions is sampled: a 60 x 55 rect gives 30 x 28 pixels, so n ends at 2520. The
// rect must lie inside both images, because pixel() does not give a usable colour outside them.
double regionDifference(const QImage& a, const QImage& b, const QRect& rect)
{
    double sum = 0;
    qint64 n = 0;
    // QRect's bottom() and right() are the last row and column inside the rect, hence <=.
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    }
    // An empty rect samples nothing and counts as no difference, which also avoids a division by
    // zero.
    return n ? sum / double(n) : 0;
}

class PortraitScreensTest : public ImageScreenTest {};

// Counts the questions the file dialog gets and answers none.
class CountingSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Counts over the whole life of the fixture and is not reset, so a test compares it with the
    // running total.
    int opens = 0;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        ++opens;
        // The empty answer comes from the event loop, after openFiles has returned, as a real
        // dialog would answer later. The callback is captured by value because the parameter is
        // gone by then.
        QTimer::singleShot(0, this, [done] { done({}); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// Puts a counting file dialog in the place of the real one, so a test can tell that a button asked
// for a file without a dialog opening.
class PortraitResultTest : public ImageScreenTest {
protected:
    void SetUp() override
    {
        // Both lines come before the base SetUp, so the services it prepares can already find the
        // selector. The registry is handed over by address and therefore has to be a member that
        // lives as long as the test.
        registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        plugins = &registry;
        ImageScreenTest::SetUp();
    }
    QAbstractButton* button(QWidget* screen, const QString& name) const
    {
        // Looked up anew on each call, since a screen may rebuild its controls after a run and an
        // old pointer would then dangle. The result is null when no button has that object name.
        return screen->findChild<QAbstractButton*>(name);
    }
    PluginRegistry registry;
    CountingSelector selector;
};

TEST_F(PortraitScreensTest, BothToolsAreOfferedWithTheDetectorInstalled)
{
    EXPECT_TRUE(isToolAvailable(ToolId::removeBackground));
    EXPECT_TRUE(isToolAvailable(ToolId::blurPhoto));
    EXPECT_TRUE(isToolAvailable(ToolId::passportPhoto));
}

TEST_F(PortraitScreensTest, BlurFacesHidesBothFacesOfAGroupPhotoAndItsCameraDetails)
{
    const QImage group = twoPeople();
    const QString photo = cameraPhoto(QStringLiteral("group.jpg"), group);
    // Without GPS data in the source, the check that the saved copy has none would prove nothing.
    ASSERT_TRUE(readImageInfo(photo).hasGps);
    auto* screen = openWith<BlurPhotoScreen>(ToolId::blurPhoto, {photo});
    ASSERT_NE(screen, nullptr);
    // Waits for the working copy and for the end of the work on it, since the boxes are read right
    // after.
    ASSERT_TRUE(waitUntil([&] { return screen->workingCopy().has_value() && !screen->busy(); }, 20000));
    EXPECT_EQ(screen->size(), QSize(1024, 512));
    // An ASSERT, because boxes 0 and 1 are indexed below. Box positions are fractions of the
    // picture, so 0.5 stands for pixel 512 of the 1024.
    ASSERT_EQ(screen->boxes().size(), 2);
    EXPECT_EQ(screen->note(),
              QStringLiteral("2 faces found and covered. Click a box to remove it, or drag to add more."));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Hide 2 areas and save"));
    // Each box holds its face: the left person in the left half, her mirror image in the right.
    EXPECT_LT(screen->boxes()[0].x + screen->boxes()[0].width, 0.5);
    EXPECT_GT(screen->boxes()[1].x, 0.5);
    renderShots(QStringLiteral("blur_photo"));

    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString hidden = screen->outputs().first();
    EXPECT_EQ(QFileInfo(hidden).fileName(), QStringLiteral("group-hidden.jpg"));
    EXPECT_EQ(screen->resultNote(),
              QString::fromUtf8("Saved without location or camera details. The hidden areas can’t be recovered."));
    // The details are read back from the saved file, not taken from what the screen's note says.
    const ImageInfo info = readImageInfo(hidden);
    EXPECT_FALSE(info.hasExif);
    EXPECT_FALSE(info.hasGps);
    const QImage before(photo);
    const QImage after(hidden);
    // regionDifference reads both images at the same coordinates, so the sizes must match first.
    ASSERT_EQ(after.size(), before.size());
    // Both faces (eyes to mouth) changed a lot; the suits below them hardly.
    EXPECT_GT(regionDifference(before, after, QRect(195, 95, 60, 55)), 10);
    EXPECT_GT(regionDifference(before, after, QRect(768, 95, 60, 55)), 10);
    // The limit is 4 and not 0 because saving as JPEG again shifts colours a little even where
    // nothing was hidden.
    EXPECT_LT(regionDifference(before, after, QRect(60, 380, 150, 100)), 4);
    EXPECT_LT(regionDifference(before, after, QRect(800, 380, 150, 100)), 4);
    renderShots(QStringLiteral("blur_photo_saved"));
}

TEST_F(PortraitScreensTest, ANarrowWindowGivesThePictureTheHeightBetweenTheNoteAndTheOptions)
{
    // The window is narrowed before the screen opens, so the screen is laid out for this width
    // from the start.
    scope->resize(420, 860);
    const QString photo = cameraPhoto(QStringLiteral("group.jpg"), twoPeople());
    auto* screen = openWith<BlurPhotoScreen>(ToolId::blurPhoto, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->workingCopy().has_value() && !screen->busy(); }, 20000));
    // The positions below mean something only once the pending layout work is done.
    settleWindow();
    ToolScaffold* scaffold = screen->scaffold();
    ASSERT_NE(scaffold, nullptr);
    EXPECT_EQ(scaffold->currentLayout(), ToolScaffold::Layout::narrow);
    auto* note = screen->findChild<QWidget*>(QStringLiteral("blurNote"));
    ASSERT_NE(note, nullptr);
    QWidget* picture = screen->canvas()->parentWidget();
    QWidget* options = screen->strengthSlider();
    QWidget* button = screen->primaryButton();
    // The widgets have different parents, so their positions are mapped into the scaffold to be
    // comparable. The lambda captures the scaffold pointer by reference: when it is set again
    // further down, top and bottom measure against the new scaffold.
    const auto top = [&](QWidget* w) { return w->mapTo(scaffold, QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    // Top to bottom: the note, the picture, the options, the action in the bar.
    EXPECT_LE(bottom(note), top(picture));
    EXPECT_LE(bottom(picture), top(options));
    EXPECT_LE(bottom(options), top(button));
    EXPECT_TRUE(scaffold->bottomBarShown());
    // The wide 2:1 photo's picture takes the free height, not its own 206,
    // and everything fits without scrolling.
    EXPECT_GT(picture->height(), 400);
    // Ends inside the scaffold, so the button is not cut off at the lower edge.
    EXPECT_LE(bottom(button), scaffold->height());
    for (auto* scroll : scaffold->findChildren<QScrollArea*>()) {
        if (scroll->isVisible()) {
            // A scroll bar whose maximum is 0 has nowhere to go, which means the content fits.
            // Hidden scroll areas are left out, as their range says nothing about what the user
            // sees.
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        }
    }
    renderShots(QStringLiteral("blur_photo_narrow"));

    // The saved result leads the column, above the note. (The shots in
    // Arabic made the scaffold and the controls again.)
    ASSERT_TRUE(runAndWait(screen));
    DoneSheet* sheet = doneSheet(screen);
    ASSERT_NE(sheet, nullptr);
    settleWindow();
    // The scaffold and the note are fetched again, because the earlier pointers belong to controls
    // that have been replaced.
    scaffold = screen->scaffold();
    note = screen->findChild<QWidget*>(QStringLiteral("blurNote"));
    ASSERT_NE(note, nullptr);
    // The sheet's lower edge is at or above the note's upper edge, measured in the new scaffold.
    EXPECT_LE(bottom(sheet), top(note));
    EXPECT_FALSE(sheet->request().nextTools);
    renderShots(QStringLiteral("blur_photo_narrow_saved"));
}

// Checks that a change of style during an opening neither cancels the opening nor gets lost: photo
// two arrives with its own two boxes, and the style set meanwhile still holds.
TEST_F(PortraitScreensTest, AStyleChangedWhileAnotherPhotoOpensKeepsThatPhotoComing)
{
    const QString one = savedImage(QStringLiteral("one.jpg"), astronaut(), "JPEG");
    const QString two = savedImage(QStringLiteral("two.jpg"), twoPeople(), "JPEG");
    auto* screen = openWith<BlurPhotoScreen>(ToolId::blurPhoto, {one});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->workingCopy().has_value() && !screen->busy(); }, 20000));
    ASSERT_EQ(screen->source(), one);

    screen->takeFiles({two});
    // A QCoro task starts at once and runs until its first real suspension, so busy() can be asked
    // on the next line. Keeping the task in a variable leaves room for the style change before the
    // rest is awaited.
    QCoro::Task<void> opening = screen->open(two);
    ASSERT_TRUE(screen->busy());
    // The options of the photo still shown are there to change meanwhile.
    screen->setStyle(HideStyle::pixelate);
    // Runs the event loop until the opening has finished; the checks after it see the final state.
    runTask(std::move(opening));
    EXPECT_EQ(screen->source(), two);
    EXPECT_EQ(screen->boxes().size(), 2);
    EXPECT_EQ(screen->style(), HideStyle::pixelate);
    EXPECT_EQ(screen->note(),
              QStringLiteral("2 faces found and covered. Click a box to remove it, or drag to add more."));
}

TEST_F(PortraitScreensTest, BoxesAreDrawnAndTappedAwayAndTheStyleHidesTheStrength)
{
    const QString photo = savedImage(QStringLiteral("rocket.jpg"), QImage(portraitData(QStringLiteral("rocket.jpg"))),
                                     "JPEG");
    auto* screen = openWith<BlurPhotoScreen>(ToolId::blurPhoto, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->workingCopy().has_value() && !screen->busy(); }, 20000));
    EXPECT_TRUE(screen->boxes().isEmpty());
    EXPECT_EQ(screen->note(), QStringLiteral("No faces found. Draw boxes over anything you want to hide."));
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Draw a box to hide something"));
    BoxCanvas* canvas = screen->canvas();
    ASSERT_NE(canvas, nullptr);
    // The drags below are fractions of the canvas size, so a canvas that was not laid out yet
    // would make them meaningless.
    ASSERT_GT(canvas->width(), 100);
    const double w = canvas->width();
    const double h = canvas->height();
    // A drag under 1 % of the width adds nothing.
    canvas->dragStart(QPointF(10, 10));
    // Only the width is too small here, 0.5 % of the canvas, while the drag is 30 pixels high;
    // being narrow is enough to drop the box.
    canvas->dragUpdate(QPointF(10 + w * 0.005, 40));
    canvas->dragEnd();
    EXPECT_TRUE(screen->boxes().isEmpty());
    // The two boxes run from 0.1 to 0.5 and from 0.3 to 0.7 in both directions, so they overlap
    // between 0.3 and 0.5. The tap at 0.4 further down falls into both.
    canvas->dragStart(QPointF(w * 0.1, h * 0.1));
    canvas->dragUpdate(QPointF(w * 0.5, h * 0.5));
    canvas->dragEnd();
    canvas->dragStart(QPointF(w * 0.3, h * 0.3));
    canvas->dragUpdate(QPointF(w * 0.7, h * 0.7));
    canvas->dragEnd();
    ASSERT_EQ(screen->boxes().size(), 2);
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Hide 2 areas and save"));
    // A tap inside both removes the one drawn last.
    canvas->tap(QPointF(w * 0.4, h * 0.4));
    ASSERT_EQ(screen->boxes().size(), 1);
    // The start at 0.1 shows that the first box stayed; the second would start at 0.3.
    EXPECT_NEAR(screen->boxes()[0].x, 0.1, 0.01);
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Hide 1 area and save"));

    ASSERT_NE(screen->strengthSlider(), nullptr);
    EXPECT_FALSE(screen->strengthSlider()->isHidden());
    // Set before the solid style hides the slider, to show below that the value outlives the time
    // it is hidden.
    screen->setStrength(3);
    screen->setStyle(HideStyle::solid);
    // isHidden() tells whether this widget itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(screen->strengthSlider()->isHidden());
    // The colour is ARGB: alpha 0xE6 is 230 of 255, so the canvas shows black at about 90 %.
    EXPECT_EQ(screen->canvas()->fill(), QColor::fromRgba(0xE6000000));
    screen->setStyle(HideStyle::pixelate);
    EXPECT_FALSE(screen->strengthSlider()->isHidden());
    EXPECT_EQ(screen->strength(), 3);
    // Alpha 0x66 is 102 of 255, a white veil at 40 % that leaves the picture visible below.
    EXPECT_EQ(screen->canvas()->fill(), QColor::fromRgba(0x66FFFFFF));
    // Undo takes away the box that is left; it does not bring back the one that was tapped away.
    screen->undo();
    EXPECT_TRUE(screen->boxes().isEmpty());
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
}

// A run ends after its result is shown: the controls built for the result
// must not keep the run's disabled state.
TEST_F(PortraitResultTest, UndoAndAnotherPhotoWorkAfterAResult)
{
    const QString photo = cameraPhoto(QStringLiteral("group.jpg"), twoPeople());
    auto* blur = openWith<BlurPhotoScreen>(ToolId::blurPhoto, {photo});
    ASSERT_NE(blur, nullptr);
    ASSERT_TRUE(waitUntil([&] { return blur->workingCopy().has_value() && !blur->busy(); }, 20000));
    ASSERT_EQ(blur->boxes().size(), 2);
    ASSERT_TRUE(runAndWait(blur));
    ASSERT_EQ(blur->outputs().size(), 1);
    // Looked up after the run, so these are the controls that stand beside the result.
    for (const QString& name : {QStringLiteral("blurUndo"), QStringLiteral("blurChooseAnother")}) {
        ASSERT_NE(button(blur, name), nullptr) << name.toStdString();
        EXPECT_TRUE(button(blur, name)->isEnabled()) << name.toStdString();
    }
    // A real click rather than a call of undo(): a disabled button ignores it, and the count of
    // boxes would stay at 2.
    QTest::mouseClick(button(blur, QStringLiteral("blurUndo")), Qt::LeftButton);
    EXPECT_EQ(blur->boxes().size(), 1);
    // A found face is uncovered again: the note no longer says both are covered.
    EXPECT_EQ(blur->primaryButton()->shownText(), QStringLiteral("Hide 1 area and save"));
    EXPECT_EQ(blur->note(), std::nullopt);
    auto* note = blur->findChild<QWidget*>(QStringLiteral("blurNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    // The saved file still had both areas hidden, so it no longer matches the boxes and is dropped
    // as the result.
    EXPECT_TRUE(blur->outputs().isEmpty());
    // Undo cleared the result, so a second run, now with one box, brings the screen back to the
    // state after a result before the other button is tried.
    ASSERT_TRUE(runAndWait(blur));
    QTest::mouseClick(button(blur, QStringLiteral("blurChooseAnother")), Qt::LeftButton);
    // The dialog may be asked for a little after the click, hence the wait. The selector answers
    // with no files, so no new photo is opened.
    EXPECT_TRUE(waitUntil([&] { return selector.opens == 1; }, 2000));
    navigator()->pop();

    const QString wall = savedImage(QStringLiteral("wall.jpg"), plainWallPortrait(), "JPEG");
    auto* cut = openWith<RemoveBackgroundScreen>(ToolId::removeBackground, {wall});
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cut->preview().has_value() && !cut->busy(); }, 30000));
    ASSERT_TRUE(runAndWait(cut));
    ASSERT_EQ(cut->outputs().size(), 1);
    // This screen changes its photo through a file slot, so the button has another name than on
    // the blur screen.
    QAbstractButton* again = button(cut, QStringLiteral("fileSlotChange"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
    QTest::mouseClick(again, Qt::LeftButton);
    // The total is 2 because the blur screen's request was counted before.
    EXPECT_TRUE(waitUntil([&] { return selector.opens == 2; }, 2000));
}

// The expected boxes follow from the face's own size, 100 x 100 here: 20 % is added on either
// side, 30 % above and 15 % below. The sum is cut at the picture's edges and then divided by the
// picture's width and height.
TEST_F(PortraitScreensTest, AFaceBoxAddsRoomForHairAndChinInsideThePicture)
{
    PortraitFace face;
    face.left = 10;
    face.top = 10;
    face.right = 110;
    face.bottom = 110;
    const CanvasBox corner = BlurPhotoScreen::faceBox(face, 1000, 500);
    // Left is 10 - 20 and top is 10 - 30, both below 0 and so cut to 0. The right edge is 110 + 20
    // = 130, which is 0.13 of 1000, and the lower edge 110 + 15 = 125, which is 0.25 of 500.
    EXPECT_DOUBLE_EQ(corner.x, 0);
    EXPECT_DOUBLE_EQ(corner.y, 0);
    EXPECT_DOUBLE_EQ(corner.width, 0.13);
    EXPECT_DOUBLE_EQ(corner.height, 0.25);
    face.left = 400;
    face.right = 500;
    face.top = 200;
    face.bottom = 300;
    const CanvasBox middle = BlurPhotoScreen::faceBox(face, 1000, 500);
    // Nothing is cut here: x runs from 380 to 520 of 1000, y from 170 to 315 of 500. That gives a
    // width of 140 / 1000 and a height of 145 / 500.
    EXPECT_DOUBLE_EQ(middle.x, 0.38);
    EXPECT_DOUBLE_EQ(middle.y, 0.34);
    EXPECT_DOUBLE_EQ(middle.width, 0.14);
    EXPECT_DOUBLE_EQ(middle.height, 0.29);
}

TEST_F(PortraitScreensTest, RemoveBackgroundCutsThePersonOffAPlainWall)
{
    const QString photo = savedImage(QStringLiteral("wall.jpg"), plainWallPortrait(), "JPEG");
    auto* screen = openWith<RemoveBackgroundScreen>(ToolId::removeBackground, {photo});
    ASSERT_NE(screen, nullptr);
    // The preview appears only after the person was separated from the wall, so this wait is
    // longer than the ones for finding faces.
    ASSERT_TRUE(waitUntil([&] { return screen->preview().has_value() && !screen->busy(); }, 30000));
    EXPECT_EQ(screen->notice(), std::nullopt);
    ASSERT_TRUE(screen->maskQuality().has_value());
    EXPECT_FALSE(screen->maskQuality()->isPoor());
    EXPECT_EQ(screen->edgeSoftnessText(), QStringLiteral("100%"));
    EXPECT_EQ(screen->haloTrimText(), QStringLiteral("20%"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Save transparent PNG"));
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
    // preview() holds an encoded image, which has to be decoded before its size can be read.
    const QImage preview = QImage::fromData(*screen->preview());
    EXPECT_EQ(std::max(preview.width(), preview.height()), 512);
    renderShots(QStringLiteral("remove_background"));

    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString cut = screen->outputs().first();
    EXPECT_EQ(QFileInfo(cut).fileName(), QStringLiteral("wall-cutout.png"));
    EXPECT_EQ(screen->resultNote(), QStringLiteral("Saved as a PNG with a transparent background."));
    // Brought into one format with an alpha channel, so the checks below do not depend on how the
    // PNG was stored.
    const QImage png = QImage(cut).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(png.size(), QSize(512, 512));
    // All four points are on the wall beside the person. The lower two are at y 100 and not at the
    // bottom, where the body may reach the edges.
    for (const QPoint corner : {QPoint(2, 2), QPoint(509, 2), QPoint(509, 100), QPoint(2, 100)}) {
        EXPECT_EQ(qAlpha(png.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    // Three points on the face and one far below it at y 400, so the inside of the cut-out is
    // known to have no holes at these places.
    for (const QPoint face : {QPoint(222, 110), QPoint(200, 100), QPoint(245, 140), QPoint(190, 400)}) {
        EXPECT_EQ(qAlpha(png.pixel(face)), 255) << face.x() << "," << face.y();
    }

    // On white: a JPEG named after the source photo.
    screen->setBackground(0xFFFFFF);
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Save with new background"));
    const int asked = screen->previewCounter();
    ASSERT_TRUE(waitUntil([&] { return screen->previewCounter() == asked; }, 100));
    ASSERT_TRUE(runAndWait(screen));
    // Still one output: the second run replaces the first result instead of adding to it.
    ASSERT_EQ(screen->outputs().size(), 1);
    EXPECT_EQ(QFileInfo(screen->outputs().first()).fileName(), QStringLiteral("wall-no-background.jpg"));
    EXPECT_EQ(screen->resultNote(), QStringLiteral("Saved with the new background."));
    const QImage jpeg(screen->outputs().first());
    // JPEG does not keep colours exactly, so white may be off by up to 6.
    EXPECT_TRUE(near(jpeg.pixel(3, 3), qRgb(255, 255, 255), 6));
    // A JPEG file begins with the bytes FF D8, so this looks at the content and not just at the
    // name.
    EXPECT_EQ(readBytes(screen->outputs().first()).left(2), QByteArray("\xFF\xD8"));
}

TEST_F(PortraitScreensTest, OnlyTheNewestPreviewIsShown)
{
    const QString photo = savedImage(QStringLiteral("wall.jpg"), plainWallPortrait(), "JPEG");
    auto* screen = openWith<RemoveBackgroundScreen>(ToolId::removeBackground, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->preview().has_value() && !screen->busy(); }, 30000));
    // The three changes follow each other without a return to the event loop, so their previews
    // overlap and an older answer could come after a newer one.
    screen->setBackground(0x000000);
    screen->setHaloTrim(0.6);
    screen->setEdgeSoftness(0.0);
    // A copy of the preview from before the changes; it stays as it is when the screen replaces
    // its own.
    const QByteArray shown = *screen->preview();
    ASSERT_TRUE(waitUntil([&] { return *screen->preview() != shown; }, 20000));
    // The newest request had black and no softness: the corner is black, once
    // every request has answered.
    waitUntil(
        [&] {
            // Decoded anew on each poll, as the preview may change between two of them. An image
            // that cannot be decoded is null and counts as not ready, so pixel() is not asked of
            // it.
            const QImage newest = QImage::fromData(*screen->preview());
            return !newest.isNull() && qGray(newest.pixel(0, 0)) < 40;
        },
        20000);
    const QImage preview = QImage::fromData(*screen->preview());
    EXPECT_TRUE(near(preview.pixel(2, 2), qRgb(0, 0, 0), 6));
    // The trim was set between the two other changes and must survive the later one: 0.6 is shown
    // as 60 %.
    EXPECT_EQ(screen->haloTrimText(), QStringLiteral("60%"));
}

// The names of the files in the temporary folder.
std::string tempFiles(AppServices* services)
{
    // The names are sorted and joined by spaces into one string, so a comparison with a single
    // file name fails on any extra file and prints the whole list. An empty folder gives an empty
    // string.
    return QDir(services->storage()->tempFolder()).entryList(QDir::Files, QDir::Name).join(u' ').toStdString();
}

// A photo changed while the one before still opens: that one's working copy
// goes from the temporary folder, the new photo opens in its place, and the
// photos the user chose stay where they are.
TEST_F(PortraitScreensTest, APhotoChangedWhileTheOneBeforeOpensLeavesOnlyItsOwnWorkingCopy)
{
    const QString wall = savedImage(QStringLiteral("wall.jpg"), plainWallPortrait(), "JPEG");
    const QString rocket =
        savedImage(QStringLiteral("rocket.jpg"), QImage(portraitData(QStringLiteral("rocket.jpg"))), "JPEG");
    auto* screen = openWith<RemoveBackgroundScreen>(ToolId::removeBackground, {wall});
    ASSERT_NE(screen, nullptr);
    // The change has to fall into the opening of the first photo, so the test waits for the work
    // to start, not for its end.
    ASSERT_TRUE(waitUntil([&] { return screen->busy(); }, 5000));
    screen->takeFiles({rocket});
    // The rocket photo has no person in it, so the notice can only come from the second photo; the
    // wall portrait gives none.
    ASSERT_TRUE(waitUntil([&] { return screen->notice().has_value() && !screen->busy(); }, 30000));
    ASSERT_TRUE(screen->workingCopy().has_value());
    EXPECT_EQ(screen->file(), rocket);
    EXPECT_EQ(tempFiles(services.get()), QFileInfo(*screen->workingCopy()).fileName().toStdString());

    // A photo opened in full and then changed goes the same way.
    const QString rocketCopy = *screen->workingCopy();
    screen->takeFiles({wall});
    ASSERT_TRUE(waitUntil([&] { return screen->preview().has_value() && !screen->busy(); }, 30000));
    ASSERT_TRUE(screen->workingCopy().has_value());
    // The new photo gets a path of its own, so removing the old copy cannot hit the new one.
    EXPECT_NE(*screen->workingCopy(), rocketCopy);
    EXPECT_EQ(tempFiles(services.get()), QFileInfo(*screen->workingCopy()).fileName().toStdString());
    // Only the copies are removed: both source photos must still exist after being replaced.
    EXPECT_TRUE(QFileInfo::exists(wall));
    EXPECT_TRUE(QFileInfo::exists(rocket));
}

// Blur faces keeps only the working copy it shows as well: a photo changed
// while the one before opens, and a photo opened in place of the one shown,
// leave their own copy alone in the temporary folder.
TEST_F(PortraitScreensTest, BlurFacesKeepsOnlyTheWorkingCopyOfThePhotoShown)
{
    const QString one = savedImage(QStringLiteral("one.jpg"), astronaut(), "JPEG");
    const QString two = savedImage(QStringLiteral("two.jpg"), twoPeople(), "JPEG");
    auto* screen = openWith<BlurPhotoScreen>(ToolId::blurPhoto, {one});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->busy(); }, 5000));
    screen->takeFiles({two});
    // The wait names the source, because a working copy alone could also be that of the first
    // photo.
    ASSERT_TRUE(waitUntil([&] { return screen->source() == two && !screen->busy(); }, 30000));
    ASSERT_TRUE(screen->workingCopy().has_value());
    // Two boxes belong to the group photo and one to the photo of a single person, so the count
    // also shows that no boxes were carried over from the photo before.
    EXPECT_EQ(screen->boxes().size(), 2);
    EXPECT_EQ(tempFiles(services.get()), QFileInfo(*screen->workingCopy()).fileName().toStdString());

    const QString twoCopy = *screen->workingCopy();
    screen->takeFiles({one});
    ASSERT_TRUE(waitUntil([&] { return screen->source() == one && !screen->busy(); }, 30000));
    ASSERT_TRUE(screen->workingCopy().has_value());
    EXPECT_NE(*screen->workingCopy(), twoCopy);
    EXPECT_EQ(screen->boxes().size(), 1);
    EXPECT_EQ(tempFiles(services.get()), QFileInfo(*screen->workingCopy()).fileName().toStdString());
    EXPECT_TRUE(QFileInfo::exists(one));
    EXPECT_TRUE(QFileInfo::exists(two));
}

TEST_F(PortraitScreensTest, APhotoWithoutAPersonEndsWithTheNotice)
{
    const QString photo = savedImage(QStringLiteral("rocket.jpg"), QImage(portraitData(QStringLiteral("rocket.jpg"))),
                                     "JPEG");
    auto* screen = openWith<RemoveBackgroundScreen>(ToolId::removeBackground, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->notice().has_value() && !screen->busy(); }, 30000));
    EXPECT_EQ(screen->notice(),
              QStringLiteral("No person found in this photo. This tool works best on photos of people."));
    // No mask means there is nothing to cut out, so the save button has to stay disabled too.
    EXPECT_FALSE(screen->mask().has_value());
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    renderShots(QStringLiteral("remove_background_no_person"));
}

TEST_F(PortraitScreensTest, ThePhotoSourceSheetAnswersTheChosenSource)
{
    std::optional<PhotoSource> answer;
    bool done = false;
    // The coroutine reaches answer and done through the lambda's captures, and these live in the
    // lambda object, not in the coroutine. The lambda is therefore a named local that outlives
    // both tasks; calling a temporary one would leave them dangling at the first suspension.
    auto asking = [&]() -> QCoro::Task<void> {
        answer = co_await showPhotoSourceSheet(QPointer<QWidget>(navigator()));
        done = true;
    };
    // Runs up to the sheet's co_await and returns; the rest follows from the event loop during the
    // waits.
    QCoro::Task<void> running = asking();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    auto* cloud = dialog()->findChild<QAbstractButton*>(QStringLiteral("photo-source-cloudButton"));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->text(), QStringLiteral("Google Drive & cloud"));
    cloud->click();
    ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
    EXPECT_EQ(answer, PhotoSource::cloud);

    // Reset, or the last wait would pass at once on the value from the first round.
    done = false;
    QCoro::Task<void> again = asking();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    dismissDialog();
    ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
    // The answer still held cloud from the first round, so the empty value shows that dismissing
    // the sheet does answer.
    EXPECT_EQ(answer, std::nullopt);
}

} // namespace
} // namespace portrait_screens_test

#include "portrait_screens_test.moc"
