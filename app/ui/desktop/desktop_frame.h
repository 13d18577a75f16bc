#pragma once
// The desktop frame around every route: the rail along the leading side and
// the tab bar across the top of the navigator's view, shown unless the top
// route asks for no chrome (WorkspaceHidden); then the view fills the whole
// area. It holds the WorkspaceScope the screens below read, and follows every
// route change the controller reports. Screens find the controller through
// DesktopFrame::of. Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

class DesktopRail;
class DesktopTabBar;
class WorkspaceController;
class WorkspaceScope;

class DesktopFrame : public QWidget {
    Q_OBJECT
public:
    DesktopFrame(WorkspaceController* controller, QWidget* child, QWidget* parent = nullptr);

    WorkspaceController* controller() const;
    QWidget* child() const { return _child; }
    DesktopTabBar* tabBar() const { return _tabBar; }
    DesktopRail* rail() const { return _rail; }
    WorkspaceScope* scope() const { return _scope; }

    // The nearest frame around widget, or none.
    static DesktopFrame* of(const QWidget* widget);

    void rebuild();

private:
    QPointer<WorkspaceController> _controller;
    QWidget* _child;
    DesktopTabBar* _tabBar;
    DesktopRail* _rail;
    WorkspaceScope* _scope;
};

// Asks for any file and opens it on the controller's navigator (it becomes
// the current file, gets its tab and its viewer). A cancelled dialog does
// nothing; a failure shows in the error dialog while the navigator exists.
QCoro::Task<void> pickAndOpenFile(QPointer<WorkspaceController> controller);

} // namespace orvel
