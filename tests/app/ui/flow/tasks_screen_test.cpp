/*
 * Drives the task list with real jobs run by the job manager and reads what its cards show while
 * those jobs wait, run, finish, fail or are cancelled. The coroutines at the top are the jobs'
 * work: some loop until the fixture's release flag is set, others write a small file into the
 * library and may attach a summary. The tests submit them, wait until the list has caught up, then
 * look up cards by object name and job id. The later tests switch the language while the list is
 * open, and set the locale back at their end because titles and summaries are compared as text.
 */
#include "flow_fixture.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "ui/flow/tasks_screen.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include "../kit/kit_fixture.h"

#include <QProgressBar>

#include <algorithm>

using namespace orvel;
using namespace orvel::testing;

namespace {

using Token = std::shared_ptr<CancelToken>;

// Polls release every 10 ms. With a total of 10 it reports 1, 2 and so on up to 9 and then stays
// there, because the count is capped at total - 1 and so never looks complete while the job is
// held. Without a total it reports nothing. A cancelled job leaves through the exception from
// checkCancelled, not by returning.
JobTask<void> waitFor(bool* release, JobContext job, std::optional<qint64> total)
{
    qint64 done = 0;
    while (!*release) {
        if (total) {
            job.report(JobProgress{std::min(++done, *total - 1), *total, std::nullopt, JobStep::page});
        }
        JobTask<void> nap = jobSleep(std::chrono::milliseconds(10));
        co_await std::move(nap);
        job.checkCancelled();
    }
}

// Sets no summary itself; callers that want one add it once this has finished. The file is on disk
// before the closing nap begins, so the job stays active for about a second after its output
// exists.
JobTask<void> makeFile(StorageService* storage, QString name, JobContext job)
{
    const NewFileOptions options{true, true, job};
    JobTask<QString> naming = storage->newFile(name, QStringLiteral("PDFs"), options);
    const QString target = co_await std::move(naming);
    JobTask<QString> writing = writeBytesAtomic(target, QByteArray(4000, 'x'));
    co_await std::move(writing);
    JobTask<void> nap = jobSleep(std::chrono::milliseconds(1050)); // long enough to be kept
    co_await std::move(nap);
}

// The summary callback ignores the catalogue it is handed and gives back the same text, so this
// summary reads the same in every language.
JobTask<void> makeSummarisedFile(StorageService* storage, QString name, QString summary, JobContext context)
{
    JobTask<void> making = makeFile(storage, name, context);
    co_await std::move(making);
    context.setSummary([summary](const AppLocalizations&) { return summary; });
}

// Keeps the number of parts instead of a finished sentence. The sentence is made from whichever
// catalogue is passed to the callback, which is what lets it change with the language.
JobTask<void> makePhrasedFile(StorageService* storage, QString name, int parts, JobContext context)
{
    JobTask<void> making = makeFile(storage, name, context);
    co_await std::move(making);
    context.setSummary([parts](const AppLocalizations& l10n) { return l10n.pdfSplitSummary(parts); });
}

// Fails only after 1050 ms, the same span makeFile waits so that its job is kept in the list.
JobTask<void> failTaskLater()
{
    JobTask<void> nap = jobSleep(std::chrono::milliseconds(1050));
    co_await std::move(nap);
    throw std::runtime_error("The file is damaged.");
}

class TasksScreenTest : public FlowAppTest {
protected:
    // Events are processed once after the push, before the page is used. The result is null if the
    // top page does not hold a TasksScreen, so the tests assert on it first.
    TasksScreen* openList()
    {
        navigator()->push(TasksScreen::route());
        QApplication::processEvents();
        return qobject_cast<TasksScreen*>(navigator()->top()->content());
    }
    // Searches the widget tree on each call. Call it again after a rebuild or a language switch
    // instead of holding on to cards found earlier.
    QList<QWidget*> cards(TasksScreen* s) const { return s->findChildren<QWidget*>(QStringLiteral("task-card")); }
    // Gives an empty string both for an empty label and for a missing one, so comparing with an
    // empty string does not tell the two apart.
    static QString text(QWidget* w, const char* name)
    {
        auto* label = w->findChild<KitLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    // Matches on the jobId property the card carries, not on its position, so a job can be
    // followed while others come and go. Null when the job has no card.
    QWidget* cardOf(TasksScreen* s, qint64 id) const
    {
        for (QWidget* c : cards(s)) {
            if (c->property("jobId").toLongLong() == id) {
                return c;
            }
        }
        return nullptr;
    }
    // Jobs hold a pointer to this flag and read it between naps, so it lives in the fixture, which
    // outlasts the test body.
    bool release = false;
};

} // namespace

// Checks both sides of each limit: 599 gives one column and 600 two, 1299 still two and 1300
// three. With the second argument true, even a width of 1600 stays at one.
TEST(TasksScreenRules, ColumnsByWidth)
{
    EXPECT_EQ(TasksScreen::columnsFor(599), 1);
    EXPECT_EQ(TasksScreen::columnsFor(600), 2);
    EXPECT_EQ(TasksScreen::columnsFor(1299), 2);
    EXPECT_EQ(TasksScreen::columnsFor(1300), 3);
    EXPECT_EQ(TasksScreen::columnsFor(1600, true), 1);
}

TEST_F(TasksScreenTest, ListsActiveAndFinishedJobsWithTheirActions)
{
    TasksScreen* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->findChild<QWidget*>("tasks-empty"), nullptr);
    EXPECT_FALSE(list->clearFinishedButton()->isEnabled());

