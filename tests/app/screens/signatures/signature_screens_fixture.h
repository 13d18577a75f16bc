#pragma once
// The whole window on services in a temporary folder, with the signature
// screens registered, a file selector that answers what the test chose, and
// helpers to reach the vault, the pad, sheets and dialogs.
#include "app/screens/shell/shell_fixture.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "screens/signatures/signature_pad_screen.h"
#include "screens/signatures/signature_screens.h"
#include "screens/signatures/signature_vault_screen.h"
#include "services/platform/plugins/file_selector_plugin.h"
#include "services/signatures/signature_vault_service.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/navigation/route.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

namespace orvel::testing {

class AnsweringSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    QStringList answer;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

class SignatureWindowTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        registerSignatureScreens();
        ShellAppTest::SetUp();
    }
    void TearDown() override
    {
        ShellAppTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Builds the services again on the same folders, as a new start would.
    void restart()
    {
        scope.reset();
        runTask(services->preferences()->flush());
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = QStringLiteral("https://backend.test");
        o.plugins = &plugins;
        services.reset();
        services = std::make_unique<AppServices>(o);
        runTask(services->initialize());
        showApp();
    }

    SignatureVaultService* vault() const { return services->signatures(); }

    template <typename T>
    T* top() const
    {
        Route* route = navigator()->top();
        return route ? qobject_cast<T*>(route->content()) : nullptr;
    }
    template <typename T = QWidget>
    T* named(const QString& name) const
    {
        for (T* found : scope->findChildren<T*>(name)) {
            if (found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    bool clickNamed(const QString& name)
    {
        if (!waitUntil([&] { return named(name) != nullptr; }, 3000)) {
            ADD_FAILURE() << "no visible " << name.toStdString();
            return false;
        }
        QWidget* target = named(name);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QApplication::processEvents();
        return true;
    }

    SignatureVaultScreen* openVaultFromTheRail()
    {
        auto* rail = app->findChild<DesktopRail*>();
        EXPECT_NE(rail, nullptr);
        if (!rail) {
            return nullptr;
        }
        QAbstractButton* item = rail->item(WorkspaceDestination::signatures);
        QTest::mouseClick(item, Qt::LeftButton);
        waitUntil([&] { return top<SignatureVaultScreen>() != nullptr; }, 3000);
        auto* screen = top<SignatureVaultScreen>();
        if (screen) {
            waitUntil([&] { return screen->items().has_value(); }, 3000);
        }
        return screen;
    }

    QDialog* dialogOf(const char* kind) const
    {
        DialogOverlay* shown = overlay();
        return shown && shown->dialog() && shown->dialog()->property("orvelDialogKind").toString() == QLatin1String(kind)
                   ? shown->dialog()
                   : nullptr;
    }
    // Types text into the prompt that is open and confirms it.
    bool answerPrompt(const QString& text)
    {
        if (!waitUntil([&] { return dialogOf("prompt") != nullptr; }, 3000)) {
            ADD_FAILURE() << "no prompt";
            return false;
        }
        auto* field = dialogOf("prompt")->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"));
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
        return true;
    }

    // Draws a zig-zag with the mouse on the pad's canvas.
    void drawOn(QWidget* canvas)
    {
        const QSize size = canvas->size();
        const QPoint start(size.width() / 6, size.height() / 2);
        QTest::mousePress(canvas, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 24; ++i) {
            const QPoint at(size.width() / 6 + i * size.width() / 36, size.height() / 2 + ((i % 2) ? -1 : 1) * size.height() / 5);
            QMouseEvent move(QEvent::MouseMove, QPointF(at), canvas->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(size.width() * 5 / 6, size.height() / 2));
        QApplication::processEvents();
    }

    void lookLike(ThemeMode mode, const char* language)
    {
        runTask(services->theme()->setMode(mode));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        QTest::qWait(260);
    }
    void keep(const QString& name) const
    {
        QApplication::processEvents();
        keepScreenshot(scope.get(), name);
    }

    AnsweringSelector selector;
};

} // namespace orvel::testing
