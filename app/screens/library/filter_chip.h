#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvel {

// A chip of a filter row (the files list's folders and devices, the documents'
// kinds): a rounded outline, filled in the accent wash when chosen or in the
// dot's tint when it has one. It shows the choice it was built with until the
// row is rebuilt, so a tap never flips it on its own. With a long-press action,
// a press held for half a second (or a right click) runs that instead of the tap.
class FilterChip : public QAbstractButton {
public:
    FilterChip(const QString& label, bool chosen, std::optional<QColor> dot, std::function<void()> onTap,
               std::function<void()> onLongPress = {});

    QSize sizeHint() const override;
    void longPress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> _dot;
    std::function<void()> _onLongPress;
    QTimer _hold;
    bool _held = false;
    bool _chosenShown = false;
};

} // namespace orvel
