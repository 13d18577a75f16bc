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

#include "core/async_tasks.h"
#include "screens/image/image_editor_screen.h"
#include "screens/image/image_tool_screens.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/templates/template_field.h"
#include "screens/templates/template_flow_screen.h"
#include "screens/templates/template_sample_screen.h"
#include "screens/viewers/document_viewer.h"
#include "services/plugins/incoming_files_plugin.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/desktop/desktop_tab_bar.h"
#include "ui/flow/tool_launcher.h"
#include "ui/workspace/open_file.h"

#include "support/numbered_pdf.h"

#include "core/theme_controller.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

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

// The host's side of the command line: the files it hands to the window.
class CommandLineFiles : public QObject, public IncomingFilesPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::IncomingFilesPlugin)
public:
    void setReceiver(std::function<void(QStringList)> receiver) override { this->receiver = std::move(receiver); }
    std::function<void(QStringList)> receiver;
};

class DesktopShellTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        plugins.registerPlugin(QString::fromLatin1(IncomingFilesPlugin::channel), &handed);
        // The real viewers and the tools the tests open, as the program registers them.
        registerPdfToolScreens();
        registerImageToolScreens();
        registerViewerScreens();
        ShellAppTest::SetUp();
        showApp();
    }
    void TearDown() override
    {
        ShellAppTest::TearDown();
        services.reset(); // before the plugins below go
    }

    DesktopTabBar* tabBar() const { return app->findChild<DesktopTabBar*>(); }
    DesktopRail* rail() const { return app->findChild<DesktopRail*>(); }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    static QAbstractButton* closeKey(QAbstractButton* tab)
    {
        return tab ? tab->findChild<QAbstractButton*>(QStringLiteral("desktop-tab-close")) : nullptr;
    }
    QStringList tabLabels() const
    {
        QStringList out;
        for (QAbstractButton* tab : tabBar()->tabs()) {
            out << tab->text() + (tab->isChecked() ? QStringLiteral("*") : QString());
        }
        return out;
    }
    // Opens Templates with a sample and the form over it: three pages in the tool's one tab.
    TemplateFlowScreen* openTemplateForm()
    {
        unawaited(openTool(navigator(), ToolId::templates));
        EXPECT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::templates); }, 2000));
        navigator()->push(new Route(toolRouteName(ToolId::templates), new TemplateSampleScreen(TemplateKind::invoice)));
        auto* flow = new TemplateFlowScreen(TemplateKind::invoice);
        navigator()->push(new Route(toolRouteName(ToolId::templates), flow));
        EXPECT_TRUE(waitUntil([&] { return tabBar()->toolTab() && tabBar()->toolTab()->isChecked(); }, 2000));
        return flow;
    }
    // The screen of type T on the top page, itself or inside it.
    template <typename T>
    T* onTop() const
    {
        QWidget* content = navigator()->top() ? navigator()->top()->content() : nullptr;
        if (auto* screen = qobject_cast<T*>(content)) {
            return screen;
        }
        return content ? content->findChild<T*>() : nullptr;
    }
    QPushButton* dialogButton(const QString& text) const
    {
        if (!overlay() || !overlay()->dialog()) {
            return nullptr;
        }
        for (QPushButton* button : overlay()->dialog()->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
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
    CommandPalette* palette() const { return app->findChild<CommandPalette*>(); }

    ScriptedSelector selector;
    CommandLineFiles handed;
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
    drainEvents(); // what is queued has run: no wrong second tab
    EXPECT_EQ(openDocuments().files(), QStringList{first});

    // Ctrl+W closes the document's tab, and home returns.
    EXPECT_EQ(navigator()->depth(), 2);
    ctrl(Qt::Key_W);
    ASSERT_TRUE(waitUntil([&] { return navigator() == app->homeNavigator(); }, 2000));
    EXPECT_EQ(navigator()->depth(), 1);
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
        drainEvents(); // what is queued has run: no wrong open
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
    drainEvents(); // what is queued has run: no wrong file dialog
    EXPECT_EQ(selector.opens, 0);
    // Without a current file Ctrl+S does nothing.
    ctrl(Qt::Key_S);
    drainEvents(); // what is queued has run: no wrong save dialog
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
        EXPECT_EQ(app->findChildren<CommandPalette*>().size(), 1);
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
    EXPECT_EQ(
        texts(menu(2)),
        (QStringList{QStringLiteral("Home"), QStringLiteral("Files"), QStringLiteral("Tasks"),
                     QStringLiteral("Signature vault"), QStringLiteral("Inbox"), QStringLiteral("Settings\tCtrl+,")}));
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

// A tab's close key and a rail destination take a tool with every page it
// stacked, asking only its leave question, never stepping back through it;
// a tool so closed never comes back when the screens over it go.
TEST_F(DesktopShellTest, ARailDestinationKeepsAToolWholeAndItsTabsCloseKeyLeavesItWithAllItsPages)
{
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited form" : "untouched form");
        TemplateFlowScreen* flow = openTemplateForm();
        ASSERT_NE(flow, nullptr);
        Navigator* tab = navigator();
        const QList<QPointer<Route>> pages = {tab->routes().at(1), tab->routes().at(2), tab->routes().at(3)};
        if (edited) {
            QTest::keyClicks(flow->field(QStringLiteral("fromName"))->lineEdit(), QStringLiteral("Atelier"));
        }
        flow->goTo(TemplateStep::look);
        QApplication::processEvents();

        // The rail shows its destination; the tool stays as it was, in its tab.
        click(rail()->item(WorkspaceDestination::files));
        ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::files; }, 2000));
        EXPECT_EQ(dialogButton(QStringLiteral("Leave")), nullptr);
        EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](const auto& r) { return r && r->isActive(); }));
        ASSERT_NE(tabBar()->toolTab(), nullptr);
        click(tabBar()->toolTab());
        ASSERT_TRUE(waitUntil([&] { return navigator() == tab; }, 2000));
        EXPECT_EQ(tab->top(), pages.last());

        click(closeKey(tabBar()->toolTab()));
        if (edited) {
            // The form's own question, once.
            ASSERT_TRUE(waitUntil([&] { return dialogButton(QStringLiteral("Leave")) != nullptr; }, 2000));
            dialogButton(QStringLiteral("Leave"))->click();
        }
        ASSERT_TRUE(waitUntil(
            [&] { return std::all_of(pages.begin(), pages.end(), [](const auto& r) { return !r || r->wasPopped(); }); },
            2000))
            << topName().toStdString();
        ASSERT_TRUE(waitUntil([&] { return tabBar()->toolTab() == nullptr; }, 2000));
        runTask(openWorkspaceDestination(app->workspace(), shellRoutes::home));
    }

    // Closed for good: a document shown and closed after it returns home.
    const QString file = writePdf(QStringLiteral("after.pdf"));
    dropFiles({QUrl::fromLocalFile(file)});
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    click(closeKey(tabBar()->tabs().last()));
    ASSERT_TRUE(waitUntil([&] { return openDocuments().files().isEmpty(); }, 2000));
    EXPECT_EQ(navigator()->depth(), 1);
}

