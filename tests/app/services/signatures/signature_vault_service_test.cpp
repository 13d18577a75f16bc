/*
 * Runs the signature vault on the fixture's storage and preference store and checks that three
 * things agree: the record texts in the preferences, the image files in the Signatures folder and
 * the change counter. Tests mostly act through add and the vault's own calls, wait for each task
 * with runTask, then compare listed with stored. The two can differ on purpose, since a record
 * without its image, an unreadable record or another owner's record stays stored but is not
 * listed. Order matters throughout: the first item of a type takes the default flag, and records
 * keep their stored order while the list is sorted.
 */
#include "services/signatures/signature_vault_service.h"

#include "core/app_exception.h"
#include "core/file_system_error.h"
#include "core/operation_error.h"

#include "support/storage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Gives each test a vault and a small source image kept outside the vault's folder, so a test can
// tell the caller's file from the vault's copy.
class SignatureVaultServiceTest : public orvel::testing::StorageTest {
protected:
    // The base SetUp has to come first, as the vault is built from its storage and prefs. The
    // outside folder is made before the save because QImage does not create folders.
    void SetUp() override
    {
        StorageTest::SetUp();
        vault = std::make_unique<SignatureVaultService>(storage.get(), prefs.get());
        source = path("outside/pad.png");
        QDir().mkpath(path("outside"));
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        image.setPixel(10, 10, 0xFF111111);
        image.save(source);
    }

    // The raw record texts in stored order, hidden and unreadable ones included. A key that was
    // not set yet reads as an empty list.
    QStringList stored() const
    {
        return prefs->getStringList(QString::fromLatin1(SignatureVaultService::preferenceKey)).value_or(QStringList{});
    }
    // Writes the texts straight to the preferences, past the vault, so a test can plant records
    // that add would not produce.
    void store(const QStringList& texts)
    {
        runTask(prefs->setStringList(QString::fromLatin1(SignatureVaultService::preferenceKey), texts));
    }
    SignatureAsset add(const QString& name, SignatureAssetType type = SignatureAssetType::signature)
    {
        return runTask(vault->add(source, name, type));
    }
    QList<SignatureAsset> listed(std::optional<SignatureAssetType> type = std::nullopt)
    {
        return runTask(vault->list(type));
    }
    // Names in list order with a star on each default, so one comparison checks order and flags
    // together: a default Ada before a plain Second gives "Ada*", "Second".
    static QStringList namesOf(const QList<SignatureAsset>& assets)
    {
        QStringList names;
        for (const SignatureAsset& asset : assets) {
            names << asset.name + (asset.isDefault ? QStringLiteral("*") : QString());
        }
        return names;
    }
    QString folder() const { return QDir(storage->privateRoot()).filePath(QStringLiteral("Signatures")); }
    // The counter belongs to the class and not to one vault, so tests compare it with a value
    // taken just before the call instead of expecting a fixed number.
    int changes() const { return SignatureVaultService::changes().value(); }

    std::unique_ptr<SignatureVaultService> vault;
    QString source;
};

