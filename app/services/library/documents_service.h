#pragma once
// DocumentsService keeps the one searchable list of the device documents
// browser: the application's own documents (library files and shared
// records), the documents found in added device folders (the file
// "index.json" in the private folder "documents") and the documents recently
// opened from other applications (preference "documents_recent_v1"). The
// merged list holds each location once, newest first; query reads only it.
//
// Device folders are local folders the user chose in the folder dialog
// (their canonical path is the folder's uri). A scan walks them in a worker,
// bounded in files and depth, skipping every symbolic link inside them (so
// nothing outside a folder is reached and no link loop is walked) and, unless
// hidden files are shown, dot files and dot folders. A subfolder that cannot
// be read is passed over; an added folder that is gone or unreadable keeps
// its place in the list, finds nothing and marks the pass as failed.
//
// Every change of the list, the scanning state or a preference emits
// changed(). Concurrent loads share one load, concurrent refreshes one
// refresh (a forced one during a scan adds one pass at its end), and index
// saves are chained. The index's JSON is decoded and encoded in a worker;
// everything else runs on the main thread. Stored-state failures are logged
// as a debug line and leave the last good state in memory.
#include "core/latch.h"
#include "services/library/doc_entry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class IncomingViewService;
class LibraryService;
class PluginRegistry;
class PreferenceStore;
class SharedDocumentsService;
class StorageService;

enum class DocSort { newest, name, size };

// An added device folder.
struct DocFolder {
    QString uri;
    QString label;
    bool operator==(const DocFolder&) const = default;
};

class DocumentsService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* channel = "orvel/documents";
    static constexpr const char* foldersKey = "documents_folders_v1";
    static constexpr const char* showHiddenKey = "documents_show_hidden_v1";
    static constexpr const char* introDoneKey = "documents_intro_done_v1";
    static constexpr const char* lastScanKey = "documents_last_scan_v1";
    static constexpr const char* recentKey = "documents_recent_v1";
    static constexpr int recentLimit = 50;
    static constexpr qint64 rescanAfterMs = 600000;
    // An "index.json" beyond this (some 200,000 documents) is unreadable.
    static constexpr qint64 maxIndexBytes = 32ll * 1024 * 1024;
    // A scan looks at no more than this many directory entries in one added
    // folder, so a huge tree ends the pass in bounded time and index size.
    static constexpr int maxScanEntries = 200000;
    // Folders nested deeper than this below an added folder are not walked.
    static constexpr int maxScanDepth = 16;

    DocumentsService(StorageService* storage, LibraryService* library, SharedDocumentsService* shared,
                     IncomingViewService* incomingView, PreferenceStore* preferences,
                     PluginRegistry* plugins = nullptr, QObject* parent = nullptr);
    ~DocumentsService() override;

    QCoro::Task<void> load();
    bool checkAccess();
    QCoro::Task<void> refresh(bool force = false);
    // group none: every group.
    QList<DocEntry> query(std::optional<DocGroup> group, DocSort sort, const QString& text) const;
    void forget(const DocEntry& entry);
    // The local file of entry; AppException uiOpenWithFailed when none.
    QCoro::Task<QString> fileFor(DocEntry entry);
    // A document opened from another application; only "content://" sources
    // are kept. name empty: the file's base name.
    void noteOpened(const QString& file, const QString& sourceUri, const QString& name = {});
    QCoro::Task<void> removeFolder(DocFolder folder);
    void setShowHidden(bool value);
    void setIntroDone();
    // Asks for a folder in the folder dialog and adds it (a folder already
    // added is answered as it is); starts a forced refresh without waiting.
    // None when cancelled or no dialog is served.
    QCoro::Task<std::optional<DocFolder>> addFolder();

    // The search form of text: lower case with the accents of Latin letters
    // folded to their base letter (ß and others stay).
    static QString fold(const QString& text);

    bool loaded() const { return _loaded; }
    bool scanning() const { return _scanning; }
    bool scanFailed() const { return _scanFailed; }
    bool showHidden() const { return _showHidden; }
    bool introDone() const { return _introDone; }
    qint64 lastScan() const { return _lastScan; }
    const QList<DocFolder>& folders() const { return _folders; }
    const QList<DocEntry>& entries() const { return _merged; }
    const QList<DocEntry>& recentEntries() const { return _recent; }
    const QList<DocEntry>& indexedEntries() const { return _indexed; }
    // Resolves once every index save started so far has ended.
    QCoro::Task<void> indexSaved();
    // The path of "index.json" once the private folder is known.
    QString indexPath() const { return _indexPath; }

    // Test hook: milliseconds since the epoch.
    std::function<qint64()> now;

signals:
    void changed();

private:
    struct Run {
        Latch done;
        std::exception_ptr error;
    };
    static QCoro::Task<void> loadOnce(DocumentsService* self);
    static QCoro::Task<void> scanUntilSettled(DocumentsService* self, std::shared_ptr<Run> run);
    QCoro::Task<void> scanOnce();
    QCoro::Task<void> loadOwn();
    QCoro::Task<QString> ensureIndexPath();
    void rebuild();
    void addRecent(DocEntry entry);
    void saveRecent();
    void saveIndex();
    void saveFolders();
    static QCoro::Task<void> saveIndexAfter(DocumentsService* self, std::shared_ptr<Latch> previous,
                                            std::shared_ptr<Latch> mine, QList<DocEntry> entries);

    StorageService* _storage;
    LibraryService* _library;
    SharedDocumentsService* _shared;
    IncomingViewService* _incomingView;
    PreferenceStore* _preferences;
    PluginRegistry* _plugins;

    bool _loaded = false;
    bool _scanning = false;
    bool _access = false;
    bool _showHidden = false;
    bool _introDone = false;
    bool _scanFailed = false;
    bool _rescanRequested = false;
    qint64 _lastScan = 0;
    QList<DocFolder> _folders;
    QList<DocEntry> _indexed;
    QList<DocEntry> _own;
    QList<DocEntry> _recent;
    QList<DocEntry> _merged;
    QList<DocEntry> _pending;
    std::shared_ptr<Run> _loading;
    std::shared_ptr<Run> _refreshing;
    std::shared_ptr<Latch> _saveTail;
    QString _indexPath;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // Set when the service goes: a running folder walk stops early.
    std::shared_ptr<std::atomic_bool> _stopScan = std::make_shared<std::atomic_bool>(false);
};

} // namespace orvel
