// The signing records as they are read from the backend's JSON: names,
// shown states, who may sign in person, and refusals of a wrong shape.
#include "services/signing/app_notification.h"
#include "services/signing/inbox_item.h"
#include "services/signing/sign_request.h"

#include "core/current_l10n.h"
#include "core/invalid_input_error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <utility>

using orvel::AppNotification;
using orvel::currentL10n;
using orvel::InboxItem;
using orvel::InvalidInputError;
using orvel::RecipientStatus;
using orvel::SignRequest;
using orvel::SignRequestStatus;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error. A slip in a literal therefore shows up only as missing members in the record under
// test.
QJsonObject jsonOf(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Starts from an item that is complete and readable, so that a test names only the members it is
// about and a refusal can be put down to those.
QJsonObject inboxJson(const QJsonObject& changes)
{
    QJsonObject item = jsonOf(R"({"id":"r1","requestId":"req1","kind":"sign","fileName":"Lease.pdf",
        "senderName":"Ada","senderEmail":"ada@example.test","status":"sent","requestStatus":"sent",
        "createdAt":"2026-05-01T10:00:00Z"})");
    // insert replaces a key that is already there: {"status": "signed"} overwrites "sent". A null
    // is stored as null and does not remove the key.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        item.insert(it.key(), it.value());
    }
    return item;
}

TEST(SignRequest, WhoNamesTheFirstPersonAndCountsTheOthers)
{
    const auto l10n = currentL10n();
    struct Case {
        const char* json;
        QString who;
    };
    // Without a list of people the single address is used. With several, the first name comes from
    // recipientName or recipientEmail, not from the list, and the rest are counted: three entries
    // give 3 - 1 = 2 others.
    const Case cases[] = {
        {R"({"id":7,"recipientEmail":"ben@example.test"})", QStringLiteral("ben@example.test")},
        {R"({"id":"a","recipientName":"  Ben  ","recipientEmail":"ben@example.test",
             "recipients":[{"email":"ben@example.test"}]})", QStringLiteral("Ben")},
        {R"({"id":"a","recipientName":"Ben","recipientEmail":"ben@example.test",
             "recipients":[{"email":"ben@example.test"},{"email":"cy@example.test","name":" Cy "}]})",
         l10n->coreSignWhoTwo(QStringLiteral("Ben"), QStringLiteral("Cy"))},
        {R"({"id":"a","recipientName":"","recipientEmail":"ben@example.test",
             "recipients":[{"email":"a@x.test"},{"email":"b@x.test"},{"email":"c@x.test"}]})",
         l10n->coreSignWhoMany(QStringLiteral("ben@example.test"), 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignRequest::fromJson(jsonOf(c.json)).who(), c.who) << c.json;
    }
    // An id alone is enough to read a request. The file name, the status and even the creation
    // time have fallbacks, and the numeric id becomes text.
    const SignRequest bare = SignRequest::fromJson(jsonOf(R"({"id":7})"));
    EXPECT_EQ(bare.id, QStringLiteral("7"));
    EXPECT_EQ(bare.fileName, QStringLiteral("Document.pdf"));
    EXPECT_EQ(bare.status, SignRequestStatus::unknown);
    EXPECT_TRUE(bare.createdAt.isValid());
}

