#include "screens/shared/shared_feed.h"

#include "core/formatters.h"
#include "l10n/app_localizations.h"

#include <algorithm>

namespace orvel {

namespace {

QString joinedMeta(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept << part;
        }
    }
    return kept.join(QStringLiteral(" · "));
}

// Who the record went to or came from: the name, else the address, else nothing.
QString recipientOf(const ShareRecord& record)
{
    if (record.recipientName && !record.recipientName->isEmpty()) {
        return *record.recipientName;
    }
    if (record.recipientEmail && !record.recipientEmail->isEmpty()) {
        return *record.recipientEmail;
    }
    return QString();
}

QString otherParty(const ShareRecord& record, const AppLocalizations& l10n)
{
    const QString who = recipientOf(record);
    return who.isEmpty() ? l10n.appSomeone() : who;
}

// A record's row: its title, opened by a tap, its menu behind "More"; the
// caller gives it its dot and meta line.
SharedRow recordRow(const ShareRecord& record, const AppLocalizations& l10n)
{
    SharedRow row;
    row.title = record.title;
    row.label = l10n.appMoreAction();
    row.tap = SharedRowAction::openRecord;
    row.labelAction = SharedRowAction::recordMenu;
    row.when = record.createdAt;
    row.record = record;
    return row;
}

SharedNeed inboxNeed(const InboxItem& item, bool toSign)
{
    SharedNeed need;
    need.title = item.fileName;
    need.from = item.senderName;
    need.when = item.createdAt;
    need.message = item.message;
    need.inbox = item;
    if (toSign) {
        need.signedCount = item.signedCount;
        need.signers = item.recipients;
        need.canSign = true;
    } else {
        need.signedCount = 0;
        need.signers = 1;
        need.canSave = true;
    }
    return need;
}

bool toRead(const InboxItem& item, const QDateTime& now)
{
    return !item.canSign && item.isShare && item.canOpen && item.shownStatus(now) == SignRequestStatus::sent;
}

