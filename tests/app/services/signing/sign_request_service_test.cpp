// Sending, listing, reminding, withdrawing, signing in person and downloading
// signing requests against the local HTTPS backend.
#include "services/signing/sign_request_service.h"

#include "core/current_l10n.h"
#include "signing_test_fixture.h"
#include "support/app_error_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using orvel::AuthFailure;
using orvel::currentL10n;
using orvel::InPersonResult;
using orvel::RecipientStatus;
using orvel::SignField;
using orvel::SignFieldKind;
using orvel::SignRecipient;
using orvel::SignRequest;
using orvel::SignRequestService;
using orvel::SignRequestStatus;
using orvel::testing::adaEmail;
using orvel::testing::benEmail;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::messageOf;
using orvel::testing::runTask;

namespace {

// The sessions of this binary's tests live in a keyring of its own.
const auto* const signingKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

// The tests run with Ada signed in and call her services through runTask, then compare two views
// of the same step: the record the service returned and the HTTP request the backend kept. Ben's
// computer is set up by the base class but not signed in here; Ben appears only as a recipient.
// Because lastRequest finds the newest request for a path, a body must be fetched before another
// call goes to that path. Setting backend->intercept lets a test put its own answer in place of
// the backend's.
class SignRequestServiceTest : public orvel::testing::SigningTest {
protected:
    void SetUp() override
    {
        SigningTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one goes on running.
        // Without this check Ada would sign in although neither the backend nor the computer was
        // made.
        if (IsSkipped()) {
            return;
        }
        ada.signIn(adaEmail);
    }
};

// Sends one text box for the second of two people, then checks the JSON that went out, the record
// that came back and the first page of the list.
TEST_F(SignRequestServiceTest, CreateSendsTheRequestAsTheBackendExpectsAndListsIt)
{
    SignField text;
    text.recipient = 1;
    text.kind = SignFieldKind::text;
    text.page = 0;
    text.x = 0.5;
    text.y = 0.25;
    text.w = 0.2;
    text.h = 0.05;
    // The spaces around the label are deliberate, like those around the message, the name and the
    // second address: the body is expected to hold them trimmed.
    text.label = QStringLiteral("  Unit number  ");
    const QString file = pdfFile(QStringLiteral("Lease.pdf"));
    const QString key = SignRequestService::newIdempotencyKey();
    const SignRequest sent = runTask(ada.requests->create(
        file, {text}, key, QStringLiteral("  Please sign  "), true,
        {person(benEmail, QStringLiteral(" Ben Okafor ")), person(QStringLiteral(" cy@example.test "))}, false));

    // Creating and listing use the same path, so the post has to be read before list() is called
    // below; after that, lastRequest returns the list call.
    const HttpRequest post = lastRequest(QStringLiteral("/sign-requests"));
    EXPECT_EQ(post.header("idempotency-key"), key.toLatin1());
    EXPECT_EQ(post.header("content-type"), "application/json");
    // The order is read from the raw text because QJsonObject sorts its keys and would hide a
    // change in the order sent.
    EXPECT_EQ(keysInOrder(post.body), (QStringList{"fileName", "kind", "recipients", "message", "ordered", "fields", "pdf"}));
    const QJsonObject body = post.json();
    EXPECT_EQ(body.value("fileName").toString(), QStringLiteral("Lease.pdf"));
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("sign"));
    EXPECT_EQ(body.value("message").toString(), QStringLiteral("Please sign"));
    EXPECT_TRUE(body.value("ordered").toBool());
    const QJsonArray people = body.value("recipients").toArray();
    // An assertion rather than an expectation: with fewer people the at(1) calls below would read
    // past the end.
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people.at(0).toObject().value("name").toString(), QStringLiteral("Ben Okafor"));
    // A person without a name goes with an empty one.
    EXPECT_EQ(people.at(1).toObject().value("name"), QJsonValue(QString()));
    EXPECT_EQ(people.at(1).toObject().value("email").toString(), QStringLiteral("cy@example.test"));
    const QJsonObject box = body.value("fields").toArray().at(0).toObject();
    EXPECT_EQ(box.value("label").toString(), QStringLiteral("Unit number"));
    // The test never sets this flag, so true is what a box carries by default.
    EXPECT_TRUE(box.value("required").toBool());
    // A new box goes out without an id, yet the returned record has one for it.
    EXPECT_FALSE(box.contains("id"));
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The PDF travels as base64 text inside the JSON, and decoding it must give back the file byte
    // for byte.
    EXPECT_EQ(QByteArray::fromBase64(body.value("pdf").toString().toLatin1()), original.readAll());

    EXPECT_EQ(sent.fileName, QStringLiteral("Lease.pdf"));
    EXPECT_EQ(sent.status, SignRequestStatus::sent);
    EXPECT_TRUE(sent.ordered);
    ASSERT_EQ(sent.recipients.size(), 2);
    // SetUp adds an account for Ben but none for the second address, hence the two different
    // flags.
    EXPECT_TRUE(sent.recipients.at(0).onOrvel);
    EXPECT_FALSE(sent.recipients.at(1).onOrvel);
    EXPECT_EQ(sent.recipients.at(1).fields.size(), 1);
    EXPECT_TRUE(sent.recipients.at(1).fields.at(0).id.has_value());
    // The second person has no name, so the address takes its place in the text for two people.
    EXPECT_EQ(sent.who(), currentL10n()->coreSignWhoTwo(QStringLiteral("Ben Okafor"), QStringLiteral("cy@example.test")));

    const orvel::SignRequestPage page = runTask(ada.requests->list());
    ASSERT_EQ(page.requests.size(), 1);
    EXPECT_EQ(page.requests.at(0).id, sent.id);
    // One request does not fill a page of 20, so there is no position to continue from.
    EXPECT_FALSE(page.nextBefore.has_value());
    EXPECT_TRUE(lastRequest(QStringLiteral("/sign-requests")).query.contains(QStringLiteral("limit=20")));
}

