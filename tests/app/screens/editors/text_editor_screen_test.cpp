/*
 * These tests drive the text editor screen as a user would, with clicks, keys and window sizes,
 * and then check the edit session, the painted widgets and the file on disk. Small DOCX, ODT, RTF,
 * Markdown and text files are built in memory and put in the library, and most tests reach the
 * editor through the viewer's edit button. The helpers at the top build the files, read them back
 * through a separate session and turn bold runs into strings that can be compared. Screens are
 * built and closed later than the call that asks for them, so a test has to wait for a screen or a
 * state before it uses the widgets.
 */
#include "editor_fixture.h"

#include "app/services/office/office_edit_support.h"
#include "app/services/office/office_fixture.h"
#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "services/doc_edit/doc_edit_openers.h"
#include "services/office/doc_edit_exception.h"
#include "support/drawn_text.h"
#include "support/painted_text.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/navigation/route.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QThread>

using namespace orvel;
using namespace orvel::testing;

namespace text_editor_screen_test {
namespace {

// The document roots below splice this in. Without it the w: prefix in the paragraph markup would
// be unbound and the part would not be well-formed XML.
const QByteArray wordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The text goes into the XML as it is, so a caller must escape markup characters itself. The
// xml:space attribute keeps spaces at the start and end of the text, which an XML reader may
// otherwise drop.
QByteArray wordParagraph(const QByteArray& text)
{
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// Three paragraphs, a one-row table and a picture part.
QByteArray sampleDocx()
{
    // The word counts matter to the find test: "cat" stands once in the sentence, once in the cell
    // and twice in the last paragraph, which makes 4 matches in 3 paragraphs. Changing these texts
    // means changing those numbers too.
    const QByteArray body = wordParagraph("Quarterly notes") + wordParagraph("The cat sat on the mat.") +
                            "<w:tbl><w:tr><w:tc>" + wordParagraph("Cell cat") + "</w:tc><w:tc>" +
                            wordParagraph("42") + "</w:tc></w:tr></w:tbl>" + wordParagraph("A cat and another cat.");
    return makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"),
         "<?xml version=\"1.0\"?><w:document " + wordNs + "><w:body>" + body + "</w:body></w:document>"},
        {QStringLiteral("word/media/image1.png"), QByteArray(3000, '\x42')},
    });
}

// Holds the same texts in the same order as the DOCX sample, table and picture included, so one
// set of expectations serves both formats. The picture bytes are filler, since the test compares
// them and does not draw them.
QByteArray sampleOdt()
{
    return odt("<text:p>Quarterly notes</text:p><text:p>The cat sat on the mat.</text:p>"
               "<table:table><table:table-row><table:table-cell><text:p>Cell cat</text:p></table:table-cell>"
               "<table:table-cell><text:p>42</text:p></table:table-cell></table:table-row></table:table>"
               "<text:p>A cat and another cat.</text:p>",
               {}, {{QStringLiteral("Pictures/image1.png"), QByteArray(3000, '\x42')}});
}

// Has no table, so the cell with "cat" is missing and the counts drop to 3 matches in 2
// paragraphs. The Markdown sample has the same three texts and the same counts.
QByteArray sampleRtf()
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Quarterly notes\\par The cat sat on the mat.\\par "
           "A cat and another cat.\\par}";
}

QByteArray sampleMarkdown()
{
    return "Quarterly notes\n\nThe cat sat on the mat.\n\nA cat and another cat.\n";
}

// The paragraphs of a file as a fresh edit session reads them.
QList<EditableParagraph> paragraphsOf(const QString& file)
{
    // The openers and the session are made anew on each call, so what comes back is what the file
    // on disk holds and not what an open editor has in memory. The task is run to its end before
    // the paragraphs are read.
    DocEditOpeners openers;
    auto session = runTask(openers.openFlow(file));
    return session->paragraphs();
}

// Compares the whole text, case included, and gives the first position that matches, or -1 when
// there is none.
int indexOfText(const QList<EditableParagraph>& paragraphs, const QString& text)
{
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (paragraphs.at(i).text == text) {
            return i;
        }
    }
    return -1;
}

// Adds the steps shared by the tests below: going from the viewer to the editor, using a tool's
// menu, and saving over the opened file.
class TextEditorTest : public EditorTest {
protected:
    // Opens the file in the viewer, waits for its action bar, clicks the edit button and waits for
    // the editor to leave the opening state. It returns null when the bar or the editor does not
    // appear. A non-null editor may still have failed to load or be loading after the time limit,
    // so a test that needs a session should check viewState() first.
    TextEditorScreen* openEditorFromViewer(const QString& file)
    {
        opening = openFile(QPointer<QWidget>(navigator()), file);
        EditActionBar* bar = waitForBar(60000);
        EXPECT_NE(bar, nullptr);
        if (!bar) {
            return nullptr;
        }
        EXPECT_TRUE(bar->button(QStringLiteral("bar-edit")));
        click(bar->button(QStringLiteral("bar-edit")));
        auto* editor = waitForTop<TextEditorScreen>();
        if (editor) {
            waitUntil([&] { return editor->viewState() != TextEditorScreen::ViewState::opening; }, 10000);
        }
        return editor;
    }

    // The drop-down a tool shows; a closed one may wait for its deletion.
    static QMenu* openMenu(QWidget* tool)
    {
        // A null tool gives an empty list and so a null result. The visibility check matters
        // because findChildren also returns a closed menu that has not been deleted yet, and
        // picking that one would send the click to the wrong menu.
        for (QMenu* menu : tool ? tool->findChildren<QMenu*>() : QList<QMenu*>()) {
            if (menu->isVisible()) {
                return menu;
            }
        }
        return nullptr;
    }

    // Opens the drop-down of a tool and clicks one of its entries.
    void choose(const QString& tool, const QString& entry)
    {
        // An ASSERT inside a helper ends only the helper, not the test that called it. After a
        // failure here the calling test runs on, and its own later checks fail as well.
        QAbstractButton* button = control(tool);
        click(button);
        QMenu* menu = openMenu(button);
        ASSERT_NE(menu, nullptr) << tool.toStdString();
        QAction* action = menu->findChild<QAction*>(entry);
        ASSERT_NE(action, nullptr) << entry.toStdString();
        // An action is not a widget and cannot take a click itself, so the click goes to the menu
        // at the middle of the entry's rectangle, which is given in the menu's own coordinates.
        // That exercises the menu's mouse handling instead of triggering the action directly.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        QApplication::processEvents();
    }

    // Save over the library file through the save sheet.
    void saveOver(TextEditorScreen* editor)
    {
        editor->requestSave();
        auto* sheet = waitForTop<SaveSheet>();
        ASSERT_NE(sheet, nullptr);
        // The sheet starts out on a new file, so overwriting takes a click on its own before the
        // confirmation. The helper returns right after confirming and does not wait for the save:
        // a caller waits either for the editor to go or for the dialog about a changed file.
        EXPECT_EQ(sheet->target(), SaveTarget::newFile);
        click(control(QStringLiteral("save-over")));
        EXPECT_EQ(sheet->target(), SaveTarget::overFile);
        click(control(QStringLiteral("save-confirm")));
    }
};

} // namespace

