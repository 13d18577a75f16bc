/*
 * Checks the screen that lists the tools under category headings: how many columns a width gives,
 * that the tiles add up to the tools on offer, and that names and icons come out right when
 * painted. The fixture's tests open the screen as a route through the navigator and read back its
 * headings, tiles and scroll bar, while the column test calls a static function and needs no
 * window. The screen is read from the top route, so a test that opens it again first pops or
 * closes the earlier one.
 */
#include "app/screens/home/home_fixture.h"

#include "screens/home/all_tools_screen.h"
#include "ui/desktop/tool_icon_square.h"
#include "ui/flow/tool_launcher.h"

#include "support/painted_text.h"

#include <algorithm>

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace orvel;
using namespace orvel::testing;

namespace {

class AllToolsTest : public HomeAppTest {
protected:
    // A method that returns a value cannot use ASSERT, so a failure here is recorded and the test
    // goes on. If the top screen is of another type the cast gives null, which the wait guards
    // against and the caller gets back.
    DesktopAllToolsScreen* open(std::optional<ToolCategory> category = std::nullopt)
    {
        openAllTools(navigator(), category);
        auto* screen = qobject_cast<DesktopAllToolsScreen*>(navigator()->top()->content());
        EXPECT_TRUE(waitUntil([&] { return screen && screen->isVisible(); }, 1000));
        settleWindow();
        return screen;
    }
};

} // namespace

TEST(AllToolsColumns, FollowTheWidthBetweenTwoAndEight)
{
    // 725 and 726 pin the step from two columns to three to the pixel; 0 and 3000 pin the limits
    // of 2 and 8.
    const std::pair<int, int> cases[] = {{0, 2}, {300, 2}, {600, 2}, {726, 3}, {725, 2}, {2000, 8}, {3000, 8}};
    for (const auto& [width, columns] : cases) {
        EXPECT_EQ(DesktopAllToolsScreen::columnsFor(width), columns) << width;
    }
}

TEST_F(AllToolsTest, ListsEveryToolOnceByCategoryAndOpensIt)
{
    DesktopAllToolsScreen* screen = open();
    EXPECT_EQ(topName(), QStringLiteral("/tools"));
    int tiles = 0;
    for (ToolCategory c : offeredToolCategories()) {
        QWidget* heading = screen->headingOf(c);
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->objectName(), QStringLiteral("All tools: ") + toString(c));
        const QList<QWidget*> under = screen->tilesOf(c);
        EXPECT_EQ(under.size(), DesktopAllToolsScreen::toolsIn(c).size());
        for (QWidget* tile : under) {
            EXPECT_GT(tile->y(), heading->y());
        }
        tiles += int(under.size());
    }
    // A tool left out of its category, or placed in two of them, would shift this sum.
    EXPECT_EQ(tiles, availableFrom().size());
    // A category that is not offered has no heading, so both sides must agree whether or not scan
    // is on offer here.
    EXPECT_EQ(screen->headingOf(ToolCategory::scan) != nullptr, offeredToolCategories().contains(ToolCategory::scan));
    EXPECT_EQ(screen->columns(), DesktopAllToolsScreen::columnsFor(screen->width()));
    for (bool dark : {false, true}) {
        setTheme(dark);
        keep(dark ? QStringLiteral("all-tools-dark") : QStringLiteral("all-tools-light"));
    }
    auto* merge = screen->findChild<QAbstractButton*>(QStringLiteral("tool-tile-") + toString(ToolId::mergePdf));
    ASSERT_NE(merge, nullptr);
    merge->click();
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::mergePdf); }, 2000));
    EXPECT_TRUE(scope->toolInput().pending().isEmpty());
}

