/*
 * Exercises the template store against a real temporary folder, checking both what the service
 * returns and what it leaves on disk. The fixture builds the service on the storage of its base
 * class, asks it for its folder, and can then read or overwrite the index file behind the
 * service's back. Tests either go through the service's own calls or plant an index by hand and
 * see how the next read and the next write treat it. Reads are expected to leave a bad index as it
 * is, while a write replaces it. The last test needs no store and checks the JSON form of single
 * fields and places.
 */
#include "services/signatures/sign_template_service.h"

#include "core/file_system_error.h"

#include "support/storage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Each test gets its own service and source PDF. The index helpers touch the file directly, so a
// test can put it in states the service would not write itself.
class SignTemplateServiceTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, as the service is built on its storage, and the folder
        // is known only once the service exists.
        StorageTest::SetUp();
        service = std::make_unique<SignTemplateService>(storage.get());
        folder = runTask(service->folder());
        source = path("outside/Lease 2024.pdf");
        touch(source, "%PDF-1.4 lease");
    }

    QString index() const { return QDir(folder).filePath(QStringLiteral("templates.json")); }
    // An index that can't be opened reads as empty bytes, so a comparison with expected content
    // fails instead of the helper.
    QByteArray indexBytes() const
    {
        QFile f(index());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void writeIndex(const QByteArray& bytes) const
    {
        QFile f(index());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    // An index entry whose PDF copy exists, with one change applied.
    QJsonObject entry(const QString& id, QJsonObject changes = {}) const
    {
        // These defaults make an entry that reads. A test changes one member at a time, so a
        // refusal can be put down to that member.
        QJsonObject e{{"id", id},
                      {"name", "T" + id},
                      {"fileName", "a.pdf"},
                      {"roles", QJsonArray{"Signer"}},
                      {"ordered", false},
                      {"fields", QJsonArray{}},
                      {"createdAt", QStringLiteral("2025-01-01T10:00:00.000Z")}};
        // An undefined value takes the member out, while a null one is stored as null; the two are
        // different cases for the reader.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isUndefined()) {
                e.remove(it.key());
            } else {
                e.insert(it.key(), it.value());
            }
        }
        // The id is taken from the finished entry, since a change may have replaced it. Ids that
        // are empty, hold a separator or are dots get no PDF, because the path built from them
        // would not be a folder of its own directly under the templates folder.
        const QString id2 = e.value("id").toString();
        if (!id2.contains('/') && !id2.contains('\\') && id2 != "." && id2 != ".." && !id2.isEmpty()) {
            touch(QDir(folder).filePath(id2 + "/a.pdf"));
        }
        return e;
    }
    QStringList ids(const QList<SignTemplate>& list) const
    {
        QStringList out;
        for (const SignTemplate& t : list) {
            out << t.id;
        }
        return out;
    }

    std::unique_ptr<SignTemplateService> service;
    QString folder;
    QString source;
};

// The blank name falls back to the source's file name without its suffix, and the blank second
// role becomes its position counted from one, "2". Names with spaces around them are trimmed.
TEST_F(SignTemplateServiceTest, SaveCopiesThePdfAndNamesAndRolesFollowTheRules)
{
    SignField field;
    field.recipient = 1;
    field.kind = SignFieldKind::text;
    field.page = 2;
    field.x = 0.1;
    field.y = 0.2;
    field.w = 0.3;
    field.h = 0.05;
    field.required = false;
    field.label = QStringLiteral("  Flat number ");
    const SignTemplate saved =
        runTask(service->save({field}, QStringLiteral("   "), true, source, {"Tenant", "", "  Landlord "}));
    EXPECT_EQ(saved.name, "Lease 2024");
    EXPECT_EQ(saved.roles, (QStringList{"Tenant", "2", "Landlord"}));
    EXPECT_EQ(saved.fileName, "Lease 2024.pdf");
    EXPECT_EQ(saved.pdfPath, QDir(folder).filePath(saved.id + "/Lease 2024.pdf"));
    EXPECT_TRUE(QFileInfo(saved.pdfPath).isFile());
    bool digits = false;
    // The id must read as a whole number. A failed conversion gives 0, so it misses the bound as
    // well as leaving the flag false.
    EXPECT_GT(saved.id.toLongLong(&digits), 1'600'000'000'000'000LL);
    EXPECT_TRUE(digits);

    // The index is compact, its members in their order, the label cleaned.
    const QByteArray bytes = indexBytes();
    EXPECT_FALSE(bytes.contains('\n'));
    const QString text = QString::fromUtf8(bytes);
    const QStringList order{"\"id\"", "\"name\"", "\"fileName\"", "\"roles\"", "\"ordered\"", "\"fields\"", "\"createdAt\""};
    // A key that is missing gives -1 and can't come after the one before it, so this loop also
    // catches any absent key after the first.
    for (int i = 1; i < order.size(); ++i) {
        EXPECT_LT(text.indexOf(order[i - 1]), text.indexOf(order[i])) << order[i].toStdString();
    }
    EXPECT_TRUE(text.contains("\"label\":\"Flat number\"")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("\"createdAt\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\"")))
        << text.toStdString();

    // Listing goes back through the written index, so these checks cover the whole round trip of a
    // field.
    const QList<SignTemplate> listed = runTask(service->list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, "Lease 2024");
    EXPECT_TRUE(listed[0].ordered);
    ASSERT_EQ(listed[0].fields.size(), 1);
    EXPECT_EQ(listed[0].fields[0].kind, SignFieldKind::text);
    EXPECT_EQ(listed[0].fields[0].recipient, 1);
    EXPECT_FALSE(listed[0].fields[0].required);
    EXPECT_EQ(listed[0].fields[0].label, QStringLiteral("Flat number"));
    // Compared in milliseconds, as the index keeps just three digits of the second's fraction.
    EXPECT_EQ(listed[0].createdAt.toMSecsSinceEpoch(), saved.createdAt.toMSecsSinceEpoch());
}