// Each tab keeps its own stack of pages: Ctrl+W closes the tab on screen,
// never a page of another one.
TEST_F(DesktopShellTest, CtrlWClosesTheTabItShowsAndLeavesTheOthersAsTheyWere)
{
    const QString first = writePdf(QStringLiteral("first.pdf"));
    const QString second = writePdf(QStringLiteral("second.pdf"));
    selector.answer = {first};
    ctrl(Qt::Key_O);
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    Navigator* firstTab = navigator();
    // A page the viewer opens over itself (its zoom page) stays in its tab.
    QPointer<Route> zoom = new Route(QStringLiteral("/zoom"), new QWidget);
    firstTab->push(zoom);
    selector.answer = {second};
    ctrl(Qt::Key_O);
    ASSERT_TRUE(waitUntil([&] { return desktopCurrentFile().value() == second && navigator() != firstTab; }, 2000));
    EXPECT_EQ(topName(), shellRoutes::document);

    ctrl(Qt::Key_W);
    ASSERT_TRUE(waitUntil([&] { return openDocuments().files() == QStringList{first}; }, 2000));
    // The tab it was opened from shows again, with the page it was left on.
    EXPECT_EQ(navigator(), firstTab);
    ASSERT_TRUE(waitUntil(
        [&] {
            return tabLabels() == QStringList{"Home", "first.pdf*"};
        },
        2000))
        << tabLabels().join(' ').toStdString();
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->isActive());
    EXPECT_EQ(firstTab->top(), zoom.data());
    EXPECT_EQ(desktopCurrentFile().value(), first);
}

