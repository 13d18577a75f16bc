/*
 * Runs the sheet editor inside the whole window on real xlsx, csv, tsv and ods files, and follows
 * edits from the cell field or the row menu into the session, the shown snapshot and the saved
 * bytes. Opening has ended once the editor has a session or an error, and formula values are
 * settled once recalculating() is false, so the tests wait for these before they read cells.
 * Workbooks are made and read back by a Python script, and formulas are computed by the office
 * suite; where one of them is missing the test is skipped. An RTF export and a table of editable
 * types complete the set.
 */
#include "editor_fixture.h"

#include "app/services/sheets/kept_values_workbook.h"

#include "screens/documents/sheet_grid.h"
#include "screens/documents/sheet_tabs.h"
#include "screens/editors/edit_export.h"
#include "support/painted_text.h"
#include "ui/catalogue_of.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QContextMenuEvent>
#include <QFontInfo>
#include <QToolTip>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

using namespace orvel;
using namespace orvel::testing;

namespace sheet_editor_screen_test {
namespace {

// The system's interpreter comes first, as a distribution's python3-openpyxl package installs for
// that one; otherwise the bare name is looked up in PATH.
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// ORVEL_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to the
// rest of the path at compile time.
QString workbookScript()
{
    return QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/sheets_workbooks.py");
}

// Python ends with exit code 0 when the import works and with 1 when it raises, so nothing has to
// be parsed.
bool hasOpenpyxl()
{
    QProcess probe;
    probe.start(python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    probe.waitForFinished(30000);
    return probe.exitCode() == 0;
}

// Blocks until the script ends, up to two minutes, and gives its standard output: JSON for "dump".
// A failing script is reported with its error text, but the output is still returned, so the
// caller goes on with whatever was printed.
QByteArray runWorkbookScript(const QStringList& arguments)
{
    QProcess process;
    process.start(python(), QStringList{workbookScript()} + arguments);
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

class SheetEditorTest : public EditorTest {
protected:
    // Takes the user's way through the viewer and its edit bar. The editor is returned even when
    // opening ended in an error, so a caller has to assert on session() before using it.
    SheetEditorScreen* openEditorFromViewer(const QString& file)
    {
        opening = openFile(QPointer<QWidget>(navigator()), file);
        EditActionBar* bar = waitForBar(30000);
        EXPECT_NE(bar, nullptr);
        if (!bar) {
            return nullptr;
        }
        click(bar->button(QStringLiteral("bar-edit")));
        auto* editor = waitForTop<SheetEditorScreen>();
        if (editor) {
            waitUntil([&] { return editor->session() || editor->error(); }, 20000);
        }
        return editor;
    }

    // The editor on a file, pushed as the viewer's edit bar would, once
    // opening has ended.
    SheetEditorScreen* openEditor(const QString& file)
    {
        auto* editor = new SheetEditorScreen(file);
        navigator()->push(new Route(QStringLiteral("/edit"), editor));
        EXPECT_TRUE(waitUntil([&] { return editor->session() || editor->error(); }, 20000));
        settleWindow();
        return editor;
    }

    // The shown one of the editor's widgets of a type (rebuilt ones wait hidden
    // for their deletion).
    template <typename W>
    static W* shown(QWidget* editor)
    {
        // Searches all descendants and keeps the last visible match; null when none is visible.
        W* found = nullptr;
        for (W* w : editor->findChildren<W*>()) {
            found = w->isVisible() ? w : found;
        }
        return found;
    }

    // The row menu once it shows.
    QMenu* waitForRowMenu()
    {
        QMenu* menu = nullptr;
        waitUntil(
            [&] {
                // The active popup may be missing or no menu at all; the cast then gives null and
                // the condition stops before it reads the name.
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->objectName() == QStringLiteral("RowMenu") && menu->isVisible();
            },
            5000);
        return menu;
    }

    // Expects that a save was already requested, by requestSave() or Ctrl+S; it only waits for the
    // sheet and answers it.
    void saveOver()
    {
        auto* sheet = waitForTop<SaveSheet>();
        ASSERT_NE(sheet, nullptr);
        click(control(QStringLiteral("save-over")));
        click(control(QStringLiteral("save-confirm")));
        // Both have to be gone. While the sheet lies on top, topContent<SheetEditorScreen>() is
        // already null, so the first half alone would hold before anything was saved.
        ASSERT_TRUE(waitUntil([&] { return !topContent<SheetEditorScreen>() && !topContent<SaveSheet>(); }, 20000));
    }
};

} // namespace

// Rows and columns count from 0 in the editor's calls and from 1 in the workbook and in messages:
// (1, 1) is B2, and row 2 is "Row 3".
TEST_F(SheetEditorTest, EditsACellDeletesARowAndFormulasFollowInTheSavedWorkbook)
{
    if (!hasOpenpyxl()) {
        GTEST_SKIP() << "python3-openpyxl is not installed";
    }
    runWorkbookScript({QStringLiteral("make"), tempDir.path()});
    const QString file = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("features.xlsx"));
    // The editor works on a copy in the library root. QFile::copy does not replace an existing
    // file, so it also fails if the name is already taken there.
    ASSERT_TRUE(QFile::copy(QDir(tempDir.path()).filePath(QStringLiteral("features.xlsx")), file));
    // Dumped before any edit, to compare the untouched sheet Plain at the end.
    const QJsonObject before = QJsonDocument::fromJson(runWorkbookScript({QStringLiteral("dump"), file})).object();

    SheetEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->session(), nullptr);
    ASSERT_NE(editor->tabs(), nullptr);
    EXPECT_EQ(editor->tabs()->names(), (QStringList{QStringLiteral("Data"), QStringLiteral("Other"), QStringLiteral("Plain")}));
    // The grid shows what a saved file shows: the snapshot of the session.
    EXPECT_EQ(editor->sheets().at(0).cellAt(0, 0)->text, QStringLiteral("Item"));

