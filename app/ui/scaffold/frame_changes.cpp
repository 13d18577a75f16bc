#include "ui/scaffold/frame_changes.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace orvel {

void rebuildOnChange(
    QWidget* screen, QEvent* event, bool built, bool& relabel, bool& queued, const std::function<void()>& rebuild)
{
    if (event->type() == QEvent::LanguageChange && built) {
        relabel = true;
        rebuild();
        return;
    }
    const bool restyled = event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange;
    if (!restyled || !built || queued) {
        return;
    }
    queued = true;
    // The timer belongs to screen: the flag it clears lives as long as it does.
    QTimer::singleShot(0, screen, [&queued, rebuild] {
        queued = false;
        rebuild();
    });
}

} // namespace orvel
