// The rotate screen as a user works it: real PDFs, the real engine, tiles
// clicked and the saved file read back for its turns.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "screens/pdf/page_thumbs.h"
#include "screens/pdf/rotate_page_grid.h"
#include "screens/pdf/rotate_pdf_screen.h"
#include "services/pdf/pdf_reader.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/segment_track.h"

#include "support/painted_text.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace orvel;
using namespace orvel::testing;

namespace rotate_pdf_screen_test {
namespace {

class RotatePdfScreenTest : public PdfToolTest {
protected:
    // The language is reset while the services still exist, before the base class tears down.
    // Otherwise the Arabic chosen by the rendering test could carry over into later tests.
    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    // Opens a new document of the given length and waits for its pages to be known. A failed open
    // gives null; a timeout is not reported here and shows only in the caller's own checks.
    RotatePdfScreen* openWith(int pages, const QString& name = QStringLiteral("doc.pdf"))
    {
        const QString input = makePdf(name, pages);
        auto* screen = openScreen<RotatePdfScreen>(ToolId::rotatePdf, input);
        if (!screen) {
            return nullptr;
        }
        waitUntil([&] { return !screen->loading() && screen->pageCount() == pages; }, 10000);
        settleWindow();
        return screen;
    }

    static void clickTile(RotatePdfScreen* screen, int index)
    {
        RotatePageGrid* grid = screen->grid();
        // Tile rectangles are in canvas coordinates, so the click is sent to the canvas and not to
        // the grid that scrolls it.
        QTest::mouseClick(grid->canvas(), Qt::LeftButton, {}, grid->tileRect(index).center().toPoint());
        QApplication::processEvents();
        settleWindow();
    }

    // The labels shown on the screen.
    static QStringList shownTexts(const QWidget* root)
    {
        QStringList texts;
        for (const KitLabel* label : root->findChildren<KitLabel*>()) {
            // isVisibleTo asks whether the label would show if root did, so a label inside a
            // hidden parent is left out even though its own text is set.
            if (label->isVisibleTo(root)) {
                texts << label->text();
            }
        }
        return texts;
    }

    // Presses the main button and gives back the path of the saved file, or an empty string when
    // no result came. The job count is taken before the click, so a job from an earlier save in
    // the same test cannot end the wait.
    QString saveAndWait(RotatePdfScreen* screen)
    {
        const int before = jobCount();
        screen->primaryButton()->click();
        waitUntil([&] { return jobCount() > before && !screen->busy() && screen->result(); }, 30000);
        expectNewestJobSucceeded();
        return screen->result().value_or(QString());
    }
};

TEST_F(RotatePdfScreenTest, TurnsEveryPageWhileNoneIsSelected)
{
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->grid(), nullptr);
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Rotate all pages"));
    EXPECT_TRUE(
        shownTexts(screen).contains(QStringLiteral("Every page will turn. Click pages below to turn only those.")));
    for (int i = 0; i < 3; ++i) {
        // With nothing selected the preview turns every tile, by one quarter for the 90° the
        // screen starts with.
        EXPECT_EQ(screen->grid()->quarterTurns(i), 1) << i;
    }
    const QString saved = saveAndWait(screen);
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("doc-rotated.pdf"));
    EXPECT_EQ(rotationsOf(saved), (QList<int>{90, 90, 90}));
    EXPECT_EQ(pagesOf(saved), QStringLiteral("p1 p2 p3"));
    EXPECT_EQ(screen->summary(), QStringLiteral("Turned all 3 pages 90° clockwise."));
    ASSERT_NE(screen->scaffold()->doneSheet(), nullptr);
    EXPECT_EQ(screen->scaffold()->doneSheet()->request().message, screen->summary());
    // The opened file keeps its pages as they were.
    EXPECT_EQ(rotationsOf(*screen->file()), (QList<int>{0, 0, 0}));
    renderShots(QStringLiteral("rotate_pdf_done"));

    // Changing the direction removes the result.
    screen->setDegrees(180);
    // The result is gone as soon as the direction is set, while the sheet may take a moment to
    // leave, hence the wait below.
    EXPECT_FALSE(screen->result().has_value());
    EXPECT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 2000));
}

