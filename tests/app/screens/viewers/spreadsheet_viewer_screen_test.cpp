/*
 * Builds small workbooks in memory, opens them in the spreadsheet viewer and checks what its grid,
 * cell bar, tabs and state views report. The XML helpers make cells and rows, workbook() zips them
 * into a package, and openWorkbook() writes that to a file, opens the screen and waits for loading
 * to end. The tests then act through the view's own widgets and read back geometry, text or state.
 * Widget pointers are checked for null before use, because the viewer exists only after a
 * successful load and the grid only for a sheet with cells. The tests of failed and slow loads
 * work on the screen itself, since those states have no viewer to return.
 */
#include "viewer_fixture.h"

#include "app/services/office/office_fixture.h"
#include "core/latch.h"

#include "screens/documents/sheet_grid.h"
#include "screens/documents/sheet_tabs.h"
#include "screens/viewers/office_error.h"
#include "screens/viewers/office_loading.h"
#include "screens/viewers/parsed_document_screen.h"
#include "screens/viewers/spreadsheet_viewer_screen.h"
#include "screens/viewers/viewer_notice.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/kit/round_icon_button.h"

#include <QClipboard>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardPaths>

using namespace orvel;
using namespace orvel::testing;

namespace spreadsheet_viewer_screen_test {
namespace {

// Both fields are pasted into the XML unescaped, so they must already be valid there: name inside
// an attribute, body as complete child elements.
struct WorkbookSheet {
    QByteArray name;
    QByteArray body; // the worksheet's children
};

// A workbook of the given sheets, with a style sheet whose cell formats are
// 0 plain, 1 bold, 2 red fill, 3 light yellow fill.
QByteArray workbook(const QList<WorkbookSheet>& sheets)
{
    // The sheet list and the relationships grow in the same loop, so their ids agree: the first
    // sheet gets sheetId 1, r:id rId1 and the part sheet1.xml. A mismatch would leave a sheet
    // pointing at no part.
    QByteArray list;
    QByteArray rels;
    ZipParts parts;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        // Relationship targets are relative to xl/, so the target worksheets/sheet1.xml above
        // names this part by its full path.
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                      "<worksheet>" + sheets[i].body + "</worksheet>"});
    }
    // The r prefix declared here is the one the r:id attributes use. An empty list of sheets still
    // gives a well-formed workbook, which the test of an empty file relies on.
    parts.append({QStringLiteral("xl/workbook.xml"),
                  "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                      + list + "</sheets></workbook>"});
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships>" + rels + "</Relationships>"});
    // fontId and fillId are zero-based positions in the lists before them: format 1 takes font 1,
    // the bold one, and format 2 takes fill 2, FFFF0000. The two empty fills hold positions 0 and
    // 1, so removing one would shift both colours.
    parts.append({QStringLiteral("xl/styles.xml"),
                  "<styleSheet><fonts><font/><font><b/></font></fonts>"
                  "<fills><fill/><fill/><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>"
                  "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFF9C4\"/></patternFill></fill></fills>"
                  "<cellXfs><xf/><xf fontId=\"1\"/><xf fillId=\"2\"/><xf fillId=\"3\"/></cellXfs></styleSheet>"});
    return makeZip(parts);
}

// The text is stored inline, so the package needs no shared strings part. Style 0 leaves the s
// attribute out, while textCell("A1", "Region", 1) writes s="1". The text is not escaped.
QByteArray textCell(const QByteArray& ref, const QByteArray& text, int style = 0)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"" + (style ? " s=\"" + QByteArray::number(style) + "\"" : QByteArray())
        + "><is><t>" + text + "</t></is></c>";
}

// QByteArray::number() keeps six significant digits by default: 31.5 stays 31.5, but 4999019 is
// written as 4.99902e+06. A test that compares the shown text should stay within six digits.
QByteArray numberCell(const QByteArray& ref, double value)
{
    return "<c r=\"" + ref + "\"><v>" + QByteArray::number(value) + "</v></c>";
}

