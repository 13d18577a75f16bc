/*
 * Walks the shared screen and the journey screen through a real window, with a sender and a signer
 * on separate sessions, and checks what each side's action changes in view. A test first signs
 * accounts in, creates requests or records and only then shows the app, so the first load already
 * finds them. From there a row of the shared screen leads to a journey, and from a journey to the
 * saved copy, the in-person screen or a withdrawal. Nearly all of this runs asynchronously, so a
 * step waits for a screen, text or counter before the next one reads or clicks anything.
 */
#include "shared_screen_fixture.h"

#include "screens/library/open_document.h"
#include "screens/shared/shared_cards.h"
#include "screens/signing/in_person_screen.h"
#include "screens/shell/desktop_menu_bar.h"
#include "ui/kit/kit_label.h"

#include <QFileInfo>
#include <QMenu>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// The pointer exists only so that the call runs during static initialization, before the tests
// start. GoogleTest owns the environment from then on and deletes it, so nothing here may.
const auto* const sharedScreensKeyring = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

class SharedScreenTest : public orvel::testing::SharedAppTest {
protected:
    // Rows without a request are passed over, and null means that no visible row matches. Callers
    // look the row up again after a reload instead of keeping the pointer.
    SharedFeedRow* rowOf(const SignRequest& request) const
    {
        for (SharedFeedRow* row : scope->findChildren<SharedFeedRow*>()) {
            // The test for a request comes before its id is read, because rows for records or
            // notifications may have none.
            if (row->isVisible() && row->row().request && row->row().request->id == request.id) {
                return row;
            }
        }
        return nullptr;
    }
    // A label that is not there gives an empty string, which lets the footer cases use "" for a
    // journey without a status line.
    QString labelText(const QString& name) const
    {
        auto* label = named<KitLabel>(name);
        return label ? label->text() : QString();
    }
    // Returns null once it has recorded a failure, so callers assert on the result before using
    // it. It uses EXPECT and ADD_FAILURE because the fatal ASSERT macros cannot be used in a
    // function that returns a value.
    JourneyScreen* trackFromShared(const SignRequest& request)
    {
        SharedFeedRow* row = nullptr;
        // The assignment inside the condition keeps the row that ended the wait, so it need not be
        // searched for again.
        EXPECT_TRUE(waitUntil([&] { return (row = rowOf(request)) != nullptr; }, 5000));
        if (!row || !row->labelButton()) {
            ADD_FAILURE() << "no row with a label for the request";
            return nullptr;
        }
        EXPECT_EQ(row->labelButton()->text(), "TRACK");
        QTest::mouseClick(row->labelButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return top<JourneyScreen>() != nullptr; }, 5000));
        JourneyScreen* journey = top<JourneyScreen>();
        if (journey) {
            // Waiting here keeps a refresh still running from the opening from being mistaken for
            // one that a test triggers next and recognises by generation().
            EXPECT_TRUE(waitUntil([&] { return !journey->refreshing(); }, 5000));
        }
        return journey;
    }
    // The other account finds the request in its inbox and signs it.
    void signThere(const SignRequest& request)
    {
        // Needs signInThere() first, since the inbox is that of the account on the other computer.
        // The item is matched by the id of its request, not by its place in the list.
        const InboxPage page = runTask(other.inbox->list());
        for (const InboxItem& item : page.items) {
            if (item.requestId == request.id) {
                EXPECT_TRUE(runTask(other.inbox->sign(item, std::nullopt, signaturePng(), QStringLiteral("Ben Okafor"), {})));
                return;
            }
        }
        // Reached only when no item matched, as a match returns from the loop. The failure is not
        // fatal, so the calling test goes on.
        ADD_FAILURE() << "the request is not in the inbox";
    }
};

