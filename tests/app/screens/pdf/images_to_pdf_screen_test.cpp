// The images-to-PDF screen as a user works it: photos handed over by the
// launcher, a page turned through its panel, the layout chosen, the PDF
// saved into "PDFs" and read back with the engine.
#include "pdf_tool_fixture.h"

#include "core/app_exception.h"
#include "core/locale_controller.h"
#include "screens/pdf/images_to_pdf_screen.h"
#include "services/library/storage_service.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

#include <QDirIterator>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>

using namespace orvel;
using namespace orvel::testing;

namespace images_to_pdf_screen_test {
namespace {

// Opens the screen with generated photos and looks up its parts by object name. The photos have
// two plain colours side by side, so a test can tell from a few pixels which way a page was turned
// or whether its brightness changed.
class ImagesToPdfScreenTest : public PdfToolTest {
protected:
    void TearDown() override
    {
        // Undoes the Arabic that Renders chooses, as the other tests compare English texts. The
        // services are still needed here, so the base class's TearDown comes after.
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    // A photo 300 x 200, red on its left half and blue on its right.
    QString photo(const QString& name)
    {
        QDir().mkpath(path(QStringLiteral("photos")));
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 150; ++x) {
                image.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
        const QString file = path(QStringLiteral("photos/") + name);
        // JPEG is lossy even at quality 95, so tests compare colour channels with thresholds and
        // not with exact values. A failed save is only recorded, because an ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(image.save(file, "JPG", 95));
        return file;
    }

    ImagesToPdfScreen* openWith(const QStringList& files)
    {
        // Hands over a list of files in place of the single input that openScreen takes. The task
        // is kept in opening while the tool is on show, and the screen is then found as the
        // content on top of the navigator. If something else is on top, the cast gives null.
        opening = openTool(navigator(), ToolId::imagesToPdf, std::nullopt, files);
        QApplication::processEvents();
        auto* screen = navigator()->top() ? dynamic_cast<ImagesToPdfScreen*>(navigator()->top()->content()) : nullptr;
        settleWindow();
        return screen;
    }

    template <typename W>
    static W* part(QWidget* screen, const QString& name)
    {
        // Null when no child has both this type and this name. Tests look a part up again after a
        // render, because the page's card may have been rebuilt and an earlier pointer would then
        // dangle.
        return screen->findChild<W*>(name);
    }

    static QString pageCountText(ImagesToPdfScreen* screen)
    {
        auto* label = part<KitLabel>(screen, QStringLiteral("imagesPageCount"));
        // A missing label gives an empty string, so the comparison in the test fails with a
        // readable message instead of following a null pointer.
        return label ? label->text() : QString();
    }

    QStringList tempsNamed(const QString& fragment) const
    {
        QStringList found;
        QDirIterator it(services->storage()->tempFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Searches the subfolders too, but matches the fragment against the file's own name. A
            // folder with that name does not count.
            if (QFileInfo(file).fileName().contains(fragment)) {
                found << file;
            }
        }
        return found;
    }
};

TEST_F(ImagesToPdfScreenTest, FourPhotosAtTwoPerPageMakeATwoPagePdfWithTheTurnsSet)
{
    const QStringList photos{photo("a.jpg"), photo("b.jpg"), photo("c.jpg"), photo("d.jpg")};
    auto* screen = openWith(photos);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->pages().size(), 4);
    EXPECT_EQ(pageCountText(screen), QStringLiteral("4 pages in the PDF"));
    renderShots(QStringLiteral("images_to_pdf"));

