#pragma once
// FilesState holds what the files screen shows and decides, without a
// widget: the last listing with its folders, the filters (folder, type,
// favourites, a search text matched against the lower-case base name, case
// ignored and accents not folded), the sort, the selection and the active
// row, and what a published listing, a renamed or a deleted folder and the
// arrow keys do to them. FilesScreen builds its rows and chips from it.
// Main thread only.
#include "services/library/library_service.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace orvel {

class FilesState {
public:
    enum class Sort { newest, oldest, name, size };
    enum class Type { pdfs, images, exports };

    // A file's type chip, read from its name's extension.
    static Type typeOf(const QString& path);

    const std::optional<QList<LibraryEntry>>& entries() const { return _entries; }
    const QStringList& userFolders() const { return _userFolders; }
    const std::optional<QString>& currentFolder() const { return _folder; }
    bool favoritesOnly() const { return _favoritesOnly; }
    Sort sort() const { return _sort; }
    std::optional<Type> typeFilter() const { return _type; }
    const QString& query() const { return _query; }
    const QSet<QString>& selection() const { return _selection; }
    bool selectionMode() const { return !_selection.isEmpty(); }
    const std::optional<QString>& activePath() const { return _activePath; }
    bool loadFailed() const { return _loadFailed; }
    bool twoPane() const { return _twoPane; }

    // Stores a listing: a current user folder that is gone is left, and the
    // selection keeps only files still listed.
    void publish(QList<LibraryEntry> entries, QStringList userFolders);
    // A failed load marks the state only while nothing was ever listed.
    void loadFailedNow();
    void clearLoadFailed() { _loadFailed = false; }

    void setCurrentFolder(std::optional<QString> key) { _folder = std::move(key); }
    void setFavoritesOnly(bool on) { _favoritesOnly = on; }
    void setSort(Sort sort) { _sort = sort; }
    void setTypeFilter(std::optional<Type> type) { _type = type; }
    // The search text as typed; blanks around it are ignored.
    void setQuery(const QString& text);
    void setActivePath(std::optional<QString> path) { _activePath = std::move(path); }
    void setTwoPane(bool on) { _twoPane = on; }
    void toggleSelected(const QString& path);
    void selectShown();
    void clearSelection() { _selection.clear(); }

    // The shown entries' positions in the listing, in the shown order;
    // filled in place so that a keystroke reuses the list's room.
    void fillShownPositions(QList<qsizetype>& shown) const;
    QList<qsizetype> shownPositions() const;
    QList<LibraryEntry> shownEntries() const;
    // In two panes the active row, or the first shown one; none in one pane.
    std::optional<LibraryEntry> activeEntry(const QList<qsizetype>& shown) const;
    // The row the keys act on: the active one, or in one pane the one the
    // arrows highlighted.
    std::optional<QString> keyTarget(const QList<qsizetype>& shown) const;
    // The path the arrows move to, step rows from the key target (the first
    // row without one), held at the ends; none when nothing is shown.
    std::optional<QString> stepTarget(const QList<qsizetype>& shown, int step) const;
    // Whether the row is drawn highlighted: selected while selecting, else active.
    bool highlighted(const QString& path, const std::optional<LibraryEntry>& active) const;

    // What narrows and orders the list (folder, type, favourites, search,
    // sort): the same key over a new listing shows the same list again.
    QString viewKey() const;

    // The files of the listing in each type, ignoring the other filters.
    std::array<int, 3> typeCounts() const;
    int countIn(const QString& key) const;
    // The selected files in listing order, for a move.
    QList<LibraryFile> selectedFiles() const;

    // A folder made by the user shows at once and becomes current; the next
    // listing sorts it in.
    void folderCreated(const QString& key);
    // A renamed folder stays current: also when the change notice's reload
    // dropped its old key before the answer came (wasCurrent).
    bool folderRenamed(const QString& key, const QString& newKey, bool wasCurrent);
    // Leaves a deleted folder when it was current; true when it was.
    bool folderDeleted(const QString& key);

private:
    std::optional<QList<LibraryEntry>> _entries;
    // The lower-case base name of each entry, at the entry's position.
    QList<QString> _lowerNames;
    QStringList _userFolders;
    std::optional<QString> _folder;
    bool _favoritesOnly = false;
    Sort _sort = Sort::newest;
    std::optional<Type> _type;
    QString _query;
    QSet<QString> _selection;
    std::optional<QString> _activePath;
    bool _loadFailed = false;
    bool _twoPane = false;
};

} // namespace orvel