    JobManager* jobs = services->jobs();
    StorageService* storage = services->storage();
    auto made =
        jobs->submit<void>("Merge PDFs", [storage](JobContext job) { return makeFile(storage, "merged.pdf", job); });
    auto broken = jobs->submit<void>("Repair PDF", [](JobReport, Token) { return failTaskLater(); });
    bool* r = &release;
    auto counted = jobs->submit<void>("Split PDF", [r](JobContext job) { return waitFor(r, job, 10); });
    auto unknown = jobs->submit<void>("Rotate PDF", [r](JobContext job) { return waitFor(r, job, {}); });
    // The manager lists the newest job first: index 0 is Rotate, 1 Split, 2 Repair and 3 Merge.
    // The indexes below rely on this order.
    ASSERT_TRUE(waitUntil([&] { return jobs->jobs().size() == 4 && cards(list).size() == 4; }, 2000));
    // Three run, the fourth waits in the queue.
    const qint64 queuedId = jobs->jobs()[0]->id;
    EXPECT_EQ(jobs->jobs()[0]->status, JobStatus::queued);
    QWidget* queued = cardOf(list, queuedId);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->findChild<QProgressBar*>("task-bar")->value(), 0);
    EXPECT_EQ(text(queued, "task-elapsed"), QString());
    EXPECT_FALSE(list->clearFinishedButton()->isEnabled());

    // Merge and Repair end by themselves after about a second, while Split and Rotate are held by
    // release, which leaves two active. A place freed by the first two goes to Rotate, whose
    // status is waited for next.
    ASSERT_TRUE(waitUntil([&] { return jobs->activeCount() == 2; }, 4000));
    ASSERT_TRUE(waitUntil([&] { return jobs->job(queuedId)->status == JobStatus::running; }, 2000));
    orvel::testing::runTask(std::move(made));
    EXPECT_THROW(orvel::testing::runTask(std::move(broken)), std::runtime_error);
    // Split has a known total of 10, so its card gets a percentage. The card is looked up again on
    // each try and checked for null before its text is read.
    ASSERT_TRUE(waitUntil([&] { return cardOf(list, jobs->jobs()[1]->id)
                                          && !text(cardOf(list, jobs->jobs()[1]->id), "task-percent").isEmpty(); },
                          2000));
    EXPECT_TRUE(list->clearFinishedButton()->isEnabled());
    // A job without a known total: no percentage, an indeterminate bar.
    QWidget* rotating = cardOf(list, queuedId);
    EXPECT_EQ(text(rotating, "task-percent"), QString());
    EXPECT_EQ(rotating->findChild<QProgressBar*>("task-bar")->maximum(), 0);
    EXPECT_TRUE(text(rotating, "task-elapsed").startsWith("Elapsed: "));

    QWidget* done = cardOf(list, jobs->jobs()[3]->id);
    // makeFile gave no summary, so the card falls back to the name of the output file.
    EXPECT_EQ(text(done, "task-summary"), QStringLiteral("merged.pdf"));
    EXPECT_NE(done->findChild<QPushButton*>("task-open"), nullptr);
    QWidget* failed = cardOf(list, jobs->jobs()[2]->id);
    ASSERT_TRUE(jobs->jobs()[2]->error);
    EXPECT_EQ(text(failed, "task-error"), *jobs->jobs()[2]->error);
    EXPECT_TRUE(text(failed, "task-elapsed").startsWith("Elapsed: "));

    // Screenshots in light and dark, while two jobs run.
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        orvel::testing::runTask(services->theme()->setMode(mode));
        EXPECT_TRUE(waitForTheme(app));
        list->rebuild();
        QApplication::processEvents();
        const QImage shot = keepScreenshot(
            scope.get(), mode == ThemeMode::dark ? QStringLiteral("tasks-dark") : QStringLiteral("tasks-light"));
        EXPECT_TRUE(hasContent(shot));
    }

    // A deleted output: "File removed" and no buttons.
    QFile::remove(jobs->jobs()[3]->outputs.first());
    list->rebuild();
    // Fetched again because the card found before the rebuild may no longer be the one on screen.
    done = cardOf(list, jobs->jobs()[3]->id);
    EXPECT_NE(done->findChild<KitLabel*>("task-removed"), nullptr);
    EXPECT_EQ(done->findChild<QPushButton*>("task-open"), nullptr);

    // Cancel from the card; clear the finished ones.
    cardOf(list, queuedId)->findChild<QPushButton*>("task-cancel")->click();
    // Cancelling comes before release is set. When Rotate's nap ends it meets checkCancelled
    // before the loop looks at the flag again, so it ends by throwing, while Split sees the flag
    // and finishes normally.
    EXPECT_EQ(jobs->job(queuedId)->status, JobStatus::cancelled);
    release = true;
    orvel::testing::runTask(std::move(counted));
    EXPECT_ANY_THROW(orvel::testing::runTask(std::move(unknown)));
    // Both held jobs have been run to their end by now, so clearing the finished ones must leave
    // the list empty.
    list->clearFinishedButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(jobs->jobs().isEmpty());
    EXPECT_NE(list->findChild<QWidget*>("tasks-empty"), nullptr);
}

