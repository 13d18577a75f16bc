#pragma once
// The layer a dialog route lives on: a scrim over the whole window that
// blocks the screens below and, when dismissible, closes the dialog when the
// user clicks outside it; the dialog is centred on it. Overlays of one window
// stack; the last one shown is the current route. closed(result) is emitted
// exactly once, when the dialog finishes or the overlay goes away with its
// window (then with QDialog::Rejected).
#include <QDialog>
#include <QPointer>
#include <QWidget>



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
};

} // namespace orvel
