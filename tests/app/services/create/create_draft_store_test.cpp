// The draft store on a real private folder: round trips with images, the
// image clean-up (also while an image is added during a save), ids and image
// names, and drafts that are damaged or from a newer version.
#include "services/create/create_draft_store.h"

#include "core/invalid_input_error.h"
#include "support/storage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Runs CreateDraftStore against a folder on disk and checks both what its tasks return and what is
// left in the files. An image is first copied into a draft with addImage, which returns the name
// that a document then refers to; saving that document cleans up images it does not use. Some
// tests write files past the store to create states that it would not produce itself. Calls go
// through runTask, which waits for a task's result, and the concurrency tests start several tasks
// before waiting for the first.
class CreateDraftStoreTest : public orvel::testing::StorageTest {
protected:
    // The base has to be set up first, since the store is given the storage created there.
    void SetUp() override
    {
        orvel::testing::StorageTest::SetUp();
        store = std::make_unique<CreateDraftStore>(storage.get());
    }

    QString draftsDir() const { return QDir(storage->privateRoot()).filePath("create_drafts"); }
    // Used to place or read files behind the store's back, so it has to follow the store's own
    // folder layout.
    QString draftPath(const QString& id, const QString& rest) const { return QDir(draftsDir()).filePath(id + "/" + rest); }

    // The bytes are PNG whatever the name says, so a name such as two.tiff tests how the extension
    // is treated and not another image format.
    QString picture(const QString& name, QColor colour = Qt::red)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }

    static CreateDocument withPhotos(const QStringList& names)
    {
        CreateDocument document;
        document.name = QStringLiteral("Trip");
        for (const QString& name : names) {
            document.blocks.append(CreateBlock::make(PhotoBlock{name, 1, CreateAlign::center, QString()}));
        }
        return document;
    }

    std::unique_ptr<CreateDraftStore> store;
};

// Returns a fixed text when nothing is thrown, so a comparison with an expected message fails
// instead of passing unnoticed. Exceptions that are not an OrvelError pass through to the test.
QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const OrvelError& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

TEST_F(CreateDraftStoreTest, ADocumentPastWhatIsReadIsNotSavedAndTheSavedOneStays)
{
    const QString id = store->newId();
    CreateDocument small;
    small.name = QStringLiteral("Small");
    runTask(store->save(id, small));
    CreateDocument huge;
    huge.name = QStringLiteral("Huge");
    // The text alone has as many characters as the limit has bytes, so the JSON around it takes
    // the document past the limit.
    huge.blocks.append(CreateBlock::make(TextBlock{QString(CreateDraftStore::maxDocumentBytes, QLatin1Char('x'))}));
    EXPECT_TRUE(failureOf([&] { runTask(store->save(id, huge)); }).contains("not saved"));
    const QList<CreateDraftInfo> drafts = runTask(store->list());
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].state, CreateDraftState::ok);
    // Loading shows that the refused save left the earlier file's content in place, not merely its
    // entry in the list.
    EXPECT_EQ(runTask(store->load(id))->name, "Small");
}

} // namespace

