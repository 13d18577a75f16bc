/*
 * Takes one PDF from the file slot to a shown result. A file reaches _file in the constructor or
 * through takeFile, and a run then goes through validate, the password question, capture and
 * operation in that order. The job gets only a copied Operation and a shared ToolResult, so the
 * wrapper around it holds no pointer to the screen. takeResult brings the outcome back into the
 * members, and rebuild draws the slot, options, result panel and button from what those members
 * hold at that moment.
 */
#include "screens/pdf/single_pdf_tool_state.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/jobs/job_context.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/ask_pdf_passwords.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QEvent>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace orvel {

// The initialisation order counts: _handedOver reads pending() before _file calls take(), so the
// list still holds what was handed over. hooks() runs before both are set, which works because it
// only stores lambdas and reads neither itself.
SinglePdfToolState::SinglePdfToolState(ToolId tool, ActionLabel action, ToolInput* input, QWidget* parent)
    : QWidget(parent), _tool(tool), _action(action), _busy(this, hooks()),
      _handedOver(input ? input->pending() : QStringList()), _file(input ? input->take(FileKind::pdf) : std::nullopt),
      _frame(this)
{
    if (_file) {
        _handedOver.clear();
    }
    connect(&_busy, &BusyState::busyChanged, this, &SinglePdfToolState::onBusyChanged);
}

SinglePdfToolState::~SinglePdfToolState()
{
    // The option controls belong to the screen, not to the scaffold they are
    // shown in; both go before the BusyState member hands a running job over.
    _frame.tearDown();
}

ToolScaffold* SinglePdfToolState::scaffold() const
{
    return _frame.scaffold();
}

PrimaryButton* SinglePdfToolState::primaryButton() const
{
    return _button;
}

FileSlot* SinglePdfToolState::fileSlot() const
{
    return _slot;
}

// The lambdas read _file and the catalogue when they are called, so a title or subtitle fits the
// language and the input of that moment.
BusyState::Hooks SinglePdfToolState::hooks()
{
    BusyState::Hooks h;
    h.busyTitle = [this] { return AppTool::byId(toolId()).title(*currentL10n()); };
    h.busySubtitle = [this]() -> std::optional<QString> {
        return _file ? std::optional<QString>(QFileInfo(*_file).fileName()) : std::nullopt;
    };
    h.busyInputs = [this] { return _file ? QStringList{*_file} : QStringList{}; };
    h.clearResult = [this] { clearResult(); };
    return h;
}

const AppLocalizations& SinglePdfToolState::texts() const
{
    return l10nOf(this);
}

QString SinglePdfToolState::actionLabel() const
{
    // _action points to a catalogue method, so the label is looked up again in the current
    // language at each call. The outer parentheses are needed because a call binds tighter than .*
    // does.
    return (texts().*_action)();
}

QString SinglePdfToolState::toolTitle() const
{
    return AppTool::byId(toolId()).title(*currentL10n());
}

QString SinglePdfToolState::zipNameOf(const QString& title)
{
    QString name = l10n::lowerCaseIn(currentL10n()->localeCode(), title);
    // Each blank gives its own dash: "rotate pdf" becomes "rotate-pdf", and two blanks in a row
    // become two dashes.
    for (QChar& c : name) {
        if (c.isSpace()) {
            c = QLatin1Char('-');
        }
    }
    return name;
}

std::optional<QString> SinglePdfToolState::summary() const
{
    // The summary is kept as a function of the catalogue, not as text, so an old result reads
    // correctly after a change of language.
    return _summary ? std::optional<QString>(_summary(texts())) : std::nullopt;
}

void SinglePdfToolState::clearResult()
{
    // Noted before the lists are emptied. Edits without a shown result skip the rebuild, so typing
    // in an option field does not remake the frame at every key.
    const bool shown = !_outputs.isEmpty();
    _outputs.clear();
    _summary = nullptr;
    _warnings.clear();
    if (shown) {
        rebuild();
    }
}

void SinglePdfToolState::edited(const std::function<void()>& change)
{
    _busy.edited(change);
}

void SinglePdfToolState::takeFile(QString file)
{
    edited([this, &file] {
        _file = file;
        // Needed even with no result on screen: clearResult rebuilds only when one was shown,
        // while a new file must always appear in the slot and bring in the options.
        rebuild();
    });
}

QCoro::Task<void> SinglePdfToolState::pick()
{
    // The screen can be destroyed while the picker is open, so after the co_await it is reached
    // only through this pointer.
    QPointer<SinglePdfToolState> self(this);
    PickerService* picker = AppScope::of(this).picker();
    QCoro::Task<std::optional<QString>> picking = picker->pdf();
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked || !self) {
        co_return;
    }
    // A true answer means the file was refused; the former input and its result then stay as they
    // are.
    if (!refuseWrongKind(self, {*picked}, Accepts::pdf(), self->texts().pdfRotateChoosePdf())) {
        self->takeFile(*picked);
    }
}

std::function<void()> SinglePdfToolState::run()
{
    return [this] { unawaited(runSequence(), QStringLiteral("SinglePdfToolState.run")); };
}

void SinglePdfToolState::pressRun()
{
    if (_file && !busy()) {
        run()();
    }
}