TEST_F(SignTemplateServiceTest, MalformedEntriesAreSkippedAndTheFirstOfAnIdCounts)
{
    // The value is a plain JSON value and not an object, so that an entry of the wrong type can be
    // listed too.
    struct Case {
        const char* why;
        QJsonValue value;
    };
    const QList<Case> ignored{
        {"not an object", QJsonValue(QStringLiteral("x"))},
        {"slash in the id", entry("a/b")},
        {"backslash in the id", entry("a\\b")},
        {"two dots", entry("..")},
        {"one dot", entry(".")},
        {"empty id", entry("")},
        {"slash in the file name", entry("7", {{"fileName", "x/a.pdf"}})},
        {"empty roles", entry("8", {{"roles", QJsonArray{}}})},
        {"a role that is no text", entry("9", {{"roles", QJsonArray{1}}})},
        {"a field without page", entry("10", {{"fields", QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}}}})},
        {"name no text", entry("11", {{"name", 3}})},
    };
    QJsonArray all;
    for (const Case& c : ignored) {
        all.append(c.value);
        // Each bad entry is also parsed alone, which names the culprit; the list below would only
        // show that something slipped through.
        EXPECT_FALSE(SignTemplate::tryParse(c.value, folder)) << c.why;
    }
    all.append(entry("1", {{"name", "first"}}));
    // Same id as the entry before it, so only the name tells which of the two was kept.
    all.append(entry("1", {{"name", "second"}}));
    // A null date does not cost the entry its place: it reads as the epoch, 0 ms, and so sorts
    // last.
    all.append(entry("22", {{"createdAt", QJsonValue()}}));
    all.append(entry("333", {{"createdAt", "2025-01-05T10:00:00.123456Z"}}));
    writeIndex(QJsonDocument(all).toJson());

    const QList<SignTemplate> listed = runTask(service->list());
    // Newest first: 5 January, then 1 January, then the entry dated at the epoch.
    EXPECT_EQ(ids(listed), (QStringList{"333", "1", "22"}));
    EXPECT_EQ(listed[1].name, "first");
    EXPECT_EQ(listed[2].createdAt.toMSecsSinceEpoch(), 0);

    // The next write keeps only what reads, once per id.
    runTask(service->rename(listed[1], QStringLiteral("renamed")));
    const QJsonArray written = QJsonDocument::fromJson(indexBytes()).array();
    // Of the 15 entries planted, 11 don't read and one repeats an id, which leaves 3.
    EXPECT_EQ(written.size(), 3);
}

TEST_F(SignTemplateServiceTest, ADamagedIndexIsSetAsideBeforeAFreshOneIsWritten)
{
    // Two kinds of damage: JSON that parses but is no array, and an array cut off in the middle.
    for (const QByteArray& damaged : {QByteArray("{}"), QByteArray("[{\"id\": ")}) {
        writeIndex(damaged);
        EXPECT_TRUE(runTask(service->list()).isEmpty());
        EXPECT_EQ(indexBytes(), damaged) << "reading alone changes nothing";
        runTask(service->save({}, QStringLiteral("New"), false, source, {"A"}));
        EXPECT_EQ(runTask(service->list()).size(), 1);
        // Clears the saved template and the index set aside, so the next round starts from
        // nothing. The folder is made again because writing the index does not create it.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    // Both damaged indexes are still there when a second one was set aside.
    writeIndex("{}");
    runTask(service->save({}, QStringLiteral("One"), false, source, {"A"}));
    writeIndex("nonsense");
    runTask(service->save({}, QStringLiteral("Two"), false, source, {"A"}));
    // The first name was taken by the time the second index was set aside, so that one got a
    // number and did not overwrite the first.
    QFile first(index() + ".damaged");
    QFile second(index() + ".damaged.1");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "{}");
    EXPECT_EQ(second.readAll(), "nonsense");
}

