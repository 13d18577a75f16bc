#pragma once
// The line icons of the desktop frame that the kit has no glyph for (the
// home tab and the rail), drawn like the kit's: strokes on a 24-unit grid
// scaled into the rectangle given. None of them is bound to a direction.
#include <QColor>
#include <QRectF>

class QPainter;

namespace orvel {

enum class DesktopIcon { home, folder, grid, checklist, shieldCheck, sliders };

void paintDesktopIcon(QPainter& painter, DesktopIcon icon, const QRectF& rect, const QColor& color);

} // namespace orvel
