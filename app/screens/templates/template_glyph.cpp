/*
 * Draws a small page picture with QPainter, without an image file. The constructor settles the
 * colour and takes the fixed size from sizeHint(); each paint then builds the list of bars for the
 * kind, centres the stack in the card and mirrors it for right-to-left layouts.
 */
#include "screens/templates/template_glyph.h"

#include "screens/templates/template_labels.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvel {

namespace {

// widthShare is a fraction of the inner width, height is in pixels.
struct Bar {
    double widthShare;
    double height;
    QColor color;
};

} // namespace

TemplateGlyph::TemplateGlyph(TemplateKind kind, std::optional<QRgb> color, int size, QWidget* parent)
    : QWidget(parent), _kind(kind), _color(color.value_or(templateKindColor(kind))), _size(size)
{
    setFixedSize(sizeHint());
    // Mouse events go to the widget beneath, as if the picture were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TemplateGlyph::sizeHint() const
{
    return {int(std::lround(_size * 0.78)), _size};
}

void TemplateGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 pen, so the border is not cut off at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(QColor(0xFF111111), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 6, 6);

    const QColor accent = QColor::fromRgba(_color);
    const QColor grey(0xFFCFCCC4);
    QColor table = accent;
    table.setAlphaF(0.3);
    QList<Bar> bars{{0.5, 6, accent}, {0.7, 3, grey}, {1.0, 3, grey}};
    if (_kind == TemplateKind::invoice) {
        bars.append({1.0, 9, table});
    }
    bars.append({0.8, 3, grey});

    QRectF inner = card.adjusted(5, 5, -5, -5);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    p.setPen(Qt::NoPen);
    if (_kind == TemplateKind::resume) {
        QColor side = accent;
        side.setAlphaF(0.25);
        const QRectF strip = rtl ? QRectF(inner.right() - 8, inner.top(), 8, inner.height())
                                 : QRectF(inner.left(), inner.top(), 8, inner.height());
        p.setBrush(side);
        p.drawRoundedRect(strip, 2, 2);
        // The bars move in by 12: the strip's 8 and a gap of 4.
        inner = rtl ? inner.adjusted(0, 0, -12, 0) : inner.adjusted(12, 0, 0, 0);
    }
    double total = 0;
    for (const Bar& bar : bars) {
        total += bar.height;
    }
    // Gaps of 3 lie between the bars only. An invoice has 24 of bars and 4 gaps, 36 in all; the
    // other kinds have 15 and 3 gaps, 24 in all.
    total += 3 * (bars.size() - 1);
    double y = inner.top() + (inner.height() - total) / 2;
    for (const Bar& bar : bars) {
        const double w = inner.width() * bar.widthShare;
        const double x = rtl ? inner.right() - w : inner.left();
        p.setBrush(bar.color);
        p.drawRoundedRect(QRectF(x, y, w, bar.height), 2, 2);
        y += bar.height + 3;
    }
}

} // namespace orvel
