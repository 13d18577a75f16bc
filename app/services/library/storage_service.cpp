#include "services/library/storage_service.h"

#include "core/async_tasks.h"
#include "core/invalid_input_error.h"
#include "core/preference_store.h"
#include "core/private_folder.h"
#include "core/programming_error.h"
#include "core/staging_file.h"
#include "services/io/copy_as_new_file.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/library_errors.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>

namespace orvel {

const QStringList StorageService::standardKeys = {
    QStringLiteral("PDFs"),           QStringLiteral("Images"),          QStringLiteral("Scans"),
    QStringLiteral("Passport"),       QStringLiteral("Exports"),         QStringLiteral("Shared/Sent"),
    QStringLiteral("Shared/Received"), QStringLiteral("Shared/Needs Signature"), QStringLiteral("Shared/Signed"),
    QStringLiteral("Shared/Completed"),
};
const QStringList StorageService::outputKeys = {
    QStringLiteral("PDFs"), QStringLiteral("Images"), QStringLiteral("Scans"), QStringLiteral("Passport"),
    QStringLiteral("Exports"),
};

namespace {

constexpr qint64 reservationLifeMs = 60LL * 60 * 1000;

QString join(const QString& a, const QString& b)
{
    return QDir::cleanPath(a + QLatin1Char('/') + b);
}

QString absoluteClean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// path with every existing ancestor's symbolic links resolved; the part that
// does not exist yet is appended as it stands.
QString resolvedPath(const QString& path)
{
    QString existing = absoluteClean(path);
    QStringList rest;
    while (!existing.isEmpty()) {
        QFileInfo info(existing);
        // A link as the last part is acted on itself, so only its folder is
        // resolved.
        if (info.exists() && !(rest.isEmpty() && info.isSymLink())) {
            QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty()) {
                break;
            }
            for (auto it = rest.crbegin(); it != rest.crend(); ++it) {
                canonical = join(canonical, *it);
            }
            return canonical;
        }
        const QString parent = info.path();
        if (parent == existing) {
            break;
        }
        rest.append(info.fileName());
        existing = parent;
    }
    return absoluteClean(path);
}

bool strictlyInside(const QString& path, const QString& root)
{
    if (root.isEmpty()) {
        return false;
    }
    const QString prefix = root.endsWith(u'/') ? root : root + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// path as it lies under root: the cleaned form when that is already inside
// (cheap, and keeps a link inside the library as the library's own entry),
// else the form with links resolved, since the roots themselves are
// canonical and a caller may reach them through a link. Empty when neither
// is inside.
QString underRoot(const QString& path, const QString& root)
{
    const QString absolute = absoluteClean(path);
    if (strictlyInside(absolute, root)) {
        return absolute;
    }
    const QString resolved = resolvedPath(absolute);
    return strictlyInside(resolved, root) ? resolved : QString();
}

QFileInfoList directEntries(const QString& dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

qint64 sizeOf(const QFileInfo& entry)
{
    if (entry.isSymLink()) {
        return 0;
    }
    if (!entry.isDir()) {
        return entry.size();
    }
    qint64 total = 0;
    QDirIterator it(entry.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink()) {
            total += info.size();
        }
    }
    return total;
}

bool removeEntry(const QFileInfo& entry)
{
    return removeTreeNow(entry.absoluteFilePath());
}

bool copyFile(QString source, QString target)
{
    return copyAsNewFile(source, target);
}

// ---- Folder work for worker threads: plain values in, plain values out ----

struct FoundFile {
    QString path;
    qint64 size = 0;
    QDateTime modified;
};

// Whether a link's final target lies inside one of roots (each canonical).
bool leadsInside(const QFileInfo& link, const QStringList& roots)
{
    const QString target = link.canonicalFilePath();
    return !target.isEmpty() &&
           std::any_of(roots.cbegin(), roots.cend(), [&](const QString& root) { return strictlyInside(target, root); });
}

// The library's files; a link counts only when it leads into roots (a file
// from a synced or downloaded folder must not pull in one from elsewhere).
QList<FoundFile> walkLibrary(QString library, QStringList roots)
{
    QList<FoundFile> files;
    if (!QFileInfo(library).isDir()) {
        return files;
    }
    QDirIterator it(library, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName().startsWith(u'.') || (info.isSymLink() && !leadsInside(info, roots))) {
            continue;
        }
        files.append(FoundFile{absoluteClean(info.absoluteFilePath()), info.size(), info.lastModified()});
    }
    return files;
}

// The folder key of path in the library at library: a user folder's, a
// standard folder's or none.
QString folderIn(const QString& library, const QString& path)
{
    const QString absolute = underRoot(path, library);
    if (absolute.isEmpty()) {
        return {};
    }
    QString relative = absolute.mid(library.size() + 1);
    relative.replace(u'\\', u'/');
    if (relative.startsWith(Folders::prefix)) {
        const QStringList parts = relative.split(u'/');
        if (parts.size() >= 3) {
            return Folders::user(parts.at(1));
        }
    }
    for (const QString& key : StorageService::standardKeys) {
        if (relative.startsWith(key + QLatin1Char('/'))) {
            return key;
        }
    }
    return {};
}

// The library's files in their folders, newest first. Placing and sorting
// them here, off the main thread, matters for a large library: each path is
// cleaned (and its links resolved where needed), and comparing local times
// converts each of them again, which asks the system for the time zone.
QList<LibraryFile> listedLibrary(QString library, QStringList roots)
{
    const QList<FoundFile> found = walkLibrary(library, roots);
    QList<std::pair<qint64, qsizetype>> order;
    order.reserve(found.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        order.append({found[i].modified.toMSecsSinceEpoch(), i});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<LibraryFile> files;
    files.reserve(found.size());
    for (const auto& entry : order) {
        const FoundFile& f = found[entry.second];
        files.append(LibraryFile{f.path, folderIn(library, f.path), f.size, f.modified});
    }
    return files;
}

// Deletes every entry of folder and gives the bytes that went.
qint64 emptyFolder(QString folder)
{
    qint64 total = 0;
    if (QFileInfo(folder).isDir()) {
        for (const QFileInfo& entry : directEntries(folder)) {
            const qint64 size = sizeOf(entry);
            if (removeEntry(entry)) {
                total += size;
            }
        }
    }
    return total;
}

qint64 folderBytes(QString folder)
{
    const QFileInfo info(folder);
    return info.isDir() ? sizeOf(info) : 0;
}

// Deletes entries of folder older than maxAgeSecs, except those named in keep.
void removeOlderThan(QString folder, qint64 maxAgeSecs, QStringList keep)
{
    if (!QFileInfo(folder).isDir()) {
        return;
    }
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-maxAgeSecs);
    for (const QFileInfo& entry : directEntries(folder)) {
        if (keep.contains(absoluteClean(entry.absoluteFilePath()))) {
            continue;
        }
        if (entry.lastModified() < cutoff) {
            removeEntry(entry);
        }
    }
}

// The start-up cleaning of the system temporary folder: incoming copies
// after an hour, anything else but the viewer cache and temp after a day.
void cleanOldFiles(QString systemTemp, QString temp)
{
    removeOlderThan(join(systemTemp, QStringLiteral("incoming")), 3600, QStringList());
    removeOlderThan(systemTemp, 86400, QStringList{join(systemTemp, QStringLiteral("orvel_viewer")), temp});
}

// Outputs are written into hidden ".<name>.<token>.part" files beside their
// place and renamed when done; a program that died while writing left its
// staging files behind, which nothing lists or ever finishes. At start no
// job of this program is writing yet. Only names of the staging form go: a
// user's own hidden ".part" file stays.
void removeStagingLeftovers(QStringList roots)
{
    for (const QString& root : roots) {
        if (!QFileInfo(root).isDir()) {
            continue;
        }
        QDirIterator it(root, QStringList{QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (isStagingName(QFileInfo(file).fileName())) {
                (void)QFile::remove(file); // best effort: a later start tries again
            }
        }
    }
}

void removeFolderTree(QString folder)
{
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
        (void)removeTreeNow(folder); // best effort: what stays goes with a later clean-up
    }
}

QStringList userFolderNames(QString myFolders)
{
    QStringList names;
    if (!QFileInfo(myFolders).isDir()) {
        return names;
    }
    for (const QFileInfo& entry : directEntries(myFolders)) {
        if (entry.isDir() && !entry.fileName().startsWith(u'.')) {
            names.append(entry.fileName());
        }
    }
    return names;
}

bool nameTakenIn(QString myFolders, QString candidate)
{
    if (!QFileInfo(myFolders).isDir()) {
        return false;
    }
    const QString lower = candidate.toLower();
    for (const QFileInfo& entry : directEntries(myFolders)) {
        if (entry.fileName().toLower() == lower) {
            return true;
        }
    }
    return false;
}

struct FolderRename {
    bool renamed = false;
    QMap<QString, QString> moves;
};

// The old-to-new path of every file below oldDir, then the rename itself.
FolderRename renameFolder(QString oldDir, QString newDir)
{
    FolderRename result;
    QDirIterator it(oldDir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString old = absoluteClean(it.filePath());
        result.moves.insert(old, join(newDir, old.mid(oldDir.size() + 1)));
    }
    result.renamed = moveNoFollow(oldDir, newDir);
    return result;
}

// Deletes a user folder (a link to a folder is removed, not followed).
bool deleteFolder(QString dir)
{
    const QFileInfo info(dir);
    if (info.isSymLink()) {
        (void)removeTreeNow(dir); // removing a link cannot fail short of a vanished link
        return true;
    }
    return !info.isDir() || removeTreeNow(dir);
}

// Moves source to target by renaming (a link moves as a link, never as what
// it points at), or by copying and deleting a plain file across file systems.
bool moveFile(QString source, QString target)
{
    if (moveNoFollow(source, target)) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    const QFileInfo info(source);
    if (info.isSymLink() || !info.isFile() || !copyAsNewFile(source, target)) {
        return false;
    }
    (void)QFile::remove(source); // the copy is made; a source that cannot go stays as a second copy
    return true;
}

QString numbered(const QString& name, qint64 n)
{
    if (n == 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
    }
    return name + QStringLiteral(" (%1)").arg(n);
}

bool existsOnDisk(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

StorageFolders StorageFolders::platform()
{
    StorageFolders folders;
    folders.documents = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
    folders.appSupport = [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
    // The shared system temporary folder belongs to every program; Orvel's
    // clean-up must only ever see its own files.
    folders.systemTemp = [] {
        return join(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), QStringLiteral("orvel-tmp"));
    };
    return folders;
}

QString StorageFolders::privateRoot() const
{
    return join(appSupport(), QStringLiteral("OrvelPrivate"));
}

StorageFolders StorageFolders::under(const QString& base)
{
    StorageFolders folders;
    folders.documents = [base] { return join(base, QStringLiteral("Documents")); };
    folders.appSupport = [base] { return join(base, QStringLiteral("AppData")); };
    folders.systemTemp = [base] { return join(base, QStringLiteral("Temp")); };
    return folders;
}

QString LibraryFile::name() const
{
    return QFileInfo(file).fileName();
}

StorageService::StorageService(StorageFolders folders, PreferenceStore* preferences, QObject* parent)
    : QObject(parent), _folders(std::move(folders)), _preferences(preferences)
{
}

void StorageService::requireInitialized() const
{
    if (!_initialized) {
        throw ProgrammingError("StorageService used before initialize");
    }
}

QString StorageService::systemTempFolder() const
{
    return absoluteClean(_folders.systemTemp());
}

JobTask<void> StorageService::initialize()
{
    if (_initialized) {
        co_return;
    }
    const QString library = join(_folders.documents(), QStringLiteral("Orvel"));
    if (!QDir().mkpath(library)) {
        throw FileSystemError(FileSystemErrorKind::general, library, QStringLiteral("Cannot create the library folder"));
    }
    const QString privateRoot = _folders.privateRoot();
    if (!makePrivateFolder(privateRoot)) {
        throw FileSystemError(FileSystemErrorKind::general, privateRoot, QStringLiteral("Cannot create the private folder"));
    }
    _library = resolvedPath(library);
    _private = resolvedPath(privateRoot);
    _temp = join(systemTempFolder(), QStringLiteral("orvel"));
    (void)makePrivateFolder(systemTempFolder()); // clearTemp below reports a temp folder that cannot be made
    _initialized = true;

    if (_preferences) {
        const auto stored = _preferences->getString(QString::fromLatin1(saveFolderKey));
        if (stored && Folders::isUser(*stored)) {
            try {
                if (QFileInfo(folderPath(*stored)).isDir()) {
                    _saveFolder = *stored;
                }
            } catch (...) {
                // a stored folder that no longer resolves leaves the default
            }
        }
    }

    // The service may be deleted while the folders are swept: the sweep then ends.
    const QPointer<StorageService> self(this);
    co_await clearTemp(false);
    if (!self) {
        co_return;
    }
    const QString temp = join(_library, QStringLiteral("Temp"));
    QStringList roots; // an initializer list inside co_await trips GCC 12
    roots << _library << _private;
    co_await QtConcurrent::run(removeFolderTree, temp);
    co_await QtConcurrent::run(removeStagingLeftovers, roots);
    if (self) {
        QTimer::singleShot(0, this, [this] { cleanOldCache(); });
    }
}

void StorageService::cleanOldCache()
{
    // Fire and forget on a worker: nothing waits for the old files to go.
    (void)QtConcurrent::run(cleanOldFiles, systemTempFolder(), _temp);
    if (clearPickerTemp) {
        try {
            clearPickerTemp();
        } catch (...) {
            // best effort: the picker's leftovers only take disk space
        }
    }
}

QString StorageService::folderPath(const QString& key) const
{
    requireInitialized();
    if (key.isEmpty()) {
        return _library;
    }
    const QString path = join(_library, key);
    if (key.contains(u'\\') || QDir::isAbsolutePath(key) || !strictlyInside(path, _library)) {
        throw InvalidInputError("folder key outside the library: " + key);
    }
    for (const QString& part : key.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            throw InvalidInputError("malformed folder key: " + key);
        }
    }
    return path;
}

JobTask<QString> StorageService::folder(QString key)
{
    const QString path = folderPath(key);
    if (!QDir().mkpath(path)) {
        throw FileSystemError(FileSystemErrorKind::general, path, QStringLiteral("Cannot create the folder"));
    }
    co_return path;
}

QString StorageService::folderOf(const QString& path) const
{
    requireInitialized();
    return folderIn(_library, path);
}

QString StorageService::uniquePath(const QString& directory, const QString& name, bool reserve)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto freshlyReserved = [&](const QString& candidate) {
        auto it = _reserved.find(candidate);
        if (it == _reserved.end()) {
            return false;
        }
        if (it->msecsTo(now) <= reservationLifeMs) {
            return true;
        }
        _reserved.erase(it);
        return false;
    };
    // After a few taken names, one listing of the folder answers for the
    // rest, so a folder with thousands of copies costs one read, not one
    // file-system query per number. A name missing from the listing is still
    // tested on disk before it is accepted.
    constexpr qint64 probesBeforeListing = 16;
    std::optional<QSet<QString>> listing;
    const QString prefix = QDir::cleanPath(directory) + QLatin1Char('/');
    QString accepted;
    for (qint64 n = 1;; ++n) {
        const QString candidateName = numbered(name, n);
        const QString candidate = prefix + candidateName;
        if (n > probesBeforeListing && !listing) {
            listing.emplace();
            QDirIterator it(directory, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            while (it.hasNext()) {
                listing->insert(it.next().section(u'/', -1));
            }
        }
        if (freshlyReserved(candidate) || (listing && listing->contains(candidateName)) || existsOnDisk(candidate) ||
            freshlyReserved(candidate)) {
            continue;
        }
        accepted = candidate;
        break;
    }
    if (reserve) {
        for (auto it = _reserved.begin(); it != _reserved.end();) {
            if (it->msecsTo(now) > reservationLifeMs) {
                it = _reserved.erase(it);
            } else {
                ++it;
            }
        }
        _reserved.insert(accepted, now);
    }
    return accepted;
}

void StorageService::releaseReservation(const QString& path)
{
    _reserved.remove(absoluteClean(path));
}

void StorageService::reserveAt(const QString& path, const QDateTime& at)
{
    _reserved.insert(absoluteClean(path), at.toUTC());
}

void StorageService::clearReservations()
{
    _reserved.clear();
}

QString StorageService::redirected(const QString& key)
{
    if (!outputKeys.contains(key)) {
        return key;
    }
    if (!_saveFolder) {
        return {};
    }
    if (QFileInfo(folderPath(*_saveFolder)).isDir()) {
        return *_saveFolder;
    }
    unawaited(setSaveFolder(std::nullopt), QStringLiteral("clear vanished save folder"));
    return {};
}

JobTask<QString> StorageService::newFile(QString name, QString key, NewFileOptions options)
{
    requireInitialized();
    if (options.redirect) {
        key = redirected(key);
    }
    const QString directory = co_await folder(key);
    const QString path = uniquePath(directory, sanitizeFileName(name), true);
    if (options.record) {
        options.job.addOutput(path);
    }
    co_return path;
}

JobTask<QString> StorageService::copyInto(QString source, QString key, QString fileName, NewFileOptions options)
{
    const QString name = fileName.isEmpty() ? QFileInfo(source).fileName() : fileName;
    const QString target = co_await newFile(name, key, options);
    const bool copied = co_await QtConcurrent::run(copyFile, source, target);
    if (!copied) {
        releaseReservation(target);
        throw FileSystemError(FileSystemErrorKind::general, source, QStringLiteral("Cannot copy the file"));
    }
    co_return target;
}

JobTask<void> StorageService::moveOne(QString source, QString target)
{
    releaseReservation(source);
    // Awaited into a named value: GCC 12 miscompiles a co_await inside a condition.
    const bool moved = co_await QtConcurrent::run(moveFile, source, target);
    if (!moved) {
        throw FileSystemError(FileSystemErrorKind::general, source, QStringLiteral("Cannot move the file"));
    }
}

JobTask<QString> StorageService::moveInto(QString source, QString name, JobContext job)
{
    const QString folder = QStringLiteral("PDFs");
    const NewFileOptions options{true, true, std::move(job)};
    const QString target = co_await newFile(name, folder, options);
    co_await moveOne(source, target);
    co_return target;
}

JobTask<QString> StorageService::newTempFile(QString name)
{
    requireInitialized();
    (void)makePrivateFolder(_temp); // a write into a folder that is not there reports it
    co_return uniquePath(_temp, sanitizeFileName(name), false);
}

QString StorageService::scratchPath()
{
    requireInitialized();
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    return join(_temp, QStringLiteral("%1-%2-page-tree-fixed.pdf").arg(micros).arg(_scratchCounter++));
}

JobTask<QString> StorageService::privateFolder(QString name)
{
    requireInitialized();
    const QString path = join(_private, name);
    if (!strictlyInside(path, _private)) {
        throw InvalidInputError("private folder outside the private root: " + name);
    }
    if (!makePrivateFolder(path)) {
        throw FileSystemError(FileSystemErrorKind::general, path, QStringLiteral("Cannot create the folder"));
    }
    co_return path;
}

JobTask<QString> StorageService::cacheFolder()
{
    const QString path = join(systemTempFolder(), QStringLiteral("orvel_viewer"));
    if (!makePrivateFolder(path)) {
        throw FileSystemError(FileSystemErrorKind::general, path, QStringLiteral("Cannot create the folder"));
    }
    co_return path;
}

JobTask<void> StorageService::setSaveFolder(std::optional<QString> key)
{
    if (key && !Folders::isUser(*key)) {
        key.reset();
    }
    _saveFolder = key;
    emit saveFolderChanged();
    if (!_preferences) {
        co_return;
    }
    try {
        if (key) {
            co_await _preferences->setString(QString::fromLatin1(saveFolderKey), *key);
        } else {
            co_await _preferences->remove(QString::fromLatin1(saveFolderKey));
        }
    } catch (...) {
        // The in-memory choice stands even when it cannot be stored.
    }
}

JobTask<QList<LibraryFile>> StorageService::listLibrary()
{
    requireInitialized();
    auto result = co_await QtConcurrent::run(listedLibrary, _library, ownRoots());
    co_return result;
}

QString StorageService::cleanFolderName(const QString& name) const
{
    QString cleaned = name;
    // Bidirectional controls could make a folder's name read as another one.
    cleaned.removeIf([](QChar c) {
        return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
    });
    for (QChar& c : cleaned) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) {
            c = u'_';
        }
    }
    cleaned = cleaned.trimmed();
    // A hidden name, or one a tool would read as an option.
    while (cleaned.startsWith(u'.') || cleaned.startsWith(u'-')) {
        cleaned = cleaned.mid(1).trimmed();
    }
    if (cleaned.isEmpty()) {
        throwLibraryError(LibraryError::folderNameEmpty);
    }
    if (cleaned.size() > 60) {
        cleaned = cleaned.left(60).trimmed();
    }
    return cleaned;
}

