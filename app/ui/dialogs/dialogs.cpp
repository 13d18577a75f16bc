/*
 * Builds the app's dialogs and turns the way each one ended into the caller's answer. The
 * coroutines share one path: return early when the context widget is gone, assemble a QDialog with
 * makeDialog, addContent and addAction, hand it to a DialogOverlay through present, then await
 * waitClosed. A button ends its dialog with its own code, while a click outside or the loss of the
 * window gives 0, which reads as no choice. popIfCurrent closes a dialog from within through the
 * same overlay, and showSnack goes to the NoticeHost instead and waits for nothing.
 */
#include "ui/dialogs/dialogs.h"

#include "core/app_exception.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The first two equal QDialog::Rejected and QDialog::Accepted. A reject, a click outside and an
// overlay destroyed with its window therefore all arrive as closedWithoutValue, with no extra
// handling.
enum DialogResult { closedWithoutValue = 0, confirmed = 1, retryChosen = 2 };

// The rounded error-outline icon, in the theme's error colour.
class ErrorIcon : public QWidget {
public:
    ErrorIcon(QColor color, QWidget* parent) : QWidget(parent), _color(color) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(_color, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // The 2-wide pen straddles this outline, so the ring covers 2 to 22 of the 24 and is not
        // clipped.
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12.5));
        p.setBrush(_color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 16.2), 1.2, 1.2);
    }

private:
    QColor _color;
};

// Plain pointers into one dialog: addContent appends to body, addAction to actions. They are valid
// while the dialog lives, so they are not to be used after the wait.
struct DialogParts {
    QDialog* dialog;
    QVBoxLayout* body;
    QHBoxLayout* actions;
};

// An alert dialog: optional icon, title, content and a row of actions at the end.
DialogParts makeDialog(QWidget* context, const QString& title, bool withIcon)
{
    const OrvelTheme& theme = ThemeScope::of(context);
    // Made without a parent; the DialogOverlay built in present takes ownership. A dialog that
    // never reaches present would have no owner.
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("orvelDialog"));
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);
    auto* layout = kit::column(dialog, {24, 24, 24, 24}, 16);
    if (withIcon) {
        auto* icon = new ErrorIcon(theme.scheme.error, dialog);
        layout->addWidget(icon, 0, Qt::AlignHCenter);
    }
    auto* heading = new PlainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("orvelDialogTitle"));
    heading->setWordWrap(true);
    heading->setFont(kit::fontOf(theme.text.headlineSmall, title));
    if (withIcon) {
        heading->setAlignment(Qt::AlignHCenter);
    }
    layout->addWidget(heading);
    auto* body = new QVBoxLayout;
    body->setSpacing(12);
    layout->addLayout(body);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The stretch comes before the buttons, so they gather at the trailing end in the order they
    // are added.
    actions->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(actions);
    return {dialog, body, actions};
}

// May be called more than once for a dialog; the texts stack in call order. Each label gets the
// same object name, which a caller can replace through the returned pointer.
QLabel* addContent(QWidget* context, const DialogParts& parts, const QString& text)
{
    auto* content = new PlainLabel(text, parts.dialog);
    content->setObjectName(QStringLiteral("orvelDialogContent"));
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->setFont(kit::fontOf(ThemeScope::of(context).text.bodyMedium, text));
    parts.body->addWidget(content);
    return content;
}

QPushButton* addAction(const DialogParts& parts, const QString& label, const char* kind, int result)
{
    auto* button = new QPushButton(kit::asWritten(label), parts.dialog);
    button->setProperty("orvelButton", QString::fromLatin1(kind));
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default, which would let Enter press one that was not
    // chosen for it. With this off, Enter has a default button only where a caller sets one.
    button->setAutoDefault(false);
    QDialog* dialog = parts.dialog;
    // done emits finished with this code, which is what closes the overlay and becomes the result
    // of waitClosed.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    parts.actions->addWidget(button);
    return button;
}

DialogOverlay* present(QWidget* context, QDialog* dialog)
{
    // The overlay goes on the top-level window rather than on context, so the whole window is
    // covered. Passing true makes a click outside reject the dialog.
    return new DialogOverlay(context->window(), dialog, true);
}

} // namespace

