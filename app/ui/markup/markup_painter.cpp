/*
 * Draws each kind of markup with its own routine and composes whole pages from them. paintMarkups,
 * MarkupPainter and exportMarkupPng each prepare a transparent image and hand it to paintLayer,
 * which sends the objects through paintAll in list order, with one painter or with several on
 * separate rows. MarkupPainter keeps its image between calls and compares picture keys to decide
 * whether it still holds. The export decodes its pictures up front, within a pixel budget, and
 * then writes the PNG.
 */
#include "ui/markup/markup_painter.h"

#include "core/app_exception.h"
#include "core/preference_store.h"
#include "services/markup/markup_image.h"
#include "services/markup/markup_table.h"
#include "services/markup/markup_text.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <numeric>
#include <vector>

namespace orvel {

namespace {

QRectF pixelRect(const MarkupRect& r, QSizeF size)
{
    return {r.left * size.width(), r.top * size.height(), r.width() * size.width(), r.height() * size.height()};
}

QColor colour(quint32 argb) { return QColor::fromRgba(argb); }

QColor withAlpha(quint32 argb, int alpha)
{
    QColor c = colour(argb);
    c.setAlpha(alpha);
    return c;
}

class ExportImages : public MarkupImageSource {
public:
    QHash<QString, QImage> images;
    std::optional<QImage> imageFor(const ImageMarkup& markup, QSizeF) override
    {
        const auto it = images.constFind(markup.image);
        if (it == images.cend()) {
            return std::nullopt;
        }
        return *it;
    }
};

} // namespace

// Lays the dashes out as separate open pieces, 3w long with 2w between them. Each piece follows
// the contour through sampled points: for w = 2 the first dash runs from 0 to 6 with 4 samples, so
// it can bend at 2 and 4. The last dash is cut at the contour's end.
QPainterPath dashedPath(const QPainterPath& path, double w)
{
    QPainterPath out;
    const double dash = 3 * w;
    const double step = 5 * w;
    // Walk every contour (subpath) on its own so each begins with a dash.
    const QList<QPolygonF> contours = path.toSubpathPolygons();
    for (const QPolygonF& poly : contours) {
        QPainterPath contour;
        contour.addPolygon(poly);
        const double length = contour.length();
        // A zero step would keep the loop below from advancing, and an empty contour has no length
        // to place dashes on.
        if (length <= 0 || step <= 0) {
            continue;
        }
        for (double pos = 0; pos < length; pos += step) {
            const double endPos = std::min(pos + dash, length);
            const int samples = std::max(2, int((endPos - pos) / std::max(w, 0.5)) + 1);
            QPainterPath piece(contour.pointAtPercent(contour.percentAtLength(pos)));
            for (int i = 1; i < samples; ++i) {
                const double at = pos + (endPos - pos) * i / (samples - 1);
                piece.lineTo(contour.pointAtPercent(contour.percentAtLength(at)));
            }
            out.addPath(piece);
        }
    }
    return out;
}

void paintShape(QPainter& canvas, QSizeF size, const ShapeMarkup& shape)
{
    const QRectF r = pixelRect(shape.rect, size);
    const double w = std::max(shape.strokeWidth * size.width(), 1.0);
    // Round caps would add half a pen width to both ends of a dash and shrink the 2w gap to w,
    // hence flat caps for dashed shapes.
    QPen pen(colour(shape.strokeColor), w, Qt::SolidLine, shape.dashed ? Qt::FlatCap : Qt::RoundCap, Qt::MiterJoin);
    canvas.save();
    if (shape.shapeKind == ShapeKind::rectangle || shape.shapeKind == ShapeKind::ellipse) {
        QPainterPath path;
        if (shape.shapeKind == ShapeKind::rectangle) {
            path.addRect(r);
        } else {
            path.addEllipse(r);
        }
        // Filled before dashing, because dashedPath turns the closed outline into open pieces that
        // no longer enclose the area.
        if (shape.fillColor) {
            canvas.fillPath(path, colour(*shape.fillColor));
        }
        if (shape.dashed) {
            path = dashedPath(path, w);
        }
        canvas.strokePath(path, pen);
    } else {
        const QPointF start(r.left() + shape.start.x() * r.width(), r.top() + shape.start.y() * r.height());
        const QPointF end(r.left() + shape.end.x() * r.width(), r.top() + shape.end.y() * r.height());
        QPointF shaftEnd = end;
        // Coinciding endpoints give no direction and would divide by zero below, so such an arrow
        // gets no head.
        if (shape.shapeKind == ShapeKind::arrow && start != end) {
            const QPointF d = end - start;
            const double len = std::hypot(d.x(), d.y());
            const QPointF u = d / len;
            // The head is 4.5 pen widths long, or as long as the whole arrow if that is shorter.
            // With w = 4 and a length of 100, e is 18, the base corners lie 8.1 to either side and
            // the shaft ends 14.4 before the tip.
            const double e = std::min(4.5 * w, len);
            const QPointF base = end - u * e;
            const QPointF n(-u.y(), u.x());
            QPainterPath head(end);
            head.lineTo(base + n * 0.45 * e);
            head.lineTo(base - n * 0.45 * e);
            head.closeSubpath();
            canvas.fillPath(head, colour(shape.strokeColor));
            // Stopping inside the head keeps the pen's cap from showing past the tip, while a
            // solid shaft still runs 0.2e beyond the head's base, so the two join without a gap.
            shaftEnd = end - u * 0.8 * e;
        }
        QPainterPath shaft(start);
        shaft.lineTo(shaftEnd);
        if (shape.dashed) {
            shaft = dashedPath(shaft, w);
        }
        canvas.strokePath(shaft, pen);
    }
    canvas.restore();
}

void paintText(QPainter& canvas, QSizeF size, const TextMarkup& text)
{
    const auto laid = TextMarkupLayout::layoutText(text);
    const double pad = text.style.size * 1000 * 0.25;
    canvas.save();
    canvas.translate(text.rect.left * size.width(), text.rect.top * size.height());
    // One unit is a thousandth of the page width on both axes, so text keeps its proportions
    // whatever the page format. A style size of 0.02 gives a padding of 5 units.
    canvas.scale(size.width() / 1000, size.width() / 1000);
    if (text.style.background) {
        canvas.fillRect(QRectF(0, 0, text.rect.width() * 1000, laid->height() + 2 * pad), colour(*text.style.background));
    }
    laid->paint(canvas, QPointF(pad, pad));
    canvas.restore();
}

void paintTable(QPainter& canvas, QSizeF size, const TableMarkup& table)
{
    TableLayout laid = TableLayout::of(table);
    const double pad = TableLayout::padOf(table);
    const QList<double>& columns = laid.columnEdges;
    const QList<double>& rows = laid.rowEdges;
    canvas.save();
    canvas.translate(table.rect.left * size.width(), table.rect.top * size.height());
    canvas.scale(size.width() / 1000, size.width() / 1000);
    for (int i = 0; i < table.rows(); ++i) {
        std::optional<quint32> fill;
        // Stripes count from the first body row. With rows numbered from 0, a header makes rows 2,
        // 4 and so on take the zebra fill; without one it is rows 1, 3 and so on.
        if (table.header && i == 0) {
            fill = table.headerFill;
        } else if (table.zebra && (i - (table.header ? 1 : 0)) % 2 == 1) {
            fill = table.zebra;
        }
        if (fill) {
            canvas.fillRect(QRectF(0, rows.at(i), columns.last(), rows.at(i + 1) - rows.at(i)), colour(*fill));
        }
        for (int j = 0; j < table.columns(); ++j) {
            laid.cell(i, j).paint(canvas, QPointF(columns.at(j) + pad, rows.at(i) + pad));
        }
    }
    if (table.borderWidth > 0) {
        // The width of one pixel in table units: on a page 500 wide a unit is half a pixel, so
        // this is 2. Thinner borders are raised to it to stay visible.
        const double onePixel = size.width() > 0 ? 1000 / size.width() : 1;
        QPen pen(colour(table.borderColor), std::max(table.borderWidth * 1000, onePixel));
        canvas.setPen(pen);
        for (const double x : columns) {
            canvas.drawLine(QPointF(x, 0), QPointF(x, rows.last()));
        }
        for (const double y : rows) {
            canvas.drawLine(QPointF(0, y), QPointF(columns.last(), y));
        }
    }
    canvas.restore();
    laid.dispose();
}

void paintLink(QPainter& canvas, QSizeF size, const LinkMarkup& link, bool guides)
{
    const QRectF r = pixelRect(link.rect, size);
    canvas.save();
    switch (link.style) {
    case LinkStyle::highlight: {
        // The corner is 15% of the shorter side, capped by the page width so that large links do
        // not turn very round. On a page 1000 wide, a box of 200 by 20 gets 3, and one of 200 by
        // 100 gets 6, not 15.
        const double radius = std::min(std::min(r.width(), r.height()) * 0.15, size.width() * 0.006);
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        canvas.fillPath(path, withAlpha(link.color, 56));
        break;
    }
    case LinkStyle::underline: {
        const double t = std::max(size.width() * 0.0025, 1.0);
        canvas.setPen(QPen(colour(link.color), t, Qt::SolidLine, Qt::FlatCap));
        canvas.drawLine(QPointF(r.left(), r.bottom() - t), QPointF(r.right(), r.bottom() - t));
        break;
    }
    case LinkStyle::none:
        if (guides) {
            const double g = std::max(size.width() * 0.0015, 1.0);
            QPainterPath outline;
            outline.addRect(r);
            canvas.strokePath(dashedPath(outline, g), QPen(withAlpha(link.color, 170), g));
        }
        break;
    }
    canvas.restore();
}

void paintImageMarkup(QPainter& canvas, QSizeF size, const ImageMarkup& markup, MarkupImageSource* source)
{
    const QRectF box = pixelRect(markup.rect, size);
    canvas.save();
    // The origin moves to the box's centre first, because rotate turns about the origin and the
    // picture should spin in place. The markup holds radians, QPainter takes degrees.
    canvas.translate(box.center());
    canvas.rotate(markup.rotation * 180 / M_PI);
    const QRectF centred(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    const std::optional<QImage> image = source ? source->imageFor(markup, size) : std::nullopt;
    if (!image) {
        canvas.fillRect(centred, QColor::fromRgba(0x22808080));
        canvas.setPen(QPen(QColor::fromRgba(0x66808080), 0));
        canvas.drawRect(centred);
    } else {
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        canvas.setOpacity(markup.opacity);
        canvas.drawImage(centred, *image);
    }
    canvas.restore();
}

bool paintsPixels(const MarkupObject& object)
{
    if (object.kind() == MarkupKind::unknown) {
        return false;
    }
    if (const auto* link = object.as<LinkMarkup>()) {
        return link->style != LinkStyle::none;
    }
    return true;
}

namespace {

void paintAll(QPainter& p, QSizeF size, const QList<MarkupObjectPtr>& objects, MarkupImageSource* images, bool guides)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const auto& o : objects) {
        if (const auto* link = o->as<LinkMarkup>()) {
            paintLink(p, size, *link, guides);
        } else if (const auto* table = o->as<TableMarkup>()) {
            paintTable(p, size, *table);
        } else if (const auto* image = o->as<ImageMarkup>()) {
            paintImageMarkup(p, size, *image, images);
        } else if (const auto* text = o->as<TextMarkup>()) {
            paintText(p, size, *text);
        } else if (const auto* shape = o->as<ShapeMarkup>()) {
            paintShape(p, size, *shape);
        } else if (const auto* ink = o->as<InkMarkup>()) {
            paintStrokes(p, size, {ink->toStroke()});
        }
    }
}

// The pixels a stroke or shape may reach beyond its rect (pen, caps,
// miters); nothing for kinds that are not banded.
std::optional<QRectF> bandBounds(const MarkupObject& o, QSizeF size)
{
    double w = 0;
    if (const auto* ink = o.as<InkMarkup>()) {
        w = ink->width * size.width();
    } else if (const auto* shape = o.as<ShapeMarkup>()) {
        w = std::max(shape->strokeWidth * size.width(), 1.0);
    } else {
        return std::nullopt;
    }
    // An arrow head's corners lie 0.45 * 4.5w, about two pen widths, beside the line: with w = 3
    // they reach 6.1 and the margin is 8. Too small a margin would leave an object out of a band
    // it touches and cut its edge off. Normalizing keeps top above bottom for the band test, even
    // for a rect of negative height.
    const double m = 2 * w + 2;
    return pixelRect(o.rect, size).normalized().adjusted(-m, -m, m, m);
}

// Paints objects onto layer. A page of many strokes and shapes is painted
// in horizontal bands at once, each band by its own painter over its own rows
// of the layer and with the objects that reach it, in their order: the
// bands are whole pixel rows apart, so every pixel comes out as one painter
// paints it. Pictures, text, tables and links go through one painter (their
// sources and fonts are not shared across threads).
void paintLayer(QImage& layer, QSizeF size, const QList<MarkupObjectPtr>& objects, MarkupImageSource* images,
                bool guides)
{
    constexpr int bandedFrom = 256;
    const int bands = std::min(QThread::idealThreadCount(), 8);
    QList<QRectF> bounds;
    // Bands need many objects, more than one thread and at least 8 rows each. A single object
    // without bounds ends the loop and sends the whole list through one painter, since painting
    // the kinds apart would break the stacking order.
    bool banded = objects.size() >= bandedFrom && bands > 1 && layer.height() >= 8 * bands;
    for (qsizetype i = 0; banded && i < objects.size(); ++i) {
        const std::optional<QRectF> b = bandBounds(*objects.at(i), size);
        banded = b.has_value();
        bounds.append(b.value_or(QRectF()));
    }
    if (!banded) {
        QPainter p(&layer);
        paintAll(p, size, objects, images, guides);
        return;
    }
    const qreal ratio = layer.devicePixelRatio();
    // bits() detaches the image if its pixels are shared, as they are after a layer was carried
    // over from a previous painter. That has to happen once, before the workers start, so that all
    // bands write into the same buffer.
    uchar* bits = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    const int rows = layer.height();
    std::vector<int> order(static_cast<size_t>(bands));
    std::iota(order.begin(), order.end(), 0);
    QtConcurrent::blockingMap(order, [&](int band) {
        // Neighbouring bands meet without a gap or an overlap: 1000 rows in 8 bands give band 3
        // the rows 375 to 499.
        const int y0 = rows * band / bands;
        const int y1 = rows * (band + 1) / bands;
        // A view onto the layer's own rows, not a copy. blockingMap returns after the last band is
        // done, so the buffer outlives the views.
        QImage part(bits + qsizetype(y0) * stride, layer.width(), y1 - y0, stride, layer.format());
        part.setDevicePixelRatio(ratio);
        // The bounds are in page units and the rows in device pixels, hence the division. An
        // object that crosses an edge is painted in both bands, each showing its own part.
        const double top = y0 / ratio;
        const double bottom = y1 / ratio;
        QList<MarkupObjectPtr> reaching;
        for (qsizetype i = 0; i < objects.size(); ++i) {
            if (bounds.at(i).bottom() >= top && bounds.at(i).top() <= bottom) {
                reaching.append(objects.at(i));
            }
        }
        QPainter p(&part);
        p.translate(0, -top);
        paintAll(p, size, reaching, nullptr, guides);
    });
}

// A transparent layer covering size at the device pixel ratio.
QImage newLayer(QSizeF size, qreal ratio)
{
    QImage layer(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) {
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
    }
    return layer;
}

// Passes lookups on and notes which picture each one gave.
class PictureRecorder : public MarkupImageSource {
public:
    PictureRecorder(MarkupImageSource* inner, QList<qint64>* keys) : _inner(inner), _keys(keys) {}
    std::optional<QImage> imageFor(const ImageMarkup& markup, QSizeF size) override
    {
        std::optional<QImage> image = _inner ? _inner->imageFor(markup, size) : std::nullopt;
        // A key of 0 records that no picture was there, so layerShowsNow sees a difference as soon
        // as the source has one.
        _keys->append(image ? image->cacheKey() : 0);
        return image;
    }

private:
    MarkupImageSource* _inner;
    QList<qint64>* _keys;
};

} // namespace

