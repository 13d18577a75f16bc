#include "app/screens/shell/shell_fixture.h"

#include "core/locale_controller.h"
#include "l10n/app_localizations.h"
#include "models/tool_category.h"
#include "screens/shell/desktop_menu_bar.h"
#include "screens/shell/shell_workspace.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/command_palette.h"
#include "ui/workspace/workspace_controller.h"

#include "support/numbered_pdf.h"

#include "core/theme_controller.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Plays the user at the file dialogs: answers with what was set beforehand,
// on a later turn of the loop, and counts the questions.
class ScriptedSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    QStringList answer;
    int opens = 0;
    int saves = 0;

    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        ++opens;
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override
    {
        ++saves;
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
    }
};

class DesktopShellTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        ShellAppTest::SetUp();
        showApp();
    }

    QString writePdf(const QString& name)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(numberedPdf(1));
        return path(name);
    }

    // Drags urls over the area below the menu bar and drops them there.
    void drag(QEvent::Type type, const QList<QUrl>& urls)
    {
        QWidget* area = shell()->dropArea();
        QMimeData data;
        data.setUrls(urls);
        const QPointF at(area->width() / 2.0, area->height() / 2.0);
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &event);
            EXPECT_TRUE(event.isAccepted());
        } else if (type == QEvent::Drop) {
            QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &event);
        } else {
            QDragLeaveEvent event;
            QApplication::sendEvent(area, &event);
        }
    }
    void dropFiles(const QList<QUrl>& urls)
    {
        drag(QEvent::DragEnter, urls);
        EXPECT_TRUE(shell()->dragging());
        drag(QEvent::Drop, urls);
        EXPECT_FALSE(shell()->dragging());
    }

    void ctrl(Qt::Key key, Qt::KeyboardModifiers more = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell();
        QTest::keyClick(target, key, Qt::ControlModifier | more);
        QApplication::processEvents();
    }

    QMenu* menu(int index) const
    {
        const QList<QAction*> menus = shell()->menuBar()->actions();
        return index < menus.size() ? menus.at(index)->menu() : nullptr;
    }
    QAction* fileItem(int index) const { return menu(0)->actions().at(index); }
    CommandPalette* palette() const { return navigator()->findChild<CommandPalette*>(); }

    ScriptedSelector selector;
};

} // namespace

