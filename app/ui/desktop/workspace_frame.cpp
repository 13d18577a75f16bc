#include "ui/desktop/workspace_frame.h"

#include "ui/desktop/desktop_frame.h"

#include <QVBoxLayout>

namespace orvel {

WorkspaceFrame::WorkspaceFrame(WorkspaceController* workspace, QWidget* child, QWidget* parent)
    : QWidget(parent), _workspace(workspace), _child(child), _frame(new DesktopFrame(workspace, child))
{
    setObjectName(QStringLiteral("WorkspaceFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_frame);
}

} // namespace orvel