TEST_F(SignatureVaultServiceTest, AddCopiesTheImageStoresTheRecordAndMakesTheFirstOfATypeItsDefault)
{
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature)), std::nullopt);
    const int before = changes();
    const SignatureAsset first = add(QStringLiteral("  Ada  "));
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(first.name, "Ada");
    EXPECT_TRUE(first.isDefault);
    // Digits only, at least sixteen of them. The same id is part of the image's file name, as the
    // next check shows.
    EXPECT_TRUE(first.id.contains(QRegularExpression(QStringLiteral("^[0-9]{16,}$")))) << first.id.toStdString();
    EXPECT_EQ(first.filePath, QDir(folder()).filePath(QStringLiteral("signature_") + first.id + QStringLiteral(".png")));
    EXPECT_TRUE(QFileInfo(first.filePath).isFile());
    EXPECT_TRUE(QFileInfo(source).isFile()) << "the caller keeps its file";
    // Stored in the stored-path form, keys in their order.
    ASSERT_EQ(stored().size(), 1);
    // Compared as raw text because QJsonObject sorts its keys, so parsing the record would hide
    // the order they were written in. The path here is relative to the private root, while the
    // asset handed back carries the full path.
    EXPECT_TRUE(stored().first().startsWith(QStringLiteral("{\"id\":\"") + first.id + QStringLiteral("\",\"name\":\"Ada\",\"filePath\":\"private:Signatures/signature_")))
        << stored().first().toStdString();
    EXPECT_TRUE(stored().first().endsWith(QStringLiteral(",\"isDefault\":true}")));

    const SignatureAsset second = add(QStringLiteral("Second"));
    EXPECT_FALSE(second.isDefault);
    EXPECT_NE(second.id, first.id);
    // Initials become the default of their own type and leave signatures alone.
    const SignatureAsset initials = add(QStringLiteral("AL"), SignatureAssetType::initials);
    EXPECT_TRUE(initials.isDefault);
    EXPECT_TRUE(QFileInfo(initials.filePath).fileName().startsWith(QStringLiteral("initials_")));
    // AL and Ada are both defaults, so the newer AL leads; Second comes last though it was added
    // after Ada.
    EXPECT_EQ(namesOf(listed()), (QStringList{"AL*", "Ada*", "Second"}));
    EXPECT_EQ(namesOf(listed(SignatureAssetType::signature)), (QStringList{"Ada*", "Second"}));
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature))->id, first.id);
}

// A name that is empty after trimming is replaced by a label, which depends on the type asked for.
TEST_F(SignatureVaultServiceTest, BlankNamesTakeTheTypesLabel)
{
    EXPECT_EQ(add(QStringLiteral("   ")).name, "Signature");
    EXPECT_EQ(add(QString(), SignatureAssetType::initials).name, "Initials");
}

TEST_F(SignatureVaultServiceTest, ListsDefaultsFirstThenNewestFirst)
{
    add(QStringLiteral("one"));
    add(QStringLiteral("two"));
    add(QStringLiteral("three"));
    // The oldest item leads only because being first made it the default; the other two run from
    // new to old.
    EXPECT_EQ(namesOf(listed()), (QStringList{"one*", "three", "two"}));
}

TEST_F(SignatureVaultServiceTest, RenameTrimsAndABlankNameChangesNothing)
{
    const SignatureAsset asset = add(QStringLiteral("old"));
    int before = changes();
    runTask(vault->rename(asset, QStringLiteral("  new name ")));
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(namesOf(listed()), (QStringList{"new name*"}));
    const QStringList texts = stored();
    before = changes();
    // Spaces and a tab trim to nothing, so the call ends without an error, without a new record
    // text and without a step of the counter, which would make listeners reload for no change.
    runTask(vault->rename(asset, QStringLiteral("  \t ")));
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(stored(), texts);
}

TEST_F(SignatureVaultServiceTest, SetDefaultLeavesOneDefaultPerType)
{
    const SignatureAsset a = add(QStringLiteral("a"));
    const SignatureAsset b = add(QStringLiteral("b"));
    add(QStringLiteral("i"), SignatureAssetType::initials);
    // The flag moves from a to b, and the initials keep theirs because defaults are counted per
    // type.
    runTask(vault->setDefault(b));
    EXPECT_EQ(namesOf(listed()), (QStringList{"i*", "b*", "a"}));
    runTask(vault->setDefault(a));
    EXPECT_EQ(namesOf(listed(SignatureAssetType::signature)), (QStringList{"a*", "b"}));
    EXPECT_EQ(namesOf(listed(SignatureAssetType::initials)), (QStringList{"i*"}));
}

