/*
 * One screen serves all the quick PDF tools; the tool's definition decides what it accepts, says
 * and asks. Files come handed over at construction, from the picker or from the file slot, and
 * each change of the inputs goes through the busy state and ends in rebuild(), which makes the
 * widgets anew from the fields. start() collects passwords, asks the tool's question, then runs a
 * request fixed at that moment. Its outcome is stored, and sections() turns it into detail rows
 * and a result panel.
 */
#include "screens/pdf/quick_pdf_tool_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/jobs/job_context.h"
#include "services/pdf/quick_pdf_runners.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/ask_pdf_passwords.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/info_row.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QFileInfo>

#include <utility>

namespace orvel {

namespace {

// The zip name of the done sheet: the title in lower case, blanks as "-".
QString archiveNameOf(const QString& title)
{
    // "PDF to Images" becomes "pdf-to-images"; each blank is replaced by itself, so two in a row
    // give two hyphens.
    QString name = kit::lowerCased(nullptr, title);
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return name;
}

QString slotLabel(QuickPdfInput input, const AppLocalizations& l10n)
{
    switch (input) {
    case QuickPdfInput::pdf:
        return l10n.pdfRotateChoosePdf();
    case QuickPdfInput::pdfs:
        return l10n.pdfQuickChoosePdfs();
    case QuickPdfInput::images:
        return l10n.imgChooseImages();
    case QuickPdfInput::docx:
        return l10n.pdfQuickChooseWord();
    case QuickPdfInput::xlsx:
        return l10n.pdfQuickChooseExcel();
    case QuickPdfInput::pptx:
        return l10n.pdfQuickChoosePowerPoint();
    }
    return {};
}

// The default branch serves the three office kinds, for example docx as ".docx". A new kind that
// is not an office one needs its own case, as its extension would be empty.
Accepts acceptsOf(QuickPdfInput input)
{
    switch (input) {
    case QuickPdfInput::pdf:
    case QuickPdfInput::pdfs:
        return Accepts::pdf();
    case QuickPdfInput::images:
        return Accepts::image();
    default:
        return Accepts::office(QLatin1Char('.') + QuickPdfToolDefinition::officeExtension(input));
    }
}

// Compares in lower case, so "Report.DOCX" counts as docx, and with the dot, so a file named
// "mydocx" does not.
bool matchesOffice(QuickPdfInput input, const QString& file)
{
    return file.toLower().endsWith(QLatin1Char('.') + QuickPdfToolDefinition::officeExtension(input));
}

} // namespace

// initialInputs() reads _definition, so _definition has to be declared before _inputs in the
// class: members are initialised in the order of their declaration, whatever the order written
// here.
QuickPdfToolScreen::QuickPdfToolScreen(AppTool tool, ToolInput* input, QWidget* parent)
    : PdfPagesToolState(input, parent, Handed::own), _tool(tool), _definition(QuickPdfToolDefinition::forTool(tool.id)),
      _inputs(initialInputs(input))
{
    if (!_inputs.isEmpty()) {
        tookHandedOver();
    }
    setObjectName(QStringLiteral("QuickPdfToolScreen"));
}

// Multiple kinds take over all the waiting files of their kind, the others a single one; without a
// hand-over the list starts empty. The office kind covers three formats, so the extension is
// compared after the file has been taken.
QStringList QuickPdfToolScreen::initialInputs(ToolInput* input) const
{
    if (!input) {
        return {};
    }
    switch (_definition.input) {
    case QuickPdfInput::pdfs:
        return input->takeAll(FileKind::pdf);
    case QuickPdfInput::images:
        return input->takeAll(FileKind::image);
    case QuickPdfInput::pdf: {
        const std::optional<QString> file = input->take(FileKind::pdf);
        return file ? QStringList{*file} : QStringList{};
    }
    default: {
        // The Word tool drops a handed-over workbook.
        const std::optional<QString> file = input->take(FileKind::office);
        return file && matchesOffice(_definition.input, *file) ? QStringList{*file} : QStringList{};
    }
    }
}

std::optional<QString> QuickPdfToolScreen::busySubtitle() const
{
    return _inputs.isEmpty() ? std::nullopt : std::optional<QString>(QFileInfo(_inputs.first()).fileName());
}

// The outcome is dropped before the rebuild because sections() reads it. With no result on show
// nothing changes on screen, so the rebuild is spared.
void QuickPdfToolScreen::clearResult()
{
    const bool shown = _outcome.has_value();
    _outcome.reset();
    if (shown) {
        rebuild();
    }
}

QString QuickPdfToolScreen::chooseLabel() const
{
    return slotLabel(_definition.input, l10nOf(this));
}

Accepts QuickPdfToolScreen::accepts() const
{
    return acceptsOf(_definition.input);
}

// Never suspends: it is a coroutine only to fit the signature. For a tool of several files the
// file is added to the list, otherwise it replaces the one there.
QCoro::Task<void> QuickPdfToolScreen::open(QString file)
{
    takeFiles({file});
    co_return;
}

// Merging needs two files, the other tools one. rebuild() uses this to decide whether the button
// gets an action, and start() checks it again.
bool QuickPdfToolScreen::ready() const
{
    return _inputs.size() >= (_definition.input == QuickPdfInput::pdfs ? 2 : 1);
}

// With exactly one PDF chosen for merging the button says what is lacking; with none it shows the
// normal action, as the slot already asks for files.
QString QuickPdfToolScreen::actionLabel() const
{
    const AppLocalizations& l10n = l10nOf(this);
    if (_definition.input == QuickPdfInput::pdfs && !ready() && _inputs.size() == 1) {
        return l10n.pdfQuickAddOneMorePdf();
    }
    return _definition.action(l10n);
}

// Multiple kinds append, keeping duplicates and order: [a, b] and then [b] give [a, b, b]. Single
// kinds replace and keep only the first of the new files. An empty list, as from a cancelled
// picker, leaves the inputs and any result alone.
void QuickPdfToolScreen::takeFiles(QStringList files)
{
    if (files.isEmpty()) {
        return;
    }
    busyState().edited([this, &files] {
        if (QuickPdfToolDefinition::isMultiple(_definition.input)) {
            _inputs = _inputs + files;
        } else {
            _inputs = files.mid(0, 1);
        }
        rebuild();
    });
}

void QuickPdfToolScreen::removeInput(int index)
{
    if (index < 0 || index >= _inputs.size()) {
        return;
    }
    busyState().edited([this, index] {
        QStringList copy = _inputs;
        copy.removeAt(index);
        _inputs = copy;
        rebuild();
    });
}

// Moves one input. to is the place in the list once the file has been taken out: in [a, b, c] a
// move from 0 to 2 leaves [b, c] and inserts at 2, giving [b, c, a].
void QuickPdfToolScreen::moveInput(int from, int to)
{
    if (from == to || from < 0 || from >= _inputs.size()) {
        return;
    }
    busyState().edited([this, from, to] {
        QStringList copy = _inputs;
        const QString file = copy.takeAt(from);
        // The bound uses the shortened list, whose size is still a valid place to insert: the end.
        // A target beyond it lands there and a negative one at the front.
        copy.insert(qBound(0, to, int(copy.size())), file);
        _inputs = copy;
        rebuild();
    });
}

// Ignored during a run, and for the choice already set, so pressing the active segment rebuilds
// nothing.
void QuickPdfToolScreen::chooseLayout(bool keep)
{
    if (busyState().busy() || keep == _keepLayout) {
        return;
    }
    // A plain state change: the layout choice does not drop a shown result.
    busyState().setState([this, keep] {
        _keepLayout = keep;
        rebuild();
    });
}

// Brings the four ways of picking to one list, where empty means nothing was chosen. After each
// wait only locals are used, so the screen itself may go while the picker is open.
QCoro::Task<QStringList> QuickPdfToolScreen::pickFiles()
{
    PickerService* picker = AppScope::of(this).picker();
    switch (_definition.input) {
    case QuickPdfInput::pdfs: {
        QStringList files = co_await picker->pdfs();
        co_return files;
    }
    case QuickPdfInput::images: {
        QStringList files = co_await picker->images();
        co_return files;
    }
    case QuickPdfInput::pdf: {
        const std::optional<QString> file = co_await picker->pdf();
        co_return file ? QStringList{*file} : QStringList{};
    }
    default: {
        const std::optional<QString> file = co_await picker->office(QuickPdfToolDefinition::officeExtension(_definition.input));
        co_return file ? QStringList{*file} : QStringList{};
    }
    }
}

QCoro::Task<void> QuickPdfToolScreen::pick()
{
    QPointer<QuickPdfToolScreen> self(this);
    QStringList picked;
    std::exception_ptr failure;
    try {
        QCoro::Task<QStringList> picking = pickFiles();
        picked = co_await std::move(picking);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and showing the
        // error has to be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            QCoro::Task<void> showing = showErrorDialog(self.data(), failure);
            co_await std::move(showing);
        }
        co_return;
    }
    // The screen may have closed while the picker was open, hence the check of self first. A pick
    // refused for its kind leaves the inputs as they were.
    if (self && !refuseWrongKind(self, picked, self->accepts(), self->chooseLabel())) {
        self->takeFiles(picked);
    }
}

