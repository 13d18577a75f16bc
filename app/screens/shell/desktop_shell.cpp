/*
 * Routes menu items, shortcuts and dropped files to the workspace controller and its navigator.
 * Shortcuts reach the private actions through trigger(), menu items through the functions that
 * menus() builds, and drops through eventFilter(). Work that waits for a dialog or picker runs in
 * unawaited coroutines, which hold widgets by QPointer because these can be destroyed meanwhile.
 * With unsaved work, closing takes two passes: the first close event is refused while the screens
 * ask, the second goes through. The window's close events are watched only once event() has seen
 * the shell shown inside it.
 */
#include "screens/shell/desktop_shell.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "core/programming_error.h"
#include "models/tool_category.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/shared/shared_screen.h"
#include "screens/shell/desktop_menu_bar.h"
#include "screens/shell/drop_hint.h"
#include "screens/shell/shell_workspace.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/cloud_on_sign_in.h"
#include "ui/desktop/command_palette.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/tell_failure.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/saves_edits.h"
#include "ui/workspace/workspace_controller.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace orvel {

namespace {

// The toolkit's plain about box: the product name and version, dismissed by
// its button or a click outside.
QCoro::Task<void> showAbout(QPointer<QWidget> context)
{
    // The QPointer may already be empty, and the theme, catalogue and window are all looked up
    // through it.
    if (!context) {
        co_return;
    }
    const OrvelTheme& theme = ThemeScope::of(context);
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("orvelDialog"));
    dialog->setProperty("orvelDialogKind", QStringLiteral("about"));
    dialog->setMinimumWidth(320);
    auto* layout = kit::column(dialog, {24, 24, 24, 24}, 8);
    auto* name = new PlainLabel(DesktopShell::aboutName, dialog);
    name->setObjectName(QStringLiteral("orvelDialogTitle"));
    name->setFont(theme.text.headlineSmall.font());
    layout->addWidget(name);
    auto* version = new PlainLabel(DesktopShell::aboutVersion, dialog);
    version->setObjectName(QStringLiteral("orvelDialogContent"));
    version->setFont(theme.text.bodyMedium.font());
    layout->addWidget(version);
    layout->addSpacing(8);
    auto* ok = new QPushButton(kit::asWritten(catalogueOf(context)->uiOk()), dialog);
    ok->setProperty("orvelButton", QStringLiteral("text"));
    ok->setAutoDefault(false);
    ok->setDefault(true); // the one answer: Enter gives it
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    auto* overlay = new DialogOverlay(context->window(), dialog, true);
    auto closing = overlay->waitClosed();
    // Nothing after this wait touches the context or the theme, so either may go while the box is
    // open.
    co_await std::move(closing);
}

} // namespace

