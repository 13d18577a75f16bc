#pragma once
// One received signing request as the signed-in user sees it, and a page of
// the inbox. Immutable values; fromJson refuses an item of the wrong shape
// with an InvalidInputError, and one bad item fails its whole page.
#include "services/signing/sign_field.h"
#include "services/signing/sign_request.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

struct InboxItem {
    QString id;        // the entry the "/inbox/" paths address (in person: the recipient's id)
    QString requestId; // the whole request
    bool isShare = false; // sent only to be read
    QString fileName;
    QString senderName;
    QString senderEmail;
    RecipientStatus status = RecipientStatus::sent;         // this user's own state
    SignRequestStatus requestStatus = SignRequestStatus::sent; // the whole request's
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> message;
    bool canOpen = false;
    bool canSign = false;
    bool signedCopy = false;
    QList<SignField> fields;
    int recipients = 1;
    int signedCount = 0;

    SignRequestStatus shownStatus(const QDateTime& now = QDateTime::currentDateTime()) const;
    bool hasSignatureBox() const;
    // The one-line state shown under the item.
    QString progress(const AppLocalizations& l10n, const QDateTime& now = QDateTime::currentDateTime()) const;
    QString progress() const;
    // fileName, with ".pdf" added unless it ends so in any letter case.
    QString downloadName() const;

    static InboxItem fromJson(const QJsonObject& json);
};

struct InboxPage {
    QList<InboxItem> items;
    std::optional<QDateTime> nextBefore; // none: no older page

    // The list answer: "items" a list of items; "nextBefore" read leniently.
    static InboxPage fromJson(const QJsonObject& answer);
};

} // namespace orvel
