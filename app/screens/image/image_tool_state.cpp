/*
 * Keeps an image tool's selection and result as plain members and builds the page anew from them
 * when they change. A change of files passes through setFiles() and edited(), where
 * selectionChanged() lets the screen react, and ends in rebuild(). A run goes from pressRun() to
 * the screen's run(), which can hand an operation to runTool(); its result comes back through
 * takeResult() and showResult(). BusyState sits between both paths, and the frame decides whether
 * a page can be built at the moment.
 */
#include "screens/image/image_tool_state.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QEvent>

#include <utility>

namespace orvel {

namespace {

// A one-image tool takes a single image from the input, the others take the whole list. Without an
// input the selection starts empty.
QStringList handedOver(ToolInput* input, ImageToolState::Picking picking)
{
    if (!input) {
        return {};
    }
    if (picking == ImageToolState::Picking::one) {
        const std::optional<QString> file = input->take(FileKind::image);
        return file ? QStringList{*file} : QStringList{};
    }
    return input->takeAll(FileKind::image);
}

} // namespace

// The handed-over files go straight into _files. selectionChanged() is not called for them, as a
// virtual call from here would not reach the subclass, so a screen that must react to a hand-over
// has to do it itself.
ImageToolState::ImageToolState(ToolId tool, Picking picking, ToolInput* input, QWidget* parent)
    : QWidget(parent), _tool(tool), _picking(picking), _busy(this, [this] {
          BusyState::Hooks h;
          // Goes through the virtual clearResult(), so a screen's override also runs when
          // BusyState drops the result.
          h.clearResult = [this] { clearResult(); };
          return h;
      }()),
      _files(handedOver(input, picking)), _frame(this)
{
    connect(&_busy, &BusyState::busyChanged, this, &ImageToolState::onBusyChanged);
}

ImageToolState::~ImageToolState()
{
    // Done in the destructor body, while the members the page was built from still exist.
    _frame.tearDown();
}

std::optional<QString> ImageToolState::file() const
{
    return _files.isEmpty() ? std::nullopt : std::optional<QString>(_files.first());
}

ToolScaffold* ImageToolState::scaffold() const
{
    return _frame.scaffold();
}

PrimaryButton* ImageToolState::primaryButton() const
{
    return _button;
}

FileSlot* ImageToolState::fileSlot() const
{
    return _slot;
}

const AppLocalizations& ImageToolState::texts() const
{
    return l10nOf(this);
}

AppServices& ImageToolState::services() const
{
    return AppScope::of(this);
}

std::optional<QString> ImageToolState::resultNote() const
{
    // The note is stored as a function of the catalogue, not as text, so a rebuild after a change
    // of language words it anew.
    return _note ? std::optional<QString>(_note(texts())) : std::nullopt;
}

void ImageToolState::clearResult()
{
    // Checked before the outputs are emptied. An edit with no result on screen causes no rebuild
    // here.
    const bool shown = !_outputs.isEmpty();
    _outputs.clear();
    _note = nullptr;
    _zipName.reset();
    if (shown) {
        rebuild();
    }
}

void ImageToolState::edited(const std::function<void()>& change)
{
    _busy.edited(change);
    refreshOptions();
}

void ImageToolState::setFiles(QStringList files)
{
    // The list is replaced before selectionChanged() runs, so an override that calls file() sees
    // the new choice. The rebuild afterwards is still needed, because clearResult() rebuilds only
    // if a result was shown.
    edited([this, &files] {
        _files = std::move(files);
        selectionChanged();
    });
    rebuild();
}

void ImageToolState::remakeOptions()
{
    // With the kept controls dropped, the rebuild has to call buildOptions() again.
    if (_frame.dropOptions()) {
        rebuild();
    }
}

void ImageToolState::takeFiles(QStringList files)
{
    // An empty list means nothing was chosen and leaves the selection and any result as they are.
    if (files.isEmpty()) {
        return;
    }
    switch (_picking) {
    case Picking::one:
        setFiles({files.first()});
        break;
    case Picking::replace:
        setFiles(std::move(files));
        break;
    case Picking::append:
        // Duplicates are kept: [a, b] plus [b, c] gives [a, b, b, c].
        setFiles(_files + files);
        break;
    }
}

void ImageToolState::removeFile(int index)
{
    if (index < 0 || index >= _files.size()) {
        return;
    }
    // The change is made on a copy, so _files stays untouched until setFiles() replaces it inside
    // an edit.
    QStringList next = _files;
    next.removeAt(index);
    setFiles(std::move(next));
}

void ImageToolState::moveFile(int from, int to)
{
    if (from < 0 || from >= _files.size()) {
        return;
    }
    QStringList next = _files;
    const QString moved = next.takeAt(from);
    // The limit is the size after the removal. In [a, b, c, d], moving 0 to 2 leaves [b, c, d] and
    // gives [b, c, a, d]; a target of 9 is clamped to 3, the end.
    next.insert(std::clamp(to, 0, int(next.size())), moved);
    setFiles(std::move(next));
}

QCoro::Task<void> ImageToolState::pick()
{
    // The screen can be destroyed while the picker is open, so no member is touched after the wait
    // until self has been checked. A cancelled pick leaves the list empty and changes nothing.
    QPointer<ImageToolState> self(this);
    PickerService* picker = services().picker();
    QStringList picked;
    if (_picking == Picking::one) {
        QCoro::Task<std::optional<QString>> picking = picker->image();
        const std::optional<QString> one = co_await std::move(picking);
        if (one) {
            picked << *one;
        }
    } else {
        QCoro::Task<QStringList> picking = picker->images();
        picked = co_await std::move(picking);
    }
    if (self && !picked.isEmpty()) {
        self->takeFiles(picked);
    }
}

void ImageToolState::pressRun()
{
    // Checked again at the press, since the button's action dates from the last rebuild and the
    // state may have moved on.
    if (canRun() && !busy()) {
        run();
    }
}

QCoro::Task<bool> ImageToolState::runJob(BusyState::ContextWork work)
{
    return _busy.runBusyInContext(std::move(work));
}

QCoro::Task<bool> ImageToolState::runTool(Operation operation, std::optional<QString> zipName)
{
    QPointer<ImageToolState> self(this);
    // Shared by the job, which fills it, and by done, which reads it. The job therefore needs no
    // pointer to the screen, and the result outlives whichever side ends first.
    auto result = std::make_shared<ToolResult>();
    BusyState::ContextWork work = [operation, result](JobContext context) {
        return ImageToolState::work(operation, result, std::move(context));
    };
    std::function<void()> done = [self, result, zipName] {
        if (self) {
            self->takeResult(*result, zipName);
        }
    };
    QCoro::Task<bool> running = _busy.runBusyInContext(std::move(work), std::move(done));
    const bool completed = co_await std::move(running);
    co_return completed;
}

// Static, with its arguments taken by value, so the coroutine keeps all it needs in its own frame
// and can't reach the screen.
JobTask<void> ImageToolState::work(Operation operation, std::shared_ptr<ToolResult> result, JobContext context)
{
    JobTask<ToolResult> running = operation(context);
    ToolResult given = co_await std::move(running);
    // Has to come before given is moved from, or the summary could already be empty.
    context.setSummary(given.summary);
    *result = std::move(given);
}

void ImageToolState::takeResult(const ToolResult& result, std::optional<QString> zipName)
{
    showResult(result.files, result.summary, std::move(zipName));
}

void ImageToolState::showResult(QStringList outputs, JobPhrase note, std::optional<QString> zipName)
{
    // The function captures the parameters by reference and moves out of them, so it must run at
    // most once and before showResult() returns.
    _busy.setState([&] {
        _outputs = std::move(outputs);
        _note = std::move(note);
        _zipName = std::move(zipName);
    });
    refreshOptions();
    rebuild();
}

void ImageToolState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _frame.shown([this] { rebuild(); });
}

