/*
 * Paints the line glyphs of the signature screens and builds the controls that carry them: a round
 * button, a page header and a bottom sheet that a coroutine can wait on. paintSignatureGlyph draws
 * in a unit square scaled to the target, so sheet rows and buttons use the same shapes at their
 * own sizes. A tap on a sheet row removes the sheet's route with the row's index as its result;
 * that index comes back through the navigator's awaited value to the caller of showChoiceSheet.
 * Colours and text styles are looked up on the widget at paint time and not stored.
 */
#include "screens/signatures/signature_widgets.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QCoroTimer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace orvel {

namespace {

// One choice of a sheet: glyph, title and an optional second line.
class SheetChoiceButton : public QAbstractButton {
public:
    // The base class is built from parent alone, so moving choice into the member is fine; from
    // here on the text is read from _choice, since the parameter is left moved-from.
    SheetChoiceButton(SheetChoice choice, QWidget* parent) : QAbstractButton(parent), _choice(std::move(choice))
    {
        setObjectName(_choice.name);
        setText(_choice.title);
        setAccessibleName(_choice.title);
        setAccessibleDescription(_choice.subtitle);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse()
        // highlight in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        // A row with a second line needs 60 pixels, one without it 48. sizeHint gives the same two
        // numbers, so change both together.
        setMinimumHeight(_choice.subtitle.isEmpty() ? 48 : 60);
    }
    QSize sizeHint() const override { return {360, _choice.subtitle.isEmpty() ? 48 : 60}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        if (underMouse() || hasFocus()) {
            p.fillRect(rect(), colors.surfaceMuted);
        }
        const QColor ink = _choice.destructive ? colors.danger : colors.ink;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The glyph sits at the leading edge and the text takes the rest. In a row 360 wide, left
        // to right puts the glyph at 16 to 38 and the text at 54 to 344; right to left puts the
        // glyph at 322 to 344 and the text at 16 to 306.
        const QRectF glyph(rtl ? width() - 16 - 22 : 16, (height() - 22) / 2.0, 22, 22);
        paintSignatureGlyph(p, _choice.glyph, glyph, ink);
        const QRectF text(rtl ? 16 : 54, 0, width() - 70, height());
        const Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter;
        if (_choice.subtitle.isEmpty()) {
            kit::drawText(p, text, _choice.title, kit::bodyStyle(this).withColor(ink), align);
        } else {
            // At a height of 60 the title is centred between 8 and 34 and the subtitle between 30
            // and 52, so the pair reads as one block in the middle of the row.
            kit::drawText(p, text.adjusted(0, 8, 0, -height() / 2.0 + 4), _choice.title, kit::bodyStyle(this).withColor(ink), align);
            kit::drawText(p, text.adjusted(0, height() / 2.0, 0, -8), _choice.subtitle,
                          kit::smallStyle(this).withColor(colors.inkMuted), align);
        }
    }

private:
    SheetChoice _choice;
};

// The sheet's own surface with rounded top corners: the route's scrim
// around it is see-through, so the page would show through the choices.
class ChoiceSheetBody : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        const double r = kit::radius(this, 24);
        // The shape reaches r below the widget, so its lower corners and lower line are clipped
        // away and the sheet looks rounded only at the top. The half pixel inset keeps the one
        // pixel outline inside the widget on the other sides.
        const QPainterPath shape = kit::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, r), r);
        p.fillPath(shape, c.surface);
        p.setPen(QPen(c.stroke, 1));
        p.drawPath(shape);
    }
};

} // namespace

