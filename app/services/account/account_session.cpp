/*
 * Turns a session into the one text the store keeps, and reads it back from that text or from a
 * backend answer. Both readers fill a new value and throw InvalidInputError at the first missing
 * or mistyped part, so a half-filled session does not reach the caller. The user part is left to
 * AccountUser and its own checks.
 */
#include "services/account/account_session.h"

#include "core/invalid_input_error.h"

#include <QJsonDocument>

namespace orvel {

namespace {

QString requiredTokenText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // A missing key gives an undefined value, which is no string either and fails here too; an
    // empty text passes.
    if (!value.isString()) {
        throw InvalidInputError(QStringLiteral("session: \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return value.toString();
}

} // namespace

QString AccountSession::toText() const
{
    QJsonObject session;
    session.insert(QStringLiteral("accessToken"), accessToken);
    session.insert(QStringLiteral("refreshToken"), refreshToken);
    session.insert(QStringLiteral("user"), user.toJson());
    return QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact));
}

AccountSession AccountSession::fromAnswer(const QJsonObject& answer)
{
    AccountSession session;
    session.user = AccountUser::fromResponse(answer);
    session.accessToken = requiredTokenText(answer, "accessToken");
    session.refreshToken = requiredTokenText(answer, "refreshToken");
    return session;
}

AccountSession AccountSession::fromStored(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The parser also takes an array at the top, so a parse without error is not enough: [] is
    // turned away by isObject.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw InvalidInputError(QStringLiteral("session: not a JSON object"));
    }
    const QJsonObject stored = document.object();
    AccountSession session;
    session.accessToken = requiredTokenText(stored, "accessToken");
    session.refreshToken = requiredTokenText(stored, "refreshToken");
    const QJsonValue user = stored.value(QStringLiteral("user"));
    if (!user.isObject()) {
        throw InvalidInputError(QStringLiteral("session: \"user\" is not an object"));
    }
    session.user = AccountUser::fromJson(user.toObject());
    return session;
}

} // namespace orvel
