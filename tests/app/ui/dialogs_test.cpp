/*
 * Opens the error, confirm and prompt dialogs and the short notices on a real window, then answers
 * them as a user would and checks what their callers get back. A dialog call is a coroutine that
 * suspends while the dialog is open, so each test wraps it in keep or keepVoid, acts on the
 * widgets found through the fixture, and then runs events until the done flag is set. The overlay
 * must be looked up before the answer, since it is hidden or gone afterwards. Buttons are found by
 * their English labels, which the fixture's catalogue supplies.
 */
#include "ui/catalogue_of.h"
#include "core/app_exception.h"
#include "services/jobs/describe_error.h"
#include "l10n/app_localizations.h"
#include "sheaf/types/pdf_errors.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/theme/desktop_theme.h"
#include "ui/theme/theme_scope.h"

#include "support/run_task.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace orvel;

namespace {

// Runs a dialog's task in the background of the test, so the test can press
// its buttons while it waits.
template <typename T>
struct Pending {
    // Set after value, so a test that sees it true can read value at once.
    bool done = false;
    std::optional<T> value;
};

// QCoro runs a task at once up to its first suspension, so the dialog is already open when this
// returns. The result goes through out, which must outlive the task; the tests keep both as locals
// and wait for done before leaving the scope.
template <typename T>
QCoro::Task<void> keep(QCoro::Task<T> task, Pending<T>* out)
{
    out->value = co_await std::move(task);
    out->done = true;
}

// The counterpart for dialogs without an answer: there is no value to store, only the moment at
// which the wait ended.
QCoro::Task<void> keepVoid(QCoro::Task<void> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

// GoogleTest builds a new fixture for each test, so a dialog or notice left on the window does not
// reach the next one.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 600);
        setWindowCatalogue(&window, std::shared_ptr<const AppLocalizations>(
                                                 lookupAppLocalizations(Locale(QStringLiteral("en")))));
        new ThemeScope(&window, buildDesktopTheme(Brightness::light));
        // A child widget counts as visible only when its window is shown; without this, overlay()
        // would find nothing.
        window.show();
    }

    // Hidden overlays are skipped, because a closed one may still await deletion. The last visible
    // child wins, which with two dialogs stacked is the later one; null means that no dialog is
    // open.
    DialogOverlay* overlay() const
    {
        DialogOverlay* found = nullptr;
        for (auto* o : window.findChildren<DialogOverlay*>()) {
            if (o->isVisible()) {
                found = o;
            }
        }
        return found;
    }

    // Needs an open dialog, as overlay() is used unchecked. The texts come in child order, so
    // comparing the list also checks the order of the buttons.
    QStringList buttonTexts() const
    {
        QStringList texts;
        for (auto* b : overlay()->dialog()->findChildren<QPushButton*>()) {
            texts << b->text();
        }
        return texts;
    }

    // Matches the whole label and returns null when there is no such button. Tests that click the
    // result directly depend on the label being there.
    QPushButton* button(const QString& text) const
    {
        for (auto* b : overlay()->dialog()->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    // The point is in the overlay's own coordinates, near its top left corner and well away from
    // the dialog in a window of 900 by 600.
    void clickOutside() const { QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(3, 3)); }

    QWidget window;
};

// An error that gets the retry button, in contrast to AppException and PdfCancelled. The path is
// just text in the error; no file is touched.
std::exception_ptr fileError()
{
    return std::make_exception_ptr(FileSystemError(FileSystemErrorKind::accessDenied, QStringLiteral("/x")));
}

} // namespace

TEST_F(DialogsTest, ErrorDialogOffersRetryOnlyForOtherErrors)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        QStringList buttons;
    };
    const Case cases[] = {
        {"app exception", std::make_exception_ptr(AppException(QStringLiteral("Nope"))), {QStringLiteral("OK")}},
        {"cancelled", std::make_exception_ptr(sheaf::PdfCancelled()), {QStringLiteral("OK")}},
        {"file system", fileError(), {QStringLiteral("OK"), QStringLiteral("Try again")}},
    };
    for (const Case& c : cases) {
        bool done = false;
        int retries = 0;
        // A retry callback is passed in all three cases, so a missing "Try again" button comes
        // from the kind of error and not from a missing callback.
        auto task = keepVoid(showErrorDialog(&window, c.error, [&] { ++retries; }), &done);
        ASSERT_NE(overlay(), nullptr) << c.name;
        EXPECT_EQ(buttonTexts(), c.buttons) << c.name;
        const auto* content = overlay()->dialog()->findChild<QLabel*>(QStringLiteral("orvelDialogContent"));
        EXPECT_EQ(content->text(), describeError(c.error)) << c.name;
        button(QStringLiteral("OK"))->click();
        EXPECT_TRUE(orvel::testing::waitUntil([&] { return done; }, 2000)) << c.name;
        EXPECT_EQ(retries, 0);
    }
}

