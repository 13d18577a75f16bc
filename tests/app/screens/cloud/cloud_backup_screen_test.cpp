// The backup page as a user meets it, against the local Dropbox servers:
// connect, upload everything, the marks of the file browser, free up space,
// the cloud-only banner, restore, disconnect and reconnect with the restore
// offer; screenshots of each state in light, dark and Arabic.
#include "app/ui/flow/dialog_fixture.h"
#include "support/account/private_keyring.h"

#include "cloud_fixture.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "dropbox_test_server.h"
#include "screens/cloud/cloud_backup_screen.h"
#include "services/account/auth_service.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/dropbox_provider.h"
#include "ui/cloud/cloud_marks.h"
#include "ui/desktop/cloud_on_sign_in.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Setting this up at namespace scope registers the environment before the tests start. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* const cloudScreenKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

class CloudBackupScreenTest : public DialogAppTest {
protected:
    void SetUp() override
    {
        // The port is picked before the provider exists, because the redirect address is part of
        // its settings. The cancel test reads the same address to see whether the port is free
        // again.
        redirect = QStringLiteral("http://127.0.0.1:%1/oauth").arg(freeLoopbackPort());
        // The factory is in place before the base setup, as the services are there to use once
        // that returns.
        cloudProviders = [this](CloudTokenStore* tokens) {
            // A browser where the user does not finish while stalls is on.
            BrowserLaunch follow = browser.launcher();
            // The lambda reads stalls at each launch, so a test can switch it after setup.
            // Returning true reports an opened browser, yet nobody follows the address, and the
            // sign-in stays waiting.
            BrowserLaunch launch = [this, follow](const QUrl& url) { return stalls ? true : follow(url); };
            provider = std::make_unique<DropboxProvider>(tokens, dropbox.settings(redirect), launch);
            // The list carries a plain pointer; the fixture keeps ownership and has to outlast the
            // service's use of it.
            return QList<CloudProvider*>{provider.get()};
        };
        DialogAppTest::SetUp();
        // An empty list of pauses, so that no test has to sit through them.
        cloud()->retryPauses = {};
    }
    void TearDown() override
    {
        // The order matters: running transfers end first, then the index is written out, and then
        // the store is disconnected, while there is still a connection to write through. A test
        // that did not connect has no provider, hence the check.
        runTask(CloudBackupService::whenIdle(cloud()));
        runTask(CloudBackupService::flushIndex(cloud()));
        if (cloud()->provider()) {
            runTask(CloudBackupService::disconnect(cloud()));
        }
        // A sign-out the page started may still wait for the keyring: one
        // more, queued behind it, ends when it has ended.
        try {
            runTask(provider->disconnect());
        } catch (...) {
            // a locked keyring: the test was skipped
        }
        DialogAppTest::TearDown();
        // The backup service hooks into the provider: it goes first.
        services.reset();
        provider.reset();
        // The direction belongs to the whole application. A test that stopped during its Arabic
        // screenshots would otherwise leave it right-to-left for the next one.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    CloudBackupService* cloud() const { return services->cloud(); }
    // Gives null while another page is on top, which lets tests poll it until the backup page has
    // arrived.
    CloudBackupScreen* screen() const
    {
        Route* top = navigator()->top();
        return top ? qobject_cast<CloudBackupScreen*>(top->content()) : nullptr;
    }
    // The shown widget of that name (a redrawn view leaves its old one hidden until it is deleted).
    template <typename T = QWidget> T* find(const QString& name) const
    {
        if (!screen()) {
            return nullptr;
        }
        for (T* widget : screen()->findChildren<T*>(name)) {
            // Asks whether the widget would show along with the page, so the answer does not
            // depend on the window itself being visible.
            if (widget->isVisibleTo(screen())) {
                return widget;
            }
        }
        return nullptr;
    }
    void click(const QString& name)
    {
        QApplication::processEvents();
        QWidget* target = nullptr;
        // The widget is looked up anew on each try, because a redraw may replace it between two
        // tries. A timeout ends this helper alone: the assertion returns from click, and the
        // calling test goes on with a recorded failure.
        ASSERT_TRUE(waitUntil([&] {
            target = find(name);
            return target && target->isVisible() && target->isEnabled();
        }, 5000)) << name.toStdString();
        // A real press at the centre goes through the widget's mouse handling, which also works
        // for widgets that are not buttons.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QApplication::processEvents();
    }
    // Whether the shown widget of that name takes clicks (none shown: false).
    bool enabled(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isEnabled();
    }
    // A missing label and a blank one both give an empty string, so a test that needs the label to
    // exist has to check that with find.
    QString text(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    QString lib(const QString& relative) const { return QDir(services->storage()->libraryRoot()).filePath(relative); }
    // Creates the folders on the way and returns the full path, which the tests keep to watch the
    // file vanish and come back.
    QString put(const QString& relative, const QByteArray& bytes)
    {
        const QString file = lib(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        writeBytes(file, bytes);
        return file;
    }
    QImage keep(const QString& name) const { return keepScreenshot(scope.get(), name); }
    // The state shot in light, dark and Arabic, back to light English.
    void keepInEachLook(const QString& name)
    {
        keep(name + QStringLiteral("-light"));
        setTheme(ThemeMode::dark);
        keep(name + QStringLiteral("-dark"));
        setTheme(ThemeMode::light);
        // The change of language reaches the layout a little later, so the screenshot waits for
        // the direction to flip. The way back waits too, because the tests go on to compare
        // English texts.
        runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
        ASSERT_TRUE(waitUntil([] { return QApplication::layoutDirection() == Qt::RightToLeft; }, 3000));
        keep(name + QStringLiteral("-ar"));
        runTask(services->locale()->setLocale(Locale(QStringLiteral("en"))));
        ASSERT_TRUE(waitUntil([] { return QApplication::layoutDirection() == Qt::LeftToRight; }, 3000));
        settleWindow();
    }
    void openScreen()
    {
        navigator()->push(CloudBackupScreen::route());
        ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }, 3000));
        QApplication::processEvents();
    }