// A box and ordered = true are passed on purpose: with the last argument true, for sharing, both
// must be left out of effect.
TEST_F(SignRequestServiceTest, ShareRequestGoesUnorderedAndWithoutBoxes)
{
    SignField box;
    runTask(ada.requests->create(pdfFile(QStringLiteral("Notes.pdf")), {box}, SignRequestService::newIdempotencyKey(),
                                 QString(), true, {person(benEmail)}, true));
    const QJsonObject body = lastRequest(QStringLiteral("/sign-requests")).json();
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("share"));
    // Compared as a JSON value because toBool() would also give false for a missing key. The empty
    // array below is compared in the same way for the same reason.
    EXPECT_EQ(body.value("ordered"), QJsonValue(false));
    EXPECT_EQ(body.value("fields"), QJsonValue(QJsonArray()));
}

TEST_F(SignRequestServiceTest, PdfsAboveTenMebibytesAreRefusedBeforeSending)
{
    struct Case {
        qint64 size;
        bool sent;
    };
    // The limit itself is still accepted and one byte more is not, which pins the comparison at
    // its edge.
    const Case cases[] = {
        {SignRequestService::maxSendBytes, true},
        {SignRequestService::maxSendBytes + 1, false},
        {20 * 1024 * 1024, false},
    };
    for (const Case& c : cases) {
        // The accepted case leaves a request in the backend's record, so each case compares with
        // the count just before it: 0 becomes 1 for the first, then 1 stays 1 for both refused
        // sizes.
        const int before = backend->count(QStringLiteral("/sign-requests"));
        const QString file = pdfFile(QStringLiteral("big-%1.pdf").arg(c.size), c.size);
        // messageOf turns the outcome into text, "no error" when the call went through, so that
        // one comparison serves accepted and refused sizes alike.
        const QString outcome = messageOf([&] {
            runTask(ada.requests->create(file, {}, SignRequestService::newIdempotencyKey(), QString(), false,
                                         {person(benEmail)}, false));
        });
        EXPECT_EQ(outcome, c.sent ? QStringLiteral("no error") : currentL10n()->coreErrPdfTooLarge()) << c.size;
        EXPECT_EQ(backend->count(QStringLiteral("/sign-requests")), before + (c.sent ? 1 : 0)) << c.size;
        QFile::remove(file);
    }
}

