/*
 * Checks how a tool's screen arranges itself by window size and where it puts the sheet shown when
 * a job is done. The fixture builds a Compress PDF screen in a test window, with real storage and
 * job services behind it. Some tests ask the static size rules directly, while others resize a
 * live window, let the events run and read the layout back. The done sheet comes from a result
 * panel placed among the sections, and the tests follow it between the bottom bar and the
 * scrolling sections until it is dismissed.
 */
#include "ui/catalogue_of.h"
#include "ui/scaffold/tool_scaffold.h"

#include "services/jobs/job_manager.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/scaffold/file_slot.h"

#include "../kit/kit_fixture.h"
#include "support/storage_fixture.h"

#include <QAbstractButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// Adds a job manager to the storage fixture and builds scaffolds on request. A test sets
// extraChildren before it calls make, which uses the list up.
class ToolScaffoldTest : public orvel::testing::StorageTest {
protected:
    // Fills in a whole tool screen: a file slot, a quality choice with Medium preselected, the
    // queued extra sections and a primary button. The same file list goes to the slot and to the
    // scaffold's inputs, so the two agree. Pass an empty onBack for a screen that can't go back;
    // the default does nothing but still counts as a way back.
    ToolScaffold* make(orvel::testing::KitWindow& win, QSize size, QStringList files = {},
                       std::function<void()> onBack = [] {})
    {
        ToolScaffoldOptions o;
        o.onBack = onBack;
        o.title = QStringLiteral("Compress PDF");
        o.tool = AppTool::byId(ToolId::compressPdf);
        FileSlotOptions slot;
        slot.files = files;
        slot.label = QStringLiteral("Choose a PDF");
        slot.hint = QStringLiteral("Up to 200 MB");
        slot.onPick = [] {};
        slot.onRemove = [](int) {};
        slot.accepts = Accepts::pdf();
        o.children = {new FileSlot(slot, nullptr),
                      new OptionGroup(QStringLiteral("Quality"), QString(),
                                      {new ChoiceSegments(1, {{0, "Low"}, {1, "Medium"}, {2, "High"}}, [](QVariant) {})})};
        o.children << extraChildren;
        // Cleared because these widgets now belong to this screen; a second make in the same test
        // must not put them into another one.
        extraChildren.clear();
        o.primaryAction = new PrimaryButton(QStringLiteral("Compress"), [] {});
        o.inputs = files;
        ToolScaffoldServices services;
        services.jobs = jobs.get();
        services.storage = storage.get();
        auto* scaffold = new ToolScaffold(o, services, &route, win.window.get());
        return win.hold(scaffold, size);
    }

    void SetUp() override
    {
        // The base set-up has to run first, as the job manager is built on the prefs it prepares.
        StorageTest::SetUp();
        jobs = std::make_unique<JobManager>(prefs.get());
    }

    // Sections appended by the next make().
    QList<QWidget*> extraChildren;
    std::unique_ptr<JobManager> jobs;
    // A plain object stands for the route, so no navigation is needed to build a screen.
    QObject route;
};

} // namespace

TEST(ToolScaffoldRules, LayoutChoiceByWidthAndHeight)
{
    // The widths come in pairs on both sides of a limit. Insets stop being narrow at 480, the wide
    // layout starts at 680, and the options panel grows from 320 to 360 at 760 and to 400 at 900.
    struct Case {
        int width;
        bool wide, narrowInsets;
        int panel;
    } cases[] = {{479, false, true, 320}, {480, false, false, 320}, {679, false, false, 320},
                 {680, true, false, 320}, {759, true, false, 320}, {760, true, false, 360},
                 {899, true, false, 360}, {900, true, false, 400}};
    for (const Case& c : cases) {
        EXPECT_EQ(ToolScaffold::isWide(QSizeF(c.width, 800), false), c.wide) << c.width;
        EXPECT_EQ(ToolScaffold::isNarrowInsets(c.width), c.narrowInsets) << c.width;
        EXPECT_EQ(ToolScaffold::optionsPanelWidth(c.width), c.panel) << c.width;
    }
    // With the flag set, even a width of 300 counts as wide.
    EXPECT_TRUE(ToolScaffold::isWide(QSizeF(300, 800), true));
    // At a width of 900 the done sheet goes into the flow below a height of 720, and 720 itself is
    // already tall enough. The last check passes a scale of 18.5 / 16, about 1.16, and the same
    // 720 then counts as short.
    EXPECT_TRUE(ToolScaffold::doneInFlow(QSizeF(900, 719)));
    EXPECT_FALSE(ToolScaffold::doneInFlow(QSizeF(900, 720)));
    EXPECT_TRUE(ToolScaffold::doneInFlow(QSizeF(900, 720), 18.5 / 16));
}

