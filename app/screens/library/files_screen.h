#pragma once
// The library's file browser ("/files"): the library's files with their
// favourite marks, narrowed by folder, type, favourites and a search text
// (the base name, case ignored), sorted, multi-selected and moved; user folders are made,
// renamed and deleted from its chips and folder header. From 720 wide it
// shows the active file's detail pane beside the list. Once a device folder
// has been added, a second tab shows the device documents browser; until
// then an offer card above the list asks for a folder.
//
// Every library change, every ended job and every return to the screen
// loads the listing again; only the newest load publishes. Rows are built
// in pages as the list scrolls, so a large library lists at once; a rebuild
// keeps the rows that still show the same, and a rebuilt list keeps its
// place: it builds again at least the rows it had, so the scroll position
// holds; a theme or language switch rebuilds it the same way. What it shows
// and decides is its FilesState. Main thread only.
#include "screens/library/files_state.h"
#include "services/library/library_service.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace orvel {

class AppLocalizations;
class DocumentsBrowser;
class DocumentsService;
class FileDetailPane;
class Route;

class FilesScreen : public QWidget {
    Q_OBJECT
public:
    using Sort = FilesState::Sort;
    using Type = FilesState::Type;

    static constexpr int twoPaneFrom = 720;
    static constexpr int onePaneMaxWidth = 680;
    // Rows built in one turn of the event loop; more follow in later turns
    // until the viewport is full, then as the list nears its end.
    static constexpr int rowPage = 4;
    // While the search text changes, the detail pane follows after this pause.
    static constexpr int typingPauseMs = 150;

    explicit FilesScreen(QWidget* parent = nullptr);
    ~FilesScreen() override;

    static Type typeOf(const QString& path) { return FilesState::typeOf(path); }

    // State, for the screen's own parts and its tests.
    const FilesState& state() const { return _state; }
    const std::optional<QList<LibraryEntry>>& entries() const { return _state.entries(); }
    QList<LibraryEntry> shownEntries() const { return _state.shownEntries(); }
    const QStringList& userFolders() const { return _state.userFolders(); }
    const std::optional<QString>& currentFolder() const { return _state.currentFolder(); }
    bool favoritesOnly() const { return _state.favoritesOnly(); }
    Sort sort() const { return _state.sort(); }
    std::optional<Type> typeFilter() const { return _state.typeFilter(); }
    const QSet<QString>& selection() const { return _state.selection(); }
    bool selectionMode() const { return _state.selectionMode(); }
    std::optional<LibraryEntry> activeEntry() const { return _state.activeEntry(_shown); }
    bool isTwoPane() const { return _state.twoPane(); }
    bool loadFailed() const { return _state.loadFailed(); }
    int loadGeneration() const { return _generation; }
    QLineEdit* searchField() const { return _search; }
    FileDetailPane* detailPane() const;
    // The rows built so far, each named by its file's path.
    QList<QWidget*> rows() const;
    QWidget* rowOf(const QString& path) const;

    void setCurrentFolder(std::optional<QString> key);
    void setFavoritesOnly(bool on);
    void setSort(Sort sort);
    void setTypeFilter(std::optional<Type> type);
    void setActivePath(std::optional<QString> path);
    void toggleSelected(const QString& path);
    void selectAll();
    void clearSelection();

    void load();

    // The second tab: shown while the documents index has loaded and holds
    // an added folder.
    bool tabsAvailable() const;
    bool deviceTabShown() const { return _deviceTab && tabsAvailable(); }
    void setDeviceTab(bool on);
    bool offerShown() const;
    DocumentsBrowser* documentsBrowser() const { return _browser; }
    void chooseDeviceFolder();
    void dismissOffer();

    // The folder flows.
    void newFolder();
    void folderOptions(const QString& key);
    void renameFolder(const QString& key);
    void deleteFolder(const QString& key);
    void moveSelected();

signals:
    // After every rebuild of the shown content.
    void rebuilt();
    // After a listing has been stored (or a load failed).
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void start();
    const LibraryEntry& shownAt(qsizetype i) const { return (*_state.entries())[_shown[i]]; }
    void rebuild();
    void rebuildChrome();
    void rebuildChips();
    void rebuildBody(bool typing = false);
    void rebuildDetail();
    void fillBody(const AppLocalizations& l10n);
    // Builds the next page of rows, and at least the first atLeast rows.
    void appendRows(int atLeast = 0);
    void dropSpareRows();
    void layoutPanes();
    void tapRow(const QString& path);
    void openPath(const QString& path);
    void showActions(const LibraryEntry& entry, std::optional<QPoint> at);
    std::optional<QString> keyTarget() const { return _state.keyTarget(_shown); }
    void moveActive(int step);
    void deleteActive();
    void renameActive();
    QString detailIdentity(const LibraryEntry& entry) const;

    static QCoro::Task<void> runLoad(QPointer<FilesScreen> self, int generation);
    static QCoro::Task<void> runNewFolder(QPointer<FilesScreen> self);
    static QCoro::Task<void> runRenameFolder(QPointer<FilesScreen> self, QString key);
    static QCoro::Task<void> runDeleteFolder(QPointer<FilesScreen> self, QString key, int count);
    static QCoro::Task<void> runMoveSelected(QPointer<FilesScreen> self, QList<LibraryFile> files);
    static QCoro::Task<void> runFolderOptions(QPointer<FilesScreen> self, QString key);
    static QCoro::Task<void> runDocumentsStart(QPointer<FilesScreen> self);
    static QCoro::Task<void> runChooseFolder(QPointer<FilesScreen> self);
    DocumentsService* documents() const;
    void rebuildTabs();
    void placeOffer();

    bool _started = false;
    FilesState _state;
    // What each entry's row shows and is, at the entry's position, made when
    // its row is first built: each costs several local-time conversions, which
    // ask the system for the time zone. The details line names the file's
    // age, so they hold for the minute and the language they were made in.
    struct RowText {
        QString details;
        QString key;
    };
    QList<RowText> _rowTexts;
    qint64 _rowTextsMinute = -1;
    QString _rowTextsLocale;
    int _activeJobs = 0;
    int _generation = 0;

    // The shown entries' positions in the listing, in the shown order.
    QList<qsizetype> _shown;
    int _built = 0;
    // The view key of the rows built, so a rebuild of the same list keeps its place.
    QString _builtView;
    // The body holds rows (not the skeleton, an error or an empty state).
    bool _rowsBody = false;
    // Rows of the last rebuild not yet shown again, by what they show.
    QHash<QString, QWidget*> _spareRows;
    QString _detailIdentity;
    QTimer _detailLater;
    // The next page of rows: a timer, not a posted call, so that each page is
    // its own turn of the event loop rather than one long batch of them.
    QTimer _moreRows;

    QWidget* _listPane = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _detailHost = nullptr;
    QWidget* _chrome = nullptr;
    QWidget* _chips = nullptr;
    QWidget* _folderHeader = nullptr;
    QVBoxLayout* _chromeSlot = nullptr;
    QVBoxLayout* _chipSlot = nullptr;
    QVBoxLayout* _headerSlot = nullptr;
    QLineEdit* _search = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyRows = nullptr;
    QWidget* _title = nullptr;
    bool _deviceTab = false;
    QVBoxLayout* _tabSlot = nullptr;
    QVBoxLayout* _offerSlot = nullptr;
    // The card that offers the device's folders, at the head of the list.
    QPointer<QWidget> _offer;
    QWidget* _libraryPart = nullptr;
    DocumentsBrowser* _browser = nullptr;
};

// Makes FilesScreen the screen of the files destination.
void registerFilesScreen();

} // namespace orvel
