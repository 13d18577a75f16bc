/*
 * Writes small ODT, ODP and RTF files, opens them in the reader and slide deck screens, and checks
 * what the finished view holds and paints. The files are built in memory from XML fragments, so
 * the expected hits, columns and slide counts follow from the markup in the test itself. Opening
 * goes through a shared helper that waits for loading to end, and the checks then read the text,
 * the cursor positions or pixels grabbed from the viewport. Positions and pixels depend on layout,
 * so the window is settled before they are read. A test that opens a second document pops the
 * first screen beforehand.
 */
#include "viewer_fixture.h"

#include "app/services/office/office_fixture.h"

#include "screens/viewers/flow_blocks.h"
#include "screens/viewers/flow_reader_screen.h"
#include "screens/viewers/parsed_document_screen.h"
#include "screens/viewers/viewer_search_bar.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/kit/round_icon_button.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>

using namespace orvel;
using namespace orvel::testing;

namespace flow_reader_screen_test {
namespace {

// Wraps the given draw:page elements in a presentation body and zips it with the mimetype entry
// that names the package type. An empty argument gives a well-formed deck without slides.
QByteArray odpOf(const QByteArray& pages)
{
    return makeZip({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.presentation"},
                    {QStringLiteral("content.xml"), odfContent("<office:presentation>" + pages + "</office:presentation>")}});
}

class FlowReaderTest : public ViewerTest {
protected:
    // Opens the file in a Screen and hands back its viewer as a View. The result is null when the
    // screen did not open or when its viewer is not a View, as can happen after a failed load, so
    // callers assert on it before using it.
    template <typename View, typename Screen>
    View* openParsed(const QString& name, const QByteArray& bytes)
    {
        auto* screen = open<Screen>(writeFile(name, bytes));
        if (!screen) {
            return nullptr;
        }
        // Loading may still be running when open returns. The wait ends on any state other than
        // loading, success or failure; its own result is not checked here, and the cast below
        // decides.
        waitUntil([&] { return screen->viewState() != ParsedDocumentScreen::ViewState::loading; }, 10000);
        return qobject_cast<View*>(screen->viewer());
    }
    // Replaces the field's whole text in one go instead of sending keys, then runs the pending
    // events so that the checks after it see the updated hits.
    static void type(FlowReader* reader, const QString& text)
    {
        reader->searchBar()->field()->setText(text);
        QApplication::processEvents();
    }
};

} // namespace

// The body holds four matches: one in a paragraph, two in neighbouring table cells and one in
// capitals. Stepping, the counter and the marks are all checked against that number.
TEST_F(FlowReaderTest, SearchFindsHitsInParagraphsAndTablesAndBringsAFarHitIntoView)
{
    QByteArray body = "<text:h text:outline-level=\"1\">Annual report</text:h>";
    // These paragraphs put the first match far below the first screenful, so it cannot come into
    // view without scrolling.
    for (int i = 0; i < 400; ++i) {
        body += "<text:p>Paragraph " + QByteArray::number(i) + " of filler text.</text:p>";
    }
    body += "<text:p>The needle is here.</text:p>";
    body += "<table:table><table:table-row><table:table-cell><text:p>needle one</text:p></table:table-cell>"
            "<table:table-cell><text:p>needle two</text:p></table:table-cell></table:table-row></table:table>";
    // In capitals, so it counts as the fourth hit only if the search ignores case.
    body += "<text:p>Tail NEEDLE.</text:p>";
    // Filler after the last match leaves room to scroll. Without it the view could reach its end
    // before the first hit rose to a third of the height.
    for (int i = 0; i < 100; ++i) {
        body += "<text:p>More filler " + QByteArray::number(i) + ".</text:p>";
    }
    FlowReader* reader = openParsed<FlowReader, FlowReaderScreen>(QStringLiteral("report.odt"), odt(body));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->textView(), nullptr);
    ASSERT_NE(reader->searchButton(), nullptr);
    EXPECT_EQ(reader->titleBar()->actions().first(), reader->searchButton());
    EXPECT_TRUE(reader->textView()->toPlainText().startsWith(QStringLiteral("Annual report")));

