/*
 * Runs a store of saved templates against a real preference file and checks what it keeps in
 * memory, what reaches disk and what it reports when something goes wrong. The store holds its
 * list as one JSON text under a single preference key, with a second key for text it could not
 * fully read. Tests load a store, change it through tasks run to completion, then open another
 * store on the same preferences to see what was persisted. The last test needs no store and checks
 * the JSON form of one saved template.
 */
#include "services/templates/template_store.h"

#include "core/app_exception.h"
#include "core/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvel;

namespace {

const QString kStoreKey = QString::fromLatin1(TemplateStore::preferenceKey);
const QString kBackupKey = QString::fromLatin1(TemplateStore::backupKey);

class TemplateStoreTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override { prefs = std::make_unique<PreferenceStore>(path("prefs")); }
    // Waits for outstanding writes before the fixture's members are destroyed.
    void TearDown() override { orvel::testing::runTask(prefs->flush()); }

    std::unique_ptr<TemplateStore> openStore()
    {
        // The store gets a raw pointer to prefs and a clock that captures the fixture, so it must
        // not outlive either. Stores local to a test body are gone before TearDown runs. The clock
        // increments before returning, so no two readings are equal and the first one ends in 001.
        auto store = std::make_unique<TemplateStore>(prefs.get(), [this] { return ++micros; });
        orvel::testing::runTask(store->load());
        return store;
    }

    // ASSERT_TRUE can only be used in a function returning void, and on failure it leaves just
    // this helper, not the calling test.
    void stored(const QString& text) { ASSERT_TRUE(orvel::testing::runTask(prefs->setString(kStoreKey, text))); }

    // What the file on disk holds under key (the store's memory may hold a
    // value whose write failed).
    std::optional<QString> onDisk(const QString& key)
    {
        // Flushing first makes the file reflect all earlier writes. A missing file, text that is
        // not a JSON object and an absent key all give nullopt, while a key holding something
        // other than a string gives an empty string.
        orvel::testing::runTask(prefs->flush());
        QFile file(prefs->filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        return root.contains(key) ? std::optional<QString>(root.value(key).toString()) : std::nullopt;
    }

    static TemplateDocument invoice(const QString& number = {})
    {
        TemplateDocument doc;
        doc.name = QStringLiteral("Acme");
        doc.data = TemplateData{}.withField("fromName", "Acme").withField("number", number).withItems({{"x", 2, 3}});
        return doc;
    }

    std::unique_ptr<PreferenceStore> prefs;
    // Microseconds since the epoch. Ids use the full reading, while creation times keep only
    // milliseconds, so 1700000000000001 becomes 1700000000000 there.
    qint64 micros = 1'700'000'000'000'000;
};

QStringList namesOf(const TemplateStore& store)
{
    QStringList names;
    for (const SavedTemplate& saved : store.items()) {
        names.append(saved.name);
    }
    return names;
}

} // namespace