class SpreadsheetViewerTest : public ViewerTest {
protected:
    // Returns null when the screen did not open and also when it holds no spreadsheet view, as
    // after a failed load. Callers assert on the result before using it.
    SpreadsheetView* openWorkbook(const QString& name, const QByteArray& bytes)
    {
        auto* screen = open<SpreadsheetViewerScreen>(writeFile(name, bytes));
        if (!screen) {
            return nullptr;
        }
        // This waits for the end of loading, whether it ends in success or failure. A timeout is
        // not reported here; it surfaces through the cast below.
        waitUntil([&] { return screen->viewState() != ParsedDocumentScreen::ViewState::loading; }, 10000);
        return qobject_cast<SpreadsheetView*>(screen->viewer());
    }
    // The click goes to the viewport, so the point is in viewport coordinates, the same ones the
    // tests get from cellRect(). Pending events run before returning, so callers can check the
    // selection at once.
    static void tap(SheetGrid* grid, QPointF at)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at.toPoint());
        QApplication::processEvents();
    }
};

// Loop indexes count from 0 while row numbers in the XML count from 1. Values come from the
// indexes, so row index 2, column index 3 holds 2003.
QByteArray bigSheet(int rows, int columns)
{
    QByteArray data = "<sheetData>";
    for (int r = 0; r < rows; ++r) {
        data += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < columns; ++c) {
            data += numberCell(cellName(r, c).toLatin1(), r * 1000 + c);
        }
        data += "</row>";
    }
    return data + "</sheetData>";
}

} // namespace

TEST_F(SpreadsheetViewerTest, ABigSheetScrollsPaintingOnlyWhatShowsAndZoomKeepsThePlace)
{
    // The sheet has 5000 x 20 = 100,000 cells, so a paint count below 1500 can only come from
    // drawing a small part of it.
    SpreadsheetView* view = openWorkbook(QStringLiteral("big.xlsx"), workbook({{"Data", bigSheet(5000, 20)}}));
    ASSERT_NE(view, nullptr);
    SheetGrid* grid = view->grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->drawnRows(), 5000);
    EXPECT_EQ(grid->drawnColumns(), 20);
    // repaint() runs the paint before it returns, where update() would only queue it, so the count
    // read next is current.
    grid->viewport()->repaint();
    const int firstPaint = grid->paintedCells();
    EXPECT_GT(firstPaint, 20);
    EXPECT_LT(firstPaint, 1500);
    // Down to the end and sideways: still only a screenful.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    grid->viewport()->repaint();
    EXPECT_LT(grid->paintedCells(), 1500);
    // The point lies 3 pixels inside the corner, clear of the viewport's edge. Cell references
    // count from 0, so the last row and column are 4999 and 19.
    const std::optional<SheetCellRef> last = grid->cellAtPoint(grid->viewport()->rect().bottomRight() - QPoint(3, 3));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->first, 4999);
    EXPECT_EQ(last->second, 19);

    // Six steps: 0.6 … 2.0; out is disabled at the bottom, in at the top.
    grid->verticalScrollBar()->setValue(3000);
    EXPECT_EQ(view->zoomFactor(), 1.0);
    // Two clicks take the zoom from 1.0 past one step in between to 1.5.
    view->zoomInButton()->click();
    view->zoomInButton()->click();
    EXPECT_EQ(view->zoomFactor(), 1.5);
    // Keeping the place means keeping the same row on top. At zoom 1.0 rows are 30 high, so offset
    // 3000 is row index 100; at 1.5 they are 45 high and that row starts at 4500. The check after
    // the wait prints the actual offset if it never gets there.
    waitUntil([&] { return std::abs(grid->verticalScrollBar()->value() - 4500) <= 2; }, 2000);
    EXPECT_NEAR(grid->verticalScrollBar()->value(), 4500, 2);
    EXPECT_DOUBLE_EQ(grid->rowHeight(), 45);
    view->zoomInButton()->click();
    EXPECT_EQ(view->zoomFactor(), 2.0);
    EXPECT_FALSE(view->zoomInButton()->isEnabled());
    // Five clicks go from 2.0 down to 0.6. The sixth meets a disabled button, on which click()
    // does nothing, so the factor must not move further.
    for (int i = 0; i < 6; ++i) {
        view->zoomOutButton()->click();
    }
    EXPECT_EQ(view->zoomFactor(), 0.6);
    EXPECT_FALSE(view->zoomOutButton()->isEnabled());
    EXPECT_TRUE(view->zoomInButton()->isEnabled());
}