TEST_F(SharedScreenTest, TheSenderSeesTheJourneyAdvanceAndOpensTheSignedCopy)
{
    signInHere(orvel::testing::adaEmail);
    signInThere(orvel::testing::benEmail);
    // One recipient means one signature box, which is where "0 of 1 signed" further down comes
    // from.
    const SignRequest request = send(services->signRequests(), {person(orvel::testing::benEmail, QStringLiteral("Ben Okafor"))});
    showApp();
    SharedScreen* shared = openShared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->remoteState(), SharedScreen::RemoteLoad::ready);
    // A request one has sent oneself is waiting for somebody else, so it appears as a row but does
    // not count among the things that need the user.
    EXPECT_EQ(labelText(QStringLiteral("sharedHero")), "Nothing\nneeds you.");
    SharedFeedRow* row = rowOf(request);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->row().meta.endsWith(" · Sent · YOU SENT THIS")) << row->row().meta.toStdString();
    EXPECT_EQ(row->row().titleRest, " · Ben Okafor");

    JourneyScreen* journey = trackFromShared(request);
    ASSERT_NE(journey, nullptr);
    EXPECT_EQ(topName(), journeyRouteName);
    EXPECT_EQ(labelText(QStringLiteral("journeyBadge")), "● LIVE");
    EXPECT_EQ(labelText(QStringLiteral("journeyCountValue")), "0");
    EXPECT_EQ(named(QStringLiteral("journeyCountFigures"))->accessibleName(), "0 of 1 signed");
    EXPECT_EQ(labelText(QStringLiteral("journeyStepTitle")), "Sent by you");
    EXPECT_NE(named(QStringLiteral("journeyWithdraw")), nullptr);
    // Withdrawing and saving exclude each other here: the open request offers the first, and after
    // the signature only the second is left.
    EXPECT_EQ(named(QStringLiteral("journeySaveSigned")), nullptr);
    keep(QStringLiteral("journey-live-light"));
    lookLike(ThemeMode::dark, "ar");
    keep(QStringLiteral("journey-live-dark-arabic"));
    // Back to English, because the label checks that follow compare English text.
    lookLike(ThemeMode::light, "en");

    // Ben signs on his computer; a refresh of the journey brings it.
    signThere(request);
    // The number is read before the key press, since a refresh could otherwise finish unseen. The
    // wait then asks for a higher number and for no running refresh, so neither the old state nor
    // a half-finished one passes.
    const int generation = journey->generation();
    QTest::keyClick(journey, Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return journey->generation() > generation && !journey->refreshing(); }, 5000));
    EXPECT_EQ(journey->request().status, SignRequestStatus::signed_);
    EXPECT_EQ(labelText(QStringLiteral("journeyBadge")), "DONE");
    EXPECT_EQ(labelText(QStringLiteral("journeyCountValue")), "1");
    EXPECT_EQ(named(QStringLiteral("journeyWithdraw")), nullptr);
    keep(QStringLiteral("journey-done-light"));
    lookLike(ThemeMode::dark, "en");
    keep(QStringLiteral("journey-done-dark"));
    lookLike(ThemeMode::light, "ar");
    // The labels may change a little after the language does. Waiting for the English word to go
    // keeps the screenshot from showing the old text.
    ASSERT_TRUE(waitUntil([&] { return labelText(QStringLiteral("journeyBadge")) != QLatin1String("DONE"); }, 3000));
    keep(QStringLiteral("journey-done-arabic"));
    lookLike(ThemeMode::light, "en");
    ASSERT_TRUE(waitUntil([&] { return labelText(QStringLiteral("journeyBadge")) == QLatin1String("DONE"); }, 3000));

    // Saving the signed copy files it as completed and opens it.
    ASSERT_TRUE(clickNamed(QStringLiteral("journeySaveSigned")));
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 10000));
    ASSERT_TRUE(journey->signedCopy().has_value());
    // Kept as a copy of the path, to compare with what the journey holds after the second save.
    const QString copy = *journey->signedCopy();
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(QFileInfo(copy).fileName(), "Lease (signed).pdf");
    EXPECT_EQ(QFileInfo(copy).dir().path(), services->storage()->folderPath(QStringLiteral("Shared/Completed")));
    // The page texts show that the saved file still has the two pages of the PDF that was sent.
    EXPECT_EQ(runTask(orvel::testing::pageTextsTask(copy)), (QStringList{"p1", "p2"}));
    const QList<ShareRecord> records = runTask(services->shared()->list());
    ASSERT_EQ(records.size(), 1);
    // The source id ties the record to its request: for a request with id X it is "request:X".
    EXPECT_EQ(records.first().sourceId, QStringLiteral("request:") + request.id);

    // Back on the journey a second save opens the copy it holds.
    navigator()->pop();
    // The same journey object must return, because the path of the saved copy is held in it. The
    // second save then leaves the path unchanged and the list at one record.
    ASSERT_TRUE(waitUntil([&] { return top<JourneyScreen>() == journey; }, 3000));
    ASSERT_TRUE(clickNamed(QStringLiteral("journeySaveSigned")));
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 10000));
    EXPECT_EQ(*journey->signedCopy(), copy);
    EXPECT_EQ(runTask(services->shared()->list()).size(), 1);
}

