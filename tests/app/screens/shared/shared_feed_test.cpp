/*
 * Checks how share records, sent requests, inbox items and notifications are merged into one view:
 * what needs the user, what is to be read, and the remaining rows with their label, dot, text and
 * tap action. Small builders make the inputs with times counted back from one fixed moment, which
 * is also passed to the code under test, so the results don't depend on the clock. Expected words
 * are those of the English catalogue that the fixture loads.
 */
#include "screens/shared/shared_feed.h"

#include "core/formatters.h"

#include "support/catalogue_in.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// Noon leaves room to go back without changing the day: the oldest record, 90 minutes earlier, is
// still at 10:30 on the same date.
const QDateTime now(QDate(2026, 12, 17), QTime(12, 0));

InboxItem inboxItem(const QString& id, bool canSign, bool share = false)
{
    InboxItem item;
    item.id = id;
    // Made different from the id on purpose, so a notification that names the request can't match
    // an item by its id by accident.
    item.requestId = QStringLiteral("req-") + id;
    item.fileName = QStringLiteral("Doc %1.pdf").arg(id);
    item.senderName = QStringLiteral("Ada Lovelace");
    item.senderEmail = QStringLiteral("ada@example.test");
    item.createdAt = now.addSecs(-600);
    item.canSign = canSign;
    item.canOpen = true;
    item.isShare = share;
    return item;
}

// The age sets the place among the rows. No recipient is filled in; tests that check one add it
// themselves.
ShareRecord record(const QString& id, ShareStatus status, int minutesAgo)
{
    ShareRecord r;
    r.id = id;
    r.filePath = QStringLiteral("/library/Shared/") + id + QStringLiteral(".pdf");
    r.title = id + QStringLiteral(".pdf");
    r.status = status;
    r.createdAt = now.addSecs(-60 * minutesAgo);
    return r;
}

// The first signedPeople recipients have signed and the others are still at sent: three people
// with one signature give p0 signed, p1 and p2 open. The request's own status stays sent whatever
// the count.
SignRequest sent(const QString& id, int people, int signedPeople, bool share = false)
{
    SignRequest r;
    r.id = id;
    r.fileName = id + QStringLiteral(".pdf");
    r.status = SignRequestStatus::sent;
    r.createdAt = now.addSecs(-3600);
    r.isShare = share;
    for (int i = 0; i < people; ++i) {
        SignRecipient person;
        person.email = QStringLiteral("p%1@example.test").arg(i);
        person.status = i < signedPeople ? RecipientStatus::signed_ : RecipientStatus::sent;
        r.recipients.append(person);
    }
    // Repeats the first recipient's address. An empty list has no first element, so it gives an
    // empty address.
    r.recipientEmail = r.recipients.isEmpty() ? QString() : r.recipients.first().email;
    return r;
}

class SharedFeedTest : public ::testing::Test {
protected:
    std::shared_ptr<const AppLocalizations> l10n = catalogueIn("en");
};

TEST_F(SharedFeedTest, InboxItemsToSignComeFirstThenReceivedRecordsThenWhatIsToRead)
{
    SharedSources sources;
    ShareRecord received = record(QStringLiteral("contract"), ShareStatus::received, 1);
    received.recipientEmail = QStringLiteral("carol@example.test");
    sources.records = {received, record(QStringLiteral("old"), ShareStatus::completed, 90)};
    // The item to read is put before the one to sign, so the split can't come out right just by
    // keeping the input order.
    sources.inbox = {inboxItem(QStringLiteral("read"), false, true), inboxItem(QStringLiteral("sign"), true)};
    const SharedView view = buildSharedView(sources, *l10n, now);
    ASSERT_EQ(view.needs.size(), 2);
    // The inbox item is 10 minutes old and the received record 1 minute, so the order comes from
    // the kind of entry and not from the time.
    EXPECT_TRUE(view.needs.at(0).inbox.has_value()) << "inbox needs come first";
    EXPECT_TRUE(view.needs.at(0).canSign);
    EXPECT_EQ(view.needs.at(1).title, "contract.pdf");
    // A received record shows its recipientEmail as the sender.
    EXPECT_EQ(view.needs.at(1).from, "carol@example.test");
    EXPECT_TRUE(view.needs.at(1).hasMore);
    ASSERT_EQ(view.toRead.size(), 1);
    EXPECT_TRUE(view.toRead.first().canSave);
    ASSERT_EQ(view.rows.size(), 1);
    EXPECT_EQ(view.rows.first().meta, formatRelativeDate(now.addSecs(-5400), now) + QStringLiteral(" · Completed"));
    EXPECT_EQ(view.rows.first().label, "MORE");
    EXPECT_EQ(l10n->appThingsNeedYou(int(view.needs.size())), "2 things\nneed you.");
}

