#include "screens/pdf/route_back.h"

#include "core/async_tasks.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QPointer>

#include <utility>

namespace orvel {

std::function<void()> routeBack(QWidget* screen, QString where)
{
    const Route* route = Route::of(screen);
    if (!route || !route->navigator()) {
        return {};
    }
    return [self = QPointer<QWidget>(screen), where = std::move(where)] {
        // Only the route on top steps back: a click queued before it was covered does not.
        if (Route* r = self ? Route::of(self) : nullptr; r && r->navigator() && r->isCurrent()) {
            unawaited(r->navigator()->maybePop(), where);
        }
    };
}

} // namespace orvel