TEST_F(ToolScaffoldTest, LaysItselfOutByItsWidth)
{
    // An options width of 0 stands for the narrow layout, which has no side panel. The wide widths
    // match the panel sizes of the static rules.
    struct Case {
        int width;
        ToolScaffold::Layout layout;
        int optionsWidth;
    } cases[] = {{479, ToolScaffold::Layout::narrow, 0}, {679, ToolScaffold::Layout::narrow, 0},
                 {680, ToolScaffold::Layout::wide, 320}, {899, ToolScaffold::Layout::wide, 360},
                 {900, ToolScaffold::Layout::wide, 400}};
    for (const Case& c : cases) {
        // Each width gets a window of its own, so a layout is chosen from the start and not
        // reached by resizing.
        orvel::testing::KitWindow win;
        ToolScaffold* s = make(win, {c.width, 720});
        EXPECT_EQ(s->currentLayout(), c.layout) << c.width;
        EXPECT_EQ(s->optionsWidth(), c.optionsWidth) << c.width;
        EXPECT_TRUE(s->bottomBarShown()) << c.width;
    }
}

TEST_F(ToolScaffoldTest, WideHeaderLeadsWithBackOnlyWhenTheScreenCanGoBack)
{
    // Declared outside the block so that it outlives the window whose back button counts into it.
    int backs = 0;
    {
        orvel::testing::KitWindow win;
        ToolScaffold* s = make(win, {1000, 720}, {}, [&backs] { ++backs; });
        auto* back = s->findChild<QAbstractButton*>(QStringLiteral("toolScaffoldBack"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->accessibleName(), l10nOf(s).uiBackTooltip());
        back->click();
        EXPECT_EQ(backs, 1);
    }
    orvel::testing::KitWindow win;
    // The empty braces make a std::function without a target, unlike the default of make, and the
    // button must then be absent, not just disabled.
    ToolScaffold* s = make(win, {1000, 720}, {}, {});
    EXPECT_EQ(s->findChild<QAbstractButton*>(QStringLiteral("toolScaffoldBack")), nullptr);
}

TEST_F(ToolScaffoldTest, RendersNarrowAndWideInBothThemesAndDirections)
{
    const QString pdf = path(QStringLiteral("report.pdf"));
    // Only the file's existence and its first bytes are supplied; the screen is drawn without a
    // readable PDF.
    touch(pdf, "%PDF-1.4 not really");
    struct Theme {
        QString name;
        const OrvelTheme* theme;
    } themes[] = {{"light", &OrvelApp::desktopLight()}, {"dark", &OrvelApp::desktopDark()}};
    for (const Theme& t : themes) {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            // The narrow case holds a chosen file and the wide one an empty slot, so both states
            // of the slot are drawn. With two themes and two languages this gives eight pictures;
            // Arabic brings the right-to-left ones.
            for (const auto& [name, size, files] :
                 {std::tuple{QStringLiteral("narrow"), QSize(420, 760), QStringList{pdf}},
                  std::tuple{QStringLiteral("wide"), QSize(1100, 700), QStringList{}}}) {
                orvel::testing::KitWindow win(*t.theme, language);
                ToolScaffold* s = make(win, size, files);
                const QImage image = s->grab().toImage();
                EXPECT_TRUE(orvel::testing::hasContent(image)) << name.toStdString();
                orvel::testing::keepScreenshot(image, QStringLiteral("scaffold-%1-%2-%3").arg(name, t.name, language));
            }
        }
    }
}

TEST_F(ToolScaffoldTest, DoneSheetOfAResultPanelSurvivesResizesAndTakesTheActionsPlace)
{
    const QString out = path(QStringLiteral("report-small.pdf"));
    touch(out, "%PDF-1.4 smaller");
    DoneRequest request;
    // The output is a file that exists on disk, written just above.
    request.outputs = {out};
    auto* panel = new ResultPanel(request);
    extraChildren = {panel};
    orvel::testing::KitWindow win;
    ToolScaffold* s = make(win, {500, 800});
    // The sheet is read only after pending events have run, since make returns before they are
    // handled.
    QApplication::processEvents();
    QApplication::processEvents();
    DoneSheet* sheet = s->doneSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(s->doneIsInFlow());
    // The panel stays hidden and hands its content to the scaffold's done scope, which shows it as
    // the sheet. At 500 by 800 the window is narrow but tall enough to keep the sheet in the
    // bottom bar, where it replaces the action button.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->host(), s->doneScope());
    auto* action = s->findChild<PrimaryButton*>();
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isVisible());
    EXPECT_TRUE(s->bottomBarShown());
    orvel::testing::keepScreenshot(s->grab().toImage(), QStringLiteral("scaffold-done-narrow-bar-light"));

    // Wide, the sheet heads the options panel's one scrolling list, and
    // rebuilds of the frame keep the very same sheet while its form holds.
    win.window->resize(1000, 800);
    QApplication::processEvents();
    QApplication::processEvents();
    // Fetched again because the sheet may be a different one after the move from the bar into the
    // options panel. From here on the pointer must stay the same.
    sheet = s->doneSheet();
    ASSERT_NE(sheet, nullptr);
    // The last size is only 700 high, so the sheet must also survive a change of height that
    // crosses the 720 limit.
    for (QSize size : {QSize(1000, 800), QSize(1200, 800), QSize(1200, 700)}) {
        win.window->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(s->currentLayout(), ToolScaffold::Layout::wide);
        EXPECT_TRUE(s->doneIsInFlow());
        EXPECT_EQ(s->doneSheet(), sheet) << size.width();
        EXPECT_TRUE(sheet->isVisible()) << size.width();
        EXPECT_FALSE(action->isVisible()) << size.width();
        EXPECT_FALSE(s->bottomBarShown()) << size.width();
        // One scroll area around the sheet, none inside it.
        int around = 0;
        // Climbs from the sheet to the window and counts the scroll areas on the way. Two would
        // nest one scrolling list in another, and none would leave a tall sheet cut off.
        for (QWidget* w = sheet->parentWidget(); w; w = w->parentWidget()) {
            around += qobject_cast<QScrollArea*>(w) ? 1 : 0;
        }
        EXPECT_EQ(around, 1) << size.width();
        EXPECT_TRUE(sheet->findChildren<QScrollArea*>().isEmpty()) << size.width();
    }
    orvel::testing::keepScreenshot(s->grab().toImage(), QStringLiteral("scaffold-done-wide-light"));

    // Dismissed, the action comes back and stays back across a resize.
    auto* dismiss = sheet->findChild<QAbstractButton*>(QStringLiteral("done-dismiss"));
    ASSERT_NE(dismiss, nullptr);
    // The sheet may be destroyed by this click, so its pointer isn't used again; the scaffold is
    // asked for the current sheet instead.
    dismiss->click();
    QApplication::processEvents();
    EXPECT_EQ(s->doneSheet(), nullptr);
    // A resize rearranges the screen, which must not bring the dismissed sheet back.
    win.window->resize(1000, 800);
    QApplication::processEvents();
    EXPECT_EQ(s->doneSheet(), nullptr);
    EXPECT_TRUE(action->isVisible());
}