// Only the sender signs in. The other person just has to be named as a recipient, so the second
// computer stays unused.
TEST_F(SharedScreenTest, RemindingAddingAPersonAndWithdrawing)
{
    signInHere(orvel::testing::adaEmail);
    const SignRequest request = send(services->signRequests(), {person(orvel::testing::benEmail, QStringLiteral("Ben Okafor"))});
    showApp();
    SharedScreen* shared = openShared();
    ASSERT_NE(shared, nullptr);
    JourneyScreen* journey = trackFromShared(request);
    ASSERT_NE(journey, nullptr);

    // The nudge names Ben and reminds him once.
    auto* nudge = named<QAbstractButton>(QStringLiteral("journeyNudge"));
    ASSERT_NE(nudge, nullptr);
    EXPECT_EQ(nudge->accessibleName(), "Nudge Ben");
    QTest::mouseClick(nudge, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackText() == QLatin1String("Reminded 1 person."); }, 5000));
    // The message can appear while the journey is still working, so the next action waits for
    // busy() to end as well.
    ASSERT_TRUE(waitUntil([&] { return !journey->busy(); }, 3000));
    EXPECT_TRUE(journey->request().recipients.first().remindedAt.has_value());

    // A person is added once the address looks like one.
    ASSERT_TRUE(clickNamed(QStringLiteral("journeyAddPersonKey")));
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("journeyAddEmail")) != nullptr; }, 3000));
    named<QLineEdit>(QStringLiteral("journeyAddName"))->setText(QStringLiteral("  Carol Jones "));
    named<QLineEdit>(QStringLiteral("journeyAddEmail"))->setText(QStringLiteral("carol"));
    ASSERT_TRUE(clickNamed(QStringLiteral("journeyAddSubmit")));
    // Checked without a wait: the refusal of "carol" has to be visible as soon as the click
    // returns.
    EXPECT_NE(named(QStringLiteral("journeyAddError")), nullptr);
    EXPECT_NE(named(QStringLiteral("journeyAddEmail")), nullptr) << "the sheet stays open";
    keep(QStringLiteral("journey-add-person-light"));
    named<QLineEdit>(QStringLiteral("journeyAddEmail"))->setText(QStringLiteral(" carol@example.test "));
    ASSERT_TRUE(clickNamed(QStringLiteral("journeyAddSubmit")));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QLatin1String("Carol Jones added."); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !journey->busy(); }, 3000));
    ASSERT_EQ(journey->request().recipients.size(), 2);
    EXPECT_EQ(journey->request().recipients.at(1).email, "carol@example.test");
    // The button is looked up on each try, as adding a person may replace it. With one person
    // outstanding it carries the first name, "Nudge Ben"; with two it gives the number.
    EXPECT_TRUE(waitUntil([&] {
        auto* again = named<QAbstractButton>(QStringLiteral("journeyNudge"));
        return again && again->accessibleName() == QLatin1String("Nudge 2 people");
    }, 3000));

    // "Sign here now" hands the computer over; leaving it refreshes the journey.
    ASSERT_TRUE(clickNamed(QStringLiteral("journeySignHere-0")));
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(InPersonScreen::routeName); }, 5000));
    // Read while the in-person screen is still on top, because it is the pop that has to raise it.
    const int generation = journey->generation();
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return top<JourneyScreen>() == journey && journey->generation() > generation; }, 5000));

    // Withdrawing asks first; only a yes withdraws and closes the journey.
    ASSERT_TRUE(clickNamed(QStringLiteral("journeyWithdraw")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr || (overlay() && overlay()->dialog()); }, 3000));
    // Dialog buttons are found by their text, so the label comes from the English catalogue, the
    // language the window is in.
    ASSERT_TRUE(answerDialog(catalogueIn("en")->uiCancel()));
    drainEvents(); // what is queued has run: no wrong withdrawal
    EXPECT_EQ(top<JourneyScreen>(), journey);
    // The backend is asked directly, so the check does not depend on what the window has loaded.
    EXPECT_EQ(backend->signing.request(request.id)->status, "sent");
    ASSERT_TRUE(clickNamed(QStringLiteral("journeyWithdraw")));
    ASSERT_TRUE(answerDialog(QStringLiteral("Withdraw")));
    ASSERT_TRUE(waitUntil([&] { return top<SharedScreen>() == shared; }, 5000));
    EXPECT_EQ(backend->signing.request(request.id)->status, "cancelled");
    // The shared screen is on top before its reload has finished, so the row is polled until it
    // carries the new status.
    ASSERT_TRUE(waitUntil([&] {
        SharedFeedRow* row = rowOf(request);
        return row && row->row().request->status == SignRequestStatus::cancelled;
    }, 5000));
    // Two people: the row keeps its progress, no longer marked as pending.
    EXPECT_TRUE(rowOf(request)->row().meta.contains(QLatin1String("SIGNED 0/2")));
    EXPECT_EQ(rowOf(request)->row().dot, SharedDot::muted);
}

