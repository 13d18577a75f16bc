// Signing in person: Ada hands her computer to a person on her own request,
// who signs on the in-person signing screen, against the local backend.
#include "inbox_sign_fixture.h"

#include "screens/shell/desktop_shell.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signing/in_person_screen.h"
#include "services/signatures/signature_vault_service.h"
#include "support/painted_text.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/command_palette.h"
#include "ui/desktop/desktop_frame.h"
#include "ui/workspace/workspace_controller.h"

#include <QImage>
#include <QPushButton>

using namespace orvel;
using orvel::testing::bobEmail;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::TestSigningBackend;
using orvel::testing::waitUntil;

namespace {

// Cy is just a recipient: no test in this group signs in with this address.
const QString cyEmail = QStringLiteral("cy@example.test");

// Sets up a request with two signers and opens the hand-over page for one of them. Ada stays the
// signed-in account throughout, which is what gives the tests something of hers to keep out of
// reach.
class InPersonScreenTest : public orvel::testing::SigningWindowTest {
protected:
    // Ada has a saved default signature and sends a request to Bob and Cy,
    // who has a signature box and a text box; Ada stays signed in.
    SignRequest prepare()
    {
        // The size serves as a mark: 200 by 80 is how the first test recognises Ada's saved
        // picture among what was sent.
        QImage ink(200, 80, QImage::Format_ARGB32);
        ink.fill(QColor(0x11, 0x11, 0x11));
        const QString inkFile = path(QStringLiteral("ada-ink.png"));
        ink.save(inkFile);
        // The first argument of box() is an index into the list of people, so 0 is Bob and 1 is
        // Cy. Pages count from 0, which puts the signature boxes on the second page and the text
        // box on the first.
        const SignRequest sent =
            sendAsAda(contract(), {person(bobEmail, QStringLiteral("Bob Builder")), person(cyEmail, QStringLiteral("Cy Young"))},
                      {box(0, SignFieldKind::signature, 1, {0.5, 0.8, 0.4, 0.12}),
                       box(1, SignFieldKind::signature, 1, {0.05, 0.8, 0.4, 0.12}),
                       box(1, SignFieldKind::text, 0, {0.1, 0.7, 0.4, 0.05}, QStringLiteral("Title"))});
        // Has to come after sendAsAda(), which signs Ada in; that is what makes this signature
        // hers.
        adaInk = runTask(services->signatures()->add(inkFile, QStringLiteral("Ada"), SignatureAssetType::signature));
        return sent;
    }
    // Opens the hand-over for the person; result receives what its route yields.
    InPersonScreen* handOver(const SignRequest& request, int index,
                             std::shared_ptr<std::optional<std::optional<SignRequest>>> result)
    {
        // Two optionals are nested because two things can be missing. The outer one is empty until
        // the route closes; the inner one is empty when it closes without an updated request. The
        // callback stores the inner value, which also fills the outer one.
        QCoro::connect(InPersonScreen::open(navigator(), request, request.recipients.at(index)), app,
                       [result](std::optional<SignRequest> updated) { *result = std::move(updated); });
        // The outcome of the wait is not checked here: if the page never opens, top() gives null
        // and the caller's ASSERT_NE stops the test.
        waitUntil([&] { return top<InPersonScreen>() != nullptr; }, 3000);
        return top<InPersonScreen>();
    }
    SignatureAsset adaInk;
};

// The full path: hand over, sign, done page, hand back. On the way it tries each door to Ada's
// signatures, then reads from the backend what was really sent.
TEST_F(InPersonScreenTest, CyDrawsAndSignsOnAdasComputerWithoutHerSavedSignatures)
{
    const SignRequest request = prepare();
    ASSERT_EQ(request.recipients.size(), 2);
    ASSERT_TRUE(request.canSignInPerson(request.recipients.at(1)));
    showApp();
    // Shared with the callback, so there is still something to write to if an assertion ends the
    // test before the route closes.
    auto result = std::make_shared<std::optional<std::optional<SignRequest>>>();
    InPersonScreen* handing = handOver(request, 1, result);
    ASSERT_NE(handing, nullptr);
    EXPECT_EQ(handing->title(), "Sign here now");
    EXPECT_EQ(handing->heading(), "Hand the computer to Cy Young");
    keep(QStringLiteral("in_person_hand_over_light"));
    lookLike(ThemeMode::dark, "en");
    keep(QStringLiteral("in_person_hand_over_dark"));
    lookLike(ThemeMode::light, "ar");
    keep(QStringLiteral("in_person_hand_over_ar"));
    lookLike(ThemeMode::light, "en");
    // Back in English the twice rebuilt page paints one header: the old ones are gone.
    const QStringList painted = orvel::testing::paintedLines(handing);
    EXPECT_EQ(painted.count(QStringLiteral("Sign here now")), 1) << painted.join(QLatin1Char('|')).toStdString();

    // The page has a single main button under this name. Here it starts the signing; on the done
    // page further down it closes the route.
    ASSERT_TRUE(clickNamed(QStringLiteral("inPersonButton")));
    ASSERT_TRUE(waitUntil([&] { return top<InboxSignScreen>() != nullptr; }, 3000));
    InboxSignScreen* screen = top<InboxSignScreen>();
    EXPECT_TRUE(screen->inPersonMode());
    EXPECT_TRUE(screen->subtitle().startsWith("Signing in person · Cy Young"));
    EXPECT_EQ(screen->signerName(), "Cy Young");
    // Declining is not offered in person, though the same screen has that button when it is opened
    // from the inbox.
    EXPECT_EQ(named(QStringLiteral("inboxSignDecline")), nullptr);
    // Nothing of Ada's vault: no default, no saved key, and no vault opens.
    EXPECT_EQ(named(QStringLiteral("inboxSignSaved")), nullptr);
    drainEvents(); // what is queued has run: no wrong default signature
    EXPECT_FALSE(screen->signature().has_value());
    // With the button missing, the method is called directly: it has to return by itself, without
    // opening a vault and waiting for a choice.
    runTask(screen->chooseSaved());
    EXPECT_EQ(runTask(SignatureVaultScreen::pickSignature(screen)), std::nullopt);
    EXPECT_EQ(top<InboxSignScreen>(), screen) << "the vault did not open";

    // The pad draws or types; no photo from Ada's files, nothing saved to her vault.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignSignatureArea")));
    ASSERT_TRUE(waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000));
    EXPECT_FALSE(top<SignaturePadScreen>()->offersPhoto());
    EXPECT_FALSE(top<SignaturePadScreen>()->offersSave());
    EXPECT_EQ(named(QStringLiteral("signPadSave")), nullptr);
    // The missing photo choice is not just hidden: asking for the mode in code leaves the pad on
    // draw.
    top<SignaturePadScreen>()->setMode(SignatureMode::photo);
    EXPECT_EQ(top<SignaturePadScreen>()->mode(), SignatureMode::draw);
    ASSERT_TRUE(drawSignature(screen));
    ASSERT_TRUE(screen->signature().has_value());

