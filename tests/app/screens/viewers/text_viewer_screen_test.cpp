/*
 * Opens text, log, CSV and Markdown files in the text viewer and checks what it shows, finds,
 * copies and translates; the matching function is also tested alone. openShown() opens a screen
 * and waits until loading ends, and type() puts a query into the search bar, which has to be open
 * by then. A query leads to hits, a current hit, a count text and marks in the text, and the tests
 * compare these with each other. Oversized inputs reach the limits on bytes, rows and hits, and a
 * latch holds back one load so that a newer one can overtake it.
 */
#include "viewer_fixture.h"

#include "core/latch.h"
#include "screens/viewers/find_hits.h"
#include "screens/viewers/text_viewer_screen.h"
#include "screens/viewers/viewer_notice.h"
#include "screens/viewers/viewer_search_bar.h"
#include "screens/viewers/viewer_title_bar.h"
#include "support/catalogue_in.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/round_icon_button.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

using namespace orvel;
using namespace orvel::testing;

namespace text_viewer_screen_test {
namespace {

class TextViewerTest : public ViewerTest {
protected:
    // The wait ends on failure as well as success, and a timeout is not reported, so callers check
    // the state they need. The result is null only if the screen did not open.
    TextViewerScreen* openShown(const QString& file)
    {
        auto* screen = open<TextViewerScreen>(file);
        if (screen) {
            waitUntil([&] { return screen->viewState() != TextViewerScreen::ViewState::loading; }, 5000);
        }
        return screen;
    }
    // setText() replaces the whole query in one change, unlike typed keys, which would search once
    // per letter. Events run before returning, so hits and count can be read at once.
    static void type(TextViewerScreen* screen, const QString& text)
    {
        screen->searchBar()->field()->setText(text);
        QApplication::processEvents();
    }
};

} // namespace

TEST(FindHitsTest, MatchesLiterallyIgnoringCaseWithoutOverlaps)
{
    // Ranges are half open: {0, 2} covers characters 0 and 1. In "aaaa" the search goes on from
    // the end of a hit, so {1, 3} is not found. Signs such as "." and "(c)+" stand for themselves,
    // and "ß" does not count as "ss".
    const struct {
        const char* text;
        const char* query;
        QList<FoundRange> hits;
    } cases[] = {
        {"aaaa", "aa", {{0, 2}, {2, 4}}},
        {"Hello HELLO hello", "hello", {{0, 5}, {6, 11}, {12, 17}}},
        {"a.b axb (c)+", ".", {{1, 2}}},
        {"a.b axb (c)+", "(c)+", {{8, 12}}},
        {"Straße strasse", "ss", {{11, 13}}},
        {"abc", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Positions count QChars, not bytes. In "Straße strasse" the hit is at 11; in UTF-8 bytes
        // it would be at 12, because "ß" takes two.
        EXPECT_EQ(findHits(QString::fromUtf8(c.text), QString::fromUtf8(c.query)), c.hits);
    }
    // There would be 6000 hits, but the function stops at its limit of 5000.
    EXPECT_EQ(findHits(QString(6000, u'x'), QStringLiteral("x")).size(), 5000);
}

TEST_F(TextViewerTest, ALargeLogShowsTheCutNoticeInMonospaceAndFindsAndStepsThroughHits)
{
    // The log grows past 3 MB, so it surely crosses the 2 MB that are shown and is marked partial.
    QByteArray log;
    int line = 0;
    while (log.size() < 3 * 1024 * 1024) {
        log += "2026-12-16 line " + QByteArray::number(line) + (line % 997 == 0 ? " ERROR disk full" : " ok") + "\n";
        ++line;
    }
    TextViewerScreen* screen = openShown(writeFile(QStringLiteral("server.log"), log));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->viewState(), TextViewerScreen::ViewState::shown);
    EXPECT_TRUE(screen->document()->partial);
    EXPECT_EQ(screen->noticeText(), QStringLiteral("Large file: only the first 2.00 MB is shown."));
    // The notice is drawn on a tint of the information colour over the surface.
    auto* notice = screen->findChild<ViewerNotice*>();
    ASSERT_NE(notice, nullptr);
    const QImage band = notice->grab().toImage();
    const OrvelColors& colors = kit::colorsFor(notice);
    // The sample is taken near the top right corner, where it should meet the band's background
    // and not its text.
    const QColor shown = band.pixelColor(band.width() - 4, 3);
    // The tint is 14 percent of the way from the surface to the information colour, per channel:
    // 255 and 55 give 255 - 200 * 0.14 = 227. The tolerance of 3 absorbs rounding.
    const auto mixed = [&](int surface, int info) { return surface + (info - surface) * 0.14; };
    EXPECT_NEAR(shown.red(), mixed(colors.surface.red(), colors.info.red()), 3);
    EXPECT_NEAR(shown.green(), mixed(colors.surface.green(), colors.info.green()), 3);
    EXPECT_NEAR(shown.blue(), mixed(colors.surface.blue(), colors.info.blue()), 3);
    ASSERT_NE(screen->linesView(), nullptr);
    // Either sign is enough, the fixed pitch flag or a family name with "Mono", because a font can
    // be monospaced without the flag being set in its description.
    EXPECT_TRUE(screen->linesView()->font().fixedPitch() ||
                screen->linesView()->font().family().contains(QStringLiteral("Mono")));
    ASSERT_NE(screen->searchButton(), nullptr);
    EXPECT_EQ(screen->titleBar()->actions().first(), screen->searchButton());
    EXPECT_EQ(screen->titleBar()->actions().size(), 3);
    EXPECT_FALSE(screen->linesView()->isReadOnly() == false);

    QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(screen->searchOpen());
    EXPECT_TRUE(screen->searchBar()->field()->hasFocus());
    // The log has "ERROR" in capitals, so hits at all show that case is ignored.
    type(screen, QStringLiteral("error"));
    const int total = int(screen->hits().size());
    ASSERT_GT(total, 20);
    EXPECT_EQ(screen->hits().first().line, 0);
    EXPECT_EQ(screen->searchBar()->countText(), QStringLiteral("1 of %1").arg(total));
    // Stepping back from the first wraps to the last, deep down the file: it is brought into view.
    screen->searchBar()->previousButton()->click();
    EXPECT_EQ(screen->currentHit(), total - 1);
    EXPECT_EQ(screen->searchBar()->countText(), QStringLiteral("%1 of %1").arg(total));
    settleWindow();
    const int target = screen->hits().last().line;
    // The target must not be above the first visible line and must be fewer than 60 lines below
    // it, which places the hit near the view without fixing the exact scroll position.
    EXPECT_LE(screen->firstVisibleLine(), target);
    EXPECT_GT(screen->firstVisibleLine(), target - 60);
    // Return steps forward, so from the last hit it wraps round to the first. The focus stays in
    // the field, so the key can be pressed again.
    QTest::keyClick(screen->searchBar()->field(), Qt::Key_Return);
    EXPECT_EQ(screen->currentHit(), 0);
    EXPECT_TRUE(screen->searchBar()->field()->hasFocus());
    // One mark per hit, the current one in the accent colour.
    EXPECT_EQ(screen->linesView()->extraSelections().size(), total);

    type(screen, QStringLiteral("zzz-none"));
    EXPECT_EQ(screen->searchBar()->countText(), QStringLiteral("No matches"));
    EXPECT_FALSE(screen->searchBar()->nextButton()->isEnabled());
    // An empty query is not a search without results: the bar stays open, but the count is blank
    // where it just read "No matches".
    type(screen, QString());
    EXPECT_TRUE(screen->searchOpen());
    EXPECT_TRUE(screen->hits().isEmpty());
    EXPECT_TRUE(screen->searchBar()->countText().isEmpty());
    screen->closeSearch();
    EXPECT_FALSE(screen->searchOpen());
    screen->openSearch();
    EXPECT_TRUE(screen->searchBar()->field()->text().isEmpty());
    renderShots(QStringLiteral("viewer_text_log"));
}

// Every screen line is the style's size times its line height: 13 x 1.45
// for monospaced text, the large body size x 1.5 for proportional text; a
// wrapped line takes that per screen line.
TEST_F(TextViewerTest, LinesTakeTheirStylesExactLineHeight)
{
    // The size is read from the theme, so the expected height follows if the theme's body size
    // changes.
    const double body = OrvelThemeContext::text(scope.get()).bodyLarge.size;
    const struct {
        const char* name;
        double lineHeight;
    } cases[] = {{"lines.log", 13 * 1.45}, {"lines.txt", body * 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text;
        for (int i = 0; i < 40; ++i) {
            text += "line " + QByteArray::number(i) + "\n";
        }
        text += QByteArray(1500, 'w').replace(QByteArray("wwwww"), QByteArray("word ")) + "\ntail\n";
        TextViewerScreen* screen = openShown(writeFile(QString::fromLatin1(c.name), text));
        ASSERT_NE(screen, nullptr);
        QPlainTextEdit* lines = screen->linesView();
        ASSERT_NE(lines, nullptr);
        EXPECT_DOUBLE_EQ(screen->lineHeight(), c.lineHeight);
        QTextDocument* doc = lines->document();
        // Measuring over ten lines brings out small errors. Exact lines of 18.85 add up to 188.5,
        // while lines rounded to 19 would give 190 and miss the tolerance of 1.
        const double top0 = lines->cursorRect(QTextCursor(doc->findBlockByNumber(0))).top();
        const double top10 = lines->cursorRect(QTextCursor(doc->findBlockByNumber(10))).top();
        EXPECT_NEAR(top10 - top0, 10 * c.lineHeight, 1.0);
        const QTextBlock wrapped = doc->findBlockByNumber(40);
        // Asking for the rectangle also lays the block out if that has not happened yet, so it
        // comes before the lines are counted.
        const QRectF box = doc->documentLayout()->blockBoundingRect(wrapped);
        ASSERT_GT(wrapped.layout()->lineCount(), 1);
        EXPECT_NEAR(box.height(), wrapped.layout()->lineCount() * c.lineHeight, 0.01);
        navigator()->pop();
        settleWindow();
    }
}

// A hit near the view is glided to, one far away is jumped to; either way
// its line ends a third of the way down. The current hit stands out from
// the others.
TEST_F(TextViewerTest, ARevealGlidesTheHitsLineToAThirdOfTheViewAndTheCurrentHitStandsOut)
{
    QByteArray log;
    for (int i = 0; i < 3000; ++i) {
        log += "entry " + QByteArray::number(i) + (i == 40 || i == 41 || i == 2000 ? " needle" : " plain") + "\n";
    }
    TextViewerScreen* screen = openShown(writeFile(QStringLiteral("reveal.log"), log));
    ASSERT_NE(screen, nullptr);
    QPlainTextEdit* lines = screen->linesView();
    ASSERT_NE(lines, nullptr);
    // The result is in viewport coordinates and changes with scrolling, so it is worked out anew
    // on each call.
    const auto lineTop = [&](int line) {
        return lines->cursorRect(QTextCursor(lines->document()->findBlockByNumber(line))).top();
    };
    // The mark is at 0.3 of the height: in a viewport of 600 pixels the hit's line should start at
    // about 180. The checks allow one line height either way.
    const double third = lines->viewport()->height() * 0.3;
    screen->openSearch();
    type(screen, QStringLiteral("needle"));
    ASSERT_EQ(screen->hits().size(), 3);
    // The start of the glide has to be seen before its end is awaited. Waiting only for the end
    // could succeed before the glide has begun.
    ASSERT_TRUE(waitUntil([&] { return screen->revealing(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return !screen->revealing(); }, 2000));
    EXPECT_NEAR(lineTop(40), third, screen->lineHeight());

    const QList<QTextEdit::ExtraSelection> marks = lines->extraSelections();
    ASSERT_EQ(marks.size(), 3);
    // Marks are in the order of the hits. The first hit is current after a search, so mark 0 has
    // the current colour and the others share the second one.
    const QColor current = marks[0].format.background().color();
    const QColor other = marks[1].format.background().color();
    EXPECT_NE(current, other);
    EXPECT_EQ(other, marks[2].format.background().color());
    EXPECT_GT(current.alphaF(), other.alphaF() * 1.5);

    // Two steps go from hit 0 over hit 1 to hit 2. The target is a line number, so it reads 2000
    // and not 2.
    screen->step(+1);
    screen->step(+1);
    EXPECT_EQ(screen->revealTarget(), 2000);
    // The target is held until the jump has been made, so both it and the movement must be over
    // before the position is measured.
    ASSERT_TRUE(waitUntil([&] { return !screen->revealTarget() && !screen->revealing(); }, 2000));
    EXPECT_NEAR(lineTop(2000), third, screen->lineHeight());
    EXPECT_EQ(lines->extraSelections()[2].format.background().color(), current);
    EXPECT_EQ(lines->extraSelections()[0].format.background().color(), other);
    // A newer reveal takes over from one still under way.
    screen->step(+1);
    screen->step(-1);
    ASSERT_TRUE(waitUntil([&] { return !screen->revealTarget() && !screen->revealing(); }, 2000));
    EXPECT_NEAR(lineTop(2000), third, screen->lineHeight());
}

TEST_F(TextViewerTest, ASearchKeepsTheFirstFiveThousandHits)
{
    // All 6000 letters are on a single line, so the limit applies to hits and not to lines. The
    // count text gives the 5000 kept, not the number in the file.
    TextViewerScreen* screen = openShown(writeFile(QStringLiteral("many.txt"), QByteArray(6000, 'a')));
    ASSERT_NE(screen, nullptr);
    screen->openSearch();
    type(screen, QStringLiteral("A"));
    EXPECT_EQ(screen->hits().size(), 5000);
    EXPECT_EQ(screen->searchBar()->countText(), QStringLiteral("1 of 5000"));
}

TEST_F(TextViewerTest, ProportionalTextKeepsEachLinesOwnDirection)
{
    TextViewerScreen* screen
        = openShown(writeFile(QStringLiteral("mixed.txt"), "English first\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world\n\nlast"));
    ASSERT_NE(screen, nullptr);
    QPlainTextEdit* lines = screen->linesView();
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->font().fixedPitch());
    QTextDocument* doc = lines->document();
    // The blank line counts as a block, and the text has no line break at its end: four lines,
    // four blocks.
    ASSERT_EQ(doc->blockCount(), 4);
    // The direction follows the first letter with a direction of its own, so the Latin "world" at
    // the end does not turn the line round.
    EXPECT_EQ(doc->findBlockByNumber(1).textDirection(), Qt::RightToLeft);
    EXPECT_EQ(doc->findBlockByNumber(0).textDirection(), Qt::LeftToRight);
    // The Hebrew line is laid out right to left, from the column's right side.
    const QTextBlock hebrew = doc->findBlockByNumber(1);
    // The result is not used. The call makes the document lay out this block, and the reads of its
    // layout below depend on that.
    doc->documentLayout()->blockBoundingRect(hebrew);
    EXPECT_EQ(hebrew.layout()->textOption().textDirection(), Qt::RightToLeft);
    const QTextLine first = hebrew.layout()->lineAt(0);
    // The text must touch the right end of its line. Text set from the left would end short of it,
    // as the line is only partly filled.
    EXPECT_NEAR(first.naturalTextRect().right(), first.x() + first.width(), 1.0);
    // Selection and copy work across lines.
    lines->selectAll();
    lines->copy();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("English first")));
    renderShots(QStringLiteral("viewer_text_mixed"));
}

