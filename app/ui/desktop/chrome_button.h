#pragma once
// The base of the desktop frame's painted keys, tabs and tiles: a button
// that shows the pointing hand, repaints when the pointer enters or leaves
// (their hover look), and, when checkable, is not toggled by a click: its
// checked state is the selection the frame sets.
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
    void nextCheckState() override {}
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