// Coordinates run from 0 to 1 over the largest square centred in rect: in a rect 40 by 20 the
// square is 20 wide and starts 10 from the left. The painter's pen, brush and transform are
// restored at the end, so callers can go on drawing with their own.
void paintSignatureGlyph(QPainter& painter, SignatureGlyph glyph, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(rect.width(), rect.height());
    const QPointF o(rect.center().x() - s / 2, rect.center().y() - s / 2);
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    // The line grows with the glyph but stays at least 1.5 wide: a 22 pixel glyph gets about 1.83,
    // and anything under 18 gets the minimum.
    QPen pen(color, std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    // A new glyph needs a case here; without one the path stays empty and nothing is painted.
    switch (glyph) {
    case SignatureGlyph::back:
        path.moveTo(at(0.62, 0.2));
        path.lineTo(at(0.32, 0.5));
        path.lineTo(at(0.62, 0.8));
        break;
    case SignatureGlyph::undo:
        path.moveTo(at(0.3, 0.2));
        path.lineTo(at(0.15, 0.38));
        path.lineTo(at(0.33, 0.52));
        path.moveTo(at(0.17, 0.38));
        path.cubicTo(at(0.6, 0.3), at(0.88, 0.45), at(0.82, 0.65));
        path.cubicTo(at(0.78, 0.78), at(0.62, 0.82), at(0.45, 0.82));
        break;
    case SignatureGlyph::check:
        path.moveTo(at(0.2, 0.52));
        path.lineTo(at(0.42, 0.72));
        path.lineTo(at(0.8, 0.3));
        break;
    case SignatureGlyph::plus:
        path.moveTo(at(0.5, 0.2));
        path.lineTo(at(0.5, 0.8));
        path.moveTo(at(0.2, 0.5));
        path.lineTo(at(0.8, 0.5));
        break;
    case SignatureGlyph::star: {
        QPolygonF star;
        // Ten points 36 degrees apart, starting at the top and alternating between the outer
        // radius 0.46 and the inner 0.2. The first lands at (0.5, 0.07). The centre lies at 0.53
        // because the lower tips reach less far down than the top one reaches up.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 == 0 ? 0.46 : 0.2);
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << at(0.5 + r * std::cos(a), 0.53 + r * std::sin(a));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(star);
        break;
    }
    case SignatureGlyph::edit:
        path.moveTo(at(0.2, 0.8));
        path.lineTo(at(0.24, 0.62));
        path.lineTo(at(0.66, 0.2));
        path.lineTo(at(0.8, 0.34));
        path.lineTo(at(0.38, 0.76));
        path.closeSubpath();
        break;
    case SignatureGlyph::bin:
        path.moveTo(at(0.2, 0.28));
        path.lineTo(at(0.8, 0.28));
        path.moveTo(at(0.4, 0.28));
        path.lineTo(at(0.42, 0.18));
        path.lineTo(at(0.58, 0.18));
        path.lineTo(at(0.6, 0.28));
        path.moveTo(at(0.28, 0.28));
        path.lineTo(at(0.32, 0.82));
        path.lineTo(at(0.68, 0.82));
        path.lineTo(at(0.72, 0.28));
        break;
    case SignatureGlyph::event:
        // at() maps points only, so the corner radii have to be multiplied by s by hand.
        path.addRoundedRect(QRectF(at(0.18, 0.24), at(0.82, 0.84)), s * 0.06, s * 0.06);
        path.moveTo(at(0.18, 0.42));
        path.lineTo(at(0.82, 0.42));
        path.moveTo(at(0.36, 0.14));
        path.lineTo(at(0.36, 0.3));
        path.moveTo(at(0.64, 0.14));
        path.lineTo(at(0.64, 0.3));
        break;
    case SignatureGlyph::shortText:
        path.moveTo(at(0.2, 0.4));
        path.lineTo(at(0.8, 0.4));
        path.moveTo(at(0.2, 0.62));
        path.lineTo(at(0.6, 0.62));
        break;
    case SignatureGlyph::badge:
        path.addRoundedRect(QRectF(at(0.14, 0.24), at(0.86, 0.78)), s * 0.08, s * 0.08);
        path.addEllipse(QRectF(at(0.24, 0.36), at(0.42, 0.54)));
        path.moveTo(at(0.52, 0.42));
        path.lineTo(at(0.76, 0.42));
        path.moveTo(at(0.52, 0.6));
        path.lineTo(at(0.7, 0.6));
        break;
    case SignatureGlyph::resize:
        path.moveTo(at(0.22, 0.22));
        path.lineTo(at(0.78, 0.78));
        path.moveTo(at(0.22, 0.46));
        path.lineTo(at(0.22, 0.22));
        path.lineTo(at(0.46, 0.22));
        path.moveTo(at(0.54, 0.78));
        path.lineTo(at(0.78, 0.78));
        path.lineTo(at(0.78, 0.54));
        break;
    case SignatureGlyph::close:
        path.moveTo(at(0.26, 0.26));
        path.lineTo(at(0.74, 0.74));
        path.moveTo(at(0.74, 0.26));
        path.lineTo(at(0.26, 0.74));
        break;
    case SignatureGlyph::signature:
        path.moveTo(at(0.12, 0.62));
        path.cubicTo(at(0.22, 0.2), at(0.34, 0.2), at(0.32, 0.5));
        path.cubicTo(at(0.3, 0.78), at(0.46, 0.3), at(0.56, 0.5));
        path.cubicTo(at(0.62, 0.62), at(0.7, 0.42), at(0.88, 0.46));
        path.moveTo(at(0.12, 0.8));
        path.lineTo(at(0.88, 0.8));
        break;
    }
    // The star was filled in its own case and left path empty, so this draws nothing more for it.
    painter.drawPath(path);
    painter.restore();
}

SignatureGlyphButton::SignatureGlyphButton(SignatureGlyph glyph, const QString& tooltip, std::function<void()> onTap,
                                           QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph)
{
    kit::setToolTipText(this, tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(40, 40);
    // Calling an empty std::function throws, so without a handler the click stays unconnected.
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
}

void SignatureGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.surfaceMuted);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    QColor ink = colors.ink;
    if (!isEnabled()) {
        ink = colors.inactive;
    }
    // Ten pixels off each side of the fixed 40 leave a 20 pixel square for the glyph.
    QRectF area = QRectF(rect()).adjusted(10, 10, -10, -10);
    // Only the back arrow is mirrored, since it points along the reading direction. Translating
    // first and then scaling by -1 maps x to width minus x, which keeps the glyph inside the
    // button.
    if (_glyph == SignatureGlyph::back && layoutDirection() == Qt::RightToLeft) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    paintSignatureGlyph(p, _glyph, area, ink);
}