TEST_F(DesktopShellTest, DroppingFilesOpensTheFirstAsTheCurrentDocumentAndCtrlWClosesItsTab)
{
    const QString first = writePdf(QStringLiteral("first.pdf"));
    const QString second = writePdf(QStringLiteral("second.pdf"));
    EXPECT_FALSE(fileItem(1)->isEnabled());
    EXPECT_FALSE(fileItem(2)->isEnabled());

    QWidget* hint = shell()->findChild<QWidget*>(QStringLiteral("DropHint"));
    ASSERT_NE(hint, nullptr);
    drag(QEvent::DragEnter, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->geometry(), shell()->dropArea()->rect());
    drag(QEvent::Drop, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    EXPECT_FALSE(hint->isVisible());

    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    EXPECT_EQ(openDocuments().files(), QStringList{first});
    EXPECT_EQ(desktopCurrentFile().value(), first);
    EXPECT_EQ(workspaceActiveDocument(app->workspace()), first);
    // The file items follow the current file.
    EXPECT_TRUE(fileItem(1)->isEnabled());
    EXPECT_TRUE(fileItem(2)->isEnabled());

    // Dropping the same file again keeps one tab.
    dropFiles({QUrl::fromLocalFile(first)});
    QTest::qWait(50); // a moment for a wrong second tab
    EXPECT_EQ(openDocuments().files(), QStringList{first});

    // Ctrl+W on the viewers: the top one pops, then on the one directly above
    // the root the tab closes and home returns.
    ctrl(Qt::Key_W);
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 2; }, 2000));
    ctrl(Qt::Key_W);
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return openDocuments().files().isEmpty(); }, 2000));
    EXPECT_EQ(desktopCurrentFile().value(), std::nullopt);
    EXPECT_FALSE(fileItem(1)->isEnabled());
    // At home Ctrl+W does nothing.
    ctrl(Qt::Key_W);
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(DesktopShellTest, DropsOfNoExistingFileAreIgnoredWithoutAMessage)
{
    QDir(tempDir.path()).mkdir(QStringLiteral("folder"));
    const struct {
        const char* name;
        QUrl url;
    } cases[] = {
        {"folder", QUrl::fromLocalFile(path(QStringLiteral("folder")))},
        {"gone", QUrl::fromLocalFile(path(QStringLiteral("gone.pdf")))},
        {"remote", QUrl(QStringLiteral("https://example.test/a.pdf"))},
    };
    const QString later = writePdf(QStringLiteral("later.pdf"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first item counts, so a good file behind it stays unopened too.
        dropFiles({c.url, QUrl::fromLocalFile(later)});
        QTest::qWait(50); // a moment for a wrong open
        EXPECT_EQ(navigator()->depth(), 1);
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_TRUE(openDocuments().files().isEmpty());
    }
    // Leaving the window takes the hint away.
    drag(QEvent::DragEnter, {QUrl::fromLocalFile(later)});
    EXPECT_TRUE(shell()->dragging());
    drag(QEvent::DragLeave, {});
    EXPECT_FALSE(shell()->dragging());
    EXPECT_FALSE(shell()->findChild<QWidget*>(QStringLiteral("DropHint"))->isVisible());
}

TEST_F(DesktopShellTest, ShortcutsRunTheirActionsAndOnlyWithCtrlAlone)
{
    const QString file = writePdf(QStringLiteral("picked.pdf"));
    selector.answer = {file};

    // Ctrl with Shift or Alt is no shortcut.
    ctrl(Qt::Key_O, Qt::ShiftModifier);
    ctrl(Qt::Key_O, Qt::AltModifier);
    QTest::keyClick(shell(), Qt::Key_O, Qt::AltModifier);
    QTest::qWait(30); // a moment for a wrong file dialog
    EXPECT_EQ(selector.opens, 0);
    // Without a current file Ctrl+S does nothing.
    ctrl(Qt::Key_S);
    QTest::qWait(30); // a moment for a wrong save dialog
    EXPECT_EQ(selector.saves, 0);

    ctrl(Qt::Key_O);
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    EXPECT_EQ(selector.opens, 1);
    EXPECT_EQ(openDocuments().files(), QStringList{file});
    ctrl(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return selector.saves == 1; }, 2000));

    // Ctrl+K and Ctrl+F open the one palette.
    for (Qt::Key key : {Qt::Key_K, Qt::Key_F}) {
        ctrl(key);
        ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 2000));
        ctrl(key == Qt::Key_K ? Qt::Key_F : Qt::Key_K);
        EXPECT_EQ(navigator()->findChildren<CommandPalette*>().size(), 1);
        QTest::keyClick(palette()->searchField(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 2000));
    }

    // Ctrl+, shows settings one level above the root, whatever was on top.
    ctrl(Qt::Key_Comma);
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::settings; }, 2000));
    EXPECT_EQ(navigator()->depth(), 2);
    // A held Ctrl+W closes one screen per repeat.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell(), Qt::Key_W,
                    Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 2000));
    EXPECT_EQ(openDocuments().files(), QStringList{file});
}

