/*
 * Supplies the parts scan screens are made of: text editors that survive frame rebuilds, the
 * fields that show them, action buttons, a photo slot, and copying, sharing and photo capture. A
 * ScanText owns the text's editor through a home widget; a ScanField borrows that editor while it
 * exists and hands it back when destroyed. User edits travel from the editor through
 * ScanText::edited to the field's onChanged, while setText() stays silent. The free functions
 * build widgets without a parent, which the caller has to place.
 */
#include "screens/ocr/scan_widgets.h"

#include "core/app_exception.h"
#include "core/plugin_registry.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/picker_service.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/scaffold/file_slot.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Lines a multi-line field may grow by before it scrolls.
constexpr int growLines = 6;
// Vertical space between the children of scanForm().
constexpr int formGap = 12;

// No keyboard given counts as text, which sets no hints.
Qt::InputMethodHints hintsOf(std::optional<ScanKeyboard> keyboard)
{
    switch (keyboard.value_or(ScanKeyboard::text)) {
    case ScanKeyboard::name: return Qt::ImhNoPredictiveText;
    case ScanKeyboard::number: return Qt::ImhFormattedNumbersOnly;
    case ScanKeyboard::text: break;
    }
    return Qt::ImhNone;
}

} // namespace

// Exactly one of _plain and _line is created, and the other methods tell the two kinds apart by
// which is set. The editor starts hidden in its home until a ScanField shows it.
ScanText::ScanText(QWidget* home, bool multiLine, QString name) : QObject(home), _home(home)
{
    if (multiLine) {
        _plain = new QPlainTextEdit(home);
        _plain->setObjectName(name);
        _plain->setTabChangesFocus(true);
        // textChanged also fires when code sets the text, so _setting filters that out.
        // QLineEdit::textEdited below fires for user edits only and needs no such guard.
        connect(_plain, &QPlainTextEdit::textChanged, this, [this] {
            if (!_setting) {
                emit edited();
            }
        });
    } else {
        _line = new QLineEdit(home);
        _line->setObjectName(name);
        connect(_line, &QLineEdit::textEdited, this, [this] { emit edited(); });
    }
    editor()->hide();
}

QWidget* ScanText::editor() const
{
    return _plain ? static_cast<QWidget*>(_plain) : static_cast<QWidget*>(_line);
}

QString ScanText::text() const
{
    if (_plain) {
        return _plain->toPlainText();
    }
    return _line ? _line->text() : QString();
}

// Replaces the text without emitting edited(), so a screen can fill a field without its own change
// handler running. The flag must stay set across setPlainText(), which emits textChanged before it
// returns.
void ScanText::setText(const QString& text)
{
    _setting = true;
    if (_plain) {
        _plain->setPlainText(text);
    } else if (_line) {
        _line->setText(text);
    }
    _setting = false;
}

// Does nothing when the editor is already home. Otherwise it takes the editor from whatever parent
// it has, even a newer field, so an old field must be destroyed before another borrows the same
// ScanText. Hiding comes first so the editor does not appear loose in the home widget.
void ScanText::giveBack()
{
    QWidget* edit = editor();
    if (edit && _home && edit->parentWidget() != _home) {
        edit->hide();
        edit->setParent(_home);
    }
}

// Reparents the editor into this field and sets it up again for these options, since the same
// editor may have served an earlier field. The connections use this field as their context, so
// they end with it while the editor lives on.
ScanField::ScanField(ScanText* text, ScanFieldOptions options, QWidget* parent)
    : QWidget(parent), _text(text), _options(std::move(options))
{
    auto* column = kit::column(this, {}, 6);
    column->addWidget(new KitLabel(_options.label, kit::smallStyle));
    QWidget* edit = text->editor();
    edit->setParent(this);
    edit->setAccessibleName(_options.label);
    edit->setEnabled(true);
    if (QLineEdit* line = text->lineEdit()) {
        line->setInputMethodHints(hintsOf(_options.keyboard));
        line->setMinimumHeight(40);
    } else if (QPlainTextEdit* plain = text->plainEdit()) {
        // A multi-line field always takes the multi-line keyboard.
        plain->setInputMethodHints(Qt::ImhMultiLine);
        plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // The same inner room as the single-line fields beside it.
        plain->document()->setDocumentMargin(8);
        // Two signals are needed: textChanged covers typing, and documentSizeChanged covers lines
        // that wrap anew when the width changes with the text unchanged.
        connect(plain, &QPlainTextEdit::textChanged, this, [this] { fitLines(); });
        connect(plain->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitLines(); });
    }
    column->addWidget(edit);
    edit->show();
    // The style is a function that reads the current error state, so one label serves both help
    // and error text and changes colour without being replaced.
    _note = new KitLabel(QString(), [this](const QWidget* w) {
        const TextStyle style = kit::smallStyle(w);
        return showsError() ? style.withColor(kit::roles(w).warning) : style.withColor(kit::roles(w).quiet);
    }, 3);
    column->addWidget(_note);
    showNote();
    connect(text, &ScanText::edited, this, [this] {
        if (_options.onChanged) {
            _options.onChanged();
        }
    });
    fitLines();
}

