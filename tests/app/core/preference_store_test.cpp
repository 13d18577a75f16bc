/*
 * Checks a key and value store kept as one JSON file in a folder: what survives a reload, what a
 * failed or refused write leaves behind, and how unusable files are handled. Setters return a task
 * for the write, so tests run the task or flush, and a second store on the same folder then reads
 * back what reached the disk. Files that don't parse or exceed the size cap are set aside under
 * another name, and from oversized ones the entries that fit are kept.
 */
#include "core/preference_store.h"
#include "core/app_exception.h"
#include "core/async_tasks.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using orvel::AppErrorCode;
using orvel::AppException;
using orvel::PreferenceStore;
using orvel::testing::runTask;

class PreferenceStoreTest : public orvel::testing::TempDirTest {};

TEST_F(PreferenceStoreTest, EveryTypeSurvivesAReload)
{
    {
        PreferenceStore store(tempDir.path());
        EXPECT_TRUE(runTask(store.setString("text", QStringLiteral("Grüße · “quoted”"))));
        // This is -(2^53 - 1), the end of the range where a double still holds each integer
        // exactly, so it survives even if numbers are read back as doubles.
        EXPECT_TRUE(runTask(store.setInt("count", -9007199254740991LL)));
        EXPECT_TRUE(runTask(store.setDouble("ratio", 0.125)));
        EXPECT_TRUE(runTask(store.setBool("flag", true)));
        EXPECT_TRUE(runTask(store.setStringList("list", {QStringLiteral("a"), QString(), QStringLiteral("ج")})));
        EXPECT_TRUE(runTask(store.setString("gone", QStringLiteral("x"))));
        EXPECT_TRUE(runTask(store.remove("gone")));
    }
    PreferenceStore store(tempDir.path());
    EXPECT_EQ(store.getString("text"), QStringLiteral("Grüße · “quoted”"));
    EXPECT_EQ(store.getInt("count"), -9007199254740991LL);
    EXPECT_EQ(store.getDouble("ratio"), 0.125);
    EXPECT_EQ(store.getBool("flag"), true);
    EXPECT_EQ(store.getStringList("list"), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("ج")}));
    EXPECT_FALSE(store.contains("gone"));
    EXPECT_FALSE(QFile::exists(path(".preferences.json.part")));
}

// Nothing is converted: the text 1 doesn't count as an integer, and 1.5 isn't cut to 1.
TEST_F(PreferenceStoreTest, GettersOfTheWrongTypeGiveNothing)
{
    PreferenceStore store(tempDir.path());
    runTask(store.setString("s", QStringLiteral("1")));
    runTask(store.setDouble("d", 1.5));
    EXPECT_EQ(store.getInt("s"), std::nullopt);
    EXPECT_EQ(store.getBool("s"), std::nullopt);
    EXPECT_EQ(store.getInt("d"), std::nullopt);
    EXPECT_EQ(store.getStringList("d"), std::nullopt);
    EXPECT_EQ(store.getString("missing"), std::nullopt);
}

