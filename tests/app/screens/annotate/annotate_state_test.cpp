// The annotate screen's state without its widgets: a three-page document of
// two page sizes, shapes placed on it, and the tool, page and selection
// rules the screen relies on, case by case.
#include "screens/annotate/annotate_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace orvel;

namespace annotate_state_test {
namespace {

PdfInspection threePages()
{
    PdfInspection inspection;
    // The count and the list below are set separately and have to agree.
    inspection.pageCount = 3;
    // A4 upright, A4 turned by its rotation, and a square page.
    inspection.pages = {{595, 842, 0}, {595, 842, 90}, {500, 500, 0}};
    return inspection;
}

// A state with the document open and a rectangle on page 0, selected.
AnnotateState opened()
{
    AnnotateState state;
    state.adopt(QStringLiteral("/tmp/shown.pdf"), QStringLiteral("/tmp/base.pdf"), threePages(),
                std::make_shared<MarkupSession>());
    MarkupSession* session = state.session().get();
    const QString id = session->newId();
    // The rectangle runs from left 0.1 and top 0.1 to right 0.3 and bottom 0.2, so it is 0.2 wide
    // and 0.1 high. The moves and the paste further down are worked out from these numbers.
    session->add(std::make_shared<const ShapeMarkup>(id, 0, MarkupRect{0.1, 0.1, 0.3, 0.2}, ShapeKind::rectangle,
                                                     0xFFE11D48, 0.004, std::nullopt, false, QPointF(0, 0),
                                                     QPointF(1, 1)));
    // Leaves the new object selected, which the tests below take as their starting point.
    state.placed(id);
    return state;
}

TEST(AnnotateStateTest, PagesAndTheirAspectFollowTheInspection)
{
    AnnotateState none;
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.canSave());
    // With no document there is no page to measure, and the aspect falls back to an upright sheet,
    // width over height.
    EXPECT_NEAR(none.pageAspect(), 1 / 1.414, 1e-9);

    struct Case {
        int page;
        bool taken;
        int shownAfter;
        double aspect;
    };
    // Aspect is width over height after rotation: page 1 is 595 by 842 turned by 90, so 842 / 595.
    // Going to page 0, already shown, still counts as taken and clears the selection and draft. 3
    // and -1 lie just past either end and leave page 0 up.
    const std::vector<Case> cases{
        {1, true, 1, 842.0 / 595},  {2, true, 2, 1.0},           {0, true, 0, 595.0 / 842},
        {3, false, 0, 595.0 / 842}, {-1, false, 0, 595.0 / 842},
    };
    for (const Case& c : cases) {
        AnnotateState state = opened();
        ASSERT_TRUE(state.selectedId().has_value());
        // An empty stroke is enough to make the draft non-empty, so that its clearing can be seen.
        state.draft() << InkStroke{};
        EXPECT_EQ(state.goTo(c.page), c.taken) << c.page;
        EXPECT_EQ(state.page(), c.shownAfter) << c.page;
        EXPECT_NEAR(state.pageAspect(), c.aspect, 1e-9) << c.page;
        // A move to another page drops the selection and the draft; a refused one keeps them.
        EXPECT_EQ(state.selectedId().has_value(), !c.taken) << c.page;
        EXPECT_EQ(state.draft().isEmpty(), c.taken) << c.page;
    }
}

TEST(AnnotateStateTest, EveryToolButSelectDropsTheSelectionAndEachToolDrawsItsWidth)
{
    struct Case {
        MarkupTool tool;
        bool keepsSelection;
        double inkWidth;
    };
    // The expected widths come from default settings, so they hold as long as a new state starts
    // with the same defaults. In this table the highlighter alone has its own width; tools that
    // draw no ink report the pen's.
    const AnnotateSettings settings;
    const std::vector<Case> cases{
        {MarkupTool::select, true, penWidthFor(settings.penWidth)},
        {MarkupTool::pen, false, penWidthFor(settings.penWidth)},
        {MarkupTool::highlighter, false, highlighterWidthFor(settings.highlighterWidth)},
        {MarkupTool::eraser, false, penWidthFor(settings.penWidth)},
        {MarkupTool::text, false, penWidthFor(settings.penWidth)},
        {MarkupTool::table, false, penWidthFor(settings.penWidth)},
    };
    for (const Case& c : cases) {
        AnnotateState state = opened();
        state.draft() << InkStroke{};
        // Table editing and the text waiting to open are set before the pick, so that the checks
        // show pickTool resetting them, even for select, which keeps the selection.
        state.tableEditing() = true;
        state.textToOpen() = QStringLiteral("t1");
        state.pickTool(c.tool);
        EXPECT_EQ(state.tool(), c.tool);
        EXPECT_EQ(state.selectedId().has_value(), c.keepsSelection) << int(c.tool);
        EXPECT_TRUE(state.draft().isEmpty()) << int(c.tool);
        EXPECT_FALSE(state.tableEditing()) << int(c.tool);
        EXPECT_FALSE(state.textToOpen().has_value()) << int(c.tool);
        EXPECT_DOUBLE_EQ(state.inkWidth(), c.inkWidth) << int(c.tool);
    }
}

TEST(AnnotateStateTest, TheSelectionMovesInsideThePageAndEditsUndoAsSteps)
{
    struct Case {
        const char* what;
        QPointF by;
        bool moves;
        MarkupRect after;
    };
    const MarkupRect start{0.1, 0.1, 0.3, 0.2};
    // A push past the edge is cut short and the size stays. Up by 0.5 from top 0.1 moves just 0.1,
    // so top and bottom go from 0.1 and 0.2 to 0 and 0.1. Left by 1 ends at 0 to 0.2, still 0.2
    // wide.
    const std::vector<Case> cases{
        {"right", {0.005, 0}, true, {0.105, 0.1, 0.305, 0.2}},
        {"up past the edge", {0, -0.5}, true, {0.1, 0, 0.3, 0.1}},
        {"left past the edge", {-1, 0}, true, {0, 0.1, 0.2, 0.2}},
    };
    for (const Case& c : cases) {
        AnnotateState state = opened();
        ASSERT_TRUE(state.selectedObject());
        EXPECT_NEAR(state.selectedObject()->rect.left, start.left, 1e-9);
        EXPECT_EQ(state.nudge(c.by.x(), c.by.y()), c.moves) << c.what;
        const MarkupRect now = state.selectedObject()->rect;
        EXPECT_NEAR(now.left, c.after.left, 1e-9) << c.what;
        EXPECT_NEAR(now.top, c.after.top, 1e-9) << c.what;
        EXPECT_NEAR(now.right, c.after.right, 1e-9) << c.what;
        EXPECT_NEAR(now.bottom, c.after.bottom, 1e-9) << c.what;
        // The move is one step back.
        EXPECT_EQ(state.undo(), c.moves) << c.what;
        EXPECT_NEAR(state.selectedObject()->rect.left, start.left, 1e-9) << c.what;
    }

    // At the edge, a push further out changes nothing and adds no step.
    AnnotateState state = opened();
    // The first push uses up the 0.1 of room on the left, so the second has nowhere to go and
    // returns false.
    ASSERT_TRUE(state.nudge(-1, 0));
    EXPECT_FALSE(state.nudge(-0.1, 0));
    EXPECT_TRUE(state.undo());

    // Deleting drops the object and its selection; undo brings the object back, unselected.
    EXPECT_EQ(state.annotatedPages(), 1);
    EXPECT_TRUE(state.canSave());
    EXPECT_TRUE(state.deleteSelected());
    // The state is told of the change in the session before its selection is read.
    state.sessionChanged();
    EXPECT_FALSE(state.selectedId().has_value());
    EXPECT_FALSE(state.deleteSelected());
    EXPECT_FALSE(state.canSave());
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.annotatedPages(), 1);
    // Redo deletes the rectangle again, which leaves the session empty; a second redo has no step
    // left and returns false.
    EXPECT_TRUE(state.redo());
    EXPECT_FALSE(state.redo());
    EXPECT_EQ(state.session()->objects().size(), 0);
}