TEST_F(SignatureVaultServiceTest, DeletingTheDefaultHandsItToTheFirstStoredOfItsTypeEvenWithoutImage)
{
    const SignatureAsset a = add(QStringLiteral("a"));
    const SignatureAsset b = add(QStringLiteral("b"));
    const SignatureAsset c = add(QStringLiteral("c"));
    add(QStringLiteral("i"), SignatureAssetType::initials);
    // The image goes before a is removed, so the hand-over meets a record that is stored but not
    // listed.
    QFile::remove(b.filePath);
    runTask(vault->remove(a));
    EXPECT_FALSE(QFileInfo::exists(a.filePath));
    // b (stored first) got the flag though its image is gone: only c is listed.
    EXPECT_EQ(namesOf(listed(SignatureAssetType::signature)), (QStringList{"c"}));
    // The flag sits on the hidden b, so no listed signature has it; the vault then falls back to a
    // signature that can be shown, which is c.
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature))->id, c.id);
    ASSERT_EQ(stored().size(), 3);
    // With a gone, b is the first stored record, ahead of c and the initials.
    EXPECT_TRUE(SignatureAsset::tryParse(stored().at(0))->isDefault);
    // Deleting an item that is not the default changes no flag.
    runTask(vault->remove(c));
    // Only b is left of its type and it still has no image, so the list is empty although the
    // record remains.
    EXPECT_TRUE(listed(SignatureAssetType::signature).isEmpty());
    EXPECT_EQ(namesOf(listed()), (QStringList{"i*"}));
}

TEST_F(SignatureVaultServiceTest, AMissingImageHidesTheItemButKeepsItsRecordThroughLaterWrites)
{
    const SignatureAsset gone = add(QStringLiteral("gone"));
    const SignatureAsset kept = add(QStringLiteral("kept"));
    QFile::remove(gone.filePath);
    EXPECT_EQ(namesOf(listed()), (QStringList{"kept"}));
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature))->id, kept.id);
    // Renaming one item writes the whole list again. If that write started from the listed items
    // instead of the stored ones, the hidden record would be lost here.
    runTask(vault->rename(kept, QStringLiteral("still here")));
    ASSERT_EQ(stored().size(), 2);
    const auto record = SignatureAsset::tryParse(stored().first());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, gone.id);
    EXPECT_TRUE(record->isDefault);
    // The image coming back brings the item back, default flag and all.
    QFile::copy(source, gone.filePath);
    EXPECT_EQ(namesOf(listed()), (QStringList{"gone*", "still here"}));
}

TEST_F(SignatureVaultServiceTest, UnreadableRecordsAreNotListedAndSurviveEveryWrite)
{
    // Four ways to be unreadable: no JSON at all, JSON that is not an object, an object without a
    // path, and an id that is a number instead of a text.
    const QStringList bad = {
        QStringLiteral("not json"),
        QStringLiteral("[1,2]"),
        QStringLiteral("{\"id\":\"7\",\"name\":\"no path\"}"),
        QStringLiteral("{\"id\":7,\"name\":\"number id\",\"filePath\":\"private:Signatures/x.png\"}"),
    };
    store(bad);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(vault->unreadableRecords(), 4);
    const SignatureAsset asset = add(QStringLiteral("new"));
    // None of them counted as an item of its type.
    EXPECT_TRUE(asset.isDefault);
    runTask(vault->rename(asset, QStringLiteral("renamed")));
    runTask(vault->setDefault(asset));
    // The bad texts keep their places and their exact wording at the front, with the new record
    // behind them.
    EXPECT_EQ(stored().mid(0, 4), bad);
    EXPECT_EQ(namesOf(listed()), (QStringList{"renamed*"}));
    runTask(vault->remove(asset));
    EXPECT_EQ(stored(), bad);
}

TEST_F(SignatureVaultServiceTest, ReadsRecordsLeniently)
{
    // The second case has an unknown type, which reads as a signature, and the text "true" as its
    // flag, which is not taken as true; neither is the number 1 in the third. Fractions of a
    // second with six digits are still read.
    const struct {
        const char* json;
        SignatureAssetType type;
        bool isDefault;
        bool createdRead;
    } cases[] = {
        {R"({"id":"1","name":"n","filePath":"f","type":"initials","createdAt":"2024-03-05T10:20:30","isDefault":true})",
         SignatureAssetType::initials, true, true},
        {R"({"id":"1","name":"n","filePath":"f","type":"stamp","createdAt":"2024-03-05T10:20:30.123456","isDefault":"true"})",
         SignatureAssetType::signature, false, true},
        {R"({"id":"1","name":"n","filePath":"f","createdAt":"yesterday","isDefault":1})", SignatureAssetType::signature,
         false, false},
        {R"({"id":"1","name":"n","filePath":"f"})", SignatureAssetType::signature, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto asset = SignatureAsset::tryParse(QString::fromUtf8(c.json));
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->type, c.type);
        EXPECT_EQ(asset->isDefault, c.isDefault);
        if (c.createdRead) {
            EXPECT_EQ(asset->createdAt.date(), QDate(2024, 3, 5));
            EXPECT_EQ(asset->createdAt.time().hour(), 10);
        } else {
            // A date that is missing or unreadable becomes the time of reading, so the check
            // allows a minute around now.
            EXPECT_LT(qAbs(asset->createdAt.secsTo(QDateTime::currentDateTime())), 60);
        }
    }
}

