#pragma once
// The Drive API v3 over real HTTPS on 127.0.0.1, with the calls the Google
// Drive provider makes and their answers: searches in Drive's query
// language (parsed, quotes and escapes included), folder creation, files by
// id (trashed ones too), media downloads, resumable uploads started with
// POST or PATCH and finished with one PUT, the "about" resource and Drive's
// error bodies. The files live in memory, in creation order.
#include "cloud_test_service.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace orvel::testing {

class TestDriveServer : public TestCloudService {
public:
    struct File {
        File() = default;
        File(QString i, QString n, QString p, bool isFolder)
            : id(std::move(i))
            , name(std::move(n))
            , parent(std::move(p))
            , folder(isFolder)
        {
        }
        QString id;
        QString name;
        QString parent;
        bool folder = false;
        bool trashed = false;
        QByteArray content;
        QJsonObject appProperties;
    };
    static constexpr const char* rootId = "0AROOTFOLDER";

    TestDriveServer();

    CloudProviderSettings settings(const QString& redirectUri) const;
    QString foreignBase() const { return _foreign.baseUrl(); }

    // The untrashed file or folder at a relative path.
    const File* fileAt(const QString& path) const;
    File* fileById(const QString& id);
    // Places a file (and its folders) as if uploaded earlier; its id.
    QString place(const QString& path, const QByteArray& content);

    QList<File> files;
    // The "q" parameter of every search, as received.
    QStringList searches;
    // The JSON bodies of folder creations and upload starts.
    QList<QJsonObject> folderBodies;
    QList<QJsonObject> startBodies;
    QList<QByteArray> startMethods;
    QJsonObject user{{QStringLiteral("emailAddress"), QStringLiteral("ada@example.test")},
        {QStringLiteral("displayName"), QStringLiteral("Ada Lovelace")}};
    bool aboutHasUser = true;
    bool omitLocation = false;
    // Upload addresses on another origin.
    bool foreignUploads = false;
    int foreignUploadsWithToken = 0;
    int foreignUploadCount = 0;

protected:
    HttpAnswer api(const HttpRequest& request) override;
    HttpAnswer unauthorized() const override;

private:
    struct Upload {
        QString existingId;
        QString name;
        QString parent;
        qint64 length = 0;
        QJsonObject appProperties;
    };

    HttpAnswer search(const HttpRequest& request);
    HttpAnswer uploadContent(const HttpRequest& request);
    HttpAnswer startUpload(const HttpRequest& request, const QString& existingId);
    QJsonObject fileJson(const File& file, bool withTrashed) const;
    QString resolved(const QString& idOrAlias) const;
    QString newId();

    QHash<QString, Upload> _uploads;
    int _ids = 0;
    TestHttpsServer _foreign;
};

HttpAnswer driveError(int status, const QString& message, const QString& reason);

} // namespace orvel::testing