TEST(AnnotateStateTest, APastedCopyLandsOnTheShownPageALittleDownAndRightAndIsSelected)
{
    AnnotateState state = opened();
    const QString original = *state.selectedId();
    // The copy is taken before the page change, because goTo drops the selection. What was copied
    // outlives that move, and the paste uses the page shown at that moment.
    state.copySelected();
    ASSERT_TRUE(state.goTo(2));
    EXPECT_TRUE(state.paste());
    ASSERT_TRUE(state.selectedObject());
    EXPECT_NE(*state.selectedId(), original);
    EXPECT_EQ(state.selectedObject()->page, 2);
    EXPECT_EQ(state.tool(), MarkupTool::select);
    // The copy is shifted by 0.02 both ways: 0.1 becomes 0.12. The original stays on page 0, hence
    // two annotated pages below.
    EXPECT_NEAR(state.selectedObject()->rect.left, 0.12, 1e-9);
    EXPECT_NEAR(state.selectedObject()->rect.top, 0.12, 1e-9);
    EXPECT_EQ(state.annotatedPages(), 2);

    // A new document: nothing selected, page 0, the warning before the first save still due.
    EXPECT_TRUE(state.warnsBeforeSave());
    state.warned();
    EXPECT_FALSE(state.warnsBeforeSave());
    // The same state takes a second document with a fresh session, so the checks show what adopt
    // resets: the page goes from 2 back to 0 and the annotated pages from 2 to 0.
    state.adopt(QStringLiteral("/tmp/b.pdf"), QStringLiteral("/tmp/b.pdf"), threePages(),
                std::make_shared<MarkupSession>());
    EXPECT_EQ(state.page(), 0);
    EXPECT_FALSE(state.selectedId().has_value());
    EXPECT_EQ(state.annotatedPages(), 0);
}

TEST(AnnotateStateTest, OnlyTheLastStrokeOfADraftBecomesAnObject)
{
    AnnotateState state = opened();
    state.pickTool(MarkupTool::pen);
    const qsizetype before = state.session()->objects().size();
    // Committing with no draft at all is allowed and adds nothing.
    state.commitDraft();
    EXPECT_EQ(state.session()->objects().size(), before);
    // The first stroke has two points and would make an object by itself, but it is not the last,
    // so it is dropped along with the empty one.
    state.draft() << InkStroke{0xFF000000, 0.004, false, {{0.1, 0.1}, {0.2, 0.2}}} << InkStroke{};
    state.commitDraft();
    // The last stroke has no points: nothing is added, and the draft is gone.
    EXPECT_EQ(state.session()->objects().size(), before);
    EXPECT_TRUE(state.draft().isEmpty());
    // The same two-point stroke, now alone and therefore last, does become an object.
    state.draft() << InkStroke{0xFF000000, 0.004, false, {{0.1, 0.1}, {0.2, 0.2}}};
    state.commitDraft();
    ASSERT_EQ(state.session()->objects().size(), before + 1);
    EXPECT_EQ(state.session()->objects().last()->kind(), MarkupKind::ink);
}

} // namespace
} // namespace annotate_state_test