TEST_F(SignatureVaultServiceTest, WritesTimesWithoutZoneAndMillisecondsOnlyWhenSet)
{
    SignatureAsset asset;
    asset.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(asset.toMap().value(QStringLiteral("createdAt")).toString(), "2024-01-02T03:04:05");
    asset.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 60));
    // Sixty milliseconds are written with three digits, as .060, and reading the text back must
    // give the same moment.
    EXPECT_EQ(asset.toMap().value(QStringLiteral("createdAt")).toString(), "2024-01-02T03:04:05.060");
    const auto back = SignatureAsset::tryParse(asset.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->createdAt, asset.createdAt);
}

TEST_F(SignatureVaultServiceTest, AFailedRecordWriteFailsTheAddAndRemovesTheCopy)
{
    add(QStringLiteral("first"));
    // The store cannot replace its file once its folder is a plain file.
    QDir(path("prefs")).removeRecursively();
    QFile blocker(path("prefs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int before = changes();
    try {
        add(QStringLiteral("second"));
        FAIL() << "the add should fail";
    } catch (const OperationError& error) {
        EXPECT_EQ(error.message(), "Could not save local records.");
    }
    EXPECT_EQ(changes(), before);
    // The one file left is the image of the first item, so the copy made for the failed add is
    // gone, and the counter did not move either.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

TEST_F(SignatureVaultServiceTest, AMissingSourceFailsWithTheFileErrorAndStoresNothing)
{
    EXPECT_THROW(runTask(vault->add(path("outside/none.png"), QStringLiteral("x"), SignatureAssetType::signature)),
                 FileSystemError);
    EXPECT_TRUE(stored().isEmpty());
    // Hidden files are looked for too, so a half-made copy under a dotted name would also fail the
    // test.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SignatureVaultServiceTest, WritesQueuedTogetherAreNeitherLostNorInterleaved)
{
    // All three adds are requested before the first is waited for. If two of them read the same
    // old list, the later write would drop the other's record or give both the default flag.
    auto a = vault->add(source, QStringLiteral("a"), SignatureAssetType::signature);
    auto b = vault->add(source, QStringLiteral("b"), SignatureAssetType::signature);
    auto c = vault->add(source, QStringLiteral("c"), SignatureAssetType::initials);
    const SignatureAsset first = runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    auto renaming = vault->rename(first, QStringLiteral("A"));
    // This asset still carries the old name "a". The result "A*" shows that setting the default
    // changes the flag on the stored record and does not write the caller's copy back over the
    // rename.
    auto defaulting = vault->setDefault(first);
    runTask(std::move(renaming));
    runTask(std::move(defaulting));
    EXPECT_EQ(namesOf(listed()), (QStringList{"c*", "A*", "b"}));
}

TEST_F(SignatureVaultServiceTest, RestorePutsBackUnknownItemsWithTheirFlagsAndSkipsKnownIds)
{
    const SignatureAsset mine = add(QStringLiteral("mine"));
    SignatureAsset backup;
    backup.id = QStringLiteral("1000");
    backup.name = QStringLiteral("from backup");
    backup.type = SignatureAssetType::signature;
    backup.createdAt = QDateTime(QDate(2020, 1, 1), QTime(8, 0));
    backup.isDefault = true;
    // The path of a restored item may point anywhere. The image has to land in the vault's own
    // folder, and the stored path is rewritten to match.
    backup.filePath = QStringLiteral("../../escape/signature_1000.png");
    runTask(vault->restoreAsset(backup, source));
    const QString restored = QDir(folder()).filePath(QStringLiteral("signature_1000.png"));
    EXPECT_TRUE(QFileInfo(restored).isFile());
    EXPECT_FALSE(QFileInfo::exists(path("escape/signature_1000.png")));
    // Two defaults after a restore: the newer one comes first.
    EXPECT_EQ(namesOf(listed()), (QStringList{"mine*", "from backup*"}));
    const int before = changes();
    SignatureAsset again = backup;
    again.name = QStringLiteral("other");
    // The id 1000 is already stored, so the call must return before it touches the image; the
    // missing source would make it fail otherwise.
    runTask(vault->restoreAsset(again, path("outside/none.png")));
    EXPECT_EQ(changes(), before);
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(SignatureAsset::tryParse(stored().at(1))->filePath, "private:Signatures/signature_1000.png");
    EXPECT_EQ(mine.name, "mine");
}

TEST_F(SignatureVaultServiceTest, RemoveDeletesTheStoredImageAndNothingOutsideTheVaultFolder)
{
    const SignatureAsset asset = add(QStringLiteral("a"));
    SignatureAsset forged = asset;
    // The asset passed in names a file outside the vault. The record is found by its id and the
    // image deleted is the vault's own, so the caller's file survives.
    forged.filePath = source;
    runTask(vault->remove(forged));
    EXPECT_TRUE(QFileInfo(source).isFile());
    EXPECT_FALSE(QFileInfo::exists(asset.filePath));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(SignatureVaultServiceTest, AFullVaultRefusesNewItemsAndRestoresNothingMore)
{
    QStringList texts;
    // One record short of the limit; the unreadable text added after the loop fills the last
    // place.
    for (int i = 0; i < SignatureVaultService::maxRecords - 1; ++i) {
        SignatureAsset asset;
        asset.id = QString::number(1000 + i);
        asset.name = QStringLiteral("kept %1").arg(i);
        asset.filePath = QStringLiteral("private:Signatures/signature_%1.png").arg(asset.id);
        texts << asset.toJson();
    }
    texts << QStringLiteral("{not a record"); // kept as it stands, so it counts
    store(texts);
    SignatureAsset backup;
    backup.id = QStringLiteral("5");
    backup.name = QStringLiteral("from backup");
    backup.filePath = QStringLiteral("signature_5.png");
    // With the vault full, a restore ends quietly and stores nothing, while the add below fails
    // with signaturesFull.
    runTask(vault->restoreAsset(backup, source));
    try {
        add(QStringLiteral("one more"));
        FAIL() << "the add should fail";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code(), AppErrorCode::signaturesFull);
    }
    EXPECT_EQ(stored(), texts);
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Room again once one is gone.
    texts.removeLast();
    // Dropping the unreadable text leaves one place free, and the add takes it, which brings the
    // count exactly to the limit.
    store(texts);
    EXPECT_EQ(add(QStringLiteral("one more")).name, "one more");
    EXPECT_EQ(stored().size(), SignatureVaultService::maxRecords);
}

TEST_F(SignatureVaultServiceTest, AnAddThePreferenceFileCannotHoldFailsWithItsErrorAndKeepsEveryKey)
{
    const SignatureAsset first = add(QStringLiteral("first"));
    // The file a few bytes short of its cap: no new record fits.
    runTask(prefs->flush());
    // A file that does not exist yet counts as two bytes, the size of an empty JSON object.
    const qint64 used = QFileInfo(prefs->filePath()).exists() ? QFileInfo(prefs->filePath()).size() : 2;
    // Leaves about 40 bytes free. The path of a new record alone needs 49: 29 for the folder and
    // prefix, at least 16 for the id and 4 for the ending.
    const QString padding(PreferenceStore::maxFileBytes - used - qint64(sizeof(R"(,"padding":"")")) - 40,
                          QLatin1Char('p'));
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("padding"), padding)));
    try {
        add(QStringLiteral("second"));
        FAIL() << "the add should fail";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code(), AppErrorCode::preferencesFull);
    }
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(first.filePath).fileName()});
    runTask(prefs->flush());
    // A second store opened on the same folder reads what reached the disk, not what the first one
    // holds in memory. Both the padding and the first record must be there.
    PreferenceStore reloaded(path("prefs"));
    EXPECT_EQ(reloaded.getString(QStringLiteral("padding")), padding);
    EXPECT_EQ(reloaded.getStringList(QString::fromLatin1(SignatureVaultService::preferenceKey)).value_or(QStringList{}).size(), 1);
}

