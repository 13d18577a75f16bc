/*
 * Handles the corner, side and end points of selected markup objects: which ones exist, where they
 * sit, and the new object a drag produces. Drags of boxes and of sides share two helpers that
 * clamp the pointer to the page and hold the opposite edge still, each caller passing its own
 * minimum size. Pictures take their handle positions from the image geometry because they can be
 * turned. The eraser test measures distance in page-width units, so that its reach is round on the
 * page.
 */
#include "services/markup/markup_handles.h"

#include "services/markup/markup_image_geometry.h"

#include <algorithm>
#include <cmath>

namespace orvel {

// Text and tables change only in width, so they offer just the two sides. Lines and arrows offer
// their ends; other shapes fall through to the eight box handles that links use.
QList<MarkupHandle> handlesFor(const MarkupObject& object)
{
    using H = MarkupHandle;
    switch (object.kind()) {
    case MarkupKind::text:
    case MarkupKind::table:
        return {H::left, H::right};
    case MarkupKind::shape: {
        const auto k = object.as<ShapeMarkup>()->shapeKind;
        if (k == ShapeKind::line || k == ShapeKind::arrow) {
            return {H::lineStart, H::lineEnd};
        }
        [[fallthrough]];
    }
    case MarkupKind::link:
        return {H::topLeft, H::top, H::topRight, H::right, H::bottomRight, H::bottom, H::bottomLeft, H::left};
    case MarkupKind::image:
        return {H::topLeft, H::topRight, H::bottomRight, H::bottomLeft, H::rotate};
    case MarkupKind::ink:
    case MarkupKind::unknown:
        return {};
    }
    return {};
}

// Aspect matters only for pictures; other objects are read straight from their upright rect. The
// line ends of an object that is not a shape fall back to the rect's corners.
QPointF handlePosition(const MarkupObject& object, MarkupHandle handle, double aspect)
{
    if (const auto* image = object.as<ImageMarkup>()) {
        return imageHandlePosition(*image, handle, aspect);
    }
    const MarkupRect& r = object.rect;
    const QPointF c = r.centre();
    const auto* shape = object.as<ShapeMarkup>();
    switch (handle) {
    case MarkupHandle::topLeft: return {r.left, r.top};
    case MarkupHandle::top: return {c.x(), r.top};
    case MarkupHandle::topRight: return {r.right, r.top};
    case MarkupHandle::right: return {r.right, c.y()};
    case MarkupHandle::bottomRight: return {r.right, r.bottom};
    case MarkupHandle::bottom: return {c.x(), r.bottom};
    case MarkupHandle::bottomLeft: return {r.left, r.bottom};
    case MarkupHandle::left: return {r.left, c.y()};
    case MarkupHandle::lineStart: return shape ? shape->startOnPage() : QPointF(r.left, r.top);
    case MarkupHandle::lineEnd: return shape ? shape->endOnPage() : QPointF(r.right, r.bottom);
    case MarkupHandle::rotate: return {c.x(), r.top};
    }
    return c;
}

namespace {

QPointF clamped(QPointF p) { return {std::clamp(p.x(), 0.0, 1.0), std::clamp(p.y(), 0.0, 1.0)}; }

// A corner handle matches two of the four tests and moves two edges; a side handle matches one.
// The moved edge stops m short of the opposite one: with right at 0.5 and m 0.02, dragging left to
// 0.6 gives 0.48, so the box never flips. Line and rotate handles leave the rect as it was.
MarkupRect boxDrag(MarkupRect r, MarkupHandle h, QPointF p, double m)
{
    using H = MarkupHandle;
    p = clamped(p);
    if (h == H::topLeft || h == H::left || h == H::bottomLeft) {
        r.left = std::min(p.x(), r.right - m);
    }
    if (h == H::topRight || h == H::right || h == H::bottomRight) {
        r.right = std::max(p.x(), r.left + m);
    }
    if (h == H::topLeft || h == H::top || h == H::topRight) {
        r.top = std::min(p.y(), r.bottom - m);
    }
    if (h == H::bottomLeft || h == H::bottom || h == H::bottomRight) {
        r.bottom = std::max(p.y(), r.top + m);
    }
    return r;
}

// Returns none for a handle other than left or right, which tells the callers to give back the
// object they were passed.
std::optional<MarkupRect> sideDrag(MarkupRect r, MarkupHandle h, QPointF p, double minimum)
{
    p = clamped(p);
    if (h == MarkupHandle::left) {
        r.left = std::min(p.x(), r.right - minimum);
    } else if (h == MarkupHandle::right) {
        r.right = std::max(p.x(), r.left + minimum);
    } else {
        return std::nullopt;
    }
    return r;
}

} // namespace

MarkupRect dragRectHandle(const MarkupRect& rect, MarkupHandle handle, QPointF point)
{
    return boxDrag(rect, handle, point, 0.02);
}

std::shared_ptr<const ShapeMarkup> dragHandle(const ShapeMarkup& shape, MarkupHandle handle, QPointF point)
{
    // The end that is not dragged is read from the shape, and the line is built anew from both
    // points with the same id and style.
    if (handle == MarkupHandle::lineStart || handle == MarkupHandle::lineEnd) {
        const QPointF p = clamped(point);
        const QPointF first = handle == MarkupHandle::lineStart ? p : shape.startOnPage();
        const QPointF second = handle == MarkupHandle::lineStart ? shape.endOnPage() : p;
        return ShapeMarkup::drag(first, second, shape.id, shape.shapeKind, shape.page, shape.strokeColor,
                                 shape.strokeWidth, shape.dashed, shape.fillColor);
    }
    return std::static_pointer_cast<const ShapeMarkup>(shape.withRect(boxDrag(shape.rect, handle, point, 0.01)));
}

// With an unsupported handle the result is the same object, not a copy. shared_from_this needs
// text to be already owned by a shared pointer; the same holds for tables below.
std::shared_ptr<const TextMarkup> dragTextHandle(const TextMarkup& text, MarkupHandle handle, QPointF point)
{
    const auto r = sideDrag(text.rect, handle, point, 0.06);
    return r ? text.copyWith(*r) : std::static_pointer_cast<const TextMarkup>(text.shared_from_this());
}

std::shared_ptr<const TableMarkup> dragTableHandle(const TableMarkup& table, MarkupHandle handle, QPointF point)
{
    const auto r = sideDrag(table.rect, handle, point, 0.15);
    return r ? std::static_pointer_cast<const TableMarkup>(table.withRect(*r)) : std::static_pointer_cast<const TableMarkup>(table.shared_from_this());
}

bool eraserTouches(const InkMarkup& ink, QPointF point, double radius, double aspect)
{
    // The stroke's half width is added to the eraser's reach: radius 0.02 and ink width 0.01 touch
    // within 0.025 of the centre line.
    const double r = radius + ink.width / 2;
    const QPointF e(point.x(), point.y() / aspect);
    const InkStroke stroke = ink.toStroke();
    auto unit = [aspect](QPointF p) { return QPointF(p.x(), p.y() / aspect); };
    // A dot has no segment for the loop below to test, so it is measured as a single point.
    if (stroke.points.size() == 1) {
        const QPointF d = unit(stroke.points.first()) - e;
        return std::hypot(d.x(), d.y()) <= r;
    }
    for (qsizetype i = 0; i + 1 < stroke.points.size(); ++i) {
        const QPointF a = unit(stroke.points.at(i));
        const QPointF ab = unit(stroke.points.at(i + 1)) - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        // s is the place on the segment nearest the eraser, from 0 at its start to 1 at its end;
        // clamping stops a hit beyond the ends. Two equal points give len2 0, and s stays 0
        // instead of dividing by zero.
        const double s = len2 > 0 ? std::clamp(QPointF::dotProduct(e - a, ab) / len2, 0.0, 1.0) : 0.0;
        const QPointF d = e - (a + ab * s);
        if (std::hypot(d.x(), d.y()) <= r) {
            return true;
        }
    }
    return false;
}

} // namespace orvel
