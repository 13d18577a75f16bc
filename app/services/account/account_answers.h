#pragma once
// The readers of the backend's answers as the account session takes them:
// the JSON object of an answer, the failure a refused answer stands for
// (for every backend request, the signing clients' too), the message of an
// account operation and the object the authenticated JSON client gives.
// Plain functions of the answer as it came, apart from the requests.
#include "core/app_exception.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvel {

// The body as a JSON object; none when it is not one.
std::optional<QJsonObject> accountAnswerObject(const QByteArray& body);
// The AuthFailure of a refused answer: its "error" text (the catalogue's
// generic one when it has none) and its "code", with the status.
AuthFailure accountFailureOf(const std::optional<QJsonObject>& answer, int status);
// The "message" text of an answer; the bad-answer AuthFailure otherwise.
QString accountAnswerMessage(const QJsonObject& answer);
// The body of an authenticated JSON answer, decoded by the charset its
// content type names (UTF-8 when none or an unknown one): an empty one is
// an empty object, anything but a JSON object fails with
// InvalidInputError.
QJsonObject authenticatedAnswerOf(const QByteArray& body, const QByteArray& contentType);

} // namespace orvel
