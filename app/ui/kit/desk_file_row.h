#pragma once
// A desktop browser row, at least 56 high: the coloured type tag (42 wide),
// the base name over the details line, a favourite star, a cloud mark and a
// trailing control. A click runs the tap action, a right click the context
// menu action with the pointer's window position.
#include <QWidget>

#include <functional>

namespace orvel {

struct DeskFileRowActions {
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::function<void(QPoint windowPosition)> onContextMenu;
};

class DeskFileRow : public QWidget {
    Q_OBJECT
public:
    DeskFileRow(const QString& file, const QString& details, DeskFileRowActions actions, bool favorite,
                QWidget* trailing = nullptr, QWidget* cloudMark = nullptr, bool card = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DeskFileRowActions _actions;
    bool _card;
};

// A section heading of the desktop browsers: a mono label with 4 around.
class DeskHeading : public QWidget {
    Q_OBJECT
public:
    explicit DeskHeading(const QString& title, QWidget* parent = nullptr);
};

} // namespace orvel
