// The account pages as a user meets them: typing and clicking in the real
// screens, against the local HTTPS backend and the private keyring.
#include "account_screen_fixture.h"

#include "screens/account/account_field.h"
#include "screens/account/account_screen.h"
#include "screens/account/account_screens.h"
#include "screens/account/account_security_screen.h"
#include "screens/account/auth_screen.h"
#include "screens/account/code_boxes.h"
#include "screens/account/delete_account_screen.h"
#include "screens/account/require_account.h"
#include "screens/account/status_line.h"
#include "screens/account/verification_screen.h"
#include "screens/settings/settings_screen.h"

#include <QCheckBox>
#include <QPushButton>

namespace orvel::testing {
namespace {

class AccountScreensTest : public AccountAppTest {
protected:
    void openAccount() { navigator()->push(new Route(QStringLiteral("/account"), new AccountScreen(auth()))); }
    // Null unless the top page is itself an AccountScreen, so waiting for a non-null result tells
    // that a flow has come back to the account page.
    AccountScreen* accountPage() const { return qobject_cast<AccountScreen*>(top()); }
    QString statusText() const
    {
        auto* line = top() ? top()->findChild<StatusLine*>() : nullptr;
        return line ? line->message() : QString();
    }
    void typeCode(const QString& code)
    {
        // The six boxes share one line edit, which takes the keys one by one as from a keyboard.
        // It is looked up on the current top page, so the code entry must already be showing.
        auto* boxes = shown<CodeBoxes>();
        ASSERT_TRUE(boxes);
        boxes->field()->setFocus();
        QTest::keyClicks(boxes->field(), code);
    }
};

// One account goes through sign-up, code entry, sign-out and sign-in, then the services are built
// anew. Nothing signs in after that restart, so the user found at the end can only come from the
// saved session.
TEST_F(AccountScreensTest, SignUpVerifySignOutAndSignInAgainAfterARestart)
{
    openAccount();
    click(button(QStringLiteral("accountCreate")));
    // The page opens in answer to the click but perhaps not within it, so the test polls instead
    // of reading the top page at once.
    ASSERT_TRUE(waitUntil([&] { return shown<AuthScreen>() != nullptr; }));
    AuthScreen* form = shown<AuthScreen>();
    EXPECT_EQ(form->mode(), AccountFormMode::signUp);
    type(form->nameField()->edit(), QStringLiteral("Grace Hopper"));
    type(form->emailField()->edit(), QStringLiteral("grace@example.test"));
    type(form->passwordField()->edit(), QStringLiteral("a fine password"));
    form->privacyBox()->setChecked(true);
    click(form->primaryButton());

    // Signed in, the flow goes on straight into the code entry.
    ASSERT_TRUE(waitUntil([&] { return shown<VerificationScreen>() != nullptr; }));
    VerificationScreen* verify = shown<VerificationScreen>();
    EXPECT_TRUE(verify->pending());
    typeCode(QStringLiteral("000000"));
    click(verify->verifyButton());
    // The message is dereferenced next, so the wait asks for a value as well as for the end of the
    // request.
    ASSERT_TRUE(waitUntil([&] { return !verify->busy() && verify->message().has_value(); }));
    EXPECT_EQ(*verify->message(), QStringLiteral("That code is not right. Try again."));
    // A refusal is an error: the line is drawn in the error colour.
    EXPECT_TRUE(verify->messageIsError());
    auto* line = verify->findChild<StatusLine*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->message(), QStringLiteral("That code is not right. Try again."));
    EXPECT_TRUE(line->isError());
    // The boxes refuse a seventh digit, so the six zeros of the refused code would keep 123456 out
    // if they stayed.
    EXPECT_TRUE(verify->codeBoxes()->text().isEmpty());
    typeCode(QStringLiteral("123456"));
    click(verify->verifyButton());
    // The right code ends the whole flow: the sign-up and code pages give way to the account page
    // it was started from.
    ASSERT_TRUE(waitUntil([&] { return accountPage() != nullptr; }));
    ASSERT_TRUE(auth()->user());
    EXPECT_TRUE(auth()->user()->emailVerified);
    EXPECT_TRUE(buttonLabelled(app->catalogue()->acctSignOut()));

