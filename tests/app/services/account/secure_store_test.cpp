// The secure store against a real Secret Service: a private unlocked
// gnome-keyring on a private session bus, set up for this binary. The
// unreachable and locked keyrings run in child processes of their own.
#include "services/account/secure_session_store.h"
#include "services/account/secure_store.h"

#include "core/preference_store.h"
#include "support/account/private_keyring.h"
#include "support/run_task.h"

#include <QTemporaryDir>


#include <gtest/gtest.h>

using orvel::PreferenceStore;
using orvel::SecureSessionStore;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

const auto* const accountKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

TEST(SecureStore, KeepsEntriesInTheKeyringApartByService)
{
    if (!orvel::testing::PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    orvel::SecureStore store(QStringLiteral("OrvelTests-store"));
    orvel::SecureStore other(QStringLiteral("OrvelTests-store-other"));
    const QString key = QStringLiteral("entry");
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.write(key, QStringLiteral("first \"text\" \u00e9")));
    runTask(store.write(key, QStringLiteral("second")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral("second"));
    EXPECT_EQ(runTask(other.read(key)), std::nullopt);
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    EXPECT_NO_THROW(runTask(store.remove(key))); // absent is fine
}

TEST(SecureStore, FailsWhenTheKeyringIsAbsentOrLocked)
{
    if (!orvel::testing::PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "the parent of the child runs";
    }
    for (const char* mode : {"absent", "locked"}) {
        QString output;
        EXPECT_TRUE(orvel::testing::runKeyringChild(QString::fromLatin1(mode), QStringLiteral("KeyringUnavailable*"),
                                                    &output))
            << mode << ":\n"
            << output.toStdString();
    }
}

std::optional<QString> markerIn(const QString& folder)
{
    return PreferenceStore(folder).getString(QString::fromLatin1(SecureSessionStore::markerKey));
}

TEST(SecureSessionStore, TheMarkerInThePreferencesFollowsTheEntry)
{
    if (!orvel::testing::PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString service = QStringLiteral("OrvelTests-marker");
    PreferenceStore preferences(folder.path());
    SecureSessionStore store(orvel::SecureStore(service), &preferences);
    // Without the preferences: the entry itself, as an install from before
    // the marker kept it.
    SecureSessionStore entry{orvel::SecureStore(service)};

    // Nothing found: no later start needs to look.
    EXPECT_EQ(runTask(store.read()), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return markerIn(folder.path()) == QLatin1String("none"); }));

    runTask(store.write(QStringLiteral("{\"a\":1}")));
    EXPECT_EQ(markerIn(folder.path()), QStringLiteral("stored"));
    EXPECT_EQ(runTask(store.read()), QStringLiteral("{\"a\":1}"));
    runTask(store.clear());
    EXPECT_EQ(markerIn(folder.path()), QStringLiteral("none"));
    EXPECT_EQ(runTask(entry.read()), std::nullopt);

    // Only "none" skips the keyring: an entry behind the marker's back is
    // read under any other value and under none at all.
    runTask(entry.write(QStringLiteral("{\"b\":2}")));
    EXPECT_EQ(runTask(store.read()), std::nullopt);
    const struct {
        std::optional<QString> marker;
    } unknown[] = {{std::nullopt}, {QStringLiteral("stored")}, {QStringLiteral("something else")}};
    for (const auto& row : unknown) {
        if (row.marker) {
            runTask(preferences.setString(QString::fromLatin1(SecureSessionStore::markerKey), *row.marker));
        } else {
            runTask(preferences.remove(QString::fromLatin1(SecureSessionStore::markerKey)));
        }
        EXPECT_EQ(runTask(store.read()), QStringLiteral("{\"b\":2}"))
            << row.marker.value_or(QStringLiteral("(absent)")).toStdString();
    }
    runTask(store.clear());
}

