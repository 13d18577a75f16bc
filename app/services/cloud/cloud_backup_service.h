#pragma once
// Backup of the document library to one cloud store at a time. It keeps the
// connected provider across restarts, the backup index (every confirmed
// upload of every provider, in "cloud/index.json" of the private folder and,
// for the connected provider, "Orvel/Backup/index.json" in the store), the
// per-document marks and overall state the screens show, the upload queue
// (one job, one file at a time, each verified by the provider's size and
// checksum, markup sidecars beside it), restore of cloud-only documents,
// freeing space for documents whose live remote copy matches, and the
// settings backup.
//
// Paths in the index, marks, queue and failures are stored paths
// ("library:" + relative). Only entries of the connected provider take part
// in marks, states, restore and free-up; the others wait for that provider
// to come back. Restore writes only inside the library root: a stored path
// that leaves it (after "..", "." and symbolic links) is skipped. Of an
// entry's extras, restore and free-up touch only the document's own markup
// companions, reached without a link on the way; restored bytes are checked
// before they take their place, and a restored document never replaces a
// file. Companions that are links are never uploaded.
//
// Main thread only; JSON and checksums run in background workers. After
// every wait, results of a provider that is no longer connected are
// dropped. changed() announces every change of connection, switches, marks,
// queue, problem text, refused restore paths and free-up flag.
#include "services/cloud/cloud_file_info.h"
#include "services/cloud/cloud_index_entry.h"
#include "services/jobs/job_context.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class CloudProvider;
class CloudSettingsBackup;
class JobManager;
class Latch;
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
    static constexpr const char* remoteRoot = "Orvel";
    static constexpr const char* remoteIndex = "Orvel/Backup/index.json";
    // The local index and one downloaded from the store are refused (as
    // damaged) above this size: some 200,000 documents with markup.
    static constexpr qint64 maxIndexBytes = 64ll * 1024 * 1024;
    // Uploads record their entries at once; the file follows at most this often.
    static constexpr std::chrono::milliseconds indexWriteInterval{1000};

    struct Parts {
        StorageService* storage = nullptr;
        LibraryService* library = nullptr;
        SharedDocumentsService* shared = nullptr;
        JobManager* jobs = nullptr;
        QList<CloudProvider*> providers;
        SignatureVaultService* signatures = nullptr;
        PreferenceStore* preferences = nullptr;
        // The current connection kinds ("wifi", "ethernet", "mobile", ...);
        // none when the check fails. Unset: the network counts as Wi-Fi.
        std::function<std::optional<QStringList>()> connectionKinds;
    };

    explicit CloudBackupService(Parts parts);
    ~CloudBackupService() override;

    // Pauses before the second, third and fourth try of an upload.
    QList<std::chrono::milliseconds> retryPauses{std::chrono::seconds(2), std::chrono::seconds(10),
                                                 std::chrono::seconds(40)};

    const QList<CloudProvider*>& providers() const { return _parts.providers; }
    CloudProvider* provider() const { return _provider; }
    bool automatic() const { return _automatic; }
    bool wifiOnly() const { return _wifiOnly; }
    const std::optional<QString>& lastError() const { return _lastError; }
    std::optional<QString> accountLabel() const;
    CloudSyncState state() const;
    CloudSyncState stateFor(const QString& path) const;
    std::optional<QDateTime> lastBackup() const;
    bool freeingUp() const { return _freeingUp; }
    int pendingCount() const { return int(_queue.size()); }
    bool waitingForWifi() const { return _waitingForWifi && !_queue.isEmpty(); }
    // The whole index in order (every provider), for tests and tools.
    CloudIndexList index() const;
    std::optional<CloudIndexEntry> entryFor(const QString& storedPath) const;
    // The problem text recorded for a document's last upload, by stored path.
    std::optional<QString> failureFor(const QString& storedPath) const;

    // Start-up: switches, index, silent sign-in of the saved provider.
    static QCoro::Task<void> restore(CloudBackupService* self);
    // Interactive sign-in; false when the user did not complete it.
    static QCoro::Task<bool> connect(CloudBackupService* self, CloudProvider* provider);
    static QCoro::Task<void> disconnect(CloudBackupService* self);
    static QCoro::Task<void> setAutomatic(CloudBackupService* self, bool value);
    static QCoro::Task<void> setWifiOnly(CloudBackupService* self, bool value);
    // Re-tests listed library files against the index (size and time only).
    void refreshStates(const QStringList& files);
    // The library moved files: old absolute path to new absolute path.
    void relocate(const QMap<QString, QString>& moves);
    // Tells the queue that the connection kinds may have changed.
    void connectionChanged();

    static QCoro::Task<int> uploadSettings(CloudBackupService* self);
    static QCoro::Task<int> restoreSettings(CloudBackupService* self);

    // The upload queue.
    bool enqueue(const QString& file);
    int enqueueAll(const QStringList& files);
    static QCoro::Task<void> sendToCloud(CloudBackupService* self, QString file);
    static QCoro::Task<void> whenIdle(CloudBackupService* self);
    static QCoro::Task<int> uploadAllExisting(CloudBackupService* self);

    // Restore and free-up.
    static QCoro::Task<std::optional<FoundCloudBackup>> findBackup(CloudBackupService* self);
    static QCoro::Task<FreeUpResult> restoreFoundBackup(CloudBackupService* self);
    static QCoro::Task<FreeUpResult> restoreAll(CloudBackupService* self);
    static QCoro::Task<QList<CloudRestorable>> restorable(CloudBackupService* self);
    static QCoro::Task<QString> restoreFile(CloudBackupService* self, QString path);
    static QCoro::Task<bool> isBackedUp(CloudBackupService* self, QString file);
    static QCoro::Task<FreeUpResult> freeUpSpace(CloudBackupService* self);
    // Stored paths of the last downloaded index of the connected store that
    // were refused because they lead outside the library; changed() tells.
    const QStringList& refusedPaths() const { return _refused; }

    // The absolute path inside the library root that a stored path names,
    // after "..", "." and symbolic links; none for anything else.
    std::optional<QString> libraryPathOf(const QString& storedPath) const;
    // Resolves once every index write asked for so far is on disk.
    static QCoro::Task<void> flushIndex(CloudBackupService* self);
    // Index files written so far (the benchmark's measure).
    int indexWrites() const { return _indexWrites; }

