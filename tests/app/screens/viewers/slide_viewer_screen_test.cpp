#include "viewer_fixture.h"

#include "screens/viewers/slide_viewer_screen.h"
#include "screens/viewers/viewer_title_bar.h"

#include "support/numbered_pdf.h"

#include <QAbstractButton>
#include <QDialog>
#include <QApplication>
#include <QPushButton>
#include <QWheelEvent>

using namespace orvel;
using namespace orvel::testing;

namespace slide_viewer_screen_test {
namespace {

class SlideViewerTest : public ViewerTest {
protected:
    SlideViewerScreen* openSlides(int pages)
    {
        SlideViewerOptions options;
        options.pdf = writeFile(QStringLiteral("slides.pdf"), numberedPdf(pages));
        options.title = QStringLiteral("talk.pptx");
        auto* screen = new SlideViewerScreen(std::move(options));
        navigator()->push(new Route(QString::fromLatin1(documentRouteName), screen));
        waitUntil([&] { return screen->isOpen() || screen->error(); }, 20000);
        return screen;
    }
    // Waits until the slide in view has been drawn.
    static void waitForRender(SlideViewerScreen* screen)
    {
        waitUntil([&] {
            screen->slideArea()->repaint();
            return !screen->renderKeys().isEmpty();
        }, 5000);
        settleWindow();
    }
};

} // namespace

TEST_F(SlideViewerTest, TheBarPagesThroughSlidesAndTheCounterOpensTheThumbnails)
{
    SlideViewerScreen* screen = openSlides(6);
    ASSERT_TRUE(screen->isOpen());
    EXPECT_EQ(screen->count(), 6);
    EXPECT_EQ(screen->counterButton()->text(), QStringLiteral("1 / 6"));
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    EXPECT_TRUE(screen->nextButton()->isEnabled());
    waitForRender(screen);
    renderShots(QStringLiteral("viewer_slides"));
    for (int i = 0; i < 5; ++i) {
        screen->nextButton()->click();
    }
    EXPECT_EQ(screen->index(), 5);
    EXPECT_EQ(screen->counterButton()->text(), QStringLiteral("6 / 6"));
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    // Keys move too.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Home);
    EXPECT_EQ(screen->index(), 0);
    QTest::keyClick(screen, Qt::Key_Right);
    EXPECT_EQ(screen->index(), 1);

    // A touchpad's sideways swipe turns one slide per gesture.
    auto swipe = [&](int dx) {
        QWidget* area = screen->slideArea();
        const QPointF at(area->width() / 2.0, area->height() / 2.0);
        for (const Qt::ScrollPhase phase : {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollUpdate, Qt::ScrollUpdate,
                                            Qt::ScrollUpdate, Qt::ScrollUpdate, Qt::ScrollEnd}) {
            const int step = phase == Qt::ScrollUpdate ? dx : 0;
            QWheelEvent event(at, area->mapToGlobal(at), QPoint(step, 0), QPoint(step * 2, 0), Qt::NoButton,
                              Qt::NoModifier, phase, false);
            QApplication::sendEvent(area, &event);
        }
    };
    swipe(-40);
    EXPECT_EQ(screen->index(), 2);
    swipe(40);
    EXPECT_EQ(screen->index(), 1);

    // A zoomed slide stays zoomed until the slide changes, and a swipe pans nothing away.
    screen->setZoom(2);
    EXPECT_TRUE(screen->zoomed());
    swipe(-40);
    EXPECT_EQ(screen->index(), 1);
    screen->nextButton()->click();
    EXPECT_FALSE(screen->zoomed());

    screen->counterButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->thumbnailSheet() != nullptr; }, 10000));
    auto* tile = screen->thumbnailSheet()->findChild<QPushButton*>(QStringLiteral("SlideThumb4"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Slide 5 of 6"));
    settleWindow();
    renderShots(QStringLiteral("viewer_slides_grid"));
    tile->click();
    ASSERT_TRUE(waitUntil([&] { return screen->index() == 4; }, 3000));
}

TEST_F(SlideViewerTest, PresentationModeFillsTheScreenAndBackLeavesItFirst)
{
    SlideViewerScreen* screen = openSlides(4);
    ASSERT_TRUE(screen->isOpen());
    const int depth = navigator()->depth();
    screen->setPresent(true);
    EXPECT_TRUE(screen->presenting());
    EXPECT_FALSE(screen->titleBar()->isVisible());
    EXPECT_TRUE(screen->window()->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(snackText(), QStringLiteral("Tap or swipe to move. Press back to exit."));
    // In a left-to-right layout the first third goes back, the rest forward.
    const double width = screen->slideArea()->width();
    screen->tapAdvance(width * 0.4, width);
    EXPECT_EQ(screen->index(), 1);
    screen->tapAdvance(width * 0.3, width);
    EXPECT_EQ(screen->index(), 0);
    screen->tapAdvance(width * 0.3, width);
    EXPECT_EQ(screen->index(), 0);
    waitForRender(screen);
    renderShots(QStringLiteral("viewer_slides_present"));

    // Back leaves presentation mode and keeps the screen; a second back leaves it.
    runTask(navigator()->maybePop());
    EXPECT_FALSE(screen->presenting());
    EXPECT_EQ(navigator()->depth(), depth);
    EXPECT_FALSE(screen->window()->windowState() & Qt::WindowFullScreen);
    screen->setPresent(true);
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_FALSE(screen->presenting());
    runTask(navigator()->maybePop());
    waitUntil([&] { return navigator()->depth() == depth - 1; }, 2000);
    EXPECT_EQ(navigator()->depth(), depth - 1);
}

TEST_F(SlideViewerTest, RendersAreKeptForTheFiveNewestAndABrokenPdfShowsTheFailure)
{
    SlideViewerScreen* screen = openSlides(8);
    ASSERT_TRUE(screen->isOpen());
    for (int i = 0; i < 7; ++i) {
        screen->slideArea()->repaint();
        screen->go(i + 1);
    }
    screen->slideArea()->repaint();
    EXPECT_EQ(screen->renderKeys().size(), SlideViewerScreen::keptRenders);
    EXPECT_EQ(screen->renderKeys().last().first, 7);
    EXPECT_EQ(screen->renderKeys().first().first, 3);
    navigator()->pop();
    settleWindow();

    SlideViewerOptions options;
    options.pdf = writeFile(QStringLiteral("broken.pdf"), "%PDF-1.4 nothing else");
    options.title = QStringLiteral("broken.pptx");
    auto* broken = new SlideViewerScreen(std::move(options));
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), broken));
    ASSERT_TRUE(waitUntil([&] { return broken->error() != nullptr; }, 20000));
    EXPECT_FALSE(broken->isOpen());
    EXPECT_TRUE(broken->titleBar()->isVisible());
}

} // namespace slide_viewer_screen_test