    // B2 = 99 through the cell bar, Enter commits and moves down.
    editor->select(1, 1);
    ASSERT_NE(editor->cellField(), nullptr);
    EXPECT_EQ(editor->cellField()->text(), QStringLiteral("10"));
    editor->cellField()->setText(QStringLiteral("99"));
    // Return commits 99 into B2 and moves the selection from (1, 1) to (2, 1), which is B3.
    QTest::keyClick(editor->cellField(), Qt::Key_Return);
    EXPECT_EQ(editor->sheets().at(0).cellAt(1, 1)->text, QStringLiteral("99"));
    EXPECT_EQ(editor->selection(), (std::pair<int, int>{2, 1}));
    // Tab and arrows move between cells; a formula cell is read only.
    QTest::keyClick(editor->cellField(), Qt::Key_Tab);
    // From B3, Tab goes one column right to C3, whose formula =B3*2 is shown as text but can't be
    // typed over.
    EXPECT_EQ(editor->selection(), (std::pair<int, int>{2, 2}));
    ASSERT_NE(editor->cellField(), nullptr);
    EXPECT_TRUE(editor->cellField()->isReadOnly());
    EXPECT_EQ(editor->cellField()->text(), QStringLiteral("=B3*2"));
    // No number mode for a formula: its field takes no input.
    EXPECT_EQ(control(QStringLiteral("cell-keyboard")), nullptr);
    QTest::keyClick(editor->cellField(), Qt::Key_Escape);
    EXPECT_FALSE(editor->selection().has_value());
    // Tab committed B3 as it stood: an edit that changed nothing, still undoable.
    EXPECT_EQ(editor->undoDepth(), 2);
    // The status counts changed cells, not undo steps: two commits were made, but only B2 has a
    // new value.
    EXPECT_EQ(editor->header()->statusText(), QStringLiteral("CHANGES: 1 · NOT SAVED"));

    // Delete row 3 (item 2) after the confirmation.
    auto removing = editor->rowAction(2, SheetEditorScreen::RowAction::remove);
    // rowAction has started and waits for its confirmation, so the dialog is answered first and
    // the task run to its end afterwards. Running the task before the click would wait for an
    // answer that never comes.
    click(waitForDialogButton(QStringLiteral("Delete row")));
    runTask(std::move(removing));
    EXPECT_FALSE(editor->refreshing());
    // Deleting a row empties the undo steps, here from 2 to 0; cell edits made before it can't be
    // undone any more.
    EXPECT_EQ(editor->undoDepth(), 0);
    EXPECT_EQ(snackText(), QStringLiteral("Row 3 deleted"));
    // Item 3 moved up from index 3 into the place of the deleted item 2.
    EXPECT_EQ(editor->sheets().at(0).cellAt(2, 0)->text, QStringLiteral("item 3"));
    renderShots(QStringLiteral("sheet_editor"));

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    saveOver();