signals:
    void changed();

private:
    void providerSignedOut(CloudProvider* provider);
    void clearWork();
    static QCoro::Task<void> startWatching(CloudBackupService* self);
    bool matchesIndex(const QString& file, const CloudIndexEntry* entry) const;
    bool autoOn() const { return _provider && _automatic; }
    bool isOurs(const QString& file) const;
    bool isEligible(const QString& storedPath, const CloudIndexEntry& entry) const;
    QString storedPathOf(const QString& file) const;
    QString remotePathFor(const QString& file) const;
    bool onUnmeteredNetwork() const;
    void putEntry(const QString& storedPath, const CloudIndexEntry& entry);

    static QCoro::Task<void> loadIndex(CloudBackupService* self);
    void saveIndex();
    static QCoro::Task<void> writeIndexSoon(CloudBackupService* self);
    static QCoro::Task<void> writeIndex(CloudBackupService* self);
    static QCoro::Task<void> uploadIndexFile(CloudBackupService* self);
    static QCoro::Task<QString> cloudFolder(CloudBackupService* self);

    void onJobs();
    static QCoro::Task<void> onShared(CloudBackupService* self);
    void pump();
    static QCoro::Task<void> run(CloudBackupService* self);
    // The upload and restore jobs' loops; each stops between files once job is cancelled.
    static JobTask<void> uploadLoop(CloudBackupService* self, CloudProvider* provider,
                                    std::function<void(qint64, qint64)> report, JobContext job);
    static JobTask<void> uploadWithRetry(CloudBackupService* self, CloudProvider* provider, QString file,
                                         QString storedPath, JobContext job);
    static JobTask<FreeUpResult> restoreLoop(CloudBackupService* self, QList<CloudRestorable> items, int settings,
                                             std::function<void(qint64, qint64)> report, JobContext job);
    static QCoro::Task<void> uploadOne(CloudBackupService* self, CloudProvider* provider, QString file,
                                       QString storedPath);
    static QCoro::Task<CloudFileInfo> uploadChecked(CloudProvider* provider, QString file, QString remotePath);
    // Downloads into a staging file beside file, checks its size and checksum
    // and only then puts it in place: over what is there when replace, else
    // never over anything.
    static QCoro::Task<void> downloadChecked(
        CloudProvider* provider, QString remoteId, QString file, qint64 size, QString checksum, bool replace);
    static QCoro::Task<qint64> freeExtra(
        CloudProvider* provider, QString libraryRoot, QString document, CloudExtraFile extra);

    Parts _parts;
    CloudProvider* _provider = nullptr;
    bool _automatic = true;
    bool _wifiOnly = false;
    std::optional<QString> _lastError;
    QStringList _order; // index order of the stored paths
    QHash<QString, CloudIndexEntry> _index;
    QSet<QString> _marks;
    QStringList _queue; // absolute paths
    QSet<QString> _queued;
    QHash<QString, QString> _failures;
    std::optional<QString> _current;
    bool _running = false;
    std::shared_ptr<Latch> _runDone;
    bool _waitingForWifi = false;
    bool _watchingNetwork = false;
    std::optional<QStringList> _lastKinds;
    QSet<qint64> _seenJobs;
    QSet<QString> _knownShared;
    bool _freeingUp = false;
    bool _remoteIndexChanged = false;
    CloudIndexList _found;
    QStringList _refused;
    std::unique_ptr<CloudSettingsBackup> _settings;
    bool _settingsBusy = false;
    // Index writing: at most one write at a time, at most one a second.
    bool _indexDirty = false;
    bool _indexWriteScheduled = false;
    std::shared_ptr<Latch> _indexWritten;
    qint64 _lastIndexWrite = 0;
    int _indexWrites = 0;
    std::shared_ptr<bool> _alive;
};

} // namespace orvel
