/*
 * Checks how a FilesState turns a published library listing into the rows on screen, and how
 * selection, keyboard targets and the current folder react to changes. The tests share one
 * five-entry listing: listed() builds it with entry() and publishes it, and names() reads back the
 * visible rows as file names. Most checks are table-driven: each case starts from a newly listed
 * state, applies its settings and compares the outcome. Because the expected values depend on the
 * order, sizes, folders and favourite flags in listed(), changing an entry there means reworking
 * the tables and the index-based checks too.
 */
#include "screens/library/files_state.h"

#include "services/library/storage_service.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace files_state_test {
namespace {

// The key as Folders::user returns it, not the bare name. Entries, the published folder list and
// the folder filter must all carry this same string to match.
const QString work = Folders::user(QStringLiteral("Work"));

// Builds an entry whose path, folder and time agree with each other. An empty folder means the
// main folder and adds no path segment, so notes.txt becomes /lib/notes.txt without a doubled
// slash.
LibraryEntry entry(const QString& folder, const QString& name, qint64 size, int minutesAgo, bool favorite = false)
{
    LibraryEntry e;
    e.file.file = QStringLiteral("/lib/") + (folder.isEmpty() ? QString() : folder + u'/') + name;
    e.file.folder = folder;
    e.file.size = size;
    // Counted back from a fixed instant, so the order never depends on the clock: 5 minutes ago is
    // 11:55.
    e.file.modified = QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * minutesAgo);
    e.favorite = favorite;
    return e;
}

// Newest first, as the library lists them.
FilesState listed()
{
    FilesState state;
    // Ages run from 1 to 5 minutes in list order, so an index into entries() is also the
    // newest-first rank. Both favourites lie in the main folder, and one extension is upper case
    // on purpose.
    state.publish(
        {entry(QString(), QStringLiteral("Résumé.pdf"), 300, 1, true), entry(work, QStringLiteral("photo.PNG"), 900, 2),
         entry(QString(), QStringLiteral("notes.txt"), 10, 3, true), entry(work, QStringLiteral("Budget.xlsx"), 50, 4),
         entry(QString(), QStringLiteral("scan.pdf"), 700, 5)},
        {work});
    return state;
}

// Reads shownEntries(), so the result reflects the filters and the sort order, not the raw
// listing.
QStringList names(const FilesState& state)
{
    QStringList out;
    for (const LibraryEntry& e : state.shownEntries()) {
        out << e.file.name();
    }
    return out;
}

struct FilterCase {
    const char* what;
    // Three meanings: no value shows all files, an empty string only the main folder, and a key
    // only that user folder.
    std::optional<QString> folder;
    std::optional<FilesState::Type> type;
    bool favorites;
    QString query;
    FilesState::Sort sort;
    QStringList shown;
};

TEST(FilesStateTest, FiltersAndSortsTheListing)
{
    using Sort = FilesState::Sort;
    using Type = FilesState::Type;
    // The rows are chosen so that a wrong rule changes the result. By name, a case-sensitive sort
    // would put Résumé.pdf before notes.txt, since capitals come first. The search for "lib" finds
    // nothing although every path starts with /lib/.
    const FilterCase cases[] = {
        {"everything, newest",
         {},
         {},
         false,
         {},
         Sort::newest,
         {"Résumé.pdf", "photo.PNG", "notes.txt", "Budget.xlsx", "scan.pdf"}},
        {"oldest",
         {},
         {},
         false,
         {},
         Sort::oldest,
         {"scan.pdf", "Budget.xlsx", "notes.txt", "photo.PNG", "Résumé.pdf"}},
        {"name, case ignored",
         {},
         {},
         false,
         {},
         Sort::name,
         {"Budget.xlsx", "notes.txt", "photo.PNG", "Résumé.pdf", "scan.pdf"}},
        {"size, largest first",
         {},
         {},
         false,
         {},
         Sort::size,
         {"photo.PNG", "scan.pdf", "Résumé.pdf", "Budget.xlsx", "notes.txt"}},
        {"a user folder", work, {}, false, {}, Sort::newest, {"photo.PNG", "Budget.xlsx"}},
        {"the main folder", QString(), {}, false, {}, Sort::newest, {"Résumé.pdf", "notes.txt", "scan.pdf"}},
        {"PDFs", {}, Type::pdfs, false, {}, Sort::newest, {"Résumé.pdf", "scan.pdf"}},
        {"images by an upper-case extension", {}, Type::images, false, {}, Sort::newest, {"photo.PNG"}},
        {"everything else is an export", {}, Type::exports, false, {}, Sort::newest, {"notes.txt", "Budget.xlsx"}},
        {"favourites", {}, {}, true, {}, Sort::newest, {"Résumé.pdf", "notes.txt"}},
        {"search ignores case", {}, {}, false, QStringLiteral("RÉSUM"), Sort::newest, {"Résumé.pdf"}},
        {"search folds no accents", {}, {}, false, QStringLiteral("resume"), Sort::newest, {}},
        {"blank search is none",
         {},
         {},
         false,
         QStringLiteral("   "),
         Sort::newest,
         {"Résumé.pdf", "photo.PNG", "notes.txt", "Budget.xlsx", "scan.pdf"}},
        {"search trims its blanks", {}, {}, false, QStringLiteral(" scan "), Sort::newest, {"scan.pdf"}},
        {"search matches the base name only", {}, {}, false, QStringLiteral("lib"), Sort::newest, {}},
        {"filters combine", work, Type::images, false, QStringLiteral("pho"), Sort::name, {"photo.PNG"}},
        {"nothing matches", work, {}, true, {}, Sort::newest, {}},
    };
    for (const FilterCase& c : cases) {
        // A new state for each case, so no filter carries over from the one before.
        FilesState state = listed();
        state.setCurrentFolder(c.folder);
        state.setTypeFilter(c.type);
        state.setFavoritesOnly(c.favorites);
        state.setQuery(c.query);
        state.setSort(c.sort);
        EXPECT_EQ(names(state), c.shown) << c.what;
    }
}