TEST_F(DialogsTest, EnterClosesAnErrorDialogWhoseOnlyAnswerIsOk)
{
    for (const bool retryOffered : {false, true}) {
        SCOPED_TRACE(retryOffered);
        bool done = false;
        int retries = 0;
        const std::exception_ptr error =
            retryOffered ? fileError() : std::make_exception_ptr(AppException(QStringLiteral("Nope")));
        auto task = keepVoid(showErrorDialog(&window, error, [&] { ++retries; }), &done);
        ASSERT_NE(overlay(), nullptr);
        QTest::keyClick(overlay()->dialog(), Qt::Key_Return);
        // One round of events instead of a wait for done, because in the retry case the dialog has
        // to be still open at this point.
        QApplication::processEvents();
        // With a second answer on offer, Enter picks neither.
        EXPECT_EQ(done, !retryOffered);
        // Ends the dialog that Enter left open. Its task writes to done, a local of this pass, so
        // it must finish before the loop goes on.
        if (retryOffered) {
            button(QStringLiteral("OK"))->click();
            ASSERT_TRUE(orvel::testing::waitUntil([&] { return done; }, 2000));
        }
        EXPECT_EQ(retries, 0);
    }
}

TEST_F(DialogsTest, RetryRunsOnceAfterTheDialogClosed)
{
    bool done = false;
    int retries = 0;
    bool overlayGoneAtRetry = false;
    auto task = keepVoid(showErrorDialog(&window, fileError(),
                                         [&] {
                                             // The callback looks for the overlay at the moment it
                                             // runs. A retry started before the dialog closed
                                             // would find it still visible and leave the flag
                                             // false.
                                             ++retries;
                                             overlayGoneAtRetry = overlay() == nullptr;
                                         }),
                         &done);
    button(QStringLiteral("Try again"))->click();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return done; }, 2000));
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(overlayGoneAtRetry);
}

TEST_F(DialogsTest, ClickOutsideClosesWithoutRetryOrConfirmation)
{
    bool done = false;
    int retries = 0;
    auto task = keepVoid(showErrorDialog(&window, fileError(), [&] { ++retries; }), &done);
    clickOutside();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return done; }, 2000));
    EXPECT_EQ(retries, 0);

    Pending<bool> answer;
    auto confirmTask = keep(confirm(&window, QStringLiteral("Delete?")), &answer);
    EXPECT_EQ(buttonTexts(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Continue")}));
    clickOutside();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.done; }, 2000));
    // A click outside a confirmation is an answer of false, the same as a refusal, and not an
    // empty value.
    EXPECT_EQ(answer.value, false);
}

TEST_F(DialogsTest, ConfirmReturnsTrueAndDrawsDestructiveInErrorColour)
{
    Pending<bool> answer;
    auto task = keep(confirm(&window, QStringLiteral("Delete?"),
                             {.message = QStringLiteral("Gone for good"), .confirmLabel = QStringLiteral("Delete"),
                              .destructive = true}),
                     &answer);
    QPushButton* del = button(QStringLiteral("Delete"));
    ASSERT_NE(del, nullptr);
    // The colour is checked through the property set on the button, not through its pixels.
    EXPECT_EQ(del->property("orvelButton").toString(), QStringLiteral("destructive"));
    del->click();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.done; }, 2000));
    EXPECT_EQ(answer.value, true);
}

// A dialog whose window goes before it is answered still ends its wait, as
// a refusal: the step that waited is not left behind for good.
TEST_F(DialogsTest, ADialogThatGoesWithItsWindowAnswersAsRefused)
{
    // A second window on the heap, so that it can be destroyed while its dialog is open; the
    // fixture's own window lives until the test ends.
    auto other = std::make_unique<QWidget>();
    other->resize(600, 400);
    setWindowCatalogue(other.get(),
                       std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(Locale(QStringLiteral("en")))));
    new ThemeScope(other.get(), buildDesktopTheme(Brightness::light));
    other->show();
    Pending<bool> answer;
    auto task = keep(confirm(other.get(), QStringLiteral("Delete?")), &answer);
    // Counted on the other window directly, since overlay() searches just the fixture's window.
    ASSERT_EQ(other->findChildren<DialogOverlay*>().size(), 1);
    other.reset();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.done; }, 2000));
    EXPECT_EQ(answer.value, false);
}

TEST_F(DialogsTest, PromptReturnsTrimmedTextAndReplacesTheSelectedValue)
{
    struct Case {
        const char* name;
        PromptOptions options;
        const char* typed; // replaces the selection; nullptr types nothing
        bool cancel;
        std::optional<QString> expected;
    };
    // "x" typed over the selected "Report" gives "x", not "Reportx". Trimming takes the outer
    // blanks of "  a b  " and keeps the inner one, while obscured text keeps its blanks, as they
    // may belong to a password.
    const Case cases[] = {
        {"typing replaces", {.initialValue = QStringLiteral("Report")}, "x", false, QStringLiteral("x")},
        {"trimmed", {.initialValue = QStringLiteral("  a b  ")}, nullptr, false, QStringLiteral("a b")},
        {"obscure unchanged", {.initialValue = QStringLiteral(" pw "), .obscure = true}, nullptr, false,
         QStringLiteral(" pw ")},
        {"cancel", {.initialValue = QStringLiteral("keep")}, nullptr, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // Two optionals with different meanings: the outer one is filled when the task ends, the
        // inner one is empty when the prompt was cancelled.
        Pending<std::optional<QString>> answer;
        auto task = keep(promptText(&window, QStringLiteral("Rename"), c.options), &answer);
        auto* field = overlay()->dialog()->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        if (c.typed) {
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
        }
        button(c.cancel ? QStringLiteral("Cancel") : QStringLiteral("Save"))->click();
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.done; }, 2000)) << c.name;
        EXPECT_EQ(*answer.value, c.expected) << c.name;
    }
}

