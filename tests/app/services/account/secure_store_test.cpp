// The secure store against a real Secret Service: a private unlocked
// gnome-keyring on a private session bus, set up for this binary. The
// unreachable and locked keyrings run in child processes of their own.
#include "services/account/secure_session_store.h"
#include "services/account/secure_store.h"
#include "support/account/private_keyring.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using orvel::testing::runTask;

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

} // namespace
