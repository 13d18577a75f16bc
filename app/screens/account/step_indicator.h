#pragma once
// Where a multi-page account flow stands: one bar (26 by 4, radius 2, 6
// after it) per step, accent up to the current step and border colour after
// it, then "step / total" in the monospaced style at 11. Screen readers get
// only "Step n of total".
#include <QWidget>

namespace orvel {

class StepIndicator : public QWidget {
    Q_OBJECT
public:
    StepIndicator(int step, int total, QWidget* parent = nullptr);
    int step() const { return _step; }
    int total() const { return _total; }
    // Bars drawn in the accent colour.
    int accentBars() const;
    QString caption() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int _step;
    int _total;
};

} // namespace orvel
