// The one-PDF tool frame on a small tool of its own: a text stamped on every
// page through the real PDF service, with a text option and a switch.
#include "pdf_screen_fixture.h"

#include "l10n/app_localizations.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"

#include "support/image_pdf_fixture.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <vector>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The smallest tool that uses the whole frame. Its options report changes through edited(),
// validate() can refuse a run, capture() keeps the text and operation() turns it into a request.
// operation() reads captured, so capture() has to run first.
class StampScreen : public SinglePdfToolState {
public:
    explicit StampScreen(ToolInput* input)
        : SinglePdfToolState(ToolId::textWatermark, &AppLocalizations::pdfWatermarkAdd, input)
    {
    }

    // Stays null until buildOptions() runs; the test without a PDF relies on that to see that no
    // options were built.
    QLineEdit* field = nullptr;
    // An option of the request: a "!" after the stamp.
    QCheckBox* loud = nullptr;
    // The stamp text as it was when the run was captured; operation() uses this copy and not the
    // field.
    QString captured;

protected:
    QList<QWidget*> buildOptions() override
    {
        field = new QLineEdit(QStringLiteral("FRAME"));
        // textEdited fires for typing but not for setText(), so the tests can put a text in the
        // field without counting as a user's edit. The toggled signal below fires for both.
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { edited(); });
        loud = new QCheckBox(QStringLiteral("Loud"));
        QObject::connect(loud, &QCheckBox::toggled, this, [this] { edited(); });
        return {field, loud};
    }
    std::optional<QString> validate() const override
    {
        // Returns the message to show, or nothing when the run may go on. Trimming makes a stamp
        // of spaces count as empty.
        return field->text().trimmed().isEmpty() ? std::optional<QString>(QStringLiteral("Type a stamp.")) : std::nullopt;
    }
    void capture() override { captured = field->text(); }
    // Reads every option now and stores it in the request. The returned function holds only that
    // copy and the service pointer, never the screen, so a queued job can start after the screen
    // is gone and is not touched by later changes.
    Operation operation(QString file, InputPasswords passwords) override
    {
        TextWatermarkRequest request;
        request.input = std::move(file);
        request.passwords = std::move(passwords);
        request.text = captured + (loud->isChecked() ? QStringLiteral("!") : QString());
        request.corner = sheaf::PdfCorner::topLeft;
        request.fontSize = 20;
        request.opacity = 1;
        request.rotation = 0;
        PdfService* service = pdf();
        return [service, request](JobContext context) { return stamp(service, request, std::move(context)); };
    }

private:
    // Static, with its arguments taken by value, because a coroutine outlives the call that starts
    // it: its frame keeps the request and has no pointer back to the screen.
    static JobTask<ToolResult> stamp(PdfService* service, TextWatermarkRequest request, JobContext context)
    {
        JobTask<ToolResult> stamping = runTextWatermark(service, request, std::move(context));
        ToolResult result = co_await std::move(stamping);
        const QString text = request.text;
        // The closure owns its copy of the text, since the summary is produced from the result
        // after this coroutine and its request have ended.
        result.summary = [text](const AppLocalizations&) { return QStringLiteral("Stamped ") + text; };
        co_return result;
    }
};

class SinglePdfToolStateTest : public PdfScreenTest {
protected:
    // Drops files on target as a file manager does.
    static void dropOn(QWidget* target, const QStringList& files)
    {
        QList<QUrl> urls;
        for (const QString& file : files) {
            urls << QUrl::fromLocalFile(file);
        }
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        // Qt delivers a drop only to a widget that accepted the drag first, so the enter event is
        // sent and checked before the drop. Both are handled inside sendEvent(), which lets the
        // mime data live on the stack.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
    }