DesktopShell::DesktopShell(WorkspaceController* workspace, QWidget* child, QWidget* parent)
    : QWidget(parent), _workspace(workspace), _child(child)
{
    setObjectName(QStringLiteral("DesktopShell"));
    setProperty("orvelFocusLabel", QString::fromLatin1(focusLabel));
    setFocusPolicy(Qt::ClickFocus);

    _menuBar = new DesktopMenuBar(this);
    _dropArea = new QWidget(this);
    _dropArea->setObjectName(QStringLiteral("DesktopShellDropArea"));
    _dropArea->setAcceptDrops(true);
    _dropArea->installEventFilter(this);
    auto* stack = kit::column(_dropArea, {}, 0);
    _cloudOffer = new CloudOnSignIn(workspace, child, _dropArea);
    stack->addWidget(_cloudOffer);
    // In no layout: setDragging() and the Resize branch of eventFilter() give the hint its size,
    // so it can cover the whole area.
    _hint = new DropHint(_dropArea);
    _hint->hide();

    auto* column = kit::column(this, {}, 0);
    column->addWidget(_menuBar);
    column->addWidget(_dropArea, 1);

    for (const DesktopShortcut& shortcut : desktopShortcuts()) {
        const ShellIntent intent = shortcut.intent;
        const int tab = shortcut.tab;
        // The whole window: dialogs lie on the window's own layer, beside the shell.
        auto* key = new QShortcut(
            shortcut.keys, this, [this, intent, tab] { trigger(intent, tab); }, Qt::WindowShortcut);
        // Holding a key repeats its intent, so a held Ctrl+Tab keeps stepping through the tabs.
        key->setAutoRepeat(true);
    }
    connect(&desktopCurrentFile(), &DesktopCurrentFile::changed, this, &DesktopShell::rebuildMenus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
    // Needs _menuBar, so it comes after the widgets are built; later calls come from file and
    // language changes.
    rebuildMenus();
}

DesktopShell::~DesktopShell()
{
    // The children go after this part of the shell; focus moves and file
    // changes while they do must not reach it.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(&desktopCurrentFile(), nullptr, this, nullptr);
    // Empty if the window was destroyed first or the shell was never shown inside one.
    if (_window) {
        _window->removeEventFilter(this);
    }
}

WorkspaceController* DesktopShell::workspace() const
{
    return _workspace;
}

bool DesktopShell::handedOver() const
{
    return _workspace && _workspace->handedOver();
}

// The widget that dialogs, pickers and file actions are given as their context. Null once the
// workspace is gone, which callers take as a reason to do nothing.
QWidget* DesktopShell::navContext() const
{
    return _workspace ? _workspace->navigator() : nullptr;
}

QList<DesktopMenu> DesktopShell::menus() const
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    // Read once per build: the two file items get an action or none from it, so a change of the
    // current file needs a rebuild to show.
    const bool current = desktopCurrentFile().value().has_value();
    // The menus outlive no shell: their actions hold it by pointer.
    auto* self = const_cast<DesktopShell*>(this);
    // As the shortcuts: while the computer is in someone else's hands an item
    // does nothing, but Close (the handed-over screen asks first) and Quit.
    auto item = [self](QString label, std::function<void()> action, ShellIntent* intent = nullptr) {
        // An empty action must stay empty. Wrapped, it would be a non-empty function, and the menu
        // bar would enable an item that does nothing. The check for handed-over use runs at the
        // click, not when the menu is built.
        if (action) {
            action = [self, action] {
                if (!self->handedOver()) {
                    action();
                }
            };
        }
        return DesktopMenuItem{std::move(label), std::move(action), intent ? shortcutLabel(*intent) : QString()};
    };
    auto always = [](QString label, std::function<void()> action, ShellIntent* intent = nullptr) {
        return DesktopMenuItem{std::move(label), std::move(action), intent ? shortcutLabel(*intent) : QString()};
    };
    // Locals only because the helpers take the intent by pointer, with null for an item without a
    // shortcut. The label is made during the call and the pointer is not kept.
    ShellIntent open = ShellIntent::open, save = ShellIntent::save, close = ShellIntent::close,
                find = ShellIntent::find, settings = ShellIntent::settings;

    DesktopMenu file{l10n.desktopMenuFile(), {}};
    file.items << item(l10n.desktopMenuOpen(), [self] { self->open(); }, &open);
    file.items << item(l10n.desktopMenuSaveCopy(),
                       current ? std::function<void()>([self] { self->saveCopy(); }) : nullptr, &save);
    file.items << item(l10n.uiActionShowInFolder(), current ? std::function<void()>([self] { self->reveal(); }) : nullptr);
    file.items << always(
        l10n.homeCmdClose(), [self] { self->close(); }, &close);
    file.items << always(l10n.desktopMenuQuit(), [self] { self->quit(); });

    DesktopMenu edit{l10n.desktopMenuEdit(), {item(l10n.desktopMenuFind(), [self] { self->find(); }, &find)}};

    DesktopMenu view{l10n.desktopMenuView(), {}};
    view.items << item(l10n.shellHome(), [self] { self->destination(shellRoutes::home); });
    view.items << item(l10n.photoSourceFiles(), [self] { self->destination(shellRoutes::files); });
    view.items << item(l10n.tasksTitle(), [self] { self->destination(shellRoutes::tasks); });
    view.items << item(l10n.modelToolSignatureVaultTitle(), [self] { self->destination(shellRoutes::signatures); });
    // The shared documents and the signing inbox open as a page of their own.
    view.items << item(l10n.desktopMenuInbox(),
                       [self] { unawaited(SharedScreen::open(self), QStringLiteral("DesktopShell.shared")); });
    view.items << item(l10n.homeSettings(), [self] { self->settings(); }, &settings);

    DesktopMenu tools{l10n.desktopMenuTools(), {item(l10n.homeAllTools(), [self] { self->destination(shellRoutes::tools); })}};
    // Each item captures its category by value, as the loop variable is gone by the time of a
    // click.
    for (ToolCategory category : offeredToolCategories()) {
        tools.items << item(toolCategoryLabel(category, l10n),
                            [self, category] { self->destination(shellRoutes::tools, category); });
    }

    DesktopMenu help{l10n.desktopSettingsHelp(), {item(l10n.desktopMenuAbout(), [self] { self->about(); })}};
    return {file, edit, view, tools, help};
}