JobTask<bool> StorageService::nameTaken(QString candidate) const
{
    const QString folders = join(_library, QStringLiteral("My Folders"));
    auto result = co_await QtConcurrent::run(nameTakenIn, folders, candidate);
    co_return result;
}

JobTask<QStringList> StorageService::listUserFolders()
{
    requireInitialized();
    const QString folders = join(_library, QStringLiteral("My Folders"));
    QStringList names = co_await QtConcurrent::run(userFolderNames, folders);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    QStringList keys;
    for (const QString& n : names) {
        keys.append(Folders::user(n));
    }
    co_return keys;
}

JobTask<QString> StorageService::createUserFolder(QString name)
{
    requireInitialized();
    const QString cleaned = cleanFolderName(name);
    const bool taken = co_await nameTaken(cleaned);
    if (taken) {
        throwLibraryError(LibraryError::folderExists);
    }
    const QString key = Folders::user(cleaned);
    co_await folder(key);
    co_return key;
}

JobTask<std::pair<QString, QMap<QString, QString>>> StorageService::renameUserFolder(QString key, QString newName)
{
    requireInitialized();
    const QString cleaned = cleanFolderName(newName);
    const QString current = Folders::userName(key);
    if (cleaned == current) {
        co_return std::make_pair(key, QMap<QString, QString>{});
    }
    if (cleaned.toLower() != current.toLower()) {
        // Awaited apart from the condition: GCC 12 cannot compile a co_await inside &&.
        const bool taken = co_await nameTaken(cleaned);
        if (taken) {
            throwLibraryError(LibraryError::folderExists);
        }
    }
    const QString oldDir = folderPath(key);
    const QString newKey = Folders::user(cleaned);
    const QString newDir = folderPath(newKey);
    const FolderRename renamed = co_await QtConcurrent::run(renameFolder, oldDir, newDir);
    if (!renamed.renamed) {
        throw FileSystemError(FileSystemErrorKind::general, oldDir, QStringLiteral("Cannot rename the folder"));
    }
    const QMap<QString, QString> moves = renamed.moves;
    if (_saveFolder == key) {
        co_await setSaveFolder(newKey);
    }
    co_return std::make_pair(newKey, moves);
}