TEST_F(SharedFeedTest, SentRequestRowsShowProgressOrTheirStatus)
{
    SharedSources sources;
    // All three have the same time, so they keep the order given here. Two have three people, but
    // one of those is a share, which collects no signatures and so shows Sent without a count.
    sources.sent = {sent(QStringLiteral("three"), 3, 1), sent(QStringLiteral("shared"), 3, 0, true),
                    sent(QStringLiteral("one"), 1, 0)};
    const SharedView view = buildSharedView(sources, *l10n, now);
    ASSERT_EQ(view.rows.size(), 3);
    const QString day = formatRelativeDate(now.addSecs(-3600), now);
    QStringList metas;
    for (const SharedRow& row : view.rows) {
        metas << row.meta;
        EXPECT_EQ(row.label, "TRACK");
        EXPECT_EQ(row.dot, SharedDot::pending);
        EXPECT_EQ(row.tap, SharedRowAction::track);
    }
    EXPECT_EQ(metas, (QStringList{day + " · SIGNED 1/3 · YOU SENT THIS", day + " · Sent · YOU SENT THIS",
                                  day + " · Sent · YOU SENT THIS"}));
    // The first address is named and the others are counted: 3 people less 1 makes 2.
    EXPECT_EQ(view.rows.at(0).titleRest, " · p0@example.test and 2 others");
}

TEST_F(SharedFeedTest, NotificationsAreLabelledByWhatTheyAreAbout)
{
    SharedSources sources;
    sources.sent = {sent(QStringLiteral("mine"), 1, 0)};
    sources.inbox = {inboxItem(QStringLiteral("theirs"), false)};
    sources.inbox.first().requestStatus = SignRequestStatus::signed_;
    sources.inbox.first().status = RecipientStatus::signed_;
    auto note = [](const QString& id, std::optional<QString> request, bool read) {
        AppNotification n;
        n.id = id;
        n.title = QStringLiteral("Note ") + id;
        n.requestId = std::move(request);
        n.createdAt = now.addSecs(-30);
        if (read) {
            n.readAt = now;
        }
        return n;
    };
    // Four cases: a names a sent request by its id, b an inbox item by its requestId, c a request
    // found in neither list, d no request at all. The first two get a label from what they point
    // at, the others none. Read and unread are mixed, so bold, dot and NEW can be told apart from
    // the label.
    sources.notifications = {note(QStringLiteral("a"), QStringLiteral("mine"), false),
                             note(QStringLiteral("b"), QStringLiteral("req-theirs"), true),
                             note(QStringLiteral("c"), QStringLiteral("elsewhere"), false),
                             note(QStringLiteral("d"), std::nullopt, true)};
    const SharedView view = buildSharedView(sources, *l10n, now);
    QHash<QString, SharedRow> byNote;
    for (const SharedRow& row : view.rows) {
        // The view also has rows for the request and the inbox item themselves, so those without a
        // note are passed over.
        if (row.note) {
            byNote.insert(row.note->id, row);
        }
    }
    ASSERT_EQ(byNote.size(), 4);
    EXPECT_EQ(byNote.value("a").label, "TRACK");
    EXPECT_EQ(byNote.value("b").label, "OPEN");
    EXPECT_FALSE(byNote.value("c").label.has_value());
    EXPECT_FALSE(byNote.value("d").label.has_value());
    EXPECT_TRUE(byNote.value("a").titleBold);
    EXPECT_FALSE(byNote.value("b").titleBold);
    EXPECT_EQ(byNote.value("a").dot, SharedDot::accent);
    EXPECT_EQ(byNote.value("b").dot, SharedDot::muted);
    EXPECT_TRUE(byNote.value("a").meta.endsWith(" · NEW"));
    EXPECT_EQ(byNote.value("a").tap, SharedRowAction::openNote);
    EXPECT_EQ(sentRequestOf(byNote.value("c").note.value(), sources.sent), std::nullopt);
    EXPECT_EQ(inboxItemOf(byNote.value("c").note.value(), sources.inbox), std::nullopt);
    // The inbox item that is neither to sign nor to read is a row that keeps its signed copy.
    sources.inbox.first().signedCopy = true;
    // Built again, because the first view was made from the sources as they were before the signed
    // copy was added.
    const SharedView again = buildSharedView(sources, *l10n, now);
    bool found = false;
    for (const SharedRow& row : again.rows) {
        if (row.inbox) {
            found = true;
            EXPECT_EQ(row.label, "SAVE");
            EXPECT_EQ(row.tap, SharedRowAction::keepInbox);
            EXPECT_TRUE(row.ring);
            EXPECT_EQ(row.titleRest, " from Ada Lovelace");
        }
    }
    // The checks above sit inside a condition and would pass unseen if the view had no inbox row.
    EXPECT_TRUE(found);
}