// Runs in a fixed order: passwords, the tool's question, then the job. The busy state does not
// cover the first two steps, so _confirming keeps a second press from starting them twice. After
// each wait self is checked before the screen is touched again.
QCoro::Task<void> QuickPdfToolScreen::start()
{
    if (busyState().busy() || _confirming || !ready()) {
        co_return;
    }
    QPointer<QuickPdfToolScreen> self(this);
    AppServices* services = &AppScope::of(this);
    // A copy in the coroutine's own frame, so the question's function stays valid even if the
    // screen is destroyed while it is being asked.
    const QuickPdfToolDefinition definition = _definition;
    QMap<QString, QString> passwords;
    if (definition.input == QuickPdfInput::pdf || definition.input == QuickPdfInput::pdfs) {
        _confirming = true;
        // The list as it was when asking began; it is compared afterwards, since passwords given
        // for other files would not fit the new inputs.
        const QStringList asked = _inputs;
        QCoro::Task<std::optional<QMap<QString, QString>>> asking = askPdfPasswords(self.data(), asked);
        const std::optional<QMap<QString, QString>> given = co_await std::move(asking);
        if (!self) {
            co_return;
        }
        self->_confirming = false;
        // Cancelled, or the inputs changed meanwhile.
        if (!given || self->_inputs != asked) {
            co_return;
        }
        passwords = *given;
    }
    if (definition.confirm) {
        _confirming = true;
        bool go = false;
        std::exception_ptr failure;
        try {
            // The question may read the inputs: it does so with their passwords.
            const JobContext reading = JobContext().withPasswords(passwords);
            QCoro::Task<bool> asking = definition.confirm(self.data(), services, _inputs, reading);
            go = co_await std::move(asking);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self) {
                self->_confirming = false;
                QCoro::Task<void> showing = showErrorDialog(self.data(), failure);
                co_await std::move(showing);
            }
            co_return;
        }
        if (!self) {
            co_return;
        }
        self->_confirming = false;
        if (!go) {
            co_return;
        }
    }
    // A screen hidden by now starts nothing, and the user has to press the button again. This
    // differs from a run already under way, whose result is kept while hidden.
    if (!self || !self->isVisible()) {
        co_return;
    }
    // The run is fixed here: the job takes this request and never reaches
    // the screen; the screen shows what it gave.
    QuickPdfRequest request;
    request.tool = self->_tool.id;
    request.inputs = self->_inputs;
    request.passwords = passwords;
    request.keepLayout = self->_keepLayout;
    request.folderName = folderLabel;
    // Holds the request by value, so later edits of the inputs or the layout cannot change what
    // the job works on.
    std::function<JobTask<QuickPdfResult>(JobContext)> run = [services, request](JobContext job) {
        return runQuickPdfTool(services->pdf(), services->storage(), request, std::move(job));
    };
    // Kept also while the screen's tab is not shown: the result waits there.
    std::function<void(QuickPdfResult)> keep = [self](QuickPdfResult result) {
        if (self) {
            // Stored before rebuild(), which does nothing while the screen is hidden; the build at
            // the next show then finds the outcome here.
            self->_outcome = std::move(result);
            self->rebuild();
        }
    };
    // BusyState shows failures with a retry and ends cancellations quietly.
    QCoro::Task<bool> running = self->busyState().runKeeping<QuickPdfResult>(std::move(run), std::move(keep));
    co_await std::move(running);
}