TEST_F(TextViewerTest, ACsvShowsATableWithItsHeaderAndNoSearch)
{
    // The header has four fields and the rows two and three, so the column count has to come from
    // the header. Its third name is 66 characters long, too long for the widest column.
    QByteArray csv = "name,city,notes " + QByteArray(60, 'n') + ",end\n";
    csv += "Ann,Oslo\n";
    csv += "Bob,Rome," + QByteArray(100, 'x') + "\n";
    TextViewerScreen* screen = openShown(writeFile(QStringLiteral("people.csv"), csv));
    ASSERT_NE(screen, nullptr);
    QTableView* table = screen->tableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(screen->searchButton(), nullptr);
    EXPECT_EQ(screen->titleBar()->actions().size(), 2);
    // The first line of the file serves as the header and is not counted as a row.
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->columnCount(), 4);
    EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("name"));
    EXPECT_TRUE(screen->tableHeaderText(2).endsWith(QChar(0x2026)));
    EXPECT_GE(table->model()->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().weight(), QFont::Bold);
    // A short row ends in an empty cell; the widest column is 36 x 8 + 24.
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), QString());
    EXPECT_EQ(table->horizontalHeader()->sectionSize(2) >= 312, true);
    // This fits the same measure as the widest column: the longest text here is "name", and 4 x 8
    // + 24 = 56.
    EXPECT_EQ(table->horizontalHeader()->sectionSize(0), 56);
    // Short bold names fit the narrowest column whole; a long one is cut.
    EXPECT_EQ(screen->tableHeaderText(0), QStringLiteral("name"));
    EXPECT_EQ(screen->tableHeaderText(1), QStringLiteral("city"));
    EXPECT_EQ(table->rowHeight(0), 40);
    // Two cells of one row are selected, and copying joins them with a tab. The table needs the
    // focus first, or the shortcut would not reach it.
    table->selectionModel()->select(table->model()->index(1, 0), QItemSelectionModel::Select);
    table->selectionModel()->select(table->model()->index(1, 1), QItemSelectionModel::Select);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Bob\tRome"));
    renderShots(QStringLiteral("viewer_text_csv"));
}