TEST_F(PreferenceStoreTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty)
{
    // The object is cut off after its first entry. That entry could be read, yet nothing of it is
    // kept; the bytes go aside unchanged.
    const QByteArray damaged = "{\"orvel_theme_mode\": \"dark\", ";
    {
        QFile f(path("preferences.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    PreferenceStore store(tempDir.path());
    EXPECT_TRUE(store.keys().isEmpty());
    QFile aside(path("preferences.json.damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);

    runTask(store.setString("orvel_locale", QStringLiteral("en")));
    PreferenceStore reloaded(tempDir.path());
    EXPECT_EQ(reloaded.getString("orvel_locale"), QStringLiteral("en"));
}

TEST_F(PreferenceStoreTest, ManyWritesInARowLeaveTheLastStateOnDisk)
{
    PreferenceStore store(tempDir.path());
    // Fire them all without awaiting, as screens do, then wait once.
    for (int i = 0; i < 300; ++i) {
        orvel::unawaited(store.setInt(QStringLiteral("k%1").arg(i % 7), i));
    }
    runTask(store.flush());
    QFile f(store.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject onDisk = QJsonDocument::fromJson(f.readAll()).object();
    ASSERT_EQ(onDisk.size(), 7);
    for (int k = 0; k < 7; ++k) {
        // The largest i up to 299 with i % 7 == k. For k = 0, 299 % 7 is 5, giving 294; for k = 5,
        // 294 % 7 is 0, giving 299.
        const int last = 299 - ((299 - k) % 7);
        EXPECT_EQ(onDisk.value(QStringLiteral("k%1").arg(k)).toInt(), last) << k;
    }
    // The part file's name begins with a dot, so QDir lists it only with Hidden.
    EXPECT_TRUE(QDir(tempDir.path()).entryList({QStringLiteral("*.part")}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(PreferenceStoreTest, UnwritableFolderReportsFailureAndKeepsMemory)
{
    const QString blocked = path("blocked");
    {
        QFile f(blocked); // a file where the folder should be
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A file in the way blocks the folder even for root, whom permission bits wouldn't stop. The
    // change still counts in memory, unlike one refused for its size.
    PreferenceStore store(blocked + QStringLiteral("/inner"));
    EXPECT_FALSE(runTask(store.setBool("flag", true)));
    EXPECT_EQ(store.getBool("flag"), true);
}

TEST_F(PreferenceStoreTest, HostileFilesAreSetAsideAndTheStoreStartsEmpty)
{
    // Left without its closing brace so that each case can add an entry. The entry itself is
    // sound, yet it is lost with the rest, since these files are refused as a whole.
    const QByteArray kept = R"({"orvel_locale":"de")";
    // 1e999 is beyond the largest double, and 5000 nested arrays go past the depth the JSON parser
    // accepts.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"number out of range", kept + R"(,"n":1e999})"},
        {"nesting too deep", kept + R"(,"n":)" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile f(QDir(folder).filePath("preferences.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }
        PreferenceStore store(folder);
        EXPECT_TRUE(store.keys().isEmpty());
        EXPECT_EQ(QFileInfo(QDir(folder).filePath("preferences.json.damaged")).size(), c.bytes.size());
        EXPECT_TRUE(runTask(store.setString("orvel_locale", QStringLiteral("en"))));
        PreferenceStore reloaded(folder);
        EXPECT_EQ(reloaded.getString("orvel_locale"), QStringLiteral("en"));
    }
}

namespace {

// The code of the AppException the task fails with; none when it succeeds.
template <typename Task>
std::optional<AppErrorCode> refusalOf(Task task)
{
    // Only AppException is caught; anything else escapes and fails the test. The task's result is
    // dropped, so a write that merely returned false would also give none.
    try {
        runTask(std::move(task));
    } catch (const AppException& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

TEST_F(PreferenceStoreTest, AChangePastTheCapIsRefusedAndEveryOtherKeyStays)
{
    // A quarter of the cap. Three of these fit beside the small entries, while a fourth brings the
    // letters alone to about the cap, and the keys and quotes take the file over it.
    const QString padding = QString(PreferenceStore::maxFileBytes / 4, QLatin1Char('p'));
    // The list's texts come to only 7/8 of the cap, but with two quotes and a comma each item
    // takes 10 bytes in the file, which makes 10/8. The size that counts is that of the written
    // form.
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>(PreferenceStore&)> change;
    } cases[] = {
        {"a new key", [](PreferenceStore& s) { return s.setString("huge", QString(PreferenceStore::maxFileBytes, QLatin1Char('x'))); }},
        {"a key that stands", [](PreferenceStore& s) { return s.setString("kept", QString(PreferenceStore::maxFileBytes, QLatin1Char('x'))); }},
        {"a list", [](PreferenceStore& s) { return s.setStringList("list", QStringList(PreferenceStore::maxFileBytes / 8, "1234567")); }},
        // Small in itself, but the file holds three quarters of the cap already.
        {"a value that is only the last straw", [padding](PreferenceStore& s) { return s.setString("fourth", padding); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromLatin1(c.name));
        {
            PreferenceStore store(folder);
            ASSERT_TRUE(runTask(store.setString("kept", QStringLiteral("before"))));
            ASSERT_TRUE(runTask(store.setStringList("list", {QStringLiteral("a")})));
            ASSERT_TRUE(runTask(store.setString("first", padding)));
            ASSERT_TRUE(runTask(store.setString("second", padding)));
            ASSERT_TRUE(runTask(store.setString("third", padding)));
            EXPECT_EQ(refusalOf(c.change(store)), AppErrorCode::preferencesFull);
            // A refused change leaves memory as it was, both for a key that stood and for one that
            // is new.
            EXPECT_EQ(store.getString("kept"), QStringLiteral("before"));
            EXPECT_EQ(store.getStringList("list"), QStringList{QStringLiteral("a")});
            EXPECT_FALSE(store.contains("huge"));
            EXPECT_FALSE(store.contains("fourth"));
            runTask(store.flush());
        }
        PreferenceStore reloaded(folder);
        // The keys come back in alphabetical order, not in the order they were set, in which kept
        // came first.
        EXPECT_EQ(reloaded.keys(), (QStringList{"first", "kept", "list", "second", "third"}));
        EXPECT_EQ(reloaded.getString("kept"), QStringLiteral("before"));
        EXPECT_EQ(reloaded.getString("third"), padding);
        EXPECT_FALSE(QFile::exists(reloaded.filePath() + QStringLiteral(".damaged")));
    }
}

TEST_F(PreferenceStoreTest, AFileOfExactlyTheCapIsWrittenAndReadBack)
{
    qint64 filled = 0;
    {
        PreferenceStore store(tempDir.path());
        ASSERT_TRUE(runTask(store.setString("orvel_locale", QStringLiteral("de"))));
        // {"orvel_locale":"de"} plus ,"big":"…" comes to the cap exactly.
        filled = PreferenceStore::maxFileBytes - QFileInfo(store.filePath()).size() - qint64(sizeof(R"(,"big":"")") - 1);
        EXPECT_TRUE(runTask(store.setString("big", QString(filled, QLatin1Char('x')))));
        EXPECT_EQ(QFileInfo(store.filePath()).size(), PreferenceStore::maxFileBytes);
        // One more letter puts the file one byte over the cap, which is enough to be refused.
        EXPECT_EQ(refusalOf(store.setString("big", QString(filled + 1, QLatin1Char('x')))), AppErrorCode::preferencesFull);
    }
    PreferenceStore reloaded(tempDir.path());
    EXPECT_EQ(reloaded.getString("orvel_locale"), QStringLiteral("de"));
    EXPECT_EQ(reloaded.getString("big").value_or(QString()).size(), filled);
}

TEST_F(PreferenceStoreTest, AnOversizedFileKeepsTheEntriesThatFit)
{
    // With its quotes this value alone is two bytes over the cap, so no file holding it can fit.
    const QByteArray huge = '"' + QByteArray(PreferenceStore::maxFileBytes, 'x') + '"';
    // Entries are told apart by structure, so commas and braces inside strings or nested values
    // don't end one. An entry that is too large or doesn't parse is dropped alone, but the outer
    // object has to be complete: without its closing brace even a finished entry such as a is
    // lost.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList keys;
    } cases[] = {
        {"one value too large", R"({"orvel_locale":"de","my_templates_v1":)" + huge + R"(,"theme":"dark"})",
         {"orvel_locale", "theme"}},
        {"padding after the object", R"({"orvel_locale":"de"})" + QByteArray(PreferenceStore::maxFileBytes, ' '),
         {"orvel_locale"}},
        {"separators inside strings and nested values",
         R"({"a":"x,}\"]","b":{"c":[1,{"d":","}]},"big":[)" + huge + R"(], "e" : true })", {"a", "b", "e"}},
        {"an entry that does not parse", R"({"a":1,"b":tru,"big":)" + huge + R"(,"c":2})", {"a", "c"}},
        {"not an object", "[" + huge + "]", {}},
        {"an object that never ends", R"({"a":1,"big":)" + huge, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile f(QDir(folder).filePath("preferences.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }
        {
            PreferenceStore store(folder);
            EXPECT_EQ(store.keys(), c.keys);
            // The whole file stays aside for inspection.
            EXPECT_EQ(QFileInfo(QDir(folder).filePath("preferences.json.damaged")).size(), c.bytes.size());
        }
        // What was kept is on disk at once, not only after the next change.
        PreferenceStore reloaded(folder);
        EXPECT_EQ(reloaded.keys(), c.keys);
        // Only the case with separators has both keys, and there the escaped quote must come back
        // as a plain one.
        if (c.keys.contains("b") && c.keys.contains("a")) {
            EXPECT_EQ(reloaded.getString("a"), QStringLiteral("x,}\"]"));
        }
    }
}