// Builds requests locally and pushes a journey for each, so the footer can be checked for states
// that would be slow to reach through the backend.
TEST_F(SharedScreenTest, TheFooterFollowsTheRequest)
{
    // Nobody is signed in: the journey's refresh fails and it keeps what it shows.
    showApp();
    auto requestWith = [](int people, SignRequestStatus status) {
        SignRequest r;
        r.id = QStringLiteral("local");
        r.fileName = QStringLiteral("Offer.pdf");
        r.status = status;
        r.createdAt = QDateTime::currentDateTime();
        for (int i = 0; i < people; ++i) {
            r.recipients.append(person(QStringLiteral("p%1@example.test").arg(i)));
        }
        return r;
    };
    // Each case gives the number of people, the status, whether withdraw, add and save are
    // offered, and the status line. Nine people on a sent request still offer adding; ten on a
    // viewed one do not. Only the expired and cancelled cases have a line.
    struct Case {
        int people;
        SignRequestStatus status;
        bool withdraw;
        bool add;
        bool save;
        const char* line;
    } cases[] = {
        {9, SignRequestStatus::sent, true, true, false, ""},
        {10, SignRequestStatus::viewed, true, false, false, ""},
        {1, SignRequestStatus::signed_, false, false, true, ""},
        {1, SignRequestStatus::expired, false, false, false, "This request is expired."},
        {2, SignRequestStatus::cancelled, false, false, false, "This request is cancelled."},
    };
    for (const Case& c : cases) {
        auto* journey = new JourneyScreen(requestWith(c.people, c.status));
        navigator()->push(new Route(QString::fromLatin1(journeyRouteName), journey));
        // The footer is read after the refresh attempt has ended, so the checks also cover what a
        // failed refresh leaves behind. The id "local" below shows that the request was kept.
        ASSERT_TRUE(waitUntil([&] { return journey->isVisible() && !journey->refreshing(); }, 5000));
        EXPECT_EQ(named(QStringLiteral("journeyWithdraw")) != nullptr, c.withdraw) << c.people;
        EXPECT_EQ(named(QStringLiteral("journeyAddPersonKey")) != nullptr, c.add) << c.people;
        EXPECT_EQ(named(QStringLiteral("journeySaveSigned")) != nullptr, c.save) << c.people;
        EXPECT_EQ(labelText(QStringLiteral("journeyStatusLine")), c.line);
        EXPECT_EQ(journey->request().id, "local");
        navigator()->pop();
        // Each journey uses the same object names, so the popped page has to be gone before the
        // next case looks its buttons up.
        settleWindow();
    }
}

