#include "screens/pdf/quick_pdf_tool_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/jobs/job_context.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/ask_pdf_passwords.h"
#include "ui/flow/done_request.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/info_row.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QEvent>
#include <QFileInfo>
#include <QVBoxLayout>

#include <utility>

namespace orvel {

namespace {

// The zip name of the done sheet: the title in lower case, blanks as "-".
QString archiveNameOf(const QString& title)
{
    QString name = title.toLower();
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

bool matchesOffice(QuickPdfInput input, const QString& file)
{
    return file.toLower().endsWith(QLatin1Char('.') + QuickPdfToolDefinition::officeExtension(input));
}

} // namespace

QuickPdfToolScreen::QuickPdfToolScreen(AppTool tool, ToolInput* input, QWidget* parent)
    : QWidget(parent), _tool(tool), _definition(QuickPdfToolDefinition::forTool(tool.id)), _busy(this, hooks()),
      _handedOver(input ? input->pending() : QStringList()), _inputs(initialInputs(input))
{
    if (!_inputs.isEmpty()) {
        _handedOver.clear();
    }
    setObjectName(QStringLiteral("QuickPdfToolScreen"));
    kit::column(this, {}, 0);
    connect(&_busy, &BusyState::busyChanged, this, &QuickPdfToolScreen::onBusyChanged);
}

QuickPdfToolScreen::~QuickPdfToolScreen()
{
    // The scaffold goes before the BusyState member hands a running job over.
    delete _scaffold;
}

ToolScaffold* QuickPdfToolScreen::scaffold() const
{
    return _scaffold;
}

PrimaryButton* QuickPdfToolScreen::primaryButton() const
{
    return _button;
}

FileSlot* QuickPdfToolScreen::fileSlot() const
{
    return _slot;
}

SegmentTrack* QuickPdfToolScreen::layoutChoice() const
{
    return _layoutChoice;
}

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

BusyState::Hooks QuickPdfToolScreen::hooks()
{
    BusyState::Hooks h;
    h.busyTitle = [this] { return title(); };
    h.busySubtitle = [this]() -> std::optional<QString> {
        return _inputs.isEmpty() ? std::nullopt : std::optional<QString>(QFileInfo(_inputs.first()).fileName());
    };
    h.busyInputs = [this] { return _inputs; };
    h.clearResult = [this] {
        const bool shown = _outcome.has_value();
        _outcome.reset();
        if (shown) {
            rebuild();
        }
    };
    return h;
}

QString QuickPdfToolScreen::title() const
{
    return _tool.title(*currentL10n());
}

bool QuickPdfToolScreen::ready() const
{
    return _inputs.size() >= (_definition.input == QuickPdfInput::pdfs ? 2 : 1);
}

QString QuickPdfToolScreen::actionLabel() const
{
    const AppLocalizations& l10n = l10nOf(this);
    if (_definition.input == QuickPdfInput::pdfs && !ready() && _inputs.size() == 1) {
        return l10n.pdfQuickAddOneMorePdf();
    }
    return _definition.action(l10n);
}

void QuickPdfToolScreen::takeFiles(QStringList files)
{
    if (files.isEmpty()) {
        return;
    }
    _busy.edited([this, &files] {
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
    _busy.edited([this, index] {
        QStringList copy = _inputs;
        copy.removeAt(index);
        _inputs = copy;
        rebuild();
    });
}

void QuickPdfToolScreen::moveInput(int from, int to)
{
    if (from == to || from < 0 || from >= _inputs.size()) {
        return;
    }
    _busy.edited([this, from, to] {
        QStringList copy = _inputs;
        const QString file = copy.takeAt(from);
        copy.insert(qBound(0, to, int(copy.size())), file);
        _inputs = copy;
        rebuild();
    });
}

void QuickPdfToolScreen::chooseLayout(bool keep)
{
    if (_busy.busy() || keep == _keepLayout) {
        return;
    }
    // A plain state change: the layout choice does not drop a shown result.
    _busy.setState([this, keep] {
        _keepLayout = keep;
        rebuild();
    });
}

QCoro::Task<QStringList> QuickPdfToolScreen::pickFiles()
{
    PickerService* picker = AppScope::of(this).picker();
    switch (_definition.input) {
    case QuickPdfInput::pdfs:
        co_return co_await picker->pdfs();
    case QuickPdfInput::images:
        co_return co_await picker->images();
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
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            QCoro::Task<void> showing = showErrorDialog(self.data(), failure);
            co_await std::move(showing);
        }
        co_return;
    }
    if (self && !refuseWrongKind(self, picked, acceptsOf(self->_definition.input),
                                 slotLabel(self->_definition.input, l10nOf(self)))) {
        self->takeFiles(picked);
    }
}

QCoro::Task<void> QuickPdfToolScreen::start()
{
    if (_busy.busy() || _confirming || !ready()) {
        co_return;
    }
    QPointer<QuickPdfToolScreen> self(this);
    AppServices* services = &AppScope::of(this);
    const QuickPdfToolDefinition definition = _definition;
    QMap<QString, QString> passwords;
    if (definition.input == QuickPdfInput::pdf || definition.input == QuickPdfInput::pdfs) {
        _confirming = true;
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
            auto scope = std::make_shared<JobScope>(std::make_shared<CancelToken>());
            scope->passwords = passwords;
            QCoro::Task<bool> asking =
                JobScope::run(scope, [&] { return definition.confirm(self.data(), services, _inputs); });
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
    if (!self || !self->isVisible()) {
        co_return;
    }
    const QStringList inputs = self->_inputs;
    const bool keepLayout = self->_keepLayout;
    BusyState::ProgressWork run = [self, definition, services, inputs, keepLayout, passwords](JobReport report) {
        setJobPasswords(passwords);
        return QuickPdfToolScreen::work(self, definition, services, inputs, keepLayout, std::move(report));
    };
    // BusyState shows failures with a retry and ends cancellations quietly.
    QCoro::Task<bool> running = self->_busy.runBusyWithProgress(std::move(run));
    co_await std::move(running);
}

JobTask<void> QuickPdfToolScreen::work(QPointer<QuickPdfToolScreen> self, QuickPdfToolDefinition definition,
                                       AppServices* services, QStringList inputs, bool keepLayout, JobReport report)
{
    JobTask<QuickPdfOutcome> running = definition.runWithLayout
                                           ? definition.runWithLayout(services, inputs, std::move(report), keepLayout)
                                           : definition.run(services, inputs, std::move(report));
    const QuickPdfOutcome outcome = co_await std::move(running);
    if (outcome.summaryPhrase) {
        setJobSummary(outcome.summaryPhrase);
    }
    if (self && self->isVisible()) {
        self->_busy.setState([&] {
            self->_outcome = outcome;
            self->rebuild();
        });
    }
}

void QuickPdfToolScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_scaffold) {
        rebuild();
    }
    // Files of another kind handed over by the launcher are refused at once.
    if (!_handedOver.isEmpty()) {
        const QStringList refused = std::exchange(_handedOver, {});
        refuseWrongKind(this, refused, acceptsOf(_definition.input), slotLabel(_definition.input, l10nOf(this)));
    }
}

void QuickPdfToolScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Every text of the screen is read as it is built: a new language builds it anew.
    if (event->type() == QEvent::LanguageChange && _scaffold) {
        _relabel = true;
        rebuild();
    }
}

void QuickPdfToolScreen::onBusyChanged(bool busy)
{
    if (_button) {
        _button->setBusy(busy);
    }
    if (_slot) {
        _slot->setEnabled(!busy);
    }
}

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
    if (_definition.note) {
        slot.hint = _definition.note(l10n);
    }
    slot.icon = _definition.input == QuickPdfInput::images ? KitIcon::image : KitIcon::upload;
    slot.enabled = !_busy.busy();
    slot.accepts = acceptsOf(_definition.input);
    slot.onRecent = [self](QStringList files) {
        if (self) {
            self->takeFiles(files);
        }
    };
    slot.multiple = multiple;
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
    _slot = new FileSlot(slot, AppScope::of(this).library());
    _slot->setEnabled(!_busy.busy());
    QList<QWidget*> children{_slot};

