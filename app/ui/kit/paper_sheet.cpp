/*
 * Draws a tilted sheet in a fixed square widget: the painter moves to the middle and turns, so
 * shadow, paper and lines share one rotated frame. paintSheetLines needs only a painter, so it can
 * draw on other surfaces too.
 */
#include "ui/kit/paper_sheet.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>

#include <cmath>

namespace orvel {

PaperSheet::PaperSheet(double width, double height, double tiltDegrees, double radius, QList<double> lineFractions,
                       QWidget* parent)
    : QWidget(parent), _w(width), _h(height), _tilt(tiltDegrees), _radius(radius), _lines(std::move(lineFractions))
{
    // The diagonal bounds the sheet at any tilt; 128 by 160 gives 204 after truncation, so a 244
    // square.
    const double diag = std::hypot(width, height);
    setFixedSize(int(diag) + 40, int(diag) + 40);
}

void PaperSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const kit::Roles r = kit::roles(this);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(_tilt);
    const QRectF sheet(-_w / 2, -_h / 2, _w, _h);
    // A soft shadow: a few widening translucent layers stand in for the blur.
    for (int i = 6; i >= 1; --i) {
        // Integer division gives each layer alpha 7, and the overlap is darkest near the sheet.
        QColor c(0, 0, 0, 0x2E / 6);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(kit::roundedRect(sheet.translated(0, 10).adjusted(-i * 2, -i * 2, i * 2, i * 2), _radius + i * 2));
    }
    p.setBrush(r.paper);
    p.drawPath(kit::roundedRect(sheet, _radius));
    paintSheetLines(p, sheet.adjusted(14, 18, -14, -14), _lines, 4, 7, r.paperLine);
}

void paintSheetLines(QPainter& p, QRectF area, const QList<double>& fractions, double thickness, double gap, QColor color)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    double y = area.top();
    for (double f : fractions) {
        p.drawRoundedRect(QRectF(area.left(), y, area.width() * f, thickness), thickness / 2, thickness / 2);
        // With thickness 4 and gap 7 the bars start 11 apart.
        y += thickness + gap;
    }
    p.restore();
}

} // namespace orvel
