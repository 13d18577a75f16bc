#pragma once
// A cloud store the backup can use: its id, its display name and its
// sign-in. Stand-in: no provider's sign-in exists on this build yet, so
// signIn answers false (not completed) and transfers come with the cloud
// subsystem.
#include <QCoroTask>
#include <QString>

namespace orvel {

class CloudTokenStore;

class CloudProvider {
public:
    CloudProvider(QString id, QString displayName, CloudTokenStore* tokens)
        : _id(std::move(id)), _displayName(std::move(displayName)), _tokens(tokens)
    {
    }
    virtual ~CloudProvider() = default;
    const QString& id() const { return _id; }
    const QString& displayName() const { return _displayName; }
    CloudTokenStore* tokens() const { return _tokens; }

    // Runs the provider's sign-in; false when the user does not complete it.
    virtual QCoro::Task<bool> signIn() { co_return false; }
    // Makes sure the backup's root folder exists in the store; throws on failure.
    virtual QCoro::Task<void> ensureRootFolder() { co_return; }
    virtual QCoro::Task<void> signOut() { co_return; }

private:
    QString _id;
    QString _displayName;
    CloudTokenStore* _tokens;
};

class GoogleDriveProvider : public CloudProvider {
public:
    explicit GoogleDriveProvider(CloudTokenStore* tokens)
        : CloudProvider(QStringLiteral("google_drive"), QStringLiteral("Google Drive"), tokens)
    {
    }
};

class OneDriveProvider : public CloudProvider {
public:
    explicit OneDriveProvider(CloudTokenStore* tokens)
        : CloudProvider(QStringLiteral("onedrive"), QStringLiteral("OneDrive"), tokens)
    {
    }
};

class DropboxProvider : public CloudProvider {
public:
    explicit DropboxProvider(CloudTokenStore* tokens)
        : CloudProvider(QStringLiteral("dropbox"), QStringLiteral("Dropbox"), tokens)
    {
    }
};

} // namespace orvel