// The roles are swapped: the window belongs to the signer, and the request comes from the other
// computer.
TEST_F(SharedScreenTest, AReceivedRequestIsTheTopCardWithTheBadge)
{
    signInHere(orvel::testing::benEmail);
    signInThere(orvel::testing::adaEmail);
    const SignRequest request = send(other.requests.get(), {person(orvel::testing::benEmail, QStringLiteral("Ben Okafor"))});
    runTask(services->notifications()->refresh());
    EXPECT_EQ(services->notifications()->awaitingSignatureCount(), 1);
    EXPECT_GT(services->notifications()->unreadCount(), 0);
    // A document received by other means waits too.
    selector.answer = {pdfFile(QStringLiteral("Contract.pdf"))};
    showApp();
    SharedScreen* shared = openShared();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->view().needs.size(), 1);
    EXPECT_EQ(labelText(QStringLiteral("sharedHero")), "1 thing\nneeds you.");
    ASSERT_NE(named(QStringLiteral("sharedTopCard")), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("sharedTopFrom")), "TO SIGN · FROM ADA LOVELACE");
    EXPECT_EQ(labelText(QStringLiteral("sharedTopTitle")), "Lease.pdf");
    // The cast result is used directly because the card was asserted to exist just above. The
    // details are the sender's message in curly quotation marks.
    EXPECT_EQ(qobject_cast<SharedTopCard*>(named(QStringLiteral("sharedTopCard")))->details(), "“Please sign”");
    // The notification of the request opens the inbox item.
    bool noteRow = false;
    // rowOf() matches on a row's request, so the notification is sought through its note, whose
    // requestId leads to the same request. Its button says "OPEN", where a sent request has
    // "TRACK".
    for (SharedFeedRow* row : scope->findChildren<SharedFeedRow*>()) {
        if (row->row().note && row->row().note->requestId == request.id) {
            noteRow = true;
            EXPECT_EQ(row->labelButton()->text(), "OPEN");
        }
    }
    EXPECT_TRUE(noteRow);

    unawaited(shared->importReceived(), QStringLiteral("test import"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QLatin1String("Added to Received"); }, 5000));
    // The message may come before the list is rebuilt, so the wait also asks for the second need
    // and a finished load.
    ASSERT_TRUE(waitUntil([&] { return shared->view().needs.size() == 2 && !shared->loadRunning(); }, 5000));
    EXPECT_TRUE(shared->view().needs.at(0).inbox.has_value()) << "the inbox item stays on top";
    EXPECT_EQ(shared->view().needs.at(1).title, "Contract.pdf");
    EXPECT_EQ(labelText(QStringLiteral("sharedHero")), "2 things\nneed you.");
    ASSERT_NE(named(QStringLiteral("sharedNeed-1")), nullptr);
    EXPECT_NE(named(QStringLiteral("sharedMarkAllRead")), nullptr);

    keep(QStringLiteral("shared-light"));
    lookLike(ThemeMode::dark, "en");
    keep(QStringLiteral("shared-dark"));
    lookLike(ThemeMode::light, "ar");
    ASSERT_TRUE(waitUntil([&] { return labelText(QStringLiteral("sharedHero")) != QLatin1String("2 things\nneed you."); }, 3000));
    keep(QStringLiteral("shared-arabic"));
    lookLike(ThemeMode::light, "en");
    // The key is clicked next, so it must be present again after the switch of language and theme.
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("sharedMarkAllRead")) != nullptr; }, 3000));

    // Marking everything read clears the count and the key.
    ASSERT_TRUE(clickNamed(QStringLiteral("sharedMarkAllRead")));
    ASSERT_TRUE(waitUntil([&] { return services->notifications()->unreadCount() == 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("sharedMarkAllRead")) == nullptr && !shared->loadRunning(); }, 5000));
}

