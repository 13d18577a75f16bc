#include "app_loader.h"
#include "command_line_arguments.h"
#include "desktop_color_scheme.h"
#include "host_window.h"
#include "single_instance.h"

#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/offline_addresses.h"
#include "support/private_session_bus.h"
#include "support/run_task.h"

#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvel::host;

TEST(CommandLineArguments, DropsTheProgramAndKeepsTheRestInOrder)
{
    EXPECT_TRUE(commandLineArguments({}).isEmpty());
    EXPECT_TRUE(commandLineArguments({QStringLiteral("/opt/orvel")}).isEmpty());
    const QStringList args = commandLineArguments(
        {QStringLiteral("orvel"), QStringLiteral("a file.pdf"), QStringLiteral("Überblick — 報告.docx"), QString()});
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], QStringLiteral("a file.pdf"));
    EXPECT_EQ(args[1].toUtf8(), QByteArray("\xc3\x9c" "berblick \xe2\x80\x94 \xe5\xa0\xb1\xe5\x91\x8a.docx"));
    EXPECT_EQ(args[2], QString());
}

namespace {
class CountingView : public QLabel {
public:
    using QLabel::QLabel;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QLabel::paintEvent(event);
    }
};
} // namespace

TEST(HostWindow, HasTheTitleAndSizesAndShowsOnlyAfterTheFirstFrame)
{
    HostWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvel"));
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_EQ(window.minimumSize(), QSize(960, 600));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_FALSE(window.isVisible());

    auto* view = new CountingView(QStringLiteral("root"));
    window.setContent(view);
    EXPECT_FALSE(window.isVisible()); // not before a frame exists
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.firstFramePainted());
    EXPECT_GE(view->paints, 1);
    EXPECT_EQ(view->parentWidget(), &window);

    window.resize(100, 100);
    EXPECT_EQ(window.size(), QSize(960, 600));
}

// The off-screen pass, drawn smaller than the window, still paints every
// widget of it once, the one in the far corner too, before the window shows.
TEST(HostWindow, PaintsEveryWidgetOnceOffScreenBeforeShowing)
{
    HostWindow window;
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    QList<CountingView*> views;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            auto* view = new CountingView(QStringLiteral("cell %1 %2").arg(row).arg(column));
            grid->addWidget(view, row, column);
            views << view;
        }
    }
    QList<int> paintsWhenShown;
    QObject::connect(&window, &HostWindow::firstFrame, [&] {
        for (const CountingView* view : std::as_const(views)) {
            paintsWhenShown << view->paints;
        }
    });
    window.setContent(content);
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return window.isVisible(); }));
    ASSERT_EQ(paintsWhenShown.size(), views.size());
    for (int i = 0; i < views.size(); ++i) {
        EXPECT_EQ(paintsWhenShown.at(i), 1) << views.at(i)->text().toStdString();
    }
    EXPECT_GT(views.last()->geometry().bottom(), HostWindow::clientSize.height() * 3 / 4);
}

TEST(DesktopColorScheme, ReadsThePortalValue)
{
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(1u)), true);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(2u)), false);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(0u)), std::nullopt);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))),
        true);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(QStringLiteral("dark"))), std::nullopt);
}

namespace {

// The desktop's settings portal: answers the colour scheme's Read with the
// value it holds, nested in two variants as the real one does, on the thread
// it lives on (the test's), and says a change as the real one does.
class SettingsPortalOnBus : public QDBusVirtualObject {
public:
    uint scheme = 0;

    bool serveOn(QDBusConnection connection)
    {
        _connection = connection;
        return connection.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this)
            && connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    void announce(uint changed)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(changed));
        _connection.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Read")) {
            return false;
        }
        const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))));
        connection.send(message.createReply(nested));
        return true;
    }

private:
    QDBusConnection _connection{QString()};
};

} // namespace

