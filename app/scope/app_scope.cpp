/*
 * Frames the root view and gives widgets their way to the services and per-window tables. Lookups
 * climb from a widget through its parents; of relies on find and throws where find gives null. The
 * tables exist before the view enters and outlast it.
 */
#include "scope/app_scope.h"

#include "core/programming_error.h"
#include "scope/file_action_hooks.h"
#include "scope/home_preview_cache.h"
#include "scope/library_navigation.h"
#include "scope/tool_input.h"

#include <QVBoxLayout>

namespace orvel {

AppScope::AppScope(AppServices* services, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , _services(services)
    , _child(child)
    , _fileActions(std::make_unique<FileActionHooks>())
    , _libraryNavigation(std::make_unique<LibraryNavigation>())
    , _toolInput(std::make_unique<ToolInput>())
    , _previews(std::make_unique<HomePreviewCache>())
{
    setObjectName(QStringLiteral("orvelAppScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Reparenting can make the view initialize at once and look up this scope, so the members must
    // already be set.
    layout->addWidget(child);
}

AppScope::~AppScope()
{
    // The views may use what the scope owns until they are gone, so they go
    // before the members (QWidget would delete them only afterwards).
    while (QWidget* view = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Deleting a child detaches it from the scope, so the next search finds another until none
        // is left.
        delete view;
    }
}

AppScope* AppScope::find(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<const AppScope*>(w)) {
            return const_cast<AppScope*>(scope);
        }
    }
    // The climb misses widgets beside the scope, so their whole window is searched downward.
    if (context) {
        return context->window()->findChild<AppScope*>();
    }
    return nullptr;
}

AppServices& AppScope::of(const QWidget* context)
{
    if (AppScope* scope = find(context)) {
        return *scope->_services;
    }
    throw ProgrammingError("AppScope::of called outside the application's views");
}

} // namespace orvel