    // The second photo, chosen in the strip, turned once to the right.
    auto* thumb = part<QPushButton>(screen, QStringLiteral("imagesThumb1"));
    ASSERT_NE(thumb, nullptr);
    QTest::mouseClick(thumb, Qt::LeftButton);
    // The rotate button works on the selected page, so the selection must have arrived before it
    // is clicked. Indexes start at 0: thumb 1 is the second photo.
    ASSERT_TRUE(waitUntil([&] { return screen->selected() == 1; }, 2000));
    part<QPushButton>(screen, QStringLiteral("imagesRotate"))->click();
    // A turn writes a new image and points the page's file at it, while source keeps naming the
    // original photo. The changed path therefore shows that the render has arrived.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->pages()[1].file != photos[1]; }, 20000));
    expectNewestJobSucceeded();
    EXPECT_EQ(screen->pages()[1].quarterTurns, 1);
    const QImage turned(screen->pages()[1].file);
    // A quarter turn makes 300 x 200 into 200 x 300 and moves the colour border to y = 150. The
    // samples at y = 40 and y = 260 lie far enough from it that JPEG blur does not reach them.
    ASSERT_EQ(turned.size(), QSize(200, 300));
    // Turned right, the red left half is now on top.
    EXPECT_GT(qRed(turned.pixel(100, 40)), 200);
    EXPECT_GT(qBlue(turned.pixel(100, 260)), 200);
    EXPECT_EQ(screen->pages()[1].source, photos[1]);

    auto* layout = part<ChoiceSegments>(screen, QStringLiteral("imagesPerPage"));
    ASSERT_NE(layout, nullptr);
    // Segment 1 is the second choice, two images on a page, so four photos need 4 / 2 = 2 pages.
    QTest::mouseClick(layout, Qt::LeftButton, {}, layout->segmentRect(1).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return screen->perPage() == 2; }, 2000));
    EXPECT_EQ(pageCountText(screen), QStringLiteral("2 pages in the PDF"));

    typeInto(screen->nameField(), QStringLiteral("Holiday"));
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->result(); }, 60000));
    expectNewestJobSucceeded();
    const QString saved = *screen->result();
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("Holiday.pdf"));
    EXPECT_TRUE(libraryPdfs().contains(saved));
    EXPECT_EQ(inspect(saved).pageCount, 2);
    // Putting several images on one page goes through intermediate files, and none of them may
    // stay in the temp folder once the PDF is saved.
    EXPECT_TRUE(tempsNamed(QStringLiteral("nup-page")).isEmpty());
    // The sources are as they were.
    EXPECT_EQ(QImage(photos[1]).size(), QSize(300, 200));
    renderShots(QStringLiteral("images_to_pdf_done"));
    // The done card names the folder the PDF went to, the main folder, and
    // no other.
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QFileInfo(services->storage()->libraryRoot()).absoluteFilePath());
    // Reads the text as it is painted, so the check covers what the user sees on the done card and
    // not only what its labels hold.
    const QString done = paintedLines(screen).join(QLatin1Char('|'));
    EXPECT_TRUE(done.contains(QStringLiteral("Saved in Files"))) << done.toStdString();
    EXPECT_FALSE(done.contains(QStringLiteral("PDFs."))) << done.toStdString();
    renderOutputShot(saved, QStringLiteral("images_to_pdf_output"));

    // After a save, leaving does not ask.
    EXPECT_TRUE(runTask(screen->confirmLeave()));
    // A change of the layout takes the result away.
    screen->setPerPage(4);
    // The saved PDF no longer matches the chosen layout, so it must not be offered as the result.
    // Four photos at four to a page now make a single page.
    EXPECT_FALSE(screen->result().has_value());
    EXPECT_EQ(pageCountText(screen), QStringLiteral("1 page in the PDF"));
}

TEST_F(ImagesToPdfScreenTest, AnImageThatDoesNotDecodeIsNamedAndLeftOut)
{
    const QString broken = path(QStringLiteral("photos/broken.jpg"));
    const QStringList photos{photo("good.jpg"), broken};
    // Written after the list above is built, because photo() creates the folder this file goes
    // into. The bytes open with a JPEG marker, so the file looks like a JPEG at its start and
    // fails only when it is decoded.
    writeFileBytes(broken, QByteArray("\xFF\xD8\xFF\xE0 this is no picture", 24));
    auto* screen = openScreen<ImagesToPdfScreen>(ToolId::imagesToPdf);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    QCoro::Task<void> adding = screen->addFiles(photos);
    // The good photo is added although its neighbour fails: one bad file does not stop the rest of
    // the batch. With that page the primary button, disabled while the list was empty, becomes
    // usable.
    ASSERT_TRUE(waitUntil([&] { return screen->pages().size() == 1; }, 10000));
    EXPECT_EQ(screen->pages()[0].source, photos[0]);
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("broken.jpg: "))) << snackText().toStdString();
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
}