void paintMarkups(QPainter& canvas, QSizeF size, const QList<MarkupObjectPtr>& objects, MarkupImageSource* images,
                  bool guides)
{
    // An own layer, so that highlighter strokes multiply with the marks
    // beneath them and not with the page, alike in the editor and the export.
    const qreal dpr = canvas.device() ? canvas.device()->devicePixelRatioF() : 1.0;
    QImage layer = newLayer(size, dpr);
    if (layer.isNull()) {
        return;
    }
    paintLayer(layer, size, objects, images, guides);
    canvas.drawImage(QRectF(QPointF(0, 0), size), layer);
}

MarkupPainter::MarkupPainter(QList<MarkupObjectPtr> objects, bool guides, MarkupImageSource* images)
    : _objects(std::move(objects)), _guides(guides), _images(images), _layer(std::make_shared<Layer>())
{
}

MarkupPainter::MarkupPainter(QList<MarkupObjectPtr> objects, bool guides, MarkupImageSource* images,
                             const MarkupPainter& previous)
    : MarkupPainter(std::move(objects), guides, images)
{
    const Layer& old = *previous._layer;
    const int painted = old.painted;
    // The kept pixels are of use just when the objects they show form the bottom of the new list,
    // painted with the same guides and source. If an object was removed, exchanged or inserted
    // below, the layer stays empty and paint starts over. Comparing pointers is enough because the
    // objects do not change.
    if (old.image.isNull() || guides != previous._guides || images != previous._images || painted > _objects.size() ||
        painted != previous._objects.size()) {
        return;
    }
    for (int i = 0; i < painted; ++i) {
        if (_objects.at(i) != previous._objects.at(i)) {
            return;
        }
    }
    // The same objects below: their pixels carry over (the image is shared
    // until the new objects are painted onto it).
    *_layer = old;
}

