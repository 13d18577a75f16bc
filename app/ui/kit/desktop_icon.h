#pragma once
// The line icons that KitIcon has no glyph for (the desktop frame's home tab
// and rail, the settings rows, the tour), drawn like the kit's: strokes on a
// 24-unit grid scaled into the rectangle given. None of them is bound to a
// direction except openInNew and share, which are drawn the same either way.
#include <QColor>
#include <QRectF>

class QPainter;

namespace orvel {

enum class DesktopIcon {
    home, folder, grid, checklist, shieldCheck, sliders,
    // The settings screen's and the tour's.
    sun, moon, person, globe, shield, wifiOff, bin, mail, insights, share, slideshow, phone, laptop, computer,
    newFolder, policy, openInNew, cloudCheck
};

void paintDesktopIcon(QPainter& painter, DesktopIcon icon, const QRectF& rect, const QColor& color);

} // namespace orvel
