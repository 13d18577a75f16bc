#pragma once
// A bottom sheet's drag handle: a short rounded bar in the quiet ink, centred
// 4 below the top of a strip of the given height.
#include <QWidget>

namespace orvel {

class SheetHandle : public QWidget {
    Q_OBJECT
public:
    explicit SheetHandle(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace orvel
