// The runs of the screen on which a person answers a signing request,
// without a window and against the local HTTPS backend: the document, the
// signature (from the inbox and in person), the decline; what the backend
// refuses, a backend that is gone, and runs cancelled before or while the
// backend took them.
#include "services/signing/inbox_sign_runners.h"

#include "signing_test_fixture.h"
#include "support/app_error_text.h"

#include <QFile>
#include <QFileInfo>

namespace orvel {
namespace {

using testing::adaEmail;
using testing::benEmail;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::messageOf;
using testing::runTask;

class InboxSignRunnersTest : public testing::SigningRunnersTest {
protected:
    // Ben's item of the request.
    InboxItem itemOf(const SignRequest& request)
    {
        for (const InboxItem& item : runTask(ben.inbox->list()).items) {
            if (item.requestId == request.id) {
                return item;
            }
        }
        ADD_FAILURE() << "Ben has no " << request.id.toStdString();
        return {};
    }

    // The item signing in person on Ada's computer works on.
    static InboxItem inPersonItem(const SignRequest& request, int person)
    {
        InboxItem item;
        item.id = request.recipients.at(person).id.value_or(QString());
        item.requestId = request.id;
        item.fileName = request.fileName;
        return item;
    }

    InboxSignRequest signing(const InboxItem& item)
    {
        InboxSignRequest request;
        request.item = item;
        request.signature = signaturePng();
        request.name = QStringLiteral("Ben Okafor");
        return request;
    }

    InboxSignResult sign(const InboxSignRequest& request)
    {
        return runTask(runInboxSign(ben.inbox.get(), ben.requests.get(), ben.notifications.get(), request, job()));
    }
    InboxSignResult signHere(const InboxSignRequest& request)
    {
        return runTask(runInboxSign(ada.inbox.get(), ada.requests.get(), nullptr, request, job()));
    }
    InboxDeclineResult decline(const InboxItem& item, const QString& reason = {})
    {
        return runTask(
            runInboxDecline(ben.inbox.get(), ben.notifications.get(), InboxDeclineRequest{item, reason}, job()));
    }

    // A request of Ada's with one box for Ben, a signature box or a text box.
    SignRequest withBox(SignFieldKind kind, const QString& name)
    {
        QList<SignField> fields = testing::oneBoxEach(1);
        fields[0].kind = kind;
        fields[0].required = false;
        return runTask(ada.requests->create(pdfFile(name), fields, SignRequestService::newIdempotencyKey(),
                                            QStringLiteral("Please sign"), false, {person(benEmail)}, false));
    }

    int postsTo(const QString& path) const
    {
        int count = 0;
        for (const HttpRequest& http : backend->requests) {
            count += http.method == "POST" && http.path == path;
        }
        return count;
    }

