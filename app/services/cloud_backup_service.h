#pragma once
// Backup of the library to a cloud store. Stand-in: restore reads the backup
// switches and the chosen provider and notifies; nothing is connected, so no
// provider is watched and relocate has no records to move.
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

    QCoro::Task<void> restore();
    void relocate(QMap<QString, QString> moves);

signals:
    void changed();

private:
    Parts _parts;
    bool _automatic = true;
    bool _wifiOnly = false;
};

} // namespace orvel