    // Read back from the saved file through openpyxl, so the check does not lean on the editor's
    // own view of the workbook.
    const QJsonObject after = QJsonDocument::fromJson(runWorkbookScript({QStringLiteral("dump"), file})).object();
    const QJsonObject data = after["sheets"].toObject()["Data"].toObject()["cells"].toObject();
    EXPECT_EQ(data["B2"].toInt(), 99);
    EXPECT_EQ(data["A3"].toString(), QStringLiteral("item 3"));
    // The total moved up one row from B12 to B11, and its range now ends at B10, the last item
    // left.
    EXPECT_EQ(data["B11"].toString(), QStringLiteral("=SUM(B2:B10)"));
    const QJsonObject other = after["sheets"].toObject()["Other"].toObject()["cells"].toObject();
    // References from another sheet shift as well: the cell that is B4 now was B5 before row 3
    // went.
    EXPECT_EQ(other["A1"].toString(), QStringLiteral("=Data!B4"));
    EXPECT_EQ(other["A2"].toString(), QStringLiteral("=SUM(Data!B2:B10)"));
    // The defined name has to follow the total to its new row, or it would point at the empty cell
    // below it.
    EXPECT_EQ(after["names"].toObject()["Total"].toString(), QStringLiteral("Data!$B$11"));
    EXPECT_EQ(after["sheets"].toObject()["Plain"], before["sheets"].toObject()["Plain"]);
}

// openpyxl stores no formula values: the grid used to show "=B2*2". Now such
// cells and typed formulas show empty until the suite's values fill them.
TEST_F(SheetEditorTest, FormulaCellsShowTheSuitesValuesNeverTheirText)
{
    if (!hasOpenpyxl() || QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        GTEST_SKIP() << "python3-openpyxl or the office suite is not installed";
    }
    runWorkbookScript({QStringLiteral("make"), tempDir.path()});
    const QString file = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("features.xlsx"));
    ASSERT_TRUE(QFile::copy(QDir(tempDir.path()).filePath(QStringLiteral("features.xlsx")), file));
    // The lambda runs at once and closes the file on return, before the editor opens it. The bytes
    // are kept for the comparison at the end.
    const QByteArray opened = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    SheetEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->session(), nullptr);
    // The office suite computes the values in its own time, hence the limit of three minutes.
    ASSERT_TRUE(waitUntil([&] { return !editor->recalculating(); }, 180000));
    // C3 is =B3*2 with 20 in B3, so 40. B12 adds the ten items 10, 20 up to 100, which makes 550.
    EXPECT_EQ(editor->sheets().at(0).cellAt(2, 2)->text, QStringLiteral("40"));
    EXPECT_EQ(editor->sheets().at(0).cellAt(11, 1)->text, QStringLiteral("550"));
    EXPECT_EQ(editor->sheets().at(1).cellAt(2, 0)->text, QStringLiteral("41"));

    editor->commit(1, 5, QStringLiteral("=B2*3"));
    // Until the value comes, the cell is pending with an empty text; the formula itself is found
    // only in the session.
    EXPECT_EQ(editor->sheets().at(0).cellAt(1, 5)->text, QString());
    EXPECT_TRUE(editor->sheets().at(0).cellAt(1, 5)->pending);
    EXPECT_TRUE(editor->session()->isFormula(0, 1, 5));
    ASSERT_TRUE(waitUntil([&] { return !editor->recalculating(); }, 180000));
    // F2 is =B2*3 and B2 holds 10.
    EXPECT_EQ(editor->sheets().at(0).cellAt(1, 5)->text, QStringLiteral("30"));
    // The typed formula can be undone; the file was never written.
    editor->undoCell();
    EXPECT_FALSE(editor->session()->isFormula(0, 1, 5));
    // F2 was empty before the commit, so undoing removes the cell instead of leaving an empty
    // text.
    EXPECT_FALSE(editor->sheets().at(0).cellAt(1, 5));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Committing, computing and undoing leave the file alone; only a save writes to it.
    EXPECT_EQ(f.readAll(), opened);
}