// A quoted field that holds a line break is one cell of one row: the table
// shows it on the row's one line, whichever line ending the file uses.
TEST_F(TextViewerTest, AQuotedLineBreakStaysInOneCell)
{
    for (const char* eol : {"\n", "\r\n"}) {
        // The trace shows the length of the line ending, 1 or 2, since the characters themselves
        // would not be readable in a message.
        SCOPED_TRACE(std::strlen(eol));
        // The file has four lines of text but only three records: the header, Ann's row with the
        // quoted break inside it, and Bob's row.
        const QByteArray csv =
            QByteArray("name,note") + eol + "Ann,\"line one" + eol + "line two\"" + eol + "Bob,short" + eol;
        TextViewerScreen* screen = openShown(writeFile(QStringLiteral("notes.csv"), csv));
        ASSERT_NE(screen, nullptr);
        QTableView* table = screen->tableView();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->model()->rowCount(), 2);
        // The model keeps the break exactly as the file has it; only the painted text turns it
        // into a space.
        EXPECT_EQ(table->model()->index(0, 1).data().toString(),
                  QString::fromLatin1(QByteArray("line one") + eol + "line two"));
        EXPECT_EQ(table->model()->index(1, 0).data().toString(), QStringLiteral("Bob"));
        settleWindow();
        // One line per row: the break shows as one space.
        const QStringList lines = topTexts();
        // The expected strings run the cells of a row together: "Ann" followed by "line one line
        // two". A break that was drawn as such would split this text.
        EXPECT_TRUE(lines.contains(QStringLiteral("Annline one line two"))) << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Bobshort")));
        navigator()->pop();
        settleWindow();
    }
}

