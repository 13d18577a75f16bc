#pragma once
// The control a signer drags to the end: a 68-high track with a 56 knob.
// Released at 0.9 or more of its travel it confirms (awaits the action);
// below it springs back over 220 ms (ease-out). While busy the knob stays
// at the end and drags are ignored. In right-to-left layouts dragging
// towards the left advances it. It takes the keyboard focus; Enter or
// Space confirms.
#include <QCoroTask>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace orvel {

class SlideToConfirm : public QWidget {
    Q_OBJECT
public:
    static constexpr double threshold = 0.9;
    static constexpr int springMs = 220;

    SlideToConfirm(QString label, QString busyLabel, std::function<QCoro::Task<void>()> onConfirm,
                   QString accessibleLabel, QWidget* parent = nullptr);

    double position() const { return _position; }
    double shownPosition() const { return _busy ? 1.0 : _position; }
    bool isConfirming() const { return _confirming; }
    bool isSpringing() const;
    void setBusy(bool busy);
    double travel() const { return std::max(0, width() - 68); }

    // Drag steps in pixels (positive toward the end as the text reads).
    void dragBy(double dx);
    void release();
    // Runs the confirm action (also what accessibility activation does).
    QCoro::Task<void> confirm();

    QSize sizeHint() const override { return {320, 68}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter or Space on the focused control confirms, as a full slide does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void springBack();
    QString _label, _busyLabel;
    std::function<QCoro::Task<void>()> _onConfirm;
    double _position = 0;
    double _springFrom = 0;
    bool _confirming = false;
    bool _busy = false;
    bool _dragging = false;
    double _lastX = 0;
    QVariantAnimation* _spring;
};

} // namespace orvel
