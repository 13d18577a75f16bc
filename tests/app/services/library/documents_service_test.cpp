/*
 * Exercises DocumentsService on real temporary files and stored preferences: loading its index and
 * recent entries, scanning added folders, merging them with library and shared files, and
 * answering queries. The fixture can build the service again over the same storage, which plays
 * the part of an app restart. Tests load first and then refresh; they wait for indexSaved before
 * they read the index file or restart, because the index is written apart from the scan. Time
 * comes from a clock the test sets, and counted clock reads show how many scan passes ran.
 */
#include "services/library/documents_service.h"

#include "core/app_exception.h"
#include "core/invalid_input_error.h"
#include "core/plugin_registry.h"
#include "services/library/library_service.h"
#include "services/library/shared_documents_service.h"
#include "services/platform/incoming_view_service.h"
#include "services/plugins/file_selector_plugin.h"

#include "support/storage_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Answers the folder dialog with what the test set, on a later turn.
class DocumentsFolderSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Empty stands for a dialog the user cancelled.
    std::optional<QString> answer;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override { done({}); }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void openFolder(QString, std::function<void(std::optional<QString>)> done) override
    {
        // The answer is read when the timer fires, not when the dialog is opened, and done runs
        // from the event loop after openFolder has returned, as with a real dialog.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
};

class DocumentsServiceTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        // The base fixture creates storage and prefs, which the services below receive as plain
        // pointers, so it has to run first.
        StorageTest::SetUp();
        library = std::make_unique<LibraryService>(storage.get(), prefs.get());
        shared = std::make_unique<SharedDocumentsService>(storage.get(), prefs.get());
        incoming = std::make_unique<IncomingViewService>(QStringLiteral("orvel/viewer"), QString());
        makeService();
    }
    void TearDown() override
    {
        // Lets a pending index write finish before the base fixture takes down the storage it goes
        // to.
        runTask(documents->indexSaved());
        StorageTest::TearDown();
    }
    // Replaces the service with a fresh one that knows only what is on disk and in the
    // preferences. The clock hook belongs to the instance, so it is set again each time. With
    // withPlugins false the service gets no registry, and so no folder dialog.
    void makeService()
    {
        registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        documents = std::make_unique<DocumentsService>(
            storage.get(), library.get(), shared.get(), incoming.get(), prefs.get(), withPlugins ? &registry : nullptr);
        documents->now = [this] {
            ++clockReads;
            return clock;
        };
    }
    QString indexFile() const { return QDir(storage->privateRoot()).filePath("documents/index.json"); }
    // Builds one stored entry in the short-key form: name, location, source number and modified
    // time in milliseconds. Size (z) and place (w) are optional members and are left out. Source 4
    // reads back as DocSource::recent.
    static QString entryJson(const QString& name, const QString& location, int source, qint64 modified)
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"n", name}, {"l", location}, {"s", source}, {"m", modified}})
                                     .toJson(QJsonDocument::Compact));
    }
    static DocEntry entry(const QString& name, const QString& location)
    {
        DocEntry e;
        e.name = name;
        e.location = location;
        e.source = DocSource::recent;
        return e;
    }
    static QStringList locations(const QList<DocEntry>& entries)
    {
        QStringList out;
        for (const DocEntry& e : entries) {
            out << e.location;
        }
        return out;
    }

    std::unique_ptr<LibraryService> library;
    std::unique_ptr<SharedDocumentsService> shared;
    std::unique_ptr<IncomingViewService> incoming;
    std::unique_ptr<DocumentsService> documents;
    DocumentsFolderSelector selector;
    PluginRegistry registry;
    bool withPlugins = false;
    qint64 clock = 1'700'000'000'000;
    int clockReads = 0;
};

