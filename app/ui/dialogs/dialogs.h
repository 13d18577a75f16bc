#pragma once
// The shared dialogs and notices of all screens. Each takes the widget of the
// screen that opens it; a context that is gone (a null pointer) shows nothing.
// Dialogs are in-window routes (DialogOverlay): modal over the window and
// closed by a click outside them. Texts come from the context's catalogue.
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace orvel {

struct SnackAction {
    QString label;
    std::function<void()> onPressed;
};

// Shows error with describeError's text. A retry ("Try again") is offered only
// when onRetry is given and trying again can help (retryCanHelp: not for an
// AppException, a cancellation, a protected or damaged file); choosing it
// calls onRetry once, after the dialog has closed.
QCoro::Task<void> showErrorDialog(QPointer<QWidget> context, std::exception_ptr error,
                                  std::function<void()> onRetry = {});

// Shows a notice at the bottom of the window, hiding the one shown before. It
// closes after 4 seconds, unless it has an action: then it stays until the
// action is pressed, the notice is clicked away or another notice replaces it.
void showSnack(QPointer<QWidget> context, const QString& message,
               std::optional<SnackAction> action = std::nullopt);

struct ConfirmOptions {
    std::optional<QString> message = std::nullopt;
    std::optional<QString> confirmLabel = std::nullopt;
    bool destructive = false;
};

// True when the user confirmed; false on cancel or a click outside.
QCoro::Task<bool> confirm(QPointer<QWidget> context, QString title, ConfirmOptions options = {});

// The leave question of a screen with work not saved yet: "Discard your
// changes?" (or title and message when given) with a destructive "Discard";
// true when the user discards.
QCoro::Task<bool> confirmDiscardWork(QPointer<QWidget> screen, QString title = {}, QString message = {});

// One button of chooseAction; kind is "text", "outlined", "filled" or "destructive".
struct ChoiceButton {
    QString label;
    QString kind = QStringLiteral("text");
    QString key = QString();
};

// A web page that did not open (no browser here): the error dialog with
// message, the page's address as selectable text and "Copy address", which
// puts the address on the clipboard, beside OK.
QCoro::Task<void> showPageNotOpened(QPointer<QWidget> context, QString message, QString address);

// A dialog with title, message and the buttons in order: the index of the
// one pressed, or -1 for a click outside (or a context that is gone).
QCoro::Task<int> chooseAction(QPointer<QWidget> context, QString title, QString message,
                              QList<ChoiceButton> buttons);

struct PromptOptions {
    QString initialValue;
    // A text above the field.
    std::optional<QString> message = std::nullopt;
    std::optional<QString> label = std::nullopt;
    std::optional<QString> confirmLabel = std::nullopt;
    bool obscure = false;
};

// The entered text (trimmed unless obscure) when confirmed; none otherwise.
QCoro::Task<std::optional<QString>> promptText(QPointer<QWidget> context, QString title,
                                               PromptOptions options = {});

// Closes the dialog route that hosts context when it is the current one;
// false (and nothing closed) otherwise, or when context is on no route.
bool popIfCurrent(const QWidget* context);

} // namespace orvel
