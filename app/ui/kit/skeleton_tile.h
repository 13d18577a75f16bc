#pragma once
// A loading placeholder row: a 48 square, then two bars at 60 % and 35 % of
// the width, in the placeholder colour.
#include <QWidget>

namespace orvel {

class SkeletonTile : public QWidget {
    Q_OBJECT
public:
    explicit SkeletonTile(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// count tiles that do not scroll, pulsing, announced as one "Loading" node.
class SkeletonList : public QWidget {
    Q_OBJECT
public:
    SkeletonList(int count, bool shrinkWrap, QWidget* parent = nullptr);
};

} // namespace orvel