ScanField::~ScanField()
{
    // The editor and its text are the screen's: they outlive this field.
    if (_text) {
        // This must happen in the destructor body: QWidget's own destructor runs afterwards and
        // deletes the children still left, which would include the borrowed editor.
        _text->giveBack();
    }
}

// An error hides the help text, and clearing the error brings it back. An empty error string still
// counts as an error: showsError() is true, but showNote() hides the label because there is
// nothing to show.
QString ScanField::noteText() const
{
    if (_options.errorText) {
        return *_options.errorText;
    }
    return _options.helpText.value_or(QString());
}

bool ScanField::showsError() const
{
    return _options.errorText.has_value();
}

void ScanField::setErrorText(std::optional<QString> error)
{
    if (error == _options.errorText) {
        return;
    }
    _options.errorText = std::move(error);
    showNote();
}

void ScanField::showNote()
{
    const QString note = noteText();
    _note->setText(note);
    _note->setVisible(!note.isEmpty());
    // The repaint is asked for separately because the colour can change while the words stay the
    // same, as when an error repeats the help text.
    _note->update();
}

// Sizes a multi-line editor to its content, between the field's own line count and growLines more;
// beyond that it scrolls. Single-line editors return early.
void ScanField::fitLines()
{
    QPlainTextEdit* plain = _text ? _text->plainEdit() : nullptr;
    if (!plain) {
        return;
    }
    const int least = std::max(2, _options.lines);
    // The plain text layout measures its document in visual lines.
    const int used = int(std::ceil(plain->document()->documentLayout()->documentSize().height()));
    // With lines = 3 the range is 3 to 9: one line of text still shows 3, five show 5 and twelve
    // show 9. With lines = 0 the minimum is 2, so the range is 2 to 8.
    _visibleLines = std::clamp(used, least, least + growLines);
    const QMargins margins = plain->contentsMargins();
    // Everything around the text counts too. With a 1 pixel frame, no contents margins and the
    // document margin of 8, this is 2 + 16 = 18, so 3 lines at a spacing of 20 give a height of
    // 78.
    const int frame = 2 * plain->frameWidth() + margins.top() + margins.bottom() +
                      int(2 * plain->document()->documentMargin());
    const int height = _visibleLines * plain->fontMetrics().lineSpacing() + frame;
    // Resizing can change the layout and lead back here through documentSizeChanged, so a height
    // already fixed is left alone. The minimum is compared as well because a matching height may
    // come from the layout and not yet be fixed.
    if (plain->height() != height || plain->minimumHeight() != height) {
        plain->setFixedHeight(height);
    }
}

// The button has no parent yet; themed only supplies the icon colour. An empty onPressed leaves
// the button unconnected, so a click does nothing.
QPushButton* scanButton(const QWidget* themed, KitIcon icon, const QString& label, const QString& name, bool enabled,
                        std::function<void()> onPressed)
{
    auto* button = new QPushButton(kit::asWritten(label));
    button->setObjectName(name);
    if (icon != KitIcon::none) {
        button->setIcon(flowIcon(icon, kit::roles(themed).body));
    }
    button->setEnabled(enabled);
    if (onPressed) {
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    }
    return button;
}

