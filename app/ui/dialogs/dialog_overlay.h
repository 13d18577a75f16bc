#pragma once
// The layer a dialog route lives on: a scrim over the whole window that
// blocks the screens below and, when dismissible, closes the dialog when the
// user clicks outside it; the dialog is centred on it. Overlays of one window
// stack; the last one shown is the current route. closed(result) is emitted
// exactly once, when the dialog finishes or the overlay goes away with its
// window (then with QDialog::Rejected).
#include "core/latch.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace orvel {

class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    // Shows dialog over window; the overlay owns the dialog.
    DialogOverlay(QWidget* window, QDialog* dialog, bool dismissible);
    ~DialogOverlay() override;

    QDialog* dialog() const { return _dialog; }

    // The overlay that hosts widget (widget itself or an ancestor), if any.
    static DialogOverlay* hostOf(const QWidget* widget);
    // Whether this overlay is the topmost open overlay of its window.
    bool isCurrent() const;
    // Completes with closed's result. It ends even when the overlay goes
    // with its window, which an await of closed itself never sees: that
    // resumption was queued to the overlay, and goes with it.
    QCoro::Task<int> waitClosed();

signals:
    void closed(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(int result);
    void placeDialog();

    QPointer<QDialog> _dialog;
    bool _dismissible;
    bool _closed = false;
    // Held by value by waitClosed, which may end after the overlay.
    std::shared_ptr<Latch> _ended = std::make_shared<Latch>();
    std::shared_ptr<int> _result = std::make_shared<int>(QDialog::Rejected);
};

} // namespace orvel
