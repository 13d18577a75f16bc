/*
 * Finds a route's unsaved-work screen through dynamic_cast, as the interface is no QObject.
 */
#include "ui/navigation/unsaved_work_screen.h"

#include "ui/navigation/route.h"

namespace orvel {

UnsavedWorkScreen* unsavedWorkOf(const Route* route)
{
    return routeContentAs<UnsavedWorkScreen>(route);
}

} // namespace orvel