JobTask<void> StorageService::deleteUserFolder(QString key)
{
    requireInitialized();
    const QString dir = folderPath(key);
    const bool deleted = co_await QtConcurrent::run(deleteFolder, dir);
    if (!deleted) {
        throw FileSystemError(FileSystemErrorKind::general, dir, QStringLiteral("Cannot delete the folder"));
    }
    if (_saveFolder == key) {
        co_await setSaveFolder(std::nullopt);
    }
}

JobTask<QMap<QString, QString>> StorageService::moveFiles(QStringList files, QString key)
{
    const QString directory = co_await folder(key);
    QMap<QString, QString> moves;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists()) {
            continue;
        }
        const QString source = absoluteClean(file);
        if (absoluteClean(info.absolutePath()) == directory) {
            continue;
        }
        const QString target = uniquePath(directory, info.fileName(), false);
        co_await moveOne(source, target);
        moves.insert(source, target);
    }
    co_return moves;
}

QString StorageService::toStoredPath(const QString& path) const
{
    if (!_initialized || path.isEmpty()) {
        return path;
    }
    if (const QString inLibrary = underRoot(path, _library); !inLibrary.isEmpty()) {
        return QStringLiteral("library:") + QDir::toNativeSeparators(inLibrary.mid(_library.size() + 1));
    }
    if (const QString inPrivate = underRoot(path, _private); !inPrivate.isEmpty()) {
        return QStringLiteral("private:") + QDir::toNativeSeparators(inPrivate.mid(_private.size() + 1));
    }
    return path;
}