// Adjusts the widgets in place instead of rebuilding. Either may be null before the first build;
// widgets built during a run get the busy state from sections() and rebuild().
void QuickPdfToolScreen::busyChanged(bool busy)
{
    if (primaryButton()) {
        primaryButton()->setBusy(busy);
    }
    if (fileSlot()) {
        fileSlot()->setEnabled(!busy);
    }
}

// Makes the body anew from the fields, in the order file slot, layout choice, details, result. The
// callbacks hold a guarded pointer and do nothing once the screen is gone.
QList<QWidget*> QuickPdfToolScreen::sections()
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<QuickPdfToolScreen> self(this);
    const bool multiple = QuickPdfToolDefinition::isMultiple(_definition.input);

    FileSlotOptions slot;
    slot.files = _inputs;
    slot.onPick = [self] {
        if (self) {
            unawaited(self->pick(), QStringLiteral("QuickPdfToolScreen.pick"));
        }
    };
    slot.label = slotLabel(_definition.input, l10n);
    // An empty function means no note and must not be called: std::function would throw
    // std::bad_function_call.
    if (_definition.note) {
        slot.hint = _definition.note(l10n);
    }
    slot.icon = _definition.input == QuickPdfInput::images ? KitIcon::image : KitIcon::upload;
    slot.enabled = !busy();
    slot.accepts = accepts();
    slot.onRecent = [self](QStringList files) {
        if (self) {
            self->takeFiles(files);
        }
    };
    slot.multiple = multiple;
    // Only lists of several files can be trimmed or reordered; for a single file these callbacks
    // stay unset.
    if (multiple) {
        slot.onRemove = [self](int index) {
            if (self) {
                self->removeInput(index);
            }
        };
        slot.onReorder = [self](int from, int to) {
            if (self) {
                self->moveInput(from, to);
            }
        };
    }
    QList<QWidget*> children{placeFileSlot(slot)};

    _layoutChoice = nullptr;
    // Kept while a result shows: collapsing the done sheet gives the options back as they were.
    if (QuickPdfRequest::takesLayoutChoice(_tool.id)) {
        _layoutChoice = new ChoiceSegments(_keepLayout,
                                           {{true, l10n.pdfToWordKeepLayout()}, {false, l10n.pdfToWordFlowing()}},
                                           [self](QVariant value) {
                                               if (self) {
                                                   self->chooseLayout(value.toBool());
                                               }
                                           });
        // The hint is chosen from the current layout, which is why chooseLayout() has to rebuild
        // and not just store the value.
        auto* hint = new KitLabel(_keepLayout ? l10n.pdfToWordKeepHint() : l10n.pdfToWordFlowHint(),
                                  kit::smallStyle, 3);
        children << new OptionGroup(l10n.pdfToWordLayoutTitle(), {}, {_layoutChoice, hint});
    }
    // Details and files are tested separately, since an outcome may bring either without the
    // other. The function is checked before the call because it too may be empty.
    const QList<QPair<QString, QString>> details =
        _outcome && _outcome->details ? _outcome->details(l10n) : QList<QPair<QString, QString>>{};
    if (!details.isEmpty()) {
        QList<QWidget*> rows;
        for (const auto& [name, value] : details) {
            rows << new InfoRow(name, value);
        }
        children << new OptionGroup(l10n.pdfQuickDocumentDetails(), {}, rows);
    }
    if (_outcome && !_outcome->files.isEmpty()) {
        DoneRequest request;
        request.outputs = _outcome->files;
        if (_outcome->summaryPhrase) {
            request.message = _outcome->summaryPhrase(l10n);
        }
        // The title comes from the current catalogue, so the archive's name follows the language
        // of the interface.
        request.zipName = archiveNameOf(_tool.title(l10n));
        request.warnings = _outcome->warnings;
        children << new ResultPanel(request);
    }
    return children;
}

void QuickPdfToolScreen::rebuild()
{
    // Nothing is built while hidden: the services and the catalogue are the
    // window's; the next show builds.
    if (!frame().buildNow()) {
        return;
    }
    // The old widgets are taken down before sections() makes new ones, and what takeDown() returns
    // is handed on to mount() at the end, so it must be kept across the build.
    const std::optional<QString> dismissed = takeDown();
    QPointer<QuickPdfToolScreen> self(this);
    ToolScaffoldOptions o;
    o.title = _tool.title(l10nOf(this));
    o.tool = _tool;
    o.inputs = _inputs;
    o.children = sections();
    // Stays empty until there are enough inputs, so with one PDF for merging the button carries
    // its request for another file but starts nothing.
    std::function<void()> action;
    if (ready()) {
        action = [self] {
            if (self) {
                unawaited(self->start(), QStringLiteral("QuickPdfToolScreen.start"));
            }
        };
    }
    mount(std::move(o), new PrimaryButton(actionLabel(), action, KitIcon::arrowForward, busy()), dismissed);
}

} // namespace orvel