TEST_F(SharedScreenTest, SignedOutTheRecordsAloneShowAndRemovalAsksFirst)
{
    // The record is stored locally and needs no account. Its status becomes "SENT, NOT SIGNED" in
    // the row, and the recipient's name from these details ends the line.
    ShareDetails details;
    details.recipientName = QStringLiteral("Ben Okafor");
    const ShareRecord pending =
        runTask(services->shared()->add(pdfFile(QStringLiteral("Offer.pdf")), ShareStatus::needsSignature, details));
    showApp();
    // The shell's View menu opens the page.
    QAction* inbox = nullptr;
    // Index 2 is the View menu, after File and Edit. The item is then found by its English text,
    // so its place in the menu may change.
    for (QAction* action : shell()->menuBar()->actions().at(2)->menu()->actions()) {
        if (action->text() == QLatin1String("Inbox")) {
            inbox = action;
        }
    }
    ASSERT_NE(inbox, nullptr);
    inbox->trigger();
    ASSERT_TRUE(waitUntil([&] { return top<SharedScreen>() != nullptr; }, 5000));
    EXPECT_EQ(topName(), sharedRouteName);
    SharedScreen* shared = top<SharedScreen>();
    // The same wait as in openShared(), repeated because the menu opened the page here.
    ASSERT_TRUE(waitUntil([&] { return shared->loadsDone() > 0 && !shared->loadRunning(); }, 10000));
    EXPECT_EQ(shared->remoteState(), SharedScreen::RemoteLoad::signedOut);
    // An optional without a value means that the list was not loaded, which differs from a loaded
    // list with nothing in it.
    EXPECT_FALSE(shared->sentRequests().has_value());
    EXPECT_FALSE(shared->inboxItems().has_value());
    ASSERT_EQ(shared->view().rows.size(), 1);
    EXPECT_TRUE(shared->view().rows.first().meta.endsWith(" · SENT, NOT SIGNED · Ben Okafor"));

    // Started without waiting for its result, because the task cannot finish until the dialog is
    // answered. Running it to the end here would keep the test from reaching the click.
    unawaited(shared->removeRecord(pending), QStringLiteral("test remove"));
    ASSERT_TRUE(waitUntil([&] { return overlay() && overlay()->dialog(); }, 3000));
    ASSERT_TRUE(answerDialog(catalogueIn("en")->uiCancel()));
    drainEvents(); // what is queued has run: no wrong removal
    EXPECT_TRUE(QFileInfo::exists(pending.filePath));
    unawaited(shared->removeRecord(pending), QStringLiteral("test remove"));
    ASSERT_TRUE(answerDialog(QStringLiteral("Remove")));
    ASSERT_TRUE(waitUntil([&] { return shared->view().rows.isEmpty() && !shared->loadRunning(); }, 5000));
    // Removing takes the file from disk as well as the row from the screen. The path comes from
    // the test's own copy of the record, which outlives the stored one.
    EXPECT_FALSE(QFileInfo::exists(pending.filePath));
    EXPECT_NE(named(QStringLiteral("sharedEmpty")), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("sharedHero")), "Nothing\nneeds you.");
}

} // namespace