TEST(SecureSessionStore, AReadThatOverlapsAWriteLeavesTheMarker)
{
    if (!orvel::testing::PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PreferenceStore preferences(folder.path());
    SecureSessionStore store(orvel::SecureStore(QStringLiteral("OrvelTests-overlap")), &preferences);
    // The read starts on an empty keyring; the write lands before its answer
    // is used, so "nothing found" is out of date by then.
    auto reading = store.read();
    runTask(store.write(QStringLiteral("{}")));
    runTask(std::move(reading));
    runTask(preferences.flush());
    EXPECT_EQ(markerIn(folder.path()), QStringLiteral("stored"));
    EXPECT_EQ(runTask(store.read()), QStringLiteral("{}"));
    runTask(store.clear());
}

// Runs only in the child processes above.
TEST(KeyringUnavailable, WritingAndReadingFailWithoutAFallback)
{
    if (orvel::testing::PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs in a child process";
    }
    orvel::SecureSessionStore store(orvel::SecureStore(QStringLiteral("OrvelTests-unavailable")));
    EXPECT_THROW(runTask(store.write(QStringLiteral("{}"))), orvel::SecureStoreError);
    if (orvel::testing::PrivateKeyring::mode() == QLatin1String("absent")) {
        EXPECT_THROW(runTask(store.read()), orvel::SecureStoreError);
    }
}

// Runs only in the child processes above.
TEST(KeyringUnavailable, ASignedOutStartNeverAsksTheKeyring)
{
    if (orvel::testing::PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs in a child process";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PreferenceStore preferences(folder.path());
    SecureSessionStore store(orvel::SecureStore(QStringLiteral("OrvelTests-unavailable")), &preferences);
    if (orvel::testing::PrivateKeyring::mode() == QLatin1String("absent")) {
        // A failed write leaves "stored" behind, and a failed delete or read
        // says nothing of the entry: later starts still look.
        EXPECT_THROW(runTask(store.write(QStringLiteral("{}"))), orvel::SecureStoreError);
        EXPECT_EQ(markerIn(folder.path()), QStringLiteral("stored"));
        EXPECT_THROW(runTask(store.clear()), orvel::SecureStoreError);
        EXPECT_EQ(markerIn(folder.path()), QStringLiteral("stored"));
        runTask(preferences.remove(QString::fromLatin1(SecureSessionStore::markerKey)));
        EXPECT_THROW(runTask(store.read()), orvel::SecureStoreError);
        runTask(preferences.flush());
        EXPECT_EQ(markerIn(folder.path()), std::nullopt);
    }
    // "none": the keyring that would fail is not asked.
    runTask(preferences.setString(QString::fromLatin1(SecureSessionStore::markerKey), QStringLiteral("none")));
    EXPECT_EQ(runTask(store.read()), std::nullopt);
}

// Runs only in the child process without a keyring above.
TEST(KeyringUnavailable, AStoreAfterAKeyringThatNeverAnsweredAsksTheKeyringAgain)
{
    if (orvel::testing::PrivateKeyring::mode() != QLatin1String("absent")) {
        GTEST_SKIP() << "runs in the child process without a keyring";
    }
    orvel::testing::SilentKeyring silent;
    ASSERT_TRUE(silent.serve());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PreferenceStore preferences(folder.path());
    SecureSessionStore store(orvel::SecureStore(QStringLiteral("OrvelTests-silent"), std::chrono::milliseconds(500)),
                             &preferences);
    EXPECT_THROW(runTask(store.write(QStringLiteral("{\"a\":1}"))), orvel::SecureStoreError);
    EXPECT_TRUE(waitUntil([&] { return silent.heldCalls() > 0; }));

    // The keyring that answers takes the name; the silent one still holds
    // the call it was given.
    ASSERT_TRUE(silent.release());
    orvel::testing::LateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    runTask(store.write(QStringLiteral("{\"a\":2}")));
    EXPECT_EQ(runTask(store.read()), QStringLiteral("{\"a\":2}"));
    // The call that waited answers at last, and the write that gave up on it
    // may land then: the newest value is written again after it.
    silent.answerHeld();
    runTask(store.write(QStringLiteral("{\"a\":3}")));
    EXPECT_TRUE(waitUntil([&] { return runTask(store.read()) == QStringLiteral("{\"a\":3}"); }));
    runTask(store.clear());
}

} // namespace