TEST_F(CreateDraftStoreTest, SavesListsAndLoadsWithImages)
{
    const QString id = store->newId();
    EXPECT_TRUE(id.startsWith('d'));
    const QString first = runTask(store->addImage(id, picture("one.PNG")));
    const QString second = runTask(store->addImage(id, picture("two.tiff", Qt::blue)));
    const QString third = runTask(store->addImage(id, picture("three.jpeg")));
    // The extension is lowered from .PNG, .tiff is replaced by .jpg, and .jpeg is kept.
    EXPECT_TRUE(first.endsWith(".png"));
    EXPECT_TRUE(second.endsWith(".jpg"));
    EXPECT_TRUE(third.endsWith(".jpeg"));
    EXPECT_TRUE(isValidCreateImageName(first));
    EXPECT_NE(first, second);

    CreateDocument document = withPhotos({first, second});
    // The third image is used by a stamp alone, so a clean-up that looked just at photo blocks
    // would delete it.
    document.stamps.append(CreateStamp{"s", 0, 0.1, 0.1, 0.2, 2, third, QString()});
    runTask(store->save(id, document));

    const auto loaded = runTask(store->load(id));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, document);
    for (const QString& name : {first, second, third}) {
        const auto file = store->imageFile(id, name);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(QFileInfo::exists(*file)) << name.toStdString();
    }
    // The two pictures differ in colour, so this catches a mix-up between the stored files.
    EXPECT_EQ(QImage(*store->imageFile(id, second)).pixelColor(0, 0), QColor(Qt::blue));

    const QList<CreateDraftInfo> drafts = runTask(store->list());
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].id, id);
    EXPECT_EQ(drafts[0].name, "Trip");
    // Counts the two photo blocks; the stamp is not included.
    EXPECT_EQ(drafts[0].blockCount, 2);
    EXPECT_EQ(drafts[0].state, CreateDraftState::ok);

    // An image no longer used goes with the next save; the rest stay.
    runTask(store->save(id, withPhotos({first})));
    EXPECT_TRUE(QFileInfo::exists(*store->imageFile(id, first)));
    // imageFile still gives a path for a valid name whose file is gone, so the optional can be
    // dereferenced and existence is checked separately.
    EXPECT_FALSE(QFileInfo::exists(*store->imageFile(id, second)));
    EXPECT_FALSE(QFileInfo::exists(*store->imageFile(id, third)));

    runTask(store->remove(id));
    EXPECT_FALSE(QFileInfo::exists(QDir(draftsDir()).filePath(id)));
    EXPECT_FALSE(runTask(store->load(id)).has_value());
    EXPECT_TRUE(runTask(store->list()).isEmpty());
}

TEST_F(CreateDraftStoreTest, RefusesIdsThatAreNotDraftIds)
{
    // The first id is one character past the limit of 64. Changing calls and imageFile fail with a
    // message, while load just answers with nothing.
    for (const QString& id : {QString(65, QLatin1Char('a')), QString(), QStringLiteral("a.b"), QStringLiteral("a/b"),
                              QStringLiteral("..")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(failureOf([&] { runTask(store->save(id, CreateDocument{})); }), "Not a draft id: " + id);
        EXPECT_EQ(failureOf([&] { runTask(store->remove(id)); }), "Not a draft id: " + id);
        EXPECT_EQ(failureOf([&] { runTask(store->addImage(id, picture("x.png"))); }), "Not a draft id: " + id);
        EXPECT_EQ(failureOf([&] { store->imageFile(id, "x.png"); }), "Not a draft id: " + id);
        EXPECT_FALSE(runTask(store->load(id)).has_value());
    }
    EXPECT_TRUE(CreateDraftStore::isValidId(QString(64, QLatin1Char('a'))));
    // The draft id is valid here, so the empty result comes from the image name alone.
    for (const QString& name : {QStringLiteral("../x.png"), QStringLiteral("sub/x.png"), QStringLiteral(".."),
                                QStringLiteral("."), QString()}) {
        EXPECT_FALSE(store->imageFile("d1", name).has_value()) << name.toStdString();
    }
}

TEST_F(CreateDraftStoreTest, ListsNewestFirstAndIgnoresWhatIsNoDraft)
{
    const QString older = store->newId();
    const QString newer = store->newId();
    runTask(store->save(older, withPhotos({})));
    runTask(store->save(newer, withPhotos({}).withName("Later")));
    // Three things that must not be listed: a plain file, a folder whose name is no valid id
    // although its document is well formed, and a folder without a document.
    touch(QDir(draftsDir()).filePath("stray.txt"));
    touch(QDir(draftsDir()).filePath("bad.name/draft.json"), "{\"v\":1}");
    QDir().mkpath(QDir(draftsDir()).filePath("d-empty/images")); // an editor that never saved

    const QList<CreateDraftInfo> drafts = runTask(store->list());
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].id, newer);
    EXPECT_EQ(drafts[0].name, "Later");
    EXPECT_EQ(drafts[1].id, older);
}