    // The dialog of kind on top of the window, or null.
    QDialog* shownDialog(const char* kind) const
    {
        for (auto* overlay : app->window()->findChildren<DialogOverlay*>()) {
            QDialog* d = overlay->dialog();
            // Several overlays can exist at once, so being current is tested together with the
            // kind; a dialog covered by another one is not returned.
            if (overlay->isCurrent() && d && d->property("orvelDialogKind").toString() == QLatin1String(kind)) {
                return d;
            }
        }
        return nullptr;
    }
    // The same, once one is up.
    QDialog* dialogOf(const char* kind)
    {
        QDialog* found = nullptr;
        // The condition stores what it finds, so the dialog that ended the wait is the one
        // returned. After ten seconds without one the result is null, which callers have to check.
        waitUntil([&] { return (found = shownDialog(kind)) != nullptr; }, 10000);
        return found;
    }
    static QString textOf(QDialog* dialog, const char* part)
    {
        auto* label = dialog ? dialog->findChild<QLabel*>(QString::fromLatin1(part)) : nullptr;
        // A missing dialog or label gives an empty string, so the caller's comparison fails
        // instead of crashing.
        return label ? label->text() : QString();
    }
    static QStringList buttonsOf(QDialog* dialog)
    {
        QStringList labels;
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            labels << button->text();
        }
        return labels;
    }
    // Clicks the first button with exactly this label and returns at once, as the click may close
    // the dialog whose buttons are being walked. A missing label fails the test.
    static void press(QDialog* dialog, const QString& label)
    {
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == label) {
                button->click();
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }
    // Keeps the window as it is now in ORVEL_SCREENSHOT_DIR as name.png.
    QImage shot(const QString& name) { return keepScreenshot(scope.get(), name); }
    // Answers the password prompt on top with password.
    void enterPassword(const QString& expectedMessage, const QString& password)
    {
        QDialog* prompt = dialogOf("prompt");
        ASSERT_NE(prompt, nullptr);
        shot(QStringLiteral("pdf_password_prompt_") + QString::number(++prompts));
        EXPECT_EQ(textOf(prompt, "orvelDialogTitle"), QStringLiteral("This PDF is protected with a password."));
        EXPECT_EQ(textOf(prompt, "orvelDialogContent"), expectedMessage);
        auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        typeInto(field, password);
        press(prompt, QStringLiteral("Continue"));
        // Compares against this very prompt, so the wait ends when it closes and also when a new
        // prompt replaces it, as happens after a wrong password.
        ASSERT_TRUE(waitUntil([&] { return shownDialog("prompt") != prompt; }, 10000))
            << "the password question stayed open";
    }

    void SetUp() override
    {
        PdfScreenTest::SetUp();
        // Puts the small tool in place of the real watermark screen; openScreen() for that tool id
        // then builds a StampScreen. TearDown() registers the usual screens again.
        setToolScreen(ToolId::textWatermark, [](const ToolScreenRequest& r) { return new StampScreen(r.input); });
    }
    void TearDown() override
    {
        *heldSlots.released = true;
        // The held slots were released just above. Without that, a test that stopped early would
        // leave its holders active and this wait could not reach zero.
        EXPECT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 20000))
            << services->jobs()->activeCount() << " jobs still running";
        PdfScreenTest::TearDown();
        registerPdfToolScreens();
    }

    // Fills every run slot with work owned by the page below the tool.
    void holdEverySlot() { heldSlots.holdAll(*services->jobs(), navigator()->top()); }

    // Gives the first job with this title, or null. Tests that hold the slots need it because the
    // holders are in the same list, so an index would not single out the tool's job.
    std::shared_ptr<const Job> jobTitled(const QString& title) const
    {
        for (const auto& job : services->jobs()->jobs()) {
            if (job->title == title) {
                return job;
            }
        }
        return nullptr;
    }

    // Numbers the password screenshots, so a second prompt in the same test does not overwrite the
    // first.
    int prompts = 0;
    HeldSlots heldSlots;
};

} // namespace