// Setting B1 from 71 to 99 used to leave F1 (=100+B1) at 171 and B7
// (=200+B1) at 271 until a save and reopen. The formulas an edit feeds now
// wait, never showing their old value, until the suite's values come; one
// reading another workbook keeps its value, and the save sheet names it.
TEST_F(SheetEditorTest, FormulasAnEditFeedsNeverShowTheirOldValue)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        GTEST_SKIP() << "the office suite is not installed";
    }
    const QByteArray opened = keptValuesWorkbook();
    const QString file = libraryFile(QStringLiteral("fed.xlsx"), opened);
    SheetEditorScreen* editor = openEditor(file);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->session(), nullptr);
    // Asks the editor for its sheets on every call, since an edit or new values change them. A
    // missing cell becomes an empty SheetCell, so the optional is never read without a value.
    const auto shownAt = [&](int row, int col) {
        return editor->sheets().at(0).cellAt(row, col).value_or(SheetCell{});
    };
    // B1 starts as 71, which gives 100 + 71 = 171 in F1 and 200 + 71 = 271 in B7.
    EXPECT_EQ(shownAt(0, 5).text, QStringLiteral("171"));
    EXPECT_EQ(shownAt(6, 1).text, QStringLiteral("271"));

    editor->commit(0, 1, QStringLiteral("99"));
    // The two formulas that read B1: (0, 5) is F1 and (6, 1) is B7.
    for (const auto& [row, col] : {std::pair{0, 5}, std::pair{6, 1}}) {
        EXPECT_TRUE(shownAt(row, col).pending) << row << "," << col;
        EXPECT_EQ(shownAt(row, col).text, QString()) << row << "," << col;
        // The grid's own sheet has to be pending too, or it would go on painting the old value.
        EXPECT_TRUE(editor->grid()->sheet()->cellAt(row, col)->pending);
    }
    EXPECT_EQ(shownAt(1, 4).text, QStringLiteral("10")); // reads another workbook
    EXPECT_EQ(shownAt(1, 2).text, QStringLiteral("Hello!"));
    ASSERT_TRUE(waitUntil([&] { return !editor->recalculating(); }, 180000));
    // With 99 in B1 the sums are 100 + 99 = 199 and 200 + 99 = 299.
    EXPECT_EQ(shownAt(0, 5).text, QStringLiteral("199"));
    EXPECT_EQ(shownAt(6, 1).text, QStringLiteral("299"));
    EXPECT_FALSE(editor->valuesNotComputed());
    EXPECT_EQ(shownAt(1, 4).text, QStringLiteral("10"));
    EXPECT_EQ(shownAt(1, 3).text, QStringLiteral("142"));

    // Undone, they wait again and come back to the old values.
    editor->undoCell();
    EXPECT_TRUE(shownAt(0, 5).pending);
    ASSERT_TRUE(waitUntil([&] { return !editor->recalculating(); }, 180000));
    EXPECT_EQ(shownAt(0, 5).text, QStringLiteral("171"));

    editor->commit(0, 1, QStringLiteral("5"));
    // Saving is requested without waiting for the values the last commit set off.
    editor->requestSave();
    auto* sheet = waitForTop<SaveSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->showsKeptValues());
    // E2 is the cell at (1, 4) whose 10 stayed through the edit above; the sheet names such cells
    // by sheet and cell name.
    EXPECT_TRUE(sheet->keptValuesText().contains(QStringLiteral("Sheet1!E2"))) << sheet->keptValuesText().toStdString();
    EXPECT_TRUE(sheet->keptValuesText().contains(QStringLiteral("Sheet1!D3"))) << sheet->keptValuesText().toStdString();
}

TEST_F(SheetEditorTest, CsvRowsInsertAndClearAndUndoRestoresTheCell)
{
    const QString file = libraryFile(QStringLiteral("people.csv"), "name,age\nAda,36\nBob,41\n");
    SheetEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->session(), nullptr);
    // A CSV file holds a single sheet, so there are no tabs to show.
    EXPECT_EQ(editor->tabs(), nullptr);
    editor->commit(1, 1, QStringLiteral("37"));
    EXPECT_EQ(editor->sheets().at(0).cellAt(1, 1)->text, QStringLiteral("37"));
    editor->undoCell();
    EXPECT_EQ(editor->sheets().at(0).cellAt(1, 1)->text, QStringLiteral("36"));
    // Inserting asks for no confirmation, so the task can run straight to its end. The blank row
    // goes below the header, which makes four rows and moves Ada from index 1 to 2.
    runTask(editor->rowAction(0, SheetEditorScreen::RowAction::insertBelow));
    EXPECT_EQ(snackText(), QStringLiteral("Row inserted"));
    EXPECT_EQ(editor->sheets().at(0).rowCount, 4);
    // Clearing empties the cells but keeps the row; index 2 is Ada's after the insertion.
    runTask(editor->rowAction(2, SheetEditorScreen::RowAction::clear));
    EXPECT_FALSE(editor->sheets().at(0).cellAt(2, 0).has_value());
    editor->requestSave();
    saveOver();
    // The outer trim drops the final line break, which would give an empty fifth entry in the
    // split. The trims below drop a carriage return, so either kind of line ending passes.
    const QList<QByteArray> lines = readAll(file).trimmed().split('\n');
    // The header, the inserted row, the cleared row and Bob's: neither of the blank rows is left
    // out when the file is written.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0).trimmed(), QByteArray("name,age"));
    EXPECT_EQ(lines.at(3).trimmed(), QByteArray("Bob,41"));
    EXPECT_FALSE(readAll(file).contains("Ada"));
}