TEST_F(ToolScaffoldTest, ShortNarrowWindowPutsTheDoneSheetAmongTheSections)
{
    const QString out = path(QStringLiteral("report-small.pdf"));
    touch(out, "%PDF-1.4 smaller");
    DoneRequest request;
    request.outputs = {out};
    extraChildren = {new ResultPanel(request)};
    orvel::testing::KitWindow win(OrvelApp::desktopDark());
    // As narrow as a window with a bottom bar, but 700 is under the 720 limit, so the sheet moves
    // in among the sections and the bar goes away.
    ToolScaffold* s = make(win, {420, 700});
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_NE(s->doneSheet(), nullptr);
    EXPECT_TRUE(s->doneIsInFlow());
    EXPECT_TRUE(s->doneSheet()->isVisible());
    EXPECT_FALSE(s->bottomBarShown());
    const QImage image = s->grab().toImage();
    EXPECT_TRUE(orvel::testing::hasContent(image));
    orvel::testing::keepScreenshot(image, QStringLiteral("scaffold-done-narrow-flow-dark"));
}

TEST_F(ToolScaffoldTest, TheWindowShrinksPastTheWideLayoutAndSwitchesAtTheBreakpoints)
{
    const QString pdf = path(QStringLiteral("report.pdf"));
    touch(pdf, "%PDF-1.4 not really");
    // Run with and without a file, because the slot's content differs and with it the least width
    // the screen needs.
    for (const QStringList& files : {QStringList{}, QStringList{pdf}}) {
        orvel::testing::KitWindow win;
        ToolScaffold* s = make(win, {1100, 720}, files);
        ASSERT_EQ(s->currentLayout(), ToolScaffold::Layout::wide);
        struct Step {
            int width;
            ToolScaffold::Layout layout;
        } steps[] = {{900, ToolScaffold::Layout::wide},   {760, ToolScaffold::Layout::wide},
                     {680, ToolScaffold::Layout::wide},   {679, ToolScaffold::Layout::narrow},
                     {480, ToolScaffold::Layout::narrow}, {360, ToolScaffold::Layout::narrow},
                     {1000, ToolScaffold::Layout::wide}};
        // The steps shrink one window through the limits and then widen it again, so the way back
        // from narrow to wide is covered too.
        for (const Step& step : steps) {
            win.window->resize(step.width, 720);
            QApplication::processEvents();
            // A window can't get smaller than its layout's minimum. If the wide layout's minimum
            // still held at 679, the window would stay wider than asked and the checks after this
            // would speak of the wrong width, so the test ends here.
            ASSERT_EQ(win.window->width(), step.width) << "the window refused to shrink to " << step.width;
            EXPECT_EQ(s->currentLayout(), step.layout) << step.width;
            // The layout on screen fits the width: nothing is squeezed below
            // its minimum.
            EXPECT_LE(s->layout()->minimumSize().width(), step.width) << step.width;
            // Kept at 680 because that is the tightest width at which the wide layout still
            // applies.
            if (step.width == 680 && !files.isEmpty()) {
                orvel::testing::keepScreenshot(s->grab().toImage(), QStringLiteral("scaffold-wide-680-light-en"));
            }
        }
    }
}
