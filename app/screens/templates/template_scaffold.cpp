/*
 * Wires a template screen's back action to its route and merges bursts of theme changes into a
 * single rebuild through a restarting timer.
 */
#include "screens/templates/template_scaffold.h"

#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QEvent>
#include <QPointer>

namespace orvel {

ToolScaffold* templateScaffold(QWidget* screen, ToolScaffoldOptions options, ToolScaffoldServices services,
                               std::function<void()> onBack)
{
    Route* route = Route::of(screen);
    // Without a route in a navigator there is no page to pop, so options.onBack stays as the
    // caller set it.
    if (route && route->navigator()) {
        if (onBack) {
            options.onBack = std::move(onBack);
        } else {
            QPointer<QWidget> self(screen);
            options.onBack = [self] {
                if (self) {
                    popPageIfCurrent(self);
                }
            };
        }
    }
    return new ToolScaffold(std::move(options), services, route);
}

RestyleDebounce::RestyleDebounce(QWidget* screen, std::function<void()> rebuild) : _timer(new QTimer(screen))
{
    _timer->setObjectName(QStringLiteral("restyleDebounce"));
    _timer->setSingleShot(true);
    _timer->setInterval(delayMs);
    QObject::connect(_timer, &QTimer::timeout, screen, std::move(rebuild));
}

bool RestyleDebounce::take(QEvent* event, bool built)
{
    if (!built || (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange)) {
        return false;
    }
    // Starting a running timer restarts it: changes at 0, 50 and 100 ms give one rebuild at about
    // 220 ms.
    _timer->start();
    return true;
}

} // namespace orvel