TEST_F(TextViewerTest, ALongCsvIsCutWithItsNoticeAndEmptyFilesSayTheyAreEmpty)
{
    QByteArray rows;
    for (int i = 0; i < 6000; ++i) {
        rows += QByteArray::number(i) + ",v\n";
    }
    TextViewerScreen* screen = openShown(writeFile(QStringLiteral("long.csv"), rows));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->tableView(), nullptr);
    // The first 5000 of the 6000 lines are kept. The first of them, "0,v", becomes the header,
    // which leaves 4999 rows.
    EXPECT_EQ(screen->tableView()->model()->rowCount(), 4999);
    EXPECT_EQ(screen->noticeText(), QStringLiteral("Large table: only the first rows are shown."));
    navigator()->pop();

    // Plain text, tables and JSON all have to end in the same message, instead of an empty page or
    // table.
    for (const char* name : {"empty.txt", "empty.csv", "empty.json"}) {
        SCOPED_TRACE(name);
        screen = openShown(writeFile(QString::fromLatin1(name), QByteArray()));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->messageText(), QStringLiteral("This file is empty."));
        navigator()->pop();
        settleWindow();
    }
}

TEST_F(TextViewerTest, AFileThatCannotBeReadOffersARetryThatShowsItOnceRestored)
{
    // path() only names the file here and nothing has been written yet, so the first load has to
    // fail.
    const QString file = path(QStringLiteral("gone.txt"));
    TextViewerScreen* screen = openShown(file);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->viewState(), TextViewerScreen::ViewState::failed);
    EXPECT_EQ(screen->messageText(), QStringLiteral("This file could not be read."));
    auto* retry = screen->findChild<QPushButton*>(QStringLiteral("ViewerRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    auto* elsewhere = screen->findChild<QPushButton*>(QStringLiteral("ViewerOpenElsewhere"));
    ASSERT_NE(elsewhere, nullptr);
    renderShots(QStringLiteral("viewer_text_failed"));

    // The file appears under the same name, and the same screen must pick it up through its button
    // without being opened again.
    writeFile(QStringLiteral("gone.txt"), "back again");
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == TextViewerScreen::ViewState::shown; }, 5000));
    EXPECT_EQ(screen->linesView()->toPlainText(), QStringLiteral("back again"));
}

