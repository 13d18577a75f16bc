// The recipient's side against the local HTTPS backend: Ada sends, Ben
// lists his inbox, opens, signs, declines and keeps copies.
#include "services/signing/inbox_service.h"

#include "core/current_l10n.h"
#include "signing_test_fixture.h"
#include "support/app_error_text.h"

#include <QJsonArray>
#include <QSignalSpy>

using orvel::AuthFailure;
using orvel::currentL10n;
using orvel::InboxItem;
using orvel::InboxPage;
using orvel::SignField;
using orvel::SignFieldKind;
using orvel::SignRequest;
using orvel::SignRequestStatus;
using orvel::testing::adaEmail;
using orvel::testing::benEmail;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::messageOf;
using orvel::testing::runTask;

namespace {

class InboxServiceTest : public orvel::testing::BothSignedInTest {
protected:
    InboxItem onlyItem()
    {
        const InboxPage page = runTask(ben.inbox->list());
        EXPECT_EQ(page.items.size(), 1);
        return page.items.value(0);
    }
};

TEST_F(InboxServiceTest, ListOpenAndSignWithTheBoxesFilledIn)
{
    SignField name;
    name.recipient = 0;
    name.kind = SignFieldKind::text;
    name.label = QStringLiteral("Unit");
    SignField box;
    box.recipient = 0;
    box.kind = SignFieldKind::signature;
    const SignRequest sent = runTask(ada.requests->create(
        pdfFile(QStringLiteral("Lease.pdf")), {name, box}, orvel::SignRequestService::newIdempotencyKey(),
        QStringLiteral("Thanks"), false, {person(benEmail), person(QStringLiteral("cy@example.test"))}, false));
    InboxItem item = onlyItem();
    EXPECT_EQ(item.requestId, sent.id);
    EXPECT_EQ(item.senderName, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(item.message, QStringLiteral("Thanks"));
    EXPECT_TRUE(item.canSign);
    EXPECT_TRUE(item.hasSignatureBox());
    EXPECT_EQ(item.recipients, 2);
    EXPECT_EQ(item.progress(), currentL10n()->coreInboxWaitingProgress(0, 2));
    ASSERT_EQ(item.fields.size(), 2);
    const QString textId = *item.fields.at(0).id;

    const QString opened = runTask(ben.inbox->open(item));
    EXPECT_EQ(QFileInfo(opened).fileName(), QStringLiteral("Lease.pdf"));
    EXPECT_EQ(QFileInfo(opened).absolutePath(), QFileInfo(ben.storage->tempFolder()).absoluteFilePath());

    // A required box left empty is the backend's to refuse; changes stays.
    QSignalSpy changes(ben.inbox.get(), &orvel::InboxService::changesChanged);
    EXPECT_EQ(
        messageOf([&] { runTask(ben.inbox->sign(item, std::nullopt, signaturePng(), QStringLiteral("Ben"), {})); }),
        QStringLiteral("other: Please fill in every required box."));
    EXPECT_EQ(ben.inbox->changes(), 0);

    const bool complete = runTask(ben.inbox->sign(item, std::nullopt, signaturePng(), QStringLiteral("  Ben Okafor "),
                                                  {{textId, QStringLiteral("4B")}}));
    EXPECT_FALSE(complete) << "Cy has not signed";
    EXPECT_EQ(ben.inbox->changes(), 1);
    EXPECT_EQ(changes.size(), 1);
    const HttpRequest post = lastRequest(QStringLiteral("/inbox/%1/sign").arg(item.id));
    EXPECT_EQ(keysInOrder(post.body), (QStringList{"signerName", "consent", "signaturePng", "values"}));
    EXPECT_EQ(post.json().value("signerName").toString(), QStringLiteral("Ben Okafor"));
    EXPECT_EQ(post.json().value("values").toObject().value(textId).toString(), QStringLiteral("4B"));

    item = onlyItem();
    EXPECT_FALSE(item.canSign);
    EXPECT_EQ(item.progress(), currentL10n()->coreInboxYouSigned(1, 2));
}

// The times both sides show are the times things happened, in UTC on the
// wire: a request sent now is not an hour old.
TEST_F(InboxServiceTest, TimesAreWhenThingsHappened)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const SignRequest sent = sendFromAda({person(benEmail)});
    const InboxItem item = onlyItem();
    runTask(ben.inbox->sign(item, std::nullopt, signaturePng(), QStringLiteral("Ben"), {}));
    const SignRequest signedByBen = runTask(ada.requests->list()).requests.value(0);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    ASSERT_EQ(signedByBen.recipients.size(), 1);
    ASSERT_TRUE(signedByBen.recipients.at(0).signedAt.has_value());
    for (const QDateTime& at : {sent.createdAt, item.createdAt, *signedByBen.recipients.at(0).signedAt}) {
        EXPECT_GE(at, before) << at.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_LE(at, after) << at.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(InboxServiceTest, SigningWithoutPlaceOrValuesSendsThreeMembers)
{
    sendFromAda({person(benEmail)});
    const InboxItem item = onlyItem();
    EXPECT_TRUE(runTask(ben.inbox->sign(item, std::nullopt, signaturePng(), QStringLiteral("Ben"), {})));
    EXPECT_EQ(keysInOrder(lastRequest(QStringLiteral("/inbox/%1/sign").arg(item.id)).body),
              (QStringList{"signerName", "consent", "signaturePng"}));
    const InboxItem done = onlyItem();
    EXPECT_TRUE(done.signedCopy);
    EXPECT_EQ(done.shownStatus(), SignRequestStatus::signed_);

    // The signed copy is kept in the shared documents, nothing stays in the
    // temporary folder.
    const QString kept = runTask(ben.inbox->saveSigned(done));
    EXPECT_EQ(QFileInfo(kept).fileName(), QStringLiteral("Lease (signed).pdf"));
    EXPECT_TRUE(QFile::exists(kept));
    const QList<orvel::ShareRecord> records = runTask(ben.shared->list());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).note, currentL10n()->coreNoteSignedCopy(QStringLiteral("Lease.pdf")));
    EXPECT_EQ(records.at(0).recipientName, QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(records.at(0).sourceId.has_value());
    EXPECT_EQ(filesIn(ben.storage->tempFolder()), QStringList());
}

TEST_F(InboxServiceTest, DeclineSendsTheReasonTrimmedOrNothing)
{
    struct Case {
        QString reason;
        QJsonObject sent;
    };
    const Case cases[] = {
        {QStringLiteral("   "), QJsonObject()},
        {QStringLiteral("  Wrong address "), QJsonObject{{QStringLiteral("reason"), QStringLiteral("Wrong address")}}},
    };
    int declined = 0;
    for (const Case& c : cases) {
        const SignRequest sent = sendFromAda({person(benEmail)});
        const InboxPage page = runTask(ben.inbox->list());
        const InboxItem item = page.items.at(0);
        ASSERT_EQ(item.requestId, sent.id);
        runTask(ben.inbox->decline(item, c.reason));
        ++declined;
        const HttpRequest post = lastRequest(QStringLiteral("/inbox/%1/decline").arg(item.id));
        EXPECT_EQ(post.json(), c.sent);
        EXPECT_EQ(ben.inbox->changes(), declined);
        EXPECT_EQ(runTask(ben.inbox->list()).items.at(0).progress(), currentL10n()->coreInboxDeclined());
    }
    // Ada sees the request closed.
    EXPECT_EQ(runTask(ada.requests->list()).requests.at(0).status, SignRequestStatus::declined);
}

TEST_F(InboxServiceTest, SavedDocumentLandsUnderACleanNameAndTheTempFolderEmpties)
{
    const SignRequest sent = sendFromAda({person(benEmail)});
    // The sender chose the name; it never leaves the folder it lands in.
    backend->signing.request(sent.id)->fileName = QStringLiteral("../../x.pdf");
    const InboxItem item = onlyItem();
    EXPECT_EQ(item.fileName, QStringLiteral("../../x.pdf"));

    const QString opened = runTask(ben.inbox->open(item));
    EXPECT_EQ(QFileInfo(opened).fileName(), QStringLiteral("_.._x.pdf"));
    EXPECT_EQ(QFileInfo(opened).absolutePath(), QFileInfo(ben.storage->tempFolder()).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(QDir(ben.storage->tempFolder()).filePath(QStringLiteral("../../x.pdf"))));
    QFile::remove(opened);

    const QString kept = runTask(ben.inbox->save(item));
    EXPECT_TRUE(kept.startsWith(ben.storage->libraryRoot())) << kept.toStdString();
    EXPECT_FALSE(QFileInfo(kept).fileName().contains(QLatin1Char('/')));
    const QList<orvel::ShareRecord> records = runTask(ben.shared->list());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).note, currentL10n()->coreNoteFrom(QStringLiteral("Ada Lovelace")));
    EXPECT_EQ(filesIn(ben.storage->tempFolder()), QStringList());
}