QString StorageService::resolveStoredPath(const QString& stored) const
{
    if (!_initialized) {
        return stored;
    }
    // A stored path names a file under its root; one that climbs out of it
    // ("library:../../x") names nothing, whoever wrote it.
    const auto under = [](const QString& root, const QString& relative) {
        const QString joined = join(root, relative);
        return strictlyInside(joined, root) ? joined : QString();
    };
    if (stored.startsWith(QLatin1String("library:"))) {
        return under(_library, QDir::fromNativeSeparators(stored.mid(8)));
    }
    if (stored.startsWith(QLatin1String("private:"))) {
        return under(_private, QDir::fromNativeSeparators(stored.mid(8)));
    }
    QString legacy = stored;
    legacy.replace(u'\\', u'/');
    const QString privateMarker = QStringLiteral("/OrvelPrivate/");
    const QString libraryMarker = QStringLiteral("/Orvel/");
    if (const qsizetype at = legacy.lastIndexOf(privateMarker); at >= 0) {
        return under(_private, legacy.mid(at + privateMarker.size()));
    }
    if (const qsizetype at = legacy.lastIndexOf(libraryMarker); at >= 0) {
        return under(_library, legacy.mid(at + libraryMarker.size()));
    }
    return stored;
}

QStringList StorageService::ownRoots() const
{
    return {_library, _private, resolvedPath(systemTempFolder())};
}

