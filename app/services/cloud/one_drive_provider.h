#pragma once
// The user's OneDrive through Microsoft Graph v1.0. Everything lives in the
// application's own folder of the drive (Graph's special folder "approot");
// remote paths are relative to it. Files up to 4 MiB go up in one request,
// larger ones through an upload session in 10 MiB chunks (the chunk
// addresses are the session's own and carry no bearer token). The checksum
// is QuickXorHash. An account without OneDrive ("SPO license" in an answer)
// fails with the catalogue's cloudBackupNoOneDrive text. Main thread only.
#include "services/cloud/oauth2_cloud_provider.h"

#include <QSet>

namespace orvel {

class OneDriveProvider : public OAuth2CloudProvider {
public:
    static constexpr qint64 simpleUploadLimit = 4 * 1024 * 1024;
    static constexpr qint64 chunkSize = 10 * 1024 * 1024;

    // The service's addresses and the build's client id.
    static CloudProviderSettings buildSettings();

    explicit OneDriveProvider(CloudTokenStore* tokens, CloudProviderSettings settings = buildSettings(),
        BrowserLaunch launch = {}, QNetworkAccessManager* network = nullptr);

    QString id() const override { return QStringLiteral("onedrive"); }
    QString name() const override { return QStringLiteral("OneDrive"); }

    QCoro::Task<void> ensureFolder(QString path) override;
    QCoro::Task<CloudFileInfo> upload(QString file, QString remotePath) override;
    QCoro::Task<std::optional<CloudFileInfo>> stat(QString id) override;
    QCoro::Task<std::optional<CloudFileInfo>> findByPath(QString path) override;
    QCoro::Task<void> download(QString id, QString target) override;
    QCoro::Task<QString> checksumOf(QString file) override;
    QCoro::Task<void> disconnect() override;

protected:
    QStringList scopes() const override;

private:
    QString pathReference(const QStringList& segments) const;
    QString itemById(const QString& id) const;
    QCoro::Task<std::optional<CloudFileInfo>> readItem(QUrl url);
    QCoro::Task<QJsonObject> sessionUpload(QString file, QStringList segments, qint64 size);
    QCoro::Task<CloudResponse> putChunk(QString uploadUrl, QByteArray bytes, qint64 offset, qint64 size);

    QSet<QString> _knownFolders;
};

} // namespace orvel
