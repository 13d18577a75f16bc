#pragma once
// The base of the desktop frame's painted keys, tabs and tiles: a button
// that shows the pointing hand, repaints when the pointer enters or leaves
// (their hover look), places its child keys again on a resize or a change of
// direction, and, when checkable, is not toggled by a click: its checked
// state is the selection the frame sets.
#include <QAbstractButton>

namespace orvel {

class ChromeButton : public QAbstractButton {
public:
    explicit ChromeButton(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Lays out child widgets for the current size and direction.
    virtual void placeChildren() {}

    void nextCheckState() override {}
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        placeChildren();
    }
    void changeEvent(QEvent* event) override
    {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange) {
            placeChildren();
        }
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

} // namespace orvel
