/*
 * Keeps the device's document list out of three sources: the app's own files (_own), the documents
 * found in added folders (_indexed) and recently opened ones (_recent). load restores the last two
 * from the preferences and index.json, refresh renews the first two, and rebuild merges all three
 * into _merged, which query filters and sorts. Walking folders and coding the index run in workers
 * on copies, and their results are taken over after the co_await. Callers who ask for a load or
 * refresh already under way join it through a shared Run, and the _alive flag tells a resumed
 * coroutine whether the service still exists.
 */
#include "services/library/documents_service.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "core/json_file.h"
#include "core/latch.h"
#include "core/operation_error.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "services/jobs/describe_error.h"
#include "services/library/library_service.h"
#include "services/library/search_fold.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/plugins/file_selector_plugin.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <filesystem>

namespace orvel {

namespace {

QList<DocEntry> readEntries(const QJsonArray& array);

// What the worker makes of "index.json": its entries, or none when the text is
// not JSON, not an array or larger than the index may be. A bad optional
// member throws (the whole index is unreadable).
std::optional<QList<DocEntry>> decodeIndex(QString path)
{
    QByteArray bytes;
    try {
        bytes = readJsonFile(path, DocumentsService::maxIndexBytes);
    } catch (const FileSystemError& error) {
        // A file that cannot be read is an error, while content refused by readJsonFile counts as
        // an unreadable index and gives none.
        throw OperationError(QStringLiteral("cannot read %1: %2").arg(path, error.osMessage()));
    } catch (const InvalidInputError&) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Malformed text gives a null document, which is no array either, so this one test covers both
    // cases.
    if (!doc.isArray()) {
        return std::nullopt;
    }
    // Read here, search forms included, so a large index costs the main
    // thread nothing.
    QList<DocEntry> entries = readEntries(doc.array());
    for (const DocEntry& entry : std::as_const(entries)) {
        // Called for its side effect: it fills the entry's cached search form, which copies of the
        // list then carry to query.
        entry.searchName();
    }
    return entries;
}

// Writes the entries as compact JSON over path, atomically (through a staging
// file of its own, flushed and renamed); the error, or empty when written.
QString encodeIndex(QString path, QJsonArray entries)
{
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    QString error;
    if (!replaceFileAtomically(path, bytes, &error) && error.isEmpty()) {
        // An empty text means success to the caller, so a failure without a message of its own
        // must be given one.
        error = QStringLiteral("cannot write %1").arg(path);
    }
    return error;
}

QJsonArray writeEntries(const QList<DocEntry>& entries)
{
    QJsonArray array;
    for (const DocEntry& entry : entries) {
        array.append(entry.toJson());
    }
    return array;
}

QString encodeEntries(QString path, QList<DocEntry> entries)
{
    return encodeIndex(path, writeEntries(entries));
}

QList<DocEntry> readEntries(const QJsonArray& array)
{
    QList<DocEntry> entries;
    for (const QJsonValue& value : array) {
        // An element that is no entry is dropped and the rest kept: of [entry, 5, entry] two
        // remain. An exception from fromJson passes through and gives up the whole list.
        if (auto entry = DocEntry::fromJson(value)) {
            entries << *entry;
        }
    }
    return entries;
}

// What one walk over the added folders found.
struct FolderScan {
    QList<DocEntry> entries;
    // The local folders that were gone or could not be read.
    QStringList unreadable;
};

bool isIndexed(const QString& name)
{
    // Judged by the name alone, so the walk can pass over other files before it asks for their
    // size and date.
    const DocumentType type = documentTypeOf(name);
    return type != DocumentType::archive && type != DocumentType::unknown && type != DocumentType::image;
}

QString pathText(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Walks each folder depth first in a worker. Symbolic links are never
// followed, so the walk stays inside the folder and cannot loop; subfolders
// that cannot be opened are passed over.
FolderScan scanFolders(QList<DocFolder> folders, bool showHidden, std::shared_ptr<std::atomic_bool> stop)
{
    namespace fs = std::filesystem;
    FolderScan out;
    QSet<QString> seen;
    for (const DocFolder& folder : folders) {
        const QFileInfo root(folder.uri);
        std::error_code error;
        const fs::path rootPath(QFile::encodeName(folder.uri).toStdString());
        // symlink_status does not follow links, so a root that is itself a link counts as
        // unreadable. addFolder stores canonical paths, which have none.
        if (!root.isAbsolute() || !fs::is_directory(fs::symlink_status(rootPath, error))) {
            out.unreadable << folder.uri;
            continue;
        }
        // Opened once without skip_permission_denied: with that option a forbidden folder would
        // look empty instead of giving an error, and the root would be missing from the unreadable
        // list.
        fs::directory_iterator probe(rootPath, error);
        if (error) {
            out.unreadable << folder.uri;
            continue;
        }
        const QString place = root.fileName();
        int looked = 0;
        std::vector<std::pair<fs::path, int>> pending{{rootPath, 0}};
        // The stack of folders still to visit replaces recursion. The count of looked-at entries
        // starts anew for each added folder, and the stop flag is read between directories, so one
        // directory is read to its end before a stop takes effect.
        while (!pending.empty() && looked < DocumentsService::maxScanEntries && !*stop) {
            const auto [dir, depth] = pending.back();
            pending.pop_back();
            fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
            if (error) {
                continue;
            }
            for (; it != fs::directory_iterator(); it.increment(error)) {
                // Hidden, linked and unsuitable entries count too, which bounds the work and not
                // just the finds. With a limit of 3 the fourth entry makes the count 4 and ends
                // this listing, and then the outer loop.
                if (error || ++looked > DocumentsService::maxScanEntries) {
                    break;
                }
                const fs::directory_entry& item = *it;
                const QString name = pathText(item.path().filename());
                if (!showHidden && name.startsWith(u'.')) {
                    continue;
                }
                std::error_code statError;
                const fs::file_status status = item.symlink_status(statError);
                if (statError || fs::is_symlink(status)) {
                    continue;
                }
                if (fs::is_directory(status)) {
                    // The root has depth 0. A folder at maxScanDepth is still listed, but its
                    // subfolders are not entered.
                    if (depth < DocumentsService::maxScanDepth) {
                        pending.emplace_back(item.path(), depth + 1);
                    }
                    continue;
                }
                if (!fs::is_regular_file(status) || !isIndexed(name)) {
                    continue;
                }
                const QString path = pathText(item.path());
                // The set spans all added folders, so with "/d" and "/d/x" both added a file in
                // "/d/x" is listed once, under the place name of whichever folder comes first.
                if (seen.contains(path)) {
                    continue;
                }
                seen.insert(path);
                const QFileInfo info(path);
                DocEntry entry;
                entry.name = name;
                entry.location = path;
                entry.source = DocSource::folder;
                entry.size = info.size();
                const QDateTime modified = info.lastModified();
                entry.modified = modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
                entry.place = place;
                entry.searchName(); // computed here, not on the main thread's first query
                out.entries << entry;
            }
        }
    }
    return out;
}

// Whether location lies inside the folder at uri.
bool isInside(const QString& location, const QString& uri)
{
    // The closing slash keeps siblings apart: "/a/Docs/x.pdf" is inside "/a/Docs" but not inside
    // "/a/Do". The root "/" already has its slash.
    return location.startsWith(uri.endsWith(u'/') ? uri : uri + u'/');
}

qint64 sizeOf(const QString& file)
{
    const QFileInfo info(file);
    return info.isFile() ? info.size() : 0;
}

} // namespace

DocumentsService::DocumentsService(StorageService* storage, LibraryService* library, SharedDocumentsService* shared,
                                   IncomingViewService* incomingView, PreferenceStore* preferences,
                                   PluginRegistry* plugins, QObject* parent)
    : QObject(parent),
      now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      _storage(storage),
      _library(library),
      _shared(shared),
      _incomingView(incomingView),
      _preferences(preferences),
      _plugins(plugins)
{
}

// Coroutines and a folder walk may still be under way. They hold shared copies of these flags, so
// they can read them after the service is gone: the first forbids touching its members, the second
// ends the walk early.
DocumentsService::~DocumentsService()
{
    *_alive = false;
    *_stopScan = true;
}

QString DocumentsService::fold(const QString& text)
{
    return foldForSearch(text);
}

QCoro::Task<void> DocumentsService::load()
{
    if (_loaded) {
        co_return;
    }
    if (!_loading) {
        auto run = std::make_shared<Run>();
        // Set before the first co_await, so that a call arriving meanwhile finds the run and joins
        // it. After a failure _loaded stays false and a later call tries again.
        _loading = run;
        try {
            co_await loadOnce(this);
        } catch (...) {
            run->error = std::current_exception();
        }
        _loading.reset();
        run->done.release();
        if (run->error) {
            std::rethrow_exception(run->error);
        }
        co_return;
    }
    // The local copy keeps the Run alive: the first caller drops _loading before the waiters
    // resume and read the error.
    const std::shared_ptr<Run> run = _loading;
    co_await run->done.wait();
    if (run->error) {
        std::rethrow_exception(run->error);
    }
}

QCoro::Task<QString> DocumentsService::ensureIndexPath()
{
    if (_indexPath.isEmpty()) {
        const QString folder = co_await _storage->privateFolder(QStringLiteral("documents"));
        _indexPath = QDir(folder).filePath(QStringLiteral("index.json"));
    }
    // A copy: QCoro's task moves from any lvalue it is given, member or not.
    co_return QString(_indexPath);
}

// Restores the preferences first, without suspending, and then the index, which needs a folder
// lookup and a worker. A damaged recent list or index is replaced by an empty one and does not
// fail the load.
QCoro::Task<void> DocumentsService::loadOnce(DocumentsService* self)
{
    PreferenceStore* prefs = self->_preferences;
    self->_showHidden = prefs->getBool(QString::fromLatin1(showHiddenKey)).value_or(false);
    self->_introDone = prefs->getBool(QString::fromLatin1(introDoneKey)).value_or(false);
    self->_lastScan = prefs->getInt(QString::fromLatin1(lastScanKey)).value_or(0);

    self->_folders.clear();
    for (const QString& item : prefs->getStringList(QString::fromLatin1(foldersKey)).value_or(QStringList{})) {
        // Each item is the folder's path, a line break and its label, as saveFolders writes it:
        // "/home/u/Docs", break, "~/Docs". An item without a break is skipped.
        const qsizetype cut = item.indexOf(u'\n');
        if (cut >= 0) {
            self->_folders << DocFolder{item.left(cut), item.mid(cut + 1)};
        }
    }

    self->_recent.clear();
    if (const auto text = prefs->getString(QString::fromLatin1(recentKey))) {
        try {
            const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
            if (doc.isArray()) {
                self->_recent = readEntries(doc.array()).mid(0, recentLimit);
            }
        } catch (const std::exception&) {
            self->_recent.clear();
        }
    }

    const std::shared_ptr<bool> alive = self->_alive;
    try {
        const QString index = co_await self->ensureIndexPath();
        // The service may have been destroyed during the wait. This test must come before any use
        // of self, here and after each further co_await.
        if (!*alive) {
            co_return;
        }
        if (QFileInfo::exists(index)) {
            const std::optional<QList<DocEntry>> entries = co_await QtConcurrent::run(decodeIndex, index);
            if (!*alive) {
                co_return;
            }
            if (!entries) {
                qDebug() << "documents index unreadable: leaving the saved file as it is";
                self->_indexed.clear();
            } else {
                self->_indexed = *entries;
            }
        }
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        qDebug().noquote() << "documents index unreadable:" << describeError(std::current_exception());
        self->_indexed.clear();
    }

    self->checkAccess();
    // Documents opened before the load ended wait in _pending. They are added only now, since the
    // stored list read above would have replaced them; added in order, the last one opened ends up
    // first.
    const QList<DocEntry> pending = std::exchange(self->_pending, {});
    for (const DocEntry& entry : pending) {
        self->addRecent(entry);
    }
    self->_loaded = true;
    self->rebuild();
    if (!pending.isEmpty()) {
        self->saveRecent();
    }
}

bool DocumentsService::checkAccess()
{
    // Added folders are read with the user's own rights: no grant to hold.
    _access = true;
    return true;
}

QCoro::Task<std::optional<DocFolder>> DocumentsService::addFolder()
{
    auto* selector
        = _plugins ? _plugins->pluginAs<FileSelectorPlugin>(QString::fromLatin1(FileSelectorPlugin::channel)) : nullptr;
    if (!selector) {
        co_return std::nullopt;
    }
    const std::shared_ptr<bool> alive = _alive;
    // Turns the selector's callback into something to wait for. Latch and answer are shared with
    // the callback, so they stay valid whichever of the two ends last.
    auto answered = std::make_shared<Latch>();
    auto chosen = std::make_shared<std::optional<QString>>();
    selector->openFolder(currentL10n()->docsAddFolder(), [answered, chosen](std::optional<QString> folder) {
        *chosen = std::move(folder);
        answered->release();
    });
    co_await answered->wait();
    if (!*alive || !*chosen) {
        co_return std::nullopt;
    }
    // Resolves links and dots, so that the same folder chosen by another route is recognised
    // below; the result is empty when the path does not exist.
    const QString path = QFileInfo(**chosen).canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        co_return std::nullopt;
    }
    for (const DocFolder& folder : std::as_const(_folders)) {
        if (folder.uri == path) {
            co_return folder;
        }
    }
    QString label = QDir::toNativeSeparators(path);
    const QString home = QDir::homePath();
    // With the home folder "/home/u", "/home/u/Docs" is shown as "~/Docs". The added slash keeps
    // "/home/user2" from matching, and the home folder itself keeps its full path.
    if (path.startsWith(home + u'/')) {
        label = QStringLiteral("~") + QDir::toNativeSeparators(path.mid(home.size()));
    }
    const DocFolder folder{path, label};
    _folders << folder;
    saveFolders();
    emit changed();
    // Not waited for: the caller gets the folder at once and its documents appear with a later
    // changed signal. If a scan is already running, the forced refresh asks it for another pass.
    unawaited(refresh(true), QStringLiteral("documents"));
    co_return folder;
}

QCoro::Task<void> DocumentsService::refresh(bool force)
{
    // A forced call during a run cannot rely on the pass under way, which may have copied the old
    // folders or settings. It requests one more pass, and all who joined wait until the last pass
    // is done.
    if (_refreshing) {
        if (force) {
            _rescanRequested = true;
        }
        const std::shared_ptr<Run> run = _refreshing;
        co_await run->done.wait();
        if (run->error) {
            std::rethrow_exception(run->error);
        }
        co_return;
    }
    // While the last scan is recent enough the folders are left alone, and just the app's own
    // files are listed again.
    if (!force && _loaded && now() - _lastScan <= rescanAfterMs) {
        co_await loadOwn();
        rebuild();
        co_return;
    }
    auto run = std::make_shared<Run>();
    _refreshing = run;
    _scanning = true;
    emit changed();
    co_await scanUntilSettled(this, run);
    // Cleared before the release, so a waiter that asks for a new refresh on resuming starts one
    // instead of joining a finished run.
    _refreshing.reset();
    run->done.release();
    if (run->error) {
        std::rethrow_exception(run->error);
    }
}

// Repeats the scan until no further pass was requested while one ran. An error is kept in run and
// not thrown, so the scanning state is always reset and refresh can release its waiters before it
// throws.
QCoro::Task<void> DocumentsService::scanUntilSettled(DocumentsService* self, std::shared_ptr<Run> run)
{
    try {
        bool first = true;
        do {
            // Reset before the pass, not after it: a request that comes in while the pass runs
            // must survive to the loop's condition.
            self->_rescanRequested = false;
            if (first) {
                // One turn of the event loop first: refreshes asked in the
                // same turn join this run instead of finding it ended.
                first = false;
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
            co_await self->scanOnce();
            self->rebuild();
        } while (self->_rescanRequested);
    } catch (...) {
        run->error = std::current_exception();
    }
    self->_scanning = false;
    self->rebuild();
}

QCoro::Task<void> DocumentsService::scanOnce()
{
    _scanFailed = false;
    try {
        co_await loadOwn();
        checkAccess();
        const std::shared_ptr<bool> alive = _alive;
        // The worker gets its own copy of the list, as addFolder and removeFolder may change
        // _folders while the walk runs.
        const QList<DocFolder> folders = _folders;
        FolderScan found;
        if (!folders.isEmpty()) {
            found = co_await QtConcurrent::run(scanFolders, folders, _showHidden, _stopScan);
            if (!*alive) {
                co_return;
            }
        }
        // A folder removed while the walk ran keeps nothing of it.
        found.entries.removeIf([this](const DocEntry& entry) {
            return std::none_of(_folders.begin(), _folders.end(),
                [&](const DocFolder& folder) { return isInside(entry.location, folder.uri); });
        });
        // The finds replace the former index as a whole, so a document that this walk did not meet
        // leaves the list.
        _indexed = found.entries;
        if (!found.unreadable.isEmpty()) {
            qDebug().noquote() << "documents scan failed: cannot read" << found.unreadable.join(QStringLiteral(", "));
            _scanFailed = true;
        }
        _lastScan = now();
        unawaited(_preferences->setInt(QString::fromLatin1(lastScanKey), _lastScan), QStringLiteral("documents"));
        saveIndex();
    } catch (...) {
        qDebug().noquote() << "documents scan failed:" << describeError(std::current_exception());
        _scanFailed = true;
    }
}

QCoro::Task<void> DocumentsService::loadOwn()
{
    const std::shared_ptr<bool> alive = _alive;
    try {
        // Both lists are asked at once.
        auto libraryList = _library->list();
        // QCoro tasks start when they are called, so the second listing is already under way while
        // the first is awaited.
        auto sharedList = _shared->list();
        const QList<LibraryEntry> files = co_await std::move(libraryList);
        const QList<ShareRecord> records = co_await std::move(sharedList);
        if (!*alive) {
            co_return;
        }
        QList<DocEntry> own;
        QSet<QString> taken;
        const auto offer = [&](const QString& path, DocSource source, qint64 size, const QDateTime& modified) {
            const DocumentType type = documentTypeOf(path);
            // Library files are offered before shared ones, so a path found in both keeps its
            // library entry and its size and date from there.
            if (type == DocumentType::archive || type == DocumentType::unknown || type == DocumentType::image ||
                taken.contains(path)) {
                return;
            }
            taken.insert(path);
            DocEntry entry;
            entry.name = QFileInfo(path).fileName();
            entry.location = path;
            entry.source = source;
            entry.size = size;
            entry.modified = modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
            entry.place = QStringLiteral("Orvel");
            own << entry;
        };
        for (const LibraryEntry& file : files) {
            offer(file.file.file, DocSource::library, file.file.size, file.file.modified);
        }
        for (const ShareRecord& record : records) {
            offer(record.filePath, DocSource::shared, sizeOf(record.filePath), record.createdAt);
        }
        // Assigned in one step at the end: if either listing fails, the former list stays in
        // place.
        _own = own;
    } catch (...) {
        if (*alive) {
            qDebug().noquote() << "documents: own files not listed:" << describeError(std::current_exception());
        }
    }
}

void DocumentsService::rebuild()
{
    // Sorting pointers, not entries: with a folder of many thousand documents
    // this runs on the main thread after every scan.
    const qsizetype total = _own.size() + _indexed.size() + _recent.size();
    std::vector<const DocEntry*> kept;
    kept.reserve(size_t(total));
    QSet<QString> seen;
    seen.reserve(total);
    // The order of the lists decides who wins when a location occurs twice: the app's own entry
    // before the scanned one, and that before the recent one. The pointers refer into these lists,
    // which must not change until the entries are copied below.
    for (const QList<DocEntry>* list : {&_own, &_indexed, &_recent}) {
        for (const DocEntry& entry : *list) {
            if (!seen.contains(entry.location)) {
                seen.insert(entry.location);
                kept.push_back(&entry);
            }
        }
    }
    // Newest first. Entries of unknown date carry 0 and go behind all later dates, and equal dates
    // keep the order of the lists.
    std::stable_sort(
        kept.begin(), kept.end(), [](const DocEntry* a, const DocEntry* b) { return a->modified > b->modified; });
    QList<DocEntry> merged;
    merged.reserve(qsizetype(kept.size()));
    for (const DocEntry* entry : kept) {
        merged << *entry;
    }
    _merged = merged;
    emit changed();
}

QList<DocEntry> DocumentsService::query(std::optional<DocGroup> group, DocSort sort, const QString& text) const
{
    // The text is folded in the same way as the names, so the two can be compared directly. Blank
    // text filters nothing.
    const QString needle = fold(text.trimmed());
    QList<DocEntry> found;
    for (const DocEntry& entry : _merged) {
        if (group && entry.group() != *group) {
            continue;
        }
        if (!needle.isEmpty() && !entry.searchName().contains(needle)) {
            continue;
        }
        found << entry;
    }
    // Without one of these two sorts the newest-first order of _merged stands. Being stable, both
    // sorts also keep it among equal names or sizes.
    if (sort == DocSort::name) {
        std::stable_sort(found.begin(), found.end(),
                         [](const DocEntry& a, const DocEntry& b) { return a.searchName() < b.searchName(); });
    } else if (sort == DocSort::size) {
        std::stable_sort(found.begin(), found.end(), [](const DocEntry& a, const DocEntry& b) { return a.size > b.size; });
    }
    return found;
}

void DocumentsService::addRecent(DocEntry entry)
{
    // The new entry goes first and an older one for the same location falls out: A, B, C with B
    // opened again becomes B, A, C. The limit counts the new entry, so the oldest drop off the
    // end.
    QList<DocEntry> recent{entry};
    for (const DocEntry& old : std::as_const(_recent)) {
        if (recent.size() >= recentLimit) {
            break;
        }
        if (old.location != entry.location) {
            recent << old;
        }
    }
    _recent = recent;
}

void DocumentsService::saveRecent()
{
    const QString text = QString::fromUtf8(QJsonDocument(writeEntries(_recent)).toJson(QJsonDocument::Compact));
    unawaited(
        [](PreferenceStore* prefs, QString text) -> QCoro::Task<void> {
            const QString key = QString::fromLatin1(recentKey);
            const bool stored = co_await prefs->setString(key, text);
            if (!stored) {
                qDebug() << "recent documents not saved: the preference store refused the write";
            }
        }(_preferences, text),
        QStringLiteral("recent documents"));
}

void DocumentsService::saveFolders()
{
    QStringList items;
    for (const DocFolder& folder : std::as_const(_folders)) {
        items << folder.uri + u'\n' + folder.label;
    }
    unawaited(_preferences->setStringList(QString::fromLatin1(foldersKey), items), QStringLiteral("documents"));
}

void DocumentsService::saveIndex()
{
    // Each save takes the previous one's latch and leaves its own as the new tail. The saves thus
    // form a queue, and an older index cannot overwrite a newer one. The entries are handed over
    // as they are at this moment.
    auto previous = _saveTail;
    auto mine = std::make_shared<Latch>();
    _saveTail = mine;
    unawaited(saveIndexAfter(this, previous, mine, _indexed), QStringLiteral("documents index"));
}

QCoro::Task<void> DocumentsService::saveIndexAfter(DocumentsService* self, std::shared_ptr<Latch> previous,
                                                   std::shared_ptr<Latch> mine, QList<DocEntry> entries)
{
    if (previous && !previous->isReleased()) {
        co_await previous->wait();
    }
    const std::shared_ptr<bool> alive = self->_alive;
    try {
        const QString path = co_await self->ensureIndexPath();
        // The entries turn into JSON in the worker too: for a large index
        // that alone would stall the main thread.
        const QString error = co_await QtConcurrent::run(encodeEntries, path, entries);
        if (!error.isEmpty()) {
            qDebug().noquote() << "documents index not saved:" << error;
        }
    } catch (...) {
        qDebug().noquote() << "documents index not saved:" << describeError(std::current_exception());
    }
    // Released after a failed write as well; otherwise every later save would wait for ever.
    mine->release();
}

QCoro::Task<void> DocumentsService::indexSaved()
{
    // Waits for the saves requested up to now; one requested during the wait is not covered.
    const std::shared_ptr<Latch> tail = _saveTail;
    if (tail && !tail->isReleased()) {
        co_await tail->wait();
    }
}

void DocumentsService::forget(const DocEntry& entry)
{
    // Just the recent entry goes: a document that is also among the own or scanned files stays in
    // the merged list.
    _recent.removeIf([&](const DocEntry& e) { return e.location == entry.location; });
    rebuild();
    saveRecent();
}

QCoro::Task<QString> DocumentsService::fileFor(DocEntry entry)
{
    // URI entries open through the incoming-view service, which opens none
    // on this desktop.
    if (!entry.isUri() && QFileInfo(entry.location).isFile()) {
        co_return entry.location;
    }
    throw AppException(currentL10n()->uiOpenWithFailed());
}

void DocumentsService::noteOpened(const QString& file, const QString& sourceUri, const QString& name)
{
    // Other sources are not recorded.
    if (!sourceUri.startsWith(QLatin1String("content://"))) {
        return;
    }
    const QString shown = name.isEmpty() ? QFileInfo(file).fileName() : name;
    const DocumentType type = documentTypeOf(shown);
    // Images are let through here, unlike in the folder scan and the list of own files.
    if (type == DocumentType::archive || type == DocumentType::unknown) {
        return;
    }
    DocEntry entry;
    entry.name = shown;
    // The URI, not the local file, identifies the document, so opening it again replaces its
    // earlier entry in addRecent.
    entry.location = sourceUri;
    entry.source = DocSource::recent;
    entry.size = sizeOf(file);
    entry.modified = now();
    if (_loaded) {
        addRecent(entry);
        rebuild();
        saveRecent();
    } else {
        _pending << entry;
        unawaited(load(), QStringLiteral("documents"));
    }
}

QCoro::Task<void> DocumentsService::removeFolder(DocFolder folder)
{
    // Must come before the index is filtered, which asks the folders that are left. With "/d" and
    // "/d/x" added, removing "/d" keeps the files below "/d/x". A scan already running applies the
    // same test to its finds.
    _folders.removeIf([&](const DocFolder& f) { return f.uri == folder.uri; });
    // A document under another added folder (one nested in this) stays.
    _indexed.removeIf([&](const DocEntry& e) {
        return e.source == DocSource::folder && isInside(e.location, folder.uri)
            && std::none_of(_folders.begin(), _folders.end(),
                [&](const DocFolder& other) { return isInside(e.location, other.uri); });
    });
    // "releaseFolder" on "orvel/documents" would return an access grant; local
    // folders hold none, and nothing serves that channel here.
    saveFolders();
    rebuild();
    saveIndex();
    co_return;
}

void DocumentsService::setShowHidden(bool value)
{
    _showHidden = value;
    emit changed();
    unawaited(_preferences->setBool(QString::fromLatin1(showHiddenKey), value), QStringLiteral("documents"));
    // Hidden files are left out during the walk and not in query, so the new setting shows its
    // effect only after a fresh scan.
    unawaited(refresh(true), QStringLiteral("documents"));
}

void DocumentsService::setIntroDone()
{
    _introDone = true;
    emit changed();
    unawaited(_preferences->setBool(QString::fromLatin1(introDoneKey), true), QStringLiteral("documents"));
}

} // namespace orvel
