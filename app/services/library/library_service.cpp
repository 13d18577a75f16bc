/*
 * Carries out the changes to library files and folders and keeps the favourites list in step with
 * them. Storage supplies the listings and paths; favourites are kept in the preferences as stored
 * paths, so a file that moves must have its entry rewritten, which relocated does. Changes to
 * favourites go through _queue as small read, change and save steps. Finished changes end in bump,
 * whose counter tells listeners to list again and makes a recent list prepared ahead of time
 * stale. The optional sidecars callbacks move or remove a document's companions along with it.
 */
#include "services/library/library_service.h"

#include "core/app_exception.h"
#include "core/preference_store.h"
#include "services/io/file_write.h"
#include "services/library/library_errors.h"
#include "core/programming_error.h"
#include "core/scope_exit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace orvel {

namespace {
std::filesystem::path fsPath(const QString& p)
{
    return std::filesystem::path(QFile::encodeName(p).toStdString());
}

// The extension with its dot, in the case it was written: "a.tar.gz" gives ".gz". A dot in first
// place starts a hidden name, not an extension, so ".notes" gives an empty string.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot) : QString();
}

// Absolute path with "." and ".." removed by text alone; symbolic links stay as they are. Paths
// must take this form before they are compared or used as keys of a moves map.
QString clean(const QString& p)
{
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}
} // namespace

// Compares what the paths lead to, not their spelling, so links are followed. An error, such as a
// path that does not exist, counts as not the same.
bool isSameFile(const QString& a, const QString& b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(fsPath(a), fsPath(b), error);
    return !error && same;
}

LibraryService::LibraryService(StorageService* storage, PreferenceStore* preferences, QObject* parent)
    : QObject(parent), _storage(storage), _preferences(preferences)
{
}

void LibraryService::bump()
{
    ++_changes;
    emit changesChanged(_changes);
}

// Guard for operations that change a file: throws unless the path lies below the library root, and
// answers its cleaned form. The slash added to the root keeps a sibling such as "library2" from
// matching "library", and refuses the root itself.
QString LibraryService::requireOwn(const QString& file) const
{
    const auto inside = _storage->confined(file);
    const QString root = _storage->libraryRoot() + QLatin1Char('/');
    if (!inside || !inside->startsWith(root)) {
        throw ProgrammingError("Refusing to change a file outside the Orvel library: " + file);
    }
    return clean(file);
}

// Reads the favourites as stored paths. While the new key is missing, the old list is converted
// first; once the key exists, even with an empty list, the old one is not looked at again.
JobTask<QStringList> LibraryService::favorites()
{
    const QString key = QString::fromLatin1(favoritesKey);
    if (_preferences->contains(key)) {
        co_return _preferences->getStringList(key).value_or(QStringList{});
    }
    QStringList migrated;
    for (const QString& old : _preferences->getStringList(QString::fromLatin1(oldFavoritesKey)).value_or(QStringList{})) {
        // Resolving and storing again brings old spellings of one file to the same form, so the
        // check below drops duplicates as well as paths with no stored form.
        const QString stored = _storage->toStoredPath(_storage->resolveStoredPath(old));
        if (!stored.isEmpty() && !migrated.contains(stored)) {
            migrated.append(stored);
        }
    }
    // Written before the old key is removed: if this fails, the old list is still there to convert
    // on the next call.
    co_await _preferences->setStringList(key, migrated);
    co_await _preferences->remove(QString::fromLatin1(oldFavoritesKey));
    co_return migrated;
}

JobTask<void> LibraryService::saveFavorites(QStringList favorites)
{
    co_await _preferences->setStringList(QString::fromLatin1(favoritesKey), favorites);
}

JobTask<QList<LibraryEntry>> LibraryService::list()
{
    const QStringList favs = co_await favorites();
    const QSet<QString> set(favs.cbegin(), favs.cend());
    const QList<LibraryFile> files = co_await _storage->listLibrary();
    QList<LibraryEntry> entries;
    entries.reserve(files.size());
    for (const LibraryFile& f : files) {
        if (f.folder.startsWith(QLatin1String("Shared/"))) {
            continue;
        }
        // The stored form cleans the path again; without favourites there is
        // nothing to look it up in.
        entries.append(LibraryEntry{f, !set.isEmpty() && set.contains(_storage->toStoredPath(f.file))});
    }
    co_return entries;
}

