#include "app/ui/flow/flow_fixture.h"

#include "ui/desktop/desktop_frame.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/desktop/desktop_tab_bar.h"
#include "ui/desktop/workspace_frame.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include "core/async_tasks.h"
#include "support/run_task.h"

#include <QSignalSpy>

using namespace orvel;
using namespace orvel::testing;

namespace {

class WorkspaceControllerTest : public FlowAppTest {
protected:
    void SetUp() override
    {
        FlowAppTest::SetUp();
        resetDocuments();
    }
    void TearDown() override
    {
        resetDocuments();
        FlowAppTest::TearDown();
    }
    static void resetDocuments()
    {
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
    }

    WorkspaceController* workspace() const { return app->workspace(); }
    // Runs a controller move to its end and lets the notification through.
    void run(QCoro::Task<void> task)
    {
        runTask(std::move(task));
        QApplication::processEvents();
    }
    // Opens file in its viewer, as every opening path does, without waiting for the viewer to close.
    void openDocument(const QString& file)
    {
        unawaited(openFile(navigator(), file));
        QApplication::processEvents();
    }
    // A page that refuses to be popped by a back request.
    Route* pushStubborn(const QString& name = QStringLiteral("/tool/stubborn"))
    {
        auto* route = new Route(name, new QWidget);
        route->setPopGuard([]() -> QCoro::Task<bool> { co_return false; });
        navigator()->push(route);
        QApplication::processEvents();
        return route;
    }
};

} // namespace