QCoro::Task<void> showErrorDialog(QPointer<QWidget> context, std::exception_ptr error,
                                  std::function<void()> onRetry)
{
    if (!context) {
        co_return;
    }
    // The retry button needs a callback, an error and an error for which retryCanHelp says yes;
    // otherwise OK stands alone.
    const bool retry = onRetry && error && retryCanHelp(error);
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    // A null error is described as a runtime_error, so the dialog has a text in that case too.
    const QString text = error ? describeError(error) : describeError(std::runtime_error("unknown"));
    DialogParts parts = makeDialog(context, l10n.uiErrorDialogTitle(), true);
    parts.dialog->setProperty("orvelDialogKind", QStringLiteral("error"));
    addContent(context, parts, text);
    QPushButton* ok = addAction(parts, l10n.uiOk(), "text", closedWithoutValue);
    if (retry) {
        addAction(parts, l10n.smRetry(), "filled", retryChosen);
    } else {
        // With nothing else to choose, Enter acknowledges.
        ok->setDefault(true);
    }
    DialogOverlay* overlay = present(context, parts.dialog);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    // The callback runs after the dialog has closed, so it may open another. It is a parameter
    // held by the coroutine and does not depend on context still being there.
    if (retry && result == retryChosen) {
        onRetry();
    }
}

void showSnack(QPointer<QWidget> context, const QString& message, std::optional<SnackAction> action)
{
    if (!context) {
        return;
    }
    NoticeHost* host = NoticeHost::of(context);
    if (action) {
        host->show(message, action->label, action->onPressed);
    } else {
        host->show(message, std::nullopt, {});
    }
}

// Gives true for the confirming button alone. Cancel, a click outside, a destroyed window and a
// missing context all give false, so a caller can treat false as leave things alone.
QCoro::Task<bool> confirm(QPointer<QWidget> context, QString title, ConfirmOptions options)
{
    if (!context) {
        co_return false;
    }
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    DialogParts parts = makeDialog(context, title, false);
    parts.dialog->setProperty("orvelDialogKind", QStringLiteral("confirm"));
    if (options.message) {
        addContent(context, parts, *options.message);
    }
    addAction(parts, l10n.uiCancel(), "text", closedWithoutValue);
    addAction(parts, options.confirmLabel ? *options.confirmLabel : l10n.uiContinue(),
              options.destructive ? "destructive" : "filled", confirmed);
    DialogOverlay* overlay = present(context, parts.dialog);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    co_return result == confirmed;
}

QCoro::Task<void> showPageNotOpened(QPointer<QWidget> context, QString message, QString address)
{
    if (!context) {
        co_return;
    }
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    DialogParts parts = makeDialog(context, l10n.uiErrorDialogTitle(), true);
    parts.dialog->setProperty("orvelDialogKind", QStringLiteral("error"));
    addContent(context, parts, message);
    QLabel* shown = addContent(context, parts, address);
    // Replaces the name set by addContent, which the message label above keeps.
    shown->setObjectName(QStringLiteral("orvelDialogAddress"));
    // An address reads left to right in every language.
    shown->setLayoutDirection(Qt::LeftToRight);
    // Qt mirrors AlignLeft in a right-to-left widget, so this relies on the direction set just
    // above.
    shown->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addAction(parts, l10n.uiOk(), "text", closedWithoutValue);
    QPushButton* copy = addAction(parts, l10n.uiCopyAddress(), "filled", confirmed);
    copy->setObjectName(QStringLiteral("orvelDialogCopyAddress"));
    copy->setDefault(true);
    DialogOverlay* overlay = present(context, parts.dialog);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    // confirmed stands for the copy button here. The clipboard is written after the dialog closes,
    // from the address held by the coroutine; closing with OK leaves the clipboard as it was.
    if (result == confirmed) {
        QGuiApplication::clipboard()->setText(address);
    }
}

// Returns the index in buttons of the one pressed, or -1 when the dialog closed without a choice
// or could not be shown.
QCoro::Task<int> chooseAction(QPointer<QWidget> context, QString title, QString message,
                              QList<ChoiceButton> buttons)
{
    if (!context) {
        co_return -1;
    }
    DialogParts parts = makeDialog(context, title, false);
    parts.dialog->setProperty("orvelDialogKind", QStringLiteral("choice"));
    if (!message.isEmpty()) {
        addContent(context, parts, message);
    }
    // Results start past the dialog's own codes, so a close outside reads as none.
    constexpr int firstChoice = 100;
    for (int i = 0; i < buttons.size(); ++i) {
        // A named local, because addAction takes a pointer into these bytes; it copies them into a
        // QString before the next round.
        const QByteArray kind = buttons.at(i).kind.toLatin1();
        QPushButton* button = addAction(parts, buttons.at(i).label, kind.constData(), firstChoice + i);
        if (!buttons.at(i).key.isEmpty()) {
            button->setObjectName(buttons.at(i).key);
        }
    }
    DialogOverlay* overlay = present(context, parts.dialog);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    // With three buttons the codes are 100, 101 and 102. Pressing the second gives 101 and returns
    // 1, while a click outside gives 0, falls below firstChoice and returns -1.
    co_return result >= firstChoice && result < firstChoice + buttons.size() ? result - firstChoice : -1;
}