    // Going back asks first; staying keeps everything.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignClose")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    // Rejecting the question means staying, so the screen and the drawn signature must both still
    // be there.
    dialogOf("confirm")->reject();
    drainEvents(); // what is queued has run: no wrong close
    EXPECT_EQ(top<InboxSignScreen>(), screen);
    EXPECT_TRUE(screen->signature().has_value());

    // Signature boxes are not among the fills, so the first one is Cy's text box. Its id is part
    // of the field's object name.
    type(named<QLineEdit>(QStringLiteral("fill-") + screen->fills().first().id.value()), QStringLiteral("Treasurer"));
    screen->setConsent(true);
    keep(QStringLiteral("in_person_signing_light"));
    // While the signature is on its way, going back is held without asking.
    backend->delayMs = 400;
    slideToSign();
    ASSERT_TRUE(screen->busy());
    // The button still takes the click; it is the screen that ignores it while busy, so neither a
    // question nor a close may follow.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignClose")));
    drainEvents(); // what is queued has run: no wrong question
    EXPECT_EQ(dialogOf("confirm"), nullptr);
    EXPECT_EQ(top<InboxSignScreen>(), screen);
    ASSERT_TRUE(waitUntil([&] { return handing->outcome().has_value(); }, 10000));
    backend->delayMs = 0;
    // The same page object that started the hand-over now shows the result; no second page is
    // pushed for it.
    EXPECT_EQ(top<InPersonScreen>(), handing);
    EXPECT_EQ(handing->title(), "Signed in person");
    // Bob has not signed yet, so this is the wording for an unfinished request. The other wordings
    // are checked in the last test.
    EXPECT_EQ(handing->body(), "Cy Young signed Contract.pdf. It is recorded as signed in person on this computer.");
    keep(QStringLiteral("in_person_done_light"));
    const TestSigningBackend::Recipient& cy = backend->signing.requests.first().recipients.at(1);
    EXPECT_EQ(cy.status, "signed");
    EXPECT_TRUE(cy.signedInPerson);
    EXPECT_EQ(cy.signerName, "Cy Young");
    // Just the text box is counted: the signature travels as a picture, not as one of the values.
    EXPECT_EQ(cy.values.size(), 1);
    EXPECT_EQ(cy.values.begin().value().toString(), "Treasurer");
    QImage drawn;
    ASSERT_TRUE(drawn.loadFromData(cy.signaturePng, "PNG"));
    EXPECT_NE(drawn.size(), QSize(200, 80)) << "Ada's saved signature was not sent";

