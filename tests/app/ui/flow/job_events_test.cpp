/*
 * Checks how the application's JobEvents object brings a job's question or failure to the user, by
 * pressing real buttons in the shown window. The first test calls the preflight's ask directly,
 * answers the dialog it raises and compares the answer that comes back. The second lets a job fail
 * with no screen of its own and follows the notice to the task list. Dialogs are reached through
 * the current DialogOverlay and buttons by their label, so the labels in the tests must match the
 * words on screen.
 */
#include "flow_fixture.h"

#include "ui/dialogs/dialog_overlay.h"
#include "ui/flow/job_events.h"
#include "ui/flow/tasks_screen.h"

#include <QDialog>
#include <QTest>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace {

class JobEventsTest : public FlowAppTest {
protected:
    // Passes over any overlay that is still in the widget tree but no longer current, so one case
    // cannot pick up the dialog of the case before it. Null when no overlay is current.
    QDialog* dialog() const
    {
        for (auto* overlay : app->window()->findChildren<DialogOverlay*>()) {
            if (overlay->isCurrent()) {
                return overlay->dialog();
            }
        }
        return nullptr;
    }
    QPushButton* buttonOf(QDialog* d, const QString& text) const
    {
        for (auto* b : d->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
};

JobTask<void> failLater()
{
    JobTask<void> nap = jobSleep(std::chrono::milliseconds(1050));
    co_await std::move(nap);
    throw std::runtime_error("broken");
}

} // namespace

TEST_F(JobEventsTest, AsksPreflightQuestionsWhereEveryWayButContinueCancels)
{
    auto* events = app->findChild<JobEvents*>();
    ASSERT_NE(events, nullptr);
    ASSERT_TRUE(events->started());
    Preflight& preflight = services->jobs()->preflight();
    ASSERT_TRUE(preflight.ask);

    struct Case {
        PreflightKind kind;
        QString press; // empty: a click outside (which does not close it), then Escape
        PreflightAnswer answer;
    };
    const QList<Case> cases = {
        {PreflightKind::veryLarge, "Continue", PreflightAnswer::proceed},
        {PreflightKind::veryLarge, "Cancel", PreflightAnswer::cancel},
        {PreflightKind::veryLarge, QString(), PreflightAnswer::cancel},
        {PreflightKind::lowSpace, "Cancel", PreflightAnswer::cancel},
        {PreflightKind::lowSpace, "Clear temporary files", PreflightAnswer::clearTemp},
    };
    for (const Case& c : cases) {
        PreflightProblem problem;
        problem.kind = c.kind;
        // 5 << 20 is 5242880 and 1 << 20 is 1048576, so the need exceeds what is available.
        problem.needed = 5 << 20;
        problem.available = 1 << 20;
        // The dialog must already be up when ask returns, since it is looked for with no events
        // processed in between. The task is run to its end only after the dialog has been
        // answered.
        auto asking = preflight.ask(problem);
        QDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        if (c.press.isEmpty()) {
            DialogOverlay* overlay = DialogOverlay::hostOf(d);
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
            EXPECT_EQ(dialog(), d);
            d->reject();
        } else {
            QPushButton* b = buttonOf(d, c.press);
            ASSERT_NE(b, nullptr) << c.press.toStdString();
            b->click();
        }
        EXPECT_EQ(runTask(std::move(asking)), c.answer);
    }
}

TEST_F(JobEventsTest, AJobFailingAwayLeavesANoticeThatOpensTheTaskList)
{
    QObject closedScreen;
    SubmitOptions options;
    options.owner = &closedScreen; // never a route on the navigator
    auto job = services->jobs()->submit<void>("Repair PDF", [](JobReport, std::shared_ptr<CancelToken>) { return failLater(); },
                                              options);
    EXPECT_ANY_THROW(runTask(std::move(job)));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Repair PDF failed"); }, 2000));
    ASSERT_NE(snackAction(), nullptr);
    EXPECT_EQ(snackAction()->text(), QStringLiteral("View"));
    snackAction()->click();
    QApplication::processEvents();
    EXPECT_EQ(topName(), QString::fromLatin1(TasksScreen::routeName));
}