    _layoutChoice = nullptr;
    // Kept while a result shows: collapsing the done sheet gives the options back as they were.
    if (_tool.id == ToolId::pdfToWord) {
        _layoutChoice = new ChoiceSegments(_keepLayout,
                                           {{true, l10n.pdfToWordKeepLayout()}, {false, l10n.pdfToWordFlowing()}},
                                           [self](QVariant value) {
                                               if (self) {
                                                   self->chooseLayout(value.toBool());
                                               }
                                           });
        auto* hint = new KitLabel(_keepLayout ? l10n.pdfToWordKeepHint() : l10n.pdfToWordFlowHint(),
                                  kit::smallStyle, 3);
        children << new OptionGroup(l10n.pdfToWordLayoutTitle(), {}, {_layoutChoice, hint});
    }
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
        request.zipName = archiveNameOf(_tool.title(l10n));
        request.warnings = _outcome->warnings;
        children << new ResultPanel(request);
    }
    return children;
}

void QuickPdfToolScreen::rebuild()
{
    // Nothing is built before the first show: the services and the
    // catalogue are the window's.
    if (!_scaffold && !isVisible()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    std::optional<QString> dismissed;
    if (_scaffold) {
        if (std::exchange(_relabel, false)) {
            dismissed = _scaffold->doneScope()->dismissedKey();
        }
        layout()->removeWidget(_scaffold);
        delete _scaffold;
    }
    QPointer<QuickPdfToolScreen> self(this);
    ToolScaffoldOptions o;
    o.title = _tool.title(l10nOf(this));
    o.tool = _tool;
    o.inputs = _inputs;
    o.children = sections();
    std::function<void()> action;
    if (ready()) {
        action = [self] {
            if (self) {
                unawaited(self->start(), QStringLiteral("QuickPdfToolScreen.start"));
            }
        };
    }
    _button = new PrimaryButton(actionLabel(), action, KitIcon::arrowForward, _busy.busy());
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    _scaffold = ToolScaffold::mountOn(this, std::move(o), {services.jobs(), services.pdf(), services.storage()});
}

} // namespace orvel