    TestDropboxServer dropbox;
    TestBrowser browser;
    bool stalls = false;
    QString redirect;
    std::unique_ptr<DropboxProvider> provider;
};

} // namespace

// Follows one library through the whole cycle, where each stage builds on the last: three files go
// up, one local copy is removed and restored, and a reconnect then brings in a file that was
// placed on the server directly.
TEST_F(CloudBackupScreenTest, ConnectUploadFreeUpRestoreAndGetTheRestoreOfferOnReconnecting)
{
    // An empty mode stands for the unlocked keyring. In the other modes the body ends here, but
    // TearDown still runs, which is why it copes with a keyring that refuses.
    if (!PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    // The second argument of patternBytes sets the content apart: later the same size with another
    // number stands for an edited file.
    const QStringList files{put(QStringLiteral("PDFs/a.pdf"), patternBytes(3000, 1)),
                            put(QStringLiteral("PDFs/b.pdf"), patternBytes(2000, 2)),
                            put(QStringLiteral("Images/c.png"), patternBytes(1000, 3))};
    // Marks as the file browser shows them at the end of each row.
    // (In a hidden holder, so that they stay out of the screenshots.)
    auto* rows = new QWidget(app);
    rows->hide();
    QList<CloudRowMark*> marks;
    for (const QString& f : files) {
        marks << new CloudRowMark(f, rows);
    }
    openScreen();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-not-connected")) != nullptr; }, 3000));
    keepInEachLook(QStringLiteral("cloud-backup-not-connected"));

    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-connected")) != nullptr; }, 20000));
    EXPECT_EQ(text(QStringLiteral("cloud-connected-to")), QStringLiteral("Connected to Dropbox"));
    EXPECT_EQ(text(QStringLiteral("cloud-status-line")), QStringLiteral("Nothing backed up yet"));
    keepInEachLook(QStringLiteral("cloud-backup-connected"));

    click(QStringLiteral("cloud-upload-all"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Files queued for your cloud: 3"); }, 10000));
    runTask(CloudBackupService::whenIdle(cloud()));
    // The marks were made before the upload and are not rebuilt, so their text has to change by
    // itself.
    for (CloudRowMark* mark : marks) {
        ASSERT_TRUE(waitUntil([&] { return mark->text() == QStringLiteral("In your cloud"); }, 5000));
    }
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("cloud-status-line")).startsWith(QStringLiteral("Last backup: ")); }, 5000));
    keepInEachLook(QStringLiteral("cloud-backup-up-to-date"));

    // b and c change after their upload: only a is safely in the cloud.
    writeBytes(files[1], patternBytes(2000, 20));
    writeBytes(files[2], patternBytes(1000, 30));
    click(QStringLiteral("cloud-free-up"));
    answer(QStringLiteral("Remove copies"));
    // Once the first file is gone, the other two are checked, and the message has to report one
    // removed copy rather than three.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(files[0]); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(files[1]));
    EXPECT_TRUE(QFileInfo::exists(files[2]));
    ASSERT_TRUE(waitUntil(
        [&] { return snackText().startsWith(QStringLiteral("Copies removed from this computer: 1")); }, 5000));
    auto* banner = new CloudOnlyBanner(rows);
    ASSERT_TRUE(waitUntil([&] { return banner->count() == 1; }, 5000));
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("1 files are only in your cloud"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-restore-a.pdf")) != nullptr; }, 5000));
    keepInEachLook(QStringLiteral("cloud-backup-cloud-only"));

    click(QStringLiteral("cloud-restore-a.pdf"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(files[0]); }, 10000));
    // The restored file has to match the bytes first written, not merely exist.
    EXPECT_EQ(readBytes(files[0]), patternBytes(3000, 1));
    ASSERT_TRUE(waitUntil([&] { return banner->count() == 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-restore-a.pdf")) == nullptr; }, 5000));

    // Another device backed up a file meanwhile.
    const QByteArray other = patternBytes(1500, 9);
    // Goes straight into the server's store, past the backup service. The returned id links the
    // index entry below to this file.
    const QString otherId = dropbox.place(QStringLiteral("/Orvel/PDFs/other.pdf"), other);
    // The present index is read and extended, not replaced, so the entries for the three uploaded
    // files stay in it.
    QJsonArray index = QJsonDocument::fromJson(dropbox.entryAt(QStringLiteral("/Orvel/Backup/index.json"))->content).array();
    // Id, size and checksum are taken from the placed file itself, so that the entry describes it
    // correctly.
    index.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("library:PDFs/other.pdf")},
                             {QStringLiteral("providerId"), QStringLiteral("dropbox")},
                             {QStringLiteral("remoteId"), otherId},
                             {QStringLiteral("size"), other.size()},
                             {QStringLiteral("checksum"), TestDropboxServer::contentHashOf(other)},
                             {QStringLiteral("uploadedAt"), 1},
                             {QStringLiteral("modified"), 1}});
    dropbox.place(QStringLiteral("/Orvel/Backup/index.json"), QJsonDocument(index).toJson());

    click(QStringLiteral("cloud-disconnect"));
    answer(QStringLiteral("Disconnect"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-not-connected")) != nullptr; }, 5000));
    // With no store connected the marks have nothing to say and go blank.
    for (CloudRowMark* mark : marks) {
        ASSERT_TRUE(waitUntil([&] { return mark->text().isEmpty(); }, 5000));
    }
    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-connected")) != nullptr; }, 20000));
    // The offer restores what the store holds and this library lacks, and says so.
    ASSERT_TRUE(waitUntil([&] { return readBytes(lib(QStringLiteral("PDFs/other.pdf"))) == other; }, 20000));
    // One file, although the index lists four: a, b and c are already here. The size reads 1.5
    // whether 1500 bytes are divided by 1000 or by 1024, which gives 1.46.
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(QStringLiteral("Restored 1 (1.5")); }, 10000))
        << snackText().toStdString();
}

