/*
 * Sets a child in a padded column and paints the bar's background with a divider along its top
 * edge.
 */
#include "ui/scaffold/bottom_action_bar.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/kit_paint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

BottomActionBar::BottomActionBar(QWidget* child, QWidget* parent) : QWidget(parent)
{
    auto* layout = kit::column(this, {16, 12, 16, 12});
    layout->addWidget(new CenteredColumn(child, 680, false));
    // The fixed vertical policy keeps a surrounding layout from stretching the bar beyond its size
    // hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BottomActionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    p.fillRect(rect(), r.background);
    p.fillRect(QRectF(0, 0, width(), kit::borderWidth(this, 1)), r.divider);
}

} // namespace orvel