TEST_F(SpreadsheetViewerTest, TappingACellShowsItsBarAndCopiesItsText)
{
    // C1 is merged over D1, C2 has a fill but no value, and D2 and E2 carry the two fill colours
    // for the rendered picture.
    QByteArray data = "<sheetData><row r=\"1\">" + textCell("A1", "Region", 1) + textCell("B1", "Total", 1)
        + textCell("C1", "Merged title") + "</row><row r=\"2\">" + textCell("A2", "North") + numberCell("B2", 1250)
        + "<c r=\"C2\" s=\"2\"/>" + textCell("D2", "Alert", 2) + textCell("E2", "Note", 3) + "</row></sheetData>"
        + "<mergeCells><mergeCell ref=\"C1:D1\"/></mergeCells>";
    const QByteArray second = "<sheetData><row r=\"1\">" + textCell("A1", "Other") + "</row></sheetData>";
    SpreadsheetView* view = openWorkbook(QStringLiteral("cells.xlsx"),
                                         workbook({{"Summary", data}, {"Other", second}, {"Blank", ""}}));
    ASSERT_NE(view, nullptr);
    SheetGrid* grid = view->grid();
    ASSERT_NE(grid, nullptr);
    // A small sheet still shows 24 rows and 8 columns.
    EXPECT_EQ(grid->drawnRows(), 24);
    EXPECT_EQ(grid->drawnColumns(), 8);
    // The sheet sets no column widths, so this is the default one: 8.43 * 7 + 10 = 69.01.
    EXPECT_DOUBLE_EQ(grid->columnWidths().at(0), 8.43 * 7 + 10);
    // Any cell of a merged area finds the area: D1 is column index 3, and its merge starts at
    // column index 2. Both cells report the rectangle of the whole area.
    ASSERT_TRUE(grid->mergeAt(0, 3).has_value());
    EXPECT_EQ(grid->mergeAt(0, 3)->firstColumn, 2);
    EXPECT_EQ(grid->cellRect(0, 3), grid->cellRect(0, 2));

    // Tapping the merged area's second cell selects its first.
    tap(grid, grid->cellRect(0, 3).center() + QPointF(grid->columnWidths().at(2) / 2, 0));
    // With C and D equally wide, the centre of the merged rectangle is the border between them.
    // Half a column further right is the middle of D, so the tap really lands on the second cell.
    ASSERT_TRUE(view->selected().has_value());
    EXPECT_EQ(*view->selected(), (SheetCellRef{0, 2}));
    ASSERT_NE(view->cellBar(), nullptr);
    EXPECT_EQ(view->cellBar()->name(), QStringLiteral("C1"));
    EXPECT_EQ(view->cellBar()->value(), QStringLiteral("Merged title"));
    view->cellBar()->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Merged title"));
    EXPECT_EQ(snackText(), QStringLiteral("Copied"));
    // A cell stored only for its fill has nothing to copy.
    tap(grid, grid->cellRect(1, 2).center());
    EXPECT_EQ(view->cellBar()->name(), QStringLiteral("C2"));
    EXPECT_FALSE(view->cellBar()->copyButton()->isEnabled());
    // Fills: white text on red, near-black on light yellow.
    EXPECT_EQ(SheetGrid::textColorOnFill(0xFFFF0000), QColor(Qt::white));
    // Only the alpha is compared. Building the expected colour from 0.87 puts both sides through
    // QColor's own rounding, which a comparison with the bare number would not.
    EXPECT_EQ(SheetGrid::textColorOnFill(0xFFFFF9C4).alphaF(), QColor::fromRgbF(0, 0, 0, 0.87).alphaF());
    renderShots(QStringLiteral("viewer_sheet_cells"));
    view->cellBar()->closeButton()->click();
    settleWindow();
    EXPECT_FALSE(view->selected().has_value());
    EXPECT_EQ(view->cellBar(), nullptr);

    // Tabs switch sheets and clear the selection; an empty sheet says so, its tabs stay.
    ASSERT_NE(view->tabs(), nullptr);
    EXPECT_EQ(view->tabs()->names(), (QStringList{"Summary", "Other", "Blank"}));
    // A selection is made first, so that finding none after the change of tab proves it was
    // cleared.
    view->selectCell(1, 0);
    view->tabs()->tabs().at(1)->click();
    settleWindow();
    EXPECT_EQ(view->sheetIndex(), 1);
    EXPECT_FALSE(view->selected().has_value());
    view->tabs()->tabs().at(2)->click();
    settleWindow();
    // A sheet without cells has no grid, so the pointer taken at the start of the test must not be
    // used from here on.
    EXPECT_EQ(view->grid(), nullptr);
    EXPECT_EQ(view->emptyText(), QStringLiteral("This sheet is empty."));
    ASSERT_NE(view->tabs(), nullptr);
    EXPECT_TRUE(view->tabs()->tabs().at(2)->isChecked());
}

