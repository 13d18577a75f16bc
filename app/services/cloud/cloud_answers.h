#pragma once
// The readers of the cloud stores' answers: the token endpoint's, and the
// file metadata, listings, upload sessions and account answers of OneDrive
// (Graph), Google Drive and Dropbox. Plain functions of the answer as it
// came, apart from the requests that fetch it, so that each can be fed any
// text. An answer of the wrong shape fails with CloudRequestException
// (CloudAuthException for token answers); nothing else is thrown, except
// the no-OneDrive AppException of oneDriveFail.
#include "services/cloud/cloud_file_info.h"
#include "services/cloud/cloud_response.h"
#include "services/cloud/oauth_tokens.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace orvel {

// The integer a JSON number or text holds, none otherwise.
std::optional<qint64> cloudIntegerOf(const QJsonValue& value);
// The answer's body as a JSON object.
QJsonObject cloudJsonObjectOf(const CloudResponse& response);
// A token endpoint's answer: the access token, its expiry on the local clock
// ("expires_in" seconds from now, an hour when it gives none) and a
// non-empty refresh token. An "error" answer fails with its description (or
// its code), reconnect set for "invalid_grant" and "invalid_token".
OAuthTokens cloudTokensOf(const QByteArray& body);

// OneDrive: an item's id (required), size (fallbackSize when it gives none)
// and QuickXorHash when it has one.
CloudFileInfo oneDriveInfoOf(const QJsonObject& item, qint64 fallbackSize = 0);
// The answer to a GET of one item: none for 404 and for an item that is
// deleted or no file; other failures as oneDriveFail.
std::optional<CloudFileInfo> oneDriveItemOf(const CloudResponse& response);
// The address of a new upload session.
QString oneDriveUploadUrlOf(const QJsonObject& session);
// A failed answer: the no-OneDrive AppException when the account has no
// OneDrive ("SPO license"), CloudRequestException otherwise.
[[noreturn]] void oneDriveFail(int status, const QString& body);

// Google Drive: a file's id (required), size (fallbackSize when it gives
// none) and MD5 when it has one.
CloudFileInfo driveFileOf(const QJsonObject& file, qint64 fallbackSize = 0);
// The first file of a files.list answer; none when it lists none.
std::optional<CloudFileInfo> driveFirstFileOf(const QJsonObject& listing);
// The id of a created folder, none when the answer gives none.
std::optional<QString> driveCreatedIdOf(const QJsonObject& answer);
// The answer to a GET of one file: none for 404 and for a trashed file.
std::optional<CloudFileInfo> driveStatOf(const CloudResponse& response);
// The about answer's e-mail address, else its display name.
std::optional<QString> driveAccountLabelOf(const QJsonObject& about);

// Dropbox: a file's id (required), size (fallbackSize when it gives none)
// and content hash when it has one.
CloudFileInfo dropboxInfoOf(const QJsonObject& metadata, qint64 fallbackSize = 0);
// The answer of get_metadata: none for a path not found and for what is no
// file.
std::optional<CloudFileInfo> dropboxStatOf(const CloudResponse& response);
// The id of a started upload session.
QString dropboxSessionIdOf(const CloudResponse& started);
// Whether a failed create_folder answer says the path exists.
bool dropboxFolderExists(int status, const QString& body);

} // namespace orvel