    // The notifications Ada got of kind for the request.
    int toldAda(const SignRequest& request, const QString& kind) const
    {
        int count = 0;
        for (const auto& notification : backend->signing.notifications) {
            count +=
                notification.email == adaEmail && notification.kind == kind && notification.requestId == request.id;
        }
        return count;
    }
};

TEST_F(InboxSignRunnersTest, TheDocumentComesFromTheInboxOrInPersonFromTheSentRequest)
{
    const SignRequest sent = sendFromAda({person(benEmail), person(QStringLiteral("cy@example.test"))});
    QFile original(path(QStringLiteral("Lease.pdf")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();

    const struct {
        const char* what;
        testing::SigningComputer* computer;
        InboxDocumentRequest request;
    } cases[] = {
        {"received", &ben, {itemOf(sent), false}},
        {"in person", &ada, {inPersonItem(sent, 1), true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InboxDocumentResult result =
            runTask(runInboxDocument(c.computer->inbox.get(), c.computer->requests.get(), c.request, job()));
        EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("Lease.pdf"));
        EXPECT_EQ(QFileInfo(result.file).absolutePath(),
                  QFileInfo(c.computer->storage->tempFolder()).absoluteFilePath());
        QFile fetched(result.file);
        ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
        EXPECT_EQ(fetched.readAll(), bytes);
    }
    EXPECT_EQ(backend->signing.request(sent.id)->recipients.at(0).status, QStringLiteral("viewed"));
}

TEST_F(InboxSignRunnersTest, TheSignatureGoesWithTheNameTrimmedAndAPlaceOnlyWhereThereIsNoBox)
{
    SignaturePlace place;
    place.page = 0;
    place.x = 0.4;
    place.y = 0.6;
    place.w = 0.2;
    place.h = 0.1;
    const struct {
        const char* what;
        SignFieldKind box;
        std::optional<SignaturePlace> place;
        bool placed;
    } cases[] = {
        {"a signature box takes it there", SignFieldKind::signature, place, false},
        {"no signature box: where the user put it", SignFieldKind::text, place, true},
        {"no signature box and no place", SignFieldKind::text, std::nullopt, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SignRequest sent = withBox(c.box, QStringLiteral("Doc%1.pdf").arg(++n));
        InboxSignRequest request = signing(itemOf(sent));
        request.place = c.place;
        request.name = QStringLiteral("  Ben Okafor ");
        EXPECT_EQ(request.sentPlace().has_value(), c.placed);
        const InboxSignResult result = sign(request);
        EXPECT_TRUE(result.complete) << "Ben was the only one";
        EXPECT_FALSE(result.alreadySigned);
        EXPECT_FALSE(result.inPerson.has_value());
        const auto& signer = backend->signing.request(sent.id)->recipients.at(0);
        EXPECT_EQ(signer.status, QStringLiteral("signed"));
        EXPECT_EQ(signer.signerName, QStringLiteral("Ben Okafor"));
        EXPECT_EQ(signer.placement.has_value(), c.placed);
        if (c.placed) {
            EXPECT_DOUBLE_EQ(signer.placement->value(QStringLiteral("x")).toDouble(), 0.4);
        }
    }

    // Two people: the first signature does not complete it. In person on
    // Ada's computer, the answer carries the request as it is now.
    const SignRequest two =
        sendFromAda({person(QStringLiteral("cy@example.test")), person(QStringLiteral("dee@example.test"))}, false,
                    QStringLiteral("Two.pdf"));
    InboxSignRequest here = signing(inPersonItem(two, 0));
    here.inPerson = true;
    here.name = QStringLiteral("Cy");
    const InboxSignResult first = signHere(here);
    ASSERT_TRUE(first.inPerson.has_value());
    EXPECT_FALSE(first.complete);
    EXPECT_EQ(first.inPerson->request.recipients.at(0).status, RecipientStatus::signed_);
    EXPECT_TRUE(backend->signing.request(two.id)->recipients.at(0).signedInPerson);
}

// However a run ends without the screen learning of it (cancelled while the
// backend took it), answering again gives the answer that went out instead
// of a failure, and the backend took it once.
TEST_F(InboxSignRunnersTest, AnAnswerCancelledWhileTheBackendTookItIsDoneTheNextTime)
{
    const SignRequest toSign = sendFromAda({person(benEmail)});
    const SignRequest toDecline = sendFromAda({person(benEmail)}, false, QStringLiteral("Decline.pdf"));
    const SignRequest inPerson =
        sendFromAda({person(QStringLiteral("cy@example.test"))}, false, QStringLiteral("Here.pdf"));
    const InboxItem signItem = itemOf(toSign);
    const InboxItem declineItem = itemOf(toDecline);
    backend->intercept = [&](const HttpRequest& http) -> std::optional<HttpAnswer> {
        if (http.method == "POST") {
            token->cancel();
        }
        return std::nullopt;
    };
    InboxSignRequest here = signing(inPersonItem(inPerson, 0));
    here.inPerson = true;
    EXPECT_THROW(sign(signing(signItem)), JobCancelled);
    token = std::make_shared<CancelToken>();
    EXPECT_THROW(decline(declineItem, QStringLiteral("Wrong unit")), JobCancelled);
    token = std::make_shared<CancelToken>();
    EXPECT_THROW(signHere(here), JobCancelled);
    EXPECT_EQ(backend->signing.request(toSign.id)->recipients.at(0).status, QStringLiteral("signed"));
    EXPECT_EQ(backend->signing.request(toDecline.id)->recipients.at(0).status, QStringLiteral("declined"));
    EXPECT_EQ(backend->signing.request(inPerson.id)->recipients.at(0).status, QStringLiteral("signed"));

    backend->intercept = {};
    token = std::make_shared<CancelToken>();
    const InboxSignResult signedAgain = sign(signing(signItem));
    EXPECT_TRUE(signedAgain.alreadySigned);
    EXPECT_TRUE(signedAgain.complete);
    const InboxDeclineResult declinedAgain = decline(declineItem, QStringLiteral("Wrong unit"));
    EXPECT_TRUE(declinedAgain.alreadyDeclined);
    const InboxSignResult here2 = signHere(here);
    EXPECT_TRUE(here2.alreadySigned);
    ASSERT_TRUE(here2.inPerson.has_value());

    EXPECT_EQ(toldAda(toSign, QStringLiteral("recipient_signed")), 1);
    EXPECT_EQ(toldAda(toDecline, QStringLiteral("recipient_declined")), 1);
    EXPECT_EQ(toldAda(inPerson, QStringLiteral("recipient_signed")), 1);
    EXPECT_EQ(backend->signing.request(toDecline.id)->recipients.at(0).declineReason, QStringLiteral("Wrong unit"));

    // An answer given before this one's run is no answer of this run: one
    // declined cannot be signed afterwards.
    EXPECT_EQ(messageOf([&] { sign(signing(declineItem)); }),
              QStringLiteral("other: This request cannot be signed now."));
}

TEST_F(InboxSignRunnersTest, WhatTheBackendRefusesOrCannotBeReachedFailsWithItsText)
{
    const SignRequest withdrawn = sendFromAda({person(benEmail)});
    const InboxItem withdrawnItem = itemOf(withdrawn);
    runTask(ada.requests->cancel(withdrawn));
    const SignRequest shared =
        runTask(ada.requests->create(pdfFile(QStringLiteral("Notes.pdf")), {}, SignRequestService::newIdempotencyKey(),
                                     QString(), false, {person(benEmail)}, true));
    const SignRequest open = sendFromAda({person(benEmail)}, false, QStringLiteral("Open.pdf"));
    InboxSignRequest blankName = signing(itemOf(open));
    blankName.name = QStringLiteral("   ");
    const struct {
        const char* what;
        std::function<void()> run;
        QString failure;
    } refused[] = {
        {"a withdrawn request is not signed", [&] { sign(signing(withdrawnItem)); },
         QStringLiteral("other: This request cannot be signed now.")},
        {"a shared document is not declined", [&] { decline(itemOf(shared)); },
         QStringLiteral("other: This request cannot be declined now.")},
        {"a blank name", [&] { sign(blankName); }, QStringLiteral("other: Please type your name.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf(c.run), c.failure);
    }
    EXPECT_EQ(backend->signing.request(open.id)->recipients.at(0).status, QStringLiteral("sent"));

    // The backend is gone.
    const InboxItem openItem = itemOf(open);
    backend.reset();
    const std::function<void()> gone[] = {
        [&] {
            runTask(runInboxDocument(ben.inbox.get(), ben.requests.get(), {openItem, false}, job()));
        },
        [&] { sign(signing(openItem)); },
        [&] { decline(openItem); },
    };
    for (const auto& run : gone) {
        EXPECT_NE(messageOf(run), QStringLiteral("no error"));
    }
}

TEST_F(InboxSignRunnersTest, AJobCancelledBeforeItsCallLeavesSendsNothing)
{
    const SignRequest sent = sendFromAda({person(benEmail)});
    const InboxItem item = itemOf(sent);
    const int before = int(backend->requests.size());
    token->cancel();
    InboxSignRequest here = signing(inPersonItem(sent, 0));
    here.inPerson = true;
    const struct {
        const char* what;
        std::function<void()> run;
    } runs[] = {
        {"the document",
         [&] {
             runTask(runInboxDocument(ben.inbox.get(), ben.requests.get(), {item, false}, job()));
         }},
        {"the signature", [&] { sign(signing(item)); }},
        {"in person", [&] { signHere(here); }},
        {"the decline", [&] { decline(item); }},
    };
    for (const auto& c : runs) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.run(), JobCancelled);
    }
    EXPECT_EQ(int(backend->requests.size()), before);
    EXPECT_EQ(backend->signing.request(sent.id)->recipients.at(0).status, QStringLiteral("sent"));
}

} // namespace
} // namespace orvel