    ASSERT_TRUE(clickNamed(QStringLiteral("inPersonButton")));
    // The outer optional says the route has closed; the next line checks the inner one, the
    // updated request it yields.
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->recipients.at(1).status, RecipientStatus::signed_);
}

// The way out without signing. It takes two steps, first out of the signing screen and then out of
// the hand-over, and neither may leave a trace on the request.
TEST_F(InPersonScreenTest, LeavingTheSigningAfterConfirmingReturnsToTheHandOverAndClosingItYieldsNothing)
{
    const SignRequest request = prepare();
    showApp();
    auto result = std::make_shared<std::optional<std::optional<SignRequest>>>();
    // Index 0 hands the computer to Bob this time.
    InPersonScreen* handing = handOver(request, 0, result);
    ASSERT_NE(handing, nullptr);
    ASSERT_TRUE(clickNamed(QStringLiteral("inPersonButton")));
    ASSERT_TRUE(waitUntil([&] { return top<InboxSignScreen>() != nullptr; }, 3000));
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignClose")));
    // The question comes even though nothing has been drawn or typed yet.
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    QDialog* asked = dialogOf("confirm");
    auto* heading = asked->findChild<QLabel*>(QStringLiteral("orvelDialogTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Give the computer back?");
    QPushButton* leave = nullptr;
    // The button is found by its caption, so this relies on the window being in English.
    for (QPushButton* button : asked->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Leave")) {
            leave = button;
        }
    }
    ASSERT_NE(leave, nullptr);
    QTest::mouseClick(leave, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return top<InPersonScreen>() == handing; }, 3000));
    // Without an outcome the page stays in its first state, and the person can start signing again
    // from there.
    EXPECT_FALSE(handing->outcome().has_value());
    EXPECT_EQ(handing->title(), "Sign here now") << "still the hand-over; Continue works again";
    EXPECT_EQ(backend->signing.requests.first().recipients.first().status, "sent");

    ASSERT_TRUE(clickNamed(QStringLiteral("inPersonClose")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    // Closed, but with nothing to report: the outer optional is filled and the inner one is empty.
    EXPECT_FALSE(result->value().has_value());
}

// While the hand-over is open, each way to the owner's things is tried in turn and must end
// without opening anything. Afterwards the palette is opened once more, to show that the block
// ends with the hand-over.
TEST_F(InPersonScreenTest, NothingOfTheOwnersOpensFromTheHandOverUntilItIsHandedBack)
{
    const SignRequest request = prepare();
    showApp();
    auto result = std::make_shared<std::optional<std::optional<SignRequest>>>();
    InPersonScreen* handing = handOver(request, 1, result);
    ASSERT_NE(handing, nullptr);
    // Looks the palette up on each call, because it may not exist yet on the first one. A missing
    // palette and a hidden one both count as not shown.
    const auto paletteShown = [&] {
        CommandPalette* palette = app->findChild<CommandPalette*>();
        return palette && palette->isVisible();
    };

    // "Hand the computer to Cy": the palette, the vault and the rail's
    // destinations stay shut.
    QCoro::Task<void> palette = showCommandPalette(app->workspace());
    QApplication::processEvents();
    // A task that is already finished shows that the call was turned down; an open palette would
    // keep it pending, as it does at the end of this test.
    EXPECT_TRUE(palette.isReady());
    EXPECT_FALSE(paletteShown());
    EXPECT_EQ(runTask(SignatureVaultScreen::pickSignature(handing)), std::nullopt);
    // Both calls run to their end, so the check after them sees the final state and not one where
    // a page is still about to open.
    runTask(app->workspace()->open(WorkspaceDestination::signatures));
    runTask(app->workspace()->open(WorkspaceDestination::files));
    EXPECT_EQ(top<InPersonScreen>(), handing);
    // Nor does the menu bar: the inbox, settings, the tools, opening a file.
    DesktopShell* shell = app->findChild<DesktopShell*>();
    ASSERT_NE(shell, nullptr);
    // The labels are compared through the catalogue and not as fixed text, so the two exceptions
    // below hold in any language.
    const auto catalogue = catalogueOf(shell);
    for (const DesktopMenu& menu : shell->menus()) {
        for (const DesktopMenuItem& entry : menu.items) {
            // Entries without an action have nothing to run. Close and Quit are left out, as the
            // check is about entries that would open something over the page.
            if (entry.action && entry.label != catalogue->homeCmdClose()
                && entry.label != catalogue->desktopMenuQuit()) {
                entry.action();
            }
        }
    }
    // Gives whatever the actions have queued a chance to run; without it the page could still be
    // on top simply because nothing had happened yet.
    QApplication::processEvents();
    EXPECT_EQ(top<InPersonScreen>(), handing);
    QCoro::Task<void> picking = pickAndOpenFile(app->workspace());
    EXPECT_TRUE(picking.isReady()) << "a file picker opened over the hand-over";

    // Given back through the close button, the palette opens again.
    ASSERT_TRUE(clickNamed(QStringLiteral("inPersonClose")));
    // The route has to be closed before the palette is asked for again, or the call would still
    // fall under the block.
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    QCoro::Task<void> after = showCommandPalette(app->workspace());
    ASSERT_TRUE(waitUntil(paletteShown, 2000));
    // Closing the palette lets its task finish, so the test does not end with a coroutine still
    // waiting.
    QTest::keyClick(app->findChild<CommandPalette*>()->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return after.isReady(); }, 2000));
}

