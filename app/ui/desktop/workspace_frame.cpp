/*
 * Makes a DesktopFrame from the workspace and the child and places it as the single item of a
 * column layout without spacing.
 */
#include "ui/desktop/workspace_frame.h"

#include "ui/desktop/desktop_frame.h"
#include "ui/kit/box_layout.h"

#include <QVBoxLayout>

namespace orvel {

WorkspaceFrame::WorkspaceFrame(WorkspaceController* workspace, QWidget* child, QWidget* parent)
    : QWidget(parent), _workspace(workspace), _child(child), _frame(new DesktopFrame(workspace, child))
{
    setObjectName(QStringLiteral("WorkspaceFrame"));
    auto* layout = kit::column(this, {}, 0);
    layout->addWidget(_frame);
}

} // namespace orvel