    click(buttonLabelled(app->catalogue()->acctSignOut()));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("accountSignIn")) != nullptr; }));
    EXPECT_FALSE(auth()->user());

    click(button(QStringLiteral("accountSignIn")));
    ASSERT_TRUE(waitUntil([&] { return shown<AuthScreen>() != nullptr; }));
    // This form belongs to a newly opened sign-in page, so the pointer from the sign-up is
    // replaced before use.
    form = shown<AuthScreen>();
    type(form->emailField()->edit(), QStringLiteral("grace@example.test"));
    type(form->passwordField()->edit(), QStringLiteral("a fine password"));
    // Return in the password field submits too; the sign-up above went through the button.
    QTest::keyClick(form->passwordField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return accountPage() != nullptr && auth()->user().has_value(); }));

    // A restart: the session comes back from the keyring.
    stop();
    start();
    // start() has already waited for the restored session to be confirmed, so the user can be read
    // without another wait.
    ASSERT_TRUE(auth()->user());
    EXPECT_EQ(auth()->user()->email, QStringLiteral("grace@example.test"));
    // The restart closed all routes, so the account page has to be opened again in the new window.
    openAccount();
    EXPECT_TRUE(buttonLabelled(app->catalogue()->acctSignOut()));
}

// A refusal is a verdict on the password, so the field is emptied. An answer that cannot be read
// says nothing about the password, so the typed text stays for another try.
TEST_F(AccountScreensTest, SignInFailuresKeepThePasswordOnlyWithoutAnAnswer)
{
    navigator()->push(new Route(QStringLiteral("/sign-in"), new AuthScreen(auth(), AccountFormMode::signIn)));
    AuthScreen* form = shown<AuthScreen>();
    type(form->emailField()->edit(), QStringLiteral("ada@example.test"));
    type(form->passwordField()->edit(), QStringLiteral("not the password"));
    click(form->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    EXPECT_EQ(form->message(), QStringLiteral("Incorrect email or password."));
    EXPECT_TRUE(form->messageIsError());
    EXPECT_TRUE(form->passwordField()->text().isEmpty());

    // Stands in for the backend's own answer to any request from here on; the body is not JSON, so
    // the client cannot read a result from it.
    backend->intercept = [](const HttpRequest&) -> std::optional<HttpAnswer> {
        HttpAnswer broken;
        broken.body = "<html>";
        return broken;
    };
    type(form->passwordField()->edit(), QStringLiteral("typed again"));
    click(form->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    EXPECT_EQ(form->message(), currentL10n()->coreAuthBadResponse());
    EXPECT_EQ(form->passwordField()->text(), QStringLiteral("typed again"));

    // Switching modes empties the password and removes the message.
    click(button(QStringLiteral("switchLink")));
    // The form is looked up again because the switch may have put another AuthScreen on top. Its
    // password field held "typed again" a moment ago, so finding it empty shows that switching
    // cleared it.
    form = shown<AuthScreen>();
    EXPECT_EQ(form->mode(), AccountFormMode::signUp);
    EXPECT_TRUE(form->passwordField()->text().isEmpty());
    EXPECT_FALSE(form->message());
    EXPECT_FALSE(form->privacyBox()->isChecked());
}

TEST_F(AccountScreensTest, SignUpFormChecksBeforeSending)
{
    navigator()->push(new Route(QStringLiteral("/sign-up"), new AuthScreen(auth(), AccountFormMode::signUp)));
    AuthScreen* form = shown<AuthScreen>();
    type(form->nameField()->edit(), QStringLiteral("Grace"));
    type(form->emailField()->edit(), QStringLiteral("grace@example.test"));
    struct Case {
        int length;
        bool valid;
        int bars;
    };
    // Both limits are inclusive. At 11 characters the meter has three bars and the length is
    // refused; at 12 it has four and passes. At 128 the form still accepts; at 129 the meter stays
    // full and met, because it measures the minimum alone, yet validate() returns false.
    for (const Case& c : {Case{11, false, 3}, Case{12, true, 4}, Case{128, true, 4}, Case{129, false, 4}}) {
        type(form->passwordField()->edit(), QString(c.length, QLatin1Char('x')));
        EXPECT_EQ(form->meterBars(), c.bars) << c.length;
        EXPECT_EQ(form->meterMet(), c.length >= 12) << c.length;
        // errorText() is read after validate() has judged this length. Too short and too long
        // share one message, which names the allowed length.
        EXPECT_EQ(form->passwordField()->validate(), c.valid) << c.length;
        if (!c.valid) {
            EXPECT_EQ(form->passwordField()->errorText(), app->catalogue()->acctPasswordLength());
        }
    }
    // Exactly twelve characters, so name, email and password are all acceptable and the unticked
    // privacy box is the one thing left to stop the form.
    type(form->passwordField()->edit(), QStringLiteral("twelve chars"));
    const int before = int(backend->requests.size());
    click(form->primaryButton()); // the privacy box is not ticked
    drainEvents(); // what is queued has run: no wrong request
    EXPECT_EQ(backend->requests.size(), before);
    EXPECT_TRUE(child<QLabel>(QStringLiteral("privacyError"))->isVisible());
}

TEST_F(AccountScreensTest, VerificationCodeAndResendCountdown)
{
    // The last argument leaves the email unconfirmed; without that the verification page would
    // have no code to wait for and pending() would be false.
    backend->addAccount(QStringLiteral("new@example.test"), accountPassword, QStringLiteral("New"), false);
    // Signing in through the service skips the form, which other tests cover, and the page can be
    // pushed as soon as the task has finished.
    runTask(auth()->signIn(QStringLiteral("new@example.test"), accountPassword));
    navigator()->push(new Route(QStringLiteral("/verify"), new VerificationScreen(auth())));
    VerificationScreen* verify = shown<VerificationScreen>();
    ASSERT_TRUE(verify->pending());
    typeCode(QStringLiteral("12345"));
    // Counted after the sign-in, so its requests are not mistaken for one sent by the click. Five
    // digits are one short of a code: the page reports that itself, at once, and the count stays
    // the same.
    const int before = int(backend->requests.size());
    click(verify->verifyButton());
    EXPECT_EQ(verify->codeError(), app->catalogue()->acctVerifyAllDigits());
    EXPECT_EQ(backend->requests.size(), before);

    EXPECT_EQ(verify->resendButton()->text(), app->catalogue()->acctVerifyResend());
    click(verify->resendButton());
    ASSERT_TRUE(waitUntil([&] { return !verify->busy() && verify->message().has_value(); }));
    EXPECT_EQ(*verify->message(), QStringLiteral("We sent you a new code."));
    EXPECT_FALSE(verify->resendButton()->isEnabled());
    // Read as soon as the message appears, so the countdown still shows its full minute and the
    // button is disabled.
    EXPECT_EQ(verify->resendButton()->text(), app->catalogue()->acctVerifyResendIn(QStringLiteral("1:00")));
    // Minutes are not padded and seconds take two digits: 61 is one minute and one second, "1:01",
    // while 1 gives "0:01".
    EXPECT_EQ(VerificationScreen::countdownText(59), QStringLiteral("0:59"));
    EXPECT_EQ(VerificationScreen::countdownText(1), QStringLiteral("0:01"));
    EXPECT_EQ(VerificationScreen::countdownText(61), QStringLiteral("1:01"));
}

TEST_F(AccountScreensTest, RequireAccountForAReadyUserShowsNothing)
{
    runTask(auth()->signIn(QStringLiteral("ada@example.test"), accountPassword));
    const int depth = navigator()->depth();
    // The user is signed in and confirmed, so the task finishes with true by itself, and the
    // unchanged depth shows that no page was left open.
    EXPECT_TRUE(runTask(requireAccount(app, QStringLiteral("Confirm your email"))));
    EXPECT_EQ(navigator()->depth(), depth);

    runTask(auth()->signOut());
    // The task is kept rather than run to its end here, because it finishes only once the user has
    // acted. It gets going without being awaited: the form appears before runTask takes it over.
    auto flow = requireAccount(app, QStringLiteral("Confirm your email"));
    ASSERT_TRUE(waitUntil([&] { return shown<AuthScreen>() != nullptr; }));
    navigator()->pop(); // the user goes back
    EXPECT_FALSE(runTask(std::move(flow)));
}

// The password is changed first and the account then deleted with the new one, so the second half
// also proves that the change reached the backend.
TEST_F(AccountScreensTest, ChangePasswordThenDeleteTheAccount)
{
    runTask(auth()->signIn(QStringLiteral("ada@example.test"), accountPassword));
    openAccount();
    click(buttonLabelled(app->catalogue()->acctChangePassword()));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AccountSecurityScreen*>(top()) != nullptr; }));
    auto* security = qobject_cast<AccountSecurityScreen*>(top());
    const QString fresh = QStringLiteral("an even better one");

    // Two mistakes at once: a wrong current password and a repeat that differs by one character.
    // The mismatch is reported straight after the click, with no wait for an answer. Once the
    // repeat is corrected, the wrong current password is still in place and earns the refusal.
    type(security->currentField()->edit(), QStringLiteral("wrong"));
    type(security->newField()->edit(), fresh);
    type(security->repeatField()->edit(), fresh + QStringLiteral("!"));
    click(security->submitButton());
    EXPECT_EQ(security->repeatField()->errorText(), app->catalogue()->acctPasswordsMismatch());
    type(security->repeatField()->edit(), fresh);
    click(security->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !security->busy(); }));
    EXPECT_EQ(security->message(), QStringLiteral("Your current password is not right."));
    // A refusal empties all three fields, not just the wrong one, which is why all three are typed
    // again below.
    EXPECT_TRUE(security->currentField()->text().isEmpty());
    EXPECT_TRUE(security->newField()->text().isEmpty());
    EXPECT_TRUE(security->repeatField()->text().isEmpty());

    type(security->currentField()->edit(), accountPassword);
    type(security->newField()->edit(), fresh);
    type(security->repeatField()->edit(), fresh);
    click(security->submitButton());
    ASSERT_TRUE(waitUntil([&] { return accountPage() != nullptr; }));
    EXPECT_EQ(snackText(), app->catalogue()->acctPasswordChanged());
    // A changed password ends the session here too, so the account page comes back in its
    // signed-out form and the user has to sign in with the new password.
    EXPECT_FALSE(auth()->user());
    EXPECT_TRUE(button(QStringLiteral("accountCreate")));

    // The account page is already open and follows the session, so the test waits for its delete
    // button instead of opening the page again.
    runTask(auth()->signIn(QStringLiteral("ada@example.test"), fresh));
    ASSERT_TRUE(waitUntil([&] { return buttonLabelled(app->catalogue()->appDeleteAccount()) != nullptr; }));
    click(buttonLabelled(app->catalogue()->appDeleteAccount()));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DeleteAccountScreen*>(top()) != nullptr; }));
    auto* deletion = qobject_cast<DeleteAccountScreen*>(top());

    // No usable answer: the typed password stays for another try.
    backend->intercept = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
        // Spoils the deletion alone; std::nullopt leaves the other requests to the backend's
        // normal handling.
        if (r.method == "DELETE") {
            HttpAnswer broken;
            broken.body = "not json";
            return broken;
        }
        return std::nullopt;
    };
    type(deletion->passwordField()->edit(), fresh);
    click(deletion->deleteButton());
    ASSERT_TRUE(waitUntil([&] { return !deletion->busy(); }));
    EXPECT_EQ(deletion->message(), currentL10n()->coreAuthBadResponse());
    EXPECT_EQ(deletion->passwordField()->text(), fresh);
    // With no intercept the backend judges passwords again, which the refusal and the real
    // deletion below depend on.
    backend->intercept = nullptr;

    // A refusal empties it.
    type(deletion->passwordField()->edit(), QStringLiteral("wrong"));
    click(deletion->deleteButton());
    ASSERT_TRUE(waitUntil([&] { return !deletion->busy(); }));
    EXPECT_EQ(deletion->message(), QStringLiteral("Your password is not right."));
    EXPECT_TRUE(deletion->passwordField()->text().isEmpty());

    type(deletion->passwordField()->edit(), fresh);
    QTest::keyClick(deletion->passwordField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return accountPage() != nullptr; }));
    EXPECT_EQ(snackText(), app->catalogue()->acctDeleteDeleted());
    EXPECT_FALSE(auth()->user());
    // Asks the backend directly: a signed-out window alone would not prove that the account is
    // gone.
    EXPECT_FALSE(backend->account(QStringLiteral("ada@example.test")));
    EXPECT_TRUE(button(QStringLiteral("accountSignIn")));
}

