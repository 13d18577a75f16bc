/*
 * Shows one placement as a framed image on the page and turns mouse drags into edits of it. The
 * placement holds fractions of the page, so imageRect() multiplies them by the page's size, and
 * follow() lays the widget around that rectangle with extra room for the handles. A press picks
 * the grip, moves pass the distance covered to moveBy() or resizeBy(), and the release ends the
 * grip. The placement pointer is read from the constructor onwards, so it must be set beforehand
 * and outlive the box.
 */
#include "screens/signatures/placed_signature_box.h"

#include "screens/signatures/signature_widgets.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/theme_scope.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Twice handleRoom: a handle centred on a corner reaches exactly 16 beyond the image.
constexpr double handleDiameter = 32;
// The handles' room plus their shadow, so neither is cut off.
constexpr int paintRoom = PlacedSignatureBox::handleRoom + 4;

void paintHandle(QPainter& p, const QRectF& circle, const QColor& color, SignatureGlyph glyph)
{
    p.save();
    p.setPen(Qt::NoPen);
    // A soft shadow: black at 20 %, blurred by about 4.
    for (int i = 4; i >= 1; --i) {
        // Four faint discs, the largest first, pile up towards the middle, so the edge fades out.
        // The shift of 2 drops the shadow downwards.
        p.setBrush(QColor(0, 0, 0, 12));
        p.drawEllipse(circle.adjusted(-i, -i + 2, i, i + 2));
    }
    p.setBrush(color);
    p.setPen(QPen(Qt::white, 2));
    // Drawn 1 inside the circle, because a pen of width 2 lies half on each side of its outline.
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    paintSignatureGlyph(p, glyph, QRectF(circle.center() - QPointF(8, 8), QSizeF(16, 16)), Qt::white);
    p.restore();
}

} // namespace

PlacedSignatureBox::PlacedSignatureBox(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("placed-signature"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::SizeAllCursor);
    follow();
}

void PlacedSignatureBox::rebuild(QSizeF pageSize, double pageAspect, bool selected)
{
    _options.pageSize = pageSize;
    _options.pageAspect = pageAspect;
    _options.selected = selected;
    follow();
    QWidget::update();
}

QRectF PlacedSignatureBox::imageRect() const
{
    const SignaturePlacement& p = *_options.placement;
    const double w = _options.pageSize.width();
    const double h = _options.pageSize.height();
    return {p.x * w, p.y * h, p.w * w, p.heightOn(_options.pageAspect) * h};
}

void PlacedSignatureBox::follow()
{
    // Rounding outwards keeps a fractional image rectangle wholly inside the widget. The margin is
    // therefore not exactly paintRoom, which is why local coordinates are found by subtracting
    // geometry().topLeft().
    setGeometry(imageRect().adjusted(-paintRoom, -paintRoom, paintRoom, paintRoom).toAlignedRect());
}

QRectF PlacedSignatureBox::resizeHandle() const
{
    if (!_options.selected) {
        return {};
    }
    const QPointF corner = imageRect().bottomRight() - QPointF(geometry().topLeft());
    return {corner - QPointF(handleDiameter / 2, handleDiameter / 2), QSizeF(handleDiameter, handleDiameter)};
}

QRectF PlacedSignatureBox::removeHandle() const
{
    // The empty rectangle contains no point, so a hidden handle can't be hit either.
    if (!_options.selected || !_options.onRemove) {
        return {};
    }
    const QPointF corner = imageRect().topRight() - QPointF(geometry().topLeft());
    return {corner - QPointF(handleDiameter / 2, handleDiameter / 2), QSizeF(handleDiameter, handleDiameter)};
}

int PlacedSignatureBox::decodeWidth() const
{
    // Whole steps of 64 pixels, so small zoom steps reuse the decoded image.
    const double pixels = _options.placement->w * _options.pageSize.width() * devicePixelRatioF();
    // For example, 0.3 of a 600 wide page at ratio 2 is 360 pixels, which is 5.6 steps, so 6 steps
    // or 384. The clamp gives 64 even for a page without a size.
    const int steps = int(std::ceil(pixels / 64.0));
    return std::clamp(steps * 64, 64, 4096);
}

