#include "viewer_fixture.h"

#include "screens/viewers/slide_viewer_screen.h"
#include "screens/viewers/viewer_title_bar.h"

#include "support/numbered_pdf.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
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
    // The window the slide stands in, once its slide has been drawn: the
    // band across the top of every page of the numbered PDF shows.
    static QImage drawnSlide(SlideViewerScreen* screen)
    {
        QImage picture;
        const bool drawn = waitUntil(
            [&] {
                screen->slideArea()->repaint();
                QWidget* window = screen->slideArea()->window();
                picture = window->grab().toImage();
                const QRectF box = screen->slideBox().translated(screen->slideArea()->mapTo(window, QPoint()));
                const QPoint band(int(box.center().x()), int(box.top() + box.height() * 25 / 170));
                return picture.pixelColor(band).lightness() < 200;
            },
            5000);
        EXPECT_TRUE(drawn) << "the slide was not drawn";
        return picture;
    }
    // Whether the thumbnail of a tile has arrived: the band across the top
    // of every page of the numbered PDF is not white.
    static bool showsThumbnail(QWidget* tile)
    {
        const QImage picture = tile->grab().toImage();
        const QColor band = picture.pixelColor(picture.width() / 2, picture.height() * 25 / 170);
        return band.lightness() < 200;
    }
    // The sheet is narrower than the window: its columns come from its own
    // width, every tile stands whole inside it, and each tile carries its number
    // on a dark pill at its bottom start corner, over the thumbnail.
    static void expectGridFitsItsSheet(SlideViewerScreen* screen, int count, Qt::LayoutDirection direction)
    {
        QWidget* sheet = screen->thumbnailSheet();
        auto* scroll = sheet->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        ASSERT_LT(sheet->width(), screen->window()->width() / 2);
        const QRect viewport(scroll->viewport()->mapTo(sheet, QPoint()), scroll->viewport()->size());
        QList<int> rowTops;
        for (int i = 0; i < count; ++i) {
            auto* tile = sheet->findChild<QPushButton*>(QStringLiteral("SlideThumb%1").arg(i));
            ASSERT_NE(tile, nullptr);
            const QRect place(tile->mapTo(sheet, QPoint()), tile->size());
            EXPECT_GE(place.left(), viewport.left()) << i;
            EXPECT_LE(place.right(), viewport.right()) << i;
            EXPECT_LE(tile->width(), 200) << i;
            if (!rowTops.contains(place.top())) {
                rowTops << place.top();
            }
        }
        // As many columns as 200-wide tiles fill, so more than one row of six.
        EXPECT_GE(rowTops.size(), 2);
        EXPECT_LE(rowTops.size(), 3);
        for (int i = 0; i < count; ++i) {
            auto* tile = sheet->findChild<QPushButton*>(QStringLiteral("SlideThumb%1").arg(i));
            ASSERT_TRUE(waitUntil([&] { return showsThumbnail(tile); }, 10000)) << i;
        }
        auto* first = sheet->findChild<QPushButton*>(QStringLiteral("SlideThumb0"));
        const QImage picture = first->grab().toImage();
        const bool rtl = direction == Qt::RightToLeft;
        // The pill of "1", 4 in from the bottom start corner, and the other corner left white.
        const QPoint pill(rtl ? picture.width() - 8 : 7, picture.height() - 13);
        const QPoint otherCorner(rtl ? 7 : picture.width() - 8, picture.height() - 13);
        EXPECT_LT(picture.pixelColor(pill).lightness(), 110);
        EXPECT_GT(picture.pixelColor(otherCorner).lightness(), 230);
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
    expectGridFitsItsSheet(screen, 6, Qt::LeftToRight);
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
    // The slide stands in a window of its own, full screen on the main
    // window's screen, so neither the menu bar nor the rail nor the tabs show.
    QWidget* show = screen->slideArea()->window();
    ASSERT_NE(show, screen->window());
    EXPECT_EQ(show, screen->presentationWindow());
    ASSERT_TRUE(waitUntil([&] { return show->isVisible(); }, 3000));
    EXPECT_TRUE(show->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(show->geometry(), screen->window()->screen()->geometry());
    EXPECT_FALSE(screen->window()->windowState() & Qt::WindowFullScreen);
    auto* hint = show->findChild<QLabel*>(QStringLiteral("SlidePresentHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Click or use the arrow keys to move. Press Esc to exit."));
    // In a left-to-right layout the first third goes back, the rest forward.
    const double width = screen->slideArea()->width();
    screen->tapAdvance(width * 0.4, width);
    EXPECT_EQ(screen->index(), 1);
    screen->tapAdvance(width * 0.3, width);
    EXPECT_EQ(screen->index(), 0);
    screen->tapAdvance(width * 0.3, width);
    EXPECT_EQ(screen->index(), 0);
    // The arrows move in the presentation window as well.
    QTest::keyClick(show, Qt::Key_Right);
    EXPECT_EQ(screen->index(), 1);
    QTest::keyClick(show, Qt::Key_Left);
    EXPECT_EQ(screen->index(), 0);

    // The slide whole, as large as the screen lets it be, on black.
    const QImage picture = drawnSlide(screen);
    const QRect box = screen->slideBox().toAlignedRect().translated(screen->slideArea()->mapTo(show, QPoint()));
    EXPECT_TRUE(show->rect().contains(box));
    EXPECT_TRUE(box.height() >= show->height() - 1 || box.width() >= show->width() - 1);
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(picture.width() - 3, 2), QColor(Qt::black));
    EXPECT_GT(picture.pixelColor(box.center().x(), box.bottom() - 4).lightness(), 230);
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        setTheme(mode);
        hint->show();
        keepScreenshot(show, QStringLiteral("viewer_slides_present_") + (mode == ThemeMode::dark ? "dark" : "light"));
    }
    setTheme(ThemeMode::light);

    // Back leaves presentation mode and keeps the screen; a second back leaves it.
    runTask(navigator()->maybePop());
    EXPECT_FALSE(screen->presenting());
    EXPECT_EQ(navigator()->depth(), depth);
    EXPECT_EQ(screen->slideArea()->window(), screen->window());
    EXPECT_TRUE(screen->slideArea()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return screen->presentationWindow() == nullptr; }, 2000));
    // Escape in the presentation window, and closing that window, leave it too.
    screen->setPresent(true);
    QTest::keyClick(screen->presentationWindow(), Qt::Key_Escape);
    EXPECT_FALSE(screen->presenting());
    screen->setPresent(true);
    screen->presentationWindow()->close();
    EXPECT_FALSE(screen->presenting());
    EXPECT_EQ(navigator()->depth(), depth);
    runTask(navigator()->maybePop());
    waitUntil([&] { return navigator()->depth() == depth - 1; }, 2000);
    EXPECT_EQ(navigator()->depth(), depth - 1);
}

