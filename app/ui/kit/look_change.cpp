/*
 * Calls a widget's rebuild callback when a language event arrives or when its theme has settled on
 * a new value. An event filter owned by the widget applies a language at once, but gathers palette
 * and style events into one zero-delay timer, which compares the theme shown with the one last
 * built.
 */
#include "ui/kit/look_change.h"

#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace orvel {

namespace {

class LookWatch : public QObject {
public:
    LookWatch(QWidget* target, std::function<void()> apply)
        : QObject(target), _target(target), _apply(std::move(apply)), _built(ThemeScope::of(target))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::LanguageChange:
            _apply();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            if (!_queued) {
                _queued = true;
                QTimer::singleShot(0, this, [this] {
                    // Cleared first, so an event sent during the rebuild can queue another check.
                    _queued = false;
                    const ThemeScope* scope = ThemeScope::find(_target);
                    // Mid-animation: the frame that reaches the target sends another change.
                    if (scope && !(scope->theme() == scope->target())) {
                        return;
                    }
                    // A style polished on the first show changes no colour.
                    const OrvelTheme& shown = ThemeScope::of(_target);
                    if (!(shown == _built)) {
                        // Recorded before the callback, so palette or style events raised by the
                        // rebuild itself find the theme equal and start no loop.
                        _built = shown;
                        _apply();
                    }
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* _target;
    std::function<void()> _apply;
    // The theme the target's parts were last built in.
    OrvelTheme _built;
    bool _queued = false;
};

} // namespace

void whenLookChanges(QWidget* target, std::function<void()> apply)
{
    if (target && apply) {
        new LookWatch(target, std::move(apply));
    }
}

} // namespace orvel
