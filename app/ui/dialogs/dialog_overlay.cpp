/*
 * Hosts a QDialog as a child widget inside a dimmed layer over its window, and reports its end
 * once. The dialog's finished signal leads to finish, which stores the result, releases the latch
 * that waitClosed awaits and emits closed; the destructor does the last two if finish never ran.
 * _closed guards both paths.
 */
#include "ui/dialogs/dialog_overlay.h"

#include "ui/kit/dimming_layer.h"

#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvel {

namespace {
const char* const overlayMarker = "orvelDialogOverlay";
}

DialogOverlay::DialogOverlay(QWidget* window, QDialog* dialog, bool dismissible)
    : QWidget(window), _dialog(dialog), _dismissible(dismissible)
{
    setProperty(overlayMarker, true);
    markDimmingLayer(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(window->rect());
    window->installEventFilter(this);

    // The Qt::Widget flag turns the dialog from a window of its own into a child of this layer.
    // Reparenting hides it, hence the explicit show below.
    dialog->setParent(this, Qt::Widget);
    dialog->setAttribute(Qt::WA_StyledBackground, true);
    connect(dialog, &QDialog::finished, this, [this](int result) { finish(result); });

    show();
    raise();
    dialog->show();
    placeDialog();
    dialog->setFocus(Qt::OtherFocusReason);
}

DialogOverlay::~DialogOverlay()
{
    // _result still holds QDialog::Rejected here, so a waiter reads a rejection.
    if (!_closed) {
        _closed = true;
        _ended->release();
        emit closed(QDialog::Rejected);
    }
}

QCoro::Task<int> DialogOverlay::waitClosed()
{
    // Both pointers are copied before the wait, so nothing after it touches the overlay.
    const std::shared_ptr<Latch> ended = _ended;
    const std::shared_ptr<int> result = _result;
    QCoro::Task<void> waiting = ended->wait();
    co_await std::move(waiting);
    co_return *result;
}

DialogOverlay* DialogOverlay::hostOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(overlayMarker).toBool()) {
            return qobject_cast<DialogOverlay*>(const_cast<QWidget*>(w));
        }
    }
    return nullptr;
}

bool DialogOverlay::isCurrent() const
{
    if (_closed || !parentWidget()) {
        return false;
    }
    // Raising a widget moves it to the end of its parent's children, so the first open, visible
    // overlay from the back is the topmost.
    const auto siblings = parentWidget()->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        auto* overlay = qobject_cast<DialogOverlay*>(*it);
        if (overlay && !overlay->_closed && overlay->isVisible()) {
            return overlay == this;
        }
    }
    return false;
}

void DialogOverlay::finish(int result)
{
    if (_closed) {
        return;
    }
    // Set before the signal, so a second finish or the destructor does nothing. The result is
    // stored before the latch is released, and deletion is deferred because the dialog is still
    // emitting finished.
    _closed = true;
    hide();
    *_result = result;
    _ended->release();
    emit closed(result);
    deleteLater();
}

void DialogOverlay::placeDialog()
{
    if (!_dialog) {
        return;
    }
    const QSize hint = _dialog->sizeHint().expandedTo(_dialog->minimumSizeHint());
    // In a window 1000 by 700 the caps are 920 and 652. The height is asked for at the chosen
    // width, since wrapped text grows taller as it narrows.
    const int width = std::min(std::max(hint.width(), _dialog->minimumWidth()), std::max(280, this->width() - 80));
    const int height = std::min(_dialog->heightForWidth(width) > 0 ? _dialog->heightForWidth(width) : hint.height(),
                                std::max(120, this->height() - 48));
    _dialog->resize(width, height);
    _dialog->move((this->width() - width) / 2, (this->height() - height) / 2);
}

void DialogOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void DialogOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A press the dialog ignored also arrives here, so its position is checked before dismissing.
    if (_dismissible && _dialog && !_dialog->geometry().contains(event->position().toPoint())) {
        _dialog->reject();
    }
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeDialog();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvel
