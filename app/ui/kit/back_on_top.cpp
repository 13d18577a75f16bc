/*
 * Tells a page's first show from its return after being covered, through an event filter owned by
 * the page. Both callbacks must be callable, as they are called unchecked.
 */
#include "ui/kit/back_on_top.h"

#include <QEvent>

namespace orvel {

namespace {

class BackOnTopWatch : public QObject {
public:
    BackOnTopWatch(QWidget* page, std::function<void()> first, std::function<void()> again)
        : QObject(page), _page(page), _first(std::move(first)), _again(std::move(again))
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (!_shown) {
                _shown = true;
                _first();
            } else if (_covered) {
                _covered = false;
                _again();
            }
        } else if (event->type() == QEvent::Hide) {
            // When the window itself hides, it is no longer visible here, so the page does not
            // count as covered. Minimising leaves isVisible() true, which rules that out too.
            _covered = !_page->isVisible() && _page->window() && _page->window()->isVisible();
        }
        return false;
    }

private:
    QWidget* _page;
    std::function<void()> _first;
    std::function<void()> _again;
    bool _shown = false;
    bool _covered = false;
};

} // namespace

void whenBackOnTop(QWidget* page, std::function<void()> first, std::function<void()> again)
{
    if (page) {
        new BackOnTopWatch(page, std::move(first), std::move(again));
    }
}

} // namespace orvel
