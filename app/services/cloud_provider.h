#pragma once
// A cloud store the backup can use. Stand-in: identity only; sign-in and
// transfers come with the cloud subsystem.
#include <QString>

namespace orvel {

class CloudTokenStore;

class CloudProvider {
public:
    CloudProvider(QString id, CloudTokenStore* tokens) : _id(std::move(id)), _tokens(tokens) {}
    virtual ~CloudProvider() = default;
    const QString& id() const { return _id; }
    CloudTokenStore* tokens() const { return _tokens; }

private:
    QString _id;
    CloudTokenStore* _tokens;
};

class GoogleDriveProvider : public CloudProvider {
public:
    explicit GoogleDriveProvider(CloudTokenStore* tokens) : CloudProvider(QStringLiteral("google_drive"), tokens) {}
};

class OneDriveProvider : public CloudProvider {
public:
    explicit OneDriveProvider(CloudTokenStore* tokens) : CloudProvider(QStringLiteral("onedrive"), tokens) {}
};

class DropboxProvider : public CloudProvider {
public:
    explicit DropboxProvider(CloudTokenStore* tokens) : CloudProvider(QStringLiteral("dropbox"), tokens) {}
};

} // namespace orvel
