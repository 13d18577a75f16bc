// The tool-run road as a user walks it, on the whole window with a real job.
#include "flow_fixture.h"

#include "core/formatters.h"
#include "services/library/library_service.h"
#include "services/library/zip_service.h"
#include "services/platform/share_service.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/tasks_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/status_pill.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/workspace_controller.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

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
        setToolScreen(ToolId::compressPdf,
                      [g, s](const ToolScreenRequest& r) { return new GatedToolScreen(g, s, r.input); });
        setToolScreen(ToolId::mergePdf, [](const ToolScreenRequest& r) { return new ToolPlaceholderScreen(r.tool); });
    }
    void TearDown() override
    {
        setToolScreen(ToolId::compressPdf, {});
        setToolScreen(ToolId::mergePdf, {});
        // Opening a file made it the process's open document.
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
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

    // The sheet of the current route, once one of kind is shown.
    QDialog* currentSheet(const char* kind) const
    {
        QDialog* found = nullptr;
        waitUntil(
            [&] {
                QDialog* d = errorDialog();
                found = d && d->property("orvelSheetKind").toString() == QLatin1String(kind) ? d : nullptr;
                return found != nullptr;
            },
            3000);
        return found;
    }

    static QPushButton* buttonOf(QWidget* root, const QString& text)
    {
        for (auto* b : root->findChildren<QPushButton*>()) {
            if (b->text() == text || b->text().startsWith(text + QStringLiteral("  "))) {
                return b;
            }
        }
        return nullptr;
    }

    // Runs the compress screen on a fresh input to its done sheet.
    DoneSheet* doneSheetOfARun(GatedToolScreen*& screen)
    {
        screen = openCompress(writeInput(QStringLiteral("report.pdf"), 2000000));
        if (!screen) {
            return nullptr;
        }
        gate.released = true;
        screen->start();
        waitUntil([&] { return screen->scope()->sheet() != nullptr; }, 3000);
        return screen->scope()->sheet();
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
    EXPECT_TRUE(scope->toolInput().pending().isEmpty());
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
    // The task list lies on home; the tool's tab still holds the page over it.
    navigator()->pop();
    app->workspace()->showTab(0);
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return screen->scope()->sheet() && screen->scope()->sheet()->sizes(); }, 3000));
    DoneSheet* sheet = screen->scope()->sheet();
    EXPECT_FALSE(screen->busy().busy());
    EXPECT_EQ(sheet->sizeText(), formatBytes(2000000) + QStringLiteral(" → ") + formatBytes(500000));
    EXPECT_EQ(text(sheet, "done-name"), QStringLiteral("small.pdf"));
    EXPECT_EQ(text(sheet, "done-location"), QStringLiteral("Saved in Files"));
    // Compress is the tool itself, so it is not offered again; Sign and
    // Protect have no screen here, so they are not offered either.
    QStringList chips;
    for (const auto& next : sheet->nexts()) {
        chips << next.label;
    }
    EXPECT_EQ(chips, QStringList{"Merge"});
    QStringList shown;
    for (auto* chip : sheet->findChildren<QAbstractButton*>(QStringLiteral("done-next"))) {
        shown << chip->text();
    }
    EXPECT_EQ(shown, chips);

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
    drainEvents(); // what is queued has run: no wrong error dialog
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(services->jobs()->jobs()[0]->status, JobStatus::cancelled);
    gate.released = true;
    settleWindow();
}

TEST_F(ToolRunFlowTest, TheDoneSheetMovesSharesOpensAndStartsTheNextToolOnTheMovedFile)
{
    runTask(services->library()->createFolder(QStringLiteral("Work")));
    GatedToolScreen* screen = nullptr;
    DoneSheet* sheet = doneSheetOfARun(screen);
    ASSERT_NE(sheet, nullptr);
    const QString made = sheet->files().first();
    ASSERT_TRUE(QFile::exists(made));

    // Move: the folder picker, then the file is in the chosen folder of the library.
    auto* overflow = sheet->findChild<QToolButton*>(QStringLiteral("done-overflow"));
    ASSERT_NE(overflow, nullptr);
    QAction* move = overflow->menu()->findChild<QAction*>(QStringLiteral("move"));
    ASSERT_NE(move, nullptr);
    move->trigger();
    QDialog* picker = currentSheet("folderPicker");
    ASSERT_NE(picker, nullptr);
    buttonOf(picker, QStringLiteral("Work"))->click();
    const QString moved =
        QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("My Folders/Work/small.pdf"));
    ASSERT_TRUE(waitUntil([&] { return sheet->files() == QStringList{moved}; }, 3000));
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_FALSE(QFile::exists(made));
    const auto listed = runTask(services->library()->entryFor(moved));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->file.folder, QStringLiteral("My Folders/Work"));
    // The line names the folder once the library has looked it up, a moment
    // after the sheet holds the moved file.
    EXPECT_TRUE(waitUntil([&] { return text(sheet, "done-location") == QStringLiteral("Saved in Work"); }, 3000))
        << text(sheet, "done-location").toStdString();

    // Share hands the moved file to the share sheet; copying its path is carried out.
    QStringList offered;
    services->share()->shareSheet = [&offered](QStringList files) -> QCoro::Task<SharePlugin::Choice> {
        offered = files;
        co_return SharePlugin::Choice::copyPath;
    };
    sheet->findChild<QPushButton*>(QStringLiteral("done-share"))->click();
    ASSERT_TRUE(
        waitUntil([&] { return QGuiApplication::clipboard()->text() == QDir::toNativeSeparators(moved); }, 2000));
    EXPECT_EQ(offered, QStringList{moved});

    // Open reaches the navigator through openFile: the document's viewer with the file, now the open document.
    sheet->findChild<QPushButton*>(QStringLiteral("done-open"))->click();
    QApplication::processEvents();
    EXPECT_EQ(topName(), QStringLiteral("/document"));
    auto* viewer = qobject_cast<ToolPlaceholderScreen*>(navigator()->top()->content());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->tool().id, ToolId::pdfViewer);
    EXPECT_EQ(desktopCurrentFile().value(), moved);
    EXPECT_TRUE(openDocuments().contains(moved));
    navigator()->pop();
    QApplication::processEvents();

    // A follow-up chip opens its tool with the moved file handed over.
    QAbstractButton* merge = nullptr;
    for (auto* chip : sheet->findChildren<QAbstractButton*>(QStringLiteral("done-next"))) {
        merge = chip->text() == QStringLiteral("Merge") ? chip : merge;
    }
    ASSERT_NE(merge, nullptr);
    merge->click();
    QApplication::processEvents();
    EXPECT_EQ(topName(), QStringLiteral("/tool/mergePdf"));
    EXPECT_EQ(scope->toolInput().pending(), QStringList{moved});
    navigator()->pop();
    QApplication::processEvents();
}

