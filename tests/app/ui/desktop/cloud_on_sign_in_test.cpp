#include "app/screens/shell/shell_fixture.h"
#include "support/account/private_keyring.h"

#include "core/latch.h"
#include "core/preference_store.h"
#include "services/account/auth_service.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_provider.h"
#include "ui/desktop/cloud_on_sign_in.h"
#include "ui/dialogs/notice_host.h"

#include "core/theme_controller.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Signing out clears the stored session, so these tests need a real keyring.
const auto* const cloudOfferKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

// A store whose sign-in the test decides.
class ScriptedProvider : public CloudProvider {
public:
    bool completes = true;
    bool folderFails = false;
    bool waits = false;
    std::shared_ptr<Latch> signInWaits;
    int signOuts = 0;

    QString id() const override { return QStringLiteral("scripted"); }
    QString name() const override { return QStringLiteral("Scripted"); }
    std::optional<QString> accountLabel() const override { return std::nullopt; }
    QCoro::Task<bool> restore() override { co_return false; }
    QCoro::Task<bool> connect() override
    {
        if (waits) {
            // The browser is open and the user has not finished.
            signInWaits = std::make_shared<Latch>();
            const std::shared_ptr<Latch> wait = signInWaits;
            co_await wait->wait();
            co_return false;
        }
        co_return completes;
    }
    void cancelSignIn() override
    {
        if (signInWaits) {
            signInWaits->release();
        }
    }
    QCoro::Task<void> disconnect() override
    {
        ++signOuts;
        co_return;
    }
    QCoro::Task<void> ensureFolder(QString) override
    {
        if (folderFails) {
            throw std::runtime_error("no root folder");
        }
        co_return;
    }
    // The offer never moves files.
    QCoro::Task<CloudFileInfo> upload(QString, QString) override
    {
        throw std::logic_error("not used");
        co_return CloudFileInfo{};
    }
    QCoro::Task<std::optional<CloudFileInfo>> stat(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<CloudFileInfo>> findByPath(QString) override { co_return std::nullopt; }
    QCoro::Task<void> download(QString, QString) override
    {
        throw std::logic_error("not used");
        co_return;
    }
    QCoro::Task<QString> checksumOf(QString) override { co_return QString(); }
};

AccountUser someone()
{
    return AccountUser{QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("ada@example.test"), true, false};
}

class CloudOnSignInTest : public ShellAppTest {
protected:
    bool offered() const { return dialogKind() == QStringLiteral("cloudPrompt"); }
    QList<QPushButton*> providerButtons() const
    {
        return overlay()->dialog()->findChildren<QPushButton*>(QStringLiteral("cloudPromptProvider"));
    }
    // Waits past the offer's delay and tells whether it came.
    bool offeredAfterDelay() const
    {
        return waitUntil([&] { return offered(); }, CloudOnSignIn::offerDelayMs * 3);
    }
    // Waits for an offer that must come, however busy the machine.
    bool offeredInTheEnd() const
    {
        return waitUntil([&] { return offered(); }, 20000);
    }
    void signIn() { services->auth()->takeSessionForTests(someone()); }
    void signOut() { runTask(services->auth()->signOut()); }

    // The service keeps a connected store for the rest of its life: the
    // services go before the stores a test connects.
    void TearDown() override
    {
        ShellAppTest::TearDown();
        services.reset();
    }
    ScriptedProvider store;
    ScriptedProvider other;
};

} // namespace

TEST_F(CloudOnSignInTest, SignedInAtStartGetsNoOfferASignInLaterGetsOneAfterTheDelay)
{
    signIn();
    showApp();
    EXPECT_FALSE(offeredAfterDelay());

    signOut();
    QElapsedTimer clock;
    clock.start();
    signIn();
    // A timer of half the offer's delay, started after the offer's own, fires
    // first: the offer is not there yet then.
    bool half = false;
    QTimer::singleShot(CloudOnSignIn::offerDelayMs / 2, Qt::PreciseTimer, [&half] { half = true; });
    ASSERT_TRUE(waitUntil([&half] { return half; }));
    // Qt's coarse timers may fire up to 5% early; a stalled machine may have
    // spun past the delay, when there is nothing left to see.
    const int earliest = CloudOnSignIn::offerDelayMs * 95 / 100;
    if (clock.elapsed() < earliest) {
        EXPECT_FALSE(offered());
    }
    ASSERT_TRUE(offeredInTheEnd());
    EXPECT_GE(clock.elapsed(), earliest);

    // The providers in the service's order, then "Not now".
    QStringList labels;
    for (QPushButton* b : providerButtons()) {
        labels << b->text();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Connect Google Drive"), QStringLiteral("Connect OneDrive"),
                                   QStringLiteral("Connect Dropbox")}));
    auto* title = overlay()->dialog()->findChild<QLabel*>(QStringLiteral("orvelDialogTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Bring your files from the cloud?"));
    auto* later = overlay()->dialog()->findChild<QPushButton*>(QStringLiteral("cloudPromptNotNow"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->text(), QStringLiteral("Not now"));
    later->click();
    ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; }, 2000));
    EXPECT_EQ(services->cloud()->provider(), nullptr);

    // A further notice while signed in (a profile refresh) asks nothing more.
    signIn();
    EXPECT_FALSE(offeredAfterDelay());
}

