/*
 * Stacks a label, a line edit, an optional helper and an error line, and passes edits and the
 * Return key to the callbacks in the options. The error line changes only through validate() and
 * resetValidation(), so typing alone leaves a shown message in place. Whether that line is hidden
 * is the sole record of the validation state.
 */
#include "screens/account/account_field.h"

#include "screens/account/account_text.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

AccountField::AccountField(AccountFieldOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _edit(new QLineEdit), _error(new PlainLabel)
{
    setObjectName(QStringLiteral("accountField"));
    auto* column = kit::column(this, {}, 0);
    column->addWidget(new MonoLabel(_options.label));
    column->addSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    _edit->setObjectName(QStringLiteral("accountFieldEdit"));
    _edit->setAccessibleName(_options.label);
    _edit->setMinimumHeight(48);
    QFont font = _edit->font();
    font.setPixelSize(17);
    _edit->setFont(font);
    _edit->setEchoMode(_options.obscure ? QLineEdit::Password : QLineEdit::Normal);
    // No suggestions or corrections; hints for password managers.
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
    if (_options.email) {
        hints |= Qt::ImhEmailCharactersOnly;
    }
    if (!_options.capitalizeWords) {
        hints |= Qt::ImhNoAutoUppercase;
    }
    _edit->setInputMethodHints(hints);
    _edit->setProperty("autofillHints", _options.autofillHints);
    row->addWidget(_edit, 1);
    // The layout set on the line edit makes the button its child, so the two move and hide
    // together.
    if (_options.reveal) {
        // The eye sits inside the field at its end; the text stops short of it.
        auto* inside = new QHBoxLayout(_edit);
        inside->setContentsMargins(revealInset, 0, revealInset, 0);
        inside->setSpacing(0);
        inside->addStretch(1);
        inside->addWidget(_options.reveal, 0, Qt::AlignVCenter);
        // Without a cursor of its own the button would inherit the text cursor of the line edit.
        _options.reveal->setCursor(Qt::ArrowCursor);
        // The direction change is delivered to the line edit, not to this widget, so a filter has
        // to watch for it.
        _edit->installEventFilter(this);
        keepTextClearOfReveal();
    }
    column->addLayout(row);

    if (_options.helper) {
        _helper = new PlainLabel(*_options.helper);
        _helper->setObjectName(QStringLiteral("accountFieldHelper"));
        _helper->setWordWrap(true);
        column->addSpacing(6);
        column->addWidget(_helper);
    }
    _error->setObjectName(QStringLiteral("accountFieldError"));
    _error->setWordWrap(true);
    _error->hide();
    column->addSpacing(4);
    column->addWidget(_error);

    // textChanged also fires for setText() and clear(), so onChanged hears of changes made by code
    // as well as typing.
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_options.onChanged) {
            _options.onChanged(text);
        }
    });
    connect(_edit, &QLineEdit::returnPressed, this, [this] {
        // A done field submits and keeps the focus, and does nothing without a callback; any other
        // field moves the focus on.
        if (_options.done) {
            if (_options.onSubmitted) {
                _options.onSubmitted();
            }
        } else {
            focusNextChild();
        }
    });
}

void AccountField::keepTextClearOfReveal()
{
    // The inset counts on both sides of the button: one 36 wide would take 36 + 2 * 6 = 48 from
    // the text.
    const int room = _options.reveal->sizeHint().width() + 2 * revealInset;
    // Text margins are plain left and right and do not mirror by themselves, so the button's side
    // is chosen here.
    if (_edit->layoutDirection() == Qt::RightToLeft) {
        _edit->setTextMargins(room, 0, 0, 0);
    } else {
        _edit->setTextMargins(0, 0, room, 0);
    }
}

bool AccountField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit && event->type() == QEvent::LayoutDirectionChange) {
        keepTextClearOfReveal();
    }
    return QWidget::eventFilter(watched, event);
}

void AccountField::setObscured(bool obscured)
{
    // The echo mode and the button change together, so the eye matches what the field shows.
    _edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (_options.reveal) {
        _options.reveal->setObscured(obscured);
    }
}

std::optional<QString> AccountField::errorText() const
{
    // isHidden() reads the label's own flag, so a message counts even while the page itself is not
    // on screen.
    return _error->isHidden() ? std::nullopt : std::optional<QString>(_error->text());
}

bool AccountField::validate()
{
    // A field without a validator is valid.
    const std::optional<QString> message = _options.validator ? _options.validator(_edit->text()) : std::nullopt;
    if (message) {
        _error->setText(*message);
        // The colour is looked up at each failure, so it comes from the theme in force then.
        _error->setStyleSheet(QStringLiteral("color: %1;").arg(accountRoleColor(this, AccountTextRole::error).name()));
        _error->show();
        return false;
    }
    _error->hide();
    return true;
}

void AccountField::resetValidation()
{
    _error->hide();
}

} // namespace orvel