// Follows one stored pair, an attempt and its key, through repeats, replacement, unreadable
// content, a 409 and a 503.
TEST_F(SignRequestServiceTest, PendingKeyLastsForOneAttemptUntilSuccessOrConflict)
{
    const QString first = runTask(ada.requests->pendingKey(QStringLiteral("lease|ben")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    EXPECT_EQ(runTask(ada.requests->pendingKey(QStringLiteral("lease|ben"))), first);
    // Another attempt replaces the stored pair.
    const QString other = runTask(ada.requests->pendingKey(QStringLiteral("lease|cy")));
    EXPECT_NE(other, first);
    // Only one pair is kept: asking for "lease|cy" overwrote the one for "lease|ben", so returning
    // to the first attempt yields a new key.
    EXPECT_NE(runTask(ada.requests->pendingKey(QStringLiteral("lease|ben"))), first);

    // A stored value that is not JSON gives way to a fresh key.
    runTask(ada.prefs->setString(QString::fromLatin1(SignRequestService::pendingSendKey), QStringLiteral("{not json")));
    // This call also stores the new key for "lease|ben", and the sends below go out under it.
    const QString fresh = runTask(ada.requests->pendingKey(QStringLiteral("lease|ben")));
    EXPECT_EQ(fresh.size(), 32);

    // A repeat of the same send under its key is the same request; the
    // backend refuses other details under it (409), which ends the attempt.
    const QString file = pdfFile(QStringLiteral("Lease.pdf"));
    const SignRequest once = runTask(ada.requests->create(file, {}, fresh, QString(), false, {person(benEmail)}, false));
    const SignRequest again = runTask(ada.requests->create(file, {}, fresh, QString(), false, {person(benEmail)}, false));
    EXPECT_EQ(once.id, again.id);
    // Two sends under one key left a single request at the backend, so a repeat after a lost
    // answer does not reach people twice.
    EXPECT_EQ(backend->signing.requests.size(), 1);
    // Both sends succeeded and the pair is still stored: create does not remove it on success,
    // only on the conflict below.
    EXPECT_TRUE(ada.prefs->contains(QString::fromLatin1(SignRequestService::pendingSendKey)));
    try {
        // Only the message differs from the two sends before; file, key and person are the same.
        runTask(ada.requests->create(file, {}, fresh, QStringLiteral("changed"), false, {person(benEmail)}, false));
        ADD_FAILURE() << "a changed send under a used key went through";
    } catch (const AuthFailure& failure) {
        // The status is checked because a 503 further down throws the same type but must leave the
        // key in place.
        EXPECT_EQ(failure.status(), 409);
    }
    EXPECT_FALSE(ada.prefs->contains(QString::fromLatin1(SignRequestService::pendingSendKey)));
    // With the pair gone, the same attempt text gets a new key, so the next send is no longer tied
    // to the refused one.
    EXPECT_NE(runTask(ada.requests->pendingKey(QStringLiteral("lease|ben"))), fresh);

    // Any other failure keeps the key for the retry.
    const QString kept = runTask(ada.requests->pendingKey(QStringLiteral("lease|dee")));
    // Stays in force until the end of the test. Returning no value for other paths leaves those to
    // the backend.
    backend->intercept = [](const HttpRequest& request) -> std::optional<HttpAnswer> {
        if (request.path == QLatin1String("/sign-requests")) {
            return HttpAnswer::json(503, {{QStringLiteral("error"), QStringLiteral("Try again later.")}});
        }
        return std::nullopt;
    };
    EXPECT_THROW(runTask(ada.requests->create(file, {}, kept, QString(), false, {person(benEmail)}, false)), AuthFailure);
    // The failed send kept its pair, so a retry uses the same key and cannot create a second
    // request.
    EXPECT_EQ(runTask(ada.requests->pendingKey(QStringLiteral("lease|dee"))), kept);
}

TEST_F(SignRequestServiceTest, RemindAddAPersonAndWithdraw)
{
    const SignRequest sent = sendFromAda({person(benEmail)});
    // remind returns how many people were reminded together with an updated request; the later
    // steps go on from that record rather than from the first one.
    const auto [reminded, after] = runTask(ada.requests->remind(sent));
    EXPECT_EQ(reminded, 1);
    EXPECT_TRUE(after.recipients.at(0).remindedAt.has_value());

    const SignRequest grown = runTask(ada.requests->addRecipient(after, QStringLiteral(" cy@example.test "),
                                                                 QStringLiteral("  ")));
    ASSERT_EQ(grown.recipients.size(), 2);
    const QJsonObject added = lastRequest(QStringLiteral("/sign-requests/") + sent.id + QStringLiteral("/recipients")).json();
    // Whole objects are compared, so an extra member would fail: the address is trimmed, and a
    // name of only spaces is left out. In create, a missing name is sent as an empty string
    // instead.
    EXPECT_EQ(added, (QJsonObject{{QStringLiteral("email"), QStringLiteral("cy@example.test")}}));

    runTask(ada.requests->cancel(grown));
    // The state is read back through the list, since grown still holds the record from before the
    // withdrawal.
    const orvel::SignRequestPage page = runTask(ada.requests->list());
    ASSERT_EQ(page.requests.size(), 1);
    EXPECT_EQ(page.requests.at(0).status, SignRequestStatus::cancelled);
    // Ben has not signed and is first in line, so it is the cancelled state that rules signing out
    // here.
    EXPECT_FALSE(page.requests.at(0).canSignInPerson(page.requests.at(0).recipients.at(0)));
    // A closed request cannot be reminded; the backend's text reaches the caller.
    EXPECT_EQ(messageOf([&] { runTask(ada.requests->remind(grown)); }), QStringLiteral("other: This request is closed."));
}

TEST_F(SignRequestServiceTest, SignInPersonFollowsTheOrderOfThePeople)
{
    const SignRequest sent = sendFromAda({person(benEmail), person(QStringLiteral("cy@example.test"), QStringLiteral("Cy"))}, true);
    ASSERT_EQ(sent.recipients.size(), 2);
    EXPECT_TRUE(sent.canSignInPerson(sent.recipients.at(0)));
    // In an ordered request the second person has to wait until the first has signed.
    EXPECT_FALSE(sent.canSignInPerson(sent.recipients.at(1)));
    // The copy has the same values but is not an element of sent.recipients. Callers must pass the
    // entry by reference from the very request they ask.
    const SignRecipient copy = sent.recipients.at(0);
    EXPECT_FALSE(sent.canSignInPerson(copy)) << "only the request's own entries count";

    const QString png = signaturePng();
    const InPersonResult first = runTask(ada.requests->signInPerson(sent.id, *sent.recipients.at(0).id, std::nullopt, png,
                                                                    QStringLiteral("  Ben Okafor "), {}));
    const HttpRequest post = lastRequest(QStringLiteral("/sign-requests/%1/recipients/%2/sign-in-person")
                                             .arg(sent.id, *sent.recipients.at(0).id));
    // No placement and no values were given, and neither key is sent; the second signing gives
    // both and gets both keys.
    EXPECT_EQ(keysInOrder(post.body), (QStringList{"signerName", "consent", "inPerson", "signaturePng"}));
    EXPECT_EQ(post.json().value("signerName").toString(), QStringLiteral("Ben Okafor"));
    // One of two people has signed, so the request is not complete yet.
    EXPECT_FALSE(first.complete);
    EXPECT_FALSE(first.alreadySigned);
    EXPECT_EQ(first.request.recipients.at(0).status, RecipientStatus::signed_);
    EXPECT_TRUE(first.request.recipients.at(0).signedInPerson);
    // Asked of the returned request with its own entry: sent still shows Ben as unsigned and would
    // refuse.
    EXPECT_TRUE(first.request.canSignInPerson(first.request.recipients.at(1)));

    orvel::SignaturePlace place;
    place.page = 0;
    place.x = 0.5;
    place.y = 0.5;
    place.w = 0.2;
    place.h = 0.1;
    // Only the ids are taken from sent here, so its outdated states do no harm.
    const InPersonResult second = runTask(ada.requests->signInPerson(
        sent.id, *sent.recipients.at(1).id, place, png, QStringLiteral("Cy"), {{QStringLiteral("f9"), true}}));
    const HttpRequest placed = lastRequest(QStringLiteral("/sign-requests/%1/recipients/%2/sign-in-person")
                                               .arg(sent.id, *sent.recipients.at(1).id));
    EXPECT_EQ(keysInOrder(placed.body),
              (QStringList{"signerName", "consent", "inPerson", "signaturePng", "placement", "values"}));
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.request.status, SignRequestStatus::signed_);

    // Signing a second time is not an error: the call returns normally and reports it through
    // alreadySigned.
    const InPersonResult repeated = runTask(ada.requests->signInPerson(sent.id, *sent.recipients.at(1).id, std::nullopt,
                                                                       png, QStringLiteral("Cy"), {}));
    EXPECT_TRUE(repeated.alreadySigned);
}

// Downloads the same document under five chosen names and checks where each file lands and what it
// is called.
TEST_F(SignRequestServiceTest, DownloadsLandUnderCleanNamesInTheTemporaryFolder)
{
    const SignRequest sent = sendFromAda({person(benEmail)});
    const QString temp = ada.storage->tempFolder();
    struct Case {
        QString chosen;
        QString landed;
    };
    // The library's name cleaning: no path parts, no leading dots, no
    // reserved names; ".pdf" added where missing.
    const Case cases[] = {
        {QStringLiteral("Lease.PDF"), QStringLiteral("Lease.pdf")},
        {QStringLiteral("Lease"), QStringLiteral("Lease.pdf")},
        {QStringLiteral("../../x.pdf"), QStringLiteral("_.._x.pdf")},
        {QStringLiteral(".hidden.pdf"), QStringLiteral("hidden.pdf")},
        {QStringLiteral("CON.pdf"), QStringLiteral("_CON.pdf")},
    };
    // For "../../x.pdf" the slashes first become underscores, ".._.._x.pdf", and then the leading
    // dots go, which leaves "_.._x.pdf".
    for (const Case& c : cases) {
        const QString file = runTask(ada.requests->downloadOriginal(sent.id, c.chosen));
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(temp).absoluteFilePath()) << c.chosen.toStdString();
        EXPECT_EQ(QFileInfo(file).fileName(), c.landed) << c.chosen.toStdString();
        QFile body(file);
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        EXPECT_TRUE(body.readAll().startsWith("%PDF-"));
        // Closed before the removal because Windows does not delete an open file. The removal
        // matters too: the first two cases both land as Lease.pdf, and the second would otherwise
        // meet the first one's file.
        body.close();
        QFile::remove(file);
    }
    // These are places a name with its path parts intact could have reached, outside the temporary
    // folder.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.pdf"))));
    EXPECT_FALSE(QFile::exists(QDir(temp).filePath(QStringLiteral("../../x.pdf"))));
}