// Ctrl+Tab and Ctrl+PgDn step on through the tabs (home counted first),
// Ctrl+Shift+Tab and Ctrl+PgUp back, both wrapping; Ctrl+1 to Ctrl+8 pick a
// place and Ctrl+9 the last tab.
TEST_F(DesktopShellTest, TheKeysStepThroughThePickAndTheTabs)
{
    const QString file = writePdf(QStringLiteral("stepped.pdf"));
    selector.answer = {file};
    ctrl(Qt::Key_O);
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    unawaited(openTool(navigator(), ToolId::compressPdf));
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 2000));
    runTask(openWorkspaceDestination(app->workspace(), shellRoutes::home));
    ASSERT_EQ(app->workspace()->shownTab(), -1);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers more;
        int shown;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, 0},    {Qt::Key_PageDown, Qt::NoModifier, 1},
        {Qt::Key_Tab, Qt::NoModifier, -1},   {Qt::Key_Backtab, Qt::ShiftModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 0}, {Qt::Key_PageUp, Qt::NoModifier, -1},
        {Qt::Key_3, Qt::NoModifier, 1},      {Qt::Key_1, Qt::NoModifier, -1},
        {Qt::Key_9, Qt::NoModifier, 1},      {Qt::Key_2, Qt::NoModifier, 0},
        {Qt::Key_8, Qt::NoModifier, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.more).toString().toStdString());
        ctrl(step.key, step.more);
        ASSERT_TRUE(waitUntil([&] { return app->workspace()->shownTab() == step.shown; }, 2000));
        // The bar follows: the tab on screen is the checked one.
        ASSERT_TRUE(waitUntil([&] { return tabBar()->tabs().at(step.shown + 1)->isChecked(); }, 2000));
    }
    EXPECT_EQ(app->workspace()->tabs().size(), 2);
}

// One palette, with the keyboard whenever it shows, and its "On the open
// file" naming the file of the tab on screen.
TEST_F(DesktopShellTest, ThePaletteKeepsTheKeyboardAndFollowsTheTabOnScreen)
{
    // Two quick clicks on the search box: one palette, still typed into, closed by Escape.
    click(tabBar()->searchBox());
    click(tabBar()->searchBox());
    ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return scope->focusWidget() == palette()->searchField(); }, 2000));
    EXPECT_EQ(app->findChildren<CommandPalette*>().size(), 1);
    QTest::keyClicks(scope->focusWidget(), QStringLiteral("to"));
    EXPECT_EQ(palette()->searchField()->text(), QStringLiteral("to"));
    QTest::keyClick(scope->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 2000));

    const QString a = writePdf(QStringLiteral("a.pdf"));
    const QString b = writePdf(QStringLiteral("b.pdf"));
    for (const QString& file : {a, b}) {
        selector.answer = {file};
        ctrl(Qt::Key_O);
        ASSERT_TRUE(waitUntil([&] { return desktopCurrentFile().value() == file; }, 2000));
    }
    auto onFile = [&] {
        QSet<QString> files;
        for (const PaletteEntry& entry : palette()->entries()) {
            if (entry.tool && entry.file) {
                files.insert(*entry.file);
            }
        }
        return files;
    };
    ctrl(Qt::Key_K);
    ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 2000));
    EXPECT_EQ(onFile(), QSet<QString>{b});
    // The tab switched under the open palette: it lists again, and keeps the keyboard.
    ctrl(Qt::Key_PageUp);
    ASSERT_TRUE(waitUntil([&] { return onFile() == QSet<QString>{a}; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return scope->focusWidget() == palette()->searchField(); }, 2000));
    QTest::keyClick(scope->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 2000));
}

