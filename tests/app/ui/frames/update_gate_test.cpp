/*
 * Runs UpdateGate inside the whole app against a local HTTPS server that plays the backend, and
 * checks when the update layer covers the screens, when it leaves, and which address its button
 * opens. The tests steer it through one shared field: the server answers /app/config with whatever
 * config holds at that moment, and answerAndCheck swaps the bytes and starts a new check. The
 * server address and the launcher must be in place before the base SetUp, since the app makes a
 * first check of its own on starting.
 */
#include "app/screens/editors/editor_fixture.h"

#include "core/async_tasks.h"
#include "core/plugin_registry.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/frames/update_gate.h"
#include "ui/workspace/open_file.h"

#include "support/account/test_https_server.h"

#include <QKeyEvent>

namespace {

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::TestHttpsServer;
using orvel::testing::waitUntil;

HttpAnswer gateAnswer(int status, QByteArray body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

class RecordingUrlLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    // Success is reported for every address, so a notice that the store could not be opened has to
    // come from a refusal before the launcher is reached.
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class UpdateGateTest : public orvel::testing::EditorTest {
protected:
    void SetUp() override
    {
        TestHttpsServer::trustTestCertificate();
        server = std::make_unique<TestHttpsServer>([this](const HttpRequest& request) {
            return request.path == QStringLiteral("/app/config") ? gateAnswer(200, config) : gateAnswer(404, {});
        });
        backendUrl = server->baseUrl();
        registry.registerPlugin(QString::fromLatin1(UrlLauncherPlugin::channel), &launcher);
        plugins = &registry;
        EditorTest::SetUp();
        ASSERT_NE(gate(), nullptr);
        // The gate's own check after the first frame is over.
        ASSERT_TRUE(waitUntil([&] { return gate()->checkedOnce() && !gate()->checking(); }, 10000));
    }

    UpdateGate* gate() const { return app->findChild<UpdateGate*>(); }

    // The backend answers config from now on; the gate checks again.
    void answerAndCheck(const QByteArray& answer)
    {
        config = answer;
        // A check already under way may have fetched either answer, so it is waited out before the
        // next one begins. The new check is not awaited: when this returns its result may still be
        // pending, and callers wait for the layer or the sheet themselves.
        ASSERT_TRUE(waitUntil([&] { return !gate()->checking(); }, 10000));
        unawaited(gate()->check(), QStringLiteral("test"));
    }

    // Goes through the viewer as a user would: opens the file, waits for the action bar, taps its
    // edit button and gives the editor time to leave its opening state. Returns null if the bar
    // does not show or no text editor comes to the top.
    TextEditorScreen* editorOn(const QString& file)
    {
        opening = openFile(QPointer<QWidget>(navigator()), file);
        EditActionBar* bar = waitForBar(60000);
        if (!bar) {
            return nullptr;
        }
        click(bar->button(QStringLiteral("bar-edit")));
        auto* editor = waitForTop<TextEditorScreen>();
        if (editor) {
            waitUntil([&] { return editor->viewState() != TextEditorScreen::ViewState::opening; }, 10000);
        }
        return editor;
    }

    // An empty object requires no update, so the check made during SetUp leaves the screens
    // uncovered. Declared before server, whose handler reads it, and therefore destroyed after it.
    QByteArray config = QByteArrayLiteral("{}");
    std::unique_ptr<TestHttpsServer> server;
    PluginRegistry registry;
    RecordingUrlLauncher launcher;
};

TEST_F(UpdateGateTest, ARequiredUpdateCoversTheOpenEditorOnlyAfterItsUnsavedChangesWereAskedAbout)
{
    const QString file = libraryFile(QStringLiteral("memo.txt"), "Hello\n");
    TextEditorScreen* editor = editorOn(file);
    ASSERT_NE(editor, nullptr);
    editor->startEdit(0);
    typeInto(editor, QStringLiteral("x"));

    // The missing version alone calls for the layer; a store address that the button would refuse
    // does not hold it back.
    answerAndCheck(QByteArrayLiteral("{\"minVersion\":{\"linux\":\"9.0.0\"},\"storeUrl\":{\"linux\":\"file:///etc/passwd\"}}"));
    // The save-or-discard question comes first, with the editor still reachable.
    auto* sheet = waitForTop<SaveSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(gate()->layer(), nullptr);
    click(control(QStringLiteral("save-keep")));
    ASSERT_TRUE(waitUntil([&] { return gate()->layer() != nullptr; }, 5000));

    // The screens stay underneath, edits and all, but take no input.
    EXPECT_EQ(topContent<TextEditorScreen>(), editor);
    // The typed x sits behind the original Hello, so the layer came up without the text being
    // reset.
    EXPECT_EQ(editor->session()->paragraphs().at(0).text, QStringLiteral("Hellox"));
    EXPECT_FALSE(gate()->child()->isEnabled());
    EXPECT_TRUE(gate()->layer()->isVisible());
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the layer, which must neither close on it nor let it through to the
    // navigator, where the editor could be popped.
    QApplication::sendEvent(gate()->layer(), &back);
    drainEvents(); // what is queued has run: no wrong close
    EXPECT_NE(gate()->layer(), nullptr);
    EXPECT_EQ(topContent<TextEditorScreen>(), editor);
    renderShots(QStringLiteral("update_required"));
    setLanguage(QStringLiteral("ar"));
    keepScreenshot(scope.get(), QStringLiteral("update_required_ar"));
    setLanguage(QStringLiteral("en"));

    // The backend lifts the requirement: the editor is back as it was.
    answerAndCheck(QByteArrayLiteral("{}"));
    ASSERT_TRUE(waitUntil([&] { return gate()->layer() == nullptr; }, 10000));
    EXPECT_TRUE(gate()->child()->isEnabled());
    EXPECT_EQ(topContent<TextEditorScreen>(), editor);
    // The one typed change is still counted, so covering and uncovering the editor did not reload
    // it.
    EXPECT_EQ(editor->session()->changeCount(), 1);

    // Unanswered checks change nothing.
    answerAndCheck(QByteArrayLiteral("not json"));
    // The layer is absent before and after this answer, so the end of the check is the only sign
    // to wait for.
    ASSERT_TRUE(waitUntil([&] { return !gate()->checking(); }, 10000));
    EXPECT_EQ(gate()->layer(), nullptr);
}

// Scheme and host must both fit: plain http on the right host is refused just like https on a
// foreign one, while https on the right host opens with its own path, /get/, kept. With no
// storeUrl at all, the button falls back to /download/linux/ on the maker's domain.
TEST_F(UpdateGateTest, TheStoreAddressOpensOnlyWhenItIsHttpsOnTheMakersDomain)
{
    // The window tests' maker's domain is 127.0.0.1:1.
    const struct {
        const char* config;
        const char* expected; // nullptr: not opened
    } cases[] = {
        {"{\"minVersion\":{\"linux\":\"9\"},\"storeUrl\":{\"linux\":\"file:///etc/passwd\"}}", nullptr},
        {"{\"minVersion\":{\"linux\":\"9\"},\"storeUrl\":{\"linux\":\"https://elsewhere.example/orvel\"}}", nullptr},
        {"{\"minVersion\":{\"linux\":\"9\"},\"storeUrl\":{\"linux\":\"http://127.0.0.1:1/download/\"}}", nullptr},
        {"{\"minVersion\":{\"linux\":\"9\"},\"storeUrl\":{\"linux\":\"https://127.0.0.1:1/get/\"}}", "https://127.0.0.1:1/get/"},
        {"{\"minVersion\":{\"linux\":\"9\"}}", "https://127.0.0.1:1/download/linux/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        // Each round first lifts the requirement and clears the launcher and the notice, so that
        // the layer, address and message found below belong to this case and not to the one
        // before.
        answerAndCheck(QByteArray("{}"));
        ASSERT_TRUE(waitUntil([&] { return !gate()->checking() && gate()->layer() == nullptr; }, 10000));
        launcher.opened.clear();
        NoticeHost::of(app)->hideCurrent();
        answerAndCheck(QByteArray(c.config));
        ASSERT_TRUE(waitUntil([&] { return gate()->layer() != nullptr; }, 10000));
        auto* screen = gate()->layer()->findChild<UpdateRequiredScreen*>();
        ASSERT_NE(screen, nullptr);
        auto* open = screen->findChild<QPushButton*>(QStringLiteral("update-open-website"));
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(), QStringLiteral("Download from the website  ↗"));
        click(open);
        // A refused address has nothing to wait for, so the condition holds at once; an accepted
        // one gets up to two seconds to reach the launcher. The result is not asserted here
        // because the size check below reports a miss.
        waitUntil([&] { return !c.expected || !launcher.opened.isEmpty(); }, 2000);
        if (c.expected) {
            ASSERT_EQ(launcher.opened.size(), 1);
            EXPECT_EQ(launcher.opened.first().toString(), QString::fromLatin1(c.expected));
            EXPECT_TRUE(snackText().isEmpty());
        } else {
            EXPECT_TRUE(launcher.opened.isEmpty());
            EXPECT_EQ(snackText(), QStringLiteral("Could not open the store. Please update Orvel from your app store."));
        }
    }
}

} // namespace

#include "update_gate_test.moc"