void DesktopShell::rebuildMenus()
{
    // Kept so that event() can tell whether the menus suit the window's language. Holding the
    // shared pointer also keeps the catalogue alive, so a new one cannot turn up at the same
    // address and pass for it.
    _menusCatalogue = catalogueOf(this);
    _menuBar->setMenus(menus());
}

// Menu items do not come through here; they carry their own check from menus(). The intents let
// through below match the items built with "always" there, so the two have to change together.
void DesktopShell::trigger(ShellIntent intent, int tab)
{
    // While the computer is in someone else's hands the shell only closes
    // (the handed-over screen asks first) and quits.
    if (handedOver() && intent != ShellIntent::close && intent != ShellIntent::quit) {
        return;
    }
    switch (intent) {
    case ShellIntent::open:
        open();
        break;
    case ShellIntent::save:
        save();
        break;
    // Ctrl+F and Ctrl+K both open the command palette.
    case ShellIntent::find:
    case ShellIntent::palette:
        find();
        break;
    case ShellIntent::close:
        close();
        break;
    case ShellIntent::settings:
        settings();
        break;
    case ShellIntent::quit:
        quit();
        break;
    case ShellIntent::nextTab:
        if (_workspace) {
            _workspace->stepTab(1);
        }
        break;
    case ShellIntent::previousTab:
        if (_workspace) {
            _workspace->stepTab(-1);
        }
        break;
    case ShellIntent::pickTab:
        pickTab(tab);
        break;
    }
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event)
{
    // Only set once the shell has been shown inside a window, see event().
    if (watched == _window && event->type() == QEvent::Close) {
        // Closing the window asks every screen with unsaved work first.
        if (!_closeAllowed && _workspace && _workspace->anyUnsavedWork()) {
            // Both are needed: the ignored event tells QWidget::close() that the window stays, and
            // returning true keeps the event from the window's own handler, which could accept it
            // again.
            event->ignore();
            closeWindowAfterQuestions();
            return true;
        }
        return false;
    }
    if (watched != _dropArea) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // A drag without URLs is not accepted, and Qt sends moves and the drop only after an
        // accepted enter, so the cases below need not check again.
        if (!drag->mimeData()->hasUrls()) {
            return false;
        }
        drag->acceptProposedAction();
        setDragging(true);
        return true;
    }
    case QEvent::DragMove:
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        setDragging(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A drop is not followed by a DragLeave, so the hint has to be hidden here as well.
        setDragging(false);
        drop->acceptProposedAction();
        dropped(drop->mimeData()->urls());
        return true;
    }
    case QEvent::Resize:
        _hint->setGeometry(_dropArea->rect());
        // Only observed: the area still handles its own resize.
        return false;
    default:
        return false;
    }
}

bool DesktopShell::event(QEvent* event)
{
    if (event->type() == QEvent::Show && !_followsLocale) {
        // The menus are in the window's language; it changes after the root
        // view has switched catalogues, hence queued.
        try {
            connect(AppScope::of(this).locale(), &LocaleController::changed, this, &DesktopShell::rebuildMenus,
                    Qt::QueuedConnection);
            // Set only after a successful connect. It keeps later shows from connecting a second
            // time, while a shell shown outside a scope tries again at its next show.
            _followsLocale = true;
        } catch (const ProgrammingError&) {
            // Not under a scope: the menus keep the language they were built in.
        }
        // Built already, unless the shell has come into a window of another language.
        if (catalogueOf(this) != _menusCatalogue) {
            rebuildMenus();
        }
        setFocus(Qt::OtherFocusReason);
    }
    // The shell can be moved to another window between shows, so the close filter moves from the
    // old window to the new one. A shell that is itself the window gets no filter.
    if (event->type() == QEvent::Show && window() != this && window() != _window) {
        if (_window) {
            _window->removeEventFilter(this);
        }
        _window = window();
        _window->installEventFilter(this);
    }
    return QWidget::event(event);
}

