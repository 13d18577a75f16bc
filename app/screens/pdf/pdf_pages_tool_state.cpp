/*
 * Takes a PDF tool screen from the files handed over at creation, through picking and opening one,
 * to the file its job makes. Input comes from the constructor, the picker or the slot's recent
 * files and ends in the subclass's open(); a finished job ends in fileMade(), which asks for a
 * rebuild. A rebuild runs takeDown() and then mount(), with the scroll positions held in _scroll
 * between the two. Coroutines here look at a QPointer or a token after each wait, since the screen
 * may be gone or may have moved on to another file.
 */
#include "screens/pdf/pdf_pages_tool_state.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QEvent>
#include <QTimer>

#include <utility>

namespace orvel {

// Members initialise in declaration order, so pending() is read before take() claims the PDF.
// hooks() runs during construction too and only stores lambdas; the virtual functions named in
// them are not called there.
PdfPagesToolState::PdfPagesToolState(ToolInput* input, QWidget* parent, Handed handed)
    : QWidget(parent), _busy(this, hooks()), _handedOver(input ? input->pending() : QStringList()),
      _handed(input && handed != Handed::own ? input->take(FileKind::pdf) : std::nullopt),
      _openOnShow(handed == Handed::openOnShow), _frame(this)
{
    // Once a PDF was taken, the other files handed over with it get no refusal notice.
    if (_handed) {
        _handedOver.clear();
    }
    connect(&_busy, &BusyState::busyChanged, this, [this](bool busy) { busyChanged(busy); });
}

PdfPagesToolState::~PdfPagesToolState()
{
    _frame.tearDown();
}

BusyState::Hooks PdfPagesToolState::hooks()
{
    BusyState::Hooks h;
    h.busyInputs = [this] { return busyInputs(); };
    h.busySubtitle = [this] { return busySubtitle(); };
    h.clearResult = [this] {
        // Dropped before the subclass's clearResult(), so an override already finds madeFile()
        // empty.
        _made.reset();
        clearResult();
    };
    return h;
}

QString PdfPagesToolState::chooseLabel() const
{
    return l10nOf(this).pdfRotateChoosePdf();
}

void PdfPagesToolState::fileMade(QString output)
{
    _made = std::move(output);
    rebuild();
}

void PdfPagesToolState::busyChanged(bool)
{
    rebuild();
}

void PdfPagesToolState::later(std::function<void()> act)
{
    QPointer<PdfPagesToolState> self(this);
    // With this as the timer's context, Qt drops the call when the screen is destroyed first,
    // which is why act may capture a bare this.
    QTimer::singleShot(0, this, [self, act = std::move(act)] {
        if (self) {
            act();
        }
    });
}

QCoro::Task<void> PdfPagesToolState::pick()
{
    return pickWith([this](QString file) { return open(std::move(file)); }, chooseLabel());
}

QCoro::Task<void> PdfPagesToolState::pickWith(Opener opener, QString refusal)
{
    QPointer<PdfPagesToolState> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->pdf();
    const std::optional<QString> picked = co_await std::move(picking);
    // The opener may hold a bare this, so it must not be called once self is null. A cancelled
    // picker ends here as well.
    if (!picked || !self) {
        co_return;
    }
    if (!refuseWrongKind(self, {*picked}, Accepts::pdf(), refusal)) {
        co_await opener(*picked);
    }
}

FileSlot* PdfPagesToolState::makeFileSlot(FileSlotOptions slot, Opener opener)
{
    if (slot.label.isEmpty()) {
        slot.label = chooseLabel();
    }
    if (!opener) {
        opener = [this](QString file) { return open(std::move(file)); };
    }
    // The label is copied now as the notice for a refused file, because slot is moved away below.
    slot.onPick = [this, opener, refusal = slot.label] {
        later([this, opener, refusal] {
            unawaited(pickWith(opener, refusal), QStringLiteral("PdfPagesToolState.pick"));
        });
    };
    slot.onRecent = [this, opener](QStringList files) {
        if (!files.isEmpty()) {
            later(
                [opener, file = files.first()] { unawaited(opener(file), QStringLiteral("PdfPagesToolState.open")); });
        }
    };
    slot.accepts = Accepts::pdf();
    slot.multiple = false;
    return placeFileSlot(std::move(slot));
}

FileSlot* PdfPagesToolState::placeFileSlot(FileSlotOptions slot)
{
    // Read before the move, which leaves slot's fields unspecified.
    const bool enabled = slot.enabled;
    _slot = new FileSlot(std::move(slot), AppScope::of(this).library());
    _slot->setEnabled(enabled);
    return _slot;
}

std::optional<QString> PdfPagesToolState::takeDown()
{
    // The positions are taken while the scaffold still stands; _slot goes null so that fileSlot()
    // gives nothing until a build makes a new one.
    _scroll = KeptScroll::take(_frame.scaffold());
    _slot = nullptr;
    return _frame.takeDown(true);
}

void PdfPagesToolState::mount(ToolScaffoldOptions options, PrimaryButton* button, std::optional<QString> dismissed)
{
    AppServices& services = AppScope::of(this);
    _button = button;
    options.primaryAction = button;
    options.dismissedResult = std::move(dismissed);
    _frame.mount(std::move(options), {services.jobs(), services.pdf(), services.storage()});
    // The exchange empties _scroll, so one set of positions is restored once.
    std::exchange(_scroll, {}).restore(_frame.scaffold());
}

QCoro::Task<std::optional<OpenedReader>> PdfPagesToolState::openPages(QString file)
{
    // Opening A takes token 1 and opening B token 2; when A answers late it finds 2, drops its
    // reader and gives nothing.
    const int token = ++_openToken;
    QPointer<PdfPagesToolState> self(this);
    QCoro::Task<OpenedReader> opening = openReaderOf(AppScope::of(this).pdf(), std::move(file));
    OpenedReader opened = co_await std::move(opening);
    if (!self || self->_openToken != token) {
        dropLateReader(std::move(opened.reader), QStringLiteral("PdfPagesToolState.dispose"));
        co_return std::nullopt;
    }
    co_return opened;
}

PdfService* PdfPagesToolState::pdfService() const
{
    return AppScope::of(this).pdf();
}

QCoro::Task<void> PdfPagesToolState::runMaking(Making making)
{
    // The keep callback holds this pointer instead of the screen, so a job that outlives the
    // screen delivers its file to nobody.
    QPointer<PdfPagesToolState> self(this);
    std::function<void(PagesToolResult)> keep = [self](PagesToolResult made) {
        if (self) {
            self->fileMade(made.file);
        }
    };
    QCoro::Task<bool> running = busyState().runKeeping<PagesToolResult>(std::move(making), std::move(keep));
    co_await std::move(running);
}

void PdfPagesToolState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _frame.shown([this] { rebuild(); });
    // A file of another kind handed over by the launcher is refused at once.
    if (!_handedOver.isEmpty()) {
        // Emptied before the notice, so a second show does not refuse the same files again.
        const QStringList refused = std::exchange(_handedOver, {});
        refuseWrongKind(this, refused, accepts(), chooseLabel());
    }
    // The exchange comes first in the condition: the first show uses up the chance to open, even
    // when there is nothing to open then.
    if (!std::exchange(_started, true) && _openOnShow && _handed) {
        // After the first frame, as the launcher's screens take their input.
        later([this, file = *_handed] { unawaited(open(file), QStringLiteral("PdfPagesToolState.open")); });
    }
}

void PdfPagesToolState::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { restyle(); });
}

} // namespace orvel