TEST_F(SpreadsheetViewerTest, FrozenPanesStayPinnedWhileTheyFitAndMergesAreCutAtThem)
{
    // xSplit counts frozen columns and ySplit frozen rows: column A and rows 1 and 2 stay in
    // place.
    QByteArray data = "<sheetViews><sheetView><pane xSplit=\"1\" ySplit=\"2\" state=\"frozen\"/></sheetView></sheetViews>"
                      "<sheetData>";
    for (int r = 0; r < 60; ++r) {
        data += "<row r=\"" + QByteArray::number(r + 1) + "\">" + textCell("A" + QByteArray::number(r + 1), "k")
            + numberCell("B" + QByteArray::number(r + 1), r) + "</row>";
    }
    data += "</sheetData><mergeCells><mergeCell ref=\"A2:A5\"/></mergeCells>";
    SpreadsheetView* view = openWorkbook(QStringLiteral("frozen.xlsx"), workbook({{"Frozen", data}}));
    ASSERT_NE(view, nullptr);
    SheetGrid* grid = view->grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->pinnedRows(), 2);
    EXPECT_EQ(grid->pinnedColumns(), 1);
    // A2:A5 covers row indexes 1 to 4, but the freeze ends after index 1. The merge is cut there,
    // so its last row is 1 and index 3 belongs to no merge.
    ASSERT_TRUE(grid->mergeAt(1, 0).has_value());
    EXPECT_EQ(grid->mergeAt(1, 0)->lastRow, 1);
    EXPECT_FALSE(grid->mergeAt(3, 0).has_value());
    // Scrolled down, the frozen rows keep their place and the scrolled rows pass under them.
    const QRectF before = grid->cellRect(1, 1);
    grid->verticalScrollBar()->setValue(300);
    EXPECT_EQ(grid->cellRect(1, 1), before);
    const std::optional<SheetCellRef> under = grid->cellAtPoint(QPoint(int(before.center().x()), int(before.bottom() + 5)));
    ASSERT_TRUE(under.has_value());
    // Unscrolled, row index 2 comes right below the two frozen rows. Scrolling by 300 moves 10
    // rows of 30 pixels away, so index 12 is there now.
    EXPECT_EQ(under->first, 12);
    // Too little room: only the headers stay.
    view->window()->resize(1100, 200);
    QApplication::processEvents();
    // resize() is a request that a minimum size can limit, so the check runs only if the viewport
    // really came out below 3 * 30 / 0.6 = 150 pixels. Below that, three bands of 30 take more
    // than 0.6 of the height.
    if (grid->viewport()->height() < 3 * 30 / 0.6) {
        EXPECT_EQ(grid->pinnedRows(), 0);
    }
}

TEST_F(SpreadsheetViewerTest, ARightToLeftSheetPutsColumnAAtTheRight)
{
    // The direction comes from the sheet's own rightToLeft attribute; the application's language
    // is not changed in this test.
    const QByteArray data = "<sheetViews><sheetView rightToLeft=\"1\"/></sheetViews><sheetData><row r=\"1\">"
        + textCell("A1", "\xD8\xA7\xD9\x84\xD8\xA7\xD8\xB3\xD9\x85") + numberCell("B1", 12) + "</row></sheetData>";
    SpreadsheetView* view = openWorkbook(QStringLiteral("rtl.xlsx"), workbook({{"Arabic", data}}));
    ASSERT_NE(view, nullptr);
    SheetGrid* grid = view->grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->layoutDirection(), Qt::RightToLeft);
    const QRectF a = grid->cellRect(0, 0);
    const QRectF b = grid->cellRect(0, 1);
    EXPECT_GT(a.left(), b.left());
    // The row headers move to the right edge too, so column A ends where they begin, one header
    // width in from the viewport's edge.
    EXPECT_NEAR(a.right(), grid->viewport()->width() - grid->headerWidth(), 1);
    // Tapping the rectangle that cellRect() gives shows that hit testing is mirrored in the same
    // way as the layout.
    tap(grid, a.center());
    ASSERT_TRUE(view->selected().has_value());
    EXPECT_EQ(*view->selected(), (SheetCellRef{0, 0}));
    renderShots(QStringLiteral("viewer_sheet_rtl"));
}