// The names are object names in the order copy, share, save; value() gives an empty name when the
// list is shorter. Only save can be disabled, while copy and share stay enabled.
ScanTextActions scanTextActions(const QWidget* themed, const AppLocalizations& l10n, const QStringList& names,
                                bool saveEnabled, std::function<void()> onCopy, std::function<void()> onShare,
                                std::function<void()> onSave)
{
    ScanTextActions actions;
    auto* row = new WrapRow(8, 8);
    actions.row = row;
    actions.copy = scanButton(themed, KitIcon::copy, l10n.pdfExtractCopyAll(), names.value(0), true, std::move(onCopy));
    actions.share = scanButton(themed, KitIcon::share, l10n.signRouteShare(), names.value(1), true, std::move(onShare));
    actions.save =
        scanButton(themed, KitIcon::document, l10n.pdfExtractSaveTxt(), names.value(2), saveEnabled, std::move(onSave));
    row->addWidget(actions.copy);
    row->addWidget(actions.share);
    row->addWidget(actions.save);
    return actions;
}

QWidget* scanTextSaved(const AppLocalizations& l10n, const QString& file)
{
    DoneRequest request;
    request.outputs = {file};
    request.title = l10n.pdfExtractSaved();
    return new ResultPanel(request);
}

QWidget* scanForm(const QList<QWidget*>& children)
{
    auto* column = new QWidget;
    auto* layout = kit::column(column, {}, formGap);
    for (QWidget* child : children) {
        layout->addWidget(child);
    }
    return new AppCard(column);
}

QList<QWidget*> scanPhotoInput(QWidget* context, const QString& title, bool enabled, std::optional<QString> file,
                               std::function<void()> onChoose, std::function<void()> onTake,
                               std::function<void(QString)> onUse)
{
    Q_UNUSED(onTake)
    FileSlotOptions slot;
    // No file becomes an empty list, which is how the slot is told that it has no photo.
    slot.files = file ? QStringList{*file} : QStringList{};
    slot.onPick = std::move(onChoose);
    slot.label = title;
    slot.icon = KitIcon::upload;
    slot.enabled = enabled;
    slot.accepts = Accepts::image();
    slot.multiple = false;
    // The slot reports a list, but the screen works on one photo, so the first file is used and an
    // empty list is ignored.
    slot.onRecent = [onUse = std::move(onUse)](QStringList files) {
        if (!files.isEmpty() && onUse) {
            onUse(files.first());
        }
    };
    auto* fileSlot = new FileSlot(slot, AppScope::of(context).library());
    fileSlot->setObjectName(QStringLiteral("scanPhotoSlot"));
    fileSlot->setEnabled(enabled);
    return {fileSlot};
}

// The context is tested again after the wait because its screen may have closed meanwhile; the
// photo is then dropped and the caller gets none, the same as when no photo was taken.
QCoro::Task<std::optional<QString>> takeScanPhoto(QPointer<QWidget> context)
{
    if (!context) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> asking = AppScope::of(context).picker()->documentPhoto();
    std::optional<QString> photo = co_await std::move(asking);
    if (!context) {
        co_return std::nullopt;
    }
    co_return photo;
}

// The clipboard is filled whatever became of the context; only the confirmation needs a widget
// that is still there and visible.
void copyScanText(QPointer<QWidget> context, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    if (context && context->isVisible()) {
        showSnack(context, l10nOf(context).viewerValueCopied());
    }
}

// Shares by opening a mail draft with the text as its body. A missing launcher plugin and a
// refused open both end in the same AppException, which the caller must handle, as
// ScanToolScreen::shareText() does with its error dialog.
void shareScanText(QWidget* context, const QString& text)
{
    PluginRegistry* plugins = AppScope::of(context).plugins();
    auto* launcher = plugins ? plugins->pluginAs<UrlLauncherPlugin>(QString::fromLatin1(UrlLauncherPlugin::channel))
                             : nullptr;
    QUrl draft(QStringLiteral("mailto:"));
    QUrlQuery query;
    // Line breaks in a mailto body are written as CRLF, so "a\nb" becomes "a\r\nb" before it goes
    // into the query. The replacement works on a copy, leaving the caller's text as it was.
    query.addQueryItem(QStringLiteral("body"), QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    draft.setQuery(query);
    if (!launcher || !launcher->openUrl(draft)) {
        throw AppException(l10nOf(context).appShareFailed());
    }
}

} // namespace orvel
