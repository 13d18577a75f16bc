#pragma once
// The window-level frame of the desktop: the menu bar, the application's
// keyboard shortcuts, opening a file by dropping it on the window and the
// cloud backup offer after sign-in, around the workspace frame (and so
// around every screen). It sits above the navigator and acts through the
// workspace controller: its dialogs, pickers and pushed routes use the
// navigator, never the shell itself. The menus follow the current file
// (the file items are enabled only while there is one). In an editor Ctrl+S
// runs the editor's own save (SavesEdits), elsewhere "Save a copy…". Closing
// the window and File > Exit ask every screen with unsaved work first
// (UnsavedWorkScreen), each over its own tab. Shortcuts work
// wherever the keyboard focus is in the window; when the focus falls back
// to nothing or to a bare container outside the shell, the shell takes it.
// Main thread only.
#include "models/tool_category.h"
#include "screens/shell/desktop_menu.h"
#include "screens/shell/desktop_shortcuts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace orvel {

class AppLocalizations;
class CloudOnSignIn;
class DesktopMenuBar;
class DropHint;
class WorkspaceController;

class DesktopShell : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* focusLabel = "Orvel desktop shell";
    static inline const QString aboutName = QStringLiteral("Orvel");
    static inline const QString aboutVersion = QStringLiteral("4.9.1");

    DesktopShell(WorkspaceController* workspace, QWidget* child, QWidget* parent = nullptr);
    ~DesktopShell() override;

    WorkspaceController* workspace() const;
    QWidget* child() const { return _child; }
    DesktopMenuBar* menuBar() const { return _menuBar; }
    // The area below the menu bar that takes dropped files.
    QWidget* dropArea() const { return _dropArea; }
    // Files are being dragged over the window.
    bool dragging() const { return _dragging; }

    // The menus and their items as shown now.
    QList<DesktopMenu> menus() const;
    // Runs what the intent's shortcut runs (tab: the place pickTab picks).
    void trigger(ShellIntent intent, int tab = 0);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildMenus();
    void setDragging(bool dragging);
    void dropped(const QList<QUrl>& urls);
    void keepFocus(QWidget* now);
    QWidget* navContext() const;
    // The computer is in someone else's hands (a handed-over route is open).
    bool handedOver() const;

    void open();
    // The save key: the edits of the editor on top, else a copy of the current file.
    void save();
    void saveCopy();
    void reveal();
    void close();
    void pickTab(int place);
    void closeWindowAfterQuestions();
    void find();
    void settings();
    void quit();
    void about();
    void destination(const QString& routeName);
    void destination(const QString& routeName, ToolCategory category);
    static QCoro::Task<void> pickAndShow(QPointer<QWidget> navContext);
    static QCoro::Task<void> show(QPointer<QWidget> navContext, QString file);

    QPointer<WorkspaceController> _workspace;
    QWidget* _child;
    DesktopMenuBar* _menuBar = nullptr;
    QWidget* _dropArea = nullptr;
    CloudOnSignIn* _cloudOffer = nullptr;
    DropHint* _hint = nullptr;
    bool _dragging = false;
    bool _followsLocale = false;
    // The catalogue the menus were last built in.
    std::shared_ptr<const AppLocalizations> _menusCatalogue;
    QPointer<QWidget> _window;
    bool _closeAllowed = false;
    bool _settling = false;
};

} // namespace orvel