// An empty optional means the prompt was cancelled or closed; a confirmed empty field gives an
// empty string instead, so callers must tell the two apart.
QCoro::Task<std::optional<QString>> promptText(QPointer<QWidget> context, QString title, PromptOptions options)
{
    if (!context) {
        co_return std::nullopt;
    }
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    DialogParts parts = makeDialog(context, title, false);
    parts.dialog->setProperty("orvelDialogKind", QStringLiteral("prompt"));
    if (options.message) {
        addContent(context, parts, *options.message);
    }
    auto* label = new PlainLabel(options.label ? *options.label : l10n.uiName(), parts.dialog);
    label->setObjectName(QStringLiteral("orvelPromptLabel"));
    label->setFont(kit::fontOf(ThemeScope::of(context).text.bodySmall, label->text()));
    auto* field = new QLineEdit(parts.dialog);
    field->setObjectName(QStringLiteral("orvelPromptField"));
    field->setText(options.initialValue);
    // The whole value is selected, so the first key typed replaces it.
    field->setSelection(0, static_cast<int>(options.initialValue.size()));
    if (options.obscure) {
        field->setEchoMode(QLineEdit::Password);
    }
    label->setBuddy(field);
    // Tightens the gap between label and field from the 12 that makeDialog sets. It applies to the
    // whole body, so a message above the label moves closer too.
    parts.body->setSpacing(6);
    parts.body->addWidget(label);
    parts.body->addWidget(field);
    addAction(parts, l10n.uiCancel(), "text", closedWithoutValue);
    addAction(parts, options.confirmLabel ? *options.confirmLabel : l10n.uiSave(), "filled", confirmed);
    QDialog* dialog = parts.dialog;
    // No button here is the default, so Enter in the field is wired to confirm directly.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->done(confirmed); });

    // The text is read when the dialog finishes, before the overlay is gone.
    auto submitted = std::make_shared<std::optional<QString>>();
    const bool obscure = options.obscure;
    // Connected before present builds the overlay, whose own handler for finished releases the
    // waiter. Qt calls slots in the order they were connected, so the text is stored first.
    // submitted is shared because the field may be gone by the time the coroutine resumes.
    // Obscured text keeps its outer spaces, which may belong to a password; other text is trimmed,
    // so " a " becomes "a".
    QObject::connect(dialog, &QDialog::finished, dialog, [field, submitted, obscure](int result) {
        if (result == confirmed) {
            *submitted = obscure ? field->text() : field->text().trimmed();
        }
    });
    DialogOverlay* overlay = present(context, dialog);
    // Has to follow present, as the overlay's constructor gives the focus to the dialog itself.
    field->setFocus(Qt::OtherFocusReason);
    auto closing = overlay->waitClosed();
    // The result code is not needed: submitted was filled only if the dialog ended with confirmed.
    co_await std::move(closing);
    co_return *submitted;
}

// Returns false and closes nothing when context is null, is not inside a dialog, or sits in one
// that another overlay covers. Otherwise it rejects the dialog, so whoever awaits it sees no
// choice.
bool popIfCurrent(const QWidget* context)
{
    DialogOverlay* overlay = context ? DialogOverlay::hostOf(context) : nullptr;
    if (!overlay || !overlay->isCurrent() || !overlay->dialog()) {
        return false;
    }
    overlay->dialog()->reject();
    return true;
}

QCoro::Task<bool> confirmDiscardWork(QPointer<QWidget> screen, QString title, QString message)
{
    if (!screen) {
        // A screen already gone counts as agreement to discard, unlike confirm, which answers
        // false for a missing context. If the screen's window goes away while the question is
        // open, the answer is false.
        co_return true;
    }
    const auto catalogue = catalogueOf(screen);
    ConfirmOptions options;
    // An empty message or title selects the general discard wording from the catalogue.
    options.message = message.isEmpty() ? catalogue->editDiscardMessage() : message;
    options.confirmLabel = catalogue->pdfScanDiscard();
    options.destructive = true;
    QCoro::Task<bool> asking = confirm(screen, title.isEmpty() ? catalogue->editDiscardTitle() : title, options);
    const bool discard = co_await std::move(asking);
    co_return discard;
}

} // namespace orvel
