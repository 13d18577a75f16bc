/*
 * Puts the root view in a frame without margins and finds the services for a widget by climbing
 * its parents, then by searching its window downward.
 */
#include "app_scope.h"

#include "core/programming_error.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace orvel {

AppScope::AppScope(AppServices* services, QWidget* child, QWidget* parent)
    : QWidget(parent), _services(services), _child(child)
{
    setObjectName(QStringLiteral("orvelAppScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

AppServices& AppScope::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<const AppScope*>(w)) {
            return *scope->_services;
        }
    }
    // Needed for widgets that sit beside the scope, not under it. A null context skips both
    // searches and throws.
    if (context) {
        if (auto* scope = context->window()->findChild<AppScope*>()) {
            return *scope->_services;
        }
    }
    throw ProgrammingError("AppScope::of called outside the application's views");
}

} // namespace orvel