// Runs one script on four formats: type, set a heading, toggle bold twice, replace, undo two
// steps, save over the file and read it back. The route ends with the same expected paragraph each
// time, and the format flags choose the counts and checks that differ.
TEST_F(TextEditorTest, EditsFormatsReplacesUndoesAndSavesOverEachFlowType)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool formats; // the format keeps style and bold
        bool hasTable;
    } cases[] = {
        {"notes.docx", sampleDocx(), true, true},
        {"notes.odt", sampleOdt(), true, true},
        {"notes.rtf", sampleRtf(), true, false},
        {"notes.md", sampleMarkdown(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = libraryFile(QString::fromLatin1(c.name), c.bytes);
        // Read before the editor opens, as the reference for the comparison after saving. The
        // target is looked up by its text because its position can depend on the format: in the
        // plain text test further down, blank lines count as paragraphs and push the third text to
        // position 4.
        const QList<EditableParagraph> before = paragraphsOf(file);
        const int target = indexOfText(before, QStringLiteral("The cat sat on the mat."));
        ASSERT_GE(target, 0);
        TextEditorScreen* editor = openEditorFromViewer(file);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->viewState(), TextEditorScreen::ViewState::editing);
        EXPECT_EQ(editor->header()->statusText(), QStringLiteral("NO CHANGES YET"));

        // Type at the end of the paragraph: one undo step for the whole run.
        QTest::mouseClick(editor->tile(target), Qt::LeftButton);
        ASSERT_EQ(editor->editingPosition(), target);
        typeInto(editor, QStringLiteral(" Indeed"));
        EXPECT_EQ(editor->session()->paragraphs().at(target).text, QStringLiteral("The cat sat on the mat. Indeed"));
        EXPECT_EQ(editor->undoDepth(), 1);
        // Heading, then bold (Ctrl+B on the paragraph).
        choose(QStringLiteral("style-menu"), QStringLiteral("style-heading1"));
        EXPECT_EQ(editor->session()->paragraphs().at(target).style, ParaStyle::heading1);
        // A heading is bold unless the paragraph says otherwise.
        const bool shownBold = editor->session()->paragraphs().at(target).bold.value_or(true);
        QTest::keyClick(editor->field(), Qt::Key_B, Qt::ControlModifier);
        // The three steps are the typed run, the heading and the first bold toggle.
        EXPECT_EQ(editor->undoDepth(), 3);
        EXPECT_EQ(editor->session()->paragraphs().at(target).bold, std::optional<bool>(!shownBold));
        QTest::keyClick(editor->field(), Qt::Key_B, Qt::ControlModifier);
        EXPECT_EQ(editor->session()->paragraphs().at(target).bold, std::optional<bool>(shownBold));

        // Find and replace across all paragraphs, with the live count.
        QTest::keyClick(editor->field(), Qt::Key_F, Qt::ControlModifier);
        // Asking for a plain QWidget accepts whatever content is on top, so the object name check
        // below is what proves that the find sheet opened.
        auto* find = waitForTop<QWidget>();
        ASSERT_NE(find, nullptr);
        ASSERT_EQ(find->objectName(), QStringLiteral("FindSheet"));
        auto* findField = control<QLineEdit>(QStringLiteral("find-field"));
        auto* replaceField = control<QLineEdit>(QStringLiteral("replace-field"));
        // Capitals on purpose: the texts hold "cat" in small letters, so the counts come out right
        // only if the search ignores case.
        findField->setText(QStringLiteral("CAT"));
        // With the table there are 1 + 1 + 2 = 4 matches in 3 paragraphs; without the cell there
        // are 1 + 2 = 3 matches in 2 paragraphs.
        const int cats = c.hasTable ? 4 : 3;
        const int catParagraphs = c.hasTable ? 3 : 2;
        EXPECT_EQ(control<QLabel>(QStringLiteral("find-status"))->text(),
                  QStringLiteral("Matches: %1 · Paragraphs: %2").arg(cats).arg(catParagraphs));
        replaceField->setText(QStringLiteral("dog"));
        // Pressed as a user presses it: the button takes the focus first.
        control(QStringLiteral("replace-all"))->setFocus(Qt::MouseFocusReason);
        click(control(QStringLiteral("replace-all")));
        EXPECT_EQ(control<QLabel>(QStringLiteral("find-status"))->text(), QStringLiteral("Replaced: %1").arg(cats));
        EXPECT_EQ(editor->session()->paragraphs().at(target).text, QStringLiteral("The dog sat on the mat. Indeed"));
        // Nothing is left to replace; Escape still closes the sheet.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The key goes to whichever widget has the focus after the replacement, not to a fixed
        // field. Escape therefore has to work from wherever the focus ended up.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return topContent<TextEditorScreen>() == editor; }, 3000));
        settleWindow();

        // Undo twice: the replacement and the second bold toggle go.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        click(editor->header()->undoButton());
        // The steps were typing, heading, bold, bold again and the replacement. One undo by key
        // and one by button move the last two to the redo side, which leaves the typed text, the
        // heading and the first bold toggle.
        EXPECT_EQ(editor->redoDepth(), 2);
        const EditableParagraph edited = editor->session()->paragraphs().at(target);
        EXPECT_EQ(edited.text, QStringLiteral("The cat sat on the mat. Indeed"));
        EXPECT_EQ(edited.style, ParaStyle::heading1);
        EXPECT_EQ(edited.bold, std::optional<bool>(!shownBold));
        // Three undo steps are still in place, but they touch a single paragraph, so the status
        // does not simply show the undo depth.
        EXPECT_TRUE(editor->header()->statusText().startsWith(QStringLiteral("CHANGES: 1")));

        saveOver(editor);
        // Asks the navigator what is on top instead of asking the editor, because the editor may
        // already be destroyed once its route has gone. An empty navigator counts as closed too.
        ASSERT_TRUE(waitUntil([&] { return !navigator()->top() || !qobject_cast<TextEditorScreen*>(navigator()->top()->content()); }, 10000));
        const QString saved = QStringLiteral("Saved “%1” in Orvel").arg(QString::fromLatin1(c.name));
        EXPECT_TRUE(waitUntil([&] { return snackText() == saved; }, 5000)) << snackText().toStdString();

        // Read back: exactly that paragraph changed.
        const QList<EditableParagraph> after = paragraphsOf(file);
        // The sizes must match before the loop, which indexes both lists with the same number.
        ASSERT_EQ(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i) {
            if (i == target) {
                EXPECT_EQ(after.at(i).text, QStringLiteral("The cat sat on the mat. Indeed"));
                // Markdown is left out here because its saved file is compared byte for byte
                // below, and that expected text holds no heading mark.
                if (c.formats && QString::fromLatin1(c.name) != QLatin1String("notes.md")) {
                    EXPECT_EQ(after.at(i).style, ParaStyle::heading1);
                }
            } else {
                EXPECT_EQ(after.at(i).text, before.at(i).text) << i;
                EXPECT_EQ(after.at(i).style, before.at(i).style) << i;
                EXPECT_EQ(after.at(i).inTable, before.at(i).inTable) << i;
            }
        }
        if (QString::fromLatin1(c.name).endsWith(QLatin1String(".docx"))) {
            // The picture part must come through the save byte for byte, although the edit touched
            // nothing but a paragraph.
            EXPECT_EQ(zipPart(readAll(file), QStringLiteral("word/media/image1.png")), QByteArray(3000, '\x42'));
        }
        if (QString::fromLatin1(c.name).endsWith(QLatin1String(".odt"))) {
            EXPECT_EQ(zipPart(readAll(file), QStringLiteral("Pictures/image1.png")), QByteArray(3000, '\x42'));
        }
        if (QString::fromLatin1(c.name).endsWith(QLatin1String(".md"))) {
            // Markdown keeps its markup in the text: only the words change.
            EXPECT_EQ(readAll(file), QByteArray("Quarterly notes\n\nThe cat sat on the mat. Indeed\n\nA cat and another cat.\n"));
        }
        closeRoutes();
    }
}