    reader->openSearch();
    EXPECT_TRUE(reader->searchBar()->field()->hasFocus());
    type(reader, QStringLiteral("needle"));
    ASSERT_EQ(reader->hits().size(), 4);
    // The table's hits sit at the table's place, one per cell.
    EXPECT_EQ(reader->hits()[1].block, reader->hits()[2].block);
    // Both cells share the table's block, so index tells them apart: it counts from zero, and 1 is
    // the second match in that block.
    EXPECT_EQ(reader->hits()[2].index, 1);
    EXPECT_EQ(reader->searchBar()->countText(), QStringLiteral("1 of 4"));
    settleWindow();
    // The first hit lies far down: its block is now about a third of the way down.
    const int top = reader->blockTop(reader->hits()[0].block);
    const int height = reader->textView()->viewport()->height();
    EXPECT_GT(reader->textView()->verticalScrollBar()->value(), 0);
    // The hit may stand between 20 and 40 percent of the way down. In a viewport 700 high that is
    // 140 to 280.
    EXPECT_NEAR(top, height * 0.3, height * 0.1);
    const QList<QTextEdit::ExtraSelection> marks = reader->textView()->extraSelections();
    ASSERT_EQ(marks.size(), 4);
    // The current hit stands out from the others.
    const QColor current = marks[0].format.background().color();
    EXPECT_NE(current, marks[1].format.background().color());
    // A different colour alone is not enough: the current mark must also be more than one and a
    // half times as opaque as the others.
    EXPECT_GT(current.alphaF(), marks[1].format.background().color().alphaF() * 1.5);

    // Stepping wraps at both ends: back from hit 0 gives 3, shown as 4 of 4, and forward from 3
    // gives 0 again.
    reader->step(-1);
    EXPECT_EQ(reader->currentHit(), 3);
    EXPECT_EQ(reader->searchBar()->countText(), QStringLiteral("4 of 4"));
    reader->step(+1);
    EXPECT_EQ(reader->currentHit(), 0);
    renderShots(QStringLiteral("viewer_flow_search"));

    // An empty query removes the marks but leaves the search bar open.
    type(reader, QString());
    EXPECT_TRUE(reader->searchOpen());
    EXPECT_TRUE(reader->textView()->extraSelections().isEmpty());
    reader->closeSearch();
    reader->openSearch();
    EXPECT_TRUE(reader->searchBar()->field()->text().isEmpty());
    // Text can be selected across blocks and copied.
    reader->textView()->selectAll();
    reader->textView()->copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Paragraph 399 of filler text.")));
}

// The x of every dark vertical line crossing row y of a picture (a table's grid).
QList<int> gridLinesAt(const QImage& picture, int y)
{
    // The pixel at x 0 serves as the background, so the table must not reach the picture's left
    // edge. Row y needs a row above and below it, because both neighbours are read. A line two
    // pixels wide adds two entries.
    QList<int> lines;
    for (int x = 0; x < picture.width(); ++x) {
        // This is row y's own pixel. It counts when it differs from the background by more than 30
        // grey levels, lighter or darker, and when the rows above and below have the same grey,
        // which drops slanted strokes and most letter edges.
        const QColor above(picture.pixel(x, y));
        if (std::abs(qGray(picture.pixel(x, y)) - qGray(picture.pixel(0, y))) > 30
            && qGray(picture.pixel(x, y - 1)) == qGray(above.rgb())
            && qGray(picture.pixel(x, y + 1)) == qGray(above.rgb())) {
            lines << x;
        }
    }
    return lines;
}