TEST_F(TextViewerTest, ALateLoadOfAnOlderGenerationIsDropped)
{
    // Only the first load waits at the latch. The second can therefore finish first, and the older
    // result arrives after the newer one is already shown.
    auto gate = std::make_shared<Latch>();
    auto calls = std::make_shared<int>(0);
    auto* screen = new TextViewerScreen(path(QStringLiteral("x.txt")), [gate, calls](QString) -> QCoro::Task<TextDocument> {
        // The latch and the number are passed as arguments, so that the coroutine owns copies of
        // them while it waits; the lambda object is gone by then.
        return [](std::shared_ptr<Latch> g, int call) -> QCoro::Task<TextDocument> {
            if (call == 1) {
                co_await g->wait();
            }
            TextDocument d;
            d.lines = {call == 1 ? QStringLiteral("old") : QStringLiteral("new")};
            co_return d;
        }(gate, ++*calls);
    });
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), screen));
    // The first load must have started before the retry. Otherwise the retry could become call 1
    // and wait at the latch itself.
    waitUntil([&] { return *calls == 1; }, 3000);
    ASSERT_EQ(*calls, 1);
    screen->retry();
    settleWindow();
    ASSERT_EQ(screen->viewState(), TextViewerScreen::ViewState::shown);
    gate->release();
    waitUntil([&] { return screen->document()->lines == QStringList{QStringLiteral("new")}; }, 3000);
    EXPECT_EQ(screen->document()->lines, QStringList{QStringLiteral("new")});
}

