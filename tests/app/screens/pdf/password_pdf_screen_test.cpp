// The protect and unlock screens as a user works them, on the real engine.
#include "pdf_screen_fixture.h"

#include "screens/pdf/password_pdf_screen.h"
#include "ui/kit/kit_label.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

using PasswordPdfScreenTest = PdfScreenTest;

// Works the protect and unlock screens, which are one class opened under two tool ids, and judges
// the files they write by opening them in the engine. Protect must refuse short or unequal
// passwords before any job starts, and its copy must not open without the password. Unlock takes
// such a copy and must give back a readable one, or show an error dialog when the password is
// wrong. The helper finds captions by exact text and skips hidden labels, so a caption that exists
// but is not shown counts as absent.
bool showsText(QWidget* root, const QString& text)
{
    for (auto* label : root->findChildren<KitLabel*>()) {
        if (label->isVisible() && label->text() == text) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(PasswordPdfScreenTest, ProtectChecksBothFieldsThenLocksTheCopy)
{
    const QString input = makePdf(QStringLiteral("salary.pdf"), 2);
    auto* screen = openScreen<PasswordPdfScreen>(ToolId::protectPdf, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->repeatField(), nullptr);
    EXPECT_TRUE(screen->protects());
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Protect PDF"));
    EXPECT_TRUE(showsText(screen, QStringLiteral("Encrypted with AES-256. The original file is not changed.")));
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);

    // The first pair matches but has 3 characters; the second is long enough but differs in its
    // last letter. In the third the leading space counts: " abc" has 4 characters and so reaches
    // the match check, while a trimmed "abc" would get the length message instead.
    const struct {
        const char* password;
        const char* repeat;
        const char* message;
    } cases[] = {
        {"abc", "abc", "Use at least 4 characters."},
        {"abcd", "abce", "The passwords don’t match."},
        {" abc", "abc", "The passwords don’t match."},
    };
    for (const auto& c : cases) {
        typeInto(screen->passwordField(), QString::fromUtf8(c.password));
        typeInto(screen->repeatField(), QString::fromUtf8(c.repeat));
        EXPECT_EQ(snackAfterPress(screen), QString::fromUtf8(c.message)) << c.password;
    }
    EXPECT_EQ(jobCount(), 0);
    renderShots(QStringLiteral("protect_pdf"));

    const QString secret = QStringLiteral(" s3cret");
    typeInto(screen->passwordField(), secret);
    typeInto(screen->repeatField(), secret);
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("salary-protected.pdf"));
    // No password is passed here, so the throw shows that the copy is really locked.
    EXPECT_THROW(engineView(output), sheaf::PdfError);
    const QString summary = QStringLiteral(
        "Anyone opening this copy will need the password. Keep it somewhere safe — it can’t be recovered.");
    DoneSheet* sheet = doneSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->request().message, summary);
    // The done sheet and the job's own record must carry the same words. The refused presses left
    // no jobs, so the first job is this run.
    EXPECT_EQ(services->jobs()->jobs().first()->summary, summary);
    renderShots(QStringLiteral("protect_pdf_done"));

    // The eye shows and hides both fields and leaves the result; typing drops it.
    screen->eyeAction()->trigger();
    // One action switches both fields, and its tooltip names what the next press will do: "Hide"
    // while the text is readable, "Show" while it is masked.
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(screen->repeatField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(screen->eyeAction()->toolTip(), QStringLiteral("Hide"));
    EXPECT_EQ(screen->outputs(), QStringList{output});
    screen->eyeAction()->trigger();
    EXPECT_EQ(screen->repeatField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->eyeAction()->toolTip(), QStringLiteral("Show"));
    // A single key in the repeat field alone is enough to drop the result.
    QTest::keyClick(screen->repeatField(), Qt::Key_X);
    EXPECT_TRUE(screen->outputs().isEmpty());
}

TEST_F(PasswordPdfScreenTest, UnlockAsksForTheCurrentPasswordAndGivesAnOpenCopy)
{
    const QString plain = makePdf(QStringLiteral("payslip.pdf"), 2);
    auto* protect = openScreen<PasswordPdfScreen>(ToolId::protectPdf, plain);
    ASSERT_NE(protect, nullptr);
    typeInto(protect->passwordField(), QStringLiteral("open-sesame"));
    typeInto(protect->repeatField(), QStringLiteral("open-sesame"));
    ASSERT_TRUE(runAndWait(protect));
    // value(0) gives an empty string when there is no output, so the next line fails the test
    // instead of reading past the end of the list. The path is copied out before the screen is
    // popped.
    const QString locked = protect->outputs().value(0);
    ASSERT_FALSE(locked.isEmpty());
    navigator()->pop();
    settleWindow();

    auto* screen = openScreen<PasswordPdfScreen>(ToolId::unlockPdf, locked);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->protects());
    // Unlocking has no second field, so repeatField() is null in this mode and must be checked
    // before use.
    EXPECT_EQ(screen->repeatField(), nullptr);
    EXPECT_FALSE(showsText(screen, QStringLiteral("Encrypted with AES-256. The original file is not changed.")));
    // The caption may be stored in capitals or as written, and either form is accepted.
    EXPECT_TRUE(showsText(screen, QStringLiteral("Current password").toUpper()) ||
                showsText(screen, QStringLiteral("Current password")));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Unlock PDF"));
    screen->primaryButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Enter the current password."));
    // The one job is the protect run from above, so the press with an empty field added none.
    const int jobsBefore = jobCount();
    EXPECT_EQ(jobsBefore, 1);
    renderShots(QStringLiteral("unlock_pdf"));

    typeInto(screen->passwordField(), QStringLiteral("open-sesame"));
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    // The suffix goes onto the whole base name of the input, so "payslip-protected" keeps its
    // first suffix and gains "-unlocked".
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("payslip-protected-unlocked.pdf"));
    // The engine opens the copy without a password, and the page count and texts show that the
    // content came through both runs.
    EXPECT_EQ(engineView(output).pageCount, 2);
    EXPECT_EQ(pagesOf(output), QStringLiteral("p1 p2"));
    ASSERT_NE(doneSheet(screen), nullptr);
    EXPECT_EQ(doneSheet(screen)->request().message, QStringLiteral("This copy opens without a password."));
    renderShots(QStringLiteral("unlock_pdf_done"));
}

TEST_F(PasswordPdfScreenTest, UnlockWithAWrongPasswordSaysSoAndOffersNoRetry)
{
    // The locked file comes straight from the service, so no protect screen takes part in this
    // test.
    const QString locked = runTask(
        services->pdf()->protect(makePdf(QStringLiteral("bank.pdf"), 1), QStringLiteral("right-one"), JobContext()));
    auto* screen = openScreen<PasswordPdfScreen>(ToolId::unlockPdf, locked);
    ASSERT_NE(screen, nullptr);
    typeInto(screen->passwordField(), QStringLiteral("wrong-one"));
    // runAndWait is not used because it reports a job error as a test failure, and here the error
    // is the expected outcome.
    screen->primaryButton()->click();
    QDialog* error = nullptr;
    // The dialog appears only after the job has failed, so it is looked for repeatedly, by object
    // name, until it is there.
    ASSERT_TRUE(waitUntil([&] {
        error = app->window()->findChild<QDialog*>(QStringLiteral("orvelDialog"));
        return error != nullptr;
    }, 20000));
    EXPECT_EQ(error->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))->text(),
              QStringLiteral("Wrong password. Check it and enter it again."));
    QStringList buttons;
    for (auto* button : error->findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    // The whole list is compared, so any further button, such as one to retry, fails the test.
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(screen->outputs().isEmpty());
}