TEST_F(SheetEditorTest, AnRtfBecomesAPdfThatOpensInSign)
{
    const QString file = libraryFile(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi Dear reader,\\par thanks.\\par}");
    opening = openFile(QPointer<QWidget>(navigator()), file);
    EditActionBar* bar = waitForBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->button(QStringLiteral("bar-edit")));
    click(bar->button(QStringLiteral("bar-edit-pdf")));
    QAbstractButton* sign = nullptr;
    // The tile may show before it can be used, and click() fails on a disabled button, so the wait
    // asks for both.
    ASSERT_TRUE(waitUntil([&] {
        sign = control(QStringLiteral("tile-signPdf"));
        return sign && sign->isEnabled();
    }, 30000));
    EXPECT_TRUE(control<QLabel>(QStringLiteral("edit-pdf-status"))->text().contains(QStringLiteral("letter")));
    click(sign);
    ASSERT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/tool/signPdf"); }, 10000)) << topName().toStdString();
}

// Each case adds its input behind the text the cell already has, "36" or "Ada", and compares the
// whole field. In number mode single characters are refused and the others stay: the pasted "1
// 234,50 €" loses its spaces and the sign and gives "361234,50".
TEST_F(SheetEditorTest, NumberModeLetsOnlyWhatANumberIsWrittenWithIntoTheCellField)
{
    const QString file = libraryFile(QStringLiteral("people.csv"), "name,age\nAda,36\n");
    SheetEditorScreen* editor = openEditor(file);
    ASSERT_NE(editor->session(), nullptr);
    enum class Entry { typed, pasted };
    const struct {
        int col; // 0 holds a text, 1 a number
        bool toggle; // the keyboard button is clicked first
        Entry entry;
        const char* input;
        const char* shown;
    } cases[] = {
        {1, false, Entry::typed, "-1,5e+3%x", "36-1,5e+3%"},
        {1, false, Entry::typed, "E2 ab", "36E2"},
        {1, false, Entry::pasted, "1 234,50 \u20ac", "361234,50"},
        {1, false, Entry::pasted, "n/a", "36"},
        {1, true, Entry::typed, "n/a", "36n/a"},
        {0, false, Entry::typed, " Lovelace", "Ada Lovelace"},
        // Switched to numbers, the text typed before stays.
        {0, true, Entry::typed, "x7", "Ada7"},
        {0, true, Entry::pasted, "no. 9", "Ada.9"},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.col) + " " + c.input;
        editor->select(1, c.col);
        settleWindow();
        QLineEdit* field = editor->cellField();
        ASSERT_NE(field, nullptr) << label;
        auto* keyboard = control<QPushButton>(QStringLiteral("cell-keyboard"));
        ASSERT_NE(keyboard, nullptr) << label;
        // A number cell starts in number mode and a text cell does not, and the toggle flips
        // either. Column 1 untouched gives true, column 1 toggled false, column 0 toggled true.
        const bool numbers = (c.col == 1) != c.toggle;
        if (c.toggle) {
            click(keyboard);
        }
        EXPECT_EQ(keyboard->isChecked(), numbers) << label;
        // The tip names the mode a click would switch to, not the current one.
        EXPECT_EQ(keyboard->toolTip(), numbers ? QStringLiteral("Letters keyboard") : QStringLiteral("Number keyboard"))
            << label;
        // The toggle leaves the focus in the field, so typing goes on there.
        EXPECT_TRUE(field->hasFocus()) << label;
        EXPECT_EQ(bool(field->inputMethodHints() & Qt::ImhFormattedNumbersOnly), numbers) << label;
        // Moves the cursor to the end without selecting; text left selected would be replaced by
        // the input.
        field->end(false);
        if (c.entry == Entry::typed) {
            QTest::keyClicks(field, QString::fromUtf8(c.input));
        } else {
            // Stands for a paste: the text arrives in one piece and not key by key, so the filter
            // has to pick the allowed characters out of it.
            field->insert(QString::fromUtf8(c.input));
        }
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown)) << label;
        // Escape drops the input, so the next case finds the cell's own text again.
        QTest::keyClick(field, Qt::Key_Escape);
    }

    // A refused letter points at the toggle that lets it in.
    editor->select(1, 1);
    QTest::keyClicks(editor->cellField(), QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Letters keyboard"));
    // Hidden by hand, so that the tip does not linger over the steps and screenshots that follow.
    QToolTip::hideText();
    // What the field lets in is what is committed.
    editor->cellField()->end(false);
    QTest::keyClicks(editor->cellField(), QStringLiteral(",5"));
    QTest::keyClick(editor->cellField(), Qt::Key_Return);
    // The x was refused and ",5" was added to "36". The session keeps the comma as it was typed.
    EXPECT_EQ(editor->session()->inputText(0, 1, 1), QStringLiteral("36,5"));
    editor->select(1, 1);
    renderShots(QStringLiteral("sheet_editor_number_mode"));
}

