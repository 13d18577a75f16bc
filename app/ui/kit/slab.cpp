/*
 * Paints a large button whose look follows from two facts: whether it is enabled and whether it is
 * busy. The constructor and setBusy both end in refresh, which derives the enabled state, height,
 * accessible name and spinner animation from _options. paintEvent then takes its colours from
 * fillColor and textColor, which depend on isLit. A tap arrives as the base class's clicked signal
 * and runs onTap.
 */
#include "ui/kit/slab.h"

#include "ui/kit/kit_paint.h"
#include "ui/kit/spinner.h"
#include "ui/theme/style_builders.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orvel {

namespace {
constexpr double inset = 20, markGap = 12, shadowOffset = 4;
}

Slab::Slab(SlabOptions options, QWidget* parent)
    : QAbstractButton(parent), _options(std::move(options)), _turn(new QVariantAnimation(this))
{
    // One turn a second, repeated until stopped; each tick repaints the slab, and paintEvent reads
    // the current value as the spinner's angle.
    _turn->setStartValue(0.0);
    _turn->setEndValue(1.0);
    _turn->setDuration(1000);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled() && _options.onTap) {
            _options.onTap();
        }
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    refresh();
}

void Slab::setBusy(bool busy)
{
    _options.busy = busy;
    refresh();
}

void Slab::refresh()
{
    // An empty onTap disables the slab for good, and busy disables it for a while. Since busy
    // turns isEnabled() off, isLit() has to test busy as well, or the slab would go dim while
    // working.
    setEnabled(bool(_options.onTap) && !_options.busy);
    setFixedHeight(_options.height + int(kit::shadowRoom(this, shadowOffset)));
    setAccessibleName(_options.subtitle ? _options.title + QStringLiteral(", ") + *_options.subtitle : _options.title);
    if (_options.busy) {
        _turn->start();
    } else {
        // Stopping the endless animation ends the repaints while nothing spins.
        _turn->stop();
    }
    update();
}

QColor Slab::fillColor() const
{
    const kit::Roles r = kit::roles(this);
    return isLit() ? (_options.primary ? r.selection : r.highlightFill) : r.canvas;
}

QColor Slab::textColor() const
{
    const kit::Roles r = kit::roles(this);
    return isLit() ? (_options.primary ? r.selectedText : r.highlightText) : r.quiet;
}

QSize Slab::sizeHint() const
{
    return {280, _options.height + int(kit::shadowRoom(this, shadowOffset))};
}

void Slab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    // The box gives up this much on the right, and refresh adds the same amount to the height, so
    // the offset shadow falls inside the widget instead of being cut off.
    const double room = kit::shadowRoom(this, shadowOffset);
    const QRectF box(0, 0, width() - room, _options.height);
    kit::paintBox(p, box, kit::radius(this, 20), fillColor(), r.rule, kit::borderWidth(this),
                  hasShadow() ? kit::shadow(this, shadowOffset) : QList<BoxShadow>{});
    const QColor ink = textColor();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const bool lit = isLit();

    // The trailing mark, 40 across at most.
    const double markW = 40;
    // With a box 316 wide the mark starts at 316 - 20 - 40 = 256; right to left, the moveLeft
    // below puts it at 316 - 296 = 20.
    QRectF mark(box.right() - inset - markW, box.center().y() - markW / 2, markW, markW);
    auto spin = [&](QRectF at, double size, QColor color) {
        paintSpinner(p, QRectF(at.center() - QPointF(size / 2, size / 2), QSizeF(size, size)), 2.4, color,
                     _turn->currentValue().toDouble());
    };
    auto icon = [&](QRectF at, double size, QColor color) {
        paintKitIcon(p, _options.icon, QRectF(at.center() - QPointF(size / 2, size / 2), QSizeF(size, size)), color, rtl);
    };
    if (rtl) {
        mark.moveLeft(box.width() - mark.right());
    }
    // A lit primary slab sets its mark on a filled disc. Otherwise busy shows a bare spinner, an
    // unlit primary a bare icon, and a secondary slab an icon in a rounded well.
    if (_options.primary && lit) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(r.highlightFill);
        p.drawEllipse(mark);
        p.restore();
        if (_options.busy) {
            spin(mark, 22, r.highlightText);
        } else {
            icon(mark, 20, r.highlightText);
        }
    } else if (_options.busy) {
        spin(mark, 22, _options.primary ? r.highlightText : ink);
    } else if (_options.primary) {
        icon(mark, 26, ink);
    } else {
        kit::paintBox(p, mark, kit::radius(this, 12), r.iconWell, {}, 0);
        icon(mark, 22, r.iconWellInk);
    }

    // Title and subtitle, centred as a block.
    TextStyle title = heroStyle(this, 18, ink);
    title.weight = 800;
    title.letterSpacing = -0.3;
    title.lineHeight = 0;
    // Only an enabled primary slab softens its subtitle, to 72 % opacity; in the other states it
    // takes the full ink.
    const TextStyle sub = kit::mono(
        this, _options.primary && isEnabled() ? QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 0.72) : ink);
    // In the 316 wide box this leaves 316 - 40 - 40 - 12 = 224. Right to left the text starts at
    // 72, which is 12 past the mark's right edge at 60.
    const double textW = box.width() - 2 * inset - markW - markGap;
    const double titleH = kit::textHeight(title);
    // subH includes the gap of 2 above the subtitle so that the block centres correctly; the gap
    // is taken off again when the subtitle is drawn.
    const double subH = _options.subtitle ? kit::textHeight(sub) + 2 : 0;
    double y = box.center().y() - (titleH + subH) / 2;
    const double x = rtl ? box.width() - inset - textW : inset;
    const Qt::Alignment lead = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    kit::drawText(p, QRectF(x, y, textW, titleH), _options.title, title, lead);
    if (_options.subtitle) {
        y += titleH + 2;
        kit::drawText(p, QRectF(x, y, textW, subH - 2), kit::upperCased(this, *_options.subtitle), sub, lead);
    }
}

} // namespace orvel
