#pragma once
// Backup of the library to a cloud store. Stand-in: restore reads the backup
// switches and notifies; connect runs a provider's sign-in and records the
// connected store, but no library watching or transfers run through it yet,
// so relocate has no records to move.
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace orvel {

class CloudProvider;
class CloudTokenStore;
class JobManager;
class LibraryService;
class PreferenceStore;
class SharedDocumentsService;
class SignatureVaultService;
class StorageService;

class CloudBackupService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* automaticKey = "cloud_automatic_v1";
    static constexpr const char* wifiOnlyKey = "cloud_wifi_only_v1";
    static constexpr const char* providerKey = "cloud_provider_v1";

    struct Parts {
        StorageService* storage = nullptr;
        LibraryService* library = nullptr;
        SharedDocumentsService* shared = nullptr;
        JobManager* jobs = nullptr;
        QList<CloudProvider*> providers;
        SignatureVaultService* signatures = nullptr;
        CloudTokenStore* tokens = nullptr;
        PreferenceStore* preferences = nullptr;
    };

    explicit CloudBackupService(Parts parts) : _parts(std::move(parts)) {}

    const QList<CloudProvider*>& providers() const { return _parts.providers; }
    bool automatic() const { return _automatic; }
    bool wifiOnly() const { return _wifiOnly; }
    // The connected store; none while backup is not set up.
    CloudProvider* connectedProvider() const { return _connected; }

    // Runs provider's sign-in (false when the user does not complete it),
    // makes sure its folder "Orvel" exists (on failure signs it out again and
    // throws), makes it the connected store, saves its id, signs out the one
    // connected before (its errors ignored) and notifies.
    static QCoro::Task<bool> connectProvider(CloudBackupService* self, CloudProvider* provider);

    QCoro::Task<void> restore();
    void relocate(QMap<QString, QString> moves);

signals:
    void changed();

private:
    Parts _parts;
    bool _automatic = true;
    bool _wifiOnly = false;
    CloudProvider* _connected = nullptr;
};

} // namespace orvel