TEST_F(SignTemplateServiceTest, AMissingPdfIsFlaggedAndSurvivesTheNextSave)
{
    const SignTemplate gone = runTask(service->save({}, QStringLiteral("Gone"), false, source, {"A"}));
    // Only the PDF goes; the template's folder and its index entry stay.
    QFile::remove(gone.pdfPath);
    EXPECT_TRUE(runTask(service->list()).isEmpty());
    // This save rewrites the index while one entry is hidden from the plain list. Writing back
    // just the listed templates would lose it.
    runTask(service->save({}, QStringLiteral("Kept"), false, source, {"A"}));
    const QList<SignTemplate> all = runTask(service->listAll());
    ASSERT_EQ(all.size(), 2);
    // The newer template comes first, so the one without its PDF is second.
    EXPECT_EQ(all[1].name, "Gone");
    EXPECT_TRUE(all[1].pdfMissing);
    EXPECT_FALSE(all[0].pdfMissing);
    EXPECT_EQ(runTask(service->list()).size(), 1);
}

// Both renames are given the template as it was first saved, with its old name, so the entry must
// be found by id.
TEST_F(SignTemplateServiceTest, RenameAndRemoveWorkOnTheIdAndSurviveARestart)
{
    const SignTemplate a = runTask(service->save({}, QStringLiteral("A"), false, source, {"A"}));
    const SignTemplate b = runTask(service->save({}, QStringLiteral("B"), false, source, {"A"}));
    runTask(service->rename(a, QStringLiteral("   ")));
    runTask(service->rename(a, QStringLiteral(" Renamed ")));
    runTask(service->remove(b));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(b.id)));
    // Renaming changes the index entry alone; the PDF keeps the path it was saved under.
    EXPECT_TRUE(QFileInfo(a.pdfPath).isFile());

    // A second service on the same storage shares no memory with the first, so what it lists comes
    // from disk.
    SignTemplateService again(storage.get());
    const QList<SignTemplate> listed = runTask(again.list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, a.id);
    EXPECT_EQ(listed[0].name, "Renamed");
}