bool MarkupPainter::layerShowsNow(QSizeF size, qreal ratio) const
{
    const Layer& layer = *_layer;
    if (layer.image.isNull() || layer.size != size || layer.ratio != ratio) {
        return false;
    }
    int picture = 0;
    // The source is asked again on each paint, which is how a sharper decode gets noticed: its
    // cache key differs from the recorded one. Keys were noted in object order, so picture counts
    // the image objects passed, not all objects.
    for (int i = 0; i < layer.painted; ++i) {
        if (const auto* image = _objects.at(i)->as<ImageMarkup>()) {
            const std::optional<QImage> now = _images ? _images->imageFor(*image, size) : std::nullopt;
            if (layer.pictures.value(picture++) != (now ? now->cacheKey() : 0)) {
                return false;
            }
        }
    }
    return true;
}

void MarkupPainter::paint(QPainter& canvas, QSizeF size) const
{
    const qreal ratio = canvas.device() ? canvas.device()->devicePixelRatioF() : 1.0;
    Layer& layer = *_layer;
    if (!layerShowsNow(size, ratio)) {
        layer.image = newLayer(size, ratio);
        layer.size = size;
        layer.ratio = ratio;
        // The count and the keys are reset together: keys are matched by position, so a leftover
        // one would shift those that follow.
        layer.painted = 0;
        layer.pictures.clear();
        if (layer.image.isNull()) {
            return;
        }
    }
    // With 300 objects on the layer and one more added, mid gives just the new one, and a
    // picture's key lands behind the earlier keys.
    if (layer.painted < _objects.size()) {
        PictureRecorder recorder(_images, &layer.pictures);
        paintLayer(layer.image, size, _objects.mid(layer.painted), &recorder, _guides);
        layer.painted = int(_objects.size());
    }
    canvas.drawImage(QRectF(QPointF(0, 0), size), layer.image);
}

