/*
 * Classifies a width by two lower bounds that belong to the wider class: 599.5 is compact, 600
 * medium, 840 expanded.
 */
#include "ui/kit/window_size.h"

#include <QWidget>

namespace orvel {

WindowSize windowSizeFor(double width)
{
    if (width >= 840) {
        return WindowSize::expanded;
    }
    return width >= 600 ? WindowSize::medium : WindowSize::compact;
}

WindowSize windowSizeOf(const QWidget* context)
{
    return windowSizeFor(context->window()->width());
}

} // namespace orvel