// The entry of the list whose request (its member requestIdOf) the note is about.
template <typename Entry>
std::optional<Entry> entryOfNote(const AppNotification& note, const QList<Entry>& entries, QString Entry::*requestIdOf)
{
    if (!note.requestId) {
        return std::nullopt;
    }
    for (const Entry& entry : entries) {
        if (entry.*requestIdOf == *note.requestId) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<SignRequest> sentRequestOf(const AppNotification& note, const QList<SignRequest>& sent)
{
    return entryOfNote(note, sent, &SignRequest::id);
}

std::optional<InboxItem> inboxItemOf(const AppNotification& note, const QList<InboxItem>& inbox)
{
    return entryOfNote(note, inbox, &InboxItem::requestId);
}

SharedView buildSharedView(const SharedSources& sources, const AppLocalizations& l10n, const QDateTime& now)
{
    SharedView view;
    QList<ShareRecord> received;
    QList<ShareRecord> pending;
    QList<ShareRecord> others;
    for (const ShareRecord& record : sources.records) {
        if (record.status == ShareStatus::received) {
            received << record;
        } else if (record.status == ShareStatus::needsSignature) {
            pending << record;
        } else {
            others << record;
        }
    }

    for (const InboxItem& item : sources.inbox) {
        if (item.canSign) {
            view.needs << inboxNeed(item, true);
        }
    }
    for (const ShareRecord& record : received) {
        SharedNeed need;
        need.title = record.title;
        need.from = otherParty(record, l10n);
        need.when = record.createdAt;
        need.signedCount = 0;
        need.signers = 1;
        need.record = record;
        need.canSign = true;
        need.hasMore = true;
        view.needs << need;
    }
    for (const InboxItem& item : sources.inbox) {
        if (toRead(item, now)) {
            view.toRead << inboxNeed(item, false);
        }
    }

    QList<SharedRow> rows;
    for (const AppNotification& note : sources.notifications) {
        const bool unread = !note.readAt.has_value();
        SharedRow row;
        row.dot = unread ? SharedDot::accent : SharedDot::muted;
        row.title = note.title;
        row.titleBold = unread;
        row.titleSize = 15;
        if (!note.body.isEmpty()) {
            row.body = note.body;
        }
        row.meta = joinedMeta({formatRelativeDate(note.createdAt, now), unread ? l10n.appNewTag() : QString()});
        if (sentRequestOf(note, sources.sent)) {
            row.label = l10n.appTrack();
        } else if (inboxItemOf(note, sources.inbox)) {
            row.label = l10n.appOpenAction();
        }
        row.tap = SharedRowAction::openNote;
        row.labelAction = SharedRowAction::openNote;
        row.when = note.createdAt;
        row.note = note;
        rows << row;
    }
    for (const SignRequest& request : sources.sent) {
        const SignRequestStatus shown = request.shownStatus(now);
        SharedRow row;
        if (shown == SignRequestStatus::sent || shown == SignRequestStatus::viewed) {
            row.dot = SharedDot::pending;
        } else if (request.status == SignRequestStatus::signed_) {
            row.dot = SharedDot::done;
        } else {
            row.dot = SharedDot::muted;
        }
        row.ring = request.status == SignRequestStatus::signed_;
        row.title = request.fileName;
        row.titleRest = QStringLiteral(" · ") + request.who(l10n);
        const QString status = request.recipients.size() < 2 || request.isShare
                                   ? label(shown, l10n)
                                   : l10n.appSignedProgress(request.signedCount(), int(request.recipients.size()));
        row.meta = joinedMeta({formatRelativeDate(request.createdAt, now), status, l10n.appYouSentThis()});
        row.label = l10n.appTrack();
        row.tap = SharedRowAction::track;
        row.labelAction = SharedRowAction::track;
        row.when = request.createdAt;
        row.request = request;
        rows << row;
    }
    for (const InboxItem& item : sources.inbox) {
        if (item.canSign || toRead(item, now)) {
            continue;
        }
        SharedRow row;
        const bool done = item.requestStatus == SignRequestStatus::signed_;
        row.dot = done ? SharedDot::done : SharedDot::muted;
        row.ring = done;
        row.title = item.fileName;
        row.titleRest = QStringLiteral(" ") + l10n.appFromSender(item.senderName);
        row.meta = joinedMeta({formatRelativeDate(item.createdAt, now), item.progress(l10n, now)});
        if (item.signedCopy) {
            row.label = l10n.appSaveAction();
            row.tap = row.labelAction = SharedRowAction::keepInbox;
        } else if (item.canOpen) {
            row.label = l10n.appOpenAction();
            row.tap = row.labelAction = SharedRowAction::openInbox;
        }
        row.when = item.createdAt;
        row.inbox = item;
        rows << row;
    }
    for (const ShareRecord& record : pending) {
        SharedRow row = recordRow(record, l10n);
        row.dot = SharedDot::pending;
        row.meta = joinedMeta({formatRelativeDate(record.createdAt, now), l10n.appSentNotSigned(), recipientOf(record)});
        rows << row;
    }
    for (const ShareRecord& record : others) {
        SharedRow row = recordRow(record, l10n);
        row.dot = SharedDot::done;
        row.ring = true;
        row.meta = joinedMeta({formatRelativeDate(record.createdAt, now), label(record.status, l10n)});
        rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const SharedRow& a, const SharedRow& b) { return a.when > b.when; });
    view.rows = rows;
    return view;
}

QString sharedAge(const QDateTime& when, const AppLocalizations& l10n, const QDateTime& now)
{
    const qint64 seconds = when.secsTo(now);
    if (seconds < 60) {
        return l10n.appAgeNow();
    }
    if (seconds < 3600) {
        return l10n.appAgeMinutes(int(seconds / 60));
    }
    if (seconds < 86400) {
        return l10n.appAgeHours(int(seconds / 3600));
    }
    return formatRelativeDate(when, now);
}

} // namespace orvel
