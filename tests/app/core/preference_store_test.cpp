#include "core/preference_store.h"
#include "core/async_tasks.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using orvel::PreferenceStore;
using orvel::testing::runTask;

class PreferenceStoreTest : public orvel::testing::TempDirTest {};

TEST_F(PreferenceStoreTest, EveryTypeSurvivesAReload)
{
    {
        PreferenceStore store(tempDir.path());
        EXPECT_TRUE(runTask(store.setString("text", QStringLiteral("Grüße · “quoted”"))));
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
        const int last = 299 - ((299 - k) % 7);
        EXPECT_EQ(onDisk.value(QStringLiteral("k%1").arg(k)).toInt(), last) << k;
    }
    EXPECT_TRUE(QDir(tempDir.path()).entryList({QStringLiteral("*.part")}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(PreferenceStoreTest, UnwritableFolderReportsFailureAndKeepsMemory)
{
    const QString blocked = path("blocked");
    {
        QFile f(blocked); // a file where the folder should be
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    PreferenceStore store(blocked + QStringLiteral("/inner"));
    EXPECT_FALSE(runTask(store.setBool("flag", true)));
    EXPECT_EQ(store.getBool("flag"), true);
}

TEST_F(PreferenceStoreTest, HostileFilesAreSetAsideAndTheStoreStartsEmpty)
{
    const QByteArray kept = R"({"orvel_locale":"de")";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"larger than the cap", kept + "}" + QByteArray(PreferenceStore::maxFileBytes, ' ')},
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