TEST(DesktopColorScheme, LearnsThePortalsAnswerWhileTheWindowsThreadGoesOn)
{
    orvel::testing::PrivateSessionBus bus;
    if (!bus.start()) {
        GTEST_SKIP() << "no dbus-daemon to start";
    }
    SettingsPortalOnBus portal;
    portal.scheme = 1;
    ASSERT_TRUE(portal.serveOn(bus.connect(QStringLiteral("portal"))));
    const QString address = bus.address();
    std::vector<bool> heard;
    {
        // The portal answers only once this thread's loop runs: a scheme that
        // waited for the answer where it was made would hear nothing.
        DesktopColorScheme scheme(
            [address] { return QDBusConnection::connectToBus(address, QStringLiteral("colour-scheme")); });
        QObject::connect(&scheme, &DesktopColorScheme::changed, [&heard](bool dark) { heard.push_back(dark); });
        ASSERT_TRUE(orvel::testing::waitUntil([&scheme] { return scheme.prefersDark().has_value(); }));
        EXPECT_EQ(scheme.prefersDark(), true);

        portal.announce(2);
        ASSERT_TRUE(orvel::testing::waitUntil([&scheme] { return scheme.prefersDark() == false; }));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("colour-scheme"));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST(AppLoader, FindsTheLibraryInDataAndFailsClearlyWithoutIt)
{
    EXPECT_EQ(appLibraryPath(QStringLiteral("/opt/orvel")), QStringLiteral("/opt/orvel/data/app.so"));
    const LoadedApp missing = loadApp(QStringLiteral("/nonexistent/data/app.so"));
    EXPECT_EQ(missing.entry, nullptr);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(AppLoader, StartsTheBuiltApplication)
{
    // What the first frame has mapped, and the application's start, are a
    // fresh process's: an earlier start in this one has loaded them already.
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    // Tests run from the build folder, where the program and data/ sit.
    const LoadedApp app = loadApp(appLibraryPath(QStringLiteral(ORVEL_BUILD_DIR)));
    ASSERT_NE(app.entry, nullptr) << app.error.toStdString();
    // The real application creates its library and private folders: keep
    // them inside a temporary home instead of the user's own.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
        qputenv(name, QFile::encodeName(home.path() + QLatin1Char('/') + QString::fromLatin1(name)));
    }
    qputenv("ORVEL_API_URL", orvel::testing::closedBackendUrl().toLatin1());
    orvel::testing::askNoNameServer();
    // A user who signed out before: the preferences say no session is kept.
    const QString privateFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    QFile preferences(privateFolder + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
    preferences.write("{\"orvel_session_marker_v1\":\"none\"}");
    preferences.close();
    HostWindow window;
    // What is mapped when the first frame goes on screen: the work that waits
    // for that frame (the PDF engine, which links libzip, among it) may run
    // before the checks below.
    struct Mapped {
        std::string vision, codecs, zip;
        QStringList printing, imagePlugins, keyring;
    };
    std::optional<Mapped> atFirstFrame;
    QObject::connect(&window, &HostWindow::firstFrame, [&atFirstFrame] {
        Mapped mapped;
        mapped.vision = orvel::testing::visionLibrariesLoaded();
        mapped.codecs = orvel::testing::codecLibrariesLoaded();
        mapped.zip = orvel::testing::zipLibrariesLoaded();
        mapped.printing =
            orvel::testing::loadedLibrariesNamed({QStringLiteral("libQt6PrintSupport"), QStringLiteral("printer.so")});
        mapped.imagePlugins =
            orvel::testing::loadedLibrariesNamed({QStringLiteral("libq")}).filter(QStringLiteral("/imageformats/"));
        mapped.keyring = orvel::testing::loadedLibrariesNamed({QStringLiteral("libsecret")});
        atFirstFrame = mapped;
    });
    orvel::HostContext context;
    context.arguments = {QStringLiteral("x.pdf")};
    context.setRootView = [&window](QWidget* root) { window.setContent(root); };
    EXPECT_TRUE(app.entry(&context));
    // The root view arrives once the application has loaded its state.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return window.content() != nullptr; }));
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return window.isVisible(); }));
    ASSERT_TRUE(atFirstFrame.has_value());
    // Text recognition and portraits load their libraries when first asked.
    EXPECT_EQ(atFirstFrame->vision, "");
    // So do the image codecs that Qt's own plugins do not cover.
    EXPECT_EQ(atFirstFrame->codecs, "");
    // So do libzip and the crypto library it brings, at the first archive,
    // and Qt Print Support, at the first print.
    EXPECT_EQ(atFirstFrame->zip, "");
    EXPECT_EQ(atFirstFrame->printing, QStringList());
    // The first frame reads no image file: the first one read asks every
    // image format plugin, which loads them all.
    EXPECT_EQ(atFirstFrame->imagePlugins, QStringList());
    // Nor does it open the keyring when no session can be in it.
    EXPECT_EQ(atFirstFrame->keyring, QStringList());
    // The faces only markup text uses come after the first frame.
    EXPECT_TRUE(orvel::testing::waitUntil(
        [] { return QFontDatabase::families().contains(QStringLiteral("MarkupPlayfairDisplay")); }));

    orvel::HostContext broken;
    EXPECT_FALSE(app.entry(&broken));
}