// Uses enough files to overflow the page, then measures the real geometry of the rows, as a
// squeezed layout would still contain the right widgets.
TEST_F(CloudBackupScreenTest, ManyFilesOnlyInTheCloudScrollWithTheirNamesAndNoRowOverlaps)
{
    if (!PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    QStringList files;
    for (int i = 0; i < 23; ++i) {
        // The number is padded to two digits, so the names run from 01 to 23.
        files << put(QStringLiteral("PDFs/Quarterly report %1.pdf").arg(i + 1, 2, 10, QLatin1Char('0')),
                     patternBytes(1000 + i, i + 1));
    }
    openScreen();
    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-connected")) != nullptr; }, 20000));
    click(QStringLiteral("cloud-upload-all"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Files queued for your cloud: 23"); }, 10000));
    runTask(CloudBackupService::whenIdle(cloud()));
    click(QStringLiteral("cloud-free-up"));
    answer(QStringLiteral("Remove copies"));
    // Waits until no local copy is left, since the page lists a file as restorable once its copy
    // here is gone.
    ASSERT_TRUE(waitUntil([&] { return std::none_of(files.cbegin(), files.cend(), [](const QString& f) {
        return QFileInfo::exists(f);
    }); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-restore-Quarterly report 23.pdf")) != nullptr; }, 5000));
    QApplication::processEvents();
    keep(QStringLiteral("cloud-backup-many-cloud-only-light"));

    auto* scroll = find<QScrollArea>(QStringLiteral("cloudBackupScroll"));
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means the content is taller than the view. With 0, the rows would have
    // been pressed into the space at hand.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page does not scroll";
    // Every option row of the page and every file row keeps its own height
    // and lies below the one before.
    QWidget* page = find(QStringLiteral("cloudBackupContent"));
    ASSERT_NE(page, nullptr);
    QList<QWidget*> rows;
    // The file rows share one object name. Hidden ones are left out, because a redrawn view may
    // still hold its old rows for a while.
    for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("cloud-restorable"))) {
        if (row->isVisibleTo(page)) {
            rows << row;
        }
    }
    ASSERT_EQ(rows.size(), 23);
    // Starting at -1 lets the first row sit at the very top. The rows are compared in the order
    // findChildren gives, so the check relies on them being created from top to bottom.
    int bottom = -1;
    for (QWidget* row : rows) {
        // Positions are converted to the page's coordinates, so rows can be compared even if they
        // sit in different containers.
        const QRect at(row->mapTo(page, QPoint(0, 0)), row->size());
        EXPECT_GE(at.height(), row->minimumSizeHint().height());
        EXPECT_GE(at.top(), bottom) << "rows overlap";
        // QRect::bottom() is the last pixel row inside: a row at 0 with height 40 ends at 39, so
        // the next may start at 40.
        bottom = at.bottom() + 1;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("Quarterly"))) {
                // A long name may be cut short, but its first word has to fit.
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QStringLiteral("Quarterly")))
                    << "the name does not show";
            }
        }
    }
    for (QAbstractButton* option : page->findChildren<QAbstractButton*>()) {
        if (option->isVisibleTo(page)) {
            EXPECT_GE(option->height(), option->minimumSizeHint().height()) << option->objectName().toStdString();
        }
    }
}