TEST(SignRequest, NumericIdsReadAsTheirNumbers)
{
    // An id beyond qint64's range must not be cast to it: undefined, which
    // UBSan's float-cast-overflow check (on in the clang fuzz build) reports.
    const std::pair<const char*, const char*> cases[] = {
        {"7", "7"},
        {"-3", "-3"},
        {"1.5", "1.5"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9.22337e+18"},
        {"1e40", "1e+40"},
        {"-1e40", "-1e+40"},
    };
    // The number goes into the JSON without quotes, so it is parsed as a number.
    // -9223372036854775808 is the smallest qint64 and keeps its digits; 9223372036854775808 is one
    // above the largest and is written with six significant digits.
    for (const auto& [number, text] : cases) {
        const QByteArray json = QByteArray(R"({"id":)") + number + '}';
        EXPECT_EQ(SignRequest::fromJson(jsonOf(json.constData())).id, QString::fromLatin1(text)) << number;
    }
}

TEST(SignRequest, ExpiredOnlyWhileStillOpen)
{
    // A fixed time is handed to shownStatus, so the results do not depend on the day the test
    // runs.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-02T00:00:00Z"), Qt::ISODate);
    struct Case {
        const char* status;
        const char* expires;
        SignRequestStatus shown;
    };
    // The second case expires exactly at now and already counts as expired. A signed request stays
    // signed, an unreadable time means no expiry, and an unfamiliar status such as "paused" stays
    // unknown even when the time has passed.
    const Case cases[] = {
        {"sent", "2026-05-01T00:00:00Z", SignRequestStatus::expired},
        {"viewed", "2026-05-02T00:00:00Z", SignRequestStatus::expired},
        {"sent", "2026-05-03T00:00:00Z", SignRequestStatus::sent},
        {"signed", "2026-05-01T00:00:00Z", SignRequestStatus::signed_},
        {"sent", "not a time", SignRequestStatus::sent},
        {"paused", "2026-05-01T00:00:00Z", SignRequestStatus::unknown},
    };
    for (const Case& c : cases) {
        // One table serves both records: a request reads its state from "status", an inbox item
        // from "requestStatus".
        QJsonObject json{{"id", "a"}, {"status", c.status}, {"expiresAt", c.expires}};
        EXPECT_EQ(SignRequest::fromJson(json).shownStatus(now), c.shown) << c.status << " " << c.expires;
        QJsonObject item = inboxJson({{"requestStatus", c.status}, {"expiresAt", c.expires}});
        EXPECT_EQ(InboxItem::fromJson(item).shownStatus(now), c.shown) << c.status << " " << c.expires;
    }
}

TEST(SignRequest, InPersonSigningFollowsOrderStateAndIdentity)
{
    // The third person has no id, and the first two are both still open, so order alone decides
    // between them.
    const char* people = R"([{"id":"r1","email":"a@x.test","status":"sent"},
                             {"id":"r2","email":"b@x.test","status":"viewed"},
                             {"email":"c@x.test","status":"sent"}])";
    const QJsonArray recipients = QJsonDocument::fromJson(people).array();
    struct Case {
        bool ordered;
        const char* kind;
        const char* status;
        bool first;
        bool second;
        bool third;
    };
    // Unordered, both people with an id may sign; ordered, the second is held back by the first. A
    // share or a declined request allows nobody.
    const Case cases[] = {
        {false, "sign", "sent", true, true, false}, // no id: never
        {true, "sign", "viewed", true, false, false},
        {false, "share", "sent", false, false, false},
        {false, "sign", "declined", false, false, false},
    };
    for (const Case& c : cases) {
        const SignRequest request = SignRequest::fromJson(QJsonObject{
            {"id", "q"}, {"status", c.status}, {"kind", c.kind}, {"ordered", c.ordered}, {"recipients", recipients}});
        EXPECT_EQ(request.canSignInPerson(request.recipients.at(0)), c.first) << c.status << c.ordered;
        EXPECT_EQ(request.canSignInPerson(request.recipients.at(1)), c.second) << c.status << c.ordered;
        EXPECT_EQ(request.canSignInPerson(request.recipients.at(2)), c.third) << c.status << c.ordered;
    }
    // In order, the second person may sign once the first has.
    QJsonArray firstSigned = recipients;
    // at() and toObject() give copies, so the changed person has to be put back with replace().
    // The array recipients itself stays as it was.
    QJsonObject first = firstSigned.at(0).toObject();
    first.insert("status", "signed");
    firstSigned.replace(0, first);
    // No kind is given here, and the second person may still sign, so a missing kind is not read
    // as a share.
    const SignRequest request = SignRequest::fromJson(
        QJsonObject{{"id", "q"}, {"status", "viewed"}, {"ordered", true}, {"recipients", firstSigned}});
    EXPECT_TRUE(request.canSignInPerson(request.recipients.at(1)));
    EXPECT_EQ(request.signedCount(), 1);
}