// Builds the page directly, without a navigator or backend, and feeds it results by hand.
TEST_F(InPersonScreenTest, TheDoneTextFollowsTheAnswer)
{
    SignRequest request;
    request.id = QStringLiteral("r1");
    request.fileName = QStringLiteral("Lease.pdf");
    // Has no name on purpose: the heading and the texts then fall back to the email address.
    SignRecipient nameless;
    nameless.id = QStringLiteral("p1");
    nameless.email = QStringLiteral("dee@example.test");
    request.recipients = {nameless};
    struct Case {
        bool complete;
        bool alreadySigned;
        const char* body;
    };
    // Covers all four combinations of the two flags. The first two rows share one text, because
    // "already signed" wins whether or not the request is complete.
    const Case cases[] = {
        {true, true, "dee@example.test had already signed Lease.pdf in person."},
        {false, true, "dee@example.test had already signed Lease.pdf in person."},
        {false, false, "dee@example.test signed Lease.pdf. It is recorded as signed in person on this computer."},
        {true, false, "dee@example.test signed Lease.pdf. Everyone has signed: the signed copy is on its way."},
    };
    showApp();
    for (const Case& c : cases) {
        InPersonScreen screen(request, nameless);
        EXPECT_EQ(screen.heading(), "Hand the computer to dee@example.test");
        screen.setOutcome(InPersonResult{c.complete, c.alreadySigned, request});
        EXPECT_EQ(screen.body(), c.body);
        // Turns both flags round. For each row that stands for a different text, {false, false}
        // becoming {true, true} for example, so a second outcome that was let through would show
        // in the body.
        screen.setOutcome(InPersonResult{!c.complete, !c.alreadySigned, request});
        EXPECT_EQ(screen.body(), c.body) << "the outcome is set once";
    }
}

} // namespace
