/*
 * Builds inbox items from JSON and answers what a screen asks of one: its state as a line of text,
 * its file name for a download, and whether it holds a signature box. A page parses its items in
 * turn, and the first exception ends the whole page. Required texts and the creation time are
 * strict, whereas a flag that is not exactly true just reads as false. The state line is not
 * stored: it is worked out on each call from the statuses, the expiry and the given moment.
 */
#include "services/signing/inbox_item.h"

#include "core/checked_number.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"

#include <QJsonArray>

#include <cmath>

namespace orvel {

namespace {

QString requiredInboxText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString()) {
        throw InvalidInputError(QStringLiteral("inbox item: \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return value.toString();
}

// A number cut toward zero into int, or fallback when missing or null.
int inboxCountOf(const QJsonValue& value, int fallback, const char* key)
{
    // Only a missing or null count takes the fallback; a text or a bool throws. There is no lower
    // bound, so -1 stays -1, unlike the unread total of a notification page.
    if (value.isUndefined() || value.isNull()) {
        return fallback;
    }
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        throw InvalidInputError(QStringLiteral("inbox item: \"%1\" is not a number").arg(QLatin1String(key)));
    }
    return saturatedInteger<int>(value.toDouble());
}

} // namespace

SignRequestStatus InboxItem::shownStatus(const QDateTime& now) const
{
    // requestStatus itself stays as it was read. The moment is passed in, so a caller can judge
    // several items against the same now.
    return shownStatusOf(requestStatus, expiresAt, now);
}

bool InboxItem::hasSignatureBox() const
{
    // InboxSignRequest::sentPlace relies on this answer: true drops the place the user chose. An
    // item without fields gives false.
    for (const SignField& field : fields) {
        if (field.kind == SignFieldKind::signature) {
            return true;
        }
    }
    return false;
}

QString InboxItem::progress(const AppLocalizations& l10n, const QDateTime& now) const
{
    // The end states of the whole request return first, so a cancelled share reads as cancelled,
    // not as a share. Sent and viewed leave the switch for the finer cases below. With no default
    // label, a compiler can warn when a new status is not handled.
    switch (shownStatus(now)) {
    case SignRequestStatus::signed_: return l10n.coreInboxSigned();
    case SignRequestStatus::declined: return l10n.coreInboxDeclined();
    case SignRequestStatus::expired: return l10n.coreInboxExpired();
    case SignRequestStatus::cancelled: return l10n.coreInboxCancelled();
    case SignRequestStatus::unknown: return l10n.coreSignStatusUnknown();
    case SignRequestStatus::sent:
    case SignRequestStatus::viewed: break;
    }
    if (isShare) {
        return l10n.coreInboxShare();
    }
    // The request as a whole is still open here, so the text tells how far the others are: 1
    // signature of 3 recipients passes 1 and 3.
    if (status == RecipientStatus::signed_) {
        return l10n.coreInboxYouSigned(signedCount, recipients);
    }
    // A single recipient needs no count. An item whose "recipients" is missing lands here too,
    // because it is read as 1.
    if (recipients < 2) {
        return l10n.coreInboxWaiting();
    }
    return l10n.coreInboxWaitingProgress(signedCount, recipients);
}

QString InboxItem::progress() const
{
    return progress(*currentL10n());
}

QString InboxItem::downloadName() const
{
    // Only the copy used for the comparison is lowercased: "Plan.PDF" stays as it is, and
    // "plan.docx" becomes "plan.docx.pdf".
    return fileName.toLower().endsWith(QLatin1String(".pdf")) ? fileName : fileName + QStringLiteral(".pdf");
}

InboxItem InboxItem::fromJson(const QJsonObject& json)
{
    InboxItem item;
    item.id = requiredInboxText(json, "id");
    item.requestId = requiredInboxText(json, "requestId");
    // Any other "kind", even a missing one, leaves the item an ordinary request to sign.
    item.isShare = json.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("share"));
    item.fileName = requiredInboxText(json, "fileName");
    item.senderName = requiredInboxText(json, "senderName");
    item.senderEmail = requiredInboxText(json, "senderEmail");
    item.status = recipientStatusFromWire(json.value(QStringLiteral("status")));
    item.requestStatus = signRequestStatusFromWire(json.value(QStringLiteral("requestStatus")));
    const QDateTime created = QDateTime::fromString(requiredInboxText(json, "createdAt"), Qt::ISODateWithMs);
    if (!created.isValid()) {
        throw InvalidInputError(QStringLiteral("inbox item: \"createdAt\" is not a time"));
    }
    item.createdAt = created;
    item.expiresAt = lenientTime(json.value(QStringLiteral("expiresAt")));
    const QJsonValue message = json.value(QStringLiteral("message"));
    if (message.isString()) {
        item.message = message.toString();
    } else if (!message.isUndefined() && !message.isNull()) {
        throw InvalidInputError(QStringLiteral("inbox item: \"message\" is not a text"));
    }
    // QJsonValue compares type as well as value, so 1, "true" and a missing member all give false:
    // only a JSON true switches one of these flags on.
    item.canOpen = json.value(QStringLiteral("canOpen")) == QJsonValue(true);
    item.canSign = json.value(QStringLiteral("canSign")) == QJsonValue(true);
    item.signedCopy = json.value(QStringLiteral("signedCopy")) == QJsonValue(true);
    const QJsonValue fields = json.value(QStringLiteral("fields"));
    // Missing and null leave the list empty. Otherwise one bad field fails the item, so no item
    // appears with part of its fields.
    if (!fields.isUndefined() && !fields.isNull()) {
        if (!fields.isArray()) {
            throw InvalidInputError(QStringLiteral("inbox item: \"fields\" is not a list"));
        }
        for (const QJsonValue& entry : fields.toArray()) {
            // SignField::fromJson reports a bad field as an empty optional, not by throwing. An
            // entry that is no object is given the same empty result, so one check covers both.
            std::optional<SignField> field = entry.isObject() ? SignField::fromJson(entry.toObject()) : std::nullopt;
            if (!field) {
                throw InvalidInputError(QStringLiteral("inbox item: a field without its page or box"));
            }
            item.fields.append(std::move(*field));
        }
    }
    // A missing "recipients" counts as 1 and a missing "signedCount" as 0, the same values as the
    // defaults of a new item.
    item.recipients = inboxCountOf(json.value(QStringLiteral("recipients")), 1, "recipients");
    item.signedCount = inboxCountOf(json.value(QStringLiteral("signedCount")), 0, "signedCount");
    return item;
}

InboxPage InboxPage::fromJson(const QJsonObject& answer)
{
    const QJsonValue items = answer.value(QStringLiteral("items"));
    if (!items.isArray()) {
        throw InvalidInputError(QStringLiteral("inbox: \"items\" is not a list"));
    }
    InboxPage page;
    for (const QJsonValue& entry : items.toArray()) {
        if (!entry.isObject()) {
            throw InvalidInputError(QStringLiteral("inbox: an item is not an object"));
        }
        page.items.append(InboxItem::fromJson(entry.toObject()));
    }
    page.nextBefore = lenientTime(answer.value(QStringLiteral("nextBefore")));
    return page;
}

} // namespace orvel
