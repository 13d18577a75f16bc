// The send-for-signature requests run by their runners without a window:
// through the local HTTPS backend, as an e-mail draft through a mail program
// of the test's own, and through a share sheet nobody serves.
#include "services/signing/send_for_signature_runners.h"

#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "l10n/app_localizations.h"
#include "services/platform/share_service.h"
#include "signing_test_fixture.h"
#include "support/app_error_text.h"
#include "support/mail_program.h"

#include <QFileInfo>
#include <QJsonObject>

namespace orvel {
namespace {

using testing::adaEmail;
using testing::benEmail;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::messageOf;
using testing::runTask;

// Runs the send and hand-over runners to their end on Ada's signed-in client. Every job is built
// from the current token, so a test cancels a run through token and replaces it before the next
// run that should go through. What left the client is read from the backend's list of requests,
// and what stayed behind from Ada's preferences and shared documents.
class SendForSignatureRunnersTest : public testing::SigningTest {
protected:
    void SetUp() override
    {
        SigningTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ada.signIn(adaEmail);
        sharing = std::make_unique<ShareService>(ada.shared.get(), ada.prefs.get());
        // Points at a program that does not exist, so no test starts the mail program of the
        // computer it runs on. A test that needs one installs its own over this.
        sharing->emailProgram = path(QStringLiteral("no-such/xdg-email"));
    }

    // A job of its own: token is what cancels it.
    JobContext job() const { return JobContext(std::make_shared<JobState>(token), {}); }

    // Waits for the runner and lets its exception through, which the EXPECT_THROW and messageOf
    // checks depend on. The job is made anew for each call, so a token replaced between two sends
    // takes effect on the second.
    SendForSignatureResult send(const SendForSignatureRequest& request)
    {
        return runTask(runSendForSignature(ada.requests.get(), nullptr, request, job()));
    }

    // The same for the hand-over, which goes through the shared documents and the share service
    // and is given no request service.
    HandOverForSignatureResult handOver(const HandOverForSignatureRequest& request)
    {
        return runTask(runHandOverForSignature(ada.shared.get(), sharing.get(), request, job()));
    }

    // Ben (who has the application) and someone who gets an e-mail, one
    // signature box each.
    SendForSignatureRequest twoPeople()
    {
        SendForSignatureRequest request;
        request.file = pdfFile(QStringLiteral("Lease.pdf"));
        request.recipients = {person(benEmail, QStringLiteral("Ben Okafor")),
                              person(QStringLiteral("carol@example.org"))};
        // The boxes match the recipients in number, so a test that changes how many people there
        // are has to change the fields with them.
        request.fields = testing::oneBoxEach(2);
        request.message = QStringLiteral("Please sign");
        return request;
    }

    int sendsSeen() const
    {
        int count = 0;
        for (const HttpRequest& request : backend->requests) {
            // The comparison adds 0 or 1. The path has to match in full, so calls below a single
            // request, such as its recipients, are not counted as sends.
            count += request.method == "POST" && request.path == QLatin1String("/sign-requests");
        }
        return count;
    }

    // True while a send's key is still stored, that is after a send whose outcome the client could
    // not learn. A send that succeeded has removed it.
    bool keyPending() const { return ada.prefs->contains(QString::fromLatin1(SignRequestService::pendingSendKey)); }

