// libFuzzer target: the cloud stores' answers as the providers read them.
// The first byte picks the reader, the second the HTTP status of the answer
// (for the readers that look at it), the rest is the answer's body: a token
// answer; OneDrive's item, upload session and error answers; Google Drive's
// listing, file and about answers; Dropbox's metadata and upload session
// answers.
#include "services/cloud/cloud_answers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

constexpr std::array<int, 8> statuses{200, 201, 404, 409, 401, 429, 500, 0};

QJsonObject objectOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

void touch(const std::optional<orvel::CloudFileInfo>& info)
{
    if (info) {
        (void)info->toString();
        (void)orvel::qHash(*info);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    orvel::CloudResponse response;
    response.status = statuses[data[1] % statuses.size()];
    response.body = QByteArray(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    try {
        switch (data[0] % 9) {
        case 0: {
            const orvel::OAuthTokens tokens = orvel::cloudTokensOf(response.body);
            (void)tokens.expiresAt.isValid();
            break;
        }
        case 1:
            touch(orvel::oneDriveItemOf(response));
            break;
        case 2: {
            // A finished upload's item, or an upload session.
            const QJsonObject answer = objectOf(response.body);
            touch(orvel::oneDriveInfoOf(answer, 4096));
            (void)orvel::oneDriveUploadUrlOf(answer);
            break;
        }
        case 3:
            orvel::oneDriveFail(response.status, response.text());
            break;
        case 4: {
            // A files.list answer, or a created folder.
            const QJsonObject answer = objectOf(response.body);
            (void)orvel::driveCreatedIdOf(answer);
            touch(orvel::driveFirstFileOf(answer));
            break;
        }
        case 5:
            touch(orvel::driveStatOf(response));
            break;
        case 6: {
            // The about answer, or a finished upload's file.
            const QJsonObject answer = objectOf(response.body);
            (void)orvel::driveAccountLabelOf(answer);
            touch(orvel::driveFileOf(orvel::cloudJsonObjectOf(response), 4096));
            break;
        }
        case 7:
            touch(orvel::dropboxStatOf(response));
            break;
        default:
            // A failed create_folder, a started upload session, a finished upload.
            (void)orvel::dropboxFolderExists(response.status, response.text());
            (void)orvel::dropboxSessionIdOf(response);
            touch(orvel::dropboxInfoOf(orvel::cloudJsonObjectOf(response), 4096));
            break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}
