/*
 * Turns the raw answers of three cloud stores and of a token endpoint into CloudFileInfo values,
 * ids and tokens, without network access or state kept between calls. Where a reader gets a whole
 * CloudResponse, it settles the expected "not there" status first, then other failures, and parses
 * the body last through cloudJsonObjectOf. The parsed object goes to the store's own info reader,
 * which insists on an id and treats size and checksum as optional. Absence comes back as an empty
 * optional while a refused or malformed answer is thrown, so callers can tell a missing file from
 * a failed request.
 */
#include "services/cloud/cloud_answers.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/cloud/cloud_auth_exception.h"
#include "services/cloud/cloud_request_exception.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace orvel {

// Takes numbers and decimal text alike, since a size can arrive in either form. For example 1024,
// 1024.0 and "1024" all give 1024, while 10.5, "10.5", true and a missing value give none.
std::optional<qint64> cloudIntegerOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers that a double holds exactly.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= 9007199254740992.0) {
            // The bound above is 2^53, far inside the range of qint64, so this cast cannot
            // overflow.
            return qint64(number);
        }
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        // The text must be a whole decimal number: trailing letters, a fraction or a value beyond
        // 64 bits clear ok and give none.
        const qint64 parsed = value.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

// An empty body, broken JSON and a top-level array are refused alike. The exception carries the
// answer's own status, which may be a success such as 200 when just the body is unusable.
QJsonObject cloudJsonObjectOf(const CloudResponse& response)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw CloudRequestException(response.status, QStringLiteral("The answer was not a JSON object."));
    }
    return document.object();
}

OAuthTokens cloudTokensOf(const QByteArray& body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw CloudAuthException(QStringLiteral("The sign-in server sent an unreadable answer."));
    }
    const QJsonObject answer = document.object();
    // Looked at before the access token, so an answer that holds an "error" key fails even if a
    // token stands beside it.
    if (answer.contains(QStringLiteral("error"))) {
        const QJsonValue error = answer.value(QStringLiteral("error"));
        const QJsonValue description = answer.value(QStringLiteral("error_description"));
        QString message;
        if (description.isString() && !description.toString().isEmpty()) {
            message = description.toString();
        } else if (error.isString() && !error.toString().isEmpty()) {
            message = error.toString();
        } else {
            message = QStringLiteral("The sign-in server refused the request.");
        }
        // toString() of a value that is not a string is empty, so an "error" of another type still
        // throws, but with reconnect false.
        const bool reconnect
            = error.toString() == QLatin1String("invalid_grant") || error.toString() == QLatin1String("invalid_token");
        throw CloudAuthException(message, reconnect);
    }
    const QJsonValue access = answer.value(QStringLiteral("access_token"));
    if (!access.isString() || access.toString().isEmpty()) {
        throw CloudAuthException(QStringLiteral("The sign-in server sent no access token."));
    }
    // The hour stays in force when "expires_in" is missing, is text that does not parse, or is a
    // number outside the bound below. Usable values replace it: "1800" gives 1800 and 1800.7 gives
    // 1800.
    qint64 seconds = 3600;
    const QJsonValue expiresIn = answer.value(QStringLiteral("expires_in"));
    if (expiresIn.isDouble()) {
        const double number = expiresIn.toDouble();
        // Limits the magnitude before the cast, because converting a double that does not fit into
        // qint64 is undefined.
        if (std::isfinite(number) && std::fabs(number) < 1e12) {
            seconds = qint64(number); // fractions cut off
        }
    } else if (expiresIn.isString()) {
        bool ok = false;
        const qint64 parsed = expiresIn.toString().toLongLong(&ok);
        if (ok) {
            seconds = parsed;
        }
    }
    OAuthTokens tokens;
    tokens.accessToken = access.toString();
    tokens.expiresAt = QDateTime::currentDateTime().addSecs(seconds);
    const QJsonValue refresh = answer.value(QStringLiteral("refresh_token"));
    // Without a new refresh token the field keeps its default, so the caller can tell that none
    // was issued and should not take this for an empty token.
    if (refresh.isString() && !refresh.toString().isEmpty()) {
        tokens.refreshToken = refresh.toString();
    }
    return tokens;
}

// ---------------------------------------------------------------- OneDrive

CloudFileInfo oneDriveInfoOf(const QJsonObject& item, qint64 fallbackSize)
{
    const QJsonValue id = item.value(QStringLiteral("id"));
    if (!id.isString()) {
        // Status 0 marks a failure found in the content: this reader sees just the object, not the
        // HTTP answer it came in.
        throw CloudRequestException(0, QStringLiteral("OneDrive sent an item without an id."));
    }
    CloudFileInfo info;
    info.id = id.toString();
    info.size = cloudIntegerOf(item.value(QStringLiteral("size"))).value_or(fallbackSize);
    const QJsonValue file = item.value(QStringLiteral("file"));
    const QJsonValue hashes = file.toObject().value(QStringLiteral("hashes"));
    const QJsonValue hash = hashes.toObject().value(QStringLiteral("quickXorHash"));
    // toObject() on a missing or wrong-typed value gives an empty object, so the lookups above
    // cannot fail. A gap at any level leaves the checksum at its default, and a later comparison
    // with a real checksum then fails.
    if (file.isObject() && hashes.isObject() && hash.isString()) {
        info.checksum = hash.toString();
    }
    info.settled = true;
    return info;
}

