#include "ui/route_observer.h"

namespace orvel {

RouteObserver& routeObserver()
{
    static RouteObserver* observer = new RouteObserver; // lives until the process ends
    return *observer;
}

} // namespace orvel
