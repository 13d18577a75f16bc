#pragma once
// Which handles a selected object offers, where they sit, and what dragging
// one does (with the minimum sizes a drag cannot go below); and the eraser's
// test against an ink stroke. Positions are page fractions; every function
// returns a new value and changes nothing.
#include "services/markup/markup_objects.h"

#include <QList>

namespace orvel {

QList<MarkupHandle> handlesFor(const MarkupObject& object);
QPointF handlePosition(const MarkupObject& object, MarkupHandle handle, double aspect);
MarkupRect dragRectHandle(const MarkupRect& rect, MarkupHandle handle, QPointF point);
std::shared_ptr<const ShapeMarkup> dragHandle(const ShapeMarkup& shape, MarkupHandle handle, QPointF point);
std::shared_ptr<const TextMarkup> dragTextHandle(const TextMarkup& text, MarkupHandle handle, QPointF point);
std::shared_ptr<const TableMarkup> dragTableHandle(const TableMarkup& table, MarkupHandle handle, QPointF point);
// radius is a fraction of the page width.
bool eraserTouches(const InkMarkup& ink, QPointF point, double radius, double aspect);

} // namespace orvel
