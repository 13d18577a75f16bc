#pragma once
// The whole window on services in a temporary folder with the viewers
// registered, so a test opens real files through the desktop's one open
// function as a user does, and a launcher that records what would have gone
// to the desktop's applications instead of starting anything.
#include "app/ui/flow/flow_fixture.h"

#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/theme_controller.h"
#include "l10n/locale.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "screens/viewers/document_viewer.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/dialogs/notice_host.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QUrl>

namespace orvel::testing {

class RecordingViewerLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class ViewerTest : public FlowAppTest {
protected:
    void SetUp() override
    {
        registry.registerPlugin(UrlLauncherPlugin::channel, &launcher);
        plugins = &registry;
        FlowAppTest::SetUp();
        registerPdfToolScreens();
        registerViewerScreens();
    }

    void TearDown() override
    {
        closeRoutes();
        FlowAppTest::TearDown();
        setDocumentViewerFactory({});
    }

    // Writes bytes into name under the test's folder and gives its path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    // Opens file through the one open function and gives the screen on top
    // once it is of type Screen (null when none came within ms).
    template <typename Screen>
    Screen* open(const QString& file, int ms = 5000)
    {
        opening = openFile(QPointer<QWidget>(navigator()), file);
        Screen* screen = nullptr;
        waitUntil([&] {
            screen = navigator()->top() ? qobject_cast<Screen*>(navigator()->top()->content()) : nullptr;
            return screen != nullptr;
        }, ms);
        return screen;
    }

    // Checks that widget shows whole: inside each widget it stands in up to
    // its window (a scroll area's viewport hides what lies outside it).
    static void expectWhollyInView(QWidget* widget, const char* what)
    {
        ASSERT_NE(widget, nullptr) << what;
        EXPECT_TRUE(widget->isVisible()) << what;
        for (QWidget* outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
            const QRect place(widget->mapTo(outer, QPoint()), widget->size());
            EXPECT_TRUE(outer->rect().contains(place)) << what << " is cut by " << outer->metaObject()->className();
            if (outer->isWindow()) {
                break;
            }
        }
    }

    PluginRegistry registry;
    RecordingViewerLauncher launcher;
    QCoro::Task<void> opening;
};

} // namespace orvel::testing