namespace {

// A DOCX whose first paragraph has a bold first word; a plain one after it.
QByteArray mixedDocx()
{
    // The first paragraph is two runs: "Bold" with 4 characters and " word then plain." with 17,
    // so 21 in all. The positions and mark strings in the test below are counted from this text.
    // The second run needs xml:space to keep the space that separates the words.
    const QByteArray body = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
                            "word then plain.</w:t></w:r></w:p>"
        + wordParagraph("All plain");
    return makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"),
         "<?xml version=\"1.0\"?><w:document " + wordNs + "><w:body>" + body + "</w:body></w:document>"},
    });
}

// B for each bold character of the field, p for each plain one.
QString fieldBoldMarks(const QPlainTextEdit* field)
{
    QString marks;
    QTextCursor cursor(field->document());
    for (int k = 1; k < field->document()->characterCount(); ++k) {
        cursor.setPosition(k);
        marks += cursor.charFormat().fontWeight() >= 600 ? u'B' : u'p';
    }
    return marks;
}

// Spells the runs out one letter per character, in the same alphabet as the field's marks, so that
// model and screen can be compared directly. A run with no bold value of its own counts as plain,
// whatever the paragraph's style would show.
QString paragraphBoldMarks(const EditableParagraph& paragraph)
{
    QString marks;
    for (const TextRun& run : paragraph.runsOrWhole()) {
        marks += QString(run.length, run.bold.value_or(false) ? u'B' : u'p');
    }
    return marks;
}

} // namespace

// Follows one paragraph with a bold and a plain run through a series of edits and compares the
// model with the field after each. The edits build on one another, so the selection positions
// refer to the text as the step before left it.
TEST_F(TextEditorTest, MixedRunsShowAsTheyAreAndBoldActsOnTheSelection)
{
    const QString file = libraryFile(QStringLiteral("mixed.docx"), mixedDocx());
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->viewState(), TextEditorScreen::ViewState::editing);
    // The tile shows the bold word bold and the rest plain, as escaped text.
    auto* runs = editor->tile(0)->findChild<QLabel*>(QStringLiteral("ParagraphRuns"));
    ASSERT_NE(runs, nullptr);
    EXPECT_TRUE(runs->isVisibleTo(editor->tile(0)));
    EXPECT_FALSE(editor->tile(0)->findChild<QLabel*>(QStringLiteral("ParagraphText"))->isVisibleTo(editor->tile(0)));
    EXPECT_TRUE(runs->text().contains(QStringLiteral("font-weight:700;font-style:normal;text-decoration:none\">Bold</span>")))
        << runs->text().toStdString();
    EXPECT_TRUE(runs->text().contains(QStringLiteral("font-weight:400;font-style:normal;text-decoration:none\"> word then plain.</span>")));
    EXPECT_FALSE(editor->tile(1)->findChild<QLabel*>(QStringLiteral("ParagraphRuns"))->isVisibleTo(editor->tile(1)));
    EXPECT_TRUE(editor->tile(1)->findChild<QLabel*>(QStringLiteral("ParagraphText"))->isVisibleTo(editor->tile(1)));

    // The field shows the same, and the tools what the selection holds.
    const auto boldShown = [&] {
        QAbstractButton* bold = nullptr;
        // The button is looked up anew each time, because the tools may be rebuilt after a change
        // and a pointer kept from before could point to a deleted widget.
        EXPECT_TRUE(waitUntil([&] { return (bold = control(QStringLiteral("format-bold"))) != nullptr; }, 3000));
        return bold && bold->isChecked();
    };
    QTest::mouseClick(editor->tile(0), Qt::LeftButton);
    ASSERT_NE(editor->field(), nullptr);
    EXPECT_EQ(fieldBoldMarks(editor->field()), QStringLiteral("BBBBppppppppppppppppp"));
    EXPECT_FALSE(boldShown());
    // The pair is where the selection starts and where the caret ends, counted in characters. Here
    // 0 to 4 covers "Bold", so the bold tool shows as checked.
    editor->startEdit(0, true, std::make_pair(0, 4));
    EXPECT_TRUE(boldShown());

    // Ctrl+B on "word" bolds it alone, in the paragraph and in the field.
    editor->startEdit(0, true, std::make_pair(5, 9));
    EXPECT_FALSE(boldShown());
    QTest::keyClick(editor->field(), Qt::Key_B, Qt::ControlModifier);
    // Characters 5 to 8 are "word", so the marks are 4 bold, 1 plain space, 4 bold and the
    // remaining 12 plain, 21 in all.
    EXPECT_EQ(paragraphBoldMarks(editor->session()->paragraphs().at(0)), QStringLiteral("BBBBpBBBBpppppppppppp"));
    EXPECT_EQ(fieldBoldMarks(editor->field()), QStringLiteral("BBBBpBBBBpppppppppppp"));
    EXPECT_TRUE(boldShown());

    // Typed text joins the run before it, in the model and on screen.
    typeInto(editor, QStringLiteral(" Yes"));
    // The four characters land at the end of the text although "word" was selected, and take the
    // plain format there, so the 12 closing plain marks become 16. The field is given time because
    // its formats may follow the model a little later.
    EXPECT_EQ(paragraphBoldMarks(editor->session()->paragraphs().at(0)), QStringLiteral("BBBBpBBBBpppppppppppppppp"));
    EXPECT_TRUE(waitUntil([&] { return fieldBoldMarks(editor->field()) == QStringLiteral("BBBBpBBBBpppppppppppppppp"); }, 3000))
        << fieldBoldMarks(editor->field()).toStdString();
    // Typed before a bold word, after a plain space, it is plain.
    editor->startEdit(0, true, std::make_pair(5, 5));
    QTest::keyClicks(editor->field(), QStringLiteral("X"));
    EXPECT_EQ(editor->session()->paragraphs().at(0).text, QStringLiteral("Bold Xword then plain. Yes"));
    // The caret stands between the space at 4 and the "w" at 5. The "X" takes the plain format of
    // the space to its left, which gives two plain marks between the bold words.
    EXPECT_EQ(paragraphBoldMarks(editor->session()->paragraphs().at(0)), QStringLiteral("BBBBppBBBBpppppppppppppppp"));
    EXPECT_TRUE(waitUntil([&] { return fieldBoldMarks(editor->field()) == QStringLiteral("BBBBppBBBBpppppppppppppppp"); }, 3000))
        << fieldBoldMarks(editor->field()).toStdString();

    // Typed over a selection that starts a plain run after a bold one (made
    // backwards, so the field types in the bold before it): the field
    // shows the plain the paragraph gives the text.
    editor->startEdit(0, true, std::make_pair(15, 10));
    QTest::keyClicks(editor->field(), QStringLiteral("Z"));
    EXPECT_EQ(editor->session()->paragraphs().at(0).text, QStringLiteral("Bold XwordZ plain. Yes"));
    EXPECT_EQ(paragraphBoldMarks(editor->session()->paragraphs().at(0)), QStringLiteral("BBBBppBBBBpppppppppppp"));
    EXPECT_TRUE(waitUntil([&] { return fieldBoldMarks(editor->field()) == QStringLiteral("BBBBppBBBBpppppppppppp"); }, 3000))
        << fieldBoldMarks(editor->field()).toStdString();
    // Over a selection that starts in the bold word: bold.
    editor->startEdit(0, true, std::make_pair(9, 13));
    QTest::keyClicks(editor->field(), QStringLiteral("Q"));
    EXPECT_EQ(editor->session()->paragraphs().at(0).text, QStringLiteral("Bold XworQlain. Yes"));
    EXPECT_EQ(paragraphBoldMarks(editor->session()->paragraphs().at(0)), QStringLiteral("BBBBppBBBBppppppppp"));
    EXPECT_TRUE(waitUntil([&] { return fieldBoldMarks(editor->field()) == QStringLiteral("BBBBppBBBBppppppppp"); }, 3000))
        << fieldBoldMarks(editor->field()).toStdString();

    saveOver(editor);
    ASSERT_TRUE(waitUntil([&] { return !navigator()->top() || !qobject_cast<TextEditorScreen*>(navigator()->top()->content()); }, 10000));
    const QList<EditableParagraph> after = paragraphsOf(file);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.at(0).text, QStringLiteral("Bold XworQlain. Yes"));
    EXPECT_EQ(paragraphBoldMarks(after.at(0)), QStringLiteral("BBBBppBBBBppppppppp"));
    // A paragraph of one uniform format is read back without runs, so an edit to its neighbour
    // must not leave any behind in it.
    EXPECT_TRUE(after.at(1).runs.isEmpty());
    closeRoutes();
}

