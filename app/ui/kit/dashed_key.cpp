#include "ui/kit/dashed_key.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QPainter>

namespace orvel {

namespace {

// Strokes the outline of a rounded rectangle filling area with 1-wide dashes
// 4 long, one every 8, from the start of the contour; Qt's dash pattern cuts
// the last dash where the contour ends.
void paintDashedRoundedRect(QPainter& p, const QRectF& area, double radius, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1);
    pen.setDashPattern({4, 4});
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(kit::roundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    p.restore();
}

} // namespace

DashedKey::DashedKey(const QString& label, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent)
{
    setText(label);
    setAccessibleName(label);
    setEnabled(bool(onTap));
    setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(keyHeight);
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
}

QSize DashedKey::sizeHint() const
{
    return {240, keyHeight};
}

void DashedKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    if (isDown()) {
        kit::paintBox(p, rect(), 14, r.canvas, {}, 0);
    }
    paintDashedRoundedRect(p, rect(), 14, r.quiet);
    kit::drawText(p, QRectF(rect()).adjusted(16, 0, -16, 0), kit::upperCased(this, text()),
                  kit::mono(this, isEnabled() ? r.body : r.quiet, 12), Qt::AlignCenter);
}

} // namespace orvel
