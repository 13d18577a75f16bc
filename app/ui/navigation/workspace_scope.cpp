/*
 * Lets a widget learn from its surroundings whether the chrome is shown. The lookup climbs the
 * parents and searches only the direct children of each, so a scope in a neighbouring branch is
 * not taken for one around the widget.
 */
#include "ui/navigation/workspace_scope.h"

#include "ui/navigation/route.h"

#include <QWidget>

namespace orvel {

bool isWorkspaceHidden(const Route* route)
{
    // Only the type is compared, since WorkspaceHidden has no fields; empty arguments have another
    // type and do not match.
    return route && route->arguments().metaType() == QMetaType::fromType<WorkspaceHidden>();
}

WorkspaceScope::WorkspaceScope(QWidget* host, WorkspaceMode mode) : QObject(host), _mode(mode) {}

void WorkspaceScope::setMode(WorkspaceMode mode)
{
    if (mode == _mode) {
        return;
    }
    _mode = mode;
    emit modeChanged(mode);
}

WorkspaceScope* WorkspaceScope::find(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<WorkspaceScope*>(QString(), Qt::FindDirectChildrenOnly)) {
            return scope;
        }
    }
    return nullptr;
}

WorkspaceMode WorkspaceScope::of(const QWidget* widget)
{
    const WorkspaceScope* scope = find(widget);
    return scope ? scope->mode() : WorkspaceMode::hidden;
}

} // namespace orvel
