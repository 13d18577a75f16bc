/*
 * Exercises TextEditorState, the state behind a text editing screen, through real files rather
 * than mocks. A helper writes bytes to a temporary file, runs the open flow on it and hands the
 * result to the state, so paragraphs come from the real readers. The tests then drive the state as
 * a screen would: start editing a paragraph, type, format, search or undo, and compare paragraph
 * texts, undo and redo depths and the state of the tools. Order matters in these steps, because
 * typing and formatting act on the paragraph being edited and change nothing when there is none.
 */
#include "screens/editors/text_editor_state.h"

#include "app/services/office/office_fixture.h"
#include "services/doc_edit/doc_edit_openers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace orvel;
using namespace orvel::testing;

namespace text_editor_state_test {
namespace {

class TextEditorStateTest : public TempDirTest {
protected:
    // A state over a real edit session of a text file holding bytes.
    std::unique_ptr<TextEditorState> stateOver(const QByteArray& bytes,
                                               const QString& name = QStringLiteral("list.txt"))
    {
        // The name can be chosen so that the DOCX test can open a file ending in .docx, while the
        // other tests use the plain text default.
        const QString file = path(name);
        QFile out(file);
        // EXPECT rather than ASSERT, because a googletest ASSERT returns void and cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing flushes the buffered bytes. Without it the open flow below could read an empty
        // or partial file.
        out.close();
        auto state = std::make_unique<TextEditorState>();
        DocEditOpeners openers;
        // The open flow is a task, so runTask drives it to its result here and the state already
        // holds its paragraphs when the caller gets it.
        state->opened(runTask(openers.openFlow(file)));
        return state;
    }

