#pragma once
// LibraryService: what screens call to change the library: listing with
// favourite marks, recent files, rename, duplicate, delete, moves into user
// folders, favourites and user folders. Moves and renames are reported as a
// map from old to new absolute paths (onRelocated) so job outputs, cloud
// entries and favourites follow them; changes() counts every change.
// Main thread only.
#include "services/jobs/job_task.h"
#include "core/mutation_queue.h"
#include "services/library/storage_service.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

class PreferenceStore;

struct LibraryEntry {
    LibraryFile file;
    bool favorite = false;
};

// The hidden files that keep an annotated PDF editable move and vanish with
// it; the markup subsystem sets these.
struct SidecarHooks {
    // Renames the sidecars of oldFile to those of newFile, all or none: on a
    // file-system error (which propagates) every sidecar keeps its old name.
    std::function<void(const QString& oldFile, const QString& newFile)> relocate;
    // Deletes the sidecars of file, ignoring file-system errors.
    std::function<void(const QString& file)> remove;
};

class LibraryService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* favoritesKey = "favorite_paths_v3";
    static constexpr const char* oldFavoritesKey = "favorite_paths_v2";

    LibraryService(StorageService* storage, PreferenceStore* preferences, QObject* parent = nullptr);

    int changes() const { return _changes; }
    // Raises the change counter for files that appeared or went behind this
    // service's back (cloud restore and free-up), so lists reload.
    void announceChange() { bump(); }
    std::function<void(const QMap<QString, QString>&)> onRelocated;
    SidecarHooks sidecars;

    JobTask<QList<LibraryEntry>> list();
    JobTask<QList<LibraryFile>> recent(std::function<bool(const QString&)> accept, int count);
    // The recent files (every file accepted) listed ahead of the screen that
    // shows them first, so that its first frame can show them instead of
    // placeholders a second build replaces: takeRecentListedAhead hands the
    // list over once it has finished, when the library has not changed since
    // it started and the count is the same; once.
    void listRecentAhead(int count);
    bool hasRecentListedAhead() const { return _ahead.has_value(); }
    std::optional<QList<LibraryFile>> takeRecentListedAhead(int count);
    JobTask<std::optional<LibraryEntry>> entryFor(QString file);
    JobTask<void> toggleFavorite(QString file);
    JobTask<QString> rename(QString file, QString newName);
    JobTask<QString> duplicate(QString file);
    JobTask<void> deleteFile(QString file);
    JobTask<QStringList> moveToFolder(QStringList files, QString key);
    JobTask<QString> createFolder(QString name);
    JobTask<QString> renameFolder(QString key, QString newName);
    JobTask<void> deleteFolder(QString key, bool moveFilesBack);

    // The favourites as stored paths, migrating the older key once.
    JobTask<QStringList> favorites();

signals:
    void changesChanged(int changes);

private:
    QString requireOwn(const QString& file) const;
    JobTask<void> saveFavorites(QStringList favorites);
    JobTask<void> relocated(QMap<QString, QString> moves);
    JobTask<void> removeFavorites(QStringList files);
    JobTask<void> toggleStep(QString file);
    JobTask<void> removeStep(QStringList files);
    JobTask<void> rekeyStep(QMap<QString, QString> moves);
    JobTask<void> moveEach(QStringList files, QString key, QMap<QString, QString>* moves);
    void bump();

    StorageService* _storage;
    PreferenceStore* _preferences;
    MutationQueue _queue;
    int _changes = 0;
    struct RecentAhead {
        int count = 0;
        int changes = 0;
        QList<LibraryFile> files;
    };
    std::optional<RecentAhead> _ahead;
};

// Whether a and b name the same file (on a case-insensitive file system two
// spellings of one name do).
bool isSameFile(const QString& a, const QString& b);

} // namespace orvel