TEST_F(SheetEditorTest, TheRowMenuIsTitledWithItsRowInCapitals)
{
    const QString file = libraryFile(QStringLiteral("rows.csv"), "a\nb\nc\nd\ne\nf\n");
    SheetEditorScreen* editor = openEditor(file);
    ASSERT_NE(editor->session(), nullptr);
    ASSERT_NE(editor->grid(), nullptr);
    // Four ways to open the same menu for the row at index 4; the loop below holds each of them to
    // the same checks.
    const std::function<void()> openers[] = {
        [&] {
            editor->select(4, 0);
            settleWindow();
            click(control(QStringLiteral("cell-row-actions")));
        },
        // A long press on the row's header.
        [&] {
            SheetGrid* grid = editor->grid();
            // The column header takes the first row height, so row 5 spans 5 to 6 row heights from
            // the top and 5.5 is its middle.
            const QPoint header(int(grid->headerWidth() / 2), int(grid->rowHeight() * 5.5));
            QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, header);
            // The button stays down until the menu shows; releasing it earlier would make this a
            // click and not a long press.
            waitForRowMenu();
            QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, header);
        },
        // A right-click on the row's header or on one of its cells, as a
        // mouse user looks for it.
        [&] {
            SheetGrid* grid = editor->grid();
            const QPoint header(int(grid->headerWidth() / 2), int(grid->rowHeight() * 5.5));
            QContextMenuEvent event(QContextMenuEvent::Mouse, header, grid->viewport()->mapToGlobal(header));
            QApplication::sendEvent(grid->viewport(), &event);
        },
        [&] {
            SheetGrid* grid = editor->grid();
            // Twenty pixels right of the row header, inside the first column.
            const QPoint cell(int(grid->headerWidth() + 20), int(grid->rowHeight() * 5.5));
            QContextMenuEvent event(QContextMenuEvent::Mouse, cell, grid->viewport()->mapToGlobal(cell));
            QApplication::sendEvent(grid->viewport(), &event);
        },
    };
    for (const auto& open : openers) {
        open();
        QMenu* menu = waitForRowMenu();
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        // The title is an action of its own, followed by the four entries; it is disabled further
        // down, so it can't be chosen.
        ASSERT_EQ(actions.size(), 5);
        auto* title = menu->findChild<QLabel*>(QStringLiteral("row-title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("ROW 5"));
        // QFontInfo tells which font is really used, whereas the QFont only says what was asked
        // for.
        EXPECT_TRUE(QFontInfo(title->font()).fixedPitch()) << QFontInfo(title->font()).family().toStdString();
        EXPECT_EQ(menu->actionGeometry(actions.at(0)).height(), 32);
        EXPECT_FALSE(actions.at(0)->isEnabled());
        QStringList entries;
        for (QAction* a : actions.mid(1)) {
            entries << a->text();
        }
        EXPECT_EQ(entries,
                  (QStringList{QStringLiteral("Insert row above"), QStringLiteral("Insert row below"),
                               QStringLiteral("Clear row"), QStringLiteral("Delete row")}));
        EXPECT_FALSE(actions.at(4)->icon().isNull());
        const QImage shot = keepScreenshot(menu, QStringLiteral("sheet_editor_row_menu"));
        EXPECT_TRUE(paintedLines(menu).contains(QStringLiteral("ROW 5"))) << paintedLines(menu).join('|').toStdString();
        // The delete entry's icon is drawn in the error colour; no other entry shows it.
        const QColor error = ThemeScope::of(editor).scheme.error;
        // The pixel count below looks for red well above green, so the theme's error colour must
        // have that distance itself or the count would prove nothing.
        ASSERT_GT(error.red(), error.green() + 60);
        const auto inErrorColour = [&](QAction* a) {
            // Clipped to the screenshot, because pixelColor() must not be asked for a point
            // outside the image.
            const QRect box = menu->actionGeometry(a) & shot.rect();
            int found = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QColor px = shot.pixelColor(x, y);
                    // Red has to lead both other channels by more than 60: (200, 100, 100) counts,
                    // while (150, 100, 100) or a grey does not.
                    found += px.red() > px.green() + 60 && px.red() > px.blue() + 60;
                }
            }
            return found;
        };
        EXPECT_GT(inErrorColour(actions.at(4)), 20);
        EXPECT_EQ(inErrorColour(actions.at(3)), 0);
        // Closed before the next opener runs, or waitForRowMenu would find this menu again.
        menu->close();
        QApplication::processEvents();
    }
    // An entry chosen acts on that row.
    editor->select(4, 0);
    settleWindow();
    click(control(QStringLiteral("cell-row-actions")));
    QMenu* menu = waitForRowMenu();
    ASSERT_NE(menu, nullptr);
    // Index 0 is the title, so 1 is "Insert row above". The new blank row takes index 4 and pushes
    // "e" to 5.
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Row inserted"); }, 10000));
    EXPECT_FALSE(editor->sheets().at(0).cellAt(4, 0).has_value());
    EXPECT_EQ(editor->sheets().at(0).cellAt(5, 0)->text, QStringLiteral("e"));
}