// A change of language reaches the open viewer: its notice, search bar and
// buttons read in the new language, and the text stays where it was.
TEST_F(TextViewerTest, AnOpenViewerFollowsALanguageChange)
{
    // The log is over the size limit, so the notice is on screen and its translation can be
    // checked.
    QByteArray log;
    for (int line = 0; log.size() < 3 * 1024 * 1024; ++line) {
        log += "line " + QByteArray::number(line) + "\n";
    }
    TextViewerScreen* screen = openShown(writeFile(QStringLiteral("big.log"), log));
    ASSERT_NE(screen, nullptr);
    QPlainTextEdit* lines = screen->linesView();
    ASSERT_NE(lines, nullptr);
    lines->verticalScrollBar()->setValue(500);
    QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
    // A query without matches puts a translated text into the count as well, which numbers alone
    // would not show as clearly.
    type(screen, QStringLiteral("nowhere"));

    setLanguage(QStringLiteral("de"));
    // Expected texts come from the German catalogue itself, so a reworded translation does not
    // break the test.
    const auto de = catalogueIn("de");
    EXPECT_EQ(screen->noticeText(), de->viewerTruncatedText(QStringLiteral("2.00 MB")));
    EXPECT_EQ(screen->searchBar()->field()->placeholderText(), de->viewerSearch());
    EXPECT_EQ(screen->searchBar()->countText(), de->viewerNoMatches());
    EXPECT_EQ(screen->searchBar()->nextButton()->toolTip(), de->viewerNextMatch());
    EXPECT_EQ(screen->titleBar()->actions().last()->toolTip(), de->appMoreActionsTooltip());
    // The same widget must still be there. Building a new one would lose the scroll position
    // checked next.
    EXPECT_EQ(screen->linesView(), lines);
    EXPECT_EQ(lines->verticalScrollBar()->value(), 500);
    navigator()->pop();

    screen = openShown(writeFile(QStringLiteral("empty.txt"), QByteArray()));
    ASSERT_NE(screen, nullptr);
    // The message of an empty file is a state of its own, without lines or search bar, so its
    // translation is checked separately.
    setLanguage(QStringLiteral("fr"));
    EXPECT_EQ(screen->messageText(), catalogueIn("fr")->viewerEmptyFile());
}

