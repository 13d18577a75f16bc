#pragma once
// StorageService owns Orvel's places on disk: the visible library ("Orvel" in
// the documents folder), the private root ("OrvelPrivate" in the application
// data folder), the application temp folder and the viewer cache; the folder
// keys that name library folders; unique reserved output names; the save
// folder; the stored ("library:" / "private:") form of paths; the library
// listing; user folders under "My Folders"; and the start-up cleaning.
//
// The "system temporary folder" of this service is Orvel's own folder
// ("orvel-tmp" in the application cache), never the shared system one: every
// clean-up, clear and size figure stays inside Orvel's files.
//
// Main thread only; folder walks, deletions, copies and moves run in worker
// threads over plain values, so a slow disk never stalls the window. Every
// root comes from an injectable provider so tests run in temporary folders.
#include "services/jobs/job_context.h"
#include "services/jobs/job_storage.h"
#include "services/jobs/job_task.h"
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace orvel {

class PreferenceStore;

// Where the three system folders are; each asked when needed.
struct StorageFolders {
    std::function<QString()> documents;
    std::function<QString()> appSupport;
    std::function<QString()> systemTemp;

    // The platform's documents and application data folders, and Orvel's
    // private temporary folder under the application cache.
    static StorageFolders platform();
    // All three inside base (for tests and tools).
    static StorageFolders under(const QString& base);
    // Orvel's private folder inside appSupport (StorageService::privateRoot
    // once initialized).
    QString privateRoot() const;
};

struct LibraryFile {
    QString file;
    QString folder;
    qint64 size = 0;
    QDateTime modified;
    QString name() const;
};

struct Folders {
    static inline const QString prefix = QStringLiteral("My Folders/");
    static QString user(const QString& name) { return prefix + name; }
    static bool isUser(const QString& key) { return key.startsWith(prefix); }
    static QString userName(const QString& key) { return key.mid(prefix.size()); }
};

// record: add the path to job's outputs (deleted unless the job succeeds);
// redirect: send the five output folders to the save folder (or the library
// root).
struct NewFileOptions {
    bool record = true;
    bool redirect = true;
    JobContext job;
};

class StorageService : public QObject, public JobStorage {
    Q_OBJECT
public:
    static const QStringList standardKeys;
    static const QStringList outputKeys;
    static constexpr const char* saveFolderKey = "save_folder_v1";

    StorageService(StorageFolders folders, PreferenceStore* preferences, QObject* parent = nullptr);

    JobTask<void> initialize();
    bool isInitialized() const override { return _initialized; }

    QString libraryRoot() const { return _library; }
    QString privateRoot() const { return _private; }
    QString tempFolder() const { return _temp; }
    QString systemTempFolder() const;

    JobTask<QString> folder(QString key);
    QString folderPath(const QString& key) const; // no creation
    QString folderOf(const QString& path) const;

    // A unique, reserved path for a new output in the folder of key (the file
    // is not created); recorded as an output of the running job.
    JobTask<QString> newFile(QString name, QString key, NewFileOptions options);
    JobTask<QString> newFile(QString name, QString key) { return newFile(std::move(name), std::move(key), NewFileOptions{}); }
    JobTask<QString> copyInto(QString source, QString key, QString fileName = {}, NewFileOptions options = NewFileOptions{});
    // source moved into "PDFs" as name, an output of job, if any.
    JobTask<QString> moveInto(QString source, QString name, JobContext job = {});
    JobTask<QString> newTempFile(QString name);
    QString scratchPath();
    JobTask<QString> privateFolder(QString name);
    JobTask<QString> cacheFolder();

    void releaseReservation(const QString& path) override;
    // Test and benchmark hooks on this service's reservation map.
    void reserveAt(const QString& path, const QDateTime& at);
    void clearReservations();

    std::optional<QString> saveFolder() const { return _saveFolder; }
    JobTask<void> setSaveFolder(std::optional<QString> key);

    JobTask<QList<LibraryFile>> listLibrary();
    JobTask<QStringList> listUserFolders();
    JobTask<QString> createUserFolder(QString name);
    JobTask<std::pair<QString, QMap<QString, QString>>> renameUserFolder(QString key, QString newName);
    JobTask<void> deleteUserFolder(QString key);
    JobTask<QMap<QString, QString>> moveFiles(QStringList files, QString key);

    QString toStoredPath(const QString& path) const override;
    QString resolveStoredPath(const QString& stored) const override;

    // path after resolving "..", "." and symbolic links, when it lies inside
    // the library, private or temp roots; none otherwise. Anything that
    // deletes or overwrites a recorded path checks it here first.
    std::optional<QString> confined(const QString& path) const override;
    // Whether path is a symbolic link whose final target lies outside the
    // library, private and temp roots (or nowhere). The library never lists,
    // opens or copies such a link.
    bool leadsOutside(const QString& path) const;

    JobTask<qint64> tempBytes();
    JobTask<qint64> clearTemp(bool wholeCache = false);
    int tempChanges() const { return _tempChanges; }

    // Asked to delete the file picker's own temporary copies, when set.
    std::function<void()> clearPickerTemp;

    // Unique candidate for name in directory (see newFile); public for the
    // benchmark.
    QString uniquePath(const QString& directory, const QString& name, bool reserve);

signals:
    void saveFolderChanged();
    void tempChangesChanged(int value);

private:
    void requireInitialized() const;
    QString redirected(const QString& key);
    QString cleanFolderName(const QString& name) const;
    QStringList ownRoots() const;
    JobTask<bool> nameTaken(QString candidate) const;
    JobTask<void> moveOne(QString source, QString target);
    void cleanOldCache();

    StorageFolders _folders;
    PreferenceStore* _preferences;
    QString _library;
    QString _private;
    QString _temp;
    bool _initialized = false;
    std::optional<QString> _saveFolder;
    qint64 _scratchCounter = 0;
    int _tempChanges = 0;

    QHash<QString, QDateTime> _reserved;
};

} // namespace orvel