// The byte E9 would have to be followed by continuation bytes in UTF-8, but a comma follows, and
// FC never occurs in UTF-8. The file is therefore read in the older encoding and its letters still
// come out right.
TEST_F(SheetEditorTest, AFileInAnOlderEncodingShowsTheNoticeAboveTheGrid)
{
    // Latin-1: "José" and "Zürich" are no UTF-8.
    const QString file = libraryFile(QStringLiteral("cities.csv"), "name,city\nJos\xe9,Z\xfcrich\n");
    SheetEditorScreen* editor = openEditor(file);
    ASSERT_NE(editor->session(), nullptr);
    EXPECT_TRUE(editor->session()->legacyEncoding());
    EditorNotice* notice = shown<EditorNotice>(editor);
    ASSERT_NE(notice, nullptr);
    const QString note = catalogueOf(editor)->editLegacyEncodingNote();
    EXPECT_EQ(notice->text(), note);
    ASSERT_NE(editor->grid(), nullptr);
    EXPECT_EQ(editor->sheets().at(0).cellAt(1, 0)->text, QStringLiteral("José"));
    renderShots(QStringLiteral("sheet_editor_legacy_encoding"));
    // Wide on one line and narrow on several, the whole note fits above the
    // grid: nothing of its last line is cut off.
    for (const int width : {1100, 520}) {
        scope->resize(width, 760);
        settleWindow();
        // heightForWidth() is what the wrapped text needs at its present width; a lower notice
        // would cut off its last line.
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << width;
        // Both edges are mapped into the editor's coordinates, so the lower edge of the notice can
        // be compared with the top of the grid.
        EXPECT_LE(notice->mapTo(editor, QPoint(0, notice->height())).y(), editor->grid()->mapTo(editor, QPoint()).y())
            << width;
    }
    keepScreenshot(scope.get(), QStringLiteral("sheet_editor_legacy_encoding_narrow"));
    // Painted lines break wherever the width asks for it; joined with spaces and simplified, they
    // compare equal to the note however it wraps.
    EXPECT_TRUE(paintedLines(notice).join(QLatin1Char(' ')).simplified() == note.simplified())
        << paintedLines(notice).join('|').toStdString();
}

TEST_F(SheetEditorTest, AnEmptySheetSaysSoAndOffersNoEditing)
{
    for (const QString& name : {QStringLiteral("empty.csv"), QStringLiteral("empty.tsv")}) {
        const QString file = libraryFile(name, "");
        SheetEditorScreen* editor = openEditor(file);
        // A file of zero bytes still opens with a session: empty is a state of its own, not an
        // error.
        ASSERT_NE(editor->session(), nullptr) << name.toStdString();
        auto* empty = control<QLabel>(QStringLiteral("sheet-empty"));
        ASSERT_NE(empty, nullptr) << name.toStdString();
        EXPECT_EQ(empty->text(), QStringLiteral("This sheet is empty."));
        EXPECT_EQ(editor->grid(), nullptr);
        EXPECT_EQ(editor->tabs(), nullptr);
        // Without a grid there is no cell to select, so the call must leave the editor without a
        // cell field.
        editor->select(0, 0);
        EXPECT_EQ(editor->cellField(), nullptr);
        EXPECT_EQ(editor->header()->statusText(), QStringLiteral("NO CHANGES YET"));
        if (name.endsWith(QStringLiteral(".csv"))) {
            renderShots(QStringLiteral("sheet_editor_empty"));
        }
        EXPECT_TRUE(topTexts().contains(QStringLiteral("This sheet is empty."))) << topTexts().join('|').toStdString();
        // Nothing changed, so the editor leaves at once.
        click(editor->header()->closeButton());
        ASSERT_TRUE(waitUntil([&] { return !topContent<SheetEditorScreen>(); }, 5000));
    }
}