TEST(FilesStateTest, APublishedListingKeepsOnlyWhatStillExists)
{
    FilesState state = listed();
    // A copy, so the old entries can still be compared after publish() replaces the listing.
    const QList<LibraryEntry> all = *state.entries();
    state.setCurrentFolder(work);
    state.toggleSelected(all[0].file.file);
    state.toggleSelected(all[1].file.file);
    EXPECT_TRUE(state.selectionMode());

    // The folder is gone and so is one selected file.
    state.publish({all[1], all[2]}, {});
    // With its folder missing from the new list, the filter falls back to all files. That is why
    // notes.txt, which is in the main folder, shows up below.
    EXPECT_EQ(state.currentFolder(), std::nullopt);
    EXPECT_EQ(state.selection(), QSet<QString>{all[1].file.file});
    EXPECT_EQ(names(state), (QStringList{"photo.PNG", "notes.txt"}));

    // The main folder is no user folder: it stays current in an empty listing.
    state.setCurrentFolder(QString());
    state.publish({}, {});
    EXPECT_EQ(state.currentFolder(), QString());
    // The last selected file left with the empty listing, and selection mode ends with it.
    EXPECT_FALSE(state.selectionMode());

    // A failed load shows only while nothing was listed.
    state.loadFailedNow();
    // An empty listing still counts as listed, so the failure stays hidden here. The fresh state
    // below has never been published to, so it does report the failure until its first publish.
    EXPECT_FALSE(state.loadFailed());
    FilesState fresh;
    fresh.loadFailedNow();
    EXPECT_TRUE(fresh.loadFailed());
    fresh.publish({}, {});
    EXPECT_FALSE(fresh.loadFailed());
}

struct KeyCase {
    const char* what;
    bool twoPane;
    std::optional<QString> active; // a name
    // Rows to move, negative for up. Overshooting is clamped: from scan.pdf at index 4, a step of
    // 3 stays at 4, and from photo.PNG at index 1, a step of -5 ends at 0.
    int step;
    std::optional<QString> target; // the key target before the step
    std::optional<QString> stepped;
};

TEST(FilesStateTest, TheKeysActOnTheActiveRowAndTheArrowsStopAtTheEnds)
{
    const KeyCase cases[] = {
        {"two panes: the first row is active", true, {}, 1, "Résumé.pdf", "photo.PNG"},
        {"two panes: the chosen row", true, "notes.txt", -1, "notes.txt", "photo.PNG"},
        {"two panes: a row not shown counts as none", true, "gone.pdf", 1, "Résumé.pdf", "photo.PNG"},
        {"one pane: no row yet, the arrows start at the top", false, {}, 1, {}, "Résumé.pdf"},
        {"one pane: a highlighted row", false, "Budget.xlsx", 1, "Budget.xlsx", "scan.pdf"},
        {"held at the end", false, "scan.pdf", 3, "scan.pdf", "scan.pdf"},
        {"held at the start", true, "photo.PNG", -5, "photo.PNG", "Résumé.pdf"},
    };
    const QList<LibraryEntry> all = *listed().entries();
    // Turns a name from the table into a path. A name not in the listing still gets a path, one
    // that no entry has, which is how the "gone.pdf" case sets an active row that isn't shown.
    auto path = [&all](const std::optional<QString>& name) -> std::optional<QString> {
        if (!name) {
            return std::nullopt;
        }
        for (const LibraryEntry& e : all) {
            if (e.file.name() == *name) {
                return e.file.file;
            }
        }
        return QStringLiteral("/lib/") + *name;
    };
    for (const KeyCase& c : cases) {
        FilesState state = listed();
        state.setTwoPane(c.twoPane);
        state.setActivePath(path(c.active));
        const QList<qsizetype> shown = state.shownPositions();
        EXPECT_EQ(state.keyTarget(shown), path(c.target)) << c.what;
        EXPECT_EQ(state.stepTarget(shown, c.step), path(c.stepped)) << c.what;
        // Only two panes give an active entry. With one pane, a highlighted row is still the key
        // target but yields no active entry.
        EXPECT_EQ(state.activeEntry(shown).has_value(), c.twoPane) << c.what;
    }
    FilesState empty;
    empty.publish({}, {});
    // Without rows there is nothing to clamp to, so a step has no target.
    EXPECT_EQ(empty.stepTarget(empty.shownPositions(), 1), std::nullopt);
}

