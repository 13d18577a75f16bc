#pragma once
// Microsoft Graph's drive API for the application folder over real HTTPS on
// 127.0.0.1, with the calls the OneDrive provider makes and their answers:
// items by path reference and by id, folder creation with conflict
// behaviour "fail", simple uploads, upload sessions whose chunk addresses
// and download addresses lie on another origin (as Graph's do), deleted
// items, and its error bodies. The files live in memory.
#include "cloud_test_service.h"

#include <QHash>
#include <QStringList>

namespace orvel::testing {

class TestGraphServer : public TestCloudService {
public:
    struct Item {
        Item() = default;
        Item(QString i, QString n, QString parent, bool isFolder, bool isDeleted = false, QByteArray bytes = {})
            : id(std::move(i))
            , name(std::move(n))
            , parentId(std::move(parent))
            , folder(isFolder)
            , deleted(isDeleted)
            , content(std::move(bytes))
        {
        }
        QString id;
        QString name;
        QString parentId;
        bool folder = false;
        bool deleted = false;
        QByteArray content;
    };
    static constexpr const char* rootId = "approot-id";

    TestGraphServer();

    // OneDrive's settings pointed at this server.
    CloudProviderSettings settings(const QString& redirectUri) const;
    // The origin of the upload sessions and downloads.
    QString foreignBase() const { return _foreign.baseUrl(); }

    // The live item at a relative path, if any.
    const Item* itemAt(const QString& path) const;
    // Places a file (and its folders) as if uploaded earlier; its id.
    QString place(const QString& path, const QByteArray& content);

    // The published QuickXorHash of the bytes, computed bit by bit.
    static QString quickXorHashOf(const QByteArray& bytes);

    QHash<QString, Item> items;
    // "bytes a-b/total" of every chunk received, and how many carried a token.
    QStringList chunkRanges;
    int chunksWithToken = 0;
    // Statuses answered to the next chunk attempts before one is taken.
    QList<int> chunkFailures;
    // Upload answers carry the file's hash (reads always do).
    bool hashesOnUpload = true;
    int downloads = 0;
    int downloadsWithToken = 0;
    // Cut a download off after this many bytes (the connection closes).
    std::optional<qsizetype> cutDownloadAt;

protected:
    HttpAnswer api(const HttpRequest& request) override;
    HttpAnswer unauthorized() const override;

private:
    struct Session {
        QStringList path;
        QByteArray data;
    };

    HttpAnswer foreign(const HttpRequest& request);
    HttpAnswer itemAnswer(int status, const Item& item, bool withHash = true) const;
    QJsonObject itemJson(const Item& item, bool withHash) const;
    const Item* childOf(const QString& parentId, const QString& name) const;
    const Item* itemBySegments(const QStringList& segments) const;
    HttpAnswer createFolder(const QString& parentId, const HttpRequest& request);
    HttpAnswer store(const QStringList& path, const QByteArray& content);
    QString newId();

    QHash<QString, Session> _sessions;
    int _ids = 0;
    TestHttpsServer _foreign;
};

HttpAnswer graphError(int status, const QString& code, const QString& message);

} // namespace orvel::testing
