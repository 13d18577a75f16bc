/*
 * Hands out the navigation hooks of a widget's scope, or one shared empty set without a scope.
 */
#include "scope/library_navigation.h"

#include "scope/app_scope.h"

namespace orvel {

const LibraryNavigation& LibraryNavigation::of(const QWidget* context)
{
    static const LibraryNavigation none;
    const AppScope* scope = AppScope::find(context);
    return scope ? scope->libraryNavigation() : none;
}

} // namespace orvel
