#pragma once
// What the shared documents screen lists, worked out from its four sources:
// the local records of shared documents, the signing inbox, the requests the
// user sent and the backend's notifications. First what needs the user now
// (documents to sign, inbox items first), then what waits to be read, then
// the feed of everything else, newest first. Plain values: each entry names
// what its controls act on, and the screen maps that to its actions.
#include "services/library/share_record.h"
#include "services/signing/app_notification.h"
#include "services/signing/inbox_item.h"
#include "services/signing/sign_request.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

// One thing that needs the user: an inbox item or a received record.
struct SharedNeed {
    QString title;
    QString from;
    QDateTime when;
    std::optional<QString> message;
    int signedCount = 0;
    int signers = 1;
    std::optional<InboxItem> inbox;
    std::optional<ShareRecord> record;
    bool canSign = false; // the sign action
    bool canSave = false; // the save action (to-read items)
    bool hasMore = false; // the record's action menu
};

enum class SharedDot { accent, muted, pending, done };

// What a feed row's tap or label does.
enum class SharedRowAction { none, openNote, track, openInbox, keepInbox, openRecord, recordMenu };

struct SharedRow {
    SharedDot dot = SharedDot::muted;
    bool ring = false;
    QString title;       // drawn bold when titleBold
    QString titleRest;   // drawn after the title in the normal weight
    bool titleBold = true;
    double titleSize = 16;
    std::optional<QString> body;
    QString meta;        // shown upper-cased
    std::optional<QString> label;
    SharedRowAction tap = SharedRowAction::none;
    SharedRowAction labelAction = SharedRowAction::none;
    QDateTime when;
    std::optional<AppNotification> note;
    std::optional<SignRequest> request;
    std::optional<InboxItem> inbox;
    std::optional<ShareRecord> record;
};

struct SharedSources {
    QList<ShareRecord> records;
    QList<InboxItem> inbox;
    QList<SignRequest> sent;
    QList<AppNotification> notifications;
};

struct SharedView {
    QList<SharedNeed> needs;
    QList<SharedNeed> toRead;
    QList<SharedRow> rows;
};

SharedView buildSharedView(const SharedSources& sources, const AppLocalizations& l10n,
                           const QDateTime& now = QDateTime::currentDateTime());

// The age on the top card: "NOW", minutes, hours, then the relative date
// (which the card upper-cases).
QString sharedAge(const QDateTime& when, const AppLocalizations& l10n, const QDateTime& now = QDateTime::currentDateTime());

// The first sent request of the notification's request, and whether an
// inbox item belongs to it.
std::optional<SignRequest> sentRequestOf(const AppNotification& note, const QList<SignRequest>& sent);
std::optional<InboxItem> inboxItemOf(const AppNotification& note, const QList<InboxItem>& inbox);

} // namespace orvel