TEST_F(SlideViewerTest, InArabicTheGridAndThePresentationMirror)
{
    setLanguage(QStringLiteral("ar"));
    SlideViewerScreen* screen = openSlides(6);
    ASSERT_TRUE(screen->isOpen());
    ASSERT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    screen->counterButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->thumbnailSheet() != nullptr; }, 10000));
    settleWindow();
    expectGridFitsItsSheet(screen, 6, Qt::RightToLeft);
    keepScreenshot(scope.get(), QStringLiteral("viewer_slides_grid_ar"));
    auto* tile = screen->thumbnailSheet()->findChild<QPushButton*>(QStringLiteral("SlideThumb1"));
    tile->click();
    ASSERT_TRUE(waitUntil([&] { return screen->index() == 1; }, 3000));

    screen->setPresent(true);
    QWidget* show = screen->presentationWindow();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->layoutDirection(), Qt::RightToLeft);
    auto* hint = show->findChild<QLabel*>(QStringLiteral("SlidePresentHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("انقر أو استخدم مفاتيح الأسهم للتنقل. اضغط Esc للخروج."));
    // Right to left, the start third (the right one) goes back.
    const double width = screen->slideArea()->width();
    screen->tapAdvance(width * 0.3, width);
    EXPECT_EQ(screen->index(), 2);
    screen->tapAdvance(width * 0.8, width);
    EXPECT_EQ(screen->index(), 1);
    drawnSlide(screen);
    keepScreenshot(show, QStringLiteral("viewer_slides_present_ar"));
    screen->setPresent(false);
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