    // Cancelling is not undone, so a test that goes on after a cancelled run puts a new token
    // here.
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    // Works on plain pointers taken from ada.shared and ada.prefs, so it must not be used once
    // those are gone.
    std::unique_ptr<ShareService> sharing;
};

TEST_F(SendForSignatureRunnersTest, TheFingerprintNamesEverythingTheSendIsMadeOfAndNothingElse)
{
    const SendForSignatureRequest base = twoPeople();
    // The two numbers stand for the file's size and modification time. They are passed in, so the
    // test can vary them without touching the file.
    const QString same = base.fingerprint(100, 5);
    EXPECT_EQ(base.fingerprint(100, 5), same);
    EXPECT_NE(base.fingerprint(101, 5), same) << "the file's size";
    EXPECT_NE(base.fingerprint(100, 6), same) << "its modification time";
    using Change = std::function<void(SendForSignatureRequest&)>;
    const struct {
        const char* what;
        Change change;
    } changes[] = {
        {"another file", [](auto& r) { r.file += QStringLiteral(".copy"); }},
        {"a person's name", [](auto& r) { r.recipients[0].name = QStringLiteral("Ben O."); }},
        {"a person's address", [](auto& r) { r.recipients[1].email = QStringLiteral("carol@example.net"); }},
        {"the message", [](auto& r) { r.message += QStringLiteral("!"); }},
        {"the order of two", [](auto& r) { r.ordered = true; }},
        {"a box", [](auto& r) { r.fields[1].page = 1; }},
        {"the kind", [](auto& r) { r.share = true; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Each change is made to a fresh copy of base. Otherwise the differences would add up, and
        // a field missing from the fingerprint could hide behind an earlier change.
        SendForSignatureRequest changed = base;
        c.change(changed);
        EXPECT_NE(changed.fingerprint(100, 5), same);
    }

    // What is not sent does not count: the order of one person, and a shared
    // document's order and boxes.
    SendForSignatureRequest one = base;
    // The person and the box go together, so what remains is still one box for one recipient.
    one.recipients.removeLast();
    one.fields.removeLast();
    SendForSignatureRequest oneInOrder = one;
    oneInOrder.ordered = true;
    EXPECT_FALSE(oneInOrder.inOrder());
    // With one person inOrder() is false whatever the flag says, so setting ordered must not make
    // this look like a different send.
    EXPECT_EQ(oneInOrder.fingerprint(100, 5), one.fingerprint(100, 5));
    SendForSignatureRequest shared = base;
    shared.share = true;
    shared.ordered = true;
    EXPECT_FALSE(shared.inOrder());
    // Both boxes are still in fields; sentFields() leaves them out because the document is only
    // shared.
    EXPECT_TRUE(shared.sentFields().isEmpty());
    SendForSignatureRequest bare = shared;
    // Takes away by hand what a share ignores, the flag and the two boxes. Equal fingerprints then
    // prove that neither was counted.
    bare.ordered = false;
    bare.fields.clear();
    EXPECT_EQ(shared.fingerprint(100, 5), bare.fingerprint(100, 5));
    SendForSignatureRequest ordered = base;
    ordered.ordered = true;
    // The counterpart with two signers: here the flag counts and both boxes are sent, so the
    // checks above do not pass merely because inOrder() is false for everything.
    EXPECT_TRUE(ordered.inOrder());
    EXPECT_EQ(ordered.sentFields().size(), 2);
}

TEST_F(SendForSignatureRunnersTest, ASendReachesEveryoneAndSaysWhoHasItInTheApplication)
{
    SendForSignatureRequest request = twoPeople();
    request.ordered = true;
    const SendForSignatureResult result = send(request);
    EXPECT_FALSE(result.request.id.isEmpty());
    EXPECT_EQ(result.people, 2);
    // Of the two people only Ben has the application, so people is 2 and inApp() is 1, and the
    // notice takes its wording for some of them.
    EXPECT_EQ(result.inApp(), 1);
    EXPECT_EQ(sentForSignatureNotice(result, *currentL10n()), currentL10n()->signRouteSentSome(1));
    EXPECT_FALSE(keyPending()) << "a send that went out needs no key any more";
    // Has to be fatal, since first() on an empty list is not allowed.
    ASSERT_EQ(backend->signing.requests.size(), 1);
    const auto& sent = backend->signing.requests.first();
    EXPECT_EQ(sent.kind, "sign");
    EXPECT_TRUE(sent.ordered);
    EXPECT_EQ(sent.fields.size(), 2);
    EXPECT_EQ(sent.message, "Please sign");

    // Shared with Ben alone: unordered, no boxes, and everyone has it in the application.
    SendForSignatureRequest shared;
    shared.file = pdfFile(QStringLiteral("Notes.pdf"));
    shared.recipients = {person(benEmail)};
    shared.fields = testing::oneBoxEach(1);
    shared.share = true;
    shared.ordered = true;
    const SendForSignatureResult read = send(shared);
    EXPECT_EQ(sentForSignatureNotice(read, *currentL10n()), currentL10n()->signRouteSentAllInApp());
    ASSERT_EQ(backend->signing.requests.size(), 2);
    const auto& second = backend->signing.requests.last();
    EXPECT_EQ(second.kind, "share");
    EXPECT_FALSE(second.ordered);
    EXPECT_TRUE(second.fields.isEmpty());

    // Nobody here has the application, which leads to the third wording, the one for e-mail alone.
    SendForSignatureRequest outside = twoPeople();
    outside.recipients = {person(QStringLiteral("dora@example.org"))};
    outside.fields = testing::oneBoxEach(1);
    EXPECT_EQ(sentForSignatureNotice(send(outside), *currentL10n()), currentL10n()->signRouteSentEmail());
}

TEST_F(SendForSignatureRunnersTest, AFileThatIsGoneOrTooLargeIsNeverSent)
{
    SendForSignatureRequest gone = twoPeople();
    // The path is never created, so the send fails on the file itself. No key may be stored for a
    // send that could not begin.
    gone.file = path(QStringLiteral("Gone.pdf"));
    EXPECT_THROW(send(gone), FileSystemError);
    EXPECT_FALSE(keyPending());

    SendForSignatureRequest large = twoPeople();
    // One byte over the limit, the smallest size that has to be refused.
    large.file = pdfFile(QStringLiteral("Large.pdf"), SignRequestService::maxSendBytes + 1);
    EXPECT_EQ(messageOf([&] { send(large); }), currentL10n()->coreErrPdfTooLarge());
    // Covers both sends above: the refusal comes from the client, before any POST leaves.
    EXPECT_EQ(sendsSeen(), 0);
    EXPECT_TRUE(backend->signing.requests.isEmpty());
}

// However a send ends without the screen learning of it (lost on the way,
// or cancelled while the backend took it), the same send again makes no
// second request.
TEST_F(SendForSignatureRunnersTest, TheSameSendAfterAFailureOrACancellationMakesNoSecondRequest)
{
    const SendForSignatureRequest request = twoPeople();
    QStringList keys;
    bool failOnce = true;
    // Plays two endings in turn. The first POST gets a 503 and never reaches the backend's own
    // handling. The second cancels the job and then returns nullopt, so the backend files the
    // request although the client has given up. Both note the key they carried.
    backend->intercept = [&](const HttpRequest& http) -> std::optional<HttpAnswer> {
        if (http.method == "POST" && http.path == QLatin1String("/sign-requests")) {
            keys << QString::fromLatin1(http.header("idempotency-key"));
            if (failOnce) {
                failOnce = false;
                return HttpAnswer::json(503, QJsonObject{{"message", "Try later"}});
            }
            // Cancelled while the backend takes it.
            token->cancel();
        }
        return std::nullopt;
    };
    EXPECT_NE(messageOf([&] { send(request); }), QStringLiteral("no error"));
    // A 503 does not tell the client whether the request was taken, so the key has to survive for
    // the next attempt.
    EXPECT_TRUE(keyPending());
    EXPECT_THROW(send(request), JobCancelled);
    ASSERT_EQ(backend->signing.requests.size(), 1) << "the backend took it";
    EXPECT_TRUE(keyPending()) << "the cancelled send keeps its key";

    backend->intercept = {};
    // The old token is still cancelled and would stop the third send before it left.
    token = std::make_shared<CancelToken>();
    const SendForSignatureResult result = send(request);
    // The third send gets the id of the request filed during the cancelled one, and the backend
    // still holds a single request.
    EXPECT_EQ(result.request.id, backend->signing.requests.first().id);
    EXPECT_EQ(backend->signing.requests.size(), 1);
    // The interceptor was removed before the third send, so it noted only two keys, the failed
    // send's and the cancelled one's. They must be equal for the backend to see one and the same
    // send.
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys.at(0), keys.at(1));
    EXPECT_EQ(backend->signing.requests.first().idempotencyKey, keys.at(0));
    EXPECT_FALSE(keyPending());

    // A send cancelled before it leaves reaches nobody.
    token->cancel();
    SendForSignatureRequest another = twoPeople();
    // A different message makes it a different send, so an unchanged count of 1 cannot come from
    // the earlier request being found again.
    another.message = QStringLiteral("Another one");
    EXPECT_THROW(send(another), JobCancelled);
    EXPECT_EQ(backend->signing.requests.size(), 1);
}

TEST_F(SendForSignatureRunnersTest, AHandOverKeepsItsFiledCopyOnlyWhenTheDocumentLeftThisComputer)
{
    HandOverForSignatureRequest request;
    request.file = pdfFile(QStringLiteral("Lease.pdf"));
    request.addresses = {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")};
    request.names = {QStringLiteral("Ann"), QStringLiteral("Bob")};
    request.message = QStringLiteral("Please sign");

    // No share sheet here: dismissed, and nothing stays filed.
    const HandOverForSignatureResult dismissed = handOver(request);
    // A dismissed sheet is a normal result and not an exception. The record still names the copy
    // that was filed, which lets the test check that the file was removed as well.
    EXPECT_FALSE(dismissed.handedOver);
    EXPECT_TRUE(runTask(ada.shared->list()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dismissed.record.filePath));

    // From here on the same request goes out as an e-mail draft. The table varies the mail
    // program's exit code: none installed, 3 for a refusal, 0 for success.
    request.email = true;
    const struct {
        const char* what;
        bool share;
        std::optional<int> mailExit;
        QString failure;
    } cases[] = {
        {"no mail program", false, std::nullopt, currentL10n()->coreShareNoEmail()},
        {"a refused draft", false, 3, currentL10n()->coreShareNoEmail()},
        {"a draft to sign", false, 0, QStringLiteral("no error")},
        {"a draft to read", true, 0, QStringLiteral("no error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An installed program stays for the cases after it, so the case without one has to come
        // first.
        if (c.mailExit) {
            testing::installMailProgram(sharing.get(), path(QStringLiteral("mail")), *c.mailExit);
        }
        request.share = c.share;
        // Stays empty when handOver throws, because the assignment is then never reached. That is
        // how the failed cases are told from the others below.
        std::optional<HandOverForSignatureResult> result;
        EXPECT_EQ(messageOf([&] { result = handOver(request); }), c.failure);
        const QList<ShareRecord> filed = runTask(ada.shared->list());
        if (!result) {
            // Can ask for an empty list only because the failing cases run before the two that
            // file something.
            EXPECT_TRUE(filed.isEmpty()) << "the refused draft takes its copy back";
            continue;
        }
        EXPECT_TRUE(result->handedOver);
        // Looked up by id, since the last case finds the copy of the case before it in the list
        // too.
        const auto it = std::find_if(filed.begin(), filed.end(),
                                     [&](const ShareRecord& record) { return record.id == result->record.id; });
        ASSERT_NE(it, filed.end());
        const ShareRecord& record = *it;
        // A draft to sign leaves the document waiting for a signature; one to read has nothing to
        // wait for and counts as sent.
        EXPECT_EQ(record.status, c.share ? ShareStatus::sent : ShareStatus::needsSignature);
        EXPECT_EQ(record.recipientName, "Ann, Bob");
        EXPECT_EQ(record.recipientEmail, "ann@example.org, bob@example.org");
        EXPECT_EQ(record.note, "Please sign");
        const QStringList arguments = testing::mailProgramArguments(path(QStringLiteral("mail")));
        // A document to read goes out under its bare title, one to sign under the translated
        // subject built around it.
        const QString subject = c.share ? record.title : currentL10n()->signRouteEmailSubject(record.title);
        EXPECT_EQ(arguments.mid(0, 3), (QStringList{"--utf8", "--subject", subject}));
        EXPECT_TRUE(arguments.contains(record.filePath));
        // The program gets each address as an argument of its own at the very end, while the
        // record above joins them with a comma.
        EXPECT_EQ(arguments.mid(arguments.size() - 2), request.addresses);
    }

    // Cancelled once the copy is filed: it is taken back before it is handed over.
    token->cancel();
    EXPECT_THROW(handOver(request), JobCancelled);
    // The two drafts that went out are still filed, and the cancelled hand-over has added no third
    // copy.
    EXPECT_EQ(runTask(ada.shared->list()).size(), 2);
}

} // namespace
} // namespace orvel