// The tiles of one category share a tint; only the tool's own glyph tells them apart.
TEST_F(AllToolsTest, EachPdfTileShowsItsToolsOwnIcon)
{
    DesktopAllToolsScreen* screen = open();
    struct Shown {
        QString id, iconName;
        QImage image;
    };
    QList<Shown> shown;
    for (QWidget* tile : screen->tilesOf(ToolCategory::pdf)) {
        auto* square = tile->findChild<ToolIconSquare*>();
        ASSERT_NE(square, nullptr) << tile->objectName().toStdString();
        const QString id = tile->objectName().mid(QStringLiteral("tool-tile-").size());
        const std::optional<AppTool> tool = AppTool::byId(id);
        ASSERT_TRUE(tool.has_value()) << id.toStdString();
        const Shown tileShown{id, tool->icon.iconName(), square->grab().toImage()};
        for (const Shown& other : std::as_const(shown)) {
            // Tools that share an icon name may look alike; a pair is compared only when the names
            // differ.
            if (other.iconName != tileShown.iconName) {
                EXPECT_NE(tileShown.image, other.image) << id.toStdString() << " looks like " << other.id.toStdString();
            }
        }
        shown.append(tileShown);
    }
    EXPECT_GT(shown.size(), 20);
    const QImage shot = keep(QStringLiteral("all-tools-own-icons"));
    EXPECT_FALSE(shot.isNull());
}

TEST_F(AllToolsTest, OpenedForACategoryScrollsItsHeadingToTheTop)
{
    // The window is kept low so that the content overflows it and there is something to scroll.
    scope->resize(900, 500);
    DesktopAllToolsScreen* screen = open(ToolCategory::images);
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0; }, 1000));
    // The heading's y is the wanted scroll value unless the range ends first: a heading at 700
    // with a maximum of 500 gives 500.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), screen->headingOf(ToolCategory::images)->y()));
    keep(QStringLiteral("all-tools-images-light"));
    navigator()->pop();
    // The last category scrolls only as far as the range allows.
    DesktopAllToolsScreen* last = open(ToolCategory::security);
    QScrollBar* lastBar = last->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return lastBar->value() > 0; }, 1000));
    EXPECT_EQ(lastBar->value(), std::min(lastBar->maximum(), last->headingOf(ToolCategory::security)->y()));
}

// In the longest translations every tile shows its tool's whole name: a name
// too long for one line takes a second, nothing is cut.
TEST_F(AllToolsTest, EveryTileShowsItsWholeNameInTheLongestTranslations)
{
    // Wrapping drops spaces and may add invisible format characters, and the runs may be painted
    // in another order. Without those characters and sorted, "ab c" and "c ab" both become "abc",
    // so a difference means letters were cut or added.
    const auto lettersOf = [](const QString& from) {
        QString kept;
        for (const QChar c : from) {
            if (!c.isSpace() && c.category() != QChar::Other_Format) {
                kept += c;
            }
        }
        std::sort(kept.begin(), kept.end());
        return kept;
    };
    for (const char* language : {"de", "fr", "ro"}) {
        SCOPED_TRACE(language);
        setLanguage(QString::fromLatin1(language));
        DesktopAllToolsScreen* screen = open();
        ASSERT_NE(screen, nullptr);
        keep(QStringLiteral("all-tools-%1").arg(QString::fromLatin1(language)));
        int tiles = 0;
        for (ToolCategory c : offeredToolCategories()) {
            for (QWidget* tile : screen->tilesOf(c)) {
                ++tiles;
                auto* button = qobject_cast<QAbstractButton*>(tile);
                ASSERT_NE(button, nullptr);
                QString painted;
                for (const orvel::testing::PaintedRun& run : orvel::testing::paintedRuns(tile)) {
                    painted += run.text;
                }
                EXPECT_EQ(lettersOf(painted), lettersOf(button->text()))
                    << button->text().toStdString() << " shows as " << painted.toStdString();
            }
        }
        EXPECT_GT(tiles, 0);
        // The next pass opens the screen afresh in its own language instead of on top of this one.
        closeRoutes();
    }
    setLanguage(QStringLiteral("en"));
}