TEST_F(CreateDraftStoreTest, DamagedAndNewerDraftsAreListedAndKept)
{
    struct Case {
        const char* id;
        QByteArray content;
        CreateDraftState state;
    };
    // Each content fails in its own way: cut-off JSON, an array at the top, a byte that is not
    // valid UTF-8, a higher version, and padding with spaces that is harmless except for its size.
    const QList<Case> cases{{"broken", "{\"v\":1,", CreateDraftState::damaged},
                            {"foreign", "[1,2]", CreateDraftState::damaged},
                            {"badutf", "{\"v\":1,\"name\":\"\xff\"}", CreateDraftState::damaged},
                            {"future", "{\"v\":2,\"name\":\"From tomorrow\",\"blocks\":[]}", CreateDraftState::newer},
                            // A well-formed document, but past what is read.
                            {"huge", "{\"v\":1,\"name\":\"Huge\",\"blocks\":[]" +
                                         QByteArray(CreateDraftStore::maxDocumentBytes, ' ') + "}",
                             CreateDraftState::damaged}};
    for (const Case& c : cases) {
        // Written directly, because the store would not save such content itself.
        touch(draftPath(c.id, "draft.json"), c.content);
        touch(draftPath(c.id, "images/p1.png"), "png");
    }
    QList<CreateDraftInfo> drafts = runTask(store->list());
    ASSERT_EQ(drafts.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Looked up by id, so the test does not depend on the order of files written almost at the
        // same moment.
        const auto it = std::find_if(drafts.begin(), drafts.end(), [&](const CreateDraftInfo& d) { return d.id == c.id; });
        ASSERT_NE(it, drafts.end());
        EXPECT_EQ(it->state, c.state);
        EXPECT_FALSE(runTask(store->load(c.id)).has_value());
        // A save would replace it and clean its images: refused, both stay.
        EXPECT_TRUE(failureOf([&] { runTask(store->save(c.id, CreateDocument{})); }).contains("kept as it is"));
        // Compared byte for byte, so even a rewrite with the same meaning would be noticed.
        QFile file(draftPath(c.id, "draft.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content);
        EXPECT_TRUE(QFileInfo::exists(draftPath(c.id, "images/p1.png")));
    }
    // Only the user's own delete removes one.
    runTask(store->remove("future"));
    drafts = runTask(store->list());
    EXPECT_EQ(drafts.size(), cases.size() - 1);
}

TEST_F(CreateDraftStoreTest, AnImageAddedDuringASaveSurvivesItsCleanUp)
{
    const QString id = store->newId();
    const QString old = runTask(store->addImage(id, picture("old.png")));
    runTask(store->save(id, withPhotos({old})));

    // A large document makes the save's write the slow part, so the copy
    // that starts after it ends long before its clean-up runs.
    CreateDocument large = withPhotos({});
    // 300 blocks of 50,000 characters give 15 million characters, which must stay under
    // maxDocumentBytes or the save would be refused.
    for (int i = 0; i < 300; ++i) {
        large.blocks.append(CreateBlock::make(TextBlock{QString(50'000, QLatin1Char('x'))}));
    }
    QString added;
    bool saved = false;
    // A QCoro task starts running when it is called, so the save is under way before the image is
    // added. The lambda takes parameters instead of captures because the coroutine outlives the
    // temporary lambda, and captures would be gone after the first suspension.
    auto save = [](CreateDraftStore* s, QString draft, CreateDocument document, bool* done) -> QCoro::Task<void> {
        co_await s->save(draft, document);
        *done = true;
    }(store.get(), id, large, &saved);
    auto add = [](CreateDraftStore* s, QString draft, QString file, QString* name) -> QCoro::Task<void> {
        *name = co_await s->addImage(draft, file);
    }(store.get(), id, picture("new.png"), &added);
    runTask(std::move(add));
    runTask(std::move(save));
    EXPECT_TRUE(saved);

    ASSERT_FALSE(added.isEmpty());
    // The document being saved does not mention this image, so the clean-up has to spare images
    // that arrive while the save is running.
    EXPECT_TRUE(QFileInfo::exists(*store->imageFile(id, added)));
    // The image that neither document used has gone.
    EXPECT_FALSE(QFileInfo::exists(*store->imageFile(id, old)));
}

TEST_F(CreateDraftStoreTest, SavesOfOneDraftRunInOrder)
{
    const QString id = store->newId();
    // All five saves are started before the first is waited for. The last one started must win,
    // whichever worker finishes first.
    std::vector<QCoro::Task<void>> saves;
    for (int i = 0; i < 5; ++i) {
        saves.push_back(store->save(id, withPhotos({}).withName(QString::number(i))));
    }
    for (auto& save : saves) {
        runTask(std::move(save));
    }
    EXPECT_EQ(runTask(store->load(id))->name, "4");
}