// The built program, started as a user would, with a home, a runtime folder
// (where the single-instance socket lives) and a backend address of the
// test's.
class ProgramStart {
public:
    ProgramStart(const QString& home, const std::optional<QString>& backend)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.remove(QStringLiteral("ORVEL_API_URL"));
        orvel::testing::askNoNameServer(env);
        if (backend) {
            env.insert(QStringLiteral("ORVEL_API_URL"), *backend);
        }
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(ORVEL_BUILD_DIR "/orvel"), QStringList{});
    }
    ~ProgramStart()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    // Waits until the program printed text or ended (a minute at most); what
    // it printed.
    QString waitFor(const QString& text)
    {
        const QDeadlineTimer limit(60000);
        while (!_printed.contains(text) && _process.state() != QProcess::NotRunning && !limit.hasExpired()) {
            _process.waitForReadyRead(200);
            _printed += QString::fromUtf8(_process.readAll());
        }
        _printed += QString::fromUtf8(_process.readAll());
        return _printed;
    }
    bool running() const { return _process.state() == QProcess::Running; }

private:
    QProcess _process;
    QString _printed;
};

TEST(HostProgram, AStartThatCannotGoOnSaysSoAndTakesNoLaterStart)
{
    const QString refused = QStringLiteral("Orvel cannot start: The backend address is not a bare https URL");
    const struct {
        const char* what;
        std::optional<QString> variable;
        QByteArray file;
    } rows[] = {
        {"plain http in the variable", QStringLiteral("http://127.0.0.1:9"), {}},
        {"a setting file that is no JSON", std::nullopt, "ORVEL_API_URL=https://api.example.com"},
        {"a user name in the setting file's address", std::nullopt, R"({"ORVEL_API_URL":"https://ada@127.0.0.1:9"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("run"))));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!row.file.isEmpty()) {
            const QString config = home.filePath(QStringLiteral("data/Orvel/OrvelPrivate/config"));
            ASSERT_TRUE(QDir().mkpath(config));
            QFile file(config + QStringLiteral("/api.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.file);
        }
        ProgramStart first(home.path(), row.variable);
        EXPECT_TRUE(first.waitFor(refused).contains(refused));
        // Its window says why, and stays until the user closes it.
        EXPECT_TRUE(first.running());

        // A later start is not handed to it: it fails on its own.
        ProgramStart second(home.path(), row.variable);
        EXPECT_TRUE(second.waitFor(refused).contains(refused)) << "the second start handed over to the first";
        EXPECT_TRUE(second.running());
        SingleInstance probe(home.filePath(QStringLiteral("run/orvel.socket")));
        EXPECT_FALSE(probe.handOver({}, 500));
    }
}