TEST_F(SignatureVaultServiceTest, EachAccountSeesItsOwnItemsAndTheComputersOnlyAfterSayingYes)
{
    std::optional<QString> user;
    // The vault asks for the user through this function, so changing the variable switches the
    // account while the vault stays the same. An empty value means signed out.
    vault->currentUser = [&user] { return user; };
    // A record stored before items had owners is the computer's.
    store({QStringLiteral(R"({"id":"1000","name":"Old","filePath":"private:Signatures/signature_1000.png",)"
                          R"("type":"signature","createdAt":"2024-01-02T03:04:05","isDefault":true})")});
    QDir().mkpath(folder());
    ASSERT_TRUE(QFile::copy(source, QDir(folder()).filePath(QStringLiteral("signature_1000.png"))));
    const SignatureAsset computer = add(QStringLiteral("Made signed out"), SignatureAssetType::initials);
    EXPECT_EQ(computer.ownerId, std::nullopt);
    EXPECT_TRUE(computer.isDefault);

    user = QStringLiteral("ada");
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature)), std::nullopt);
    // The first item of an account is its default, beside the computer's.
    const SignatureAsset ada = add(QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(ada.ownerId, QStringLiteral("ada"));
    EXPECT_TRUE(ada.isDefault);
    EXPECT_EQ(namesOf(listed()), QStringList{"Ada Lovelace*"});
    // Ada has not answered yet and the computer has items, so the offer stands.
    EXPECT_TRUE(runTask(vault->offersComputerItems()));

    user = QStringLiteral("bob");
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature)), std::nullopt);
    // No: asked no more, and nothing of the computer's shows.
    runTask(vault->answerComputerItems(false));
    EXPECT_FALSE(runTask(vault->offersComputerItems()));
    EXPECT_TRUE(listed().isEmpty());
    // Yes, later: the computer's items join, never Ada's; Bob's own default
    // is the one a screen gets.
    runTask(vault->answerComputerItems(true));
    // Both computer items are defaults of their types; the newer one leads.
    EXPECT_EQ(namesOf(listed()), (QStringList{"Made signed out*", "Old*"}));
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature))->name, "Old");
    const SignatureAsset bob = add(QStringLiteral("Bob"));
    // The joined Old is already a default, but it belongs to the computer, so Bob's first
    // signature still becomes the default of his own.
    EXPECT_TRUE(bob.isDefault);
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature))->id, bob.id);
    // Defaults are kept per owner: Bob's choice leaves Ada's and the computer's.
    runTask(vault->setDefault(listed(SignatureAssetType::signature).last()));
    runTask(vault->remove(bob));
    user = QStringLiteral("ada");
    EXPECT_EQ(namesOf(listed()), QStringList{"Ada Lovelace*"});
    EXPECT_EQ(runTask(vault->defaultAsset(SignatureAssetType::signature))->id, ada.id);

    // Signed out: the computer's items, as before; the stored old record
    // reads as it did.
    user.reset();
    EXPECT_EQ(namesOf(listed()), (QStringList{"Made signed out*", "Old*"}));
    EXPECT_FALSE(runTask(vault->offersComputerItems()));
    // A record without an owner leaves the key out, even after all the rewrites above.
    EXPECT_FALSE(stored().first().contains(QStringLiteral("ownerId")));
    ASSERT_EQ(stored().size(), 3);
    // Bob's record was removed, so Ada's is third, after the two of the computer. The owner is
    // written as the last key.
    EXPECT_TRUE(stored().at(2).endsWith(QStringLiteral(R"("isDefault":true,"ownerId":"ada"})"))) << stored().at(2).toStdString();
}

} // namespace