// Takes the first count files in the order storage lists them, leaving out those under "Shared/".
// An empty accept lets every other file through.
JobTask<QList<LibraryFile>> LibraryService::recent(std::function<bool(const QString&)> accept, int count)
{
    QList<LibraryFile> result;
    const QList<LibraryFile> files = co_await _storage->listLibrary();
    for (const LibraryFile& f : files) {
        if (result.size() >= count) {
            break;
        }
        if (!f.folder.startsWith(QLatin1String("Shared/")) && (!accept || accept(f.file))) {
            result.append(f);
        }
    }
    co_return result;
}

namespace {

// Turns a failure into an empty optional, so the caller's continuation runs either way and no
// exception leaves the background listing.
QCoro::Task<std::optional<QList<LibraryFile>>> recentOrNothing(LibraryService* library, int count)
{
    try {
        const std::function<bool(const QString&)> every;
        auto files = co_await library->recent(every, count);
        co_return files;
    } catch (...) {
        // The screen lists the files itself then.
        co_return std::nullopt;
    }
}

} // namespace

// Starts the listing without waiting for it. The counter is noted at the start: if it was 7 and a
// rename makes it 8 before the listing ends, the result may show the old name and is dropped.
void LibraryService::listRecentAhead(int count)
{
    const int changes = _changes;
    QCoro::connect(recentOrNothing(this, count), this, [this, count, changes](std::optional<QList<LibraryFile>> files) {
        if (files && changes == _changes) {
            _ahead = RecentAhead{count, changes, std::move(*files)};
        }
    });
}

// Hands out the prepared list at most once: the slot is emptied even when the list does not fit.
// The counter is compared again because a change may have come after the list was kept.
std::optional<QList<LibraryFile>> LibraryService::takeRecentListedAhead(int count)
{
    std::optional<RecentAhead> ahead = std::exchange(_ahead, std::nullopt);
    if (!ahead || ahead->count != count || ahead->changes != _changes) {
        return std::nullopt;
    }
    return std::move(ahead->files);
}

// Finds the file by its cleaned path in the storage listing; none when it is not listed. Unlike
// list, it does not leave out files under "Shared/".
JobTask<std::optional<LibraryEntry>> LibraryService::entryFor(QString file)
{
    const QString wanted = clean(file);
    const QStringList favs = co_await favorites();
    const QList<LibraryFile> files = co_await _storage->listLibrary();
    for (const LibraryFile& f : files) {
        if (f.file == wanted) {
            co_return LibraryEntry{f, favs.contains(_storage->toStoredPath(f.file))};
        }
    }
    co_return std::nullopt;
}

// Reads, changes and saves with awaits in between, so it is run through _queue. Two such steps
// overlapping would start from the same list, and the later save would undo the earlier change.
JobTask<void> LibraryService::toggleStep(QString file)
{
    QStringList favs = co_await favorites();
    const QString stored = _storage->toStoredPath(file);
    if (!favs.removeOne(stored)) {
        favs.append(stored);
    }
    co_await saveFavorites(favs);
}

JobTask<void> LibraryService::toggleFavorite(QString file)
{
    // Named before the await: g++ 12 mishandles such temporaries in co_await.
    auto action = [this, file] { return toggleStep(file); };
    co_await _queue.run(std::move(action));
    bump();
}