TEST(SignRequest, RecipientsAndFieldsReadTheirFlags)
{
    // The first person carries odd values, the second leaves most members out; neither makes the
    // request unreadable.
    const SignRequest request = SignRequest::fromJson(jsonOf(R"({"id":"q","recipients":[
        {"email":"a@x.test","onOrvel":1,"notified":false,"signedInPerson":true,"viewedAt":"bad",
         "signedAt":"2026-05-01T10:00:00.250Z","fields":[{"page":1.9,"x":0.1,"y":0.2,"w":0.3,"h":0.4,"kind":"stamp"}]},
        {"email":"b@x.test","name":"   ","status":"lost"}]})"));
    const orvel::SignRecipient& a = request.recipients.at(0);
    EXPECT_FALSE(a.onOrvel) << "only the value true counts";
    EXPECT_FALSE(a.notified);
    EXPECT_TRUE(a.signedInPerson);
    // An unreadable time here is dropped without an error.
    EXPECT_FALSE(a.viewedAt.has_value());
    ASSERT_TRUE(a.signedAt.has_value());
    // The fraction .250 has to survive reading as 250 milliseconds.
    EXPECT_EQ(a.signedAt->toMSecsSinceEpoch() % 1000, 250);
    ASSERT_EQ(a.fields.size(), 1);
    // The page 1.9 is cut to 1, not rounded to 2.
    EXPECT_EQ(a.fields.at(0).page, 1);
    // A kind that is not known, here "stamp", falls back to a signature box.
    EXPECT_EQ(a.fields.at(0).kind, orvel::SignFieldKind::signature);
    // The flag is missing for this person and reads as true, whereas only an explicit false turns
    // it off as above.
    EXPECT_TRUE(request.recipients.at(1).notified);
    // A name of only spaces counts as none, so the address is shown.
    EXPECT_EQ(request.recipients.at(1).who(), QStringLiteral("b@x.test"));
    EXPECT_EQ(request.recipients.at(1).status, RecipientStatus::unknown);
}

TEST(SignRequest, WrongShapesAreRefused)
{
    // In turn: a person without an address, a box without a page, an object where a list belongs,
    // and a number as file name. A missing file name has a fallback, but one of the wrong type is
    // refused.
    const char* bad[] = {
        R"({"id":"q","recipients":[{"name":"no address"}]})",
        R"({"id":"q","recipients":[{"email":"a@x.test","fields":[{"x":0,"y":0,"w":1,"h":1}]}]})",
        R"({"id":"q","recipients":{"email":"a@x.test"}})",
        R"({"id":"q","fileName":5})",
    };
    for (const char* json : bad) {
        EXPECT_THROW(SignRequest::fromJson(jsonOf(json)), InvalidInputError) << json;
    }
}

