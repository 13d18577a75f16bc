// The runs of a sent request's page without a window, against the local
// HTTPS backend: remind, add a person, save the signed copy and withdraw;
// what the backend refuses, a backend that is gone, and a job cancelled
// before its call leaves.
#include "services/signing/sign_journey_runners.h"

#include "services/library/shared_documents_service.h"
#include "signing_test_fixture.h"
#include "support/app_error_text.h"

#include <QFile>
#include <QFileInfo>

namespace orvel {
namespace {

using testing::adaEmail;
using testing::benEmail;
using testing::HttpRequest;
using testing::messageOf;
using testing::runTask;

// Wraps each runner of a sent request's page in a call that waits for it on Ada's client, so a
// test reads as a sequence of plain steps. The runners report failure by throwing, and that passes
// through the helpers to the test. What a run really did is then checked in the backend's own
// state or in Ada's shared documents.
class SignJourneyRunnersTest : public testing::SigningRunnersTest {
protected:
    RemindSignersResult remind(const SignRequest& request)
    {
        return runTask(runRemindSigners(ada.requests.get(), RemindSignersRequest{request}, job()));
    }
    SignRequest add(const AddSignerRequest& request)
    {
        return runTask(runAddSigner(ada.requests.get(), request, job()));
    }
    SaveSignedCopyResult saveSigned(const SignRequest& request)
    {
        return runTask(runSaveSignedCopy(ada.requests.get(), SaveSignedCopyRequest{request}, job()));
    }
    void withdraw(const SignRequest& request)
    {
        runTask(runWithdrawSigning(ada.requests.get(), WithdrawSigningRequest{request}, job()));
    }

    // Requests the backend saw under the request's own paths.
    int callsFor(const SignRequest& request) const
    {
        int count = 0;
        for (const HttpRequest& http : backend->requests) {
            // Matches by the start of the path, so calls below the request, such as its
            // recipients, count too. The POST that created the request has no id in its path and
            // does not.
            count += http.path.startsWith(QStringLiteral("/sign-requests/") + request.id);
        }
        return count;
    }

