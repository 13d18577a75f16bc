/*
 * Draws a pill-shaped button and tells a tap from a long press. A mouse press clears the held flag
 * and, if there is a long-press action, starts a timer; the timer sets the flag and runs the
 * action, and the click that follows the release checks the flag before running the tap. Painting
 * reads the choice given at construction, not the button's own checked state.
 */
#include "screens/library/filter_chip.h"

#include "screens/home/home_paint.h"
#include "ui/kit/file_tag.h"
#include "ui/theme/desktop_palette.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace orvel {

namespace {

constexpr int longPressMs = 500;

} // namespace

FilterChip::FilterChip(const QString& label, bool chosen, std::optional<QColor> dot, std::function<void()> onTap,
                       std::function<void()> onLongPress)
    : _dot(dot), _onLongPress(std::move(onLongPress))
{
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setChecked(chosen);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    _hold.setSingleShot(true);
    _hold.setInterval(longPressMs);
    QObject::connect(&_hold, &QTimer::timeout, this, [this] {
        _held = true;
        if (_onLongPress) {
            _onLongPress();
        }
    });
    QObject::connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
        // A checkable button flips its checked state before clicked is emitted, so the built state
        // is put back first, whether or not the tap runs.
        setChecked(_chosenShown);
        if (!_held) {
            onTap();
        }
    });
    _chosenShown = chosen;
}

QSize FilterChip::sizeHint() const
{
    // The 28 is side padding and the 14 is the dot's 8 plus a gap of 6. Text 40 wide with a dot
    // gives 82, of which painting leaves 82 - 28 - 12 = 42 for the text.
    const QFontMetrics metrics(homeText(QColor(), 13, 600).font());
    return {metrics.horizontalAdvance(text()) + 28 + (_dot ? 14 : 0), 32};
}

void FilterChip::longPress()
{
    if (_onLongPress) {
        _onLongPress();
    }
}

void FilterChip::mousePressEvent(QMouseEvent* event)
{
    _held = false;
    // The base class never sees this press, so the button does not go down and no tap follows.
    if (event->button() == Qt::RightButton) {
        longPress();
        return;
    }
    if (_onLongPress) {
        _hold.start();
    }
    QAbstractButton::mousePressEvent(event);
}

void FilterChip::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped before the base class emits clicked: a release after 300 ms is a plain tap, and the
    // long press can no longer fire.
    _hold.stop();
    QAbstractButton::mouseReleaseEvent(event);
}

void FilterChip::paintEvent(QPaintEvent*)
{
    const DesktopPalette& d = homePalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide outline on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = _chosenShown ? d.accentWash() : (_dot ? fileTypeTint(this, *_dot, 0.22) : d.panel);
    // A chosen chip with a dot takes a stronger tint of its own colour instead of the accent wash.
    if (_chosenShown && _dot) {
        fill = fileTypeTint(this, *_dot, 0.45);
    }
    p.setPen(QPen(_chosenShown ? d.accent : (underMouse() ? d.muted : d.border), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 16, 16);
    double x = 14;
    if (_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*_dot);
        p.drawEllipse(homeMirrored(this, QRectF(x, height() / 2.0 - 4, 8, 8)));
        x += 14;
    }
    paintLine(p, homeMirrored(this, QRectF(x, 0, width() - x - 12, height())), text(),
              homeText(d.text, 13, _chosenShown ? 700 : 500));
}

} // namespace orvel
