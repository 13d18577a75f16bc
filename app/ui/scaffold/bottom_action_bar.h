#pragma once
// The bar at the foot of the narrow tool layout: a rule on its top, its
// child centred at most 680 wide and only as tall as the child.
#include <QWidget>

namespace orvel {

class BottomActionBar : public QWidget {
    Q_OBJECT
public:
    explicit BottomActionBar(QWidget* child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