// The notice says why: an image over the pixel limit is not called unreadable.
TEST_F(ImagesToPdfScreenTest, AnImageOverThePixelLimitIsLeftOutForItsSize)
{
    const QString good = photo("good.jpg");
    // The photo with a frame header claiming 30,000 × 30,000 pixels: the check reads no further.
    QByteArray bytes = readFileBytes(good);
    // FF C0 opens the baseline frame header. Counted from the marker, the height is at bytes 5 and
    // 6 and the width at 7 and 8, high byte first, so 30000 is written as 0x75 0x30. The search
    // gives -1 if the marker is absent, and the assertion stops the test before the writes below.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    for (int at : {5, 7}) {
        bytes[frame + at] = char(30000 >> 8);
        bytes[frame + at + 1] = char(30000 & 0xFF);
    }
    const QString huge = path(QStringLiteral("photos/huge.jpg"));
    writeFileBytes(huge, bytes);
    auto* screen = openScreen<ImagesToPdfScreen>(ToolId::imagesToPdf);
    ASSERT_NE(screen, nullptr);
    QCoro::Task<void> adding = screen->addFiles({good, huge});
    // Both are awaited, since the good page can be there before the notice about the other file is
    // shown.
    ASSERT_TRUE(waitUntil([&] { return screen->pages().size() == 1 && !snackText().isEmpty(); }, 10000));
    EXPECT_EQ(snackText(), QStringLiteral("huge.jpg: ") + AppException(AppErrorCode::imageTooManyPixels).message())
        << snackText().toStdString();
}

TEST_F(ImagesToPdfScreenTest, ARemovedPageComesBackWithUndoAndLeavingAsksFirst)
{
    const QStringList photos{photo("a.jpg"), photo("b.jpg"), photo("c.jpg")};
    auto* screen = openWith(photos);
    ASSERT_NE(screen, nullptr);
    screen->select(2);
    // Deleting the selected last page moves the selection to the new last one, from 2 to 1. Undo
    // puts the page back in its old place and selects it again.
    screen->deletePage(2);
    EXPECT_EQ(screen->pages().size(), 2);
    EXPECT_EQ(screen->selected(), 1);
    EXPECT_EQ(snackText(), QStringLiteral("Image removed"));
    ASSERT_NE(snackAction(), nullptr);
    snackAction()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->pages().size() == 3; }, 2000));
    EXPECT_EQ(screen->pages()[2].source, photos[2]);
    EXPECT_EQ(screen->selected(), 2);
    // Removing a page before the selected one keeps that page selected.
    screen->deletePage(0);
    // The selected index has to fall with the deletion, from 2 to 1, to stay on the same photo.
    // The check therefore compares the photo and not the index.
    EXPECT_EQ(screen->pages()[screen->selected()].source, photos[2]);

    // Back with unsaved pages asks; cancelling stays.
    QCoro::Task<bool> leaving = navigator()->maybePop();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5000));
    EXPECT_EQ(dialogText(), QStringLiteral("Discard these images?"));
    popIfCurrent(dialog());
    drainEvents(); // what is queued has run: no wrong close
    EXPECT_EQ(navigator()->top()->content(), screen);
}

TEST_F(ImagesToPdfScreenTest, ResetKeepsTheTurnsAndWaitsForAChange)
{
    auto* screen = openWith({photo("a.jpg")});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(runTask(screen->edit(0, 1)));
    ASSERT_TRUE(runTask(screen->edit(0, 1)));
    // Turns add up from call to call, 1 + 1 = 2. They wrap at four, so the two further turns at
    // the end of the test give 0.
    EXPECT_EQ(screen->pages()[0].quarterTurns, 2);
    screen->toggleAdjust(0);
    settleWindow();
    auto* reset = part<QPushButton>(screen, QStringLiteral("imagesReset"));
    ASSERT_NE(reset, nullptr);
    // The page has been turned twice, yet there is nothing to reset: turns do not count as an
    // adjustment, and a filter does.
    EXPECT_FALSE(reset->isEnabled());
    ASSERT_TRUE(runTask(screen->edit(0, 0, ScanFilter::grayscale)));
    waitUntil(
        [&] {
            // Looked up anew on each pass, because the render can replace the panel and the button
            // in it. If the wait runs out, the expectation after it reports that.
            auto* enabled = part<QPushButton>(screen, QStringLiteral("imagesReset"));
            return enabled && enabled->isEnabled();
        },
        2000);
    EXPECT_TRUE(part<QPushButton>(screen, QStringLiteral("imagesReset"))->isEnabled());
    const QString graySource = screen->pages()[0].file;
    // The last argument asks for the reset. It takes the filter off and leaves the two turns, so
    // the page still needs a rendered copy, but a new one.
    ASSERT_TRUE(runTask(screen->edit(0, 0, std::nullopt, true)));
    EXPECT_EQ(screen->pages()[0].filter, ScanFilter::original);
    EXPECT_EQ(screen->pages()[0].quarterTurns, 2);
    // The copy it replaced is gone; the source is not.
    EXPECT_FALSE(QFileInfo::exists(graySource));
    EXPECT_TRUE(QFileInfo::exists(screen->pages()[0].source));
    ASSERT_TRUE(runTask(screen->edit(0, 2)));
    EXPECT_EQ(screen->pages()[0].quarterTurns, 0);
}