TEST(WorkspaceDestinationTest, ByNameSkipsHomeAndMatchesExactly)
{
    const std::pair<QString, std::optional<WorkspaceDestination>> cases[] = {
        {"/", std::nullopt},
        {"/signatures", WorkspaceDestination::signatures},
        {"/tools", WorkspaceDestination::tools},
        {"/tasks", WorkspaceDestination::tasks},
        {"/Files", std::nullopt},
        {"/tool/compressPdf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(destinationByName(name), expected) << name.toStdString();
    }
    for (WorkspaceDestination d : workspaceDestinations()) {
        if (d != WorkspaceDestination::home) {
            EXPECT_EQ(destinationByName(routeNameOf(d)), d);
        }
    }
}

TEST_F(WorkspaceControllerTest, DestinationsOpenOneLevelAboveTheRoot)
{
    EXPECT_EQ(workspace()->destination(), WorkspaceDestination::home);
    run(workspace()->open(WorkspaceDestination::home));
    EXPECT_EQ(navigator()->depth(), 1);

    run(workspace()->open(WorkspaceDestination::files));
    EXPECT_EQ(topName(), QStringLiteral("/files"));
    EXPECT_EQ(workspace()->destination(), WorkspaceDestination::files);
    Route* files = navigator()->top();
    run(workspace()->open(WorkspaceDestination::files));
    EXPECT_EQ(navigator()->top(), files);

    run(workspace()->open(WorkspaceDestination::tools));
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_EQ(topName(), QStringLiteral("/tools"));
    // A category reopens the all-tools screen even when it is shown.
    Route* tools = navigator()->top();
    run(workspace()->open(WorkspaceDestination::tools, ToolCategory::images));
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_NE(navigator()->top(), tools);
    EXPECT_EQ(topName(), QStringLiteral("/tools"));

    // Screens above a destination go too, and a tool on top is no destination.
    navigator()->push(new Route(QStringLiteral("/tool/mergePdf"), new QWidget));
    QApplication::processEvents();
    EXPECT_EQ(workspace()->destination(), std::nullopt);
    EXPECT_TRUE(workspace()->onDocument());
    run(workspace()->open(WorkspaceDestination::tasks));
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_EQ(topName(), QStringLiteral("/tasks"));
    run(workspace()->open(WorkspaceDestination::home));
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(WorkspaceControllerTest, ARefusingScreenEndsTheMoveAndChangesNotifyOncePerTurn)
{
    Route* stubborn = pushStubborn();
    run(workspace()->open(WorkspaceDestination::settings));
    EXPECT_EQ(navigator()->top(), stubborn);
    EXPECT_EQ(navigator()->depth(), 2);
    navigator()->pop();
    QApplication::processEvents();

    // Dialogs are not tracked; three page changes in one turn notify once, after it.
    QSignalSpy changed(workspace(), &WorkspaceController::changed);
    navigator()->push(new Route(QString(), new QWidget, RouteKind::dialog));
    navigator()->push(new Route(QStringLiteral("/a"), new QWidget));
    navigator()->push(new Route(QStringLiteral("/b"), new QWidget));
    navigator()->pop();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(workspace()->routes().size(), 2);
    QApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    // Replacing by a page keeps the place; the dialog still lies between.
    Route* a = workspace()->routes().last();
    auto* fresh = new Route(QStringLiteral("/c"), new QWidget);
    navigator()->replace(a, fresh);
    EXPECT_EQ(workspace()->routes().last(), fresh);
    EXPECT_EQ(workspace()->routes().size(), 2);
}

TEST_F(WorkspaceControllerTest, DocumentsCloseToHomeAndHandTheCurrentFileToTheirNeighbour)
{
    const QString a = writeInput(QStringLiteral("a.txt"), 10);
    const QString b = writeInput(QStringLiteral("b.txt"), 10);
    openDocument(a);
    openDocument(b);
    EXPECT_EQ(openDocuments().files(), (QStringList{a, b}));
    EXPECT_EQ(desktopCurrentFile().value(), b);
    EXPECT_EQ(workspace()->destination(), std::nullopt);
    EXPECT_EQ(workspace()->activeDocument(), b);
    // Each viewer lies in its own tab.
    EXPECT_EQ(navigator()->depth(), 2);

    // Showing the document on screen does nothing; another tab shows that one as it was.
    Route* viewer = navigator()->top();
    run(workspace()->showDocument(b));
    EXPECT_EQ(navigator()->top(), viewer);
    run(workspace()->showDocument(a));
    EXPECT_EQ(workspace()->activeDocument(), a);
    EXPECT_EQ(desktopCurrentFile().value(), a);
    EXPECT_EQ(navigator()->depth(), 2);

    // Closing another tab only removes it.
    run(workspace()->closeDocument(b));
    EXPECT_EQ(openDocuments().files(), QStringList{a});
    EXPECT_EQ(workspace()->activeDocument(), a);
    openDocument(b);
    run(workspace()->open(WorkspaceDestination::home));

    // Closing the current file, not on screen, makes the neighbour current without showing it.
    run(workspace()->closeDocument(b));
    EXPECT_EQ(desktopCurrentFile().value(), a);
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_EQ(workspace()->destination(), WorkspaceDestination::home);

    // A viewer that refuses to close keeps its tab.
    openDocument(a);
    pushStubborn(QStringLiteral("/zoom"));
    EXPECT_EQ(workspace()->activeDocument(), a);
    run(workspace()->closeDocument(a));
    EXPECT_EQ(openDocuments().files(), QStringList{a});
    navigator()->pop();
    QApplication::processEvents();

    // Closing the last, active tab returns home and clears the current file.
    run(workspace()->closeDocument(a));
    EXPECT_EQ(navigator(), app->homeNavigator());
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_TRUE(openDocuments().files().isEmpty());
    EXPECT_EQ(desktopCurrentFile().value(), std::nullopt);
}

TEST_F(WorkspaceControllerTest, AHiddenRouteShowsNoChromeAndItsScreenMeasuresTheWholeFrame)
{
    auto* frame = app->findChild<WorkspaceFrame*>()->desktopFrame();
    ASSERT_NE(frame, nullptr);
    const QSize whole = frame->size();
    EXPECT_EQ(navigator()->size(), whole - QSize(DesktopRail::railWidth, DesktopTabBar::barHeight));
    EXPECT_EQ(WorkspaceScope::of(navigator()), WorkspaceMode::rail);

    auto* route = new Route(QStringLiteral("/scan-review"), new QWidget);
    route->setArguments(QVariant::fromValue(WorkspaceHidden{}));
    QSignalSpy mode(frame->scope(), &WorkspaceScope::modeChanged);
    navigator()->push(route);
    QApplication::processEvents();
    EXPECT_TRUE(workspace()->hidden());
    EXPECT_EQ(WorkspaceScope::of(route->content()), WorkspaceMode::hidden);
    EXPECT_FALSE(frame->rail()->isVisible());
    EXPECT_FALSE(frame->tabBar()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return navigator()->size() == whole; }, 1000));

    navigator()->pop();
    QApplication::processEvents();
    EXPECT_EQ(WorkspaceScope::of(navigator()), WorkspaceMode::rail);
    EXPECT_EQ(mode.count(), 2);
    EXPECT_TRUE(frame->rail()->isVisible());
    EXPECT_EQ(DesktopFrame::of(navigator()), frame);
}

