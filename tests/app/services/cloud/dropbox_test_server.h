#pragma once
// The Dropbox API v2 over real HTTPS on 127.0.0.1, on two origins as the
// service has them: the API host (JSON bodies: folder creation, metadata,
// the token endpoint) and the content host (the argument in the
// "Dropbox-API-Arg" header: uploads, upload sessions with their cursor
// checks, downloads), with Dropbox's error summaries. Paths are compared
// without regard to case, as Dropbox does. The files live in memory.
#include "cloud_test_service.h"

#include <QHash>
#include <QStringList>

namespace orvel::testing {

class TestDropboxServer : public TestCloudService {
public:
    struct Entry {
        Entry() = default;
        Entry(QString i, QString p, bool isFolder, bool isDeleted = false, QByteArray bytes = {})
            : id(std::move(i))
            , path(std::move(p))
            , folder(isFolder)
            , deleted(isDeleted)
            , content(std::move(bytes))
        {
        }
        QString id;
        QString path; // as displayed, "/Orvel/PDFs"
        bool folder = false;
        bool deleted = false;
        QByteArray content;
    };
    struct Chunk {
        QString endpoint;
        qint64 offset = 0;
        qint64 size = 0;
    };

    TestDropboxServer();

    CloudProviderSettings settings(const QString& redirectUri) const;
    QString contentBase() const { return _content.baseUrl(); }

    const Entry* entryAt(const QString& dropboxPath) const;
    QString place(const QString& dropboxPath, const QByteArray& content);

    // The published Dropbox content hash, computed here on its own.
    static QString contentHashOf(const QByteArray& bytes);

    QHash<QString, Entry> entries; // by lower-case path
    // Every "Dropbox-API-Arg" header received, as it came.
    QList<QByteArray> argHeaders;
    // The content calls, in order, with the bytes each carried.
    QList<Chunk> contentCalls;
    int downloadsWithContentType = 0;

protected:
    HttpAnswer api(const HttpRequest& request) override;
    HttpAnswer unauthorized() const override;

private:
    HttpAnswer content(const HttpRequest& request);
    HttpAnswer commit(const QJsonObject& commit, const QByteArray& data);
    QJsonObject metadata(const Entry& entry, bool withTag) const;
    const Entry* lookup(const QString& pathOrId) const;
    void makeFolders(const QString& path);

    QHash<QString, QByteArray> _sessions;
    int _ids = 0;
    TestHttpsServer _content;
};

HttpAnswer dropboxError(int status, const QString& summary, const QJsonObject& error);

} // namespace orvel::testing