QWidget* signatureHeader(const QString& name, const QString& title, QList<QWidget*> actions, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(name + QStringLiteral("Header"));
    auto* row = kit::row(bar, {8, 8, 12, 8}, 8);
    QPointer<QWidget> owner(bar);
    auto* back = new SignatureGlyphButton(SignatureGlyph::back, QString(), [owner] {
        if (owner) {
            popPageIfCurrent(owner);
        }
    }, bar);
    back->setObjectName(name + QStringLiteral("Back"));
    row->addWidget(back);
    auto* label = new KitLabel(title, [](const QWidget* w) { return kit::titleStyle(w); }, 1, Qt::AlignLeading | Qt::AlignVCenter, bar);
    label->setObjectName(name + QStringLiteral("Title"));
    // The title takes the spare width, which pushes the actions to the far end of the row.
    row->addWidget(label, 1);
    for (QWidget* action : actions) {
        // The header becomes the owner of each action and deletes it with itself.
        action->setParent(bar);
        row->addWidget(action);
    }
    return bar;
}

// The parameters are taken by value because the coroutine uses them after it may have been
// suspended. With no context or no navigator above it, no sheet opens and the answer is none.
QCoro::Task<std::optional<int>> showChoiceSheet(QPointer<QWidget> context, QString name, QList<SheetChoice> choices)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    auto* body = new ChoiceSheetBody;
    body->setObjectName(name);
    auto* column = kit::column(body, {0, 12, 0, 12}, 0);
    // The rows are connected before the route exists, as the route needs the finished body. The
    // handlers therefore share this slot, which is filled just below, before the sheet is shown.
    auto route = std::make_shared<QPointer<Route>>();
    QPointer<Navigator> nav(navigator);
    for (int i = 0; i < choices.size(); ++i) {
        auto* button = new SheetChoiceButton(choices.at(i), body);
        QObject::connect(button, &QAbstractButton::clicked, body, [nav, route, i] {
            // Each entry first closes its sheet, and only while it is the current route.
            if (nav && *route && nav->isCurrent(*route)) {
                // The index is the route's result. A second click that arrives once the route is
                // no longer current fails the test above and removes nothing.
                nav->remove(*route, i);
            }
        });
        column->addWidget(button);
    }
    *route = new Route(QStringLiteral("/signatures/sheet"), body, RouteKind::sheet);
    QCoro::Task<QVariant> popped = navigator->pushAndWait(*route);
    const QVariant outcome = co_await std::move(popped);
    // Resume outside the pop, so what follows may open the next route.
    QTimer later;
    later.setSingleShot(true);
    later.start(0);
    co_await later;
    // A dismissed sheet brings no int. The first row brings 0, so callers must test the optional
    // itself and not the number in it.
    if (!outcome.isValid() || outcome.typeId() != QMetaType::Int) {
        co_return std::nullopt;
    }
    co_return outcome.toInt();
}

} // namespace orvel
