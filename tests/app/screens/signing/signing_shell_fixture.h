#pragma once
// The shell's window (shell_fixture.h) as the signing and signature screens'
// tests drive it: a file selector that answers what the test chose, and
// helpers to find and click what is shown, draw on a pad, read notices and
// dialogs and keep screenshots.
#include "app/screens/shell/shell_fixture.h"
#include "app/window_input.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "services/pdf/pdf_service.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvel::testing {

// A file selector that answers what the test chose.
class ChosenFiles : public QObject, public FileSelectorPlugin {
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

class SigningShellTest : public ShellAppTest {
protected:
    SigningShellTest() { plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector); }

    QDialog* dialogOf(const char* kind) const
    {
        return dialogKind() == QLatin1String(kind) ? overlay()->dialog() : nullptr;
    }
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
        if (!waitUntil([&] { return named(name) != nullptr; }, 5000)) {
            ADD_FAILURE() << "no visible " << name.toStdString();
            return false;
        }
        QWidget* target = named(name);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QApplication::processEvents();
        return true;
    }
    static void type(QLineEdit* edit, const QString& text) { typeInto(edit, text); }

    void lookLike(ThemeMode mode, const char* language)
    {
        setTheme(mode);
        setLanguage(QString::fromLatin1(language));
    }
    // The page of file as the engine draws it, width pixels wide.
    QImage rendered(const QString& file, int page, int width)
    {
        const std::optional<QByteArray> png = runTask(services->pdf()->renderPage(file, page, width));
        QImage image;
        if (png) {
            image.loadFromData(*png, "PNG");
        }
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // Saves the window as name.png in the folder ORVEL_SCREENSHOT_DIR names.
    void keep(const QString& name) const
    {
        QApplication::processEvents();
        keepScreenshot(scope.get(), name);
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

    ChosenFiles selector;
};

} // namespace orvel::testing
