// The tool-run road as a user walks it, on the whole window with a real job.
#include "flow_fixture.h"

#include "core/formatters.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/tasks_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/status_pill.h"

#include <QDialog>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace {

class ToolRunFlowTest : public FlowAppTest {
protected:
    void SetUp() override
    {
        FlowAppTest::SetUp();
        AppServices* s = services.get();
        Gate* g = &gate;
        setToolScreen(ToolId::compressPdf, [g, s](const ToolScreenRequest&) { return new GatedToolScreen(g, s); });
    }
    void TearDown() override
    {
        setToolScreen(ToolId::compressPdf, {});
        FlowAppTest::TearDown();
    }

    GatedToolScreen* openCompress(const QString& file)
    {
        opening = openTool(navigator(), ToolId::compressPdf, file);
        QApplication::processEvents();
        return navigator()->top() ? dynamic_cast<GatedToolScreen*>(navigator()->top()->content()) : nullptr;
    }

    QWidget* taskCard() const
    {
        auto* tasks = navigator()->top() ? qobject_cast<TasksScreen*>(navigator()->top()->content()) : nullptr;
        return tasks ? tasks->findChild<QWidget*>(QStringLiteral("task-card")) : nullptr;
    }

    static QString text(QWidget* root, const QString& name)
    {
        auto* label = root ? root->findChild<KitLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }

    QDialog* errorDialog() const
    {
        for (auto* overlay : app->window()->findChildren<DialogOverlay*>()) {
            if (overlay->isCurrent() && overlay->dialog()) {
                return overlay->dialog();
            }
        }
        return nullptr;
    }

    Gate gate;
    QCoro::Task<void> opening;
};

} // namespace

TEST_F(ToolRunFlowTest, CoveredAndClosedRunsReachTheTaskListAndTheDoneSheet)
{
    const QString input = writeInput(QStringLiteral("report.pdf"), 2000000);
    GatedToolScreen* screen = openCompress(input);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->input(), input);
    EXPECT_TRUE(ToolInput::pending().isEmpty());
    EXPECT_EQ(services->firebase()->keys().value("tool_id").toString(), QStringLiteral("compressPdf"));

    // Run, then cover the screen with another page while the job runs.
    screen->start();
    ASSERT_TRUE(screen->busy().busy());
    auto job = services->jobs()->activeFor(screen->busy().ownerRoute());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->title, QStringLiteral("Compress PDF"));
    EXPECT_EQ(job->inputBytes, 2000000);
    EXPECT_EQ(job->toolId, ToolId::compressPdf);
    navigator()->push(new Route(QStringLiteral("/other"), new QWidget));
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }, 2000));
    EXPECT_EQ(snackText(), QStringLiteral("Still running in the background"));

    // "View" opens the task list, which shows the running job.
    ASSERT_NE(snackAction(), nullptr);
    snackAction()->click();
    QApplication::processEvents();
    EXPECT_EQ(topName(), QStringLiteral("/tasks"));
    ASSERT_NE(taskCard(), nullptr);
    EXPECT_EQ(text(taskCard(), "task-title"), QStringLiteral("Compress PDF"));
    EXPECT_NE(taskCard()->findChild<QPushButton*>(QStringLiteral("task-cancel")), nullptr);

    // The job ends while its screen is covered: a notice says so.
    gate.released = true;
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Compress PDF finished"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return taskCard() && taskCard()->findChild<QPushButton*>("task-open"); }, 2000));
    EXPECT_EQ(text(taskCard(), "task-summary"), QStringLiteral("small.pdf"));

    // Back on the tool screen: the done sheet with the sizes before and after.
    navigator()->pop();
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return screen->scope()->sheet() && screen->scope()->sheet()->sizes(); }, 3000));
    DoneSheet* sheet = screen->scope()->sheet();
    EXPECT_FALSE(screen->busy().busy());
    EXPECT_EQ(sheet->sizeText(), formatBytes(2000000) + QStringLiteral(" → ") + formatBytes(500000));
    EXPECT_EQ(text(sheet, "done-name"), QStringLiteral("small.pdf"));
    EXPECT_EQ(text(sheet, "done-location"), QStringLiteral("Saved in Files"));
    // Compress is the tool itself, so it is not offered again.
    QStringList chips;
    for (const auto& next : sheet->nexts()) {
        chips << next.label;
    }
    EXPECT_EQ(chips, (QStringList{"Merge", "Sign", "Protect"}));

    // A second run, and this time the screen is closed while it runs.
    gate.released = false;
    screen->start();
    ASSERT_TRUE(screen->busy().busy());
    NoticeHost::of(app)->hideCurrent();
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Still running in the background"); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 2000));
    EXPECT_EQ(services->firebase()->keys().value("tool_id").toString(), QStringLiteral("none"));
    snackAction()->click();
    QApplication::processEvents();
    ASSERT_EQ(topName(), QStringLiteral("/tasks"));
    // An open-tasks request while the list is on top changes nothing.
    const int depth = navigator()->depth();
    services->jobs()->requestOpenTasks();
    EXPECT_EQ(navigator()->depth(), depth);
    gate.released = true;
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Compress PDF finished"); }, 5000));
    auto jobs = services->jobs()->jobs();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0]->status, JobStatus::done);
    EXPECT_EQ(jobs[0]->owner, nullptr);
}

TEST_F(ToolRunFlowTest, AFailureOffersRetryThatRunsAgainAndACancellationShowsNothing)
{
    const QString input = writeInput(QStringLiteral("scan.pdf"), 1000);
    GatedToolScreen* screen = openCompress(input);
    ASSERT_NE(screen, nullptr);
    gate.failFirst = 1;
    gate.released = true;
    screen->start();
    ASSERT_TRUE(waitUntil([&] { return errorDialog() != nullptr; }, 3000));
    QDialog* dialog = errorDialog();
    QPushButton* retry = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == currentL10n()->smRetry()) {
            retry = b;
        }
    }
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(screen->busy().busy());
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return gate.runs == 2 && !screen->busy().busy(); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return screen->scope()->sheet() != nullptr; }, 2000));
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(services->jobs()->jobs()[0]->status, JobStatus::done);
    EXPECT_EQ(services->jobs()->jobs()[1]->status, JobStatus::failed);

    // Cancelled from the task list: no dialog, not busy, no result.
    gate.released = false;
    screen->start();
    auto job = services->jobs()->activeFor(screen->busy().ownerRoute());
    ASSERT_TRUE(job);
    services->jobs()->cancel(job->id);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy().busy(); }, 2000));
    spin(100);
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(services->jobs()->jobs()[0]->status, JobStatus::cancelled);
    gate.released = true;
    spin(50);
}