TEST_F(ImagesToPdfScreenTest, ARenderEndingAfterPagesWereAddedStillReachesItsPages)
{
    // Each case starts a render in its own way and lists the filters expected of the three pages.
    // The third page is added after the start, so it stays original even when the filter was meant
    // for all pages.
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>(ImagesToPdfScreen*)> start;
        QList<ScanFilter> filters;
    } cases[] = {
        {"one page",
         [](ImagesToPdfScreen* s) { return s->edit(1, 0, ScanFilter::grayscale); },
         {ScanFilter::original, ScanFilter::grayscale, ScanFilter::original}},
        {"all pages",
         [](ImagesToPdfScreen* s) { return s->editor().filterAll(ScanFilter::blackWhite); },
         {ScanFilter::blackWhite, ScanFilter::blackWhite, ScanFilter::original}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = openWith({photo("a.jpg"), photo("b.jpg")});
        ASSERT_NE(screen, nullptr);
        QCoro::Task<bool> rendering = c.start(screen);
        // The case means something only while the render is still under way. If it had already
        // ended, the page added next would not test the overlap.
        ASSERT_TRUE(screen->busy());
        // A page arrives while the render runs (as a scan hands in its pictures).
        screen->editor().append({photo("c.jpg")});
        ASSERT_TRUE(runTask(std::move(rendering)));
        const QList<ImagePdfPage> pages = screen->pages();
        ASSERT_EQ(pages.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Results have to land on the pages they were started for. In the first case that is
            // index 1 alone, although the list grew from two to three meanwhile.
            EXPECT_EQ(pages[i].filter, c.filters[i]) << i;
            // A page with a filter shows its render, which is there.
            EXPECT_EQ(pages[i].file != pages[i].source, c.filters[i] != ScanFilter::original) << i;
            EXPECT_TRUE(QFileInfo::exists(pages[i].file)) << i;
        }
        // The next case opens a screen of its own with fresh photos, so this one is closed and the
        // window settled first.
        navigator()->pop();
        settleWindow();
    }
}

TEST_F(ImagesToPdfScreenTest, ABrightnessSetWithTheKeyboardReachesTheSavedPdf)
{
    const QString source = photo("a.jpg");
    auto* screen = openWith({source});
    ASSERT_NE(screen, nullptr);
    part<QPushButton>(screen, QStringLiteral("imagesAdjust"))->click();
    ASSERT_TRUE(waitUntil([&] { return part<LabeledSlider>(screen, QStringLiteral("imagesBrightness")); }, 2000));
    QSlider* slider = part<LabeledSlider>(screen, QStringLiteral("imagesBrightness"))->slider();
    slider->setFocus();
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
    }
    // No drag lets go: the page is rendered once the value rests.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->pages()[0].file != source; }, 20000));
    // Four key presses of 0.05 each. The sum is compared with a small tolerance because such
    // fractions are not exact in binary.
    EXPECT_NEAR(screen->pages()[0].brightness, 0.2, 1e-9);
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->result(); }, 60000));
    const QImage page = QImage::fromData(*runTask(services->pdf()->renderPage(*screen->result(), 0, 300)));
    // Red and blue lifted by a fifth of the range: their empty channels are no longer empty.
    const QRgb red = page.pixel(page.width() / 4, page.height() / 2);
    const QRgb blue = page.pixel(page.width() * 3 / 4, page.height() / 2);
    EXPECT_GT(qGreen(red), 12);
    EXPECT_GT(qGreen(blue), 12);
}