void ImageToolState::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { rebuild(); });
}

void ImageToolState::onBusyChanged(bool busy)
{
    refreshOptions();
    // The button's busy label and the slot's state follow the frame. A run
    // ends after its result was built, with the slot's and the app bar's
    // controls disabled for the run: the end builds them again enabled.
    if (!busy || busyLabel(texts()) || !_button) {
        rebuild();
        return;
    }
    // A run that starts without a busy label changes no text, so the existing button and slot are
    // updated in place instead of building a new page.
    _button->setBusy(busy);
    if (_slot) {
        _slot->setEnabled(!busy);
    }
}

// Takes the old page down, gathers the sections in the order slot, options, result, and mounts a
// new scaffold. The callbacks hold a guarded pointer and do nothing once the screen is gone.
void ImageToolState::rebuild()
{
    // Built only while shown: the services, the theme and the catalogue are
    // the window's. A hidden screen builds when it is shown again.
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& app = services();
    const AppLocalizations& l10n = texts();
    const AppTool tool = AppTool::byId(_tool);
    // Kept from the old page and handed to the new one as dismissedResult below.
    const std::optional<QString> dismissed = _frame.takeDown();

    QPointer<ImageToolState> self(this);
    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    o.subtitle = subtitle(l10n);
    if (previewsFiles()) {
        o.inputs = _files;
    }
    if (showsSlot()) {
        const SlotTexts texts = slotTexts(l10n);
        FileSlotOptions slot;
        slot.files = _files;
        slot.onPick = [self] {
            if (self) {
                unawaited(self->pick(), QStringLiteral("ImageToolState.pick"));
            }
        };
        slot.label = texts.label;
        slot.hint = texts.hint;
        slot.icon = texts.icon;
        slot.enabled = !busy();
        slot.accepts = Accepts::image();
        slot.multiple = _picking != Picking::one;
        slot.onRecent = [self](QStringList files) {
            if (self) {
                self->takeFiles(std::move(files));
            }
        };
        slot.onRemove = [self](int index) {
            if (self) {
                self->removeFile(index);
            }
        };
        // A tool without reordering leaves this callback unset.
        if (reorderable()) {
            slot.onReorder = [self](int from, int to) {
                if (self) {
                    self->moveFile(from, to);
                }
            };
        }
        _slot = new FileSlot(slot, app.library());
        _slot->setEnabled(!busy());
        o.children << _slot;
    }
    if (showsOptions()) {
        const QList<QWidget*>& options = _frame.options([this] { return buildOptions(); });
        // Shown first and refreshed afterwards, so a control that refreshOptions() hides is not
        // made visible again.
        for (QWidget* option : options) {
            option->show();
        }
        o.children += options;
        refreshOptions();
    }
    o.previewIndex = previewSection();
    o.narrowPage = narrowPage();
    o.actions = appBarActions();
    if (!_outputs.isEmpty()) {
        DoneRequest request;
        request.outputs = _outputs;
        request.message = resultNote();
        request.zipName = _zipName;
        request.nextTools = offersNextTools();
        o.children << new ResultPanel(request);
    }
    std::function<void()> action;
    // Without canRun() the button gets an empty action. A screen whose condition changes must call
    // rebuild() for the button to follow, as the privacy screen does once its facts are stored.
    if (canRun()) {
        action = [self] {
            if (self) {
                self->pressRun();
            }
        };
    }
    // The busy state is passed in because a rebuild can happen in the middle of a run.
    _button = new PrimaryButton(actionLabel(l10n), action, actionIcon(), busy(), busyLabel(l10n));
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    _frame.mount(std::move(o), {app.jobs(), app.pdf(), app.storage()});
}

} // namespace orvel
