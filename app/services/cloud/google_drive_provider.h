#pragma once
// The user's Google Drive through the Drive API v3, with the per-file scope:
// the application sees only the items it made. Drive has no paths, so the
// contract's relative paths are resolved folder by folder by name from the
// top of the drive ("root"), and the ids of resolved folders are cached per
// path until sign-out. Every upload is one resumable upload of a single PUT,
// streamed from disk. The checksum is MD5; it is the one provider that asks
// for an account label (the e-mail address, else the display name).
// Main thread only.
#include "services/cloud/oauth2_cloud_provider.h"

#include <QMap>

namespace orvel {

class GoogleDriveProvider : public OAuth2CloudProvider {
public:
    // The service's addresses and the build's client id and secret.
    static CloudProviderSettings buildSettings();

    explicit GoogleDriveProvider(CloudTokenStore* tokens, CloudProviderSettings settings = buildSettings(),
        BrowserLaunch launch = {}, QNetworkAccessManager* network = nullptr);

    QString id() const override { return QStringLiteral("google_drive"); }
    QString name() const override { return QStringLiteral("Google Drive"); }
    // Google's token endpoint wants the client secret too.
    bool offered() const override;

    QCoro::Task<std::optional<QString>> fetchAccountLabel() override;
    QCoro::Task<void> ensureFolder(QString path) override;
    QCoro::Task<CloudFileInfo> upload(QString file, QString remotePath) override;
    QCoro::Task<std::optional<CloudFileInfo>> stat(QString id) override;
    QCoro::Task<std::optional<CloudFileInfo>> findByPath(QString path) override;
    QCoro::Task<void> download(QString id, QString target) override;
    QCoro::Task<QString> checksumOf(QString file) override;
    QCoro::Task<void> disconnect() override;

    // A quoted literal of Drive's search language.
    static QString quote(const QString& text);
    // 32 lower-case hexadecimal digits of the file's MD5, read streaming;
    // throws FileSystemError. Blocks the calling thread.
    static QString md5Hex(const QString& file);

protected:
    QStringList scopes() const override;
    QList<QPair<QString, QString>> extraAuthorizationParameters() const override;

private:
    QCoro::Task<std::optional<CloudFileInfo>> find(QString name, QString parentId, bool folder);
    QCoro::Task<QString> folderId(QStringList segments);
    QCoro::Task<std::optional<QString>> createFolder(QString name, QString parentId, bool rootMarker);

    QMap<QString, QString> _folderIds;
};

} // namespace orvel
