/*
 * Keeps one library listing and works out which of its entries to show, in what order, and which
 * row the keys act on. publish() replaces the listing together with a parallel list of lower-case
 * names; the filter setters only store a value, and fillShownPositions() applies them together
 * when asked. The caller hands the resulting positions back to activeEntry(), keyTarget() and
 * stepTarget(), which index the listing with them unchecked. Positions therefore hold only for the
 * listing they were filled from and must be filled again after a publish().
 */
#include "screens/library/files_state.h"

#include "core/document_type.h"
#include "services/library/storage_service.h"

#include <algorithm>

namespace orvel {

FilesState::Type FilesState::typeOf(const QString& path)
{
    // Kinds other than PDF and image all count as exports, so each file falls under exactly one
    // type.
    switch (fileKindOf(path)) {
    case FileKind::pdf:
        return Type::pdfs;
    case FileKind::image:
        return Type::images;
    default:
        return Type::exports;
    }
}

void FilesState::publish(QList<LibraryEntry> entries, QStringList userFolders)
{
    _lowerNames.clear();
    _lowerNames.reserve(entries.size());
    QSet<QString> paths;
    for (const LibraryEntry& e : entries) {
        // The base name of a clean path, without a file information object per entry.
        _lowerNames.append(e.file.file.mid(e.file.file.lastIndexOf(u'/') + 1).toLower());
        paths.insert(e.file.file);
    }
    // Moved only after the loop, which still reads the entries. _lowerNames[i] must describe entry
    // i, since the search looks names up by position.
    _entries = std::move(entries);
    _loadFailed = false;
    _userFolders = std::move(userFolders);
    // Tested against the folder list just stored. A current key that Folders::isUser() rejects is
    // kept even when that list lacks it.
    if (_folder && Folders::isUser(*_folder) && !_userFolders.contains(*_folder)) {
        _folder = std::nullopt;
    }
    _selection.intersect(paths);
}

void FilesState::loadFailedNow()
{
    if (!_entries) {
        _loadFailed = true;
    }
}

void FilesState::setQuery(const QString& text)
{
    _query = text.trimmed().toLower();
}

void FilesState::toggleSelected(const QString& path)
{
    if (!_selection.remove(path)) {
        _selection.insert(path);
    }
}

void FilesState::selectShown()
{
    // Adds to the selection: files selected earlier and now hidden by a filter stay selected.
    for (const LibraryEntry& e : shownEntries()) {
        _selection.insert(e.file.file);
    }
}

QList<LibraryEntry> FilesState::shownEntries() const
{
    QList<LibraryEntry> shown;
    for (const qsizetype at : shownPositions()) {
        shown.append((*_entries)[at]);
    }
    return shown;
}

QList<qsizetype> FilesState::shownPositions() const
{
    QList<qsizetype> shown;
    fillShownPositions(shown);
    return shown;
}

void FilesState::fillShownPositions(QList<qsizetype>& shown) const
{
    shown.clear();
    if (!_entries) {
        return;
    }
    // Each key filters the whole library: the names are matched by position
    // and only the positions are kept, not copies of the entries.
    shown.reserve(_entries->size());
    const QList<LibraryEntry>& all = *_entries;
    const qsizetype count = all.size();
    for (qsizetype i = 0; i < count; ++i) {
        const LibraryEntry& e = all[i];
        if (_folder && e.file.folder != *_folder) {
            continue;
        }
        if (_type && typeOf(e.file.file) != *_type) {
            continue;
        }
        if (_favoritesOnly && !e.favorite) {
            continue;
        }
        // Both sides are already lower-case, so a plain contains() ignores case: " Rep" typed is
        // stored as "rep" and matches "report.pdf".
        if (!_query.isEmpty() && !_lowerNames[i].contains(_query)) {
            continue;
        }
        shown.append(i);
    }
    switch (_sort) {
    case Sort::newest: {
        // The comparison is strict, so equal times count as in order and the stable sort leaves
        // them in listing order.
        auto newer = [&all](qsizetype a, qsizetype b) { return all[a].file.modified > all[b].file.modified; };
        // The listing comes newest first; a search keystroke then sorts nothing.
        if (!std::is_sorted(shown.cbegin(), shown.cend(), newer)) {
            std::stable_sort(shown.begin(), shown.end(), newer);
        }
        break;
    }
    case Sort::oldest:
        std::stable_sort(shown.begin(), shown.end(),
                         [&all](qsizetype a, qsizetype b) { return all[a].file.modified < all[b].file.modified; });
        break;
    case Sort::name:
        // Compares by character code, not by a language's rules: "A.pdf" comes before "b.pdf", but
        // "é.pdf" comes after "z.pdf".
        std::stable_sort(shown.begin(), shown.end(), [&all](qsizetype a, qsizetype b) {
            return all[a].file.name().toLower() < all[b].file.name().toLower();
        });
        break;
    case Sort::size:
        std::stable_sort(shown.begin(), shown.end(),
                         [&all](qsizetype a, qsizetype b) { return all[a].file.size > all[b].file.size; });
        break;
    }
}

std::optional<LibraryEntry> FilesState::activeEntry(const QList<qsizetype>& shown) const
{
    if (!_twoPane || shown.isEmpty()) {
        return std::nullopt;
    }
    if (_activePath) {
        for (const qsizetype at : shown) {
            if ((*_entries)[at].file.file == *_activePath) {
                return (*_entries)[at];
            }
        }
    }
    // The active path may be unset or filtered out. It is not cleared here, so its row becomes
    // active again once the filters let it back in.
    return (*_entries)[shown.first()];
}

std::optional<QString> FilesState::keyTarget(const QList<qsizetype>& shown) const
{
    if (const std::optional<LibraryEntry> active = activeEntry(shown)) {
        return active->file.file;
    }
    // One pane: only a row the arrows have highlighted.
    if (_activePath && std::any_of(shown.cbegin(), shown.cend(), [&](qsizetype at) {
            return (*_entries)[at].file.file == *_activePath;
        })) {
        return _activePath;
    }
    return std::nullopt;
}

std::optional<QString> FilesState::stepTarget(const QList<qsizetype>& shown, int step) const
{
    if (shown.isEmpty()) {
        return std::nullopt;
    }
    // Stays 0 without a key target, so the first arrow press lands on the first row whatever the
    // step. With five rows, a target at 3 and a step of 4, the clamp turns 7 into 4.
    int index = 0;
    if (const std::optional<QString> current = keyTarget(shown)) {
        for (int i = 0; i < shown.size(); ++i) {
            if ((*_entries)[shown[i]].file.file == *current) {
                index = std::clamp(i + step, 0, int(shown.size()) - 1);
                break;
            }
        }
    }
    return (*_entries)[shown[index]].file.file;
}

bool FilesState::highlighted(const QString& path, const std::optional<LibraryEntry>& active) const
{
    if (selectionMode()) {
        return _selection.contains(path);
    }
    // In two panes the resolved entry counts, so the first row lights up when it stands in for a
    // missing active path; in one pane only the stored path does.
    return _twoPane ? active && active->file.file == path : _activePath && *_activePath == path;
}

QString FilesState::viewKey() const
{
    // The "f" keeps a folder with an empty key apart from no folder, and the null separator keeps
    // neighbouring parts from running together. Folder "a", images, no favourites, query "x" and
    // newest give "fa", "1", "", "x", "0".
    return QStringList{_folder ? QStringLiteral("f") + *_folder : QString(),
                       _type ? QString::number(int(*_type)) : QString(),
                       _favoritesOnly ? QStringLiteral("1") : QString(), _query, QString::number(int(_sort))}
        .join(QChar(0));
}

std::array<int, 3> FilesState::typeCounts() const
{
    std::array<int, 3> counts{};
    if (_entries) {
        for (const LibraryEntry& e : *_entries) {
            // The enum value is the index: pdfs 0, images 1, exports 2. A further type needs a
            // larger array.
            ++counts[std::size_t(typeOf(e.file.file))];
        }
    }
    return counts;
}

int FilesState::countIn(const QString& key) const
{
    if (!_entries) {
        return 0;
    }
    return int(std::count_if(_entries->cbegin(), _entries->cend(),
                             [&](const LibraryEntry& e) { return e.file.folder == key; }));
}

QList<LibraryFile> FilesState::selectedFiles() const
{
    QList<LibraryFile> files;
    if (_entries) {
        for (const LibraryEntry& e : *_entries) {
            // Walks the whole listing, so selected files that a filter hides are included too.
            if (_selection.contains(e.file.file)) {
                files.append(e.file);
            }
        }
    }
    return files;
}

void FilesState::folderCreated(const QString& key)
{
    // A listing published earlier may already hold the key; it must not appear twice.
    if (!_userFolders.contains(key)) {
        _userFolders.append(key);
    }
    _folder = key;
}

bool FilesState::folderRenamed(const QString& key, const QString& newKey, bool wasCurrent)
{
    // publish() may have cleared the folder because the old key was gone; wasCurrent then restores
    // it under the new key. A different folder chosen meanwhile is left alone.
    if (_folder == key || (wasCurrent && !_folder)) {
        _folder = newKey;
        return true;
    }
    return false;
}

bool FilesState::folderDeleted(const QString& key)
{
    // An empty optional equals no key, so with no current folder this returns false.
    if (_folder == key) {
        _folder = std::nullopt;
        return true;
    }
    return false;
}

} // namespace orvel