// A formula the file holds no value for used to show as "=A1*3"; it shows
// empty until the suite's value, computed from a copy, arrives.
TEST_F(SpreadsheetViewerTest, FormulasWithoutValuesShowTheSuitesValue)
{
    // The missing values are computed by an external program looked up on the search path, so a
    // machine without it skips this test.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        GTEST_SKIP() << "the office suite is not installed";
    }
    // A package as spreadsheet programs write it, which the suite reads.
    const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relsNs = "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // B1 holds a formula without a value, and C1 one with its value 3 stored. With A1 = 2, B1 has
    // to become 2 * 3 = 6, while C1 can show its 3 from the start.
    const QByteArray bytes = makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "</Types>"},
        {QStringLiteral("_rels/.rels"), "<Relationships " + relsNs + "><Relationship Id=\"rId1\" Type=\"" + type
                                            + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<workbook " + main + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships " + relsNs + "><Relationship Id=\"rId1\" Type=\"" + type
                                                           + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<worksheet " + main + "><sheetData><row r=\"1\">" + numberCell("A1", 2)
             + "<c r=\"B1\"><f>A1*3</f></c><c r=\"C1\"><f>A1+1</f><v>3</v></c></row></sheetData></worksheet>"},
    });
    SpreadsheetView* view = openWorkbook(QStringLiteral("formulas.xlsx"), bytes);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->grid(), nullptr);
    // The view is shown before the recalculation ends, so the checks of the empty cell must come
    // before the wait below.
    EXPECT_TRUE(view->recalculating());
    EXPECT_EQ(view->grid()->sheet()->cellAt(0, 1)->text, QString());
    EXPECT_EQ(view->grid()->sheet()->cellAt(0, 2)->text, QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return !view->recalculating(); }, 180000));
    ASSERT_NE(view->grid(), nullptr);
    EXPECT_EQ(view->grid()->sheet()->cellAt(0, 1)->text, QStringLiteral("6"));
    EXPECT_TRUE(view->grid()->sheet()->cellAt(0, 1)->numeric);
    // The user's file must come through byte for byte: the computing works on a copy and must not
    // write back.
    QFile file(path(QStringLiteral("formulas.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    // Without the suite's values the cell stays empty.
    view->fillComputed(std::nullopt);
    EXPECT_EQ(view->grid()->sheet()->cellAt(0, 1)->text, QStringLiteral("6"));
    EXPECT_FALSE(view->valuesNotComputed());
    EXPECT_EQ(view->findChild<ViewerNotice*>(QStringLiteral("SheetValuesNotComputed")), nullptr);
}

// A recalculation whose computed copy the reader refused (a small formula
// sheet beside a sheet of 1.9 million cells) left the cell empty for good
// with no word. The view now says so; values the file held stay.
TEST_F(SpreadsheetViewerTest, FormulaValuesNothingComputedAreNamedAsSuch)
{
    const QByteArray bytes = xlsx("<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*3</f></c>"
                                  "<c r=\"C1\"><f>A1+1</f><v>3</v></c></row></sheetData>");
    SpreadsheetView* view = openWorkbook(QStringLiteral("refused.xlsx"), bytes);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->grid()->sheet()->cellAt(0, 1)->pending);
    // An empty result stands for a recalculation that gave nothing. Passing it in directly makes
    // the outcome independent of the external program's answer.
    view->fillComputed(std::nullopt);
    ASSERT_NE(view->grid(), nullptr);
    EXPECT_TRUE(view->valuesNotComputed());
    auto* notice = view->findChild<ViewerNotice*>(QStringLiteral("SheetValuesNotComputed"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(),
              QStringLiteral("Some formula values could not be computed here. Those cells keep the value the file "
                             "held, or stay empty."));
    // The cell stops waiting even though no value came, so pending does not mean the same as
    // empty. C1 keeps the 3 stored in the file.
    EXPECT_FALSE(view->grid()->sheet()->cellAt(0, 1)->pending);
    EXPECT_EQ(view->grid()->sheet()->cellAt(0, 2)->text, QStringLiteral("3"));
}

TEST_F(SpreadsheetViewerTest, EmptyAndDamagedWorkbooksEndInTheirStates)
{
    // A workbook without sheets loads successfully and gets a view of its own. Its message differs
    // from the one for a blank sheet among others.
    SpreadsheetView* view = openWorkbook(QStringLiteral("none.xlsx"), workbook({}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->emptyText(), QStringLiteral("This file is empty."));
    navigator()->pop();
    settleWindow();

    // The content starts with the zip signature but no archive follows, so looking at the first
    // four bytes alone would not reject it.
    auto* screen = open<SpreadsheetViewerScreen>(writeFile(QStringLiteral("broken.xlsx"), "PK\x03\x04 not really"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == ParsedDocumentScreen::ViewState::failed; }, 10000));
    auto* error = qobject_cast<OfficeError*>(screen->stateView());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QStringLiteral("This file looks damaged or isn’t a valid Office file."));
    // The failed title bar carries the viewer actions; retry loads again.
    EXPECT_EQ(screen->titleBar()->actions().size(), 2);
    // The file is still broken, so the state after a retry would be no proof of a second load. The
    // generation number is, as it grows with the new load.
    const quint64 generation = screen->loadGeneration();
    auto* retry = error->findChild<QPushButton*>(QStringLiteral("OfficeErrorRetry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_GT(screen->loadGeneration(), generation);
    renderShots(QStringLiteral("viewer_sheet_failed"));
}

TEST_F(SpreadsheetViewerTest, ASlowParseShowsItsHintAfterSixSecondsAndALateResultOfAnOldLoadIsDropped)
{
    // One latch holds back both loads of this test, and the shared counter numbers them: the first
    // returns "old", the second "new".
    auto gate = std::make_shared<Latch>();
    auto calls = std::make_shared<int>(0);
    auto* screen = new SpreadsheetViewerScreen(path(QStringLiteral("slow.xlsx")), [gate, calls](QString) {
        // The coroutine takes the latch and the number as parameters, which are copied into its
        // frame and outlive the wait. Captures would live in the lambda object, a temporary that
        // is gone by the time the coroutine resumes.
        return [](std::shared_ptr<Latch> g, int call) -> QCoro::Task<SpreadsheetDocument> {
            co_await g->wait();
            SpreadsheetDocument d;
            d.sheets.append(SheetData{});
            d.sheets.last().name = call == 1 ? QStringLiteral("old") : QStringLiteral("new");
            co_return d;
        }(gate, ++*calls);
    });
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), screen));
    settleWindow();
    auto* loading = qobject_cast<OfficeLoading*>(screen->stateView());
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(screen->titleBar()->actions().isEmpty());
    EXPECT_FALSE(screen->slow());
    EXPECT_TRUE(loading->hintText().isEmpty());
    // The hint is due after six seconds, so eight leave two to spare.
    ASSERT_TRUE(waitUntil([&] { return screen->slow(); }, 8000));
    EXPECT_EQ(loading->hintText(), QStringLiteral("Large files can take a minute. You can go back at any time."));
    settleWindow();
    // With the hint shown, the tallest the view gets, Cancel still stands in view.
    expectWhollyInView(loading->findChild<QLabel*>(QStringLiteral("OfficeLoadingHint")), "the hint");
    expectWhollyInView(loading->findChild<QPushButton*>(QStringLiteral("OfficeLoadingCancel")), "Cancel");
    renderShots(QStringLiteral("viewer_sheet_loading"));
    // The first load is still waiting at the latch when this second one starts. The new load also
    // starts its own slow period, so the flag drops at once.
    screen->load();
    EXPECT_FALSE(screen->slow());
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == ParsedDocumentScreen::ViewState::shown; }, 3000));
    auto* view = qobject_cast<SpreadsheetView*>(screen->viewer());
    ASSERT_NE(view, nullptr);
    // The view stays: what is queued has run: no wrong rebuild.
    drainEvents();
    // If the older load's result were still accepted, it would build another view. The same
    // pointer after all queued events shows that it was dropped.
    EXPECT_EQ(qobject_cast<SpreadsheetView*>(screen->viewer()), view);
    // The delivered sheet has no cells, so there is no grid even though the load succeeded.
    EXPECT_EQ(view->grid(), nullptr);
}

TEST_F(SpreadsheetViewerTest, RendersInArabic)
{
    // The language is set before the viewer opens. The sheet has no rightToLeft attribute, so the
    // view's direction here follows the language alone.
    setLanguage(QStringLiteral("ar"));
    QByteArray data = "<sheetData><row r=\"1\">" + textCell("A1", "Name", 1) + textCell("B1", "Amount", 1) + "</row>";
    for (int r = 2; r < 12; ++r) {
        data += "<row r=\"" + QByteArray::number(r) + "\">" + textCell("A" + QByteArray::number(r), "Item")
            + numberCell("B" + QByteArray::number(r), r * 10.5) + "</row>";
    }
    data += "</sheetData>";
    SpreadsheetView* view = openWorkbook(QStringLiteral("ar.xlsx"), workbook({{"One", data}, {"Two", ""}}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);
    renderShots(QStringLiteral("viewer_sheet_ar"));
}

} // namespace spreadsheet_viewer_screen_test
