/*
 * Lets the user choose a PDF, an image or several photos and has them made into one searchable
 * PDF. The chosen paths and the last result are the state that matters: the pickers, the recent
 * files and the edits of the list all end in setFiles(), which replaces the list, drops the result
 * and rebuilds. run() copies the list into a request and stores the result that comes back, and
 * sections() draws slot, buttons and panel from whatever is stored at that moment.
 */
#include "screens/ocr/searchable_pdf_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/ocr/scan_widgets.h"
#include "services/ocr/ocr_tool_runners.h"
#include "services/platform/picker_service.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/file_slot.h"

#include <QPushButton>
#include <QTimer>

namespace orvel {

SearchablePdfScreen::SearchablePdfScreen(ToolInput* input, QWidget* parent)
    : ScanToolScreen(ToolId::searchablePdf, parent)
{
    setObjectName(QStringLiteral("SearchablePdfScreen"));
    // Without a claimed file the list stays empty, and sections() then shows a slot with no files
    // and a primary button with no action behind it.
    if (const std::optional<QString> file = pdfOrImageInput(input)) {
        _files = {*file};
    }
}

QString SearchablePdfScreen::summaryOf(const SearchableResult& result, const AppLocalizations& l10n)
{
    return searchablePdfSummary(result, l10n);
}

void SearchablePdfScreen::clearResult()
{
    _result.reset();
}

void SearchablePdfScreen::setFiles(QStringList files)
{
    // The result belongs to the old files, so both change in one step; otherwise the panel could
    // offer an output made from files no longer listed.
    _busy.setState([&] {
        _files = std::move(files);
        _result.reset();
    });
    rebuild();
}

QCoro::Task<void> SearchablePdfScreen::pickOne()
{
    QPointer<SearchablePdfScreen> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->pdfOrImage();
    const std::optional<QString> picked = co_await std::move(picking);
    // The screen may be gone by the time the picker answers, so self is tested before use. An
    // answer without a file leaves the present choice and result alone.
    if (picked && self) {
        self->setFiles({*picked});
    }
}

QCoro::Task<void> SearchablePdfScreen::pickPhotos()
{
    QPointer<SearchablePdfScreen> self(this);
    QCoro::Task<QStringList> picking = AppScope::of(this).picker()->images();
    const QStringList picked = co_await std::move(picking);
    if (!picked.isEmpty() && self) {
        self->setFiles(picked);
    }
}

QCoro::Task<void> SearchablePdfScreen::run()
{
    // A start with no files, or while the screen is busy, ends here and keeps the earlier result.
    if (_files.isEmpty() || busy()) {
        co_return;
    }
    _busy.setState([&] { _result.reset(); });
    SearchablePdfRequest request;
    request.inputs = _files;
    QCoro::Task<void> running = runKeeping(&runSearchablePdf, ocrService(), std::move(request),
                                           [this](SearchableResult result) { _result = result; });
    co_await std::move(running);
}

ToolScaffoldOptions SearchablePdfScreen::sections(const AppLocalizations& l10n)
{
    const bool busy = this->busy();
    ToolScaffoldOptions o;
    o.subtitle = l10n.pdfSearchableDescription();
    o.inputs = _files;

    FileSlotOptions slot;
    slot.files = _files;
    slot.label = l10n.pdfSearchableChoose();
    slot.hint = l10n.pdfSearchableHint();
    slot.icon = KitIcon::upload;
    slot.accepts = Accepts::pdfOrImage();
    slot.enabled = !busy;
    slot.onPick = later([this] { unawaited(pickOne(), QStringLiteral("SearchablePdfScreen.pick")); });
    QPointer<SearchablePdfScreen> self(this);
    slot.onRecent = [self](QStringList files) {
        // setFiles() rebuilds the screen, and sections() makes a new FileSlot, so the change waits
        // for the event loop to let the present slot's callback return first. The same holds for
        // removing and reordering.
        QTimer::singleShot(0, self, [self, files] {
            if (self && !files.isEmpty()) {
                self->setFiles(files);
            }
        });
    };
    if (_files.size() > 1) {
        slot.onRemove = [self](int index) {
            QTimer::singleShot(0, self, [self, index] {
                // The list may have changed between the click and this call, so the index is
                // checked against the list as it is now: index 2 does nothing once only two files
                // are left.
                if (self && index >= 0 && index < self->_files.size()) {
                    QStringList files = self->_files;
                    files.removeAt(index);
                    self->setFiles(files);
                }
            });
        };
        slot.onReorder = [self](int from, int to) {
            QTimer::singleShot(0, self, [self, from, to] {
                if (self && from >= 0 && from < self->_files.size() && to >= 0 && to < self->_files.size()) {
                    QStringList files = self->_files;
                    // The file ends up at position to: moving 0 to 2 in a, b, c gives b, c, a.
                    files.move(from, to);
                    self->setFiles(files);
                }
            });
        };
    }
    _slot = new FileSlot(slot, AppScope::of(this).library());
    _slot->setObjectName(QStringLiteral("searchableSlot"));
    _slot->setEnabled(!busy);
    o.children << _slot;

    o.children << scanButton(this, KitIcon::image, l10n.pdfSearchableSeveral(), QStringLiteral("searchableSeveral"), !busy,
                             later([this] { unawaited(pickPhotos(), QStringLiteral("SearchablePdfScreen.photos")); }));

    if (_result) {
        DoneRequest request;
        request.outputs = {_result->file};
        request.message = summaryOf(*_result, l10n);
        o.children << new ResultPanel(request);
    }

    auto* limits = new KitLabel(l10n.pdfSearchableLimits(), [](const QWidget* w) {
        return kit::smallStyle(w).withColor(kit::roles(w).quiet);
    }, 4);
    limits->setObjectName(QStringLiteral("searchableLimits"));
    o.children << limits;

    std::function<void()> action;
    if (!_files.isEmpty()) {
        action = later([this] { unawaited(run(), QStringLiteral("SearchablePdfScreen.run")); });
    }
    o.primaryAction = makePrimary(AppTool::byId(ToolId::searchablePdf).title(l10n), action, KitIcon::search);
    return o;
}

} // namespace orvel