TEST_F(DesktopShellTest, MenuBarListsItsMenusAndItemsInOrder)
{
    const auto l10n = catalogueOf(shell());
    QStringList titles;
    for (QAction* a : shell()->menuBar()->actions()) {
        titles << a->text();
    }
    EXPECT_EQ(titles, (QStringList{l10n->desktopMenuFile(), l10n->desktopMenuEdit(), l10n->desktopMenuView(),
                                   l10n->desktopMenuTools(), l10n->desktopSettingsHelp()}));
    EXPECT_EQ(titles.first(), QStringLiteral("File"));

    auto texts = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions()) {
            out << a->text();
        }
        return out;
    };
    EXPECT_EQ(texts(menu(0)), (QStringList{QStringLiteral("Open…\tCtrl+O"), QStringLiteral("Save a copy…\tCtrl+S"),
                                           QStringLiteral("Show in folder"), QStringLiteral("Close\tCtrl+W"),
                                           QStringLiteral("Exit")}));
    EXPECT_EQ(texts(menu(1)), QStringList{QStringLiteral("Find tools and files\tCtrl+F")});
    EXPECT_EQ(texts(menu(2)), (QStringList{QStringLiteral("Home"), QStringLiteral("Files"), QStringLiteral("Tasks"),
                                           QStringLiteral("Signature vault"), QStringLiteral("INBOX"),
                                           QStringLiteral("Settings\tCtrl+,")}));
    // All tools, then the categories that hold an offered tool; "&" is no mnemonic.
    QStringList tools{QStringLiteral("All tools")};
    for (ToolCategory category : offeredToolCategories()) {
        tools << toolCategoryLabel(category, *l10n).replace(QLatin1Char('&'), QStringLiteral("&&"));
    }
    EXPECT_EQ(texts(menu(3)), tools);
    EXPECT_TRUE(tools.contains(QStringLiteral("Privacy && security")));
    EXPECT_EQ(texts(menu(4)), QStringList{QStringLiteral("About Orvel")});

    // Every item but the two file items is enabled without a current file.
    for (int m = 0; m < 5; ++m) {
        for (int i = 0; i < menu(m)->actions().size(); ++i) {
            EXPECT_EQ(menu(m)->actions().at(i)->isEnabled(), m != 0 || (i != 1 && i != 2)) << m << " " << i;
        }
    }

    // View and Tools move between the destinations; a category reopens all tools.
    menu(2)->actions().at(2)->trigger();
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::tasks; }, 2000));
    menu(3)->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::tools; }, 2000));
    Route* allTools = navigator()->top();
    menu(3)->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return navigator()->top() != allTools && topName() == shellRoutes::tools; }, 2000));
    EXPECT_EQ(navigator()->depth(), 2);
    menu(2)->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 2000));

    // Help > About names the product and its version.
    menu(4)->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == QStringLiteral("about"); }, 2000));
    QStringList shown;
    for (QLabel* label : overlay()->dialog()->findChildren<QLabel*>()) {
        shown << label->text();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Orvel"), QStringLiteral("4.9.1")}));
    // Its one answer, OK, is what Enter gives.
    QTest::keyClick(overlay()->dialog(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !overlay() || !overlay()->isVisible(); }, 2000));
}

TEST_F(DesktopShellTest, MenusFollowTheLanguageAndMirrorRightToLeft)
{
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    const auto arabic = lookupAppLocalizations(Locale(QStringLiteral("ar")));
    ASSERT_TRUE(waitUntil([&] { return shell()->menuBar()->actions().first()->text() == arabic->desktopMenuFile(); }, 2000));
    EXPECT_EQ(menu(0)->actions().first()->text(), arabic->desktopMenuOpen() + QStringLiteral("\tCtrl+O"));
    EXPECT_EQ(shell()->menuBar()->layoutDirection(), Qt::RightToLeft);
    // The first menu sits at the right end, beside the product name.
    DesktopMenuBar* bar = shell()->menuBar();
    EXPECT_GT(bar->actionGeometry(bar->actions().first()).left(), bar->width() / 2);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        setTheme(mode);
        keepScreenshot(scope.get(), QStringLiteral("desktop_shell_ar_") + (mode == ThemeMode::dark ? "dark" : "light"));
    }
    runTask(services->locale()->setLocale(std::nullopt));
}

TEST_F(DesktopShellTest, RendersTheMenuBarAndTheDropHintInLightAndDark)
{
    const QString file = writePdf(QStringLiteral("shown.pdf"));
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        const QString name = mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
        runTask(services->theme()->setMode(mode));
        EXPECT_TRUE(waitForTheme(app));
        QMenu* fileMenu = menu(0);
        DesktopMenuBar* bar = shell()->menuBar();
        fileMenu->popup(bar->mapToGlobal(bar->actionGeometry(fileMenu->menuAction()).bottomLeft()));
        ASSERT_TRUE(waitUntil([&] { return fileMenu->isVisible(); }, 2000));
        keepScreenshot(bar, QStringLiteral("desktop_shell_menu_bar_") + name);
        keepScreenshot(fileMenu, QStringLiteral("desktop_shell_file_menu_") + name);
        fileMenu->hide();
        drag(QEvent::DragEnter, {QUrl::fromLocalFile(file)});
        keepScreenshot(scope.get(), QStringLiteral("desktop_shell_drop_hint_") + name);
        drag(QEvent::DragLeave, {});
    }
}

#include "desktop_shell_test.moc"
