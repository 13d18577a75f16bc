/*
 * Runs an endless animation from 0 to 1, the share of a turn, and repaints on each new value. The
 * drawing itself is a free function that takes the share as an argument.
 */
#include "ui/kit/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orvel {

Spinner::Spinner(int size, double stroke, QColor color, QWidget* parent)
    : QWidget(parent), _size(size), _stroke(stroke), _color(color), _turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    _turn->setStartValue(0.0);
    _turn->setEndValue(1.0);
    _turn->setDuration(1000);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    _turn->start();
}

void Spinner::setColor(QColor color)
{
    _color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSpinner(p, rect(), _stroke, _color, _turn->currentValue().toDouble());
}

void paintSpinner(QPainter& p, QRectF rect, double stroke, QColor color, double turn)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // A pen draws half its width on either side of the path, so the arc is inset by half a stroke
    // to stay inside rect.
    const QRectF arc = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt counts sixteenths of a degree, counter-clockwise when positive: a turn of 0.25 starts at
    // -1440, a quarter clockwise.
    p.drawArc(arc, int(-turn * 360 * 16), 270 * 16);
    p.restore();
}

} // namespace orvel
