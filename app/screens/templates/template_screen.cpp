/*
 * Passes show and change events to the frame with rebuild() as the build; a theme change taken by
 * RestyleDebounce doesn't reach the frame.
 */
#include "screens/templates/template_screen.h"

namespace orvel {

TemplateScreen::TemplateScreen(QWidget* parent) : QWidget(parent), _restyle(this, [this] { rebuild(); }) {}

void TemplateScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shown();
    _frame.shown([this] { rebuild(); });
}

void TemplateScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (_restyle.take(event, _frame.built())) {
        return;
    }
    _frame.changed(event, [this] { rebuild(); });
}

} // namespace orvel