TEST(InboxItem, ProgressTellsTheFirstStateThatApplies)
{
    const auto l10n = currentL10n();
    struct Case {
        QJsonObject changes;
        QString progress;
    };
    // The request's own end states come before the person's. A share the person has signed still
    // shows the share text, and their signature counts only while the request is open. progress()
    // takes no time, so the expiry lies far enough back to be past on any run. The count 3.0 reads
    // as 3.
    const Case cases[] = {
        {{{"requestStatus", "signed"}}, l10n->coreInboxSigned()},
        {{{"requestStatus", "declined"}}, l10n->coreInboxDeclined()},
        {{{"requestStatus", "sent"}, {"expiresAt", "2020-01-01T00:00:00Z"}}, l10n->coreInboxExpired()},
        {{{"requestStatus", "cancelled"}}, l10n->coreInboxCancelled()},
        {{{"requestStatus", "gone"}}, l10n->coreSignStatusUnknown()},
        {{{"kind", "share"}, {"status", "signed"}}, l10n->coreInboxShare()},
        {{{"status", "signed"}, {"recipients", 3}, {"signedCount", 2}}, l10n->coreInboxYouSigned(2, 3)},
        {{}, l10n->coreInboxWaiting()},
        {{{"recipients", 3.0}, {"signedCount", 1}}, l10n->coreInboxWaitingProgress(1, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InboxItem::fromJson(inboxJson(c.changes)).progress(), c.progress)
            << QJsonDocument(c.changes).toJson().toStdString();
    }
    // A null count of people is read as one, and a missing signed count as zero.
    const InboxItem plain = InboxItem::fromJson(inboxJson({{"recipients", QJsonValue::Null}}));
    EXPECT_EQ(plain.recipients, 1);
    EXPECT_EQ(plain.signedCount, 0);
}

TEST(InboxItem, DownloadNameAndShape)
{
    struct Case {
        const char* fileName;
        const char* download;
    };
    // The ending is compared without regard to case and needs its dot: "Lease.PDF" stays as it is,
    // while "pdf" becomes "pdf.pdf". The bare ".pdf" already ends that way and is kept.
    const Case cases[] = {{"Lease.PDF", "Lease.PDF"}, {"Lease", "Lease.pdf"}, {"pdf", "pdf.pdf"}, {".pdf", ".pdf"}};
    for (const Case& c : cases) {
        EXPECT_EQ(InboxItem::fromJson(inboxJson({{"fileName", c.fileName}})).downloadName(),
                  QString::fromLatin1(c.download));
    }
    const InboxItem boxed = InboxItem::fromJson(inboxJson({{"fields", QJsonDocument::fromJson(
        R"([{"page":0,"x":0,"y":0,"w":1,"h":1,"kind":"date"},{"page":0,"x":0,"y":0,"w":1,"h":1}])").array()}}));
    // The first box is a date; the second names no kind and is taken as a signature box, which
    // makes this true.
    EXPECT_TRUE(boxed.hasSignatureBox());
    // A null sender name, an unreadable creation time and a box with only a page are each enough
    // to refuse the item.
    for (const QJsonObject& bad : {QJsonObject{{"senderName", QJsonValue::Null}}, QJsonObject{{"createdAt", "yesterday"}},
                                   QJsonObject{{"fields", QJsonArray{QJsonObject{{"page", 0}}}}}}) {
        EXPECT_THROW(InboxItem::fromJson(inboxJson(bad)), InvalidInputError);
    }
}

TEST(AppNotification, RequestIdAndReadTimeAreOptional)
{
    // The object is left open on purpose: each case adds its own members and the closing brace.
    const char* base = R"({"id":"n1","kind":"signed","title":"Signed","body":"Ben signed","createdAt":"2026-05-01T10:00:00Z")";
    struct Case {
        const char* rest;
        bool hasRequest;
        bool read;
    };
    // Empty or null data means no request id, and the unreadable time "soon" leaves the
    // notification unread instead of refusing it.
    const Case cases[] = {
        {"}", false, false},
        {R"(,"data":{}})", false, false},
        {R"(,"data":null,"readAt":"soon"})", false, false},
        {R"(,"data":{"requestId":"req1"},"readAt":"2026-05-02T10:00:00Z"})", true, true},
    };
    for (const Case& c : cases) {
        const AppNotification notification = AppNotification::fromJson(jsonOf((QByteArray(base) + c.rest).constData()));
        EXPECT_EQ(notification.requestId.has_value(), c.hasRequest) << c.rest;
        EXPECT_EQ(notification.readAt.has_value(), c.read) << c.rest;
    }
    // This one has no kind, which, unlike the request id and the read time, is required.
    EXPECT_THROW(AppNotification::fromJson(jsonOf(R"({"id":"n1","title":"t","body":"b","createdAt":"2026-05-01T10:00:00Z"})")),
                 InvalidInputError);
}

} // namespace
