// The cloud sign-ins in the secure store: the private keyring this binary
// starts (see tests/support/account/private_keyring.h).
#include "services/cloud/cloud_token_store.h"

#include "cloud_fixture.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

const auto* const cloudKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

class CloudTokenStoreTest : public CloudTest { };

} // namespace

TEST_F(CloudTokenStoreTest, EachProviderHasItsOwnEntryThatRoundTripsAndGoes)
{
    const QString record = QStringLiteral("{\"refresh_token\":\"r-1\",\"account\":\"ada@example.test\"}");
    EXPECT_EQ(stored(QStringLiteral("dropbox")), std::nullopt);
    runTask(tokens->write(QStringLiteral("dropbox"), record));
    runTask(tokens->write(QStringLiteral("onedrive"), QStringLiteral("{}")));
    EXPECT_EQ(stored(QStringLiteral("dropbox")), record);
    EXPECT_EQ(stored(QStringLiteral("onedrive")), QStringLiteral("{}"));

    // The entry's key is "cloud_token_" and the id, in the same service.
    EXPECT_EQ(runTask(SecureStore(service).read(QStringLiteral("cloud_token_dropbox"))), record);

    // A new store over the same keyring reads the same; deleting is per
    // provider, and deleting what is not there succeeds.
    CloudTokenStore again{SecureStore(service)};
    EXPECT_EQ(runTask(again.read(QStringLiteral("dropbox"))), record);
    runTask(again.remove(QStringLiteral("dropbox")));
    runTask(again.remove(QStringLiteral("dropbox")));
    EXPECT_EQ(stored(QStringLiteral("dropbox")), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("onedrive")), QStringLiteral("{}"));
}

TEST(CloudTokenStoreAbsent, WithoutAKeyringWritingFailsAndNothingGoesElsewhere)
{
    if (PrivateKeyring::mode() != QLatin1String("absent")) {
        QString output;
        EXPECT_TRUE(runKeyringChild(QStringLiteral("absent"), QStringLiteral("CloudTokenStoreAbsent.*"), &output))
            << output.toStdString();
        return;
    }
    CloudTokenStore store{SecureStore(QStringLiteral("OrvelTests-CloudAbsent"), std::chrono::seconds(5))};
    EXPECT_THROW(runTask(store.write(QStringLiteral("dropbox"), QStringLiteral("{}"))), SecureStoreError);
    EXPECT_THROW(runTask(store.read(QStringLiteral("dropbox"))), SecureStoreError);
}