TEST_F(TextViewerTest, RendersInArabic)
{
    // The language is set before opening, so the screen is right to left from the start, while the
    // directions below belong to the single lines.
    setLanguage(QStringLiteral("ar"));
    TextViewerScreen* screen
        = openShown(writeFile(QStringLiteral("arabic.md"), "# \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\n\nSome English text\n"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The Arabic heading runs from the right as the window does; the English
    // line keeps its own direction.
    ASSERT_NE(screen->linesView(), nullptr);
    QTextDocument* doc = screen->linesView()->document();
    const struct {
        int line;
        Qt::LayoutDirection direction;
    } lines[] = {{0, Qt::RightToLeft}, {2, Qt::LeftToRight}};
    for (const auto& l : lines) {
        const QTextBlock block = doc->findBlockByNumber(l.line);
        doc->documentLayout()->blockBoundingRect(block);
        const QTextLine first = block.layout()->lineAt(0);
        const QRectF drawn = first.naturalTextRect();
        if (l.direction == Qt::RightToLeft) {
            EXPECT_EQ(block.layout()->textOption().textDirection(), Qt::RightToLeft);
            EXPECT_NEAR(drawn.right(), first.x() + first.width(), 1.0);
        } else {
            // The option may be left to right or automatic; it only must not be right to left.
            // Where the text is really drawn is checked by its left edge.
            EXPECT_NE(block.layout()->textOption().textDirection(), Qt::RightToLeft);
            EXPECT_NEAR(drawn.left(), first.x(), 1.0);
        }
    }
    renderShots(QStringLiteral("viewer_text_ar"));
}

} // namespace text_viewer_screen_test