TEST_F(SinglePdfToolStateTest, APreselectedPdfRunsAsAJobAndShowsItsResultUntilTheNextEdit)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 2);
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->file(), input);
    EXPECT_EQ(screen->fileSlot()->options().files, QStringList{input});
    ASSERT_NE(screen->field, nullptr);
    EXPECT_TRUE(screen->field->isVisible());
    EXPECT_TRUE(screen->primaryButton()->isEnabled());

    // A failing check: its message, and no job.
    screen->field->setText(QStringLiteral("   "));
    // The button stays enabled for a bad option: the check happens on the click and answers with a
    // notice.
    screen->primaryButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Type a stamp."));
    EXPECT_EQ(jobCount(), 0);

    screen->field->setText(QStringLiteral("FRAME"));
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("report-watermarked.pdf"));
    EXPECT_TRUE(pagesOf(output).contains(QStringLiteral("FRAME")));
    auto jobs = services->jobs()->jobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0]->title, QStringLiteral("Text watermark"));
    EXPECT_EQ(jobs[0]->subtitle, QStringLiteral("report.pdf"));
    EXPECT_EQ(jobs[0]->summary, QStringLiteral("Stamped FRAME"));
    EXPECT_EQ(jobs[0]->toolId, ToolId::textWatermark);

    DoneSheet* sheet = doneSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->request().outputs, QStringList{output});
    EXPECT_EQ(sheet->request().message, QStringLiteral("Stamped FRAME"));
    // Derived from the tool title, Text watermark, in lower case with a dash for the space.
    EXPECT_EQ(sheet->request().zipName, QStringLiteral("text-watermark"));

    // Typing in the option drops the result.
    QTest::keyClick(screen->field, Qt::Key_X);
    QApplication::processEvents();
    EXPECT_TRUE(screen->outputs().isEmpty());
    EXPECT_FALSE(screen->summary().has_value());
    drainEvents(); // what is queued has run: no wrong done sheet
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
}

TEST_F(SinglePdfToolStateTest, WithoutAPdfTheOptionsAreHiddenUntilOneIsChosen)
{
    const QString image = path(QStringLiteral("photo.png"));
    QImage(20, 20, QImage::Format_RGB32).save(image);
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, image);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->file().has_value());
    // The option widgets do not exist yet, rather than being built and hidden.
    EXPECT_EQ(screen->field, nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_TRUE(screen->fileSlot()->options().files.isEmpty());
    EXPECT_EQ(screen->fileSlot()->options().label, currentL10n()->pdfRotateChoosePdf());
    // The handed-over picture is refused at once, not when Run is pressed.
    const QString refused = QStringLiteral("Wrong kind of file · Choose a PDF");
    EXPECT_EQ(snackText(), refused);
    shot(QStringLiteral("pdf_wrong_kind_refused"));

    // So is a picture dropped on the slot; a dropped PDF is taken.
    NoticeHost::of(app)->hideCurrent();
    // The first notice was hidden just above. Both refusals use the same words, so otherwise the
    // old notice could pass for the new one.
    dropOn(screen->fileSlot(), {image});
    EXPECT_EQ(snackText(), refused);
    EXPECT_FALSE(screen->file().has_value());
    const QString dropped = makePdf(QStringLiteral("dropped.pdf"), 1);
    dropOn(screen->fileSlot(), {dropped});
    EXPECT_EQ(screen->file(), dropped);

    // The slot's recent files hand over several: the first is taken.
    const QString first = makePdf(QStringLiteral("a.pdf"), 1);
    // Calls the slot's handler directly with two files. The first must replace dropped.pdf, and
    // the second is ignored because the tool works on one file.
    screen->fileSlot()->options().onRecent({first, makePdf(QStringLiteral("b.pdf"), 1)});
    QApplication::processEvents();
    EXPECT_EQ(screen->file(), first);
    ASSERT_NE(screen->field, nullptr);
    EXPECT_TRUE(screen->field->isVisible());
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
}

TEST_F(SinglePdfToolStateTest, AScreenClosedWhileItsJobRunsLeavesTheJobToFinish)
{
    // Forty pages keep the job busy long enough for the wait below to see it running before the
    // screen is closed.
    const QString input = makePdf(QStringLiteral("long.pdf"), 40);
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return jobCount() == 1 && services->jobs()->jobs()[0]->status == JobStatus::running; }, 5000));
    navigator()->pop();
    // Asks the job list instead of the screen, which has been popped and must not be used any
    // more.
    ASSERT_TRUE(waitUntil([&] { return !services->jobs()->jobs()[0]->isActive(); }, 20000));
    const auto job = services->jobs()->jobs()[0];
    EXPECT_EQ(job->status, JobStatus::done);
    ASSERT_EQ(job->outputs.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(job->outputs[0]));
    EXPECT_EQ(job->summary, QStringLiteral("Stamped FRAME"));
}

