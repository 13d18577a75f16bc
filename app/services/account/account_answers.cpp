/*
 * Turns the bytes of an account reply into JSON objects, messages or failures.
 * accountAnswerObject() gives nullopt for a body it cannot use and accountFailureOf() accepts
 * that, so a failed request yields an AuthFailure even without a readable body. The other two
 * throw: accountAnswerMessage() an AuthFailure, authenticatedAnswerOf() an InvalidInputError.
 */
#include "services/account/account_answers.h"

#include "core/invalid_input_error.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

namespace orvel {

namespace {

// The body text by the charset of its content type (UTF-8 when it names none
// or one this build does not know).
QString decodedBody(const QByteArray& body, const QByteArray& contentType)
{
    // The value ends at a quote, semicolon or space: text/html; charset="utf-8" gives utf-8.
    static const QRegularExpression charsetPattern(
        QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(QString::fromLatin1(contentType));
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
    }
    return QString::fromUtf8(body);
}

} // namespace

std::optional<QJsonObject> accountAnswerObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A JSON array parses without an error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

AuthFailure accountFailureOf(const std::optional<QJsonObject>& answer, int status)
{
    // Each default gives way only to a string: an answer with error "Busy" and code 7 gives the
    // text Busy and an empty code.
    QString text = currentL10n()->coreAuthRequestFailed();
    QString code;
    if (answer) {
        const QJsonValue error = answer->value(QStringLiteral("error"));
        if (error.isString()) {
            text = error.toString();
        }
        const QJsonValue codeValue = answer->value(QStringLiteral("code"));
        if (codeValue.isString()) {
            code = codeValue.toString();
        }
    }
    return AuthFailure(text, status, code);
}

QString accountAnswerMessage(const QJsonObject& answer)
{
    const QJsonValue value = answer.value(QStringLiteral("message"));
    // A missing key reads as an undefined value, so it fails just like a message of another type.
    if (!value.isString()) {
        throw AuthFailure(currentL10n()->coreAuthBadResponse());
    }
    return value.toString();
}

QJsonObject authenticatedAnswerOf(const QByteArray& body, const QByteArray& contentType)
{
    const QString text = decodedBody(body, contentType);
    // An empty body counts as an object without members, not as bad JSON.
    if (text.isEmpty()) {
        return QJsonObject();
    }
    QJsonParseError error{};
    // The parser reads UTF-8, so text decoded from the reply's own charset is encoded again first.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw InvalidInputError(QStringLiteral("answer is not JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        throw InvalidInputError(QStringLiteral("answer is not a JSON object"));
    }
    return document.object();
}

} // namespace orvel