TEST_F(SignRequestServiceTest, DownloadsStopAtTheirLimitAndLeaveNothingBehind)
{
    const SignRequest sent = sendFromAda({person(benEmail)});
    // The body below is 9 + 5000 = 5009 bytes, well over this limit of 1000.
    ada.requests->setDownloadLimitForTests(1000);
    // With a length the excess is known before the body arrives; without one it shows only by
    // counting the bytes received. Both ways have to end in a failure.
    for (const bool announced : {true, false}) {
        // Captured by value because the backend keeps the function after this loop variable has
        // gone.
        backend->intercept = [announced](const HttpRequest& request) -> std::optional<HttpAnswer> {
            if (!request.path.endsWith(QLatin1String("/document.pdf"))) {
                return std::nullopt;
            }
            HttpAnswer answer;
            answer.body = "%PDF-1.4\n" + QByteArray(5000, 'x');
            answer.contentType = "application/pdf";
            answer.withoutLength = !announced;
            return answer;
        };
        EXPECT_THROW(runTask(ada.requests->downloadOriginal(sent.id, QStringLiteral("Lease.pdf"))), AuthFailure)
            << (announced ? "with a length" : "without a length");
        // filesIn lists hidden files as well, so a partial download under a dotted name would also
        // be noticed.
        EXPECT_EQ(filesIn(ada.storage->tempFolder()), QStringList());
    }
    // A failed answer keeps its backend text and leaves no file either.
    backend->intercept = [](const HttpRequest& request) -> std::optional<HttpAnswer> {
        if (request.path.endsWith(QLatin1String("/document.pdf"))) {
            return HttpAnswer::json(404, {{QStringLiteral("error"), QStringLiteral("This request is no longer available.")}});
        }
        return std::nullopt;
    };
    EXPECT_EQ(messageOf([&] { runTask(ada.requests->downloadOriginal(sent.id, QStringLiteral("Lease.pdf"))); }),
              QStringLiteral("other: This request is no longer available."));
    EXPECT_EQ(filesIn(ada.storage->tempFolder()), QStringList());
}