    // Collects only the text of the paragraphs, in order. Changes of style, alignment or marks do
    // not show in it, which is why cases that only format still expect the same texts.
    static QStringList texts(const TextEditorState& state)
    {
        QStringList out;
        for (const EditableParagraph& paragraph : state.paragraphs()) {
            out << paragraph.text;
        }
        return out;
    }
};

// Splits into three paragraphs; the final line break adds no empty fourth. "a.b" and "axb" differ
// only in the middle character, so a dot read as a pattern would match both. "aaaa" shows whether
// matches overlap, and "Cat cat" whether case counts.
const QByteArray findSample = "a.b axb\naaaa\nCat cat\n";

} // namespace

TEST_F(TextEditorStateTest, FindCountsLiterallyAndCaseBlindAndFindsOnAfterTheEditedParagraph)
{
    auto state = stateOver(findSample);
    ASSERT_EQ(texts(*state), (QStringList{"a.b axb", "aaaa", "Cat cat"}));
    const struct {
        const char* query;
        // Total matches first, then the number of paragraphs that hold at least one. For "a" that
        // is 2 in "a.b axb", 4 in "aaaa" and 2 in "Cat cat", so 8 matches in 3 paragraphs.
        std::pair<int, int> counted;
    } counts[] = {
        {".", {1, 1}}, // a dot is a dot, not any character
        {"aa", {2, 1}}, // matches do not overlap
        {"CAT", {2, 1}}, // case-blind
        {"", {0, 0}},    {"(", {0, 0}}, // no pattern syntax
        {"a", {8, 3}},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(state->countMatches(QString::fromUtf8(c.query)), c.counted);
    }

    using Hit = TextEditorState::FindHit;
    const struct {
        // The paragraph being edited when the search starts, or none. The search begins with the
        // one after it, so with paragraph 0 edited, "a" is found in paragraph 1 although paragraph
        // 0 also has it.
        std::optional<int> editing;
        const char* query;
        // Paragraph index, start and end, with the end one past the last matched character: "axb"
        // fills positions 4 to 6 of "a.b axb", giving 4 and 7. No match and an empty query both
        // give no hit.
        std::optional<Hit> hit;
    } finds[] = {
        {std::nullopt, "AXB", Hit{0, 4, 7}},
        {0, "a", Hit{1, 0, 1}},
        {1, "a", Hit{2, 1, 2}},
        {2, "a", Hit{0, 0, 1}}, // wraps round to the first paragraph
        {2, "cat", Hit{2, 0, 3}}, // the edited paragraph comes last
        {0, "dog", std::nullopt},
        {0, "", std::nullopt},
    };
    for (const auto& c : finds) {
        SCOPED_TRACE(c.query);
        if (c.editing) {
            ASSERT_TRUE(state->startEditing(*c.editing));
        } else {
            // The rows share one state, so a row that wants no edited paragraph has to clear
            // whatever was set before it.
            state->stopEditing();
        }
        EXPECT_EQ(state->findNext(QString::fromUtf8(c.query)), c.hit);
    }
    // Searching and moving between paragraphs must leave nothing to undo.
    EXPECT_EQ(state->undoDepth(), 0);
}

// The replacement is literal as well as the query: "$1" and "\0" are inserted as typed, not read
// as references to a capture. "aa" to "b" turns "aaaa" into "bb", so the inserted text is not
// searched again.
TEST_F(TextEditorStateTest, ReplaceAllIsLiteralAndOneStep)
{
    const struct {
        const char* query;
        const char* replacement;
        int replaced;
        QStringList after;
    } cases[] = {
        {"nothing", "x", 0, {"a.b axb", "aaaa", "Cat cat"}}, {"cat", "$1", 2, {"a.b axb", "aaaa", "$1 $1"}},
        {"CAT", "\\0", 2, {"a.b axb", "aaaa", "\\0 \\0"}},   {"aa", "b", 2, {"a.b axb", "bb", "Cat cat"}},
        {".", "", 1, {"ab axb", "aaaa", "Cat cat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // A new state for each row, since a replacement changes the text the next row would start
        // from.
        auto state = stateOver(findSample);
        EXPECT_EQ(state->replaceAll(QString::fromUtf8(c.query), QString::fromUtf8(c.replacement)), c.replaced);
        EXPECT_EQ(texts(*state), c.after);
        // One step however many matches were replaced, so a single undo restores the text. With no
        // match there is no step and the state stays unchanged, not dirty.
        EXPECT_EQ(state->undoDepth(), c.replaced > 0 ? 1 : 0);
        EXPECT_EQ(state->dirty(), c.replaced > 0);
        if (c.replaced > 0) {
            ASSERT_TRUE(state->undo());
            EXPECT_EQ(texts(*state), (QStringList{"a.b axb", "aaaa", "Cat cat"}));
            EXPECT_EQ(state->redoDepth(), 1);
        }
    }
}

TEST_F(TextEditorStateTest, EachRunOfTypingIsOneStepAndTheStackKeepsAHundred)
{
    using Step = std::function<void(TextEditorState&)>;
    const struct {
        const char* name;
        std::vector<Step> steps;
        // Depths once the steps have run. Typing "Onex" and then "Onexy" is one run and one step,
        // while starting to edit again, even in the same paragraph, or applying a format ends the
        // run. Typing "A", centring and typing "AB" therefore makes 3.
        int undo;
        int redo;
        // The add and delete case goes from One, Two to One, an empty paragraph, Two; then One,
        // New, Two; and, with paragraph 0 deleted, New, Two. Its three steps are the add, the
        // typing and the delete.
        QStringList after;
    } cases[] = {
        {"one run of typing",
         {[](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { s.type(QStringLiteral("Onex")); },
          [](TextEditorState& s) { s.type(QStringLiteral("Onexy")); }},
         1,
         0,
         {"Onexy", "Two"}},
        {"editing again starts a run",
         {[](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { s.type(QStringLiteral("A")); },
          [](TextEditorState& s) { s.startEditing(1); }, [](TextEditorState& s) { s.type(QStringLiteral("B")); },
          [](TextEditorState& s) { s.startEditing(1); }, [](TextEditorState& s) { s.type(QStringLiteral("C")); }},
         3,
         0,
         {"A", "C"}},
        {"a format ends the run",
         {[](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { s.type(QStringLiteral("A")); },
          [](TextEditorState& s) { s.applyAlign(ParaAlign::center); },
          [](TextEditorState& s) { s.type(QStringLiteral("AB")); }},
         3,
         0,
         {"AB", "Two"}},
        {"undo then redo",
         {[](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { s.type(QStringLiteral("A")); },
          [](TextEditorState& s) { s.undo(); }},
         0,
         1,
         {"One", "Two"}},
        {"an edit after undo drops the redo",
         {[](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { s.type(QStringLiteral("A")); },
          [](TextEditorState& s) { s.undo(); }, [](TextEditorState& s) { s.type(QStringLiteral("B")); }},
         1,
         0,
         {"B", "Two"}},
        {"undo, redo, undo again",
         {[](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { s.type(QStringLiteral("A")); },
          [](TextEditorState& s) { s.undo(); }, [](TextEditorState& s) { s.redo(); }},
         1,
         0,
         {"A", "Two"}},
        {"typing with nothing edited does nothing",
         {[](TextEditorState& s) { s.type(QStringLiteral("A")); }, [](TextEditorState& s) { s.toggleBold(); },
          [](TextEditorState& s) { s.undo(); }},
         0,
         0,
         {"One", "Two"}},
        {"a hundred and one formats keep a hundred",
         {[](TextEditorState& s) {
             s.startEditing(1);
             // Alternating the alignment makes each call differ from the one before it. The 101
             // changes are one more than the stack keeps, so the depth stops at maxUndo, and the
             // texts stay as they were.
             for (int i = 0; i < 101; ++i) {
                 s.applyAlign(i % 2 ? ParaAlign::center : ParaAlign::end);
             }
         }},
         TextEditorState::maxUndo,
         0,
         {"One", "Two"}},
        {"add after the edited paragraph, then delete it",
         {[](TextEditorState& s) { s.startEditing(0); },
          [](TextEditorState& s) { EXPECT_EQ(s.addParagraph(), std::optional<int>(1)); },
          [](TextEditorState& s) { s.startEditing(1); }, [](TextEditorState& s) { s.type(QStringLiteral("New")); },
          [](TextEditorState& s) { s.startEditing(0); }, [](TextEditorState& s) { EXPECT_TRUE(s.deleteParagraph()); }},
         3,
         0,
         {"New", "Two"}},
        {"add with nothing edited goes last",
         {[](TextEditorState& s) { EXPECT_EQ(s.addParagraph(), std::optional<int>(2)); }},
         1,
         0,
         {"One", "Two", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = stateOver("One\nTwo\n");
        for (const Step& step : c.steps) {
            step(*state);
        }
        EXPECT_EQ(state->undoDepth(), c.undo);
        EXPECT_EQ(state->redoDepth(), c.redo);
        EXPECT_EQ(texts(*state), c.after);
    }
}

// Format calls are refused until a paragraph is edited, and an index outside the document, above
// or below, cannot be edited. Bold is toggled from what the style already gives, not from whether
// a mark is set.
TEST_F(TextEditorStateTest, FormatStateFollowsTheEditedParagraphAndBoldTogglesFromItsStyle)
{
    auto state = stateOver("One\nTwo\n");
    EXPECT_EQ(state->formatState(), TextEditorState::FormatState{});
    EXPECT_FALSE(state->applyStyle(ParaStyle::heading1));
    EXPECT_FALSE(state->startEditing(7));
    EXPECT_FALSE(state->startEditing(-1));

    const struct {
        ParaStyle style;
        // Optional because a paragraph may carry no bold setting of its own. Toggling stores an
        // explicit value: true for body, but false for a title, which overrides the bold that
        // comes with the style.
        std::optional<bool> boldAfterToggle;
    } styles[] = {
        {ParaStyle::body, true},
        {ParaStyle::title, false}, // a title is bold until told otherwise
        {ParaStyle::heading1, false},
        {ParaStyle::heading2, false},
    };
    for (const auto& c : styles) {
        // Starts from an untouched paragraph, so the bold value stored for one style cannot affect
        // the next.
        auto fresh = stateOver("One\nTwo\n");
        ASSERT_TRUE(fresh->startEditing(0));
        ASSERT_TRUE(fresh->applyStyle(c.style));
        ASSERT_TRUE(fresh->toggleBold());
        EXPECT_EQ(fresh->paragraphs().at(0).bold, c.boldAfterToggle) << int(c.style);
    }

    ASSERT_TRUE(state->startEditing(1));
    ASSERT_TRUE(state->applyStyle(ParaStyle::heading2));
    ASSERT_TRUE(state->toggleItalic());
    ASSERT_TRUE(state->toggleUnderline());
    ASSERT_TRUE(state->applyAlign(ParaAlign::justify));
    ASSERT_TRUE(state->applyColor(0xFF1D6FD8));
    TextEditorState::FormatState expected;
    expected.on = true;
    expected.style = ParaStyle::heading2;
    expected.italic = true;
    expected.underline = true;
    expected.align = ParaAlign::justify;
    expected.colorArgb = 0xFF1D6FD8;
    expected.deletable = true;
    // Compares the whole state at once, so a format call that disturbed another field would fail
    // here as well.
    EXPECT_EQ(state->formatState(), expected);
    state->stopEditing();
    EXPECT_FALSE(state->formatState().on);
}

// A DOCX paragraph "Bold word then plain." whose first word is bold.
QByteArray mixedDocx()
{
    // Two runs: "Bold" with 4 characters and " word then plain." with 17, 21 in total.
    // xml:space="preserve" marks the leading space of the second run as significant; if it were
    // trimmed, the offsets used below would shift by one.
    return orvel::testing::makeZip(
        {{QStringLiteral("word/document.xml"),
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p>"
          "<w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r><w:r><w:t xml:space=\"preserve\"> word then "
          "plain.</w:t></w:r></w:p></w:body></w:document>"}});
}

// B for a bold character, p for a plain one.
QString boldMarks(const EditableParagraph& paragraph)
{
    QString marks;
    // Writes one letter per character, so selection offsets index straight into the result. A run
    // with no bold setting counts as plain, and a paragraph without runs is read as one whole run.
    for (const TextRun& run : paragraph.runsOrWhole()) {
        marks += QString(run.length, run.bold.value_or(false) ? u'B' : u'p');
    }
    return marks;
}

// Bold shows as on only when the whole selection is bold, and toggling sets the stretch to the
// opposite of what is shown. Selecting 2 to 7 covers bold and plain characters, so it shows off
// and the toggle bolds positions 2 to 6, joining the bold already at 0 and 1.
TEST_F(TextEditorStateTest, MarksToggleOnTheSelectionAndTheToolsShowIt)
{
    auto state = stateOver(mixedDocx(), QStringLiteral("mixed.docx"));
    ASSERT_TRUE(state->startEditing(0));
    ASSERT_EQ(boldMarks(state->paragraphs().at(0)), QStringLiteral("BBBBppppppppppppppppp"));
    EXPECT_FALSE(state->formatState().bold); // mixed, nothing selected
    const struct {
        int start;
        int end;
        bool shownBold;
        const char* afterToggle;
    } cases[] = {
        {0, 4, true, "ppppppppppppppppppppp"},   // the bold word: unbolded, one run left
        {5, 9, false, "BBBBpBBBBpppppppppppp"},  // a plain word: bolded, nothing else
        {2, 7, false, "BBBBBBBpppppppppppppp"},  // across the runs: all of it bolded
        {9, 4, false, "BBBBBBBBBpppppppppppp"},  // a selection made backwards
        {0, 0, false, "BBBBBBBBBBBBBBBBBBBBB"},  // no selection: the whole paragraph
    };
    for (const auto& c : cases) {
        auto fresh = stateOver(mixedDocx(), QStringLiteral("mixed.docx"));
        ASSERT_TRUE(fresh->startEditing(0));
        fresh->setSelection(c.start, c.end);
        EXPECT_EQ(fresh->formatState().bold, c.shownBold) << c.start;
        ASSERT_TRUE(fresh->toggleBold());
        EXPECT_EQ(boldMarks(fresh->paragraphs().at(0)), QString::fromLatin1(c.afterToggle)) << c.start;
        // Splitting or joining runs is still a single step for undo.
        EXPECT_EQ(fresh->undoDepth(), 1);
    }
    // Italic on a stretch keeps the bold run; the tools show the
    // selection's marks, and undo brings the runs back.
    state->setSelection(10, 14);
    ASSERT_TRUE(state->toggleItalic());
    EXPECT_TRUE(state->formatState().italic);
    EXPECT_FALSE(state->formatState().bold);
    const EditableParagraph italic = state->paragraphs().at(0);
    // Selecting 10 to 14 covers "then" and cuts the plain run in three: "Bold" 4, " word " 6,
    // "then" 4 and " plain." 7, which add up to 21.
    EXPECT_EQ(italic.runs.size(), 4);
    // The fields are the length, then bold, italic and underline, so only the italic mark is on
    // for these 4 characters.
    EXPECT_EQ(italic.runs.at(2), (TextRun{4, false, true, false}));
    EXPECT_EQ(boldMarks(italic), QStringLiteral("BBBBppppppppppppppppp"));
    state->setSelection(0, 4);
    EXPECT_TRUE(state->formatState().bold);
    EXPECT_FALSE(state->formatState().italic);
    ASSERT_TRUE(state->undo());
    EXPECT_TRUE(state->paragraphs().at(0).runs.size() == 2);
    // Editing again clears the selection: the paragraph counts.
    ASSERT_TRUE(state->startEditing(0));
    EXPECT_EQ(state->selection(), std::make_pair(0, 0));
    EXPECT_FALSE(state->formatState().bold);
}

// Saving and leaving are held back by different things. A running save blocks both, weighing
// losses blocks only another save, and an open leave question blocks only leaving.
TEST_F(TextEditorStateTest, SaveAndLeaveStartOnlyWhenNothingElseRuns)
{
    // With nothing opened yet there is nothing to save, but leaving is allowed and needs no
    // question. A failed open still cannot be saved.
    TextEditorState empty;
    EXPECT_EQ(empty.viewState(), TextEditorState::ViewState::opening);
    EXPECT_FALSE(empty.canSave());
    EXPECT_TRUE(empty.canLeave());
    EXPECT_FALSE(empty.leaveAsks());
    empty.failed(std::make_exception_ptr(std::runtime_error("unreadable")));
    EXPECT_EQ(empty.viewState(), TextEditorState::ViewState::failed);
    EXPECT_FALSE(empty.canSave());

    const struct {
        const char* name;
        bool typed;
        bool saving;
        bool weighing;
        bool closing;
        bool canSave;
        bool canLeave;
        // Follows unsaved changes alone: it is true in the rows that typed, even while a save is
        // running or leaving is blocked.
        bool asks;
    } cases[] = {
        {"unchanged", false, false, false, false, true, true, false},
        {"changed", true, false, false, false, true, true, true},
        {"while saving", true, true, false, false, false, false, true},
        {"while weighing what a save drops", true, false, true, false, false, true, true},
        {"while the leave question is open", true, false, false, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = stateOver("One\n");
        EXPECT_EQ(state->viewState(), TextEditorState::ViewState::editing);
        if (c.typed) {
            ASSERT_TRUE(state->startEditing(0));
            ASSERT_TRUE(state->type(QStringLiteral("Once")));
        }
        // The flags are set after typing, so these rows say nothing about editing while one of
        // them is on.
        state->setSaving(c.saving);
        state->setWeighingLosses(c.weighing);
        state->setClosing(c.closing);
        EXPECT_EQ(state->canSave(), c.canSave);
        EXPECT_EQ(state->canLeave(), c.canLeave);
        EXPECT_EQ(state->leaveAsks(), c.asks);
        // Typing once counts as one change, and setting the flags adds none.
        EXPECT_EQ(state->changeCount(), c.typed ? 1 : 0);
    }
    auto state = stateOver("One\n");
    state->startEditing(0);
    state->type(QStringLiteral("Once"));
    // Reset drops the open document, the undo steps and the edited paragraph together, returning
    // to the state before anything was opened.
    state->reset();
    EXPECT_EQ(state->viewState(), TextEditorState::ViewState::opening);
    EXPECT_EQ(state->undoDepth(), 0);
    EXPECT_FALSE(state->editing().has_value());
}

} // namespace text_editor_state_test
