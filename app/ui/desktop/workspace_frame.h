#pragma once
// The frame the root view puts around the navigator for every route: it
// builds the one DesktopFrame over the controller and the navigator's view.
#include <QWidget>

namespace orvel {

class DesktopFrame;
class WorkspaceController;

class WorkspaceFrame : public QWidget {
    Q_OBJECT
public:
    WorkspaceFrame(WorkspaceController* workspace, QWidget* child, QWidget* parent = nullptr);

    WorkspaceController* workspace() const { return _workspace; }
    QWidget* child() const { return _child; }
    DesktopFrame* desktopFrame() const { return _frame; }

private:
    WorkspaceController* _workspace;
    QWidget* _child;
    DesktopFrame* _frame;
};

} // namespace orvel