// Covers both answers to the dialog that appears when the file was changed outside the editor.
// Saving as a new file keeps both versions, while reloading drops the user's edit; in neither case
// may the outside version be overwritten.
TEST_F(TextEditorTest, SavingOverAFileChangedOnDiskOffersANewFileOrReloadAndKeepsTheirChanges)
{
    const QString file = libraryFile(QStringLiteral("plan.txt"), "First line\n\nSecond line\n");
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    editor->startEdit(0);
    typeInto(editor, QStringLiteral(" mine"));
    // Another program saves the file meanwhile.
    QThread::msleep(20);
    {
        // The inner block closes the file, which flushes the text to disk before the save starts.
        // The new text also has another length than the old one.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Their version\n");
    }
    saveOver(editor);
    QPushButton* reload = waitForDialogButton(QStringLiteral("Reload"));
    ASSERT_NE(reload, nullptr);
    EXPECT_NE(dialogButton(QStringLiteral("Save as a new file")), nullptr);
    // Nothing may be written while the dialog is still waiting for an answer.
    EXPECT_EQ(readAll(file), QByteArray("Their version\n"));
    click(dialogButton(QStringLiteral("Save as a new file")));
    ASSERT_TRUE(waitUntil([&] { return !qobject_cast<TextEditorScreen*>(navigator()->top()->content()); }, 10000));
    EXPECT_EQ(readAll(file), QByteArray("Their version\n"));
    const QString copy = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("plan (edited).txt"));
    ASSERT_TRUE(QFile::exists(copy));
    // The copy holds the user's version of the whole text, with the blank line and the final line
    // break kept.
    EXPECT_EQ(readAll(copy), QByteArray("First line mine\n\nSecond line\n"));
    // No copy went elsewhere, so the saved sheet names the new file.
    QWidget* saved = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        saved = navigator()->top() ? navigator()->top()->content() : nullptr;
        return saved && saved->objectName() == QStringLiteral("SavedSheet");
    }, 5000));
    EXPECT_NE(control(QStringLiteral("saved-open")), nullptr);
    navigator()->pop();
    settleWindow();

    // The same again, now reloading: the editor shows their version.
    editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    editor->startEdit(0);
    typeInto(editor, QStringLiteral("!"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Third party\n");
    }
    saveOver(editor);
    click(waitForDialogButton(QStringLiteral("Reload")));
    ASSERT_TRUE(waitUntil([&] {
        // The session may be missing for a moment while the file is read again, hence the null
        // check. value(0) gives an empty paragraph instead of going out of range when the list is
        // empty.
        return editor->session() && editor->session()->paragraphs().value(0).text == QStringLiteral("Third party");
    }, 10000));
    // A reload starts from the new file with no changes counted, so the typed "!" is gone.
    EXPECT_EQ(editor->session()->changeCount(), 0);
    EXPECT_EQ(readAll(file), QByteArray("Third party\n"));
}