TEST_F(DialogsTest, PromptDefaultsAndSubmitKey)
{
    Pending<std::optional<QString>> answer;
    auto task = keep(promptText(&window, QStringLiteral("New folder")), &answer);
    EXPECT_EQ(overlay()->dialog()->findChild<QLabel*>(QStringLiteral("orvelPromptLabel"))->text(),
              QStringLiteral("Name"));
    EXPECT_EQ(buttonTexts(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save")}));
    auto* field = overlay()->dialog()->findChild<QLineEdit*>();
    QTest::keyClicks(field, QStringLiteral("Taxes"));
    // Enter in the field submits the text as the Save button does; no button is clicked in this
    // test.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.done; }, 2000));
    EXPECT_EQ(*answer.value, QStringLiteral("Taxes"));
}

TEST_F(DialogsTest, PopIfCurrentClosesOnlyTheTopmostRoute)
{
    Pending<bool> first;
    auto firstTask = keep(confirm(&window, QStringLiteral("First")), &first);
    DialogOverlay* lower = overlay();
    // Some widget inside the lower dialog, to show that popIfCurrent finds the dialog around the
    // widget it is given.
    QWidget* lowerContent = lower->dialog()->findChild<QPushButton*>();
    Pending<bool> second;
    auto secondTask = keep(confirm(&window, QStringLiteral("Second")), &second);
    // The second dialog lies on top, so a request from the lower one is refused and leaves both
    // open.
    EXPECT_FALSE(popIfCurrent(lowerContent));
    EXPECT_FALSE(first.done);
    EXPECT_TRUE(popIfCurrent(overlay()->dialog()));
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return second.done; }, 2000));
    EXPECT_EQ(second.value, false);
    // The same call succeeds now that the lower dialog is the topmost one. The plain window below
    // is in no dialog, so it yields false.
    EXPECT_TRUE(popIfCurrent(lowerContent));
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return first.done; }, 2000));
    EXPECT_FALSE(popIfCurrent(&window));
}

TEST_F(DialogsTest, SnackReplacesTheShownNoticeAndTimesOut)
{
    showSnack(&window, QStringLiteral("One"));
    NoticeHost* host = NoticeHost::of(&window);
    // A guarded pointer, because the replaced notice may be deleted at any later point; the check
    // below accepts it either deleted or merely hidden.
    QPointer<QFrame> first = host->current();
    showSnack(&window, QStringLiteral("Two"), SnackAction{QStringLiteral("Undo"), [] {}});
    ASSERT_NE(host->current(), nullptr);
    EXPECT_NE(host->current(), first.data());
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(host->current()->findChild<QLabel*>()->text(), QStringLiteral("Two"));

    // With or without an action, the notice goes after its display time.
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return host->current() == nullptr; }, NoticeHost::displayMs + 2000));
    showSnack(&window, QStringLiteral("Three"));
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return host->current() == nullptr; }, NoticeHost::displayMs + 2000));

    QPointer<QWidget> gone;
    showSnack(gone, QStringLiteral("nothing")); // a detached context shows nothing
    EXPECT_EQ(host->current(), nullptr);
}

TEST_F(DialogsTest, ANoticeLiesUnderTheDimmingOfAnOpenDialog)
{
    // Shown before the dialog or while it is open, the notice is covered by its scrim.
    for (bool noticeFirst : {true, false}) {
        SCOPED_TRACE(noticeFirst ? "notice first" : "dialog first");
        if (noticeFirst) {
            showSnack(&window, QStringLiteral("Saved"), SnackAction{QStringLiteral("View"), [] {}});
        }
        Pending<bool> answer;
        auto task = keep(confirm(&window, QStringLiteral("Delete?")), &answer);
        if (!noticeFirst) {
            showSnack(&window, QStringLiteral("Saved"), SnackAction{QStringLiteral("View"), [] {}});
        }
        QFrame* notice = NoticeHost::of(&window)->current();
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(notice->isVisible());
        // childAt gives the topmost visible child at the middle of the notice. Were the notice
        // above the scrim, it or one of its own children would be returned.
        QWidget* hit = window.childAt(notice->geometry().center());
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == overlay() || overlay()->isAncestorOf(hit)) << hit->metaObject()->className();
        clickOutside();
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.done; }, 2000));
        // Removes the notice so that the second pass starts without one and really tests the other
        // order.
        NoticeHost::of(&window)->hideCurrent();
    }
}
