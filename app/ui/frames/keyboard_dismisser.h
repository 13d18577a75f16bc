#pragma once
// Taking the keyboard focus away from text fields.
//
// KeyboardDismisser wraps the whole window: a click outside every text field
// while one has the focus ends the editing once the button is released,
// unless the pointer moved more than the tap slop (a drag) or another button
// went down meanwhile. It only watches: every widget still gets every event.
// KeyboardRouteObserver ends the editing whenever a page route is pushed,
// replaced or popped (after a pop once more on the next turn of the event
// loop, when the uncovered page may have taken the focus back).
#include "ui/kit/pass_through_frame.h"

#include <QPointF>

#include <optional>

class QObject;

namespace orvel {

// Takes the focus from the focused widget, if any.
void hideKeyboard();

// Whether widget edits text (line edits, text edits, spin boxes, editable combo boxes).
bool isEditableText(const QWidget* widget);

class KeyboardDismisser : public PassThroughFrame {
    Q_OBJECT
public:
    static constexpr double tapSlop = 18;

    explicit KeyboardDismisser(QWidget* child, QWidget* parent = nullptr);
    ~KeyboardDismisser() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool textFocused() const;
    bool hitsTextField(const QWidget* target) const;
    bool watches(const QWidget* target) const;

    std::optional<Qt::MouseButton> _trackedButton;
    QPointF _downPosition;
    bool _dismissCandidate = false;
    quint64 _lastPressTime = 0;
    Qt::MouseButton _lastPressButton = Qt::NoButton;
};

class KeyboardRouteObserver {
public:
    void didPush(bool isPageRoute);
    void didReplace(bool isPageRoute);
    void didPop(bool isPageRoute);
};

} // namespace orvel
