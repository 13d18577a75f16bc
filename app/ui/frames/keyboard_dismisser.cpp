/*
 * Ends text editing when the user clicks elsewhere or a page route changes. An application-wide
 * event filter splits a click in two: the press records the button, the place and whether it
 * missed the text fields, and the matching release decides from that record. The filter returns
 * false on every path, so it swallows nothing. The route callbacks skip this tracking and clear
 * the focus directly.
 */
#include "ui/frames/keyboard_dismisser.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

namespace orvel {

void hideKeyboard()
{
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
}

// The casts give null for a null widget, which therefore ends at false.
bool isEditableText(const QWidget* widget)
{
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (qobject_cast<const QAbstractSpinBox*>(widget)) {
        return true;
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    return false;
}

KeyboardDismisser::KeyboardDismisser(QWidget* child, QWidget* parent)
    : PassThroughFrame(QStringLiteral("KeyboardDismisser"), child, parent)
{
    qApp->installEventFilter(this);
}

KeyboardDismisser::~KeyboardDismisser()
{
    qApp->removeEventFilter(this);
}

bool KeyboardDismisser::textFocused() const
{
    const QWidget* focused = QApplication::focusWidget();
    for (const QWidget* w = focused; w; w = w->parentWidget()) {
        if (isEditableText(w)) {
            return true;
        }
    }
    return false;
}

bool KeyboardDismisser::hitsTextField(const QWidget* target) const
{
    // The text field itself, its inner viewport, or its context menu (the
    // selection toolbar of a text field) all belong to the text group.
    for (const QWidget* w = target; w; w = w->parentWidget()) {
        if (isEditableText(w) || qobject_cast<const QMenu*>(w)) {
            return true;
        }
    }
    return false;
}

bool KeyboardDismisser::watches(const QWidget* target) const
{
    if (!target) {
        return false;
    }
    // Qt::Popup includes the window bit, so the whole value is compared: a dialog has the type
    // bits 3, 3 & 9 is 1, and it does not pass as a popup.
    return target == this || isAncestorOf(target) || target->window() == window()
           || (target->windowFlags() & Qt::Popup) == Qt::Popup;
}

bool KeyboardDismisser::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::TouchCancel) {
        return false;
    }
    // Mouse events also pass the filter on their way to the window object; that is no QWidget, so
    // the cast gives null and watches() refuses it.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!watches(target)) {
        return false;
    }
    if (type == QEvent::TouchCancel) {
        _trackedButton.reset();
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // An unhandled press travels on to the parents as the same event (same
    // time stamp); only its first delivery, to the widget under the pointer,
    // counts.
    if (type == QEvent::MouseButtonPress) {
        if (_lastPressTime == mouse->timestamp() && _lastPressButton == mouse->button()) {
            return false;
        }
        _lastPressTime = mouse->timestamp();
        _lastPressButton = mouse->button();
        // A second button pressed while one is tracked resets the tracking: left down, right down,
        // left up leaves the focus alone.
        if (!_trackedButton && textFocused()) {
            _trackedButton = mouse->button();
            _downPosition = mouse->globalPosition();
            _dismissCandidate = !hitsTextField(target);
        } else {
            _trackedButton.reset();
        }
        return false;
    }
    if (!_trackedButton || *_trackedButton != mouse->button()) {
        return false;
    }
    _trackedButton.reset();
    if (!_dismissCandidate) {
        return false;
    }
    const QPointF moved = mouse->globalPosition() - _downPosition;
    // The distance is a straight line: 12 by 12 is about 17 and still a tap, 13 by 13 is about
    // 18.4 and a drag.
    if (std::hypot(moved.x(), moved.y()) > tapSlop) {
        return false;
    }
    // The focus may have moved to another kind of widget since the press, and that one keeps it.
    if (textFocused()) {
        hideKeyboard();
    }
    return false;
}

void KeyboardRouteObserver::didPush(bool isPageRoute)
{
    if (isPageRoute) {
        hideKeyboard();
    }
}

void KeyboardRouteObserver::didReplace(bool isPageRoute)
{
    if (isPageRoute) {
        hideKeyboard();
    }
}

void KeyboardRouteObserver::didPop(bool isPageRoute)
{
    if (!isPageRoute) {
        return;
    }
    hideKeyboard();
    // The application is the context, so the call does not depend on the observer living on.
    QTimer::singleShot(0, qApp, [] { hideKeyboard(); });
}

} // namespace orvel
