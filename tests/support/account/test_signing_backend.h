#pragma once
// The signing half of the local test backend: "/sign-requests", "/inbox" and
// "/notifications" with their JSON, kept in memory and shared by every
// account of the TestAccountBackend that holds it. A request sent by one
// account shows in the inbox of each person on it who has an account; signing,
// declining, signing in person, withdrawing and reminding move the request's
// and the people's states as the real service does, and leave notifications
// for the people concerned (sent: each person with an account; signed,
// declined, everyone signed: the sender).
//
// Tests read and change the state through the public members (an expiry in
// the past, a file name of the sender's choosing), and say what the signed
// copy holds with signedDocument (by default the document as it was sent).
#include "support/account/test_https_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvel::testing {

class TestSigningBackend {
public:
    // The largest PDF the backend takes, as the real one.
    static constexpr qsizetype maxPdfBytes = 10 * 1024 * 1024;

    // One account of the backend, as the signing endpoints need it.
    struct Person {
        QString id;
        QString name;
        QString email;
        bool verified = false;
    };

    struct Recipient {
        QString id;
        QString email;
        QString name;
        QString status = QStringLiteral("sent"); // sent, viewed, signed, declined
        bool onOrvel = false;
        std::optional<QDateTime> viewedAt;
        std::optional<QDateTime> signedAt;
        std::optional<QDateTime> declinedAt;
        std::optional<QDateTime> remindedAt;
        bool signedInPerson = false;
        // What the signature carried.
        QString signerName;
        QByteArray signaturePng;
        std::optional<QJsonObject> placement;
        QJsonObject values;
        QString declineReason;
        int reminders = 0;
    };

    struct Request {
        QString id;
        QString ownerEmail;
        QString ownerName;
        QString fileName;
        QString kind = QStringLiteral("sign"); // sign or share
        QString message;
        bool ordered = false;
        QString status = QStringLiteral("sent"); // sent, viewed, signed, declined, cancelled
        QDateTime createdAt;
        std::optional<QDateTime> expiresAt;
        QList<Recipient> recipients;
        QJsonArray fields; // as sent, each with its "id"
        QByteArray pdf;
        QString idempotencyKey;
        QByteArray sentBody; // to tell a repeat of a send from another send under its key
    };

    struct Notification {
        QString id;
        QString email; // whose it is
        QString kind;
        QString title;
        QString body;
        QString requestId;
        QDateTime createdAt;
        std::optional<QDateTime> readAt;
    };

    // Whether the path is one of the signing endpoints.
    static bool handles(const QString& path);
    // The answer to request from caller; people: the backend's accounts by
    // e-mail address.
    HttpAnswer answer(const HttpRequest& request, const Person& caller,
                      const std::function<std::optional<Person>(const QString& email)>& people);

    // A notification for the account of email.
    void notify(const QString& email, const QString& kind, const QString& title, const QString& body,
                const QString& requestId = {});
    Request* request(const QString& id);
    int unreadOf(const QString& email) const;

    QList<Request> requests;
    QList<Notification> notifications;
    // The bytes of the signed copy of a request that everyone signed.
    std::function<QByteArray(const Request&)> signedDocument;

private:
    QDateTime tick();
    QJsonObject requestJson(const Request& request) const;
    QJsonObject recipientJson(const Request& request, int index) const;
    QJsonObject inboxJson(const Request& request, int index) const;
    QJsonArray fieldsOf(const Request& request, int index) const;
    bool canSign(const Request& request, int index) const;
    void settle(Request& request);
    HttpAnswer signedCopy(const Request& request) const;
    HttpAnswer signFor(Request& request, int index, const QJsonObject& body, bool inPerson);

    QDateTime _clock = QDateTime::currentDateTimeUtc();
    int _issued = 0;
};

} // namespace orvel::testing