TEST_F(SinglePdfToolStateTest, AScreenClosedWhileItsJobWaitsForASlotLeavesTheJobToRunAsSubmittedAndTellWhenDone)
{
    const QString input = makePdf(QStringLiteral("queued.pdf"), 2);
    // Has to come before openScreen(): the holders belong to whichever page is on top at this
    // moment. Held after opening, they would belong to the tool's page, which the test closes.
    holdEverySlot();
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    screen->primaryButton()->click();
    std::shared_ptr<const Job> job;
    // Keeps a shared pointer to the job, so it can be followed after the screen is gone.
    ASSERT_TRUE(waitUntil([&] { return (job = jobTitled(QStringLiteral("Text watermark"))) != nullptr; }, 2000));
    EXPECT_EQ(job->status, JobStatus::queued);
    // The request was made at submission: an option changed while the job
    // waits does not reach it. Then the screen goes.
    screen->loud->click();
    navigator()->pop();
    settleWindow();
    // Closing the screen must neither cancel the waiting job nor let it start early.
    EXPECT_EQ(job->status, JobStatus::queued);

    *heldSlots.released = true;
    ASSERT_TRUE(waitUntil([&] { return !job->isActive(); }, 20000));
    EXPECT_EQ(job->status, JobStatus::done);
    ASSERT_EQ(job->outputs.size(), 1);
    EXPECT_TRUE(pagesOf(job->outputs[0]).contains(QStringLiteral("FRAME")));
    EXPECT_FALSE(pagesOf(job->outputs[0]).contains(QStringLiteral("FRAME!")));
    EXPECT_EQ(job->summary, QStringLiteral("Stamped FRAME"));
    // With the screen gone there is no done sheet to show the result, so a notice has to tell the
    // user that the job ended.
    EXPECT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Text watermark finished"); }, 5000))
        << snackText().toStdString();
}

TEST_F(SinglePdfToolStateTest, EveryOnePdfToolFinishesAJobQueuedBeforeItsScreenClosed)
{
    // The tools that run on their defaults on these pages, each through its own screen.
    registerPdfToolScreens();
    const ToolId tools[] = {ToolId::compressPdf, ToolId::cropPdf, ToolId::splitPdf, ToolId::repairPdf,
                            ToolId::pageNumbers};
    const QString input = makePdf(QStringLiteral("each.pdf"), 2);
    for (const ToolId tool : tools) {
        SCOPED_TRACE(toString(tool).toStdString());
        *heldSlots.released = false;
        // The release flag was set back to false just above, because the round before left it true
        // and new holders would then not hold their slots.
        holdEverySlot();
        auto* screen = openScreen(tool, input);
        ASSERT_NE(screen, nullptr);
        const QString title = AppTool::byId(tool).title(*currentL10n());
        // Nothing is changed on the screen first, so each listed tool must be able to run with the
        // options it opens with.
        screen->primaryButton()->click();
        std::shared_ptr<const Job> job;
        ASSERT_TRUE(waitUntil([&] { return (job = jobTitled(title)) != nullptr; }, 5000));
        EXPECT_EQ(job->status, JobStatus::queued);
        navigator()->pop();
        settleWindow();
        *heldSlots.released = true;
        ASSERT_TRUE(waitUntil([&] { return !job->isActive(); }, 60000));
        EXPECT_EQ(job->status, JobStatus::done) << job->error.value_or(QString()).toStdString();
        ASSERT_FALSE(job->outputs.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(job->outputs[0]));
        // The holders of this round must be gone before the next one sets the flag back to false,
        // or one of them could stay and keep its slot.
        ASSERT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 5000));
    }
}

