/*
 * Hit tests, resizes, turns and places pictures whose rect is stored upright while the picture is
 * drawn turned about the rect's centre. Each calculation moves from page fractions to page-width
 * units, turns into or out of the picture's own axes, and goes back to fractions at the end.
 * Turning in page fractions would skew the picture on any page that is not square.
 */
#include "services/markup/markup_image_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {

namespace {

// On a page with aspect 0.5, twice as high as wide, a y of 0.25 becomes 0.5 page widths; fromUnits
// reverses this.
QPointF toUnits(QPointF p, double aspect) { return {p.x(), p.y() / aspect}; }
QPointF fromUnits(QPointF p, double aspect) { return {p.x(), p.y() * aspect}; }
// With y pointing down, a positive angle turns clockwise on the page.
QPointF turn(QPointF v, double a)
{
    return {v.x() * std::cos(a) - v.y() * std::sin(a), v.x() * std::sin(a) + v.y() * std::cos(a)};
}

// The signs say on which side of the centre the corner lies, with -1 for left or top. None means
// the handle is not a corner.
std::optional<QPointF> cornerSigns(MarkupHandle handle)
{
    switch (handle) {
    case MarkupHandle::topLeft:
        return QPointF(-1, -1);
    case MarkupHandle::topRight:
        return QPointF(1, -1);
    case MarkupHandle::bottomRight:
        return QPointF(1, 1);
    case MarkupHandle::bottomLeft:
        return QPointF(-1, 1);
    default:
        return std::nullopt;
    }
}

} // namespace

bool imageHits(const ImageMarkup& m, QPointF point, double aspect, double tolerance)
{
    // Turning the point back by the rotation lets the turned picture be tested as an upright box.
    // The tolerance is in page-width units on both axes.
    const QPointF d = turn(toUnits(point, aspect) - toUnits(m.rect.centre(), aspect), -m.rotation);
    return std::abs(d.x()) <= m.rect.width() / 2 + tolerance &&
           std::abs(d.y()) <= m.rect.height() / aspect / 2 + tolerance;
}

std::shared_ptr<const ImageMarkup> resizeImage(const ImageMarkup& m, MarkupHandle handle, QPointF point, double aspect)
{
    const auto signs = cornerSigns(handle);
    if (!signs) {
        return std::static_pointer_cast<const ImageMarkup>(m.shared_from_this());
    }
    const double sx = signs->x();
    const double sy = signs->y();
    const double w = m.rect.width();
    const double h = m.rect.height() / aspect;
    const QPointF c = toUnits(m.rect.centre(), aspect);
    // The corner opposite the dragged one is the fixed point of the resize: for topLeft the signs
    // are (-1, -1), so the anchor is the bottom right.
    const QPointF anchor = c + turn(QPointF(-sx * w / 2, -sy * h / 2), m.rotation);
    const QPointF v = turn(toUnits(point, aspect) - anchor, -m.rotation);
    // Multiplying by the sign makes a pull away from the anchor positive for each corner. A pull
    // past the anchor is negative and ends at the minimum size.
    double nw = std::max(v.x() * sx, 0.05);
    double nh = std::max(v.y() * sy, 0.025);
    if (m.lock) {
        // With the ratio locked, the axis that asks for the larger width wins: ratio 2 and a pull
        // of 0.3 by 0.2 give a width of 0.4 and a height of 0.2.
        nw = std::max({v.x() * sx, v.y() * sy * m.ratio, 0.05});
        nh = nw / m.ratio;
    }
    QPointF centre = fromUnits(anchor + turn(QPointF(sx * nw / 2, sy * nh / 2), m.rotation), aspect);
    // The centre is kept on the page even where that shifts the anchor corner.
    centre = {std::clamp(centre.x(), 0.0, 1.0), std::clamp(centre.y(), 0.0, 1.0)};
    const double ph = nh * aspect;
    return m.copyWith(MarkupRect{centre.x() - nw / 2, centre.y() - ph / 2, centre.x() + nw / 2, centre.y() + ph / 2});
}

double rotationFor(const ImageMarkup& m, QPointF point, double aspect)
{
    const QPointF d = toUnits(point, aspect) - toUnits(m.rect.centre(), aspect);
    // A point exactly on the centre gives no direction, so the rotation is left alone.
    if (d.x() == 0 && d.y() == 0) {
        return m.rotation;
    }
    constexpr double pi = std::numbers::pi;
    // The quarter turn is added because an unturned picture's top points up: a point straight
    // above gives atan2 of -pi/2 and so an angle of 0.
    double angle = std::atan2(d.y(), d.x()) + pi / 2;
    const double snap = std::round(angle / (pi / 2)) * (pi / 2);
    double result = std::abs(angle - snap) < 0.0349065850398866 ? snap : angle;
    // The sum can reach 3 pi/2: a point straight to the left gives that value, which wraps to
    // -pi/2.
    while (result > pi) {
        result -= 2 * pi;
    }
    while (result <= -pi) {
        result += 2 * pi;
    }
    return result;
}

QPointF imageHandlePosition(const ImageMarkup& m, MarkupHandle handle, double aspect)
{
    const double a = m.rect.width() / 2;
    const double b = m.rect.height() / aspect / 2;
    QPointF offset;
    switch (handle) {
    case MarkupHandle::topLeft: offset = {-a, -b}; break;
    case MarkupHandle::topRight: offset = {a, -b}; break;
    case MarkupHandle::bottomRight: offset = {a, b}; break;
    case MarkupHandle::bottomLeft: offset = {-a, b}; break;
    // The rotate handle floats 0.07 page widths beyond the top edge and turns with the picture.
    case MarkupHandle::rotate: offset = {0, -b - 0.07}; break;
    default: offset = {0, 0}; break;
    }
    return fromUnits(toUnits(m.rect.centre(), aspect) + turn(offset, m.rotation), aspect);
}

MarkupRect newImageRect(double aspect, double ratio)
{
    double width = 0.4;
    double height = 0.4 * aspect / ratio;
    // The height limit wins over the default width: aspect 0.7 and ratio 0.25 would give a height
    // of 1.12, so it becomes 0.8 and the width about 0.286.
    if (height > 0.8) {
        height = 0.8;
        width = ratio * 0.8 / aspect;
    }
    return {0.5 - width / 2, 0.5 - height / 2, 0.5 + width / 2, 0.5 + height / 2};
}

} // namespace orvel
