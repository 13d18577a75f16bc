/*
 * Checks the command screen, where a file can be picked and a tool found by browsing or typing,
 * together with the two plain functions behind it that place the highlight and pack the category
 * board. The fixture pushes the screen as a route, then drives it through real clicks and key
 * presses and finds its rows and cards by object name. Those names change with state, so a card or
 * row moves from one list to another when it is selected or ranked first. Most changes show up
 * after events have run, hence the waits before the checks. Window width decides between the
 * narrow list and the wide board, so tests set the size before they open the screen or check the
 * layout.
 */
#include "app/screens/home/home_fixture.h"

#include "screens/home/command_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/kit/kit_label.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

class CommandScreenTest : public HomeAppTest {
protected:
    CommandScreen* open(CommandScreenOptions options = {})
    {
        navigator()->push(commandScreenRoute(std::move(options)));
        auto* screen = qobject_cast<CommandScreen*>(navigator()->top()->content());
        EXPECT_TRUE(waitUntil([&] { return screen->isVisible(); }, 1000));
        QApplication::processEvents();
        return screen;
    }
    // Hidden buttons are skipped, so a count means what the user sees. The name must match whole:
    // "cmd-tool-row" does not also find "cmd-tool-row-first", nor "cmd-slip" the selected card.
    static QList<QAbstractButton*> buttons(CommandScreen* screen, const QString& name)
    {
        QList<QAbstractButton*> out;
        for (QAbstractButton* b : screen->findChildren<QAbstractButton*>(name)) {
            if (b->isVisible()) {
                out.append(b);
            }
        }
        return out;
    }
    static QList<ToolId> ids(const QList<AppTool>& tools)
    {
        QList<ToolId> out;
        for (const AppTool& t : tools) {
            out.append(t.id);
        }
        return out;
    }
};

} // namespace

