/*
 * Builds the options of a password form that either sets a password on a PDF or removes the one it
 * has, as _protect decides at construction. validate() reads the live fields, while capture()
 * copies the password and has to run before operation(), which packs that copy into a request for
 * runPasswordPdf. showObscure() brings the fields and the eye button in line with _obscure and
 * runs after each change of that flag.
 */
#include "screens/pdf/password_pdf_screen.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/labeled_field.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

// An eye, crossed out when crossed.
QIcon eyeIcon(const QColor& color, bool crossed)
{
    const int size = 20;
    // Twice the pixels at a ratio of 2 keep the strokes sharp on dense screens while the drawing
    // below works in a 20 by 20 space.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath lid;
    lid.moveTo(2, 10);
    lid.quadTo(10, 2, 18, 10);
    lid.quadTo(10, 18, 2, 10);
    p.drawPath(lid);
    p.drawEllipse(QPointF(10, 10), 2.8, 2.8);
    if (crossed) {
        p.drawLine(QPointF(3.5, 16.5), QPointF(16.5, 3.5));
    }
    p.end();
    return QIcon(pixmap);
}

QLineEdit* passwordInput(LabeledField* field)
{
    QLineEdit* edit = field->field();
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return edit;
}

} // namespace

PasswordPdfScreen::PasswordPdfScreen(bool protect, ToolInput* input, QWidget* parent)
    : SinglePdfToolState(protect ? ToolId::protectPdf : ToolId::unlockPdf,
                         protect ? &AppLocalizations::pdfPasswordProtect : &AppLocalizations::pdfPasswordUnlock, input,
                         parent),
      _protect(protect)
{
    setObjectName(QStringLiteral("PasswordPdfScreen"));
}

QList<QWidget*> PasswordPdfScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    // The screen keeps what the fields hold, so that fields made again show it.
    auto* password = new LabeledField(l10n.pdfPasswordLabel(), _passwordText);
    _password = passwordInput(password);
    connect(_password, &QLineEdit::textChanged, this, [this](const QString& text) { _passwordText = text; });
    // textChanged also fires for text set by code, textEdited just for the user's own input, so
    // code that fills the field does not count as an edit.
    connect(_password, &QLineEdit::textEdited, this, [this] { edited(); });
    _eye = _password->addAction(QIcon(), QLineEdit::TrailingPosition);
    _eye->setObjectName(QStringLiteral("passwordEye"));
    // A plain change: a shown result stays.
    connect(_eye, &QAction::triggered, this, [this] {
        _obscure = !_obscure;
        showObscure();
    });
    QList<QWidget*> fields{password};
    if (_protect) {
        auto* repeat = new LabeledField(l10n.pdfPasswordRepeat(), _repeatText);
        _repeat = passwordInput(repeat);
        connect(_repeat, &QLineEdit::textChanged, this, [this](const QString& text) { _repeatText = text; });
        connect(_repeat, &QLineEdit::textEdited, this, [this] { edited(); });
        // Enter moves from the first field to the second; the field as context object ends the
        // connection with it, so the lambda does not run on a deleted one.
        connect(_password, &QLineEdit::returnPressed, _repeat, [this] { _repeat->setFocus(); });
        connect(_repeat, &QLineEdit::returnPressed, _repeat, [this] { _repeat->clearFocus(); });
        fields << repeat;
    } else {
        connect(_password, &QLineEdit::returnPressed, _password, [this] { _password->clearFocus(); });
    }
    // passwordInput() masks new fields, so after a rebuild with _obscure off this call makes them
    // readable again. It also gives the eye its first icon, and needs the fields in place.
    showObscure();
    return {new OptionGroup(_protect ? l10n.pdfPasswordChoose() : l10n.pdfPasswordCurrent(),
                            _protect ? l10n.pdfPasswordEncryptionNote() : QString(), fields)};
}

void PasswordPdfScreen::showObscure()
{
    const QLineEdit::EchoMode mode = _obscure ? QLineEdit::Password : QLineEdit::Normal;
    _password->setEchoMode(mode);
    if (_repeat) {
        _repeat->setEchoMode(mode);
    }
    _eye->setIcon(eyeIcon(kit::roles(this).body, !_obscure));
    kit::setToolTipText(_eye, _obscure ? texts().pdfPasswordShow() : texts().pdfPasswordHide());
    _eye->setText(_eye->toolTip());
}

void PasswordPdfScreen::changeEvent(QEvent* event)
{
    SinglePdfToolState::changeEvent(event);
    // The eye is drawn in the theme's ink.
    if (event->type() == QEvent::PaletteChange && _eye && isVisible()) {
        showObscure();
    }
}

std::optional<QString> PasswordPdfScreen::validate() const
{
    const QString password = _password ? _password->text() : QString();
    if (_protect) {
        // Counted in UTF-16 code units, untrimmed.
        if (password.size() < 4) {
            return texts().pdfPasswordTooShort();
        }
        // Length is checked first, so two short fields that also differ report the length.
        if (!_repeat || _repeat->text() != password) {
            return texts().pdfPasswordMismatch();
        }
        return std::nullopt;
    }
    if (password.isEmpty()) {
        return texts().pdfPasswordEnterCurrent();
    }
    return std::nullopt;
}

void PasswordPdfScreen::capture()
{
    _capturedPassword = _password ? _password->text() : QString();
}

SinglePdfToolState::Operation PasswordPdfScreen::operation(QString file, InputPasswords passwords)
{
    PasswordPdfRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.protect = _protect;
    request.password = _capturedPassword;
    PdfService* service = pdf();
    // The closure holds its own request and not the screen, so typing after the start cannot
    // change the job; the service pointer has to stay valid until it ends.
    return [service, request](JobContext context) { return runPasswordPdf(service, request, std::move(context)); };
}

} // namespace orvel
