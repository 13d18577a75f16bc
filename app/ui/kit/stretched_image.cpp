/*
 * Keeps one image and paints it smoothly scaled to the widget's current rectangle, so resizing
 * needs no new copy; replacing the image schedules a repaint.
 */
#include "ui/kit/stretched_image.h"

#include <QPainter>

#include <utility>

namespace orvel {

StretchedImage::StretchedImage(QImage image, QWidget* parent) : QWidget(parent), _image(std::move(image)) {}

void StretchedImage::setImage(QImage image)
{
    _image = std::move(image);
    update();
}

void StretchedImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), _image);
}

} // namespace orvel
