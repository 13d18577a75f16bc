/*
 * Reads handwriting from a photo into an editable field, whose text can then be copied, shared or
 * saved. A reading sets both the field and _found, and sections() shows the field or a notice
 * accordingly. Typing normally just updates the buttons, and the screen is rebuilt only when a
 * saved note has to go. The field is made once and survives each rebuild, while the buttons are
 * replaced and must be tracked anew.
 */
#include "screens/ocr/handwriting_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/ocr/scan_widgets.h"
#include "services/ocr/ocr_tool_runners.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/notice.h"
#include "ui/kit/primary_button.h"

#include <QPushButton>

namespace orvel {

HandwritingScreen::HandwritingScreen(ToolInput* input, QWidget* parent)
    : ScanToolScreen(ToolId::handwriting, parent), _photo(input ? input->take(FileKind::image) : std::nullopt),
      _text(new ScanText(this, true, QStringLiteral("handwriting-text")))
{
    setObjectName(QStringLiteral("HandwritingScreen"));
}

// Trimmed, so a field of spaces or blank lines counts as empty for each action and for the
// buttons.
QString HandwritingScreen::text() const
{
    return _text->text().trimmed();
}

void HandwritingScreen::clearResult()
{
    _saved.reset();
}

void HandwritingScreen::use(QString file)
{
    // The field keeps its text, hidden until the next reading.
    _busy.edited([&] {
        // Clearing _found hides both the field and the "no text" notice, as neither speaks for the
        // new photo.
        _photo = file;
        _found.reset();
    });
    rebuild();
}

QCoro::Task<void> HandwritingScreen::read()
{
    QPointer<HandwritingScreen> self(this);
    std::optional<HandwritingRequest> request;
    if (_photo) {
        request = HandwritingRequest{*_photo};
    }
    // The text is put in the field whatever was found, so an earlier reading does not linger
    // there.
    return readPhoto(&runHandwriting, std::move(request), [self](HandwritingResult result) {
        self->_text->setText(result.text);
        self->_found = result.found;
    });
}

// Needs a photo, text and no running job. The edited text is saved, not the text first recognised.
QCoro::Task<void> HandwritingScreen::save()
{
    QString text = this->text();
    if (!_photo || busy() || text.isEmpty()) {
        co_return;
    }
    QCoro::Task<void> saving = saveText(std::move(text), *_photo, [this](const QString& file) { _saved = file; });
    co_await std::move(saving);
}

void HandwritingScreen::share()
{
    const QString text = this->text();
    if (!text.isEmpty()) {
        shareText(text, QStringLiteral("HandwritingScreen.share"));
    }
}

void HandwritingScreen::copy()
{
    const QString text = this->text();
    if (!text.isEmpty()) {
        copyScanText(this, text);
    }
}

// With a saved note on show the rebuild removes it and refreshes the buttons through sections().
// Otherwise the buttons are adjusted in place, which spares a rebuild at each keystroke.
void HandwritingScreen::textEdited()
{
    const bool shown = _saved.has_value();
    _busy.edited();
    if (shown) {
        rebuild();
    } else {
        enableActions();
    }
}

// The buttons exist only while the field is shown, hence the checks. Saving also has to wait for a
// running job; copying and sharing need only text.
void HandwritingScreen::enableActions()
{
    const bool hasText = !text().isEmpty();
    if (_copyButton) {
        _copyButton->setEnabled(hasText);
    }
    if (_shareButton) {
        _shareButton->setEnabled(hasText);
    }
    if (_saveButton) {
        _saveButton->setEnabled(hasText && !busy());
    }
}

ToolScaffoldOptions HandwritingScreen::sections(const AppLocalizations& l10n)
{
    ToolScaffoldOptions o;
    o.subtitle = l10n.scanHandwritingDescription();
    o.inputs = _photo ? QStringList{*_photo} : QStringList{};
    o.children << photoInput(l10n.scanHandwritingChoose(), _photo);

    auto* note = new Notice(l10n.scanHandwritingNote(), false, KitIcon::info);
    note->setObjectName(QStringLiteral("handwritingNote"));
    o.children << note;

    // Cleared first because only the branch with the field sets them again; otherwise
    // enableActions() would reach for buttons of an earlier build.
    _copyButton = nullptr;
    _shareButton = nullptr;
    _saveButton = nullptr;
    // An empty optional equals neither false nor true, so before the first reading neither this
    // notice nor the field below appears.
    if (_found == false) {
        auto* notice = new Notice(l10n.scanNoText(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("handwritingNoText"));
        o.children << notice;
    }
    if (_found == true) {
        ScanFieldOptions field;
        field.label = l10n.scanTextLabel();
        field.lines = 8;
        field.onChanged = [this] { textEdited(); };
        o.children << scanForm({new ScanField(_text, field)});
        const ScanTextActions actions =
            scanTextActions(this, l10n,
                            {QStringLiteral("handwriting-copy"), QStringLiteral("handwriting-share"),
                             QStringLiteral("handwriting-save")},
                            true, later([this] { copy(); }), later([this] { share(); }),
                            later([this] { unawaited(save(), QStringLiteral("HandwritingScreen.save")); }));
        _copyButton = actions.copy;
        _shareButton = actions.share;
        _saveButton = actions.save;
        o.children << actions.row;
        // The row was made with its actions enabled, so the real state is set here, once the three
        // buttons are known.
        enableActions();
    }

    if (_saved) {
        o.children << scanTextSaved(l10n, *_saved);
    }

    std::function<void()> action;
    if (_photo) {
        action = later([this] { unawaited(read(), QStringLiteral("HandwritingScreen.read")); });
    }
    o.primaryAction = makePrimary(l10n.scanHandwritingRead(), action, KitIcon::pen);
    return o;
}

} // namespace orvel
