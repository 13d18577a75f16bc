/*
 * Runs an asynchronous action once a knob has been dragged far enough along its track. Mouse moves
 * feed dragBy, and letting go calls release, which either starts confirm or springs the knob back;
 * the keyboard and the accessible press go straight to confirm. _position runs from 0 to 1 and is
 * written by the drag, by confirm and by the spring, so a running spring must be stopped before
 * another writer takes over. _confirming covers the action's own run, while _busy is set from
 * outside, and either one blocks input.
 */
#include "ui/kit/slide_to_confirm.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/spinner.h"
#include "ui/theme/style_builders.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

namespace orvel {

SlideToConfirm::SlideToConfirm(QString label, QString busyLabel, std::function<QCoro::Task<void>()> onConfirm,
                               QString accessibleLabel, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _busyLabel(std::move(busyLabel)), _onConfirm(std::move(onConfirm)),
      _spring(new QVariantAnimation(this))
{
    setAccessibleName(accessibleLabel);
    kit::setAccessibleRole(this, QAccessible::Button);
    setAccessibleDescription(catalogueOf(parent ? parent : this)->uiDoubleTapToConfirm());
    kit::setAccessiblePress(this, [this] {
        if (!_busy) {
            QCoro::connect(confirm(), this, [] {});
        }
    });
    setFixedHeight(68);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A desktop user tabs to it and presses Enter or Space instead of dragging.
    setFocusPolicy(Qt::StrongFocus);
    _spring->setStartValue(0.0);
    _spring->setEndValue(1.0);
    _spring->setDuration(springMs);
    _spring->setEasingCurve(QEasingCurve::OutCubic);
    connect(_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
        // The knob eases from where it was let go to the start: from 0.4, an eased t of 0.5 gives
        // 0.2.
        _position = _springFrom * (1 - t.toDouble());
        update();
    });
}

bool SlideToConfirm::isSpringing() const
{
    return _spring->state() == QAbstractAnimation::Running;
}

void SlideToConfirm::setBusy(bool busy)
{
    const bool ended = _busy && !busy;
    _busy = busy;
    kit::setAccessibleEnabled(this, !busy);
    // If the action is still running, confirm springs the knob back itself when it ends. This
    // branch covers the opposite order, where the action finished first and busy held the knob at
    // the end.
    if (ended && !_confirming && _position > 0 && !isSpringing()) {
        springBack();
    }
    update();
}

void SlideToConfirm::dragBy(double dx)
{
    // A track with no room to travel is left alone, since the step below divides by travel().
    if (_confirming || _busy || travel() <= 0) {
        return;
    }
    // A spring still running would overwrite the dragged position on its next tick.
    _spring->stop();
    const double step = layoutDirection() == Qt::RightToLeft ? -dx : dx;
    // With a travel of 200, a move of 50 adds 0.25; the clamp stops the knob at both ends.
    _position = std::clamp(_position + step / travel(), 0.0, 1.0);
    update();
}

void SlideToConfirm::release()
{
    if (_confirming || _busy) {
        return;
    }
    if (_position >= threshold) {
        QCoro::connect(confirm(), this, [] {});
    } else {
        springBack();
    }
}

void SlideToConfirm::springBack()
{
    _spring->stop();
    _springFrom = _position;
    _spring->start();
}

QCoro::Task<void> SlideToConfirm::confirm()
{
    // Checked here as well as in the callers, so a second run can't start while one is waiting.
    if (_confirming || _busy) {
        co_return;
    }
    // The widget may be deleted while the action is awaited. The QPointer then turns null, and no
    // member may be touched after that.
    QPointer<SlideToConfirm> self(this);
    _confirming = true;
    _position = 1;
    update();
    std::exception_ptr failure;
    try {
        if (_onConfirm) {
            co_await _onConfirm();
        }
    } catch (...) {
        // The exception is held back so that _confirming is cleared and the knob released first;
        // it is then rethrown to whoever awaits the task. Without this, a failed action would
        // leave the slider locked.
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    _confirming = false;
    // While busy is still set the knob stays at the end, and setBusy(false) brings it back later.
    if (!_busy) {
        springBack();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SlideToConfirm::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Enter on the numeric keypad carries KeypadModifier, so that one is allowed. Combinations
    // such as Ctrl+Enter go to the base class.
    if (!press || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Holding the key down confirms once. Repeats, and presses while busy, are still accepted
    // below so that they don't reach a parent widget.
    if (!event->isAutoRepeat() && !_busy && !_confirming) {
        _spring->stop();
        QCoro::connect(confirm(), this, [] {});
    }
    event->accept();
}

void SlideToConfirm::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring is drawn by paintEvent, so gaining or losing focus needs a repaint.
    update();
}

void SlideToConfirm::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void SlideToConfirm::mousePressEvent(QMouseEvent* event)
{
    _dragging = true;
    _lastX = event->position().x();
}

void SlideToConfirm::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging) {
        const double x = event->position().x();
        // Pixel movement on screen; dragBy flips it for right to left.
        dragBy(x - _lastX);
        _lastX = x;
    }
}

void SlideToConfirm::mouseReleaseEvent(QMouseEvent*)
{
    if (_dragging) {
        _dragging = false;
        release();
    }
}

void SlideToConfirm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const kit::Roles r = kit::roles(this);
    const QRectF track = rect();
    const QPainterPath shape = kit::roundedRect(track, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(r.module);
    p.drawPath(shape);
    p.setClipPath(shape);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double shown = shownPosition();
    const double start = 6 + travel() * shown;
    // Geometry is worked out left to right and flipped here: at width 300, a box from 6 to 62
    // lands at 238 to 294.
    auto mirror = [&](QRectF box) { return rtl ? QRectF(width() - box.right(), box.top(), box.width(), box.height()) : box; };
    if (shown > 0) {
        p.setBrush(r.highlightFill);
        // The fill ends at the knob's centre, 28 past its left edge, so its straight edge stays
        // hidden under the knob.
        p.drawRect(mirror(QRectF(0, 0, start + 28, height())));
    }
    MonoStyleOptions o;
    o.size = 14;
    o.weight = 700;
    o.letterSpacing = 1.0;
    o.color = shown > 0.72 ? r.highlightText : QColor(Qt::white);
    kit::drawText(p, mirror(QRectF(56, 0, width() - 56, height())), kit::upperCased(this, _busy ? _busyLabel : _label),
                  monoStyle(this, o), Qt::AlignCenter);
    // The clip only shapes the fill and label; the ring and knob are drawn whole on top.
    p.setClipping(false);
    // The keyboard focus shows as a ring in the highlight colour.
    const bool focused = hasFocus();
    p.setPen(QPen(focused ? r.highlightFill : r.moduleBorder, focused ? 2.5 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(kit::roundedRect(track.adjusted(1.25, 1.25, -1.25, -1.25), 34));
    const QRectF knob = mirror(QRectF(start, 6, 56, 56));
    p.setPen(QPen(r.moduleBorder, 1));
    p.setBrush(r.module);
    p.drawEllipse(knob);
    if (_busy) {
        paintSpinner(p, knob.adjusted(17, 17, -17, -17), 2.4, r.highlightFill, 0.25);
    } else {
        paintKitIcon(p, KitIcon::arrowForward, knob.adjusted(16, 16, -16, -16), r.highlightFill, rtl);
    }
}

} // namespace orvel
