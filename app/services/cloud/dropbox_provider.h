#pragma once
// The user's Dropbox through the Dropbox API v2. A relative path becomes a
// Dropbox path by a leading "/", so the tree lives at the top of the space
// the registered application may use. Calls with a JSON body go to the API
// host; calls that carry file content go to the content host with their
// argument in the "Dropbox-API-Arg" header. Files up to 150 MiB go up in
// one streamed request, larger ones through an upload session in 8 MiB
// chunks. The checksum is the Dropbox content hash. Main thread only.
#include "services/cloud/oauth2_cloud_provider.h"

#include <QSet>

namespace orvel {

class DropboxProvider : public OAuth2CloudProvider {
public:
    static constexpr qint64 singleUploadLimit = 150LL * 1024 * 1024;
    static constexpr qint64 chunkSize = 8 * 1024 * 1024;
    static constexpr qint64 hashBlockSize = 4 * 1024 * 1024;

    // The service's addresses and the build's app key.
    static CloudProviderSettings buildSettings();

    explicit DropboxProvider(CloudTokenStore* tokens, CloudProviderSettings settings = buildSettings(),
        BrowserLaunch launch = {}, QNetworkAccessManager* network = nullptr);

    QString id() const override { return QStringLiteral("dropbox"); }
    QString name() const override { return QStringLiteral("Dropbox"); }

    QCoro::Task<void> ensureFolder(QString path) override;
    QCoro::Task<CloudFileInfo> upload(QString file, QString remotePath) override;
    QCoro::Task<std::optional<CloudFileInfo>> stat(QString id) override;
    QCoro::Task<std::optional<CloudFileInfo>> findByPath(QString path) override;
    QCoro::Task<void> download(QString id, QString target) override;
    QCoro::Task<QString> checksumOf(QString file) override;

    // The argument's JSON with every UTF-16 code unit from 127 up written
    // as \uXXXX (lower-case hex), so the header holds ASCII only.
    static QByteArray argHeader(const OrderedJson& argument);
    // 64 lower-case hexadecimal digits: the SHA-256 of the SHA-256 digests of
    // the file's 4 MiB blocks; throws FileSystemError. Blocks the thread.
    static QString contentHashSync(const QString& file);

protected:
    QStringList scopes() const override;
    QList<QPair<QString, QString>> extraAuthorizationParameters() const override;

private:
    static QString dropboxPath(const QStringList& segments);
    static OrderedJson commit(const QString& path);
    CloudRequest contentRequest(
        const QString& endpoint, const OrderedJson& argument, std::optional<QByteArray> bytes) const;
    QCoro::Task<QJsonObject> sessionUpload(QString file, QString path, qint64 size);

    // Dropbox paths ensureFolder has made sure of; kept across sign-outs.
    QSet<QString> _knownFolders;
};

} // namespace orvel