// Plants an index whose entries mix one proper library path with six that lead elsewhere, and
// checks that the proper one is restored while the others are listed on the page and leave nothing
// on disk at the places checked.
TEST_F(CloudBackupScreenTest, TheRestoreOfferLeavesOutPlacesOutsideTheLibraryAndThePageNamesThem)
{
    if (!PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    const QString outside = path(QStringLiteral("outside"));
    QDir().mkpath(outside);
    const QByteArray good = patternBytes(1200, 4);
    const QByteArray evil = patternBytes(60, 5);
    const QString goodId = dropbox.place(QStringLiteral("/Orvel/PDFs/good.pdf"), good);
    // This file really exists on the server, and its entries carry the right id, size and
    // checksum. What sets them apart from the good entry is the path alone.
    const QString evilId = dropbox.place(QStringLiteral("/Orvel/evil.pdf"), evil);
    auto entry = [](const QString& stored, const QString& id, const QByteArray& bytes) {
        return QJsonObject{{QStringLiteral("path"), stored}, {QStringLiteral("providerId"), QStringLiteral("dropbox")},
                           {QStringLiteral("remoteId"), id}, {QStringLiteral("size"), bytes.size()},
                           {QStringLiteral("checksum"), TestDropboxServer::contentHashOf(bytes)},
                           {QStringLiteral("uploadedAt"), 1}, {QStringLiteral("modified"), 1}};
    };
    // Six refused places: the page lists five and counts the rest.
    QStringList refused{QStringLiteral("library:../../x.pdf"), outside + QStringLiteral("/abs.pdf")};
    for (int i = 1; i <= 4; ++i) {
        // The first step up merely cancels PDFs, so the other two end two levels above the library
        // root. With the two paths above, these four make six.
        refused << QStringLiteral("library:PDFs/../../../up%1.pdf").arg(i);
    }
    QJsonArray index;
    for (const QString& stored : refused) {
        index.append(entry(stored, evilId, evil));
    }
    // The good entry comes last, so it is restored only if the refused ones before it do not stop
    // the run.
    index.append(entry(QStringLiteral("library:PDFs/good.pdf"), goodId, good));
    dropbox.place(QStringLiteral("/Orvel/Backup/index.json"), QJsonDocument(index).toJson());

    openScreen();
    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-connected")) != nullptr; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return readBytes(lib(QStringLiteral("PDFs/good.pdf"))) == good; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !text(QStringLiteral("cloud-refused")).isEmpty(); }, 5000));
    // The count covers all six, the lines name the first five without their library prefix, and 6
    // - 5 leaves one, up4.pdf, for the last line.
    EXPECT_EQ(text(QStringLiteral("cloud-refused")),
              QStringList({QStringLiteral("Not restored, as they point outside your Orvel files: 6"),
                           QStringLiteral("../../x.pdf"), outside + QStringLiteral("/abs.pdf"),
                           QStringLiteral("PDFs/../../../up1.pdf"), QStringLiteral("PDFs/../../../up2.pdf"),
                           QStringLiteral("PDFs/../../../up3.pdf"), QString::fromUtf8("…and 1 more")})
                  .join(QLatin1Char('\n')));
    // The page's words are not enough: the target folder has to be empty still, and the path that
    // climbs out of the library must not exist.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("../../x.pdf"))));
    keepInEachLook(QStringLiteral("cloud-backup-refused"));

    // Another store, or none, has nothing to say about them.
    click(QStringLiteral("cloud-disconnect"));
    answer(QStringLiteral("Disconnect"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-not-connected")) != nullptr; }, 5000));
    EXPECT_TRUE(cloud()->refusedPaths().isEmpty());
}

TEST_F(CloudBackupScreenTest, AWaitingSignInSaysSoAndCancelEndsItAtOnceWithoutAnError)
{
    if (!PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    openScreen();
    // Set after the page is open, which works because the launcher reads the flag when the sign-in
    // starts.
    stalls = true;
    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-signing-in")) != nullptr; }, 5000));
    EXPECT_EQ(text(QStringLiteral("cloud-signing-in-text")),
              QStringLiteral("Waiting for your browser. Sign in to Dropbox there, then come back to Orvel."));
    // The connect button is off while the sign-in waits, so a second one cannot be started beside
    // it.
    EXPECT_FALSE(enabled(QStringLiteral("cloud-connect-dropbox")));
    keepInEachLook(QStringLiteral("cloud-backup-signing-in"));

    click(QStringLiteral("cloud-sign-in-cancel"));
    // With the browser stalled, nothing but the cancel can end the wait, and it has to do so
    // within five seconds.
    ASSERT_TRUE(waitUntil([&] { return !screen()->connecting(); }, 5000));
    EXPECT_EQ(screen()->signingIn(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-signing-in")) == nullptr; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return enabled(QStringLiteral("cloud-connect-dropbox")); }, 3000));
    // Cancelling is the user's own choice, so neither a dialog nor the problem line on the page
    // may appear.
    EXPECT_EQ(dialog(), nullptr) << dialogTexts().toStdString();
    EXPECT_EQ(text(QStringLiteral("cloud-problem")), QString());
    {
        // Listening on the redirect's port succeeds only if the cancelled sign-in has let go of
        // it. The inner block closes this socket again, as the next sign-in needs the same port.
        QTcpServer port;
        EXPECT_TRUE(port.listen(QHostAddress(QHostAddress::LocalHost), QUrl(redirect).port()));
    }

    // The next sign-in runs as usual.
    stalls = false;
    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cloud-connected")) != nullptr; }, 20000));
    EXPECT_EQ(find(QStringLiteral("cloud-signing-in")), nullptr);
    // The restore offer that follows has ended too.
    ASSERT_TRUE(waitUntil([&] { return !screen()->connecting(); }, 20000));
}

// Has no keyring check, unlike the tests that complete a sign-in: this one fails at the browser,
// before there is anything to store.
TEST_F(CloudBackupScreenTest, ABrowserThatCannotBeOpenedIsSaidInWords)
{
    openScreen();
    // stalls stays off here, so the launcher passes the browser's own refusal on to the provider.
    browser.opens = false;
    click(QStringLiteral("cloud-connect-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5000));
    EXPECT_TRUE(dialogTexts().contains(QStringLiteral(
        "Could not open your web browser to sign in. Check that this computer has a default browser, then try again.")))
        << dialogTexts().toStdString();
    keep(QStringLiteral("cloud-backup-browser-failed-light"));
    answer(QStringLiteral("OK"));
    EXPECT_EQ(find(QStringLiteral("cloud-signing-in")), nullptr);
    // The failure leaves the page ready for another try.
    ASSERT_TRUE(waitUntil([&] { return enabled(QStringLiteral("cloud-connect-dropbox")); }, 3000));
}

// Stays unconnected throughout, so it needs no unlocked keyring. The icon and the look made for
// the desktop have to agree on the label.
TEST_F(CloudBackupScreenTest, TheStatusIconAndTheDesktopKeyShowTheOverallState)
{
    auto* icon = new CloudStatusIcon(44, app);
    icon->show();
    ASSERT_TRUE(waitUntil([&] { return icon->toolTip() == QStringLiteral("Cloud backup (not connected)"); }, 3000));
    EXPECT_FALSE(icon->badge());
    EXPECT_EQ(icon->glyph(), CloudGlyph::outline);
    const CloudStatusLook look = cloudStatusLook(app);
    EXPECT_EQ(look.label, QStringLiteral("Cloud backup (not connected)"));
    // The icon is also a way in: one click has to bring the backup page to the top.
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }, 3000));
}

// Starts from an account sign-in instead of the backup page: the offer appears by itself, and the
// store chosen there has to end up connected.
TEST_F(CloudBackupScreenTest, TheOfferAfterASignInConnectsTheChosenStoreAndShowsNoError)
{
    if (!PrivateKeyring::mode().isEmpty()) {
        GTEST_SKIP() << "runs with the unlocked keyring only";
    }
    auto* signIn = app->window()->findChild<CloudOnSignIn*>();
    ASSERT_NE(signIn, nullptr);
    bool offerEnded = false;
    // Connected before the session is handed over, so that the end of the offer cannot slip by
    // unseen.
    QObject::connect(signIn, &CloudOnSignIn::offerEnded, signIn, [&] { offerEnded = true; });
    services->auth()->takeSessionForTests(
        AccountUser{QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("ada@example.test"), true, false});
    ASSERT_TRUE(waitUntil([&] { return dialogText() == QStringLiteral("Bring your files from the cloud?"); }, 20000));
    QPushButton* dropboxButton = nullptr;
    // The provider buttons share one object name, so the right one is picked by its text.
    for (QPushButton* button : dialog()->findChildren<QPushButton*>(QStringLiteral("cloudPromptProvider"))) {
        if (button->text() == QStringLiteral("Connect Dropbox")) {
            dropboxButton = button;
        }
    }
    ASSERT_NE(dropboxButton, nullptr);
    dropboxButton->click();
    ASSERT_TRUE(waitUntil([&] { return browser.done; }, 20000));
    EXPECT_TRUE(browser.page.body.contains("Sign-in received"));
    // Compares pointers: the connected provider has to be the very object the fixture built.
    ASSERT_TRUE(waitUntil([&] { return cloud()->provider() == provider.get(); }, 20000)) << dialogTexts().toStdString();
    runTask(CloudBackupService::whenIdle(cloud()));
    // Whatever follows the sign-in (the look for an earlier backup) ends
    // without the error dialog; one shown would hold the offer open.
    ASSERT_TRUE(waitUntil([&] { return offerEnded || dialog() != nullptr; }, 20000));
    EXPECT_EQ(dialog(), nullptr) << dialogTexts().toStdString();
    EXPECT_TRUE(offerEnded);
}