TEST_F(TasksScreenTest, ATaskOfAToolFollowsTheLanguageOnScreenAndKeepsItsSummaryWhole)
{
    TasksScreen* list = openList();
    ASSERT_NE(list, nullptr);
    StorageService* storage = services->storage();
    SubmitOptions options;
    // The title handed to submit is a plain string in the language of that moment. The tool id is
    // what lets the card find its title again in another language.
    options.toolId = ToolId::mergePdf;
    const QString summary = QStringLiteral("Combined 3 PDFs into one.\nThe pages keep the order they were given in, "
                                           "and every bookmark and link of the three files is kept where it pointed.");
    orvel::testing::runTask(services->jobs()->submit<void>(
        AppTool::byId(ToolId::mergePdf).title(),
        [storage, summary](JobContext context) { return makeSummarisedFile(storage, "merged.pdf", summary, context); },
        options));
    ASSERT_TRUE(waitUntil([&] { return cards(list).size() == 1; }, 2000));
    EXPECT_EQ(text(cards(list).first(), "task-title"), QStringLiteral("Merge PDFs"));
    // The first line and the second, wrapped once: three lines of room.
    auto* shown = cards(list).first()->findChild<KitLabel*>(QStringLiteral("task-summary"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), summary);
    // The text has a line break and a long second line, so the label must ask for at least three
    // lines' height at its present width; less would cut the summary.
    EXPECT_GE(shown->heightForWidth(shown->width()), int(kit::textHeight(shown->style(), 3)));

    orvel::testing::runTask(services->locale()->setLocale(Locale(QStringLiteral("de"))));
    const QString german = AppTool::byId(ToolId::mergePdf).title(*app->catalogue());
    // If both titles were equal, the wait below would pass without any change of language.
    ASSERT_NE(german, QStringLiteral("Merge PDFs"));
    // The list may be empty for a moment while it is refreshed, and first() must not be called on
    // an empty list, so the size is tested first on every try.
    EXPECT_TRUE(waitUntil([&] { return !cards(list).isEmpty() && text(cards(list).first(), "task-title") == german; }, 2000));
    orvel::testing::runTask(services->locale()->setLocale(std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return !cards(list).isEmpty() && text(cards(list).first(), "task-title") == "Merge PDFs"; }, 2000));
}

