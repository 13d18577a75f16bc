/*
 * Puts the rail beside a column of tab bar and page, and keeps both bars and the scope's mode in
 * step with the controller. The constructor builds the layout, and rebuild then runs once for the
 * first state and again on the controller's changed signal. The file also holds the pick-and-open
 * task, which goes through the picker service to openFile on the navigator.
 */
#include "ui/desktop/desktop_frame.h"

#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/picker_service.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/desktop/desktop_tab_bar.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel {

DesktopFrame::DesktopFrame(WorkspaceController* controller, QWidget* child, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _child(child),
      _tabBar(new DesktopTabBar(controller)),
      _rail(new DesktopRail(controller)),
      _scope(new WorkspaceScope(this, WorkspaceMode::rail))
{
    setObjectName(QStringLiteral("DesktopFrame"));
    auto* row = kit::row(this, {}, 0);
    row->addWidget(_rail);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_tabBar);
    column->addWidget(child, 1);
    row->addLayout(column, 1);
    if (controller) {
        connect(controller, &WorkspaceController::changed, this, &DesktopFrame::rebuild);
    }
    rebuild();
}

WorkspaceController* DesktopFrame::controller() const
{
    return _controller;
}

void DesktopFrame::rebuild()
{
    // With no controller the frame counts as not hidden, so the rail and the tab bar stay visible.
    const bool hidden = _controller && _controller->hidden();
    _rail->setVisible(!hidden);
    _tabBar->setVisible(!hidden);
    _scope->setMode(hidden ? WorkspaceMode::hidden : WorkspaceMode::rail);
}

DesktopFrame* DesktopFrame::of(const QWidget* widget)
{
    // The walk starts at the parent, so a frame passed in finds a frame around it, not itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<DesktopFrame*>(w)) {
            return frame;
        }
    }
    return nullptr;
}

QCoro::Task<void> pickAndOpenFile(QPointer<WorkspaceController> controller)
{
    QPointer<Navigator> navigator = controller ? controller->navigator() : nullptr;
    // Nobody browses the owner's files while the computer is handed over.
    if (!navigator || controller->handedOver()) {
        co_return;
    }
    // A catch block can't contain co_await, so the exception is kept here and the dialog is
    // awaited after the block.
    std::exception_ptr failure;
    try {
        PickerService* picker = AppScope::of(navigator).picker();
        QCoro::Task<std::optional<QString>> picking = picker->anyFile();
        const std::optional<QString> file = co_await std::move(picking);
        // The navigator may have been destroyed while the dialog was open, so the guarded pointer
        // is tested again.
        if (!file || !navigator) {
            co_return;
        }
        QCoro::Task<void> opening = openFile(QPointer<QWidget>(navigator.data()), *file);
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && navigator) {
        QCoro::Task<void> showing = showErrorDialog(navigator.data(), failure);
        co_await std::move(showing);
    }
}

} // namespace orvel