// Renames within the same folder and answers the new path. The extension cannot be changed this
// way, and a name already taken is refused before anything is moved.
JobTask<QString> LibraryService::rename(QString file, QString newName)
{
    const QString source = requireOwn(file);
    QString name = newName.trimmed();
    if (name.isEmpty()) {
        throwLibraryError(LibraryError::enterFileName);
    }
    const QString fileExtension = extensionOf(QFileInfo(source).fileName());
    // For "a.pdf", "Report" becomes "Report.pdf" and "v1.2" becomes "v1.2.pdf", while "Report.PDF"
    // stays as typed because case is ignored.
    if (extensionOf(name).toLower() != fileExtension.toLower()) {
        name += fileExtension;
    }
    const QString target = QDir(QFileInfo(source).absolutePath()).filePath(sanitizeFileName(name));
    if (target == source) {
        co_return source;
    }
    // A change of letter case alone names the same file on a case-insensitive
    // file system: that is a rename, not a clash.
    const QFileInfo taken(target);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
    // otherwise such a link would pass for a free name.
    if ((taken.exists() || taken.isSymLink()) && !isSameFile(target, source)) {
        throwLibraryError(LibraryError::nameExists);
    }
    // The companions go first (all or none of them) and come back when the
    // document cannot follow: a failed rename never parts it from its markup.
    if (sidecars.relocate) {
        sidecars.relocate(source, target);
    }
    if (!moveNoFollow(source, target)) {
        // Read at once, before the companions are moved back, since any later call may overwrite
        // errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (sidecars.relocate) {
            try {
                sidecars.relocate(target, source);
            } catch (const FileSystemError&) {
                // The companions' old names were theirs a moment ago; nothing better to do.
            }
        }
        throw FileSystemError(FileSystemErrorKind::general, source, reason);
    }
    _storage->releaseReservation(source);
    QMap<QString, QString> moved;
    moved.insert(source, target);
    co_await relocated(moved);
    co_return target;
}

JobTask<QString> LibraryService::duplicate(QString file)
{
    // A link to a file elsewhere is not listed, so to the library it is not there.
    if (!QFileInfo(file).isFile() || _storage->leadsOutside(file)) {
        throwLibraryError(LibraryError::fileGone);
    }
    NewFileOptions options;
    options.redirect = false;
    const QString copy = co_await _storage->copyInto(file, _storage->folderOf(file), QString(), options);
    bump();
    co_return copy;
}

// Drops the given files from the favourites and saves only if one was there. Like toggleStep, it
// belongs in _queue.
JobTask<void> LibraryService::removeStep(QStringList files)
{
    QStringList favs = co_await favorites();
    bool changed = false;
    for (const QString& f : files) {
        // The removal stands first in the condition so that it runs for each file; after "changed
        // ||" it would be skipped once one had been found.
        changed = favs.removeAll(_storage->toStoredPath(f)) > 0 || changed;
    }
    if (changed) {
        co_await saveFavorites(favs);
    }
}

JobTask<void> LibraryService::removeFavorites(QStringList files)
{
    auto action = [this, files] { return removeStep(files); };
    co_await _queue.run(std::move(action));
}

JobTask<void> LibraryService::deleteFile(QString file)
{
    const QString path = requireOwn(file);
    co_await removeFavorites(QStringList(path));
    _storage->releaseReservation(path);
    // Set up before the removal so that listeners are told even when it throws, as the favourites
    // may have changed by then.
    const auto bumped = onScopeExit([this] { bump(); });
    const QFileInfo info(path);
    // A file already gone is no error, and its companions are still removed below. The link test
    // lets a dangling link be deleted too.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path)) {
        throw FileSystemError(FileSystemErrorKind::general, path, QString::fromLatin1("Cannot delete the file"));
    }
    if (sidecars.remove) {
        sidecars.remove(path);
    }
}

// Replaces the old stored path of each moved favourite with the new one, which goes to the end of
// the list. Files that were not favourites stay so.
JobTask<void> LibraryService::rekeyStep(QMap<QString, QString> moves)
{
    QStringList favs = co_await favorites();
    bool changed = false;
    for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
        if (favs.removeOne(_storage->toStoredPath(it.key()))) {
            favs.append(_storage->toStoredPath(it.value()));
            changed = true;
        }
    }
    if (changed) {
        co_await saveFavorites(favs);
    }
}