std::optional<CloudFileInfo> oneDriveItemOf(const CloudResponse& response)
{
    if (response.ok()) {
        const QJsonObject item = cloudJsonObjectOf(response);
        const QJsonValue deleted = item.value(QStringLiteral("deleted"));
        const QJsonValue file = item.value(QStringLiteral("file"));
        // The presence of "deleted" counts, whatever it holds, and a folder is recognised by
        // having no "file" value. A null is treated like a missing key in both cases.
        if ((!deleted.isUndefined() && !deleted.isNull()) || file.isUndefined() || file.isNull()) {
            return std::nullopt;
        }
        return oneDriveInfoOf(item);
    }
    if (response.status == 404) {
        return std::nullopt;
    }
    // oneDriveFail is declared [[noreturn]], so no return value is needed on this path.
    oneDriveFail(response.status, response.text());
}

QString oneDriveUploadUrlOf(const QJsonObject& session)
{
    const QJsonValue uploadUrl = session.value(QStringLiteral("uploadUrl"));
    if (!uploadUrl.isString()) {
        throw CloudRequestException(0, QStringLiteral("OneDrive gave no upload address."));
    }
    return uploadUrl.toString();
}

// The text of the body decides before the status does, so the account message is given whatever
// status the answer came with.
void oneDriveFail(int status, const QString& body)
{
    if (body.contains(QLatin1String("SPO license"))) {
        throw AppException(currentL10n()->cloudBackupNoOneDrive());
    }
    throw CloudRequestException(status, body);
}

// ---------------------------------------------------------------- Google Drive

CloudFileInfo driveFileOf(const QJsonObject& file, qint64 fallbackSize)
{
    const QJsonValue id = file.value(QStringLiteral("id"));
    if (!id.isString()) {
        throw CloudRequestException(0, QStringLiteral("Drive sent a file without an id."));
    }
    CloudFileInfo info;
    info.id = id.toString();
    info.size = cloudIntegerOf(file.value(QStringLiteral("size"))).value_or(fallbackSize);
    const QJsonValue md5 = file.value(QStringLiteral("md5Checksum"));
    // Google's own document formats have no "md5Checksum"; such a file is still read and gets an
    // empty checksum.
    info.checksum = md5.isString() ? md5.toString() : QString();
    info.settled = true;
    return info;
}

// Takes the first entry and ignores the rest. A missing "files" key reads as an empty array and
// gives none, whereas a first entry without an id makes driveFileOf throw.
std::optional<CloudFileInfo> driveFirstFileOf(const QJsonObject& listing)
{
    const QJsonArray files = listing.value(QStringLiteral("files")).toArray();
    if (files.isEmpty() || !files.at(0).isObject()) {
        return std::nullopt;
    }
    return driveFileOf(files.at(0).toObject());
}

// Unlike driveFileOf, a missing id is no error here; the caller has to handle the empty result.
std::optional<QString> driveCreatedIdOf(const QJsonObject& answer)
{
    const QJsonValue id = answer.value(QStringLiteral("id"));
    return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
}

std::optional<CloudFileInfo> driveStatOf(const CloudResponse& response)
{
    if (response.status == 404) {
        return std::nullopt;
    }
    if (!response.ok()) {
        throw CloudRequestException(response.status, response.text());
    }
    const QJsonObject object = cloudJsonObjectOf(response);
    // toBool() is false for a missing value, so a file counts as trashed just when the answer says
    // so.
    if (object.value(QStringLiteral("trashed")).toBool()) {
        return std::nullopt;
    }
    return driveFileOf(object);
}

std::optional<QString> driveAccountLabelOf(const QJsonObject& about)
{
    const QJsonValue user = about.value(QStringLiteral("user"));
    if (!user.isObject()) {
        return std::nullopt;
    }
    // The order of the keys is the order of preference. An empty or non-text address falls through
    // to the display name.
    for (const char* key : {"emailAddress", "displayName"}) {
        const QJsonValue value = user.toObject().value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty()) {
            return value.toString();
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- Dropbox

CloudFileInfo dropboxInfoOf(const QJsonObject& metadata, qint64 fallbackSize)
{
    const QJsonValue id = metadata.value(QStringLiteral("id"));
    if (!id.isString()) {
        throw CloudRequestException(0, QStringLiteral("Dropbox sent metadata without an id."));
    }
    CloudFileInfo info;
    info.id = id.toString();
    info.size = cloudIntegerOf(metadata.value(QStringLiteral("size"))).value_or(fallbackSize);
    const QJsonValue hash = metadata.value(QStringLiteral("content_hash"));
    info.checksum = hash.isString() ? hash.toString() : QString();
    info.settled = true;
    return info;
}

std::optional<CloudFileInfo> dropboxStatOf(const CloudResponse& response)
{
    // Dropbox uses 409 for several endpoint errors, so the body must also name "not_found";
    // another 409 goes on to the throw below.
    if (response.status == 409 && response.text().contains(QLatin1String("not_found"))) {
        return std::nullopt;
    }
    if (!response.ok()) {
        throw CloudRequestException(response.status, response.text());
    }
    const QJsonObject metadata = cloudJsonObjectOf(response);
    // Dropbox names the kind of entry in ".tag"; a folder, or an answer without the tag, gives
    // none.
    if (metadata.value(QStringLiteral(".tag")).toString() != QLatin1String("file")) {
        return std::nullopt;
    }
    return dropboxInfoOf(metadata);
}

// The status is not examined first: an error answer in JSON without a "session_id" ends in the
// throw below, which passes its status on.
QString dropboxSessionIdOf(const CloudResponse& started)
{
    const QJsonValue id = cloudJsonObjectOf(started).value(QStringLiteral("session_id"));
    if (!id.isString()) {
        throw CloudRequestException(started.status, QStringLiteral("Dropbox gave no upload session."));
    }
    return id.toString();
}

// The status alone would not do, since 409 covers other refusals too; "conflict" in the body tells
// that the path is taken.
bool dropboxFolderExists(int status, const QString& body)
{
    return status == 409 && body.contains(QLatin1String("conflict"));
}

} // namespace orvel