TEST_F(SharedFeedTest, AnExpiredShareIsNotOfferedToReadAndRowsAreNewestFirst)
{
    SharedSources sources;
    InboxItem expired = inboxItem(QStringLiteral("late"), false, true);
    expired.expiresAt = now.addDays(-1);
    sources.inbox = {expired};
    ShareRecord pending = record(QStringLiteral("pending"), ShareStatus::needsSignature, 5);
    pending.recipientName = QStringLiteral("Ben Okafor");
    sources.records = {record(QStringLiteral("newest"), ShareStatus::signed_, 1), pending};
    const SharedView view = buildSharedView(sources, *l10n, now);
    EXPECT_TRUE(view.toRead.isEmpty());
    // Newest first across both sources: the records are 1 and 5 minutes old, the expired share 10.
    // Though expired, the share isn't dropped: it moves from the reading list to the rows.
    ASSERT_EQ(view.rows.size(), 3);
    EXPECT_EQ(view.rows.at(0).title, "newest.pdf");
    EXPECT_EQ(view.rows.at(1).title, "pending.pdf");
    EXPECT_TRUE(view.rows.at(1).meta.endsWith(" · SENT, NOT SIGNED · Ben Okafor"));
    // The label and the row itself lead to different places: the label opens the record's menu, a
    // tap elsewhere the record.
    EXPECT_EQ(view.rows.at(1).labelAction, SharedRowAction::recordMenu);
    EXPECT_EQ(view.rows.at(1).tap, SharedRowAction::openRecord);
    EXPECT_TRUE(view.rows.at(2).meta.endsWith(" · Expired"));
    EXPECT_EQ(view.rows.at(2).label, "OPEN");
}

TEST_F(SharedFeedTest, TheTopCardAge)
{
    // Both sides of each limit, with part units cut off: 3599 seconds are 59 whole minutes and
    // 86399 are 23 whole hours. A time in the future, here 120 seconds ahead, counts as now
    // instead of giving a negative age.
    struct Case {
        qint64 secondsAgo;
        const char* age;
    } cases[] = {{-120, "NOW"}, {0, "NOW"}, {59, "NOW"}, {60, "1 MIN"}, {3599, "59 MIN"}, {3600, "1 H"}, {86399, "23 H"}};
    for (const Case& c : cases) {
        EXPECT_EQ(sharedAge(now.addSecs(-c.secondsAgo), *l10n, now), c.age) << c.secondsAgo;
    }
    // Beyond a day the age is no longer counted in units, and the text is the same relative date
    // as in the rows.
    EXPECT_EQ(sharedAge(now.addDays(-3), *l10n, now), formatRelativeDate(now.addDays(-3), now));
}

} // namespace