TEST(CommandHighlight, FirstCaseInsensitiveLiteralOccurrence)
{
    using Span = std::optional<std::pair<int, int>>;
    // A span is start and length in the title. The query is trimmed first: "  pdf " becomes "pdf"
    // and is found at 9 in "Compress PDF", giving {9, 3}. Words must stand in the typed order, and
    // signs such as "(" and ".*" are plain text, not a pattern.
    const struct {
        const char* title;
        const char* query;
        Span span;
    } cases[] = {
        {"Compress PDF", "compr", Span({0, 5})},
        {"Compress PDF", "  pdf ", Span({9, 3})},
        {"PDF to PDF/A", "pdf", Span({0, 3})},
        {"Merge PDFs", "", std::nullopt},
        {"Merge PDFs", "   ", std::nullopt},
        {"Merge PDFs", "merge pdf", Span({0, 9})},
        {"Merge PDFs", "pdf merge", std::nullopt},
        {"Split (by pages)", "(by", Span({6, 3})},
        {"Split", ".*", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(commandHighlight(QString::fromUtf8(c.title), QString::fromUtf8(c.query)), c.span);
    }
}

TEST(CategoryBoardPacking, ShortestColumnFirstFilesLast)
{
    // A card in one column weighs its tool count plus 3, so sign weighs 7 and images 12. The pdf
    // card spreads its 20 tools over two columns and weighs 12 on both.
    const QMap<ToolCategory, int> counts = {{ToolCategory::pdf, 20}, {ToolCategory::sign, 4}, {ToolCategory::images, 9},
        {ToolCategory::convert, 8}, {ToolCategory::security, 3}};
    // The keys of a QMap come sorted, so the categories are in enum order whatever the order
    // written above.
    const QList<ToolCategory> offered = counts.keys();
    auto count = [&](ToolCategory c) { return counts.value(c); };
    // Three columns: pdf weighs 12 on columns 0 and 1; sign goes to column 2
    // (0 → 7), images to 2 (7 → 19), convert to 0 (12 → 23), security to 1
    // (12 → 18), files to 1.
    const CategoryBoard three = packCategoryBoard(3, offered, count);
    // The pdf card lies across the first two columns and belongs to no stack, so it is missing
    // from this list though its weight is in the heights.
    EXPECT_EQ(three.stacks,
        (QList<QList<ToolCategory>>{
            {ToolCategory::convert}, {ToolCategory::security}, {ToolCategory::sign, ToolCategory::images}}));
    EXPECT_EQ(three.filesColumn, 1);
    // The files card adds 4 to its column, which takes column 1 from 18 to 22.
    EXPECT_EQ(three.heights, (QList<int>{23, 22, 19}));
    // Two columns: sign to 0 (→ 19), images to 1 (→ 24), convert to 0 (→ 30),
    // security to 1 (→ 30), files to the leftmost of the tie.
    const CategoryBoard two = packCategoryBoard(2, offered, count);
    EXPECT_EQ(two.stacks,
        (QList<QList<ToolCategory>>{
            {ToolCategory::sign, ToolCategory::convert}, {ToolCategory::images, ToolCategory::security}}));
    // Both columns stand at 30 before the files card; the tie goes to column 0, which ends at 34.
    EXPECT_EQ(two.heights, (QList<int>{34, 30}));
    EXPECT_EQ(two.filesColumn, 0);
}

TEST_F(CommandScreenTest, WidthPicksTheLayoutAndTheBoardHoldsEveryToolOnce)
{
    CommandScreen* screen = open();
    struct Case {
        int width;
        bool wide;
        int columns;
    };
    // The screen gets the window less the desktop frame's rail.
    ASSERT_TRUE(waitUntil([&] { return screen->width() > 0 && screen->isVisible(); }, 1000));
    // Measured once and added to the wanted width: with a rail of 80, a screen of 719 needs a
    // window of 799. The limits tested below are those of the screen, not of the window.
    const int chrome = scope->width() - screen->width();
    // The widths sit in pairs on both sides of a limit: 719 and 720 for narrow or wide, 999 and
    // 1000 for two or three columns.
    for (const Case& c : {Case{719, false, 0}, Case{720, true, 2}, Case{999, true, 2}, Case{1000, true, 3}}) {
        SCOPED_TRACE(c.width);
        scope->resize(c.width + chrome, 760);
        ASSERT_TRUE(waitUntil([&] { return screen->width() == c.width; }, 1000));
        settleWindow();
        EXPECT_EQ(screen->isWide(), c.wide);
        EXPECT_EQ(screen->cardOf(ToolCategory::pdf) != nullptr, c.wide);
        if (c.wide) {
            EXPECT_EQ(screen->board().columns, c.columns);
            ASSERT_TRUE(waitUntil([&] { return !buttons(screen, QStringLiteral("cmd-compact-row")).isEmpty(); }, 1000));
            // Both lists are sorted because the board's order follows the packing. Comparing them
            // whole catches a missing tool and a doubled one alike.
            QList<QString> listed;
            for (QAbstractButton* row : buttons(screen, QStringLiteral("cmd-compact-row"))) {
                listed.append(row->property("toolId").toString());
            }
            QList<QString> all;
            for (const AppTool& t : availableFrom()) {
                all.append(toString(t.id));
            }
            std::sort(listed.begin(), listed.end());
            std::sort(all.begin(), all.end());
            EXPECT_EQ(listed, all);
            EXPECT_EQ(buttons(screen, QStringLiteral("cmd-files-card")).size(), 1);
        } else {
            // Opened without a category, the narrow layout shows one row for each category in
            // place of the tools themselves.
            EXPECT_TRUE(waitUntil(
                [&] {
                    return buttons(screen, QStringLiteral("cmd-group-row")).size() == offeredToolCategories().size();
                },
                1000));
            EXPECT_EQ(buttons(screen, QStringLiteral("cmd-files-row")).size(), 1);
        }
    }
}

TEST_F(CommandScreenTest, TypingRanksLikeThePaletteAndEnterLaunchesWithTheSelectedFile)
{
    // The last argument is the file's age in seconds, so Contract.pdf at 10 is newer than
    // Older.pdf at 100 and its card comes first.
    const QString newest = addFile(QStringLiteral("Contract.pdf"), QStringLiteral("PDFs"), numberedPdf(2), 10);
    addFile(QStringLiteral("Older.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 100);
    // 700 is below the limit of 720 even before the rail is taken off, so this is the narrow
    // layout.
    scope->resize(700, 760);
    CommandScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->recentFiles().size() == 2; }, 3000));
    // The field has the focus from the start, so a user can type without clicking first.
    EXPECT_EQ(screen->window()->focusWidget(), screen->searchField());
    // Two file cards and one empty slot.
    ASSERT_TRUE(waitUntil([&] { return buttons(screen, QStringLiteral("cmd-slip")).size() == 2; }, 1000));
    EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("cmd-slip-empty")).size(), 1);

    // Selecting a card names it; selecting it again clears it.
    buttons(screen, QStringLiteral("cmd-slip")).first()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->selected() == newest; }, 1000));
    // A selected card changes its object name, so it has to be looked up again under the new one
    // before the next click.
    ASSERT_TRUE(waitUntil([&] { return buttons(screen, QStringLiteral("cmd-slip-selected")).size() == 1; }, 1000));
    auto* hint = screen->findChild<KitLabel*>(QStringLiteral("cmd-start-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Now choose a tool below. It opens with Contract.pdf."));
    buttons(screen, QStringLiteral("cmd-slip-selected")).first()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->selected(); }, 1000));
    ASSERT_TRUE(waitUntil([&] { return buttons(screen, QStringLiteral("cmd-slip")).size() == 2; }, 1000));
    // Selected once more, because the launch further down must hand this file to the tool.
    buttons(screen, QStringLiteral("cmd-slip")).first()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->selected() == newest; }, 1000));

    // A blank query is the browse view and Enter does nothing.
    QTest::keyClicks(screen->searchField(), QStringLiteral("   "));
    QTest::keyClick(screen->searchField(), Qt::Key_Return);
    drainEvents(); // what is queued has run: no wrong open
    EXPECT_EQ(navigator()->top()->content(), screen);
    EXPECT_TRUE(waitUntil([&] { return !buttons(screen, QStringLiteral("cmd-group-row")).isEmpty(); }, 1000));
    screen->searchField()->clear();

    QTest::keyClicks(screen->searchField(), QStringLiteral("compr"));
    // The result of this wait is not checked: if the time runs out, the comparison below fails and
    // prints both lists.
    waitUntil([&] { return ids(screen->matches()) == ids(searchTools(availableFrom(), QStringLiteral("compr"))); },
              2000);
    const QList<AppTool> ranked = searchTools(availableFrom(), QStringLiteral("compr"));
    EXPECT_EQ(ids(screen->matches()), ids(ranked));
    ASSERT_FALSE(ranked.isEmpty());
    EXPECT_EQ(ranked.first().id, ToolId::compressPdf);
    ASSERT_TRUE(waitUntil([&] { return buttons(screen, QStringLiteral("cmd-tool-row-first")).size() == 1; }, 1000));
    QList<QAbstractButton*> first = buttons(screen, QStringLiteral("cmd-tool-row-first"));
    EXPECT_EQ(first.first()->property("toolId").toString(), toString(ToolId::compressPdf));
    // The best match carries a name of its own, so the plain rows are one fewer than the matches.
    EXPECT_EQ(buttons(screen, QStringLiteral("cmd-tool-row")).size(), ranked.size() - 1);
    keep(QStringLiteral("command-narrow-search-light"));

    QTest::keyClick(screen->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 2000));
    auto* tool = qobject_cast<ToolPlaceholderScreen*>(navigator()->top()->content());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->tool().id, ToolId::compressPdf);
    // The selected file travels to the tool as pending input of the scope.
    EXPECT_EQ(scope->toolInput().pending(), QStringList{newest});
    // Back on the screen, unchanged.
    navigator()->pop();
    // The screen stays alive under the tool's route, so the same object comes back with its query
    // and its selection.
    ASSERT_TRUE(waitUntil([&] { return navigator()->top()->content() == screen; }, 1000));
    EXPECT_EQ(screen->query(), QStringLiteral("compr"));
    EXPECT_EQ(screen->selected(), newest);

    // Nothing matches: the heading and the note.
    screen->searchField()->clear();
    QTest::keyClicks(screen->searchField(), QStringLiteral("zzqx"));
    auto* none = screen->findChild<QWidget*>(QStringLiteral("cmd-none"));
    ASSERT_NE(none, nullptr);
}

