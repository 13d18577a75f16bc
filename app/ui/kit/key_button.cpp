/*
 * Wraps a child in a painted key and sorts a press into a tap or a long press. A press starts a
 * timer; if it fires, the long action runs and _longPressed makes the click that follows on
 * release do nothing. The base class tracks the down state and emits clicked, so both mouse
 * handlers must pass their events on.
 */
#include "ui/kit/key_button.h"

#include "ui/kit/kit_paint.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

KeyButton::KeyButton(QWidget* child, KeyButtonOptions options, QWidget* parent)
    : QAbstractButton(parent), _child(child), _options(std::move(options)), _longPress(new QTimer(this))
{
    setEnabled(bool(_options.onTap));
    setCursor(_options.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (_options.accessibleLabel) {
        setAccessibleName(*_options.accessibleLabel);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (_child) {
        layout->addWidget(_child);
        // The key is announced as a whole, not through what it holds.
        if (_options.accessibleLabel) {
            _child->setAccessibleName(QString());
        }
    }
    placeChild();
    if (_options.height) {
        // The room is added whether or not a shadow is drawn, so raised and flat keys of one
        // height take equal space: 48 with a room of 4 becomes 52.
        setFixedHeight(*_options.height + int(kit::shadowRoom(this)));
    }
    if (_options.width) {
        setFixedWidth(*_options.width + int(kit::shadowRoom(this)));
    }
    _longPress->setSingleShot(true);
    _longPress->setInterval(longPressMs);
    connect(_longPress, &QTimer::timeout, this, [this] {
        if (_options.onLongPress) {
            // Set before the action runs, and kept until the next mouse press so that the release
            // still finds it.
            _longPressed = true;
            _options.onLongPress();
        }
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_longPressed && _options.onTap) {
            _options.onTap();
        }
    });
}

bool KeyButton::hasShadow() const
{
    return _options.raised && bool(_options.onTap);
}

void KeyButton::placeChild()
{
    // The shadow lies outside the key: keep its room out of the content.
    const int room = hasShadow() ? int(kit::shadowRoom(this)) : 0;
    const QMargins m = _options.padding;
    // With a padding of 12 and a room of 4, the right and bottom margins become 16.
    layout()->setContentsMargins(m.left(), m.top(), m.right() + room, m.bottom() + room);
}

bool KeyButton::event(QEvent* event)
{
    // The shadow's room is looked up from the widget, so a new parent may change it.
    if (event->type() == QEvent::ParentChange) {
        placeChild();
    }
    return QAbstractButton::event(event);
}

void KeyButton::mousePressEvent(QMouseEvent* event)
{
    _longPressed = false;
    if (_options.onLongPress && event->button() == Qt::LeftButton) {
        _longPress->start();
    }
    QAbstractButton::mousePressEvent(event);
}

void KeyButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped before the base class emits clicked, so a tap cannot turn into a long press
    // afterwards.
    _longPress->stop();
    QAbstractButton::mouseReleaseEvent(event);
}

void KeyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = hasShadow() ? kit::shadowRoom(this) : 0;
    const QRectF key(0, 0, width() - room, height() - room);
    QColor fill = _options.fill.value_or(r.surface);
    // The pressed colour wins even over a fill from the options. The shadow goes too, but the key
    // keeps its size, since its room depends on hasShadow() and not on the down state.
    if (isDown()) {
        fill = r.canvas;
    }
    kit::paintBox(p, key, kit::radius(this, _options.radius), fill, _options.border.value_or(r.rule),
                  kit::borderWidth(this), hasShadow() && !isDown() ? kit::shadow(this) : QList<BoxShadow>{});
}

} // namespace orvel