TEST_F(SinglePdfToolStateTest, AProtectedPdfAsksForItsPasswordAgainWhenWrongAndRunsWithIt)
{
    const QString plain = makePdf(QStringLiteral("payslip.pdf"), 2);
    // Protecting the file also renames it to payslip-protected.pdf, the name the first password
    // prompt shows below.
    const QString locked = runTask(services->pdf()->protect(plain, QStringLiteral("open-sesame"), JobContext()));
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, locked);
    ASSERT_NE(screen, nullptr);

    // Cancelling the prompt stops cleanly: no job, no error.
    screen->primaryButton()->click();
    QDialog* prompt = dialogOf("prompt");
    ASSERT_NE(prompt, nullptr);
    press(prompt, QStringLiteral("Cancel"));
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), 0);
    EXPECT_FALSE(screen->busy());

    screen->primaryButton()->click();
    enterPassword(QStringLiteral("payslip-protected.pdf"), QStringLiteral("guess"));
    // The second prompt must be a new one with a different message: the first names the file, this
    // one says that the password was wrong.
    enterPassword(QStringLiteral("Wrong password. Check it and enter it again."), QStringLiteral("open-sesame"));
    // Exactly one job in total shows that neither the cancelled prompt nor the wrong password
    // submitted one.
    ASSERT_TRUE(waitUntil([&] { return jobCount() == 1 && !screen->busy(); }, 20000));
    const auto job = services->jobs()->jobs().first();
    EXPECT_EQ(job->status, JobStatus::done) << job->error.value_or(QString()).toStdString();
    ASSERT_EQ(screen->outputs().size(), 1);
    EXPECT_EQ(QFileInfo(screen->outputs().first()).fileName(), QStringLiteral("payslip-protected-watermarked.pdf"));
    const QString text = pagesOf(screen->outputs().first());
    EXPECT_TRUE(text.contains(QStringLiteral("p2")) && text.contains(QStringLiteral("FRAME"))) << text.toStdString();
}

TEST_F(SinglePdfToolStateTest, ADamagedOrNonPdfFileSaysSoWithoutOfferingToTryAgain)
{
    // Three kinds of damage that must all end in the same message: no PDF at all, a well-formed
    // file whose page object is not a page, and a file that breaks off early.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"letter.pdf", QByteArray("Dear Sir, this is a plain text file and no PDF at all.\n")},
        // A page that is a number.
        {"page.pdf", QByteArray("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]"
                                "/Count 1>>endobj\n3 0 obj 42 endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")},
        // Cut off in the middle of its only page.
        {"cut.pdf", QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
                               "/Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Pa")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mkpath() also succeeds when the folder is already there, so calling it in every round
        // does no harm.
        QDir().mkpath(path(QStringLiteral("outside")));
        const QString file = path(QStringLiteral("outside/") + QString::fromLatin1(c.name));
        writeFileBytes(file, c.bytes);
        auto* screen = openScreen<StampScreen>(ToolId::textWatermark, file);
        ASSERT_NE(screen, nullptr);
        // The jobs of earlier rounds stay in the list, so each round compares with its own
        // starting count.
        const int before = jobCount();
        screen->primaryButton()->click();
        QDialog* error = dialogOf("error");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(textOf(error, "orvelDialogContent"), QStringLiteral("The selected PDF is empty or damaged."));
        // OK must be the only button, because running the same damaged file again would fail in
        // the same way.
        EXPECT_EQ(buttonsOf(error), QStringList{QStringLiteral("OK")});
        // The damage is reported by a job that ran and failed, unlike a cancelled password prompt,
        // which adds no job.
        EXPECT_EQ(jobCount(), before + 1);
        press(error, QStringLiteral("OK"));
        settleWindow();
        navigator()->pop();
        settleWindow();
    }
}

TEST(SinglePdfToolStateZip, NameIsTheTitleInLowerCaseWithDashes)
{
    // The name follows the title in whatever language it is shown, so the German one gives a
    // German archive name.
    EXPECT_EQ(SinglePdfToolState::zipNameOf(QStringLiteral("Compress PDF")), QStringLiteral("compress-pdf"));
    EXPECT_EQ(SinglePdfToolState::zipNameOf(QStringLiteral("PDF komprimieren")), QStringLiteral("pdf-komprimieren"));
}
