/*
 * Paints a box behind one child and runs an optional action on a click. updateMargins() and
 * paintEvent() must agree: both leave shadow room at the right and bottom only, so the child stays
 * inside the painted box.
 */
#include "ui/kit/app_card.h"

#include "ui/kit/kit_paint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

AppCard::AppCard(QWidget* child, int padding, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _child(child), _padding(padding), _onTap(std::move(onTap))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
    updateMargins();
}

void AppCard::updateMargins()
{
    const int border = int(kit::borderWidth(this));
    const int room = int(kit::shadowRoom(this));
    // With padding 16, a border of 2 and a shadow room of 4, left and top get 18, right and bottom
    // 22.
    layout()->setContentsMargins(_padding + border, _padding + border, _padding + border + room,
                                 _padding + border + room);
}

void AppCard::showEvent(QShowEvent* event)
{
    // Measured again here, since the theme values may have changed since construction.
    updateMargins();
    QWidget::showEvent(event);
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = kit::shadowRoom(this);
    kit::paintBox(p, QRectF(rect()).adjusted(0, 0, -room, -room), kit::radius(this, _radius), r.surface, r.rule,
                  kit::borderWidth(this), _shadow ? kit::shadow(this) : QList<BoxShadow>{});
}

void AppCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the card cancels the click.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace orvel
