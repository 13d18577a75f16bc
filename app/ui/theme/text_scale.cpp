/*
 * Turns a screen's logical DPI into a text factor, computed afresh on each call unless an override
 * is set, which then holds for every widget.
 */
#include "ui/theme/text_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orvel {

namespace {

std::optional<double>& overridden()
{
    static std::optional<double> scale;
    return scale;
}

} // namespace

double platformTextScale(const QWidget* widget)
{
    if (overridden()) {
        return *overridden();
    }
    QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return 1.0;
    }
    const double dpi = screen->logicalDotsPerInch();
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

bool largeTextInEffect(const QWidget* widget)
{
    // At 137 dpi the size is 19.98 and the mode is off; at 138 it is 20.13 and on.
    return 14 * platformTextScale(widget) > 20;
}

void overrideTextScale(std::optional<double> scale)
{
    overridden() = scale;
}

} // namespace orvel
