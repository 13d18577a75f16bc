/*
 * Runs a callback when a QEvent::LanguageChange reaches a target, through an event filter that is
 * the target's child and so is deleted with it.
 */
#include "ui/kit/language_change.h"

#include <QEvent>

namespace orvel {

namespace {

class LanguageWatch : public QObject {
public:
    LanguageWatch(QObject* target, std::function<void()> apply) : QObject(target), _apply(std::move(apply))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange && _apply) {
            _apply();
        }
        // False lets the target handle the event as well.
        return false;
    }

private:
    std::function<void()> _apply;
};

} // namespace

void whenLanguageChanges(QObject* target, std::function<void()> apply)
{
    if (target) {
        new LanguageWatch(target, std::move(apply));
    }
}

} // namespace orvel