// An RTF read only in part shows the viewers' band, and the save sheet says
// that a saved copy leaves the rest out and what the rewrite drops; an edit
// the writer patches in warns of nothing.
TEST_F(TextEditorTest, ACutRtfSaysWhatASaveLeavesOutAndAPatchedEditWarnsOfNothing)
{
    // The length makes the reader stop before the end, and the header group gives the rewrite
    // something to drop. That way one file brings up both warnings.
    QByteArray longRtf = "{\\rtf1\\ansi{\\header Head}";
    for (int i = 0; i < 20100; ++i) {
        longRtf += "line\\par ";
    }
    longRtf += "the end\\par}";
    TextEditorScreen* editor = openEditorFromViewer(libraryFile(QStringLiteral("long.rtf"), longRtf));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->viewState(), TextEditorScreen::ViewState::editing);
    // Taken from the catalogue of the editor's own language, so the comparison does not depend on
    // the wording.
    const QString band = catalogueOf(editor)->viewerDocTruncated();
    const auto notices = editor->findChildren<EditorNotice*>();
    EXPECT_TRUE(std::any_of(notices.cbegin(), notices.cend(), [&](EditorNotice* n) { return n->text() == band; }));
    // The editors' bands are drawn on the muted surface.
    ASSERT_FALSE(notices.isEmpty());
    const QImage strip = notices.first()->grab().toImage();
    // Samples a pixel 4 from the right edge and 3 from the top, where the band's fill shows and
    // not its text.
    EXPECT_EQ(strip.pixelColor(strip.width() - 4, 3).rgb(), kit::colorsFor(notices.first()).surfaceMuted.rgb());
    editor->startEdit(0);
    typeInto(editor, QStringLiteral("!"));
    editor->stopEditing();
    editor->requestSave();
    auto* sheet = waitForTop<SaveSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->showsCutWarning());
    EXPECT_TRUE(sheet->showsRtfWarning());
    EXPECT_TRUE(sheet->rtfWarningText().contains(QStringLiteral("headers"))) << sheet->rtfWarningText().toStdString();
    click(control(QStringLiteral("save-keep")));
    ASSERT_TRUE(waitUntil([&] { return topContent<SaveSheet>() == nullptr; }, 10000));

    // This file has a header as well, and a picture. The missing warnings below therefore come
    // from the way the edit is saved and not from a file with nothing to lose.
    const QString file = libraryFile(QStringLiteral("short.rtf"),
                                     "{\\rtf1\\ansi{\\header Head}{\\pict\\pngblip 89504e470d0a1a0a0000}\\par One\\par Two\\par}");
    const int depth = navigator()->depth();
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() < depth; }, 5000));
    editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    for (EditorNotice* notice : editor->findChildren<EditorNotice*>()) {
        EXPECT_NE(notice->text(), band);
    }
    editor->startEdit(0);
    editor->applyAlign(ParaAlign::center);
    editor->addParagraph();
    // The text is typed without another startEdit(), so adding a paragraph has to move the editing
    // into the new one.
    typeInto(editor, QStringLiteral("Three"));
    editor->stopEditing();
    editor->requestSave();
    sheet = waitForTop<SaveSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->showsCutWarning());
    EXPECT_FALSE(sheet->showsRtfWarning());
    click(control(QStringLiteral("save-keep")));
}

TEST_F(TextEditorTest, LeavingWithChangesAsksFirstAndClosingTheWindowWaitsForTheAnswer)
{
    const QString file = libraryFile(QStringLiteral("memo.txt"), "Hello\n");
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    // No changes: the stop button leaves at once.
    click(editor->header()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return !topContent<TextEditorScreen>(); }, 5000));

    editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    editor->startEdit(0);
    typeInto(editor, QStringLiteral("x"));
    // The four ways out must lead to the same question. Each lambda looks at the editor when it is
    // called, and the loop goes on with the same editor because every round answers with Cancel.
    const struct {
        const char* how;
        std::function<void()> leave;
    } ways[] = {
        {"back", [&] { unawaited(navigator()->maybePop()); }},
        {"ctrl+w", [&] { QTest::keyClick(editor->field(), Qt::Key_W, Qt::ControlModifier); }},
        {"stop button", [&] { click(editor->header()->closeButton()); }},
        {"window", [&] { scope->close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.leave();
        QPushButton* keep = waitForDialogButton(QStringLiteral("Cancel"));
        ASSERT_NE(keep, nullptr);
        EXPECT_NE(dialogButton(QStringLiteral("Discard changes")), nullptr);
        click(keep);
        // Kept: what is queued has run: no wrong close.
        drainEvents();
        EXPECT_EQ(topContent<TextEditorScreen>(), editor);
        EXPECT_TRUE(scope->isVisible());
        EXPECT_EQ(editor->session()->paragraphs().at(0).text, QStringLiteral("Hellox"));
    }
    click(editor->header()->closeButton());
    click(waitForDialogButton(QStringLiteral("Discard changes")));
    ASSERT_TRUE(waitUntil([&] { return !topContent<TextEditorScreen>(); }, 5000));
    // The discarded "x" must not have reached the file.
    EXPECT_EQ(readAll(file), QByteArray("Hello\n"));
}

// The logic behind these keys and the find sheet is TextEditorState's (its
// tests hold the tables); here the screen shows what the state did.
TEST_F(TextEditorTest, KeysUndoAndRedoAndFindSelectsTheMatchInTheField)
{
    const QString file = libraryFile(QStringLiteral("list.txt"), "a.b axb\n\naaaa\n\nCat cat\n");
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    // The pair is matches first and paragraphs second: both words stand in the last paragraph, so
    // 2 and 1.
    EXPECT_EQ(editor->countMatches(QStringLiteral("CAT")), (std::pair<int, int>{2, 1}));
    // The replacement must be taken literally. Read as a pattern reference, "$1" would insert
    // something other than those two characters. Blank lines are paragraphs here, which is why the
    // changed text is at position 4.
    EXPECT_EQ(editor->replaceAll(QStringLiteral("cat"), QStringLiteral("$1")), 2);
    ASSERT_NE(editor->tile(4), nullptr);
    EXPECT_EQ(editor->tile(4)->findChild<QLabel*>(QStringLiteral("ParagraphText"))->text(), QStringLiteral("$1 $1"));
    EXPECT_TRUE(editor->header()->statusText().startsWith(QStringLiteral("CHANGES: 1")));
    EXPECT_TRUE(editor->findNext(QStringLiteral("AXB")));
    EXPECT_EQ(editor->editingPosition(), 0);
    EXPECT_EQ(editor->field()->textCursor().selectedText(), QStringLiteral("axb"));
    // The alignment alternates so that each call really changes something. With the replacement
    // before it this makes 102 steps, more than the limit, and the oldest ones must be dropped for
    // the depth to equal maxUndo.
    for (int i = 0; i < 101; ++i) {
        editor->applyAlign(i % 2 ? ParaAlign::center : ParaAlign::end);
    }
    EXPECT_EQ(editor->undoDepth(), TextEditorScreen::maxUndo);
    QTest::keyClick(editor->field(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->redoDepth(), 1);
    QTest::keyClick(editor->field(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(editor->redoDepth(), 0);
    // Redo is checked through both of its shortcuts, Ctrl+Y above and Ctrl+Shift+Z here. Each must
    // empty the redo side again after one undo.
    QTest::keyClick(editor->field(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor->field(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->redoDepth(), 0);
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    EXPECT_FALSE(editor->editingPosition().has_value());
    // Escape closes the find sheet from either field, as a click beside it does.
    for (const char* field : {"find-field", "replace-field"}) {
        SCOPED_TRACE(field);
        // Sent to the editor itself, since Escape has ended the editing and the shortcut must also
        // work without an open paragraph.
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        ASSERT_NE(waitForTop<QWidget>(), nullptr);
        ASSERT_EQ(topContent<QWidget>()->objectName(), QStringLiteral("FindSheet"));
        QTest::keyClick(control<QLineEdit>(QString::fromLatin1(field)), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return topContent<TextEditorScreen>() == editor; }, 3000));
    }
}

// The editor builds tiles for the paragraphs near the view and must still give the right scroll
// range, find distant text and keep the tiles stacked when one of them grows.
TEST_F(TextEditorTest, ALongDocumentBuildsOnlyTilesNearTheViewAndReachesFarParagraphs)
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i) {
        text += "Paragraph " + QByteArray::number(i) + " of a long list of ordinary words.\n";
    }
    text += "The needle sits at the very end.\n";
    const QString file = libraryFile(QStringLiteral("long.txt"), text);
    auto* editor = new TextEditorScreen(file);
    navigator()->push(new Route(QStringLiteral("/edit"), editor));
    ASSERT_TRUE(waitUntil([&] { return editor->viewState() == TextEditorScreen::ViewState::editing; }, 20000));
    settleWindow();
    const int count = int(editor->session()->paragraphs().size());
    ASSERT_EQ(count, 2001);
    QAbstractScrollArea* page = editor->page();
    ASSERT_NE(page, nullptr);
    // Asks for each of the 2001 positions; a null tile means that the paragraph has none at the
    // moment.
    const auto built = [&] {
        QList<int> positions;
        for (int i = 0; i < count; ++i) {
            if (editor->tile(i)) {
                positions << i;
            }
        }
        return positions;
    };
    // The built tiles are one run from the top, stacked without gaps or overlaps.
    const auto stackedWithoutGaps = [&] {
        const QList<int> positions = built();
        for (int k = 1; k < positions.size(); ++k) {
            const int i = positions.at(k);
            // QRect::bottom() is the last row inside the rectangle, so a tile at 0 with height 40
            // ends at 39 and the next must start at 40. Pairs whose positions do not follow each
            // other are skipped, because the tiles between them are not built.
            if (positions.at(k - 1) == i - 1 && editor->tile(i - 1)->geometry().bottom() + 1 != editor->tile(i)->y()) {
                return false;
            }
        }
        return true;
    };
    const QList<int> first = built();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), 0);
    EXPECT_LT(first.size(), 100);
    EXPECT_TRUE(stackedWithoutGaps());
    // The scroll maximum is the content height less the viewport, so this asks for more than 40
    // pixels per paragraph, about 80000 in all. It holds only if the paragraphs without tiles are
    // counted in the height too.
    EXPECT_GT(page->verticalScrollBar()->maximum(), count * 40 - page->viewport()->height());
    const auto inView = [&](int i) {
        QWidget* tile = editor->tile(i);
        return tile && tile->isVisible() && page->viewport()->rect().intersects(tile->geometry());
    };

    // Find jumps to a hit far below and selects it there.
    ASSERT_TRUE(editor->findNext(QStringLiteral("needle")));
    ASSERT_TRUE(waitUntil([&] { return inView(count - 1); }, 5000));
    EXPECT_EQ(editor->field()->textCursor().selectedText(), QStringLiteral("needle"));
    // The first tile is far from the view now and must have been let go, otherwise jumping around
    // would pile up widgets.
    EXPECT_EQ(editor->tile(0), nullptr);
    EXPECT_LT(built().size(), 100);

    // Typing lines into a paragraph in the middle grows its tile and pushes the next one down.
    ASSERT_TRUE(editor->findNext(QStringLiteral("Paragraph 1000 ")));
    ASSERT_TRUE(waitUntil([&] { return inView(1000); }, 5000));
    EXPECT_EQ(editor->editingPosition(), 1000);
    const int before = editor->tile(1000)->height();
    QPlainTextEdit* field = editor->field();
    // Clears the selection that the search made. Otherwise the first Return would replace the
    // match instead of adding a line at the end.
    field->moveCursor(QTextCursor::End);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, 'x');
    }
    settleWindow();
    // Return adds a line break inside the paragraph and does not split it, so the position stays
    // 1000.
    EXPECT_EQ(editor->session()->paragraphs().at(1000).text,
              QStringLiteral("Paragraph 1000 of a long list of ordinary words.\nx\nx\nx\nx"));
    EXPECT_GT(editor->tile(1000)->height(), before + 40);
    ASSERT_NE(editor->tile(1001), nullptr);
    EXPECT_TRUE(stackedWithoutGaps());
    EXPECT_TRUE(inView(1000));

    // A tap on the next tile moves editing there; undo brings the paragraph back.
    QTest::mouseClick(editor->tile(1001), Qt::LeftButton);
    EXPECT_EQ(editor->editingPosition(), 1001);
    // One undo takes back the whole run of typing, line breaks included. It acts on paragraph 1000
    // although the editing has already moved to 1001.
    editor->undo();
    EXPECT_EQ(editor->session()->paragraphs().at(1000).text,
              QStringLiteral("Paragraph 1000 of a long list of ordinary words."));
    settleWindow();
    EXPECT_TRUE(stackedWithoutGaps());
}