TEST_F(DocumentsServiceTest, FoldLowersAndStripsLatinAccentsOnly)
{
    // Ł and Ø have no Unicode decomposition, so removing combining marks alone would not turn them
    // into l and o. The capital İ lowers to i plus a combining dot (U+0307), which stays; ß is not
    // spelled out as ss, and the emoji, two UTF-16 units, comes through whole.
    const struct {
        const char16_t* text;
        const char16_t* folded;
    } cases[] = {
        {u"Été à Łódź", u"ete a lodz"},  {u"ÇAĞRI Şİ", u"cagri si\u0307"}, {u"Straße", u"straße"},
        {u"Ørsted Ñandú", u"orsted nandu"}, {u"a😀é", u"a😀e"},               {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentsService::fold(QString::fromUtf16(c.text)), QString::fromUtf16(c.folded))
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST_F(DocumentsServiceTest, EntryJsonSkipsBadEntriesAndRefusesBadOptionalMembers)
{
    // Three outcomes are told apart. A required member (n, l, s) with a wrong value yields no
    // entry, so a list reader can skip it; an optional member (z, w) of the wrong type throws. The
    // source must be a whole number, with 4 accepted and 5 refused.
    const struct {
        const char* json;
        bool accepted;
        bool throws;
    } cases[] = {
        {R"({"n":"a.pdf","l":"/a.pdf","s":2})", true, false},
        {R"({"n":"a.pdf","l":"/a.pdf","s":4,"z":12.9,"m":5,"w":"Orvel"})", true, false},
        {R"({"n":"a.pdf","l":"/a.pdf","s":5})", false, false},
        {R"({"n":"a.pdf","l":"/a.pdf","s":1.5})", false, false},
        {R"({"n":3,"l":"/a.pdf","s":0})", false, false},
        {R"(["n"])", false, false},
        {R"({"n":"a.pdf","l":"/a.pdf","s":0,"z":"12"})", false, true},
        {R"({"n":"a.pdf","l":"/a.pdf","s":0,"w":1})", false, true},
    };
    for (const auto& c : cases) {
        // QJsonDocument takes only an array or object at the top level, so the case is wrapped in
        // an array and taken out again. The text ["n"] thus arrives as an array where an object is
        // expected.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + c.json + "]");
        const QJsonValue value = doc.array().first();
        if (c.throws) {
            EXPECT_THROW(DocEntry::fromJson(value), InvalidInputError) << c.json;
            continue;
        }
        const auto entry = DocEntry::fromJson(value);
        EXPECT_EQ(entry.has_value(), c.accepted) << c.json;
        if (entry) {
            // The round trip is compared with the written form, not with the input text, because
            // reading can change a value: 12.9 is written back as 12.
            EXPECT_EQ(DocEntry::fromJson(entry->toJson())->toJson(), entry->toJson());
        }
    }
    const auto full = DocEntry::fromJson(QJsonDocument::fromJson(R"([{"n":"a.pdf","l":"/a.pdf","s":4,"z":12.9,"m":5,"w":"Orvel"}])").array().first());
    // A fractional size is cut off, not rounded: 12.9 gives 12, not 13.
    EXPECT_EQ(full->size, 12);
    EXPECT_EQ(full->source, DocSource::recent);
    EXPECT_EQ(full->place, "Orvel");
}

TEST_F(DocumentsServiceTest, LoadReadsStoredFoldersRecentEntriesAndPreferences)
{
    // A folder is stored as its URI, a line feed and its name. Only the first line feed separates
    // the two, so the name "Two\nlines" survives, and a string without one is dropped.
    runTask(prefs->setStringList(DocumentsService::foldersKey,
                                 {"content://tree/a\nDownloads", "no line feed", "content://tree/b\nTwo\nlines"}));
    runTask(prefs->setBool(DocumentsService::showHiddenKey, true));
    runTask(prefs->setInt(DocumentsService::lastScanKey, 42));
    // The second entry has an unknown source and the third a name that is a number; both are
    // skipped and x.pdf remains.
    runTask(prefs->setString(DocumentsService::recentKey,
                             "[" + entryJson("x.pdf", "content://x", 4, 3) + "," +
                                 R"({"n":"y.pdf","l":"content://y","s":5},{"n":1,"l":"content://z","s":4})" + "]"));
    runTask(documents->load());
    EXPECT_TRUE(documents->loaded());
    EXPECT_TRUE(documents->showHidden());
    EXPECT_FALSE(documents->introDone());
    EXPECT_EQ(documents->lastScan(), 42);
    EXPECT_EQ(documents->folders(), (QList<DocFolder>{{"content://tree/a", "Downloads"}, {"content://tree/b", "Two\nlines"}}));
    EXPECT_EQ(locations(documents->recentEntries()), QStringList{"content://x"});
    EXPECT_TRUE(documents->checkAccess());
    // No folder dialog is served here: nothing is added.
    EXPECT_FALSE(runTask(documents->addFolder()));

    // One bad optional member makes the whole stored list unreadable.
    runTask(prefs->setString(DocumentsService::recentKey,
                             "[" + entryJson("x.pdf", "content://x", 4, 3) + R"(,{"n":"y.pdf","l":"content://y","s":4,"z":"big"}])"));
    makeService();
    runTask(documents->load());
    // The valid x.pdf goes with the bad entry, yet load itself completes without an exception.
    EXPECT_TRUE(documents->recentEntries().isEmpty());
}

TEST_F(DocumentsServiceTest, MergedListHoldsOwnDocumentsOnceNewestFirstWithoutImagesOrArchives)
{
    touch(lib("PDFs/report.pdf"), "12345");
    touch(lib("Images/photo.png"));
    touch(lib("Exports/bundle.zip"));
    touch(lib("notes.docx"), "123");
    const QString outside = path("outside/signed.pdf");
    touch(outside, "abc");
    // The list is expected to show the record's filePath, not the path handed in here, with the
    // record's createdAt as the modified time.
    const ShareRecord record = runTask(shared->add(outside, ShareStatus::received));
    // A recent entry at the same location as a library file shows once, as
    // the library's.
    runTask(prefs->setString(DocumentsService::recentKey,
                             "[" + entryJson("report.pdf", lib("PDFs/report.pdf"), 4, 1) + "," +
                                 entryJson("old.pdf", "content://old", 4, 1) + "]"));
    runTask(documents->load());
    runTask(documents->refresh(true));

    const QList<DocEntry> entries = documents->entries();
    QStringList found = locations(entries);
    // Files written in quick succession can have equal times, so their exact order is not fixed.
    // Both lists are sorted to compare the contents, and the loop below checks the order with a
    // comparison that allows ties.
    std::sort(found.begin(), found.end());
    QStringList expected{lib("PDFs/report.pdf"), lib("notes.docx"), record.filePath, "content://old"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    for (qsizetype i = 1; i < entries.size(); ++i) {
        EXPECT_GE(entries[i - 1].modified, entries[i].modified);
    }
    const auto report = std::find_if(entries.begin(), entries.end(),
                                     [&](const DocEntry& e) { return e.location == lib("PDFs/report.pdf"); });
    // The stored recent entry for this path carried source 4 and time 1. The library's own entry
    // wins over it, with the real size of 5 bytes.
    EXPECT_EQ(report->source, DocSource::library);
    EXPECT_EQ(report->size, 5);
    EXPECT_EQ(report->place, "Orvel");
    const auto copy = std::find_if(entries.begin(), entries.end(),
                                   [&](const DocEntry& e) { return e.location == record.filePath; });
    EXPECT_EQ(copy->source, DocSource::shared);
    EXPECT_EQ(copy->size, 3);
    EXPECT_EQ(copy->modified, record.createdAt.toMSecsSinceEpoch());
}

TEST_F(DocumentsServiceTest, QueryFiltersByGroupAndFoldedNameAndSorts)
{
    touch(lib("Été à Paris.pdf"), "1");
    touch(lib("Budget.xlsx"), "12345");
    touch(lib("Straße.docx"), "123");
    touch(lib("data.tsv"), "12");
    runTask(documents->load());
    runTask(documents->refresh(true));
    // The needle is trimmed and folded like the names it is compared with, so all four spellings
    // come down to "ete" and find the one file.
    for (const QString& needle : {QString("ete"), QString("ETE"), QString::fromUtf16(u" été "), QString::fromUtf16(u"ÉTÉ")}) {
        EXPECT_EQ(documents->query(std::nullopt, DocSort::newest, needle).size(), 1) << needle.toStdString();
    }
    // Folding keeps ß, so "ss" does not find Straße.docx.
    EXPECT_TRUE(documents->query(std::nullopt, DocSort::newest, "ss").isEmpty());
    EXPECT_EQ(documents->query(DocGroup::excel, DocSort::name, {}).size(), 2); // TSV counts as CSV
    EXPECT_TRUE(documents->query(DocGroup::powerpoint, DocSort::name, {}).isEmpty());

    QStringList byName;
    for (const DocEntry& e : documents->query(std::nullopt, DocSort::name, {})) {
        byName << e.name;
    }
    // Names are not ordered by raw code points. That order would put Straße.docx before data.tsv,
    // because capitals come first, and Été à Paris.pdf last, because É is U+00C9.
    EXPECT_EQ(byName, (QStringList{"Budget.xlsx", "data.tsv", QString::fromUtf16(u"Été à Paris.pdf"), QString::fromUtf16(u"Straße.docx")}));
    QList<qint64> sizes;
    for (const DocEntry& e : documents->query(std::nullopt, DocSort::size, {})) {
        sizes << e.size;
    }
    // Sorting by size puts the largest first.
    EXPECT_EQ(sizes, (QList<qint64>{5, 3, 2, 1}));
}

TEST_F(DocumentsServiceTest, DamagedIndexIsLeftOnDiskUntilTheNextScanRewritesIt)
{
    touch(lib("kept.pdf"));
    touch(indexFile(), "[{\"n\": broken");
    runTask(documents->load());
    // An unreadable index still counts as loaded: the service starts with no indexed entries and
    // the damaged bytes stay as they were.
    EXPECT_TRUE(documents->loaded());
    EXPECT_TRUE(documents->indexedEntries().isEmpty());
    QFile file(indexFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[{\"n\": broken");
    file.close();

    runTask(documents->refresh(true));
    runTask(documents->indexSaved());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The index holds what was found in added folders, and there are none here, so the scan writes
    // an empty array. kept.pdf comes from the library and is listed without it.
    EXPECT_EQ(file.readAll(), "[]");
    EXPECT_FALSE(QFileInfo::exists(indexFile() + ".part"));
    // The library itself lost nothing.
    EXPECT_EQ(locations(documents->entries()), QStringList{lib("kept.pdf")});
    EXPECT_FALSE(documents->scanFailed());
    // The time of the scan comes from the injected clock and is stored in the preferences, where a
    // later start can read it.
    EXPECT_EQ(prefs->getInt(DocumentsService::lastScanKey), clock);
}

TEST_F(DocumentsServiceTest, HostileIndexesAreUnreadableAndLeftOnDisk)
{
    const QByteArray entry = entryJson("a.pdf", "content://tree/a/document/1", 1, 9).toUtf8();
    const QByteArray withSize = R"([{"n":"a.pdf","l":"content://tree/a/document/1","s":1,"z":)";
    // The first case is valid JSON with trailing spaces, so only its length can rule it out: the
    // padding alone equals the cap and the entry comes on top. In the second, 1e999 is beyond the
    // range of a double. The third nests 5000 arrays, deeper than Qt's JSON parser accepts.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"larger than the cap", "[" + entry + "]" + QByteArray(DocumentsService::maxIndexBytes, ' ')},
        {"number out of range", withSize + "1e999}]"},
        {"nesting too deep", "[" + entry + "," + QByteArray(5000, '[') + QByteArray(5000, ']') + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        touch(indexFile(), c.bytes);
        // A new service for each case, so that nothing read from the previous index carries over.
        makeService();
        runTask(documents->load());
        EXPECT_TRUE(documents->loaded());
        EXPECT_TRUE(documents->indexedEntries().isEmpty());
        // Loading must not shorten or rewrite the file, and an unchanged size shows that it did
        // not.
        EXPECT_EQ(QFileInfo(indexFile()).size(), c.bytes.size());
    }
    // The same entry without the additions loads, which proves that the refusals above were not
    // caused by the entry itself.
    touch(indexFile(), "[" + entry + "]");
    makeService();
    runTask(documents->load());
    EXPECT_EQ(locations(documents->indexedEntries()), QStringList{"content://tree/a/document/1"});
}

TEST_F(DocumentsServiceTest, IndexedEntriesLoadAndFolderRemovalDropsItsOwn)
{
    // An indexed entry belongs to the folder whose URI starts its location, so removing tree/a
    // takes document/1 with it and leaves document/2.
    const QString index = "[" + entryJson("a.pdf", "content://tree/a/document/1", 1, 9) + "," +
                          entryJson("b.pdf", "content://tree/b/document/2", 1, 8) + "]";
    touch(indexFile(), index.toUtf8());
    runTask(prefs->setStringList(DocumentsService::foldersKey, {"content://tree/a\nA", "content://tree/b\nB"}));
    runTask(documents->load());
    EXPECT_EQ(documents->indexedEntries().size(), 2);
    runTask(documents->removeFolder({"content://tree/a", "A"}));
    // The shortened index has to be on disk before the restart below, or the new service could
    // read the old file with both entries.
    runTask(documents->indexSaved());
    EXPECT_EQ(locations(documents->indexedEntries()), QStringList{"content://tree/b/document/2"});
    EXPECT_EQ(prefs->getStringList(DocumentsService::foldersKey), QStringList{"content://tree/b\nB"});
    makeService();
    runTask(documents->load());
    EXPECT_EQ(locations(documents->indexedEntries()), QStringList{"content://tree/b/document/2"});
}

TEST_F(DocumentsServiceTest, RefreshScansOnlyWhenDueAndAForcedRefreshDuringAScanAddsOnePass)
{
    runTask(documents->load());
    runTask(documents->refresh(true));
    const int afterFirst = clockReads;

    // Loaded, not forced, within ten minutes of the scan: no scan.
    bool sawScanning = false;
    // Collected with |= because a scan could start and end inside the refresh; a look at
    // scanning() afterwards would miss it.
    QObject::connect(documents.get(), &DocumentsService::changed, [&] { sawScanning |= documents->scanning(); });
    clock += 60'000;
    runTask(documents->refresh());
    EXPECT_FALSE(sawScanning);
    // The last scan still has the time from before the clock moved on by 60000 ms.
    EXPECT_EQ(documents->lastScan(), clock - 60'000);

    // Three refreshes at once, two of them forced while the first runs:
    // one extra pass in all.
    clock += DocumentsService::rescanAfterMs + 1;
    const int before = clockReads;
    // A QCoro task runs as soon as it is called, up to its first real wait, so the scan is already
    // under way before anything awaits it. That is what lets the next two calls meet a running
    // scan.
    auto first = documents->refresh();
    EXPECT_TRUE(documents->scanning());
    auto second = documents->refresh(true);
    // The extra pass asked for by the second call has not begun yet, so this request shares it.
    auto third = documents->refresh(true);
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_FALSE(documents->scanning());
    // One clock read for the due check, one per pass.
    EXPECT_EQ(clockReads - before, 1 + 2);
    EXPECT_GT(afterFirst, 0);
}

TEST_F(DocumentsServiceTest, OpenedDocumentsKeepFiftyUniqueRecentEntriesAndSurviveARestart)
{
    const QString file = path("cache/opened.pdf");
    touch(file, "1234");
    // Neither this call nor the next leaves an entry: one has a file: location and the other names
    // a zip archive. The count of one after the load shows it.
    documents->noteOpened(file, "file:///opened.pdf");
    documents->noteOpened(path("cache/a.zip"), "content://zip");
    // Before the first load the entry waits, and the load it starts takes it.
    documents->noteOpened(file, "content://first", "First.pdf");
    // noteOpened returns no task to await, so the test runs the event loop until the load it
    // started is done.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return documents->loaded(); }));
    ASSERT_EQ(documents->recentEntries().size(), 1);
    EXPECT_EQ(documents->recentEntries().first().name, "First.pdf");
    // The size is taken from the local file, which has 4 bytes, although the entry's location is
    // the content URI.
    EXPECT_EQ(documents->recentEntries().first().size, 4);
    EXPECT_EQ(documents->recentEntries().first().source, DocSource::recent);

    // Sixty openings give 55 different locations, with 0 to 4 opened twice. With the limit at 50,
    // the list ends as 4, 3, 2, 1, 0, 54 down to 10, so both repeats and old entries have to go.
    // Opening 3 once more then moves it from second place to the front and adds nothing.
    for (int i = 0; i < 60; ++i) {
        documents->noteOpened(file, QStringLiteral("content://doc/%1").arg(i % 55));
    }
    documents->noteOpened(file, "content://doc/3");
    const QList<DocEntry> recent = documents->recentEntries();
    EXPECT_EQ(recent.size(), DocumentsService::recentLimit);
    EXPECT_EQ(recent.first().location, "content://doc/3");
    QStringList unique = locations(recent);
    unique.removeDuplicates();
    EXPECT_EQ(unique.size(), recent.size());

    documents->forget(recent.first());
    EXPECT_FALSE(locations(documents->recentEntries()).contains("content://doc/3"));
    // The recent list has to reach the stored preferences before a new service reads them.
    runTask(prefs->flush());
    makeService();
    runTask(documents->load());
    // The forgotten entry does not come back, and no older one fills its place, since those beyond
    // the limit were dropped for good.
    EXPECT_EQ(documents->recentEntries().size(), DocumentsService::recentLimit - 1);
}

TEST_F(DocumentsServiceTest, FileForGivesExistingFilesAndFailsForGoneFilesAndUris)
{
    const QString file = lib("here.pdf");
    touch(file);
    EXPECT_EQ(runTask(documents->fileFor(entry("here.pdf", file))), file);
    // A vanished path and two URIs without a plugin to open them end in the same kind of error.
    // Only the start of the message is compared, so the text after it may differ.
    for (const QString& location : {lib("gone.pdf"), QString("content://x/1"), QString("iosfolder:a")}) {
        try {
            runTask(documents->fileFor(entry("x.pdf", location)));
            ADD_FAILURE() << location.toStdString();
        } catch (const AppException& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8("Couldn’t open that file."))) << e.message().toStdString();
        }
    }
}

TEST_F(DocumentsServiceTest, DisplayPreferencesAreStored)
{
    runTask(documents->load());
    documents->setIntroDone();
    documents->setShowHidden(true);
    // Showing hidden files starts a scan by itself and gives no task to await. The last check
    // finds the clock's time, which proves that the scan ran.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return !documents->scanning(); }));
    runTask(prefs->flush());
    EXPECT_EQ(prefs->getBool(DocumentsService::introDoneKey), true);
    EXPECT_EQ(prefs->getBool(DocumentsService::showHiddenKey), true);
    EXPECT_EQ(documents->lastScan(), clock);
}

// A folder tree with what a scan must pass over: a link to a folder
// outside, a link back to the root (a loop), a hidden file, an image, a
// subfolder that cannot be read and one nested past the depth bound.
TEST_F(DocumentsServiceTest, AddedFolderIsScannedWithinItsBoundsWithoutFollowingLinks)
{
    const QString root = path("Documents");
    touch(root + "/Résumé.pdf");
    touch(root + "/work/Budget.xlsx");
    touch(root + "/.secret.pdf");
    touch(root + "/photo.png");
    touch(path("outside/elsewhere.pdf"));
    QString deep = root;
    // Makes maxScanDepth + 1 nested folders, one more than a scan enters. With a bound of 3 these
    // would be d0/d1/d2/d3: the file in d3 is too deep, while the one in its parent d2 is the
    // deepest still found.
    for (int depth = 0; depth <= DocumentsService::maxScanDepth; ++depth) {
        deep += QStringLiteral("/d%1").arg(depth);
    }
    touch(deep + "/too-deep.pdf");
    touch(QFileInfo(deep).path() + "/deepest-kept.pdf");
    ASSERT_TRUE(QFile::link(path("outside"), root + "/outside-link"));
    // A link to a single file is passed over just like a link to a folder, even though its name
    // ends in .pdf.
    ASSERT_TRUE(QFile::link(path("outside/elsewhere.pdf"), root + "/linked.pdf"));
    ASSERT_TRUE(QFile::link(root, root + "/work/loop"));
    touch(root + "/locked/hidden-away.pdf");
    QFile::setPermissions(root + "/locked", QFileDevice::Permissions());

    withPlugins = true;
    makeService();
    runTask(documents->load());
    // A roundabout spelling of the same folder. The service stores the canonical path, which is
    // how a later choice of the plain path is recognised as the same folder.
    selector.answer = root + "/work/..";
    const std::optional<DocFolder> added = runTask(documents->addFolder());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->uri, QFileInfo(root).canonicalFilePath());
    EXPECT_EQ(documents->folders(), QList<DocFolder>{*added});
    // addFolder can return before its scan has ended. Testing lastScan as well keeps the wait from
    // ending before the first scan has finished.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return !documents->scanning() && documents->lastScan() > 0; }));
    QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QStringList names;
    for (const DocEntry& e : documents->indexedEntries()) {
        names << e.name;
        EXPECT_EQ(e.source, DocSource::folder);
        EXPECT_EQ(e.place, "Documents");
        EXPECT_TRUE(e.location.startsWith(added->uri + "/")) << e.location.toStdString();
    }
    names.sort();
    QStringList expected{"Budget.xlsx", "Résumé.pdf", "deepest-kept.pdf"};
    if (geteuid() == 0) {
        expected << "hidden-away.pdf"; // permissions do not bind the superuser
        expected.sort();
    }
    EXPECT_EQ(names, expected);
    // A subfolder that cannot be read is passed over without failing the pass; a missing top
    // folder does fail it, as the next test shows.
    EXPECT_FALSE(documents->scanFailed());
    EXPECT_EQ(
        locations(documents->query(std::nullopt, DocSort::name, "RESUME")), QStringList{added->uri + "/Résumé.pdf"});

    // The same folder again is answered as it is; hidden files show on request.
    selector.answer = root;
    // The existing folder is returned as if newly added, and the folder list does not grow.
    EXPECT_EQ(runTask(documents->addFolder()), added);
    EXPECT_EQ(documents->folders().size(), 1);
    documents->setShowHidden(true);
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return !documents->scanning(); }));
    EXPECT_TRUE(locations(documents->indexedEntries()).contains(added->uri + "/.secret.pdf"));

    // The index survives a restart; a cancelled dialog adds nothing.
    runTask(documents->indexSaved());
    makeService();
    runTask(documents->load());
    EXPECT_EQ(documents->indexedEntries().size(), expected.size() + 1);
    // The restarted service was built with plugins too, so the dialog does open here and the empty
    // result comes from the user's cancelling.
    selector.answer = std::nullopt;
    EXPECT_FALSE(runTask(documents->addFolder()));
}

TEST_F(DocumentsServiceTest, AFolderThatIsGoneKeepsItsPlaceFindsNothingAndFailsThePass)
{
    const QString root = path("Papers");
    touch(root + "/a.pdf");
    withPlugins = true;
    makeService();
    runTask(documents->load());
    selector.answer = root;
    const std::optional<DocFolder> added = runTask(documents->addFolder());
    ASSERT_TRUE(added);
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return !documents->scanning() && documents->entries().size() == 1; }));

    // The cases build on each other: the second can put a plain file at the path only because the
    // first has removed the folder.
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"removed", [&] { QDir(root).removeRecursively(); }},
        {"a file in its place", [&] { touch(root, "not a folder"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        runTask(documents->refresh(true));
        EXPECT_TRUE(documents->scanFailed());
        // Entries found earlier are dropped when their folder cannot be scanned, but the folder
        // itself stays in the list, so it is tried again in the next pass.
        EXPECT_TRUE(documents->entries().isEmpty());
        EXPECT_EQ(documents->folders(), QList<DocFolder>{*added});
    }
    // The plain file has to go first, since a folder cannot be created at a path that a file
    // occupies.
    QFile::remove(root);
    touch(root + "/b.pdf");
    runTask(documents->refresh(true));
    // The failure flag describes the latest pass and clears as soon as one succeeds; the folder
    // did not have to be added again.
    EXPECT_FALSE(documents->scanFailed());
    EXPECT_EQ(locations(documents->entries()), QStringList{added->uri + "/b.pdf"});

    runTask(documents->removeFolder(*added));
    EXPECT_TRUE(documents->folders().isEmpty());
    EXPECT_TRUE(documents->entries().isEmpty());
}

} // namespace

#include "documents_service_test.moc"