TEST_F(ImagesToPdfScreenTest, AWheelOverTheListLeavesThePagesBrightnessAsItWas)
{
    const QString source = photo("a.jpg");
    auto* screen = openWith({source, photo("b.jpg")});
    ASSERT_NE(screen, nullptr);
    part<QPushButton>(screen, QStringLiteral("imagesAdjust"))->click();
    ASSERT_TRUE(waitUntil([&] { return part<LabeledSlider>(screen, QStringLiteral("imagesBrightness")); }, 2000));
    QSlider* slider = part<LabeledSlider>(screen, QStringLiteral("imagesBrightness"))->slider();
    // The rule under test is for a slider without the keyboard focus, so the test first makes sure
    // that it has none.
    ASSERT_FALSE(slider->hasFocus());
    const int before = slider->value();
    // The wheel scrolling the page list passes over the slider.
    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    // An angle delta of 120 is one notch of a common wheel, so -360 is three notches down, enough
    // to move a slider that took the event.
    QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the slider's value can be compared without a wait.
    QApplication::sendEvent(slider, &wheel);
    EXPECT_EQ(slider->value(), before);
    EXPECT_EQ(screen->pages()[0].brightness, 0);
    EXPECT_EQ(screen->pages()[0].file, source);
}

TEST_F(ImagesToPdfScreenTest, ASliderClickedOnItsHandleKeepsTheKeyboardThroughTheRender)
{
    const QString source = photo("a.jpg");
    auto* screen = openWith({source});
    ASSERT_NE(screen, nullptr);
    part<QPushButton>(screen, QStringLiteral("imagesAdjust"))->click();
    const auto brightness = [&]() -> QSlider* {
        auto* labeled = part<LabeledSlider>(screen, QStringLiteral("imagesBrightness"));
        return labeled ? labeled->slider() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return brightness() != nullptr; }, 2000));
    // A click on the handle is how a mouse user gives the slider the keyboard.
    const QPointer<QSlider> clicked = brightness();
    QTest::mouseClick(clicked, Qt::LeftButton, {}, clicked->rect().center());
    // The release renders the page and rebuilds its card: the new slider has the keyboard.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The old slider must be gone, the render over, a new slider present and the focus on
            // it. Checked earlier, the focus could still belong to the slider about to be deleted.
            return clicked.isNull() && !screen->busy() && brightness()
                && screen->window()->focusWidget() == brightness();
        },
        20000));
    for (int i = 0; i < 4; ++i) {
        // The keys go to whatever has the focus, not to the slider by name, so a focus lost in the
        // rebuild would leave the brightness unchanged and the last wait would fail.
        QTest::keyClick(screen->window()->focusWidget(), Qt::Key_Right);
    }
    // The value is part of the condition because a render may also end at a step on the way to
    // 0.2.
    ASSERT_TRUE(
        waitUntil([&] { return !screen->busy() && std::abs(screen->pages()[0].brightness - 0.2) < 1e-9; }, 20000));
}

TEST_F(ImagesToPdfScreenTest, Renders)
{
    auto* empty = openScreen<ImagesToPdfScreen>(ToolId::imagesToPdf);
    ASSERT_NE(empty, nullptr);
    renderShots(QStringLiteral("images_to_pdf_empty"));
    navigator()->pop();
    settleWindow();
    auto* screen = openWith({photo("a.jpg"), photo("b.jpg"), photo("c.jpg")});
    ASSERT_NE(screen, nullptr);
    screen->toggleAdjust(0);
    // The panel grows open first.
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QPropertyAnimation*>(QStringLiteral("adjustAnimation")); }));
    settleWindow();
    renderShots(QStringLiteral("images_to_pdf_adjust"));
    // Arabic runs from right to left, so the last shots show the same pages with the layout
    // mirrored.
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    settleWindow();
    renderShots(QStringLiteral("images_to_pdf_ar"));
}

} // namespace
} // namespace images_to_pdf_screen_test