void DesktopShell::setDragging(bool dragging)
{
    _dragging = dragging;
    // Sized before it is shown, and raised below because it shares the area with the cloud offer
    // and would otherwise depend on the stacking order.
    _hint->setGeometry(_dropArea->rect());
    _hint->setVisible(dragging);
    if (dragging) {
        _hint->raise();
    }
}

void DesktopShell::dropped(const QList<QUrl>& urls)
{
    // Only the first item counts; one that is no existing file is ignored quietly.
    if (!navContext() || urls.isEmpty() || !urls.first().isLocalFile()) {
        return;
    }
    const QFileInfo info(urls.first().toLocalFile());
    // False for folders as well as for missing paths.
    if (info.isFile()) {
        unawaited(show(navContext(), info.absoluteFilePath()), QStringLiteral("DesktopShell.drop"));
    }
}

void DesktopShell::keepFocus(QWidget* now)
{
    // Three cases need nothing: the shell has the focus, a widget inside it has, or one that does
    // not contain the shell, such as a field in a dialog beside it. What remains is no focus at
    // all or a container around the shell.
    if (now && (now == this || isAncestorOf(now) || !now->isAncestorOf(this))) {
        return;
    }
    // The focus fell back to nothing or to a bare container around the shell
    // (after a dialog or menu closed): take it once the event is over.
    QPointer<DesktopShell> self(this);
    QTimer::singleShot(0, this, [self] {
        // The focus also becomes null when the user switches to another program; the active window
        // check keeps the shell from reaching for it then.
        if (!self || !self->isVisible() || !self->isActiveWindow()) {
            return;
        }
        // Asked again, since another widget may have taken the focus before the timer fired.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (focus != self && focus->isAncestorOf(self))) {
            self->setFocus(Qt::OtherFocusReason);
        }
    });
}

void DesktopShell::open()
{
    if (QWidget* context = navContext()) {
        unawaited(pickAndShow(context), QStringLiteral("DesktopShell.open"));
    }
}

// Static, so that nothing depends on the shell still existing after the wait. The context must not
// be null on entry, which open() ensures, as the scope is looked up through it at once.
QCoro::Task<void> DesktopShell::pickAndShow(QPointer<QWidget> navContext)
{
    const std::optional<std::optional<QString>> file =
        co_await valueOrTellFailure(navContext, AppScope::of(navContext).picker()->anyFile());
    // Two optionals are nested: the outer one comes from valueOrTellFailure, the inner one is the
    // picker's own answer. A file is shown only if both hold a value and the navigator outlived
    // the picker.
    if (file && *file && navContext) {
        co_await show(navContext, **file);
    }
}

// Takes the path by value: the coroutine may outlive the caller's string, which in dropped() is a
// temporary.
QCoro::Task<void> DesktopShell::show(QPointer<QWidget> navContext, QString file)
{
    if (!navContext) {
        co_return;
    }
    // Set before the opening starts, so the file items of the menus need not wait for it to
    // finish.
    desktopCurrentFile().set(file);
    co_await tellFailure(navContext, openWorkspaceFile(navContext, file));
}

void DesktopShell::save()
{
    // In an editor the key saves its edits; a copy of the file on disk would leave them unsaved.
    Route* page = _workspace ? _workspace->top() : nullptr;
    if (SavesEdits* editor = savesEditsOf(page)) {
        // Not while a sheet or dialog of the editor is open over it.
        if (_workspace->navigator() && _workspace->navigator()->top() == page) {
            editor->saveEdits();
        }
        // Returns in both cases: with a dialog over the editor the key does nothing, rather than
        // falling through to a copy of the file on disk.
        return;
    }
    saveCopy();
}

void DesktopShell::saveCopy()
{
    const std::optional<QString>& file = desktopCurrentFile().value();
    // The menu item is disabled without a current file, but the save key gets here regardless, so
    // the file is checked again.
    if (QWidget* context = navContext(); context && file) {
        unawaited(saveToDevice(context, *file), QStringLiteral("DesktopShell.save"));
    }
}