// A tool chosen from the palette stays open in its tab; every way into the
// palette still opens it, and the words typed then land in the palette, not
// in the field of the tool that had the focus.
TEST_F(DesktopShellTest, ThePaletteOpensOverAToolChosenFromItAndTakesTheTyping)
{
    ctrl(Qt::Key_K);
    ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 2000));
    QTest::keyClicks(palette()->searchField(), QStringLiteral("Templates"));
    QTest::keyClick(palette()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::templates) && !palette(); }, 2000));
    auto* flow = new TemplateFlowScreen(TemplateKind::invoice);
    navigator()->push(new Route(toolRouteName(ToolId::templates), flow));
    QLineEdit* field = flow->field(QStringLiteral("fromName"))->lineEdit();

    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Ctrl+K", [&] { ctrl(Qt::Key_K); }},
        {"Ctrl+F", [&] { ctrl(Qt::Key_F); }},
        {"Edit > Find", [&] { menu(1)->actions().at(0)->trigger(); }},
        {"search box", [&] { click(tabBar()->searchBox()); }},
    };
    for (const auto& [name, request] : ways) {
        SCOPED_TRACE(name);
        QApplication::setActiveWindow(scope.get());
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 2000));
        request();
        ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 2000));
        // The window's keyboard focus (the offscreen platform may leave the window inactive meanwhile).
        ASSERT_EQ(scope->focusWidget(), palette()->searchField());
        QTest::keyClicks(scope->focusWidget(), QStringLiteral("to"));
        EXPECT_EQ(palette()->searchField()->text(), QStringLiteral("to"));
        EXPECT_EQ(field->text(), QString());
        QTest::keyClick(palette()->searchField(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 2000));
        EXPECT_EQ(navigator()->top()->content(), flow);
    }
    EXPECT_EQ(selector.saves, 0);
}

// In an editor the save key saves the edits; elsewhere it saves a copy.
TEST_F(DesktopShellTest, CtrlSInAnEditorRunsItsOwnSave)
{
    const QString photo = path(QStringLiteral("photo.png"));
    QImage picture(60, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(photo));
    dropFiles({QUrl::fromLocalFile(photo)});
    ASSERT_TRUE(waitUntil([&] { return openDocuments().files() == QStringList{photo}; }, 2000));

    // The image editor on the current file, the picture turned a quarter.
    unawaited(openTool(navigator(), ToolId::imageEditor, photo));
    ImageEditorScreen* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = onTop<ImageEditorScreen>()) && editor->file(); }, 4000));
    editor->rotate();
    shell()->setFocus();
    ctrl(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return !editor->outputs().isEmpty() && !editor->busy(); }, 20000));
    EXPECT_EQ(QImage(editor->outputs().first()).size(), QSize(20, 60));
    EXPECT_EQ(selector.saves, 0);
    EXPECT_EQ(QImage(photo).size(), QSize(60, 20));

    // Its tab closed, the document's viewer is no editor: a copy is saved.
    click(closeKey(tabBar()->toolTab()));
    ASSERT_TRUE(waitUntil([&] { return tabBar()->toolTab() == nullptr; }, 2000));
    unawaited(app->workspace()->showDocument(photo));
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    QApplication::setActiveWindow(scope.get()); // the offscreen platform may have left the window inactive
    shell()->setFocus();
    ctrl(Qt::Key_S);
    ASSERT_TRUE(waitUntil([&] { return selector.saves == 1; }, 2000));
}

// A file handed over on the command line opens as a dropped one does: its
// tab, the current file and the file items that need one.
TEST_F(DesktopShellTest, AFileFromTheCommandLineGetsItsTabAndTheFileItems)
{
    const QString file = writePdf(QStringLiteral("handed.pdf"));
    ASSERT_TRUE(waitUntil([&] { return bool(handed.receiver); }, 4000));
    handed.receiver({file});
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 4000)) << topName().toStdString();
    EXPECT_EQ(openDocuments().files(), QStringList{file});
    EXPECT_EQ(desktopCurrentFile().value(), file);
    ASSERT_TRUE(waitUntil(
        [&] {
            return tabLabels() == QStringList{"Home", "handed.pdf*"};
        },
        2000))
        << tabLabels().join(' ').toStdString();
    EXPECT_TRUE(fileItem(1)->isEnabled());
    EXPECT_TRUE(fileItem(2)->isEnabled());
}