QCoro::Task<void> SinglePdfToolState::runSequence()
{
    // Checked before anything is awaited, so options that cannot run never lead to a password
    // question.
    if (const std::optional<QString> message = validate()) {
        showSnack(this, *message);
        co_return;
    }
    if (!_file) {
        co_return;
    }
    QPointer<SinglePdfToolState> self(this);
    const QString file = *_file;
    QMap<QString, QString> passwords;
    if (asksForPassword()) {
        // A second press during a check or a job must not open another password question.
        if (busy()) {
            co_return;
        }
        // BusyState knows nothing of the password question, so the flag makes busy() true and the
        // controls are updated by hand.
        _checkingInput = true;
        onBusyChanged(true);
        QCoro::Task<std::optional<QMap<QString, QString>>> asking = askPdfPasswords(this, {file});
        const std::optional<QMap<QString, QString>> given = co_await std::move(asking);
        if (!self) {
            co_return;
        }
        // Cleared before busy() is asked below; left set, it would make busy() true and every run
        // would end here.
        _checkingInput = false;
        // Cancelled, or the input changed or a run started meanwhile.
        if (!given || _file != file || busy()) {
            // busy() and not false: a job started meanwhile must keep the controls blocked.
            onBusyChanged(busy());
            co_return;
        }
        passwords = *given;
    }
    // operation may read what capture stores. The split screen, for one, puts its captured page
    // count in the request, and the reverse order would send the count of the run before.
    capture();
    // The request is made here, once: the job runs it as it stands now.
    const Operation operation = this->operation(file, passwords);
    // Shared by the work, which fills it, and by done, which reads it afterwards, so it lives
    // until both have let go of it.
    auto result = std::make_shared<ToolResult>();
    BusyState::ContextWork work = [operation, result](JobContext context) {
        return SinglePdfToolState::work(operation, result, std::move(context));
    };
    // A screen covered by another page still takes its result; a closed one does not.
    std::function<void()> done = [self, result] {
        if (self) {
            self->takeResult(*result);
        }
    };
    // BusyState reports failures itself; whether the run completed is not needed here.
    QCoro::Task<bool> running = _busy.runBusyInContext(std::move(work), std::move(done));
    co_await std::move(running);
}

// Static, with its parameters taken by value: the coroutine frame owns them across the co_await,
// whatever becomes of the screen or of the lambda that called it.
JobTask<void> SinglePdfToolState::work(Operation operation, std::shared_ptr<ToolResult> result, JobContext context)
{
    JobTask<ToolResult> running = operation(context);
    ToolResult given = co_await std::move(running);
    // Must come before the move below, which may leave given.summary empty.
    context.setSummary(given.summary);
    *result = std::move(given);
}

void SinglePdfToolState::takeResult(const ToolResult& result)
{
    _outputs = result.files;
    _summary = result.summary;
    _warnings = result.warnings;
    rebuild();
}

PdfService* SinglePdfToolState::pdf() const
{
    return AppScope::of(this).pdf();
}

void SinglePdfToolState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _frame.shown([this] { rebuild(); });
    // A file of another kind handed over by the launcher is refused at once.
    if (!_handedOver.isEmpty()) {
        // Emptied as it is read, because a show event comes each time the screen is shown again
        // and the notice belongs to the first one.
        const QStringList refused = std::exchange(_handedOver, {});
        refuseWrongKind(this, refused, Accepts::pdf(), texts().pdfRotateChoosePdf());
    }
}

void SinglePdfToolState::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new language: the frame and the option controls are made again from
    // what the screen keeps (the file, the options' values, the result).
    _frame.changed(event, [this] { rebuild(); });
}

void SinglePdfToolState::onBusyChanged(bool busy)
{
    // Both pointers are null until the first build. The controls are changed in place here, so a
    // job's start or end needs no rebuild.
    if (_button) {
        _button->setBusy(busy);
    }
    if (_slot) {
        _slot->setEnabled(!busy);
    }
}

void SinglePdfToolState::rebuild()
{
    // Built only while shown: the services, the theme and the catalogue are
    // the window's, and a page being closed has none. A hidden screen builds
    // when it is shown again.
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = texts();
    const QString title = AppTool::byId(toolId()).title(l10n);
    // A dismissal of the result panel is known to the old scaffold only; it is read here and given
    // to the new one through dismissedResult.
    const std::optional<QString> dismissed = _frame.takeDown();

    FileSlotOptions slot;
    slot.files = _file ? QStringList{*_file} : QStringList{};
    QPointer<SinglePdfToolState> self(this);
    slot.onPick = [self] {
        if (self) {
            unawaited(self->pick(), QStringLiteral("SinglePdfToolState.pick"));
        }
    };
    slot.label = l10n.pdfRotateChoosePdf();
    slot.hint = l10n.pdfSingleUntouched();
    slot.icon = KitIcon::upload;
    slot.enabled = !busy();
    slot.accepts = Accepts::pdf();
    slot.onRecent = [self](QStringList files) {
        if (self && !files.isEmpty()) {
            self->takeFile(files.first());
        }
    };
    slot.multiple = false;
    _slot = new FileSlot(slot, services.library());
    _slot->setEnabled(!busy());

    ToolScaffoldOptions o;
    o.title = title;
    o.tool = AppTool::byId(toolId());
    o.inputs = slot.files;
    o.children = {_slot};
    if (_file) {
        o.children += _frame.options([this] { return buildOptions(); });
    }
    if (!_outputs.isEmpty()) {
        DoneRequest request;
        request.outputs = _outputs;
        request.message = _summary ? std::optional<QString>(_summary(l10n)) : std::nullopt;
        request.warnings = _warnings;
        request.zipName = zipNameOf(toolTitle());
        o.children << new ResultPanel(request);
    }
    std::function<void()> action;
    // Without a file the function stays empty and the button has nothing to run. run() is called
    // at the press, so a subclass's override takes effect.
    if (_file) {
        action = [self] {
            if (self) {
                self->run()();
            }
        };
    }
    // The busy state is passed in because a button made during a job has missed the busyChanged
    // signal that announced it.
    _button = new PrimaryButton(actionLabel(), action, KitIcon::arrowForward, busy());
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    _frame.mount(std::move(o), {services.jobs(), services.pdf(), services.storage()});
}

} // namespace orvel