TEST_F(CommandScreenTest, ACategoryOpensItsGroupNarrowAndIsHighlightedAndScrolledWide)
{
    scope->resize(700, 760);
    CommandScreen* narrow = open({std::nullopt, ToolCategory::convert, QString()});
    // The category given on opening is the one group unfolded; the checked rows counted below must
    // agree with this set.
    EXPECT_EQ(narrow->expanded(), QSet<ToolCategory>{ToolCategory::convert});
    ASSERT_TRUE(waitUntil([&] { return !buttons(narrow, QStringLiteral("cmd-group-row")).isEmpty(); }, 1000));
    QList<QAbstractButton*> groups = buttons(narrow, QStringLiteral("cmd-group-row"));
    int checked = 0;
    for (QAbstractButton* g : groups) {
        checked += g->isChecked() ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    for (bool dark : {false, true}) {
        setTheme(dark);
        keep(dark ? QStringLiteral("command-narrow-dark") : QStringLiteral("command-narrow-light"));
    }
    // The wide part needs a screen of its own, opened with another category at the new size.
    navigator()->pop();

    scope->resize(1200, 700);
    addFile(QStringLiteral("Quarterly figures.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 10);
    CommandScreen* wide = open({std::nullopt, ToolCategory::security, QString()});
    // The apply-to row appears once the files are listed and pushes the board down, so the
    // position is measured only after that.
    ASSERT_TRUE(waitUntil([&] { return wide->recentFiles().size() == 1; }, 3000));
    QScrollBar* bar = wide->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0; }, 2000));
    settleWindow();
    QWidget* card = wide->cardOf(ToolCategory::security);
    ASSERT_NE(card, nullptr);
    // The position is taken within the scrolled content; less the bar's value it is the distance
    // from the top of the view. A card at 900 with the bar at 850 stands 50 below the top.
    const int top = card->mapTo(wide->scrollArea()->widget(), QPoint()).y();
    // Near the top of the view (the apply-to row arrived after the scroll).
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_GT(bar->value(), 0);
    EXPECT_GE(top - bar->value(), 0);
    // The bound is loose on purpose, to leave room for the row that came in late: in a view 600
    // high the card may stand up to 200 down.
    EXPECT_LT(top - bar->value(), wide->scrollArea()->viewport()->height() / 3);
    for (bool dark : {false, true}) {
        setTheme(dark);
        // Scrolled back so that the pictures show the board from its beginning.
        bar->setValue(0);
        keep(dark ? QStringLiteral("command-wide-dark") : QStringLiteral("command-wide-light"));
    }
    // A search keeps the apply-to row; one match gives one first cell.
    QTest::keyClicks(wide->searchField(), QStringLiteral("compress"));
    settleWindow();
    EXPECT_TRUE(waitUntil([&] { return buttons(wide, QStringLiteral("cmd-tool-row-first")).size() == 1; }, 1000));
    EXPECT_EQ(buttons(wide, QStringLiteral("cmd-slip")).size(), 1);
    // While a query is typed the results take the board's place, so no category has a card.
    EXPECT_EQ(wide->cardOf(ToolCategory::pdf), nullptr);
    keep(QStringLiteral("command-wide-search-dark"));
}