TEST_F(CloudOnSignInTest, AClickOutsideConnectsNothingAndLaterSignInsAskNothingMore)
{
    showApp();
    signIn();
    ASSERT_TRUE(offeredInTheEnd());
    // A click on the scrim answers none.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; }, 2000));
    EXPECT_EQ(services->cloud()->provider(), nullptr);

    // The offer is made once: signing out and in again, or a new start, asks nothing.
    signOut();
    signIn();
    EXPECT_FALSE(offeredAfterDelay());
    signOut();
    startServices();
    showApp();
    signIn();
    EXPECT_FALSE(offeredAfterDelay());
}

TEST_F(CloudOnSignInTest, TheCodeStepGetsNoOfferTheConfirmedSignInGetsIt)
{
    showApp();
    AccountUser unconfirmed = someone();
    unconfirmed.emailVerified = false;
    // Signed up: the account screens ask for the e-mail code.
    services->auth()->takeSessionForTests(unconfirmed);
    EXPECT_FALSE(offeredAfterDelay());
    // The code confirmed the address: now the sign-in is complete.
    signIn();
    ASSERT_TRUE(offeredInTheEnd());
}

TEST_F(CloudOnSignInTest, ChoosingAStoreWithoutABrowserShowsTheErrorAndLeavesBackupNotSetUp)
{
    // This window has no browser to open (no URL launcher), so choosing a
    // store ends its sign-in with the error dialog, which says so. The offer
    // is over only once that dialog is closed.
    showApp();
    auto* offering = app->findChild<CloudOnSignIn*>();
    ASSERT_NE(offering, nullptr);
    int ended = 0;
    QObject::connect(offering, &CloudOnSignIn::offerEnded, offering, [&ended] { ++ended; });
    signIn();
    ASSERT_TRUE(offeredInTheEnd());
    providerButtons().at(1)->click();
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == QStringLiteral("error"); }, 5000));
    drainEvents();
    EXPECT_EQ(ended, 0);
    QStringList texts;
    for (QLabel* label : overlay()->dialog()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Could not open your web browser to sign in. Check that this computer "
                                              "has a default browser, then try again.")))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(services->cloud()->provider(), nullptr);
    overlay()->dialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }, 5000));
    EXPECT_EQ(services->cloud()->provider(), nullptr);
}

// The only store is one whose sign-in waits until it is cancelled.
class CloudOnSignInWaitTest : public CloudOnSignInTest {
protected:
    void SetUp() override
    {
        waiting.waits = true;
        cloudProviders = [this](CloudTokenStore*) { return QList<CloudProvider*>{&waiting}; };
        CloudOnSignInTest::SetUp();
    }
    ScriptedProvider waiting;
};

TEST_F(CloudOnSignInWaitTest, AWaitingSignInIsSaidInANoticeWhoseCancelEndsItQuietly)
{
    showApp();
    signIn();
    ASSERT_TRUE(offeredInTheEnd());
    providerButtons().at(0)->click();
    const auto notice = [&] { return NoticeHost::of(app)->current(); };
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr && waiting.signInWaits; }, 5000));
    auto* text = notice()->findChild<QLabel*>(QStringLiteral("orvelSnackText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Waiting for your browser. Sign in to Scripted there, then come back to Orvel."));
    QPushButton* cancel = nullptr;
    for (QPushButton* button : notice()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Cancel")) {
            cancel = button;
        }
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return notice() == nullptr || !notice()->isVisible(); }, 5000));
    drainEvents(); // what is queued has run: no wrong dialog
    EXPECT_EQ(overlay(), nullptr) << dialogKind().toStdString();
    EXPECT_EQ(services->cloud()->provider(), nullptr);
}

TEST_F(CloudOnSignInTest, NoOfferWhileBackupIsConnected)
{
    ASSERT_TRUE(runTask(CloudBackupService::connect(services->cloud(), &store)));
    showApp();
    signIn();
    EXPECT_FALSE(offeredAfterDelay());
}

TEST_F(CloudOnSignInTest, ConnectingSavesTheStoreOrSignsItOutAgainWhenItsFolderFails)
{
    CloudBackupService* cloud = services->cloud();
    store.completes = false;
    EXPECT_FALSE(runTask(CloudBackupService::connect(cloud, &store)));
    EXPECT_EQ(cloud->provider(), nullptr);

    store.completes = true;
    store.folderFails = true;
    EXPECT_THROW(runTask(CloudBackupService::connect(cloud, &store)), std::runtime_error);
    EXPECT_EQ(store.signOuts, 1);
    EXPECT_EQ(cloud->provider(), nullptr);

    store.folderFails = false;
    ASSERT_TRUE(runTask(CloudBackupService::connect(cloud, &other)));
    int notices = 0;
    QObject::connect(cloud, &CloudBackupService::changed, [&] { ++notices; });
    ASSERT_TRUE(runTask(CloudBackupService::connect(cloud, &store)));
    EXPECT_EQ(cloud->provider(), &store);
    EXPECT_EQ(other.signOuts, 1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(services->preferences()->getString(QString::fromLatin1(CloudBackupService::providerKey)),
              QStringLiteral("scripted"));
}

TEST_F(CloudOnSignInTest, RendersTheOfferInLightAndDark)
{
    showApp();
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        setTheme(mode);
        signIn();
        ASSERT_TRUE(offeredInTheEnd());
        keepScreenshot(scope.get(), QStringLiteral("cloud_offer_") + (mode == ThemeMode::dark ? "dark" : "light"));
        overlay()->dialog()->reject();
        ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; }, 2000));
        signOut();
        // The offer is made once; the next look is a profile that never saw it.
        runTask(services->preferences()->remove(QString::fromLatin1(CloudOnSignIn::offerShownKey)));
    }
}