TEST_F(ToolRunFlowTest, SeveralOutputsAreSavedAsOneZipOfTheLibrary)
{
    const QString root = services->storage()->libraryRoot();
    const QString a = writeSizedFile(QDir(root).filePath(QStringLiteral("a.pdf")), 1200);
    const QString b = writeSizedFile(QDir(root).filePath(QStringLiteral("b.pdf")), 800);
    QByteArray saved;
    QString savedName;
    services->share()->saveFunction = [&](QString, QString name,
                                          QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
        savedName = name;
        saved = bytes;
        co_return QStringLiteral("file:///home/user/Downloads/") + name;
    };
    DoneRequest request;
    request.outputs = {a, b};
    request.zipName = QStringLiteral("batch");
    auto* sheet = new DoneSheet(request);
    navigator()->push(new Route(QStringLiteral("/result"), sheet));
    QApplication::processEvents();
    QPushButton* zip = sheet->findChild<QPushButton*>(QStringLiteral("done-save"));
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->text(), QStringLiteral("Save ZIP"));
    zip->click();
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 5000));
    EXPECT_TRUE(savedName.startsWith(QStringLiteral("batch")));
    EXPECT_TRUE(savedName.endsWith(QStringLiteral(".zip")));
    EXPECT_TRUE(saved.startsWith("PK"));
    EXPECT_TRUE(saved.contains("a.pdf"));
    EXPECT_TRUE(saved.contains("b.pdf"));
    ASSERT_TRUE(waitUntil([&] { return snackText().contains(savedName); }, 2000));
}

namespace {

// A value after the gate opens; the first failFirst runs fail.
JobTask<int> gatedValue(Gate* gate, int value, JobContext job)
{
    JobTask<void> passing = passGate(gate, job);
    co_await std::move(passing);
    co_return value;
}

} // namespace

// A result kept only for unchanged inputs is dropped by an edit made while
// its job ran; a result taken is not, from a retried run either.
TEST_F(ToolRunFlowTest, AnEditWhileAJobRunsDropsAKeptResultButNotATakenOne)
{
    GatedToolScreen* screen = openCompress(writeInput(QStringLiteral("scan.pdf"), 1000));
    ASSERT_NE(screen, nullptr);
    QPointer<GatedToolScreen> held(screen);
    const struct {
        const char* how;
        bool taking;
        int failFirst;
        std::optional<int> shown;
    } cases[] = {
        {"kept", false, 0, std::nullopt},
        {"taken", true, 0, 7},
        {"taken after a retry", true, 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        gate = Gate{};
        gate.failFirst = c.failFirst;
        Gate* g = &gate;
        std::optional<int> shown;
        std::function<JobTask<int>(JobContext)> start = [g](JobContext job) { return gatedValue(g, 7, job); };
        std::function<void(int)> show = [&shown](int value) { shown = value; };
        QCoro::Task<bool> running =
            c.taking ? screen->busy().runTaking(start, show) : screen->busy().runKeeping(start, show);
        ASSERT_TRUE(waitUntil([&] { return gate.runs == 1; }, 3000));
        if (c.failFirst > 0) {
            gate.released = true;
            ASSERT_TRUE(waitUntil([&] { return errorDialog() != nullptr; }, 3000));
            QPushButton* retry = buttonOf(errorDialog(), currentL10n()->smRetry());
            ASSERT_NE(retry, nullptr);
            gate.released = false;
            retry->click();
            ASSERT_TRUE(waitUntil([&] { return gate.runs == 2; }, 3000));
        }
        // The edit comes while the run that completes waits.
        screen->busy().edited();
        gate.released = true;
        ASSERT_TRUE(waitUntil([&] { return !screen->busy().busy() && shown == c.shown; }, 3000));
        drainEvents();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(errorDialog(), nullptr);
    }
    ASSERT_TRUE(held);
}
