#pragma once
// The records of a signing request as the backend reports it: the request the
// user sent, the people on it and their state, a page of the sent list and
// the answer to signing in person on this computer. Immutable values built by
// fromJson, which refuses an answer of the wrong shape with an
// InvalidInputError naming what was wrong.
#include "services/signing/sign_field.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

class AppLocalizations;

// The state of a whole request; stored and sent by name ("signed" for
// signed_, which is a keyword in C++).
enum class SignRequestStatus { sent, viewed, signed_, declined, expired, cancelled, unknown };
QString toString(SignRequestStatus status);
// The value named by a JSON text; unknown for anything else, null included.
SignRequestStatus signRequestStatusFromWire(const QJsonValue& value);
QString label(SignRequestStatus status, const AppLocalizations& l10n);

// The state of one person on a request.
enum class RecipientStatus { sent, viewed, signed_, declined, unknown };
QString toString(RecipientStatus status);
RecipientStatus recipientStatusFromWire(const QJsonValue& value);

// An ISO-8601 text as a time; none for anything else (missing, null,
// another type or a text that is not a time).
std::optional<QDateTime> lenientTime(const QJsonValue& value);
// Sent and viewed requests whose expiry has come show as expired.
SignRequestStatus shownStatusOf(SignRequestStatus status, const std::optional<QDateTime>& expiresAt,
                                const QDateTime& now);

struct SignRecipient {
    std::optional<QString> id;
    QString email;
    std::optional<QString> name;
    RecipientStatus status = RecipientStatus::sent;
    bool onOrvel = false;  // has an account and gets the request in the application
    bool notified = true;  // absent counts as notified
    std::optional<QDateTime> viewedAt;
    std::optional<QDateTime> signedAt;
    std::optional<QDateTime> declinedAt;
    std::optional<QDateTime> remindedAt;
    bool signedInPerson = false;
    QList<SignField> fields;

    // The trimmed name when there is one, else the e-mail address.
    QString who() const;

    // "email" must be a text.
    static SignRecipient fromJson(const QJsonObject& json);
};

struct SignRequest {
    QString id;                         // the text of "id", whatever its JSON type
    QString fileName;                   // "Document.pdf" when the answer has none
    std::optional<QString> recipientName; // the request's first person, as the backend reports it
    QString recipientEmail;
    SignRequestStatus status = SignRequestStatus::unknown;
    QDateTime createdAt;                // now when missing or not a time
    std::optional<QDateTime> expiresAt;
    bool isShare = false;               // the people only read the document
    bool ordered = false;               // the people sign one after another
    QList<SignRecipient> recipients;

    // The first person's name or address, then " and " the second one's or
    // " and n others", in the catalogue's words.
    QString who(const AppLocalizations& l10n) const;
    QString who() const;
    SignRequestStatus shownStatus(const QDateTime& now = QDateTime::currentDateTime()) const;
    int signedCount() const;
    // Whether this computer may collect the signature of recipient (an
    // element of recipients, by identity) now.
    bool canSignInPerson(const SignRecipient& recipient,
                         const QDateTime& now = QDateTime::currentDateTime()) const;

    static SignRequest fromJson(const QJsonObject& json);
    // The request under "request" of an answer, which must be an object.
    static SignRequest fromAnswer(const QJsonObject& answer);
};

struct SignRequestPage {
    QList<SignRequest> requests;
    std::optional<QDateTime> nextBefore; // none: no older page

    // The list answer's body: an object whose "requests" is a list of
    // requests; "nextBefore" read leniently.
    static SignRequestPage fromAnswer(const QByteArray& body);
};

struct InPersonResult {
    bool complete = false;      // everyone has signed now
    bool alreadySigned = false; // the person had signed before
    SignRequest request;

    // The flags are true only when they are JSON true.
    static InPersonResult fromJson(const QJsonObject& answer);
};

// The answer to a reminder: how many were reminded ("reminded", a number,
// cut into 0 to INT_MAX) and the request.
std::pair<int, SignRequest> reminderOf(const QJsonObject& answer);

} // namespace orvel