TEST_F(AccountScreensTest, TheSettingsAccountSectionOpensThePagesAndStoresTheOptIn)
{
    // Comes before the settings page is built, since the account section reaches these pages
    // through hooks and not by itself.
    registerAccountScreens();
    runTask(auth()->signIn(QStringLiteral("ada@example.test"), accountPassword));
    navigator()->push(new Route(QStringLiteral("/settings"), new SettingsScreen));
    auto* settings = qobject_cast<SettingsScreen*>(top());
    ASSERT_TRUE(settings);
    settings->select(SettingsScreen::Section::account);
    QApplication::processEvents();
    // Looks for a plain QWidget because a settings row need not be a button, then handles pending
    // events so that a page opened by the click is on top when the caller checks.
    auto clickNamed = [&](const QString& name) {
        QWidget* target = top()->findChild<QWidget*>(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
        QApplication::processEvents();
    };
    clickNamed(QStringLiteral("settings-account-open"));
    EXPECT_TRUE(accountPage());
    // Back to the settings page, because clickNamed searches the top page and would not find the
    // next row from the account page.
    navigator()->pop();
    QApplication::processEvents();
    clickNamed(QStringLiteral("settings-row-security"));
    EXPECT_TRUE(qobject_cast<AccountSecurityScreen*>(top()));
    navigator()->pop();
    QApplication::processEvents();

    // The choice must start as off, or the waits below would pass without the click having done
    // anything.
    ASSERT_FALSE(backend->account(QStringLiteral("ada@example.test"))->marketing);
    clickNamed(QStringLiteral("settings-marketing-switch"));
    // Two separate effects: the backend stores the choice, and the signed-in user held by the auth
    // service then shows it. The second may come later, so each has its own wait.
    EXPECT_TRUE(waitUntil([&] { return backend->account(QStringLiteral("ada@example.test"))->marketing; }));
    EXPECT_TRUE(waitUntil([&] { return auth()->user() && auth()->user()->marketingOptIn; }));
    // The hooks are reached through a free function and outlive the fixture, so they are emptied
    // for the tests that follow.
    settingsAccountHooks() = {};
}

TEST_F(AccountScreensTest, GreetsByTheFirstWord)
{
    // Leading spaces are skipped and the name ends at the next space, so the three spaces before
    // "King" do no harm. A name made of spaces gives an empty string.
    EXPECT_EQ(AccountScreen::firstName(QStringLiteral("  Ada   King Lovelace ")), QStringLiteral("Ada"));
    EXPECT_EQ(AccountScreen::firstName(QStringLiteral("   ")), QString());
}

// Takes the account pages through three looks in a single window, checking sizes and placement
// along the way. Session, accounts and language carry over from one round to the next, so the
// order of the steps matters.
TEST_F(AccountScreensTest, Renders)
{
    struct Look {
        const char* suffix;
        bool dark;
        bool arabic;
    };
    // Arabic comes last because nothing in the loop switches the language back; the theme is set
    // in each round.
    for (const Look look : {Look{"light", false, false}, Look{"dark", true, false}, Look{"ar", false, true}}) {
        setTheme(look.dark);
        if (look.arabic) {
            setArabic();
        }
        const QString suffix = QString::fromLatin1(look.suffix);
        // The second and third rounds begin with Ada still signed in from the end of the one
        // before, and the first pictures need the signed-out page.
        if (auth()->user()) {
            runTask(auth()->signOut());
        }
        openAccount();
        keep(QStringLiteral("account-signed-out-") + suffix);
        // The large buttons keep their 60 against the application's style sheet.
        for (const QString& name : {QStringLiteral("accountCreate"), QStringLiteral("accountSignIn")}) {
            ASSERT_NE(button(name), nullptr) << name.toStdString();
            EXPECT_EQ(button(name)->height(), 60) << name.toStdString() << " " << look.suffix;
        }
        navigator()->push(new Route(QStringLiteral("/sign-in"), new AuthScreen(auth(), AccountFormMode::signIn,
                                                                              QStringLiteral("Confirm your email"))));
        keep(QStringLiteral("account-sign-in-") + suffix);
        {
            AuthScreen* page = shown<AuthScreen>();
            EXPECT_EQ(page->primaryButton()->height(), 60) << look.suffix;
            // The eye is inside the password field, at its end, and the text stops before it.
            QLineEdit* edit = page->passwordField()->edit();
            auto* eye = page->passwordField()->findChild<RevealButton*>();
            ASSERT_NE(eye, nullptr);
            // As a child of the line edit, the eye has its geometry in the edit's own coordinates,
            // so it can be compared with the edit's rect and margins directly.
            EXPECT_EQ(eye->parentWidget(), edit);
            const QRect at = eye->geometry();
            EXPECT_TRUE(edit->rect().contains(at)) << look.suffix;
            const QMargins margins = edit->textMargins();
            // Coordinates count from the left in both directions, so the end of the field is its
            // left edge in Arabic and its right edge otherwise. In a field 400 wide with the eye
            // starting at 370, the right text margin must be at least 30 for the text to stop
            // before it.
            if (look.arabic) {
                EXPECT_LT(at.left(), 12) << look.suffix;
                EXPECT_GE(margins.left(), at.right());
            } else {
                EXPECT_GT(at.right(), edit->width() - 12) << look.suffix;
                EXPECT_GE(margins.right(), edit->width() - at.left());
            }
        }
        navigator()->pop();
        navigator()->push(new Route(QStringLiteral("/sign-up"), new AuthScreen(auth(), AccountFormMode::signUp)));
        // Nine characters, below the minimum of twelve, so the picture shows a meter whose
        // requirement is not met.
        type(shown<AuthScreen>()->passwordField()->edit(), QStringLiteral("short one"));
        keep(QStringLiteral("account-sign-up-") + suffix);
        navigator()->pop();
        navigator()->push(new Route(QStringLiteral("/reset"), new AuthScreen(auth(), AccountFormMode::resetPassword)));
        keep(QStringLiteral("account-reset-") + suffix);
        navigator()->pop();

        // The backend keeps its accounts across the rounds, so this one is added in the first
        // round and found again in the later two.
        if (!backend->account(QStringLiteral("new@example.test"))) {
            backend->addAccount(QStringLiteral("new@example.test"), accountPassword, QStringLiteral("Nova Lane"), false);
        }
        // The pops have put the account page back on top; it follows the session and now shows
        // what an unconfirmed user sees.
        runTask(auth()->signIn(QStringLiteral("new@example.test"), accountPassword));
        keep(QStringLiteral("account-unverified-") + suffix);
        for (const char* name : {"accountEnterCode", "accountResend", "accountRefresh"}) {
            auto* withIcon = qobject_cast<QPushButton*>(button(QString::fromLatin1(name)));
            ASSERT_NE(withIcon, nullptr) << name;
            EXPECT_FALSE(withIcon->icon().isNull()) << name;
        }
        EXPECT_EQ(button(QStringLiteral("accountEnterCode"))->height(), 60);
        navigator()->push(new Route(QStringLiteral("/verify"), new VerificationScreen(auth())));
        // Two digits of six, so the picture has filled boxes as well as empty ones.
        typeCode(QStringLiteral("12"));
        keep(QStringLiteral("account-verify-") + suffix);
        navigator()->pop();
        runTask(auth()->signOut());
        runTask(auth()->signIn(QStringLiteral("ada@example.test"), accountPassword));
        keep(QStringLiteral("account-signed-in-") + suffix);
        navigator()->push(new Route(QStringLiteral("/security"), new AccountSecurityScreen(auth())));
        keep(QStringLiteral("account-security-") + suffix);
        navigator()->pop();
        navigator()->push(new Route(QStringLiteral("/delete"), new DeleteAccountScreen(auth())));
        keep(QStringLiteral("account-delete-") + suffix);
        // The account page and the deletion page are still open at this point. Going back to the
        // first route keeps pages from piling up and lets the next round start from the same
        // place.
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
    }
}

} // namespace
} // namespace orvel::testing