TEST_F(TasksScreenTest, ASummaryGivenInTheCataloguesWordsFollowsTheLanguageAndAGivenTextStays)
{
    TasksScreen* list = openList();
    ASSERT_NE(list, nullptr);
    StorageService* storage = services->storage();
    const QString given = QStringLiteral("Checked by hand.");
    orvel::testing::runTask(
        services->jobs()->submit<void>(QStringLiteral("Given"), [storage, given](JobContext context) {
            return makeSummarisedFile(storage, "given.pdf", given, context);
        }));
    orvel::testing::runTask(services->jobs()->submit<void>(QStringLiteral("Phrased"), [storage](JobContext context) {
        return makePhrasedFile(storage, "parts.pdf", 3, context);
    }));
    ASSERT_TRUE(waitUntil([&] { return cards(list).size() == 2; }, 2000));
    // Sorted so that the comparison depends on the texts alone and not on the order of the cards.
    const auto summaries = [&] {
        QStringList all;
        for (QWidget* card : cards(list)) {
            all << text(card, "task-summary");
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    const QString english = app->catalogue()->pdfSplitSummary(3);
    EXPECT_EQ(summaries(), (QStringList{given, english}));

    orvel::testing::runTask(services->locale()->setLocale(Locale(QStringLiteral("de"))));
    const QString german = app->catalogue()->pdfSplitSummary(3);
    ASSERT_NE(german, english);
    QStringList expected{given, german};
    // Sorted again because the German sentence may fall on the other side of the given text than
    // the English one did.
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(waitUntil([&] { return summaries() == expected; }, 2000)) << summaries().join('|').toStdString();
    orvel::testing::runTask(services->locale()->setLocale(std::nullopt));
}

// Nothing is named or written until release is set, so a test can change the language while the
// job is running and has no output yet.
JobTask<void> makeFileWhenReleased(StorageService* storage, bool* release, QString summary, JobContext context)
{
    JobTask<void> waiting = waitFor(release, context, {});
    co_await std::move(waiting);
    JobTask<void> making = makeSummarisedFile(storage, QStringLiteral("late.pdf"), summary, context);
    co_await std::move(making);
}

TEST_F(TasksScreenTest, ALanguageSwitchDuringAJobLosesNothing)
{
    TasksScreen* list = openList();
    ASSERT_NE(list, nullptr);
    StorageService* storage = services->storage();
    bool* r = &release;
    const QString given = QStringLiteral("Checked by hand.");
    SubmitOptions options;
    options.toolId = ToolId::mergePdf;
    auto running = services->jobs()->submit<void>(
        AppTool::byId(ToolId::mergePdf).title(),
        [storage, r, given](JobContext context) { return makeFileWhenReleased(storage, r, given, context); }, options);
    // The job must be running, not just submitted, before the language changes; otherwise the
    // switch would not fall in the middle of it.
    ASSERT_TRUE(waitUntil([&] { return services->jobs()->runningCount() == 1 && cards(list).size() == 1; }, 2000));

    orvel::testing::runTask(services->locale()->setLocale(Locale(QStringLiteral("de"))));
    const QString german = AppTool::byId(ToolId::mergePdf).title(*app->catalogue());
    EXPECT_TRUE(waitUntil([&] { return !cards(list).isEmpty() && text(cards(list).first(), "task-title") == german; }, 2000));
    // The same job must still be held here, neither ended nor cancelled by the switch. Only then
    // is it released, so its file and summary are made entirely after the language changed.
    ASSERT_EQ(services->jobs()->runningCount(), 1);

    release = true;
    orvel::testing::runTask(std::move(running));
    const auto job = services->jobs()->jobs().first();
    EXPECT_EQ(job->status, JobStatus::done);
    ASSERT_EQ(job->outputs.size(), 1);
    EXPECT_TRUE(QFile::exists(job->outputs.first()));
    EXPECT_TRUE(waitUntil([&] { return !cards(list).isEmpty() && text(cards(list).first(), "task-summary") == given; }, 2000));
    orvel::testing::runTask(services->locale()->setLocale(std::nullopt));
}