// Renders the screen in several layouts and backs the pictures with checks on the painted text, so
// a missing panel or paragraph fails without anyone looking at an image.
TEST_F(TextEditorTest, EditorScreensInLightDarkArabicNarrowAndWide)
{
    const QString file = libraryFile(QStringLiteral("letter.docx"), sampleDocx());
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    editor->startEdit(1);
    typeInto(editor, QStringLiteral(" ok"));
    EXPECT_TRUE(editor->sidePanelShown());
    renderShots(QStringLiteral("text_editor_wide"));
    // The picture holds the side panel's title and the edited paragraph.
    const QString panelTitle = catalogueOf(editor)->editFormatPanel();
    QStringList painted = paintedLines(editor);
    EXPECT_TRUE(painted.contains(panelTitle)) << painted.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(painted.contains(QStringLiteral("The cat sat on the mat. ok")))
        << painted.join(QLatin1Char('|')).toStdString();
    scope->resize(480, 820);
    EXPECT_TRUE(waitUntil([&] { return !editor->sidePanelShown(); }, 3000));
    renderShots(QStringLiteral("text_editor_narrow"));
    painted = paintedLines(editor);
    EXPECT_FALSE(painted.contains(panelTitle));
    // The edit must survive the change of layout: the panel has gone, but the same paragraph is
    // painted with its new text.
    EXPECT_TRUE(painted.contains(QStringLiteral("The cat sat on the mat. ok")));
    scope->resize(1100, 760);
    settleWindow();
    editor->requestSave();
    ASSERT_NE(waitForTop<SaveSheet>(), nullptr);
    renderShots(QStringLiteral("text_editor_save_sheet"));
    navigator()->pop();
    settleWindow();
    setLanguage(QStringLiteral("ar"));
    // The header and the format panel follow the switch.
    EXPECT_FALSE(editor->header()->statusText().contains(QStringLiteral("CHANGES")));
    bool panelTitled = false;
    for (KitLabel* label : editor->findChildren<KitLabel*>()) {
        panelTitled = panelTitled || label->text() == catalogueOf(editor)->editFormatPanel();
    }
    EXPECT_TRUE(panelTitled);
    // Makes the check before it meaningful: a label in the old language would differ from this
    // title, so the panel really was relabelled.
    EXPECT_NE(catalogueOf(editor)->editFormatPanel(), QStringLiteral("Formatting"));
    renderShots(QStringLiteral("text_editor_arabic"));
    // Puts back English, the language of the literal texts that the tests compare with.
    setLanguage(QStringLiteral("en"));
}

