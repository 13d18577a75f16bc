#pragma once
// Whether the desktop chrome (tab bar and rail) is shown around a view. The
// desktop frame holds one scope and sets its mode on every route change; a
// route pushed with a WorkspaceHidden as its arguments is shown without the
// chrome. Main thread only.
#include <QMetaType>
#include <QObject>

class QWidget;

namespace orvel {

class Route;

enum class WorkspaceMode { hidden, rail };

// The marker a route carries in its arguments to be shown without the chrome.
struct WorkspaceHidden {};

// The route was pushed with a WorkspaceHidden.
bool isWorkspaceHidden(const Route* route);

class WorkspaceScope : public QObject {
    Q_OBJECT
public:
    // The scope becomes a child of host and is found from every widget below it.
    explicit WorkspaceScope(QWidget* host, WorkspaceMode mode = WorkspaceMode::hidden);

    WorkspaceMode mode() const { return _mode; }
    // Notifies only when the mode differs from the current one.
    void setMode(WorkspaceMode mode);

    // The nearest scope around widget (widget itself included), or none.
    static WorkspaceScope* find(const QWidget* widget);
    // Its mode; hidden with no scope around widget.
    static WorkspaceMode of(const QWidget* widget);

signals:
    void modeChanged(orvel::WorkspaceMode mode);

private:
    WorkspaceMode _mode;
};

} // namespace orvel

Q_DECLARE_METATYPE(orvel::WorkspaceHidden)