TEST_F(WorkspaceControllerTest, ToolsAndDocumentsKeepTabsOfTheirOwnThatMovingElsewhereNeverCloses)
{
    const QString a = writeInput(QStringLiteral("a.txt"), 10);
    Navigator* home = app->homeNavigator();
    unawaited(openTool(home, ToolId::mergePdf));
    ASSERT_TRUE(waitUntil([&] { return workspace()->shownTab() == 0; }, 1000));
    Navigator* mergeTab = navigator();
    ASSERT_NE(mergeTab, home);
    QPointer<Route> merge = mergeTab->top();
    EXPECT_EQ(merge->name(), toolRouteName(ToolId::mergePdf));
    // A page the tool stacks stays in its tab.
    auto* step = new Route(QStringLiteral("/merge/step"), new QWidget);
    mergeTab->push(step);

    // A second tool, a document and a destination: each its own place; none closes another.
    unawaited(openTool(home, ToolId::splitPdf));
    ASSERT_TRUE(waitUntil([&] { return workspace()->tabs().size() == 2; }, 1000));
    openDocument(a);
    ASSERT_TRUE(waitUntil([&] { return workspace()->activeDocument() == a; }, 1000));
    EXPECT_EQ(workspace()->tabs().size(), 3);
    run(workspace()->open(WorkspaceDestination::files));
    EXPECT_EQ(workspace()->destination(), WorkspaceDestination::files);
    EXPECT_EQ(workspace()->tabs().size(), 3);
    EXPECT_EQ(mergeTab->top(), step);

    // The same tool on the same files goes to its tab, as it was left.
    unawaited(openTool(home, ToolId::mergePdf));
    ASSERT_TRUE(waitUntil([&] { return navigator() == mergeTab; }, 1000));
    EXPECT_EQ(workspace()->tabs().size(), 3);
    EXPECT_EQ(mergeTab->top(), step);
    EXPECT_TRUE(merge->isActive());

    // Stepping through the tabs wraps past home.
    workspace()->stepTab(1);
    EXPECT_EQ(workspace()->shownTab(), 1);
    workspace()->stepTab(2);
    EXPECT_EQ(workspace()->shownTab(), -1);
    EXPECT_EQ(workspace()->destination(), WorkspaceDestination::files);
    workspace()->stepTab(-1);
    EXPECT_EQ(workspace()->activeDocument(), a);

    // Closing the merge tab takes its whole stack; the document's tab stays.
    run(workspace()->closeTab(0));
    ASSERT_TRUE(waitUntil([&] { return !merge; }, 1000));
    EXPECT_EQ(workspace()->tabs().size(), 2);
    EXPECT_EQ(workspace()->activeDocument(), a);

    // A tool that goes back by itself closes its tab and shows where it was opened from.
    workspace()->showTab(0);
    ASSERT_EQ(workspace()->shownTab(), 0);
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return workspace()->tabs().size() == 1; }, 1000));
    EXPECT_EQ(navigator(), home);
}