namespace {

// How much ink a button's glyph puts left and right of its middle: an
// align-to-start glyph drawn for a left-to-right line leans left.
std::pair<double, double> inkLeftAndRight(QWidget* button)
{
    // Takes the fill colour from a point near the top edge, above the glyph, then adds up how far
    // each pixel of the 20 by 20 square in the middle differs from it in lightness. In a 40 by 40
    // button the square runs from 10 to 29, and the columns below 20 count as left. Sizes are in
    // image pixels.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor fill = image.pixelColor(image.width() / 2, 5);
    const QRect glyph((image.width() - 20) / 2, (image.height() - 20) / 2, 20, 20);
    double left = 0;
    double right = 0;
    for (int y = glyph.top(); y <= glyph.bottom(); ++y) {
        for (int x = glyph.left(); x <= glyph.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            (x < glyph.left() + glyph.width() / 2 ? left : right) += std::abs(c.lightness() - fill.lightness());
        }
    }
    return {left, right};
}

enum class Lean { left, right };

// Besides choosing a side it demands a clear result: there must be some ink, and the heavier side
// must have more than 1.2 times the other. With 100 on one side, 120 on the other is not enough
// and 130 is. A weak lean is reported as a failure, but a side is still returned.
Lean leanOf(QWidget* button)
{
    const auto [left, right] = inkLeftAndRight(button);
    EXPECT_GT(left + right, 0) << button->objectName().toStdString();
    EXPECT_GT(std::max(left, right), std::min(left, right) * 1.2) << button->objectName().toStdString();
    return left > right ? Lean::left : Lean::right;
}

} // namespace

// The tools: a panel of sections from a 720-wide window, two lines of tools
// with drop-down menus below it, B, I and U in their own faces, and the
// alignment glyphs mirrored in a right-to-left language.
TEST_F(TextEditorTest, FormatToolsShowAPanelOfSectionsOrTwoLinesOfMenusAndMirrorRightToLeft)
{
    const QString file = libraryFile(QStringLiteral("letter.docx"), sampleDocx());
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->sidePanelShown());
    // A tool by its key, once the tools built anew after the last change show.
    const auto tool = [&](const char* key) {
        QAbstractButton* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = control(QString::fromLatin1(key))) != nullptr; }, 3000)) << key;
        return found;
    };
    // Reads the text as it is painted, which is why the section titles below are compared in
    // capitals.
    const auto tools = [&] { return paintedLines(editor->tools()); };
    const QString hint = QStringLiteral("Click a paragraph to edit it.");
    EXPECT_TRUE(tools().contains(hint)) << tools().join(QLatin1Char('|')).toStdString();
    for (const char* title : {"PARAGRAPH STYLE", "TEXT COLOUR", "ALIGNMENT", "FIND AND REPLACE"}) {
        EXPECT_TRUE(tools().contains(QString::fromLatin1(title)))
            << title << ": " << tools().join(QLatin1Char('|')).toStdString();
    }
    // With no paragraph being edited there is nothing to format, while finding works on the whole
    // document.
    EXPECT_FALSE(tool("format-bold")->isEnabled());
    EXPECT_TRUE(tool("editor-find")->isEnabled());

    editor->startEdit(1);
    settleWindow();
    EXPECT_FALSE(tools().contains(hint));
    const struct {
        const char* letter;
        bool bold, italic, underline;
    } faces[] = {{"B", true, false, false}, {"I", false, true, false}, {"U", false, false, true}};
    // Checks the fonts the letters are drawn with, so a face that is set on the button but lost in
    // painting would show up here.
    const QList<PaintedRun> runs = paintedRuns(editor->tools());
    for (const auto& face : faces) {
        SCOPED_TRACE(face.letter);
        const auto run = std::find_if(runs.cbegin(), runs.cend(),
                                      [&](const PaintedRun& r) { return r.text == QLatin1String(face.letter); });
        ASSERT_NE(run, runs.cend());
        EXPECT_EQ(run->font.weight() >= QFont::Bold, face.bold);
        EXPECT_EQ(run->font.italic(), face.italic);
        EXPECT_EQ(run->font.underline(), face.underline);
    }
    // The style menu: Title and both headings in bold, named from the catalogue.
    click(tool("style-menu"));
    QMenu* styles = openMenu(tool("style-menu"));
    ASSERT_NE(styles, nullptr);
    QStringList entries;
    for (QAction* entry : styles->actions()) {
        // The star marks a bold entry, which lets one comparison cover the names, their order and
        // their weight.
        entries << entry->text() + (entry->font().bold() ? QStringLiteral("*") : QString());
    }
    EXPECT_EQ(entries, (QStringList{"Title*", "Heading 1*", "Heading 2*", "Body"}));
    styles->close();
    choose(QStringLiteral("style-menu"), QStringLiteral("style-heading2"));
    EXPECT_EQ(editor->session()->paragraphs().at(1).style, ParaStyle::heading2);
    EXPECT_EQ(paintedLines(tool("style-menu")), QStringList{"Heading 2"});
    EXPECT_TRUE(tool("align-start")->isChecked());
    EXPECT_EQ(leanOf(tool("align-start")), Lean::left);
    EXPECT_EQ(leanOf(tool("align-end")), Lean::right);
    renderShots(QStringLiteral("format_panel_wide"));

    // Narrow: two lines of tools, style, colour and alignment as drop-downs.
    scope->resize(480, 820);
    ASSERT_TRUE(waitUntil([&] { return !editor->sidePanelShown(); }, 3000));
    settleWindow();
    const auto lineOf = [&](const char* key) {
        QWidget* w = tool(key);
        // Measured from the tools' own corner, so buttons with different parents can be compared.
        // A missing button gives -1, which then counts as a further line.
        return w ? w->mapTo(editor->tools(), QPoint(0, 0)).y() : -1;
    };
    const QList<QList<const char*>> lines = {
        {"style-menu", "format-bold", "format-italic", "format-underline", "color-menu"},
        {"align-menu", "paragraph-add", "paragraph-delete", "editor-find"},
    };
    QSet<int> tops;
    for (const QList<const char*>& line : lines) {
        for (const char* key : line) {
            EXPECT_EQ(lineOf(key), lineOf(line.first())) << key;
            tops << lineOf(key);
        }
    }
    // The set keeps each distinct height once, so two entries mean that the nine tools stand on
    // exactly two lines.
    EXPECT_EQ(tops.size(), 2);
    EXPECT_GT(lineOf("align-menu"), lineOf("style-menu"));
    int buttons = 0;
    for (QAbstractButton* button : editor->tools()->findChildren<QAbstractButton*>()) {
        buttons += button->isVisibleTo(editor->tools()) ? 1 : 0;
        EXPECT_TRUE(!button->isVisibleTo(editor->tools())
                    || tops.contains(button->mapTo(editor->tools(), QPoint(0, 0)).y()))
            << button->objectName().toStdString();
    }
    // The five tools of the first line and the four of the second. Hidden buttons are also
    // children of the tools and must be skipped for the count to hold.
    EXPECT_EQ(buttons, 9);
    EXPECT_EQ(paintedLines(tool("style-menu")), QStringList{"Heading 2"});
    click(tool("color-menu"));
    // A guarded pointer, because the menu may be deleted as soon as a colour is chosen. Either a
    // deleted or a hidden menu is accepted below.
    QPointer<QMenu> colours = openMenu(tool("color-menu"));
    ASSERT_NE(colours, nullptr);
    auto* blue = colours->findChild<QAbstractButton*>(QStringLiteral("color-1d6fd8"));
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(colours->findChildren<QAbstractButton*>().size(), TextEditorState::palette().size());
    click(blue);
    EXPECT_TRUE(!colours || !colours->isVisible());
    // The button's key holds the colour without its alpha; the paragraph stores it fully opaque,
    // with FF in front.
    EXPECT_EQ(editor->session()->paragraphs().at(1).colorArgb, std::optional<std::uint32_t>(0xFF1D6FD8));
    choose(QStringLiteral("align-menu"), QStringLiteral("align-center"));
    EXPECT_EQ(editor->session()->paragraphs().at(1).align, ParaAlign::center);
    // The heading, the colour and the alignment each made one step. Changing the window size in
    // between added none.
    EXPECT_EQ(editor->undoDepth(), 3);
    renderShots(QStringLiteral("format_bar_narrow"));

    // Arabic: the headings' names are its own, start aligns right, end left.
    setLanguage(QStringLiteral("ar"));
    settleWindow();
    const QString heading2 = catalogueOf(editor)->editStyleHeading2();
    EXPECT_NE(heading2, QStringLiteral("Heading 2"));
    // The painted text comes back in drawing order, so the expected name has to pass through
    // drawnText() before the two can be compared.
    EXPECT_EQ(paintedLines(tool("style-menu")), QStringList{drawnText(heading2, LineDirection::rightToLeft)});
    renderShots(QStringLiteral("format_bar_arabic"));
    scope->resize(1100, 760);
    ASSERT_TRUE(waitUntil([&] { return editor->sidePanelShown(); }, 3000));
    settleWindow();
    EXPECT_EQ(leanOf(tool("align-start")), Lean::right);
    EXPECT_EQ(leanOf(tool("align-end")), Lean::left);
    renderShots(QStringLiteral("format_panel_arabic"));
    setLanguage(QStringLiteral("en"));
}