QString exportMarkupPng(const QList<MarkupObjectPtr>& objects, QSizeF size, const QString& file,
                        const std::function<std::optional<QString>(const QString&)>& resolveImage)
{
    const QList<MarkupObjectPtr> copy = objects;
    ExportImages images;
    QHash<QString, double> widths;
    QHash<QString, double> ratios;
    QStringList order;
    for (const auto& o : copy) {
        if (const auto* image = o->as<ImageMarkup>()) {
            if (!widths.contains(image->image)) {
                order.append(image->image);
            }
            widths[image->image] = std::max(widths.value(image->image), image->rect.width() * size.width());
            ratios[image->image] = image->ratio;
        }
    }
    double total = 0;
    for (const QString& name : order) {
        // The ratio is width over height, so width squared divided by it is the picture's area in
        // pixels.
        total += widths.value(name) * widths.value(name) / ratios.value(name);
    }
    // The factor applies to both width and height, hence the root: 96 million pixels give 0.5,
    // which quarters the area to 24 million.
    const double scale = total > 24'000'000 ? std::sqrt(24'000'000 / total) : 1;
    for (const QString& name : order) {
        const auto found = resolveImage ? resolveImage(name) : std::nullopt;
        if (!found) {
            continue;
        }
        const int target = std::clamp(int(std::ceil(widths.value(name) * scale)), 1, 2000);
        if (auto decoded = decodeMarkupImage(*found, target)) {
            images.images.insert(name, *decoded);
        }
    }
    QImage image(QSize(int(std::lround(size.width())), int(std::lround(size.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintLayer(image, size, copy, &images, false);
    // Encoded in memory first, so a failed encoding throws before the target file is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 80 is zlib level 1: an overlay is mostly transparent, so it
    // packs nearly as small as at the default level in a fraction of the time.
    if (!image.save(&buffer, "PNG", 80) || bytes.isEmpty()) {
        throw AppException(QStringLiteral("Could not encode the drawing."));
    }
    QString error;
    if (!replaceFileAtomically(file, bytes, &error)) {
        throw FileSystemError(FileSystemErrorKind::general, file, error);
    }
    return file;
}

} // namespace orvel