TEST(FilesStateTest, SelectionHighlightsAndCounts)
{
    FilesState state = listed();
    const QList<LibraryEntry> all = *state.entries();
    state.setTwoPane(true);
    // No active path was set, so this is the first row. It is taken once and passed to each check
    // below, so a changed highlight can only come from the selection.
    const std::optional<LibraryEntry> active = state.activeEntry(state.shownPositions());
    EXPECT_TRUE(state.highlighted(all[0].file.file, active));
    EXPECT_FALSE(state.highlighted(all[1].file.file, active));

    // Selecting, the selection is highlighted instead of the active row.
    state.toggleSelected(all[3].file.file);
    state.toggleSelected(all[1].file.file);
    EXPECT_FALSE(state.highlighted(all[0].file.file, active));
    EXPECT_TRUE(state.highlighted(all[3].file.file, active));
    // In listing order, for the move.
    const QList<LibraryFile> files = state.selectedFiles();
    // Stops the test here on a wrong size, before the indexing below could run past the end.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].file, all[1].file.file);
    EXPECT_EQ(files[1].file, all[3].file.file);
    state.toggleSelected(all[1].file.file);
    EXPECT_EQ(state.selection().size(), 1);

    // Select all takes the shown rows only.
    state.clearSelection();
    state.setFavoritesOnly(true);
    state.selectShown();
    EXPECT_EQ(state.selection(), (QSet<QString>{all[0].file.file, all[2].file.file}));

    // The counts ignore the filters.
    EXPECT_EQ(state.typeCounts(), (std::array<int, 3>{2, 1, 2}));
    EXPECT_EQ(state.countIn(work), 2);
    EXPECT_EQ(state.countIn(QString()), 3);
    EXPECT_EQ(FilesState().countIn(work), 0);
}

struct FolderCase {
    const char* what;
    std::optional<QString> current;
    // Passed to folderRenamed() separately, because a reload may already have cleared the current
    // folder. In the second rename case the state shows all files, and only this flag brings it to
    // the new key.
    bool wasCurrent;
    // The expected return value, true in the cases where the current folder has to change.
    bool rebuilt;
    std::optional<QString> after;
};

TEST(FilesStateTest, RenamedAndDeletedFoldersMoveTheCurrentFolder)
{
    const QString renamed = Folders::user(QStringLiteral("Jobs"));
    const FolderCase renames[] = {
        {"the current folder follows its new name", work, true, true, renamed},
        {"a reload dropped the old key meanwhile", std::nullopt, true, true, renamed},
        {"another folder stays current", QString(), false, false, QString()},
        {"all files stay all files", std::nullopt, false, false, std::nullopt},
    };
    for (const FolderCase& c : renames) {
        FilesState state = listed();
        state.setCurrentFolder(c.current);
        EXPECT_EQ(state.folderRenamed(work, renamed, c.wasCurrent), c.rebuilt) << c.what;
        EXPECT_EQ(state.currentFolder(), c.after) << c.what;
    }
    const FolderCase deletes[] = {
        {"the current folder is left", work, true, true, std::nullopt},
        {"another one stays", QString(), false, false, QString()},
    };
    for (const FolderCase& c : deletes) {
        FilesState state = listed();
        state.setCurrentFolder(c.current);
        EXPECT_EQ(state.folderDeleted(work), c.rebuilt) << c.what;
        EXPECT_EQ(state.currentFolder(), c.after) << c.what;
    }
    // A new folder shows at once, once, and becomes current.
    FilesState state = listed();
    const QString fresh = Folders::user(QStringLiteral("New"));
    state.folderCreated(fresh);
    state.folderCreated(fresh);
    EXPECT_EQ(state.userFolders(), (QStringList{work, fresh}));
    EXPECT_EQ(state.currentFolder(), fresh);
    // No listed entry carries the new key, so making the folder current leaves no rows.
    EXPECT_TRUE(state.shownEntries().isEmpty());
}

} // namespace
} // namespace files_state_test