    // Ben signs the request from his inbox.
    void benSigns(const SignRequest& request)
    {
        // The inbox holds an item for each request sent to Ben, so the right one is found by its
        // request id. Nothing but the item is needed to sign it here: the first argument after it
        // is left empty.
        for (const InboxItem& item : runTask(ben.inbox->list()).items) {
            if (item.requestId == request.id) {
                runTask(ben.inbox->sign(item, std::nullopt, signaturePng(), QStringLiteral("Ben Okafor"), {}));
                return;
            }
        }
        // Reached only when no item matched. The failure is recorded without ending the test, so
        // the steps after it still run.
        ADD_FAILURE() << "Ben has no " << request.id.toStdString();
    }
};

TEST_F(SignJourneyRunnersTest, AnAddedPersonIsNamedAsTypedTrimmedAndElseByTheAddress)
{
    // Each row gives the typed e-mail and name, then what has to come out: the trimmed address,
    // the name to send and the name to show. A name of three spaces trims to nothing, so no name
    // is given and the address is shown instead.
    const struct {
        const char* what;
        QString email;
        QString name;
        QString address;
        std::optional<QString> given;
        QString shown;
    } cases[] = {
        {"a name and an address", QStringLiteral("cy@example.test"), QStringLiteral("Cy Park"),
         QStringLiteral("cy@example.test"), QStringLiteral("Cy Park"), QStringLiteral("Cy Park")},
        {"both trimmed", QStringLiteral(" cy@example.test "), QStringLiteral("  Cy  "),
         QStringLiteral("cy@example.test"), QStringLiteral("Cy"), QStringLiteral("Cy")},
        {"no name", QStringLiteral("cy@example.test"), QString(), QStringLiteral("cy@example.test"), std::nullopt,
         QStringLiteral("cy@example.test")},
        {"a blank name is none", QStringLiteral("cy@example.test"), QStringLiteral("   "),
         QStringLiteral("cy@example.test"), std::nullopt, QStringLiteral("cy@example.test")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty request is enough, because these three answers depend only on what was typed.
        const AddSignerRequest request{SignRequest(), c.email, c.name};
        EXPECT_EQ(request.address(), c.address);
        EXPECT_EQ(request.givenName(), c.given);
        EXPECT_EQ(request.shownName(), c.shown);
    }
}

TEST_F(SignJourneyRunnersTest, RemindAddSaveTheSignedCopyAndWithdrawGiveTheRequestAsTheBackendHasIt)
{
    const SignRequest sent = sendFromAda({person(benEmail)});

    const RemindSignersResult reminded = remind(sent);
    EXPECT_EQ(reminded.reminded, 1);
    ASSERT_EQ(reminded.request.recipients.size(), 1);
    EXPECT_TRUE(reminded.request.recipients.at(0).remindedAt.has_value());
    // Read from the backend itself, so the reminder is known to have arrived and not just to be
    // reported in the answer.
    EXPECT_EQ(backend->signing.requests.first().recipients.at(0).reminders, 1);

    // Each step takes the request the step before it returned, so the recipients grow from 1 to 2
    // and then to 3.
    const SignRequest grown =
        add(AddSignerRequest{reminded.request, QStringLiteral(" cy@example.test "), QStringLiteral(" ")});
    ASSERT_EQ(grown.recipients.size(), 2);
    EXPECT_EQ(grown.recipients.at(1).email, QStringLiteral("cy@example.test"));
    EXPECT_FALSE(grown.recipients.at(1).name.has_value());
    // The whole body is compared: a blank name must leave the key out, and sending it as an empty
    // string would fail here.
    EXPECT_EQ(lastRequest(QStringLiteral("/sign-requests/") + sent.id + QStringLiteral("/recipients")).json(),
              (QJsonObject{{QStringLiteral("email"), QStringLiteral("cy@example.test")}}));
    const SignRequest named = add(AddSignerRequest{grown, QStringLiteral("dee@example.test"), QStringLiteral(" Dee ")});
    ASSERT_EQ(named.recipients.size(), 3);
    EXPECT_EQ(named.recipients.at(2).name, QStringLiteral("Dee"));

    // Signed by everyone: the signed copy is filed in the shared documents,
    // once however often it is saved.
    const SignRequest lease = sendFromAda({person(benEmail)}, false, QStringLiteral("Signed.pdf"));
    benSigns(lease);
    // Fixes the bytes the backend hands out, so the saved file can be compared in full.
    backend->signing.signedDocument = [](const auto&) { return QByteArray("%PDF-1.4\n%signed by all\n"); };
    const SaveSignedCopyResult first = saveSigned(lease);
    QFile copy(first.file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("%PDF-1.4\n%signed by all\n"));
    const SaveSignedCopyResult again = saveSigned(lease);
    // The second save may return any path as long as a file is there; what counts is that the list
    // still has one entry.
    EXPECT_TRUE(QFileInfo::exists(again.file));
    EXPECT_EQ(runTask(ada.shared->list()).size(), 1);

    // A request of its own, since everyone has signed the lease by now and nothing is left there
    // to withdraw.
    const SignRequest open = sendFromAda({person(benEmail)}, false, QStringLiteral("Other.pdf"));
    withdraw(open);
    // Withdrawing returns nothing, so the new status is read from a fresh list.
    const SignRequestPage page = runTask(ada.requests->list());
    const auto it = std::find_if(page.requests.begin(), page.requests.end(),
                                 [&](const SignRequest& request) { return request.id == open.id; });
    ASSERT_NE(it, page.requests.end());
    EXPECT_EQ(it->status, SignRequestStatus::cancelled);
}

TEST_F(SignJourneyRunnersTest, WhatTheBackendRefusesOrCannotBeReachedFailsWithItsText)
{
    // The trailing underscore is needed because unsigned is a keyword.
    const SignRequest unsigned_ = sendFromAda({person(benEmail)});
    const SignRequest closed = sendFromAda({person(benEmail)}, false, QStringLiteral("Closed.pdf"));
    // The copy in closed was made before this and does not change with it, so the refusals below
    // come from the backend's state and not from a status the client already holds.
    withdraw(closed);
    const QString closedText = QStringLiteral("other: This request is closed.");
    const struct {
        const char* what;
        std::function<void()> run;
        QString failure;
    } refused[] = {
        {"a closed request is not reminded", [&] { remind(closed); }, closedText},
        {"nobody is added to a closed request",
         [&] {
             add(AddSignerRequest{closed, QStringLiteral("cy@example.test"), {}});
         },
         closedText},
        {"an address that is none",
         [&] {
             // This request is still open, which leaves the address without an @ as the only
             // reason to refuse.
             add(AddSignerRequest{unsigned_, QStringLiteral("cy"), {}});
         },
         QStringLiteral("other: Check the email address.")},
        {"no signed copy before everyone signed", [&] { saveSigned(unsigned_); },
         QStringLiteral("other: This document is not signed by everyone yet.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf(c.run), c.failure);
    }
    // The refused address has not become a second recipient.
    EXPECT_EQ(backend->signing.request(unsigned_.id)->recipients.size(), 1);
    EXPECT_TRUE(runTask(ada.shared->list()).isEmpty()) << "no copy filed";

    // The backend is gone: each run fails and nothing is filed.
    backend.reset();
    // Only the fact of a failure is checked from here on, since the text for a lost connection is
    // not the backend's own.
    const std::function<void()> gone[] = {
        [&] { remind(unsigned_); },
        [&] {
            add(AddSignerRequest{unsigned_, QStringLiteral("cy@example.test"), {}});
        },
        [&] { saveSigned(unsigned_); },
        [&] { withdraw(unsigned_); },
    };
    for (const auto& run : gone) {
        EXPECT_NE(messageOf(run), QStringLiteral("no error"));
    }
    // The shared documents can still be listed with the backend gone, so an empty list really
    // means that nothing was filed.
    EXPECT_TRUE(runTask(ada.shared->list()).isEmpty());
}

TEST_F(SignJourneyRunnersTest, AJobCancelledBeforeItsCallLeavesSendsNothing)
{
    const SignRequest sent = sendFromAda({person(benEmail)});
    // Taken after the send, so calls made while setting up are not held against the cancelled
    // jobs.
    const int before = callsFor(sent);
    // One cancellation serves all four runs, as each builds its job from this token.
    token->cancel();
    const struct {
        const char* what;
        std::function<void()> run;
    } runs[] = {
        {"remind", [&] { remind(sent); }},
        {"add",
         [&] {
             add(AddSignerRequest{sent, QStringLiteral("cy@example.test"), {}});
         }},
        {"save the signed copy", [&] { saveSigned(sent); }},
        {"withdraw", [&] { withdraw(sent); }},
    };
    for (const auto& c : runs) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.run(), JobCancelled);
    }
    EXPECT_EQ(callsFor(sent), before);
    // Any run that got through would show here: a withdrawal in the status, an added person as a
    // second recipient, a reminder as a count of 1.
    const auto* held = backend->signing.request(sent.id);
    EXPECT_EQ(held->status, QStringLiteral("sent"));
    EXPECT_EQ(held->recipients.size(), 1);
    EXPECT_EQ(held->recipients.at(0).reminders, 0);
}

} // namespace
} // namespace orvel