TEST_F(TemplateStoreTest, EmptyStoreLoadsEmptyAndRoundTrips)
{
    // Built by hand instead of through openStore, so that the spy is connected before load and can
    // count the signal load emits even for an empty list.
    auto store = std::make_unique<TemplateStore>(prefs.get(), [this] { return ++micros; });
    QSignalSpy changed(store.get(), &TemplateStore::changed);
    EXPECT_FALSE(store->loaded());
    orvel::testing::runTask(store->load());
    EXPECT_TRUE(store->loaded());
    EXPECT_FALSE(store->loadError().has_value());
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(changed.count(), 1);

    // add trims the name and puts the new template at the front, which is why Second comes before
    // First below.
    const SavedTemplate first = orvel::testing::runTask(store->add(invoice("INV-1"), false, "  First  "));
    const SavedTemplate second = orvel::testing::runTask(store->add(invoice(), true, "Second"));
    EXPECT_EQ(first.name, "First");
    EXPECT_EQ(first.id, "1700000000000001-0");
    EXPECT_EQ(first.created.toMSecsSinceEpoch(), 1'700'000'000'000);
    EXPECT_EQ(first.uses, 0);
    EXPECT_EQ(namesOf(*store), QStringList({"Second", "First"}));
    // A duplicate goes directly after its source rather than to the front, and its name is kept as
    // given, leading space included.
    const auto copy = orvel::testing::runTask(store->duplicate(second.id, " Second copy"));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(namesOf(*store), QStringList({"Second", " Second copy", "First"}));
    EXPECT_NE(copy->id, second.id);
    EXPECT_EQ(copy->document, second.document);
    // One signal from load, two from add and one from duplicate.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(store->saveFailed());
    // There was no earlier text to preserve, so saving made no backup.
    EXPECT_FALSE(prefs->contains(kBackupKey));

    // A second store reads back exactly what the first holds.
    const QString text = onDisk(kStoreKey).value_or(QString());
    EXPECT_TRUE(text.startsWith(R"({"v":1,"items":[{"id":")")) << text.toStdString();
    // No clock is passed because this store only reads; the creation times come from the saved
    // text.
    TemplateStore again(prefs.get());
    orvel::testing::runTask(again.load());
    ASSERT_EQ(again.items().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(again.items()[i].id, store->items()[i].id);
        EXPECT_EQ(again.items()[i].name, store->items()[i].name);
        EXPECT_EQ(again.items()[i].document, store->items()[i].document);
        EXPECT_EQ(again.items()[i].created, store->items()[i].created);
        EXPECT_EQ(again.items()[i].keepsLook, store->items()[i].keepsLook);
    }
}

TEST_F(TemplateStoreTest, UsesRenamesAndUnknownIds)
{
    auto store = openStore();
    const SavedTemplate bill = orvel::testing::runTask(store->add(invoice("INV-0006"), true, "Bill"));
    TemplateDocument resumeDoc;
    resumeDoc.kind = TemplateKind::resume;
    const SavedTemplate cv = orvel::testing::runTask(store->add(resumeDoc, true, "CV"));

    // The number is trimmed and stored in the invoice. A resume counts the use but takes no
    // number, and a blank number counts as a use while leaving the last one in place, so the bill
    // ends with two uses and INV-0007.
    orvel::testing::runTask(store->recordUse(bill.id, "  INV-0007 "));
    orvel::testing::runTask(store->recordUse(cv.id, "INV-0007"));
    orvel::testing::runTask(store->recordUse(bill.id, "   "));
    const SavedTemplate usedBill = store->items()[1];
    EXPECT_EQ(usedBill.uses, 2);
    EXPECT_EQ(usedBill.document.data.rawField("number"), "INV-0007");
    EXPECT_EQ(usedBill.document.data.items, bill.document.data.items);
    // prefill offers the number after the last one used, INV-0007 giving INV-0008, and the saved
    // template itself still holds INV-0007.
    EXPECT_EQ(TemplateStore::prefill(usedBill).field("number"), "INV-0008");
    EXPECT_EQ(TemplateStore::prefill(usedBill).items.size(), 1);
    EXPECT_EQ(store->items()[0].uses, 1);
    EXPECT_FALSE(store->items()[0].document.data.rawField("number").has_value());

    // Connected only now, so the count covers just the calls below: a blank new name and unknown
    // ids must be silent no-ops.
    QSignalSpy changed(store.get(), &TemplateStore::changed);
    orvel::testing::runTask(store->rename(bill.id, "   "));
    orvel::testing::runTask(store->rename("nope", "Name"));
    orvel::testing::runTask(store->recordUse("nope", "1"));
    orvel::testing::runTask(store->remove("nope"));
    EXPECT_FALSE(orvel::testing::runTask(store->duplicate("nope", "x")).has_value());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(namesOf(*store), QStringList({"CV", "Bill"}));

    orvel::testing::runTask(store->rename(bill.id, " Invoice "));
    orvel::testing::runTask(store->remove(cv.id));
    EXPECT_EQ(namesOf(*store), QStringList({"Invoice"}));
    TemplateStore again(prefs.get());
    orvel::testing::runTask(again.load());
    EXPECT_EQ(namesOf(again), QStringList({"Invoice"}));
    EXPECT_EQ(again.items()[0].uses, 2);
}

TEST_F(TemplateStoreTest, UnreadableTextIsBackedUpOnceBeforeItIsReplaced)
{
    const QString valid =
        R"({"id":"a","name":"Kept","document":{"kind":"resume"},"created":1700000000000,"uses":3})";
    // Only text that fails to parse as JSON sets loadError. Another version or a non-object root
    // loads as an empty list without an error, and in a readable list the malformed entries are
    // dropped one by one: here the numeric id and the bare 7 go, and Kept stays.
    struct Case {
        const char* name;
        QString text;
        int items;
        bool error;
    } cases[] = {
        {"other version", R"({"v":2,"items":[]})", 0, false},
        {"one malformed", R"({"v":1,"items":[)" + valid + R"(,{"id":5,"name":"x","document":{}},7]})", 1, false},
        {"not JSON", R"({"v":1,"items":[)", 0, true},
        {"not an object", R"([1,2])", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one preference store, so the backup left by the previous pass has to go
        // first. On the first pass there is none, and remove must still report success.
        ASSERT_TRUE(orvel::testing::runTask(prefs->remove(kBackupKey)));
        stored(c.text);
        auto store = openStore();
        EXPECT_EQ(store->items().size(), c.items);
        EXPECT_EQ(store->loadError().has_value(), c.error);
        if (c.items == 1) {
            const SavedTemplate kept = store->items()[0];
            EXPECT_EQ(kept.name, "Kept");
            EXPECT_EQ(kept.uses, 3);
            // The stored entry has no keepsLook, so this checks that it defaults to true.
            EXPECT_TRUE(kept.keepsLook);
            EXPECT_EQ(kept.created.toMSecsSinceEpoch(), 1'700'000'000'000);
            EXPECT_EQ(kept.document.kind, TemplateKind::resume);
        }
        // Nothing is written until a change, and then the old text first.
        EXPECT_FALSE(prefs->contains(kBackupKey));
        orvel::testing::runTask(store->add(invoice(), true, "New"));
        EXPECT_EQ(onDisk(kBackupKey), c.text);
        EXPECT_EQ(store->items().size(), c.items + 1);
        // Once: a later save leaves the backup alone.
        ASSERT_TRUE(orvel::testing::runTask(prefs->setString(kBackupKey, "older copy")));
        // The marker planted in the backup key would be overwritten if this second save made a
        // backup again.
        orvel::testing::runTask(store->add(invoice(), true, "Newer"));
        EXPECT_EQ(onDisk(kBackupKey), "older copy");
        TemplateStore again(prefs.get());
        orvel::testing::runTask(again.load());
        EXPECT_EQ(again.items().size(), c.items + 2);
    }

    // A failed load is read again from scratch.
    stored("{oops");
    auto store = openStore();
    EXPECT_TRUE(store->loadError().has_value());
    stored(R"({"v":1,"items":[)" + valid + "]}");
    // Loading the same store again after a failure clears the error and picks up the text now
    // stored.
    orvel::testing::runTask(store->load());
    EXPECT_FALSE(store->loadError().has_value());
    EXPECT_EQ(namesOf(*store), QStringList({"Kept"}));
}

TEST_F(TemplateStoreTest, FailedWritesAreReportedAndTheBackupIsKept)
{
    stored(R"({"v":9})");
    auto store = openStore();
    // The file must exist before it can be removed, and no write may still be pending when the
    // folder takes its place.
    orvel::testing::runTask(prefs->flush());
    // A folder where the file should be: every write of the store fails.
    const QString file = prefs->filePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    orvel::testing::runTask(store->add(invoice(), true, "One"));
    EXPECT_TRUE(store->saveFailed());
    // A failed save does not undo the change in memory, so the template stays listed.
    EXPECT_EQ(namesOf(*store), QStringList({"One"}));
    // The list was held back, so the unreadable text is not replaced.
    EXPECT_EQ(prefs->getString(kStoreKey), R"({"v":9})");

    ASSERT_TRUE(QDir(file).removeRecursively());
    // Each save writes the whole list, so this one also stores One, whose own save failed, after
    // the old text has gone to the backup key.
    orvel::testing::runTask(store->add(invoice(), true, "Two"));
    EXPECT_FALSE(store->saveFailed());
    EXPECT_EQ(onDisk(kBackupKey), R"({"v":9})");
    TemplateStore again(prefs.get());
    orvel::testing::runTask(again.load());
    EXPECT_EQ(namesOf(again), QStringList({"Two", "One"}));
}

TEST_F(TemplateStoreTest, AFullListRefusesNewTemplatesAndChangesNothing)
{
    auto store = openStore();
    for (int i = 0; i < TemplateStore::maxTemplates; ++i) {
        orvel::testing::runTask(store->add(invoice(), true, QString::number(i)));
    }
    // The newest template, since add inserts at the front.
    const QString first = store->items().first().id;
    const std::optional<QString> before = onDisk(kStoreKey);
    // Generic because add and duplicate return tasks of different types. The task is created
    // outside the try block, so the exception has to surface when the task is run; nullopt means
    // it finished without an AppException.
    auto refusal = [](auto task) -> std::optional<AppErrorCode> {
        try {
            orvel::testing::runTask(std::move(task));
        } catch (const AppException& error) {
            return error.code();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refusal(store->add(invoice(), true, "one more")), AppErrorCode::templatesFull);
    EXPECT_EQ(refusal(store->duplicate(first, "copy")), AppErrorCode::templatesFull);
    EXPECT_EQ(store->items().size(), TemplateStore::maxTemplates);
    // Going over the limit is reported by the exception alone and does not count as a failed save.
    EXPECT_FALSE(store->saveFailed());
    EXPECT_EQ(onDisk(kStoreKey), before);

    // Room again once one is gone.
    orvel::testing::runTask(store->remove(first));
    EXPECT_EQ(orvel::testing::runTask(store->add(invoice(), true, "one more")).name, "one more");
    EXPECT_EQ(store->items().size(), TemplateStore::maxTemplates);
}

TEST_F(TemplateStoreTest, AListThePreferenceFileCannotHoldIsRefusedAndEveryKeyStaysOnDisk)
{
    // An unrelated key that must survive the refused save.
    ASSERT_TRUE(orvel::testing::runTask(prefs->setString(QStringLiteral("orvel_locale"), QStringLiteral("de"))));
    auto store = openStore();
    orvel::testing::runTask(store->add(invoice(), true, "Small"));
    const std::optional<QString> before = onDisk(kStoreKey);
    TemplateDocument huge = invoice();
    // The notes alone are as long as the file limit, so with the rest of the JSON around them the
    // file cannot fit.
    huge.data = huge.data.withField("notes", QString(PreferenceStore::maxFileBytes, QLatin1Char('n')));
    // Unlike a full list, this does not throw: add completes, and the refusal shows up in
    // saveFailed and saveRefusal.
    orvel::testing::runTask(store->add(huge, true, "Huge"));
    EXPECT_TRUE(store->saveFailed());
    ASSERT_TRUE(store->saveRefusal().has_value());
    EXPECT_EQ(store->saveRefusal()->code(), AppErrorCode::preferencesFull);
    EXPECT_EQ(onDisk(kStoreKey), before);

    // A fresh preference store on the same path sees only what is on disk, not what prefs holds in
    // memory.
    PreferenceStore reloaded(path("prefs"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("orvel_locale")), QStringLiteral("de"));
    TemplateStore again(&reloaded);
    orvel::testing::runTask(again.load());
    EXPECT_EQ(namesOf(again), QStringList({"Small"}));
}

TEST(SavedTemplateJson, ReaderRefusesMissingPartsAndDefaultsTheRest)
{
    // An entry is refused when it is not an object, when its id is missing or not a string, or
    // when its document is missing or not an object. An empty document is enough.
    struct Case {
        const char* json;
        bool read;
    } cases[] = {
        {R"({"id":"a","name":"n","document":{}})", true},
        {R"({"id":"a","name":"n"})", false},
        {R"({"id":"a","name":"n","document":[]})", false},
        {R"({"id":1,"name":"n","document":{}})", false},
        {R"({"name":"n","document":{}})", false},
        {R"("text")", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SavedTemplate::fromJson(OrderedJson::parse(c.json)).has_value(), c.read) << c.json;
    }
    // Optional fields of the wrong type fall back instead of refusing the entry: a text date
    // becomes the epoch, and 2.5 uses become 0 rather than being rounded.
    const auto saved = SavedTemplate::fromJson(OrderedJson::parse(
        R"({"id":"a","name":"n","document":{},"created":"x","uses":2.5,"keepsLook":false})"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->created.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(saved->uses, 0);
    EXPECT_FALSE(saved->keepsLook);
    // Compares exact bytes, so it fixes the key order as well as the defaults that an empty
    // document is filled with. A new or reordered field has to be reflected here.
    EXPECT_EQ(saved->toJson().serialize(),
              QByteArray(R"({"id":"a","name":"n","created":0,"uses":0,"keepsLook":false,"document":{"name":"",)"
                         R"("kind":"invoice","data":{"fields":{},"items":[]},"style":{"fontFamily":)"
                         R"("BricolageGrotesque","sizeStep":"medium","accent":4280246207,"paper":"a4"}}})"));
}