void DesktopShell::reveal()
{
    const std::optional<QString>& file = desktopCurrentFile().value();
    if (QWidget* context = navContext(); context && file) {
        unawaited(revealFile(context, *file), QStringLiteral("DesktopShell.reveal"));
    }
}

void DesktopShell::pickTab(int place)
{
    if (!_workspace || _workspace->hidden()) {
        return;
    }
    const int count = int(_workspace->tabs().size());
    // Home is the first place; the ninth is the last tab, however many there are.
    const int index = place >= 9 ? count - 1 : place - 2;
    // Place 1 gives -1, which is Home, and place 2 gives tab 0. With four tabs, place 6 gives 4
    // and is ignored, while place 9 gives 3, the last one; with no tabs place 9 gives -1, Home
    // again.
    if (index < count) {
        _workspace->showTab(index);
    }
}

// Tries the narrowest match first: a shown tab, then an active document when there are exactly two
// page routes, and otherwise maybePopWorkspace(). With three routes the last applies even if a
// document is active.
void DesktopShell::close()
{
    // Ctrl+W closes the tab on screen, its whole stack of pages.
    if (const int shown = _workspace ? _workspace->shownTab() : -1; shown >= 0) {
        unawaited(_workspace->closeTab(shown), QStringLiteral("DesktopShell.close"));
        return;
    }
    const std::optional<QString> document = workspaceActiveDocument(_workspace);
    if (document && workspacePageRoutes(_workspace) == 2) {
        unawaited(closeWorkspaceDocument(_workspace, *document), QStringLiteral("DesktopShell.close"));
    } else {
        maybePopWorkspace(_workspace);
    }
}

void DesktopShell::find()
{
    unawaited(showCommandPalette(_workspace), QStringLiteral("DesktopShell.find"));
}

void DesktopShell::settings()
{
    destination(shellRoutes::settings);
}

void DesktopShell::quit()
{
    // As the window's close button: every screen with unsaved work asks
    // first (the editors their own questions), and the program ends once
    // the window has closed.
    if (_window) {
        // Runs eventFilter() before it returns. If there is unsaved work the event is refused
        // there and the questions start.
        _window->close();
        // Still visible means the close was refused, so the program must go on. The pointer is
        // tested again because closing may have destroyed the window.
        if (_window && _window->isVisible()) {
            return;
        }
    }
    QCoreApplication::exit(0);
}

void DesktopShell::closeWindowAfterQuestions()
{
    // A second click on the close button while the questions are open is refused by eventFilter()
    // and ends here, so they are not asked twice.
    if (_settling) {
        return;
    }
    _settling = true;
    QPointer<DesktopShell> self(this);
    // Captures nothing and takes the shell as a parameter: parameters are copied into the
    // coroutine, whereas captures would live in this local lambda, which is gone once the function
    // returns.
    auto run = [](QPointer<DesktopShell> self) -> QCoro::Task<void> {
        QPointer<WorkspaceController> workspace = self ? self->_workspace : nullptr;
        bool goes = true;
        if (workspace) {
            QCoro::Task<bool> settling = workspace->settleAll();
            goes = co_await std::move(settling);
        }
        // The shell may have been destroyed while the questions were open.
        if (!self) {
            co_return;
        }
        // Reset whatever the answer, so that after a refusal the next close asks again.
        self->_settling = false;
        if (goes && self->_window) {
            // Must come before close(), which runs eventFilter() at once: a screen that still
            // reports unsaved work would otherwise start the questions over.
            self->_closeAllowed = true;
            self->_window->close();
        }
    };
    unawaited(run(self), QStringLiteral("DesktopShell.closeWindow"));
}

void DesktopShell::about()
{
    if (QWidget* context = navContext()) {
        unawaited(showAbout(context), QStringLiteral("DesktopShell.about"));
    }
}

void DesktopShell::destination(const QString& routeName)
{
    unawaited(openWorkspaceDestination(_workspace, routeName), QStringLiteral("DesktopShell.open"));
}

// For the per-category items of the Tools menu, which share one route and differ only in the
// category passed on.
void DesktopShell::destination(const QString& routeName, ToolCategory category)
{
    unawaited(openWorkspaceDestination(_workspace, routeName, category), QStringLiteral("DesktopShell.open"));
}

} // namespace orvel