// A table that fits the reading column takes its width without making the
// reader scroll sideways; one of 10 columns keeps them 130 wide, wider than
// the column, and scrolls sideways on its own under its own bar while the
// text around it stays put.
TEST_F(FlowReaderTest, ATableFitsTheColumnWithoutScrollingSidewaysUnlessItsColumnsCannot)
{
    // Builds two identical rows between two paragraphs, so each cell text occurs twice in the
    // document.
    const auto tableOf = [](int columns) {
        QByteArray row = "<table:table-row>";
        for (int c = 0; c < columns; ++c) {
            row += "<table:table-cell><text:p>cell " + QByteArray::number(c) + "</text:p></table:table-cell>";
        }
        row += "</table:table-row>";
        return "<text:p>Before</text:p><table:table>" + row + row + "</table:table><text:p>After</text:p>";
    };
    // Three columns of 130 need 390 and fit at both widths. The 700 window is narrower than the
    // 788 the text gets at 1100, so the second pass also covers a shrunken column.
    for (const int width : {1100, 700}) {
        SCOPED_TRACE(width);
        scope->resize(width, 760);
        FlowReader* reader = openParsed<FlowReader, FlowReaderScreen>(QStringLiteral("three.odt"), odt(tableOf(3)));
        ASSERT_NE(reader, nullptr);
        QTextEdit* view = reader->textView();
        ASSERT_NE(view, nullptr);
        settleWindow();
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        if (width == 1100) {
            renderShots(QStringLiteral("viewer_flow_table"));
        }
        navigator()->pop();
        settleWindow();
    }
    // Back to the wide window, since the 788 used below is the text width at this size.
    scope->resize(1100, 760);
    FlowReader* wide = openParsed<FlowReader, FlowReaderScreen>(QStringLiteral("ten.odt"), odt(tableOf(10)));
    ASSERT_NE(wide, nullptr);
    FlowColumnView* view = wide->textView();
    // The table's own bar may appear after loading has ended, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !view->tableScrollBars().isEmpty(); }, 3000));
    settleWindow();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    ASSERT_EQ(view->tableScrollBars().size(), 1);
    QScrollBar* bar = view->tableScrollBars().first();
    EXPECT_TRUE(bar->isVisible());
    // Ten columns of 130 and their lines, less the column's 788 of text width.
    EXPECT_NEAR(bar->maximum(), 10 * 130 - 788, 24);
    // The bar stands just under the table, inside the column.
    QTextCursor after(view->document());
    // The document's end lies in the closing paragraph, so the cursor's top marks where the text
    // after the table begins.
    after.movePosition(QTextCursor::End);
    EXPECT_LT(bar->geometry().bottom(), view->cursorRect(after).top());
    EXPECT_GE(bar->x(), 16);

    const QImage before = view->viewport()->grab().toImage();
    const int row = bar->y() - 20; // inside the table's second row
    const QList<int> linesBefore = gridLinesAt(before, row);
    ASSERT_GE(linesBefore.size(), 3);
    // 65 is half a column. The table's left border scrolls out of sight while the next line stays
    // visible, so the first line found afterwards is the second one found before.
    bar->setValue(65);
    settleWindow();
    const QImage scrolled = view->viewport()->grab().toImage();
    const QList<int> linesAfter = gridLinesAt(scrolled, row);
    ASSERT_FALSE(linesAfter.isEmpty());
    // The inner grid lines moved left by the table's scroll; the text above did not move.
    EXPECT_EQ(linesAfter.first(), linesBefore[1] - 65);
    // Starts one row under the bar, because QRect's bottom is the last row inside it, and runs to
    // the viewport's end. The bar's moving handle stays out of the comparison. With a height of
    // 700 and a bottom of 200, it covers 499 rows from 201.
    const QRect below(0, bar->geometry().bottom() + 1, before.width(), before.height() - bar->geometry().bottom() - 1);
    EXPECT_EQ(before.copy(below), scrolled.copy(below));
    renderShots(QStringLiteral("viewer_flow_wide_table"));

    // A sideways wheel over the table moves the table; over the text it moves nothing.
    const QPoint overTable(200, row);
    // A sideways angle delta of -120 is one wheel notch to the right, which raises the bar's
    // value.
    QWheelEvent wheel(overTable, view->viewport()->mapToGlobal(overTable), {}, QPoint(-120, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(bar->value(), 65);

    // A search hit in the table's last column brings the table round to it.
    bar->setValue(0);
    // The bar was set back to 0 first, so any movement comes from the hit. The last column starts
    // near 9 * 130 = 1170, past the 788 that show, and the bar must end beyond 212.
    wide->openSearch();
    type(wide, QStringLiteral("cell 9"));
    ASSERT_EQ(wide->hits().size(), 2);
    EXPECT_GT(bar->value(), 1000 - 788);
}

// A real ODT with nested list items and a picture: each item's text starts
// 24 after its marker, 18 further in per level, and the picture's corners
// show the page through them.
TEST_F(FlowReaderTest, ListsIndentByLevelAndPicturesHaveRoundCorners)
{
    QImage green(400, 200, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    // Three lists, each nested inside an item of the one before, give levels 0, 1 and 2. The
    // picture stands in a paragraph of its own, and its href must match the entry name passed to
    // odt below.
    const QByteArray body = "<text:list><text:list-item><text:p>Top item</text:p><text:list><text:list-item>"
                            "<text:p>Nested item</text:p><text:list><text:list-item><text:p>Deepest item</text:p>"
                            "</text:list-item></text:list></text:list-item></text:list></text:list-item></text:list>"
                            "<text:p><draw:frame svg:width=\"3in\"><draw:image xlink:href=\"Pictures/a.png\"/>"
                            "</draw:frame></text:p><text:p>Closing line</text:p>";
    FlowReader* reader =
        openParsed<FlowReader, FlowReaderScreen>(QStringLiteral("lists.odt"), odt(body, {}, {{"Pictures/a.png", png}}));
    ASSERT_NE(reader, nullptr);
    FlowColumnView* view = reader->textView();
    settleWindow();
    // find leaves the cursor at the end of the match, so it is moved to the selection's start
    // before its x is read.
    const auto xOf = [&](const QString& text) {
        QTextCursor at = view->document()->find(text);
        at.setPosition(at.selectionStart());
        return view->cursorRect(at).x();
    };
    // The marker is part of the block's text, so the block's first position is where the marker
    // stands.
    const auto markerXOf = [&](const QString& text) {
        QTextCursor at = view->document()->find(text);
        at.setPosition(at.block().position());
        return view->cursorRect(at).x();
    };
    const int top = xOf(QStringLiteral("Top item"));
    EXPECT_NEAR(top - markerXOf(QStringLiteral("Top item")), 24, 1);
    EXPECT_NEAR(xOf(QStringLiteral("Nested item")) - markerXOf(QStringLiteral("Nested item")), 24, 1);
    EXPECT_NEAR(xOf(QStringLiteral("Nested item")) - top, 18, 1);
    // Two levels in, hence 2 * 18.
    EXPECT_NEAR(xOf(QStringLiteral("Deepest item")) - top, 36, 1);

    // The picture: its corner pixel is the page, a few pixels in it is green.
    const QImage shown = view->viewport()->grab().toImage();
    const int left = 16;
    int pictureTop = -1;
    // Walks down a column 100 pixels inside the picture, clear of the rounded corner, to the first
    // row that is clearly green. The loop stops at that row, and -1 means none was found.
    for (int y = 0; y < shown.height() && pictureTop < 0; ++y) {
        if (QColor(shown.pixel(left + 100, y)).green() > 120 && QColor(shown.pixel(left + 100, y)).red() < 60) {
            pictureTop = y;
        }
    }
    ASSERT_GE(pictureTop, 0);
    // The fill has no red while a light page has plenty, so the red channel tells page from
    // picture.
    const QColor corner(shown.pixel(left, pictureTop));
    const QColor inside(shown.pixel(left + 4, pictureTop + 4));
    EXPECT_GT(corner.red(), 120) << "the page shows in the corner";
    EXPECT_LT(inside.red(), 60);
    EXPECT_GT(inside.green(), 120);
    renderShots(QStringLiteral("viewer_flow_lists"));
}

// A paragraph holding just a space and one holding nothing both count as no content, and an empty
// reader offers no search button.
TEST_F(FlowReaderTest, BlankDocumentsAndEmptyDecksSayTheyAreEmpty)
{
    FlowReader* reader = openParsed<FlowReader, FlowReaderScreen>(QStringLiteral("blank.odt"),
                                                                 odt("<text:p> </text:p><text:p/>"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->emptyText(), QStringLiteral("This file is empty."));
    EXPECT_EQ(reader->searchButton(), nullptr);
    navigator()->pop();
    settleWindow();
    SlideDeckView* deck = openParsed<SlideDeckView, SlideDeckScreen>(QStringLiteral("none.odp"), odpOf(""));
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->emptyText(), QStringLiteral("This file is empty."));
}

TEST_F(FlowReaderTest, ADeckShowsOneNumberedCardPerSlide)
{
    QByteArray pages;
    for (int i = 1; i <= 12; ++i) {
        pages += "<draw:page>";
        // Slide 3 gets no title, which shows that an untitled slide still has its card and number.
        if (i != 3) {
            pages += "<draw:frame presentation:class=\"title\"><draw:text-box><text:p>Slide title "
                + QByteArray::number(i) + "</text:p></draw:text-box></draw:frame>";
        }
        pages += "<draw:frame><draw:text-box><text:p>Point " + QByteArray::number(i) + "</text:p></draw:text-box></draw:frame>"
                 "</draw:page>";
    }
    SlideDeckView* deck = openParsed<SlideDeckView, SlideDeckScreen>(QStringLiteral("talk.odp"), odpOf(pages));
    ASSERT_NE(deck, nullptr);
    ASSERT_EQ(deck->cardNumbers().size(), 12);
    EXPECT_EQ(deck->cardNumbers().first(), QStringLiteral("1 / 12"));
    EXPECT_EQ(deck->cardNumbers().last(), QStringLiteral("12 / 12"));
    const QString text = deck->textView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Slide title 12")));
    EXPECT_TRUE(text.contains(QStringLiteral("Point 3")));
    // No other slide number up to 12 begins with 3, so this text could come from slide 3 alone.
    EXPECT_FALSE(text.contains(QStringLiteral("Slide title 3")));
    EXPECT_EQ(deck->titleBar()->actions().size(), 2);
    renderShots(QStringLiteral("viewer_slide_deck"));
}

TEST_F(FlowReaderTest, ATruncatedOdtShowsTheFailureAndAnRtfItsText)
{
    const QByteArray whole = odt("<text:p>Hello</text:p>");
    // A zip keeps its directory at the end, so half the file is not a readable archive. The screen
    // is opened directly because the test waits for the failed state rather than for a viewer.
    auto* screen = open<FlowReaderScreen>(writeFile(QStringLiteral("cut.odt"), whole.left(whole.size() / 2)));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == ParsedDocumentScreen::ViewState::failed; }, 10000));
    navigator()->pop();
    settleWindow();
    FlowReader* reader = openParsed<FlowReader, FlowReaderScreen>(
        QStringLiteral("note.rtf"), "{\\rtf1\\ansi {\\b Bold} and plain \\par second line}");
    ASSERT_NE(reader, nullptr);
    // The phrase runs across the end of the bold group, so it matches only if both runs land in
    // one paragraph with the space kept.
    EXPECT_TRUE(reader->textView()->toPlainText().contains(QStringLiteral("Bold and plain")));
}

TEST_F(FlowReaderTest, RendersInArabic)
{
    // Set before opening, so the reader is built under the right-to-left language. The body mixes
    // Arabic paragraphs, written as UTF-8 bytes, with an English one.
    setLanguage(QStringLiteral("ar"));
    FlowReader* reader = openParsed<FlowReader, FlowReaderScreen>(
        QStringLiteral("ar.odt"),
        odt("<text:h text:outline-level=\"1\">\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1</text:h>"
            "<text:p>\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85</text:p><text:p>English line</text:p>"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->layoutDirection(), Qt::RightToLeft);
    renderShots(QStringLiteral("viewer_flow_ar"));
}

} // namespace flow_reader_screen_test