// Downloads the signed copy twice and expects a single record among the shared documents.
TEST_F(SignRequestServiceTest, SignedCopyIsFiledOnceInTheSharedDocuments)
{
    const SignRequest sent = sendFromAda({person(benEmail)}, false, QStringLiteral("Lease.PDF"));
    // The only person signs, which finishes the request; sent was read before that and is still
    // what downloadSigned receives.
    runTask(ada.requests->signInPerson(sent.id, *sent.recipients.at(0).id, std::nullopt, signaturePng(),
                                       QStringLiteral("Ben"), {}));
    // The added ending tells the signed copy from the original, which would otherwise pass the
    // content check just as well.
    backend->signing.signedDocument = [](const orvel::testing::TestSigningBackend::Request& request) {
        return request.pdf + "%signed\n";
    };
    const QString first = runTask(ada.requests->downloadSigned(sent));
    const QString second = runTask(ada.requests->downloadSigned(sent));
    // The ending "PDF" is replaced when "(signed)" is added, while the note further down keeps the
    // file name as it was sent.
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Lease (signed).pdf"));
    QFile copy(second);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().endsWith("%signed\n"));
    const QList<orvel::ShareRecord> records = runTask(ada.shared->list());
    // Two downloads, one record. Its sourceId contains the request's id, which ties the copy to
    // that request.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).status, orvel::ShareStatus::completed);
    EXPECT_EQ(records.at(0).sourceId, QStringLiteral("request:") + sent.id);
    EXPECT_EQ(records.at(0).note, currentL10n()->coreNoteSignedCopy(QStringLiteral("Lease.PDF")));
    EXPECT_EQ(records.at(0).recipientEmail, benEmail);
    EXPECT_EQ(filesIn(ada.storage->tempFolder()), QStringList());
}

} // namespace