// "Open another" in the viewer moves its tab and the current file to the
// new file, so the palette offers tools for that one.
TEST_F(DesktopShellTest, OpenAnotherInTheViewerMovesItsTabAndTheCurrentFile)
{
    const QString first = writePdf(QStringLiteral("first.pdf"));
    const QString other = writePdf(QStringLiteral("other.pdf"));
    const QString kept = writePdf(QStringLiteral("kept.pdf"));
    dropFiles({QUrl::fromLocalFile(kept)});
    ASSERT_TRUE(waitUntil([&] { return topName() == shellRoutes::document; }, 2000));
    dropFiles({QUrl::fromLocalFile(first)});
    ASSERT_TRUE(waitUntil([&] { return openDocuments().files() == QStringList({kept, first}); }, 2000));
    PdfViewerScreen* viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (viewer = onTop<PdfViewerScreen>()); }, 2000));

    selector.answer = {other};
    viewer->pick();
    ASSERT_TRUE(waitUntil(
        [&] {
            return openDocuments().files() == QStringList({kept, other});
        },
        2000))
        << openDocuments().files().join(' ').toStdString();
    EXPECT_EQ(desktopCurrentFile().value(), other);
    ASSERT_TRUE(waitUntil(
        [&] {
            return tabLabels() == QStringList{"Home", "kept.pdf", "other.pdf*"};
        },
        2000))
        << tabLabels().join(' ').toStdString();
    ctrl(Qt::Key_K);
    ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 2000));
    bool onOther = false;
    for (const PaletteEntry& entry : palette()->entries()) {
        EXPECT_NE(entry.file, first);
        onOther = onOther || (entry.tool && entry.file == other);
    }
    EXPECT_TRUE(onOther);
    QTest::keyClick(palette()->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 2000));
}

// With more tabs than room, the wheel reaches every tab back to the first,
// the open tool's, shown whole.
TEST_F(DesktopShellTest, ManyTabsScrollBackToTheToolsTab)
{
    unawaited(openTool(navigator(), ToolId::compressPdf));
    ASSERT_TRUE(waitUntil([&] { return tabBar()->toolTab() != nullptr; }, 2000));
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        files << writePdf(QStringLiteral("a long document name number %1.pdf").arg(i));
        openDocuments().add(files.last());
    }
    desktopCurrentFile().set(files.first());
    unawaited(app->workspace()->showDocument(files.last()));
    ASSERT_TRUE(waitUntil([&] { return tabBar()->tabs().last()->isChecked(); }, 2000));
    QScrollArea* strip = tabBar()->strip();
    ASSERT_LT(strip->width(), strip->widget()->width());
    auto wholeInView = [&](QAbstractButton* tab) {
        const QRect at(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size());
        return strip->viewport()->rect().contains(at);
    };
    ASSERT_TRUE(waitUntil([&] { return wholeInView(tabBar()->tabs().last()); }, 2000));
    EXPECT_FALSE(wholeInView(tabBar()->toolTab()));
    // The strip shows that it scrolls: a key on either side, the forward one at its end.
    EXPECT_TRUE(tabBar()->scrollBackKey()->isVisible());
    EXPECT_TRUE(tabBar()->scrollBackKey()->isEnabled());
    EXPECT_TRUE(tabBar()->scrollForwardKey()->isVisible());
    EXPECT_FALSE(tabBar()->scrollForwardKey()->isEnabled());
    for (int i = 0; i < 12; ++i) {
        QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &wheel);
        QApplication::processEvents();
    }
    EXPECT_TRUE(wholeInView(tabBar()->toolTab()));
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(tabBar()->scrollBackKey()->isEnabled());
    EXPECT_TRUE(tabBar()->scrollForwardKey()->isEnabled());
    click(tabBar()->scrollForwardKey());
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
    keepScreenshot(tabBar(), QStringLiteral("desktop_shell_many_tabs_first"));
}

#include "desktop_shell_test.moc"
