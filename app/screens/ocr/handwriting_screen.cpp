#include "screens/ocr/handwriting_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/ocr/scan_widgets.h"
#include "services/ocr/ocr_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/notice.h"
#include "ui/kit/primary_button.h"

#include <QPushButton>
#include <QTimer>

namespace orvel {

HandwritingScreen::HandwritingScreen(ToolInput* input, QWidget* parent)
    : ScanToolScreen(ToolId::handwriting, parent), _photo(input ? input->take(FileKind::image) : std::nullopt),
      _text(new ScanText(this, true, QStringLiteral("handwriting-text")))
{
    setObjectName(QStringLiteral("HandwritingScreen"));
}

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
        _photo = file;
        _found.reset();
    });
    rebuild();
}

QCoro::Task<void> HandwritingScreen::choose()
{
    return chooseImage();
}

QCoro::Task<void> HandwritingScreen::take()
{
    return takePhoto();
}

QCoro::Task<void> HandwritingScreen::read()
{
    if (!_photo || busy()) {
        co_return;
    }
    _busy.edited();
    rebuild();
    QPointer<HandwritingScreen> self(this);
    OcrService* ocr = AppScope::of(this).ocr();
    const QString photo = *_photo;
    BusyState::Work work = [self, ocr, photo] { return HandwritingScreen::readJob(self, ocr, photo); };
    QCoro::Task<bool> running = _busy.runBusy(std::move(work));
    co_await std::move(running);
}

JobTask<void> HandwritingScreen::readJob(QPointer<HandwritingScreen> self, OcrService* ocr, QString photo)
{
    JobTask<OcrResult> reading = ocr->recognize(photo);
    const OcrResult result = co_await std::move(reading);
    if (self) {
        self->_busy.setState([&] {
            self->_text->setText(result.text());
            self->_found = !result.isEmpty();
        });
        self->rebuild();
    }
}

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
    const bool busy = this->busy();
    ToolScaffoldOptions o;
    o.subtitle = l10n.scanHandwritingDescription();
    o.inputs = _photo ? QStringList{*_photo} : QStringList{};
    QPointer<HandwritingScreen> self(this);
    o.children << scanPhotoInput(
        this, l10n.scanHandwritingChoose(), !busy, _photo,
        later([this] { unawaited(choose(), QStringLiteral("HandwritingScreen.choose")); }),
        later([this] { unawaited(take(), QStringLiteral("HandwritingScreen.take")); }), [self](QString file) {
            QTimer::singleShot(0, self, [self, file] {
                if (self) {
                    self->use(file);
                }
            });
        });

    auto* note = new Notice(l10n.scanHandwritingNote(), false, KitIcon::info);
    note->setObjectName(QStringLiteral("handwritingNote"));
    o.children << note;

    _copyButton = nullptr;
    _shareButton = nullptr;
    _saveButton = nullptr;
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
        auto* row = new WrapRow(8, 8);
        _copyButton = scanButton(this, KitIcon::copy, l10n.pdfExtractCopyAll(), QStringLiteral("handwriting-copy"), true,
                                 later([this] { copy(); }));
        _shareButton = scanButton(this, KitIcon::share, l10n.signRouteShare(), QStringLiteral("handwriting-share"), true,
                                  later([this] { share(); }));
        _saveButton = scanButton(this, KitIcon::document, l10n.pdfExtractSaveTxt(), QStringLiteral("handwriting-save"),
                                 true, later([this] { unawaited(save(), QStringLiteral("HandwritingScreen.save")); }));
        row->addWidget(_copyButton);
        row->addWidget(_shareButton);
        row->addWidget(_saveButton);
        o.children << row;
        enableActions();
    }

    if (_saved) {
        DoneRequest request;
        request.outputs = {*_saved};
        request.title = l10n.pdfExtractSaved();
        o.children << new ResultPanel(request);
    }

    std::function<void()> action;
    if (_photo) {
        action = later([this] { unawaited(read(), QStringLiteral("HandwritingScreen.read")); });
    }
    o.primaryAction = makePrimary(l10n.scanHandwritingRead(), action, KitIcon::pen);
    return o;
}

} // namespace orvel