// Opens the save sheet in a tall and a short window, since a layout that lacks height tends to
// squeeze or overlap its rows.
TEST_F(TextEditorTest, TheSaveSheetsNewFileFieldsStandApartInTallAndShortWindows)
{
    const QString file = libraryFile(QStringLiteral("letter.docx"), sampleDocx());
    TextEditorScreen* editor = openEditorFromViewer(file);
    ASSERT_NE(editor, nullptr);
    editor->startEdit(0);
    typeInto(editor, QStringLiteral(" ok"));
    const QSize windows[] = {{1400, 900}, {1400, 560}};
    for (const QSize window : windows) {
        scope->resize(window);
        settleWindow();
        editor->requestSave();
        auto* sheet = waitForTop<SaveSheet>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->target(), SaveTarget::newFile);
        settleWindow();
        // Maps a widget into the sheet's coordinates. The field and the chips may have different
        // parents, and their own positions could not be compared.
        const auto place = [&](const QWidget* w) { return QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()); };
        QLineEdit* name = sheet->nameField();
        auto* own = control<QAbstractButton>(QStringLiteral("format-own"));
        auto* pdf = control<QAbstractButton>(QStringLiteral("format-pdf"));
        ASSERT_NE(own, nullptr);
        ASSERT_NE(pdf, nullptr);
        // Every line keeps its own height, and the chips sit below the field.
        EXPECT_GE(name->height(), name->minimumHeight()) << window.height();
        for (const QAbstractButton* chip : {own, pdf}) {
            EXPECT_GE(chip->height(), chip->minimumSizeHint().height()) << window.height();
            EXPECT_FALSE(place(chip).intersects(place(name))) << window.height();
            EXPECT_GE(place(chip).top(), place(name).bottom()) << window.height();
        }
        // The sheet may take seven tenths of the window and one pixel for rounding: 631 of 900,
        // and 393 of 560.
        EXPECT_LE(sheet->height(), window.height() * 7 / 10 + 1);
        navigator()->pop();
        // The old sheet must be gone before the next round, or waitForTop() could find it instead
        // of the new one.
        ASSERT_TRUE(waitUntil([&] { return topContent<SaveSheet>() == nullptr; }, 5000));
    }
}

TEST_F(TextEditorTest, AFileThatCannotBeEditedShowsWhyAndOffersToTryAgain)
{
    const QString file = libraryFile(QStringLiteral("data.json"), "{}");
    // Pushed directly instead of going through the viewer, so the editor itself meets a kind of
    // file it cannot open.
    auto* editor = new TextEditorScreen(file);
    navigator()->push(new Route(QStringLiteral("/edit"), editor));
    ASSERT_TRUE(waitUntil([&] { return editor->viewState() == TextEditorScreen::ViewState::failed; }, 5000));
    // The editor may hold more than one message widget, so this picks the one that is shown and
    // gives null when none is.
    auto message = [&] {
        const auto shown = editor->findChildren<EditorMessage*>();
        for (EditorMessage* m : shown) {
            if (m->isVisibleTo(editor)) {
                return m;
            }
        }
        return static_cast<EditorMessage*>(nullptr);
    };
    waitUntil([&] { return message() != nullptr; }, 3000);
    ASSERT_NE(message(), nullptr) << editor->findChildren<EditorMessage*>().size();
    EXPECT_EQ(message()->title(), QStringLiteral("Can’t open this file"));
    EXPECT_EQ(message()->message(), QStringLiteral("This kind of file can’t be quick-edited yet."));
    click(control(QStringLiteral("editor-retry")));
    // The file has not changed, so trying again must end in the same state and not leave the
    // screen opening for good.
    ASSERT_TRUE(waitUntil([&] { return editor->viewState() == TextEditorScreen::ViewState::failed; }, 5000));
    // Without a session the stop button leaves at once.
    click(editor->header()->closeButton());
    EXPECT_TRUE(waitUntil([&] { return !topContent<TextEditorScreen>(); }, 5000));
}

// Encrypted and unsupported files have texts of their own. Another edit code and an exception of a
// different type both fall back to the general text, while the title stays the same throughout.
TEST(EditorChromeTest, FailureTextsByCode)
{
    const struct {
        std::exception_ptr error;
        const char* message;
    } cases[] = {
        {std::make_exception_ptr(DocEditException(DocEditCode::encrypted)),
         "This file is password protected. Remove the password in another app, then try again."},
        {std::make_exception_ptr(DocEditException(DocEditCode::unsupported)), "This kind of file can’t be quick-edited yet."},
        {std::make_exception_ptr(DocEditException(DocEditCode::formulaCell)),
         "Something went wrong while opening this file for editing."},
        {std::make_exception_ptr(std::runtime_error("disk")), "Something went wrong while opening this file for editing."},
    };
    QWidget context;
    for (const auto& c : cases) {
        const auto [title, message] = editFailureText(&context, c.error);
        EXPECT_EQ(title, QStringLiteral("Can’t open this file"));
        // The expected texts contain a curly apostrophe, so the bytes have to be read as UTF-8.
        EXPECT_EQ(message, QString::fromUtf8(c.message));
    }
}

} // namespace text_editor_screen_test
