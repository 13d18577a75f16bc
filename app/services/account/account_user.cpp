/*
 * Maps the user to JSON and back. Reading is strict about the three texts, which throw when
 * absent, and lenient about the two flags, which fall back to false. A backend answer is only
 * unwrapped first and then read by the same code as the stored user, and what toJson writes reads
 * back as an equal value.
 */
#include "services/account/account_user.h"

#include "core/invalid_input_error.h"

namespace orvel {

namespace {

QString requiredUserText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString()) {
        throw InvalidInputError(QStringLiteral("account user: \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return value.toString();
}

bool strictlyTrue(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // The text "true", the number 1 and a missing key give false, so a flag that is left out reads
    // as not set rather than as an error.
    return value.isBool() && value.toBool();
}

} // namespace

QJsonObject AccountUser::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("email"), email);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("emailVerified"), emailVerified);
    json.insert(QStringLiteral("marketingOptIn"), marketingOptIn);
    return json;
}

AccountUser AccountUser::fromJson(const QJsonObject& json)
{
    AccountUser user;
    user.id = requiredUserText(json, "id");
    user.email = requiredUserText(json, "email");
    user.name = requiredUserText(json, "name");
    user.emailVerified = strictlyTrue(json, "emailVerified");
    user.marketingOptIn = strictlyTrue(json, "marketingOptIn");
    return user;
}

AccountUser AccountUser::fromResponse(const QJsonObject& answer)
{
    const QJsonValue user = answer.value(QStringLiteral("user"));
    if (!user.isObject()) {
        throw InvalidInputError(QStringLiteral("account answer: \"user\" is not an object"));
    }
    return fromJson(user.toObject());
}

AccountUser AccountUser::withEmailVerified() const
{
    AccountUser copy = *this;
    copy.emailVerified = true;
    return copy;
}

} // namespace orvel
