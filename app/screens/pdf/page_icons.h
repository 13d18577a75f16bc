#pragma once
// The line icons of the page screens that the kit has no glyph for, drawn
// like the kit's: strokes on a 24-unit grid scaled into the rectangle given.
#include <QColor>
#include <QRectF>

class QPainter;

namespace orvel {

enum class PageIcon { turnRight, remove, more, brokenImage, check };

void paintPageIcon(QPainter& painter, PageIcon icon, const QRectF& rect, const QColor& color);

} // namespace orvel