TEST_F(RotatePdfScreenTest, TurnsOnlyTheTappedPagesLeft)
{
    auto* screen = openWith(6);
    ASSERT_NE(screen, nullptr);
    // The tiles are clicked out of order on purpose: the selection is a set, and the saved turns
    // must follow page positions, not click order.
    for (int index : {4, 0, 2}) {
        clickTile(screen, index);
    }
    EXPECT_EQ(screen->selected(), (QSet<int>{0, 2, 4}));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Rotate 3 pages"));
    EXPECT_FALSE(
        shownTexts(screen).contains(QStringLiteral("Every page will turn. Click pages below to turn only those.")));
    auto* direction = screen->findChild<ChoiceSegments*>(QStringLiteral("rotateDirection"));
    ASSERT_NE(direction, nullptr);
    // Index 2 is the third segment, the left turn, which the screen holds as 270 degrees
    // clockwise.
    QTest::mouseClick(direction, Qt::LeftButton, {}, direction->segmentRect(2).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return screen->degrees() == 270; }, 2000));
    for (int i = 0; i < 6; ++i) {
        // The selected indexes 0, 2 and 4 are the even ones; 270 / 90 gives them 3 quarter turns
        // and the rest stay at 0.
        EXPECT_EQ(screen->grid()->quarterTurns(i), i % 2 == 0 ? 3 : 0) << i;
    }
    const QString saved = saveAndWait(screen);
    EXPECT_EQ(rotationsOf(saved), (QList<int>{270, 0, 270, 0, 270, 0}));
    // Told as the left turn the user chose, not as the 270° clockwise it is saved as.
    EXPECT_EQ(screen->summary(), QStringLiteral("Turned 3 of 6 pages 90° counter-clockwise."));
    // A tap removes the result; clearing the selection turns every page again.
    clickTile(screen, 1);
    EXPECT_FALSE(screen->result().has_value());
    auto* clear = screen->findChild<QPushButton*>(QStringLiteral("rotateClearSelection"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    ASSERT_TRUE(waitUntil([&] { return screen->selected().isEmpty(); }, 2000));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Rotate all pages"));
    auto* all = screen->findChild<QPushButton*>(QStringLiteral("rotateSelectAll"));
    ASSERT_NE(all, nullptr);
    all->click();
    ASSERT_TRUE(waitUntil([&] { return screen->selected().size() == 6; }, 2000));
}

TEST_F(RotatePdfScreenTest, TapsOnALongDocumentHitThePageUnderThePointerAndKeepTheGridInPlace)
{
    auto* screen = openWith(30);
    ASSERT_NE(screen, nullptr);
    settleWindow();
    RotatePageGrid* grid = screen->grid();
    // The grid has to overflow its box, or there would be no scroll offset for the taps to get
    // wrong.
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 0);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    // The tile nearest the middle of the box, where the user taps.
    const int scrolled = grid->verticalScrollBar()->value();
    // Adding the scroll offset to half the visible height gives the middle in canvas coordinates,
    // the same system tileRect uses.
    const double middle = scrolled + grid->viewport()->height() / 2.0;
    int expected = 0;
    // Stepping by the column count looks at the first tile of each row only. That is enough to
    // find the nearest row, since the tiles of a row share their vertical centre.
    for (int i = 0; i < grid->count(); i += RotatePageGrid::columns) {
        if (std::abs(grid->tileRect(i).center().y() - middle)
            < std::abs(grid->tileRect(expected).center().y() - middle)) {
            expected = i;
        }
    }
    const QPoint inCanvas = grid->tileRect(expected).center().toPoint();
    // A tile beyond the first three is needed, so that a tap handled as if the grid were not
    // scrolled would select a different page.
    ASSERT_GT(expected, 2);
    QWidget* window = screen->window();
    // The point is fixed in window coordinates once, before any tap. If the first tap moved the
    // grid, the second would land on another tile and the selection check would fail.
    const QPoint tap = grid->canvas()->mapTo(window, inCanvas);
    const auto tapAt = [&] {
        // Looking up the widget under the point sends the click where a real pointer would, so
        // something lying over the grid would be noticed.
        QWidget* under = window->childAt(tap);
        ASSERT_NE(under, nullptr);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, tap));
        QApplication::processEvents();
        settleWindow();
    };
    // Scroll positions of the areas around the grid, which must not jump either when a tile is
    // tapped.
    QList<int> frame;
    for (QScrollArea* area : screen->scaffold()->findChildren<QScrollArea*>()) {
        if (area != grid) {
            frame << area->verticalScrollBar()->value();
        }
    }
    // The first tap selects the page and the second, on the same spot, takes it out again.
    for (const QSet<int>& after : {QSet<int>{expected}, QSet<int>{}}) {
        tapAt();
        EXPECT_EQ(screen->selected(), after);
        EXPECT_EQ(grid->verticalScrollBar()->value(), scrolled);
        QList<int> now;
        for (QScrollArea* area : screen->scaffold()->findChildren<QScrollArea*>()) {
            if (area != grid) {
                now << area->verticalScrollBar()->value();
            }
        }
        EXPECT_EQ(now, frame);
    }
}