// Common end of renames and moves, with old paths as keys and new ones as values: onRelocated
// hears first, then the favourites follow. An empty map still bumps, so callers need not do it
// themselves.
JobTask<void> LibraryService::relocated(QMap<QString, QString> moves)
{
    if (!moves.isEmpty()) {
        if (onRelocated) {
            onRelocated(moves);
        }
        auto action = [this, moves] { return rekeyStep(moves); };
        co_await _queue.run(std::move(action));
    }
    bump();
}

// Moves the files one at a time and notes each finished move in the caller's map. If the third of
// three throws, the map still holds the first two, which the caller must pass to relocated. The
// map has to outlive the await.
JobTask<void> LibraryService::moveEach(QStringList files, QString key, QMap<QString, QString>* moves)
{
    for (const QString& file : files) {
        const auto pairs = co_await _storage->moveFiles(QStringList(file), key);
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
            bool companionsMoved = true;
            if (sidecars.relocate) {
                try {
                    sidecars.relocate(it.key(), it.value());
                } catch (const FileSystemError&) {
                    companionsMoved = false;
                }
            }
            if (!companionsMoved) {
                // The document goes back to its markup rather than move on without it.
                if (moveNoFollow(it.value(), it.key())) {
                    // Thrown before the pair is noted, since the document is back at its old path
                    // and its favourite must not change.
                    throw FileSystemError(FileSystemErrorKind::general, it.key(),
                                          QStringLiteral("Cannot move the markup companions"));
                }
                // It cannot come back either: it stays moved, and its markup where it was.
            }
            moves->insert(it.key(), it.value());
        }
    }
}

JobTask<QStringList> LibraryService::moveToFolder(QStringList files, QString key)
{
    QMap<QString, QString> moves;
    std::exception_ptr error;
    try {
        co_await moveEach(files, key, &moves);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block, and the moves
        // already made must be followed up before the error goes on.
        error = std::current_exception();
    }
    co_await relocated(moves);
    if (error) {
        std::rethrow_exception(error);
    }
    QStringList result;
    for (const QString& f : files) {
        // One path for each input, in the same order; a file with no noted move is answered as it
        // was given.
        result.append(moves.value(clean(f), f));
    }
    co_return result;
}

JobTask<QString> LibraryService::createFolder(QString name)
{
    const QString key = co_await _storage->createUserFolder(name);
    bump();
    co_return key;
}

// Storage renames the folder and reports the paths that changed with it; these go through
// relocated, so favourites inside the folder are kept.
JobTask<QString> LibraryService::renameFolder(QString key, QString newName)
{
    const auto [newKey, moves] = co_await _storage->renameUserFolder(key, newName);
    co_await relocated(moves);
    co_return newKey;
}

// Deletes a user folder, either moving its visible files out first or letting them go with it. The
// files are collected up front, because they can no longer be found once the folder is gone.
JobTask<void> LibraryService::deleteFolder(QString key, bool moveFilesBack)
{
    const QString dir = _storage->folderPath(key);
    QStringList visible;
    if (QFileInfo(dir).isDir()) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Only the part below the folder is tested for dots, so a hidden folder higher up does
            // not matter: in "/lib/Work", the file "/lib/Work/.x/a.pdf" gives ".x/a.pdf" and is
            // left out.
            const QString relative = clean(it.filePath()).mid(dir.size() + 1);
            bool hidden = false;
            for (const QString& part : relative.split(u'/')) {
                hidden = hidden || part.startsWith(u'.');
            }
            if (!hidden) {
                visible.append(clean(it.filePath()));
            }
        }
    }
    if (moveFilesBack) {
        QMap<QString, QString> moves;
        std::exception_ptr error;
        try {
            co_await moveEach(visible, QString(), &moves);
        } catch (...) {
            error = std::current_exception();
        }
        co_await relocated(moves);
        // Ends here before the folder is deleted, as files that could not be moved out are still
        // in it.
        if (error) {
            std::rethrow_exception(error);
        }
    }
    co_await _storage->deleteUserFolder(key);
    // Favourites are dropped only after the deletion went through; if it throws, they stay. Files
    // moved back were already rekeyed by relocated.
    if (!moveFilesBack) {
        co_await removeFavorites(visible);
    }
    bump();
}

} // namespace orvel