bool StorageService::leadsOutside(const QString& path) const
{
    requireInitialized();
    const QFileInfo info(path);
    return info.isSymLink() && !leadsInside(info, ownRoots());
}

std::optional<QString> StorageService::confined(const QString& path) const
{
    if (!_initialized || path.isEmpty()) {
        return std::nullopt;
    }
    const QString resolved = resolvedPath(path);
    const QString temp = resolvedPath(systemTempFolder());
    if (strictlyInside(resolved, _library) || strictlyInside(resolved, _private) || strictlyInside(resolved, temp)) {
        return resolved;
    }
    qWarning().noquote() << "Ignoring a path outside Orvel's folders:" << path;
    return std::nullopt;
}

JobTask<qint64> StorageService::tempBytes()
{
    auto result = co_await QtConcurrent::run(folderBytes, systemTempFolder());
    co_return result;
}

JobTask<qint64> StorageService::clearTemp(bool wholeCache)
{
    requireInitialized();
    const QString target = wholeCache ? systemTempFolder() : _temp;
    const QPointer<StorageService> self(this);
    const qint64 total = co_await QtConcurrent::run(emptyFolder, target);
    if (!self) {
        co_return total;
    }
    if (wholeCache && clearPickerTemp) {
        try {
            clearPickerTemp();
        } catch (...) {
            // best effort: the picker's leftovers only take disk space
        }
    }
    // A temporary folder that cannot be made again is not "nothing to clear".
    const bool remade = makePrivateFolder(_temp);
    ++_tempChanges;
    emit tempChangesChanged(_tempChanges);
    if (!remade) {
        throw FileSystemError(FileSystemErrorKind::general, _temp, QStringLiteral("Cannot create the temporary folder"));
    }
    co_return total;
}

} // namespace orvel