TEST_F(RotatePdfScreenTest, TheOnePageSummaryIsSingular)
{
    auto* screen = openWith(1);
    ASSERT_NE(screen, nullptr);
    const QString saved = saveAndWait(screen);
    EXPECT_EQ(rotationsOf(saved), QList<int>{90});
    EXPECT_EQ(screen->summary(), QStringLiteral("Turned the page 90° clockwise."));
}

TEST_F(RotatePdfScreenTest, ChoosingAnotherPdfWhileTheFirstOpensShowsOnlyTheSecond)
{
    auto* screen = openScreen<RotatePdfScreen>(ToolId::rotatePdf);
    ASSERT_NE(screen, nullptr);
    // QCoro tasks start when called, so both loads are under way before the test waits. Keeping
    // the tasks lets it see when each has ended.
    QCoro::Task<void> a = screen->load(makePdf(QStringLiteral("first.pdf"), 7));
    QCoro::Task<void> b = screen->load(makePdf(QStringLiteral("second.pdf"), 2));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 10000));
    // The first file must not land late: until both loads have ended.
    ASSERT_TRUE(waitUntil([&] { return a.isReady() && b.isReady(); }));
    drainEvents();
    EXPECT_EQ(QFileInfo(*screen->file()).fileName(), QStringLiteral("second.pdf"));
    EXPECT_EQ(screen->pageCount(), 2);
    EXPECT_EQ(screen->grid()->count(), 2);
    // Closing the screen releases the document.
    const std::shared_ptr<PdfReader> reader = screen->thumbs()->reader();
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return reader->isDisposed(); }, 5000));
}

TEST_F(RotatePdfScreenTest, TheGridSizesItsTilesAndBox)
{
    // The figures fit three columns with gaps of 8: (316 - 16) / 3 = 100. Ten pages need four
    // rows, and 4 * 128.2 plus 3 * 8 gives about 536.9.
    EXPECT_DOUBLE_EQ(RotatePageGrid::tileWidthFor(316), 100);
    EXPECT_NEAR(RotatePageGrid::tileHeightFor(316), 128.2, 0.05);
    EXPECT_NEAR(RotatePageGrid::rowsHeight(10, 316), 536.9, 0.1);
    EXPECT_NEAR(RotatePageGrid::boxHeight(10, 316, 1000), 536.9, 0.1);
    // The last argument limits the box: at 1000 all rows fit, but at 800 the height stops at 480
    // and the rest has to scroll.
    EXPECT_DOUBLE_EQ(RotatePageGrid::boxHeight(10, 316, 800), 480);
    EXPECT_DOUBLE_EQ(RotatePageGrid::rowsHeight(0, 316), 0);
}

TEST_F(RotatePdfScreenTest, AFileThatCannotBeOpenedShowsTheErrorAndGoesBackToChoosing)
{
    auto* screen = openScreen<RotatePdfScreen>(ToolId::rotatePdf);
    ASSERT_NE(screen, nullptr);
    const QString empty = writePdf(QStringLiteral("empty.pdf"), {});
    QCoro::Task<void> opening = screen->load(empty);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 15000));
    EXPECT_EQ(dialogText("orvelDialogContent"), QStringLiteral("The selected PDF is empty or damaged."));
    // These checks run while the error dialog is still up: the refused file must already be
    // forgotten, not only after the user answers.
    EXPECT_FALSE(screen->file().has_value());
    EXPECT_FALSE(screen->loading());
    EXPECT_EQ(screen->grid()->count(), 0);
    popIfCurrent(dialog());
}

TEST_F(RotatePdfScreenTest, Renders)
{
    auto* screen = openWith(8, QStringLiteral("scan.pdf"));
    ASSERT_NE(screen, nullptr);
    // Waits for the sixth page's picture, so the screenshot does not catch that tile still empty.
    ASSERT_TRUE(waitUntil([&] { return screen->thumbs()->state(5) == PageThumbs::State::done; }, 10000));
    renderShots(QStringLiteral("rotate_pdf"));
    clickTile(screen, 1);
    clickTile(screen, 3);
    settleWindow();
    renderShots(QStringLiteral("rotate_pdf_some"));
    // The picture names what the action will do.
    EXPECT_TRUE(paintedLines(screen).join(QLatin1Char('\n')).contains(QStringLiteral("Rotate 2 pages")));
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    settleWindow();
    renderShots(QStringLiteral("rotate_pdf_ar"));
}

} // namespace
} // namespace rotate_pdf_screen_test