// The apply-to cards are drawn whole: the top edge of each card, plain or
// selected, shows its border over the screen's background.
TEST_F(CommandScreenTest, TheApplyToCardsShowTheirTopEdge)
{
    QString last;
    // The ages run from 10 to 12 seconds, so the loop leaves the oldest file in last. Opening with
    // it selected gives two plain cards and one selected card to check.
    for (int i = 0; i < 3; ++i) {
        last = addFile(QStringLiteral("Report %1.pdf").arg(i), QStringLiteral("PDFs"), numberedPdf(1), 10 + i);
    }
    scope->resize(1280, 720);
    CommandScreen* wide = open({last, std::nullopt, QString()});
    ASSERT_TRUE(waitUntil([&] { return wide->recentFiles().size() == 3; }, 3000));
    settleWindow();
    const QImage shot = keep(QStringLiteral("command-wide-apply-to"));
    // Widgets are measured in logical pixels and the picture in device pixels: at a ratio of 2 the
    // point (100, 50) is read at (200, 100).
    const double ratio = shot.devicePixelRatio();
    QList<QAbstractButton*> slips = buttons(wide, QStringLiteral("cmd-slip"));
    slips << buttons(wide, QStringLiteral("cmd-slip-selected"));
    ASSERT_EQ(slips.size(), 3);
    for (QAbstractButton* slip : slips) {
        SCOPED_TRACE(slip->objectName().toStdString());
        // The middle of the edge is used, well away from the card's corners.
        const QPoint top = slip->mapTo(scope.get(), QPoint(slip->width() / 2, 0));
        const QColor edge = shot.pixelColor(QPoint(top.x(), top.y()) * ratio);
        // Three pixels above the edge lies the screen's background and four below it the card's
        // inside. If the top were cut off, the edge pixel would match one of its neighbours.
        const QColor above = shot.pixelColor(QPoint(top.x(), top.y() - 3) * ratio);
        const QColor inside = shot.pixelColor(QPoint(top.x(), top.y() + 4) * ratio);
        EXPECT_NE(edge.rgb(), above.rgb());
        EXPECT_NE(edge.rgb(), inside.rgb());
    }
}