TEST_F(SignTemplateServiceTest, AFailedCopyLeavesNoFolderAndNoEntry)
{
    EXPECT_THROW(runTask(service->save({}, QStringLiteral("X"), false, path("outside/none.pdf"), {"A"})), FileSystemError);
    EXPECT_TRUE(runTask(service->listAll()).isEmpty());
    // Checked on disk as well, since a leftover folder without an index entry would not show in
    // the list.
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

// Links planted in the Templates folder: at the index, at the name the index
// used to be staged at, in a template's place and inside a template's folder.
// What they point at is never written or removed; the index ends up a regular file.
TEST_F(SignTemplateServiceTest, PlantedLinksAreNeitherWrittenThroughNorFollowedByRemovals)
{
    const QString outside = path("outside/victims");
    touch(outside + "/index.json", "outside index");
    touch(outside + "/staging.json", "outside staging");
    touch(outside + "/folder/keep.pdf", "outside pdf");
    touch(outside + "/inner/keep.pdf", "outside inner pdf");
    // A file that was deleted reads as empty, so the comparisons below notice removal as well as
    // overwriting.
    const auto read = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto outsideIntact = [&] {
        EXPECT_EQ(read(outside + "/index.json"), "outside index");
        EXPECT_EQ(read(outside + "/staging.json"), "outside staging");
        EXPECT_EQ(read(outside + "/folder/keep.pdf"), "outside pdf");
        EXPECT_EQ(read(outside + "/inner/keep.pdf"), "outside inner pdf");
    };
    const struct {
        const char* why;
        QString link;
        QString to;
    } plants[] = {
        {"a link at the index", index(), outside + "/index.json"},
        {"a link at the old staging name", index() + ".tmp", outside + "/staging.json"},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.why);
        // A link can't be created where a file already exists, and the second round should start
        // without an index.
        QFile::remove(index());
        ASSERT_TRUE(QFile::link(plant.to, plant.link));
        runTask(service->save({}, QStringLiteral("T"), false, source, {"A"}));
        outsideIntact();
        EXPECT_FALSE(QFileInfo(index()).isSymLink());
        EXPECT_TRUE(QFileInfo(index()).isFile());
        // In the first round this path is the index itself, by now a regular file; in the second
        // it is the staging link.
        QFile::remove(plant.link);
    }

    // A template whose folder was swapped for a link, and one whose folder holds a linked folder.
    const SignTemplate swapped = runTask(service->save({}, QStringLiteral("Swapped"), false, source, {"A"}));
    const SignTemplate holding = runTask(service->save({}, QStringLiteral("Holding"), false, source, {"A"}));
    const QString swappedFolder = QDir(folder).filePath(swapped.id);
    // The real folder must go first to free its name for the link.
    ASSERT_TRUE(QDir(swappedFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(outside + "/folder", swappedFolder));
    const QString holdingFolder = QDir(folder).filePath(holding.id);
    ASSERT_TRUE(QFile::link(outside + "/inner", holdingFolder + "/inner"));
    for (const SignTemplate& templ : {swapped, holding}) {
        SCOPED_TRACE(templ.name.toStdString());
        runTask(service->remove(templ));
        const QFileInfo gone(QDir(folder).filePath(templ.id));
        // Both checks are needed: exists() follows a link, so it would be false for a link left
        // behind with its target gone.
        EXPECT_FALSE(gone.exists() || gone.isSymLink());
        outsideIntact();
    }
}

// The index is read under a cap: a larger one counts as damaged, so it is
// neither read whole nor kept as the index, but set aside before a fresh one.
TEST_F(SignTemplateServiceTest, AnIndexOverItsCapIsSetAsideLikeADamagedOne)
{
    const QByteArray one = QJsonDocument(QJsonArray{entry("5")}).toJson(QJsonDocument::Compact);
    writeIndex(one);
    ASSERT_EQ(runTask(service->list()).size(), 1);
    // Valid JSON, padded past the cap.
    QByteArray oversized = one;
    // The spaces go in right after the opening bracket, where JSON allows them. Adding cap + 1 -
    // size bytes to the original size gives exactly one byte over the cap, so only the length can
    // be the reason for refusal.
    oversized.insert(1, QByteArray(SignTemplateService::maxIndexBytes + 1 - one.size(), ' '));
    ASSERT_EQ(oversized.size(), SignTemplateService::maxIndexBytes + 1);
    writeIndex(oversized);
    EXPECT_TRUE(runTask(service->list()).isEmpty());
    EXPECT_EQ(indexBytes().size(), oversized.size()) << "reading alone changes nothing";
    runTask(service->save({}, QStringLiteral("New"), false, source, {"A"}));
    // The full size shows that the index was set aside whole and not cut at the cap.
    EXPECT_EQ(QFileInfo(index() + ".damaged").size(), oversized.size());
    const QList<SignTemplate> listed = runTask(service->list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, "New");
    // At the cap it still reads.
    writeIndex(oversized.remove(1, 1));
    // With one space less the file is exactly at the cap. It replaced the fresh index, so the one
    // template listed is the planted entry again.
    EXPECT_EQ(runTask(service->list()).size(), 1);
}

TEST(SignFieldJson, WritesItsMembersInOrderAndReadsLeniently)
{
    SignField field;
    field.kind = SignFieldKind::checkbox;
    field.x = 0.5;
    // Ten characters over what is written: the label comes out cut to 60.
    field.label = QString(70, QLatin1Char('a'));
    const QString text = QString::fromUtf8(field.toJson().serialize());
    EXPECT_TRUE(text.startsWith("{\"recipient\":0,\"kind\":\"checkbox\",\"page\":0,\"x\":0.5,")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"required\":true,\"label\":\"" + QString(60, QLatin1Char('a')) + "\"}")) << text.toStdString();

    // An unknown kind falls back to a signature, a page of 1.9 is cut to 1 and not rounded to 2,
    // and a missing "required" counts as true.
    const std::optional<SignField> read = SignField::fromJson(
        QJsonObject{{"kind", "nonsense"}, {"page", 1.9}, {"x", 0}, {"y", 0}, {"w", 0.1}, {"h", 0.1}, {"id", "f1"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, SignFieldKind::signature);
    EXPECT_EQ(read->page, 1);
    EXPECT_EQ(read->id, QStringLiteral("f1"));
    EXPECT_TRUE(read->required);

    const SignaturePlace place{2, 0.25, 0.5, 0.3, 1};
    // The page is written as an integer and the height as a double, which keeps its ".0" even when
    // whole.
    EXPECT_EQ(place.toJson().serialize(), "{\"page\":2,\"x\":0.25,\"y\":0.5,\"w\":0.3,\"h\":1.0}");
}

} // namespace