const QImage& PlacedSignatureBox::image()
{
    const int width = decodeWidth();
    if (width != _decodedWidth) {
        // Noted before reading, so whatever the read gave, even nothing, is kept until the width
        // changes and is not read again at each paint.
        _decodedWidth = width;
        _decoded = readPicture(_options.placement->file, PictureRequest::atMostWide(width, false));
    }
    return _decoded;
}

void PlacedSignatureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF inner = imageRect().translated(-QPointF(geometry().topLeft()));
    const QColor primary = ThemeScope::of(this).scheme.primary;
    // The call to image() also brings _decoded up to date, so it has to come before the drawing.
    // Without an image the frame is still drawn.
    if (!image().isNull()) {
        p.drawImage(inner, _decoded);
    }
    if (_options.selected) {
        QColor fill = primary;
        fill.setAlphaF(0.06);
        p.fillRect(inner, fill);
        p.setPen(QPen(primary, 2));
    } else {
        QColor line = primary;
        line.setAlphaF(0.35);
        p.setPen(QPen(line, 1));
    }
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner);
    if (_options.selected) {
        paintHandle(p, resizeHandle(), primary, SignatureGlyph::resize);
        if (_options.onRemove) {
            paintHandle(p, removeHandle(), kit::colorsFor(this).danger, SignatureGlyph::close);
        }
    }
}

void PlacedSignatureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    const QRectF inner = imageRect().translated(-QPointF(geometry().topLeft()));
    // The handles are tried before the image they overlap, and remove before resize, which decides
    // the case on a very low box where the two circles meet.
    if (removeHandle().contains(at)) {
        _grip = Grip::remove;
    } else if (resizeHandle().contains(at)) {
        _grip = Grip::resize;
    } else if (inner.contains(at)) {
        _grip = Grip::image;
        if (_options.onTap) {
            // The callback must not delete this box, since _last is still written below.
            _options.onTap();
        }
    } else {
        _grip = Grip::none;
        // An ignored press goes on to the page below, so the margin round the image acts as page.
        event->ignore();
        return;
    }
    // Global coordinates, because the widget moves under the pointer during a drag and local ones
    // would shift with it.
    _last = event->globalPosition();
}

void PlacedSignatureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF global = event->globalPosition();
    const QPointF delta = global - _last;
    _last = global;
    if (_grip == Grip::image) {
        moveBy(delta);
    } else if (_grip == Grip::resize) {
        resizeBy(delta.x());
    }
}

void PlacedSignatureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const Grip grip = _grip;
    _grip = Grip::none;
    // Removal waits for the release and needs the pointer still on the handle, so sliding off
    // cancels it.
    if (grip == Grip::remove && removeHandle().contains(event->position()) && _options.onRemove) {
        _options.onRemove();
    }
}

void PlacedSignatureBox::moveBy(QPointF delta)
{
    SignaturePlacement& p = *_options.placement;
    const double height = p.heightOn(_options.pageAspect);
    // A width of 0.3 limits x to 0.7. The inner max keeps the upper bound from falling below 0,
    // which clamp does not allow.
    p.x = std::clamp(p.x + delta.x() / _options.pageSize.width(), 0.0, std::max(1 - p.w, 0.0));
    p.y = std::clamp(p.y + delta.y() / _options.pageSize.height(), 0.0, std::max(1 - height, 0.0));
    follow();
    QWidget::update();
    if (_options.onChanged) {
        _options.onChanged();
    }
}

void PlacedSignatureBox::resizeBy(double dx)
{
    SignaturePlacement& p = *_options.placement;
    // The right edge limits the width: x at 0.6 leaves 0.4. Close to that edge the max keeps the
    // bound at minimumWidth, so the clamp's limits stay in order.
    const double widest = std::min(1.0, std::max(minimumWidth, 1 - p.x));
    p.w = std::clamp(p.w + dx / _options.pageSize.width(), minimumWidth, widest);
    if (p.y + p.heightOn(_options.pageAspect) > 1) {
        // Solves for the width whose height just reaches the bottom: with y 0.9, image aspect 3
        // and page aspect 0.7 it is 0.1 * 3 / 0.7, about 0.43.
        p.w = (1 - p.y) * p.aspect / _options.pageAspect;
    }
    follow();
    QWidget::update();
    if (_options.onChanged) {
        _options.onChanged();
    }
}

} // namespace orvel