TEST_F(InboxServiceTest, PagesFollowTheCursorAndBadAnswersFailWhole)
{
    for (int i = 0; i < 21; ++i) {
        sendFromAda({person(benEmail)}, false, QStringLiteral("Doc %1.pdf").arg(i));
    }
    const InboxPage first = runTask(ben.inbox->list());
    ASSERT_EQ(first.items.size(), 20);
    EXPECT_EQ(first.items.at(0).fileName, QStringLiteral("Doc 20.pdf"));
    ASSERT_TRUE(first.nextBefore.has_value());
    const InboxPage second = runTask(ben.inbox->list(first.nextBefore));
    ASSERT_EQ(second.items.size(), 1);
    EXPECT_EQ(second.items.at(0).fileName, QStringLiteral("Doc 0.pdf"));
    EXPECT_FALSE(second.nextBefore.has_value());
    EXPECT_TRUE(lastRequest(QStringLiteral("/inbox")).query.contains(QStringLiteral("before=")));

    struct Case {
        QByteArray body;
        bool fails;
        bool more;
    };
    const Case cases[] = {
        {R"({"items":[],"nextBefore":"soon"})", false, false},
        {R"({"items":[]})", false, false},
        {R"({"items":[],"nextBefore":"2026-05-01T10:00:00Z"})", false, true},
        {R"({"nextBefore":null})", true, false},
        {R"({"items":[{"id":"r1"}]})", true, false},
    };
    for (const Case& c : cases) {
        backend->intercept = [&c](const HttpRequest& request) -> std::optional<HttpAnswer> {
            if (request.path != QLatin1String("/inbox")) {
                return std::nullopt;
            }
            HttpAnswer answer;
            answer.body = c.body;
            return answer;
        };
        if (c.fails) {
            EXPECT_THROW(runTask(ben.inbox->list()), orvel::InvalidInputError) << c.body.toStdString();
        } else {
            EXPECT_EQ(runTask(ben.inbox->list()).nextBefore.has_value(), c.more) << c.body.toStdString();
        }
    }
}

} // namespace