TEST_F(SheetEditorTest, AFileThatCannotBeOpenedShowsWhyAndOffersToTryAgain)
{
    // Two different failures: the xlsx begins with a ZIP signature but holds no archive, so it
    // counts as damaged, while the ods is turned down as a kind of file that is not edited here.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"broken.xlsx", QByteArray("PK\x03\x04 this is no workbook"),
         "This file looks damaged, so it can’t be edited here."},
        {"table.ods", QByteArray("PK\x03\x04", 4), "This kind of file can’t be quick-edited yet."},
    };
    bool shot = false;
    for (const auto& c : cases) {
        const QString file = libraryFile(QString::fromLatin1(c.name), c.bytes);
        SheetEditorScreen* editor = openEditor(file);
        ASSERT_NE(editor->error(), nullptr) << c.name;
        EXPECT_EQ(editor->session(), nullptr);
        EditorMessage* message = shown<EditorMessage>(editor);
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_EQ(message->title(), QStringLiteral("Can’t open this file"));
        EXPECT_EQ(message->message(), QString::fromUtf8(c.message)) << c.name;
        // Once opening failed the status line is empty.
        EXPECT_EQ(editor->header()->statusText(), QString());
        auto* retry = control<QPushButton>(QStringLiteral("editor-retry"));
        auto* elsewhere = control<QPushButton>(QStringLiteral("editor-elsewhere"));
        ASSERT_NE(retry, nullptr);
        ASSERT_NE(elsewhere, nullptr);
        EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
        EXPECT_EQ(elsewhere->text(), QStringLiteral("Open in another app"));
        if (!shot) {
            renderShots(QStringLiteral("sheet_editor_open_failure"));
            const QStringList texts = topTexts();
            for (const QString& expected : {QStringLiteral("Can’t open this file"), QString::fromUtf8(c.message),
                                            QStringLiteral("Try again"), QStringLiteral("Open in another app")}) {
                // The shown texts are joined with spaces first, so a message that wraps over
                // several lines is still found.
                EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(expected))
                    << expected.toStdString() << " in " << texts.join('|').toStdString();
            }
            shot = true;
        }
        // Trying again opens anew and shows the failure again in a new view.
        const QPointer<EditorMessage> before(message);
        // The QPointer turns null when the old view is deleted. Waiting for that keeps the first
        // failure, which looks just the same, from passing as the second.
        click(retry);
        // The new view shows a turn after the old one goes.
        ASSERT_TRUE(waitUntil(
            [&] { return editor->error() != nullptr && !before && shown<EditorMessage>(editor) != nullptr; }, 20000));
        // Looked up anew, because message points to a view that no longer exists.
        EditorMessage* again = shown<EditorMessage>(editor);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->message(), QString::fromUtf8(c.message));
        click(editor->header()->closeButton());
        ASSERT_TRUE(waitUntil([&] { return !topContent<SheetEditorScreen>(); }, 5000));
    }
}

// Needs no window, as both functions are asked only about a type. In this table whatever can be
// edited can also become a PDF, but not the other way round: pptx and json only export, and ods
// and pdf do neither.
TEST(EditExportTest, WhichTypesEditAndWhichBecomePdfs)
{
    const struct {
        DocumentType type;
        bool edit;
        bool pdf;
    } cases[] = {
        {DocumentType::docx, true, true}, {DocumentType::xlsx, true, true},  {DocumentType::pptx, false, true},
        {DocumentType::odt, true, true},  {DocumentType::rtf, true, true},   {DocumentType::text, true, true},
        {DocumentType::markdown, true, true}, {DocumentType::csv, true, true}, {DocumentType::json, false, true},
        {DocumentType::ods, false, false}, {DocumentType::pdf, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canQuickEdit(c.type), c.edit) << int(c.type);
        EXPECT_EQ(canExportPdf(c.type), c.pdf) << int(c.type);
    }
}

} // namespace sheet_editor_screen_test
