/*
 * Painting is kept as a list of layers, each either a vector segment or an image with its target
 * and transform, and replayed in list order. The recorder always has one open segment while
 * recording; an image closes it into a layer, adds itself and opens the next. finish() closes the
 * last segment and leaves no painter, after which drawImage does nothing.
 */
#include "services/templates/page_picture.h"

#include <QPainter>

namespace orvel {

void PagePicture::play(QPainter* painter) const
{
    for (const Layer& layer : _layers) {
        if (!layer.isImage) {
            painter->drawPicture(0, 0, layer.vector);
            continue;
        }
        // save and restore keep this layer's transform and render hint from leaking into the
        // layers that follow.
        painter->save();
        // The true argument combines the transforms: the layer's own applies first, then the one
        // the painter already had.
        painter->setWorldTransform(layer.transform, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(layer.target, layer.image);
        painter->restore();
    }
}

void PagePicture::append(const PagePicture& other) { _layers.append(other._layers); }

void PagePicture::appendVector(const QPicture& picture)
{
    if (!picture.isNull()) {
        Layer layer;
        layer.vector = picture;
        _layers.append(std::move(layer));
    }
}

void PagePicture::appendImage(const QImage& image, const QRectF& target, const QTransform& transform)
{
    if (!image.isNull()) {
        Layer layer;
        layer.image = image;
        layer.target = target;
        layer.transform = transform;
        layer.isImage = true;
        _layers.append(std::move(layer));
    }
}

PagePictureRecorder::PagePictureRecorder() { startSegment(); }

PagePictureRecorder::~PagePictureRecorder()
{
    if (_painter) {
        _painter->end();
    }
}

void PagePictureRecorder::startSegment()
{
    _segment = std::make_unique<QPicture>();
    _painter = std::make_unique<QPainter>(_segment.get());
}

void PagePictureRecorder::endSegment()
{
    if (!_painter) {
        return;
    }
    // The painter has to end before the segment is read, since a QPicture is complete only then.
    _painter->end();
    _painter.reset();
    _picture.appendVector(*_segment);
    _segment.reset();
}

void PagePictureRecorder::drawImage(const QRectF& target, const QImage& image)
{
    if (!_painter) {
        return;
    }
    // The state is read first because endSegment() destroys the painter that holds it.
    const QTransform transform = _painter->worldTransform();
    const QPainter::RenderHints hints = _painter->renderHints();
    const QPen pen = _painter->pen();
    const QBrush brush = _painter->brush();
    const QFont font = _painter->font();
    const double opacity = _painter->opacity();
    endSegment();
    _picture.appendImage(image, target, transform);
    startSegment();
    _painter->setRenderHints(hints);
    _painter->setWorldTransform(transform);
    _painter->setPen(pen);
    _painter->setBrush(brush);
    _painter->setFont(font);
    _painter->setOpacity(opacity);
}

PagePicture PagePictureRecorder::finish()
{
    endSegment();
    // The recorder is left with an empty picture, so a second call returns an empty one.
    return std::exchange(_picture, {});
}

} // namespace orvel
