/*
 * Takes a document through three steps: filling in the form, choosing its look, and previewing and
 * saving it as a PDF. _step decides what rebuild mounts, while the form's fields and item rows
 * belong to the screen and are moved out of each old frame before it is taken down. Edits and look
 * changes go through BusyState, and data() reads the inputs afresh for each preview, PDF or saved
 * template. Controls whose action rebuilds the frame mostly wait for a zero timer, so they are not
 * destroyed inside their own click. Leaving goes through mayLeave, with _leaving marking a
 * decision already made.
 */
#include "screens/templates/template_flow_screen.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/templates/save_template_screen.h"
#include "screens/templates/template_field.h"
#include "screens/templates/template_items_editor.h"
#include "screens/templates/template_labels.h"
#include "screens/templates/template_look_controls.h"
#include "screens/templates/template_scaffold.h"
#include "services/templates/template_forms.h"
#include "services/templates/template_pdf_runners.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/column_box.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/notice.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The order must match the enum's values, because back steps index this list with int(_step) - 1
// and the step bar sends back an index into it.
const QList<TemplateStep>& steps()
{
    static const QList<TemplateStep> all{TemplateStep::details, TemplateStep::look, TemplateStep::save};
    return all;
}

// The scroll positions of the frame's lists, in order.
QList<int> scrollPositions(const QWidget* frame)
{
    // findChildren gives a stable tree order, so rebuild can match positions to the new frame's
    // areas by index. Multi-line editors are not QScrollArea objects and are not counted.
    QList<int> out;
    if (frame) {
        for (const QScrollArea* area : frame->findChildren<QScrollArea*>()) {
            out << area->verticalScrollBar()->value();
        }
    }
    return out;
}

} // namespace

// These words name the steps in the step bar.
QString toString(TemplateStep step)
{
    switch (step) {
    case TemplateStep::details: return QStringLiteral("details");
    case TemplateStep::look: return QStringLiteral("look");
    case TemplateStep::save: return QStringLiteral("save");
    }
    return QStringLiteral("details");
}

TemplateFlowScreen::TemplateFlowScreen(TemplateKind kind, std::optional<SavedTemplate> saved, QWidget* parent)
    : TemplateScreen(parent), _kind(kind), _template(std::move(saved)), _busy(this, hooks())
{
    setObjectName(QStringLiteral("TemplateFlowScreen"));

    // Start: the saved data (its invoice number counted on) or nothing.
    const TemplateData initial = _template ? TemplateStore::prefill(*_template) : TemplateData();
    // The saved style is used only if the template kept its look. Otherwise the default style
    // takes the accent of this kind.
    if (_template && _template->keepsLook) {
        _style = _template->document.style;
    } else {
        _style = TemplateStyle().withAccent(templateKindColor(kind));
    }
    // All fields are made once here and stay hidden until detailsStep places them. Filling them
    // emits no edited signal, so a prefilled form does not count as changed.
    for (const TemplateSection& section : templateForm(kind)) {
        for (const TemplateFormField& spec : section.fields) {
            auto* field = new TemplateField(spec.key, spec.lines, spec.numeric, this);
            field->hide();
            QString value = initial.rawField(spec.key).value_or(QString());
            // Today's date fills an empty date field only; a date that came with the saved data
            // stays.
            if (spec.key == QLatin1String("date") && value.isEmpty()) {
                value = formatDay(QDateTime::currentDateTime());
            }
            field->setText(value);
            connect(field, &TemplateField::edited, this, [this] { changed(); });
            _fields << field;
        }
    }
    if (kind == TemplateKind::invoice) {
        for (const TemplateLineItem& item : initial.items) {
            // A unit price of 0 is shown as an empty box rather than as a zero.
            _rows << new TemplateItemRow(item.description, TemplateItemsEditor::_percent(item.qty),
                                         item.unitPrice == 0 ? QString() : TemplateItemsEditor::_percent(item.unitPrice));
        }
        // An invoice always has at least one row to type in; removeRow keeps to the same rule.
        if (_rows.isEmpty()) {
            _rows << new TemplateItemRow;
        }
    }
    // The starting point for changed, which acts only when this value flips.
    _lastContent = hasContent();
    _ready = true;
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

TemplateFlowScreen::~TemplateFlowScreen()
{
    // The inputs must leave the frame before it is torn down. They then belong to the screen,
    // which deletes the widgets, while the row objects are deleted by hand below.
    keepInputs();
    _frame.tearDown();
    qDeleteAll(_rows);
    _rows.clear();
}

BusyState::Hooks TemplateFlowScreen::hooks()
{
    BusyState::Hooks h;
    h.busyTitle = [this] { return templateKindName(*catalogueOf(this), _kind); };
    h.busySubtitle = [] { return std::optional<QString>(); };
    h.busyInputs = [] { return QStringList(); };
    // A result describes the form as it was when the PDF was made, so BusyState is given this way
    // to drop it.
    h.clearResult = [this] { _result.reset(); };
    return h;
}

// Gives null for a key this kind's form does not have, so callers check before reading, as with
// currency and taxPercent.
TemplateField* TemplateFlowScreen::field(const QString& key) const
{
    for (TemplateField* f : _fields) {
        if (f->key() == key) {
            return f;
        }
    }
    return nullptr;
}

// Takes a snapshot of the inputs. Texts are trimmed and empty ones left out, so a field holding
// two spaces does not appear at all, and rows that yield no item are skipped.
TemplateData TemplateFlowScreen::data() const
{
    TemplateData out;
    for (const TemplateField* f : _fields) {
        const QString text = f->text().trimmed();
        if (!text.isEmpty()) {
            out.fields.append({f->key(), text});
        }
    }
    for (const TemplateItemRow* row : _rows) {
        if (const auto item = row->item()) {
            out.items << *item;
        }
    }
    return out;
}

bool TemplateFlowScreen::hasContent() const
{
    const TemplateData current = data();
    for (const auto& [key, value] : current.fields) {
        // The constructor fills in the date by itself, so a date alone must not make an untouched
        // form count as filled.
        if (key != QLatin1String("date")) {
            return true;
        }
    }
    return !current.items.isEmpty();
}

// Puts the person's or business's name before the kind's name. If fromName is "Harbour Studio" and
// the kind is called "Invoice", this gives "Harbour Studio Invoice"; without a name it is just
// "Invoice".
QString TemplateFlowScreen::suggestedName() const
{
    const QString kindName = templateKindName(*catalogueOf(this), _kind);
    const char* key = _kind == TemplateKind::invoice ? "fromName" : _kind == TemplateKind::resume ? "name" : "senderName";
    const QString value = data().field(QString::fromLatin1(key));
    return value.isEmpty() ? kindName : value + QLatin1Char(' ') + kindName;
}

void TemplateFlowScreen::changed()
{
    // Read before the edit is reported, because the result may be cleared by it.
    const bool hadResult = _result.has_value();
    _busy.edited([this] { _edited = true; });
    // The editor exists only on the details step. It is told the currency and tax on every edit,
    // since those fields lie outside it.
    if (_itemsEditor) {
        const TemplateField* currency = field(QStringLiteral("currency"));
        const TemplateField* tax = field(QStringLiteral("taxPercent"));
        _itemsEditor->setTerms(currency ? currency->text().trimmed() : QString(), tax ? tax->text() : QString());
    }
    const bool content = hasContent();
    // The result panel is part of the frame, so only a rebuild can take it away.
    if (hadResult && _step == TemplateStep::save) {
        rebuild();
        return;
    }
    if (content != _lastContent) {
        // Only the notice and the button follow: the frame is not built again while typing.
        _lastContent = content;
        if (_step == TemplateStep::details && _button) {
            _button->setEnabled(content);
            if (QWidget* notice = scaffold() ? scaffold()->findChild<QWidget*>(QStringLiteral("tpl-empty-form")) : nullptr) {
                notice->setVisible(!content);
            }
        }
    }
}

// All look changes come through here, and the rebuild redraws the marks on the chosen options. The
// setters pass lambdas that hold their arguments by reference, so change must run before this
// returns. _edited is not set here, so these lambdas alone do not bring up the question on
// leaving.
void TemplateFlowScreen::restyle(const std::function<void()>& change)
{
    _busy.edited(change);
    rebuild();
}

void TemplateFlowScreen::setFontFamily(const QString& family)
{
    restyle([&] { _style = _style.withFontFamily(family); });
}

void TemplateFlowScreen::setSizeStep(TemplateSizeStep step)
{
    restyle([&] { _style = _style.withSizeStep(step); });
}

void TemplateFlowScreen::setAccent(QRgb accent)
{
    restyle([&] { _style = _style.withAccent(accent); });
}

void TemplateFlowScreen::setPaper(TemplatePaper paper)
{
    restyle([&] { _style = _style.withPaper(paper); });
}

void TemplateFlowScreen::addRow()
{
    _busy.edited([this] {
        _rows << new TemplateItemRow;
        _edited = true;
    });
    // The rebuild comes before the focus, so the new row's field is already in the mounted frame
    // when it is focused.
    rebuild();
    if (!_rows.isEmpty() && _rows.last()->description()) {
        _rows.last()->description()->setFocus();
    }
}

void TemplateFlowScreen::removeRow(TemplateItemRow* row)
{
    // Two quick clicks can queue the same row twice. The second call finds it gone from _rows and
    // stops, having compared the pointer without reading through it. The last row is never
    // removed.
    if (_rows.size() < 2 || !_rows.contains(row)) {
        return;
    }
    _busy.edited([&] {
        _rows.removeOne(row);
        _edited = true;
    });
    // The row's fields may be the ones sending this click: they go after it.
    QWidget* block = row->block();
    // The block is taken out of the frame before the rebuild and deleted only when control returns
    // to the event loop.
    if (block) {
        block->hide();
        block->setParent(nullptr);
        block->deleteLater();
    }
    delete row;
    rebuild();
}

void TemplateFlowScreen::goTo(TemplateStep step)
{
    if (step == _step) {
        return;
    }
    // Without this, rebuild would note the focused input and give the focus back to it, although
    // the new step may not show it.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    _step = step;
    // _reached only grows. Going from save back to details leaves it at save, and the step bar is
    // given both values.
    if (int(step) > int(_reached)) {
        _reached = step;
    }
    // Each arrival at the save step starts new preview pages, since the form or look may have
    // changed. It must happen before rebuild, because saveStep reuses a preview that is already
    // set.
    if (step == TemplateStep::save) {
        _preview = PendingPages::start(AppScope::of(this).templates()->previewPages(_kind, data(), _style));
    }
    rebuild();
}

// Goes one step back, or on the first step leaves the page if the user agrees.
QCoro::Task<void> TemplateFlowScreen::back()
{
    if (_step != TemplateStep::details) {
        goTo(steps()[int(_step) - 1]);
        co_return;
    }
    QPointer<TemplateFlowScreen> self(this);
    const bool leave = co_await mayLeave();
    if (!leave || !self) {
        co_return;
    }
    // Set before the pop, so the route's pop guard lets it through without asking a second time.
    self->_leaving = true;
    popPageIfCurrent(self);
}

// Only asks and records the answer; the page is not closed here. After a yes, _leaving makes the
// pop guard agree at once.
QCoro::Task<bool> TemplateFlowScreen::confirmLeave()
{
    QPointer<TemplateFlowScreen> self(this);
    QCoro::Task<bool> asking = mayLeave();
    const bool leave = co_await std::move(asking);
    if (leave && self) {
        self->_leaving = true;
    }
    co_return leave;
}

QCoro::Task<bool> TemplateFlowScreen::mayLeave()
{
    // Nothing is asked when no input was changed, or when a PDF has been made and is still the
    // current result.
    if (!_edited || _result) {
        co_return true;
    }
    const AppLocalizations& l10n = l10nOf(this);
    ConfirmOptions options;
    options.message = l10n.tplFlowLeaveMessage();
    options.confirmLabel = l10n.tplFlowLeaveGo();
    options.destructive = true;
    auto result = co_await confirm(QPointer<QWidget>(this), l10n.tplFlowLeaveTitle(), options);
    co_return result;
}

void TemplateFlowScreen::guardLeaving()
{
    Route* route = Route::of(this);
    // shown may run more than once, but the handlers are set once. With no route yet, _guarded
    // stays false and a later call tries again.
    if (_guarded || !route) {
        return;
    }
    _guarded = true;
    QPointer<TemplateFlowScreen> self(this);
    // A back request past the first step is a step back; leaving asks first.
    route->setBackStep([self] {
        // False means there is no step to go back to, or leaving is already agreed, so the request
        // goes on as a normal one. True means it was used up here.
        if (!self || self->_leaving || self->_step == TemplateStep::details) {
            return false;
        }
        self->goTo(steps()[int(self->_step) - 1]);
        return true;
    });
    route->setPopGuard([self]() -> QCoro::Task<bool> {
        // If the screen is gone there is nothing left to ask about, so the route may close.
        if (!self || self->_leaving) {
            co_return true;
        }
        auto result = co_await self->mayLeave();
        co_return result;
    });
}

QCoro::Task<void> TemplateFlowScreen::savePdf()
{
    if (_busy.busy()) {
        co_return;
    }
    AppServices& services = AppScope::of(this);
    QPointer<TemplateFlowScreen> self(this);
    // The request is a copy of the form and look as they are now, and the job works from it.
    // Typing during the run does not reach the PDF.
    TemplatePdfRequest request;
    request.kind = _kind;
    request.data = data();
    request.style = _style;
    request.kindName = templateKindName(*catalogueOf(this), _kind);
    if (_template) {
        request.templateId = _template->id;
    }
    // These are fetched here so that the job's lambda holds only them and the request, not the
    // screen.
    TemplateService* service = services.templates();
    TemplateStore* store = services.templateStore();
    std::function<JobTask<TemplatePdfResult>(JobContext)> start = [service, store, request](JobContext job) {
        return runTemplatePdf(service, store, request, std::move(job));
    };
    std::function<void(TemplatePdfResult)> keep = [self](TemplatePdfResult result) {
        self->_result = result;
        // The rebuild is what puts the result panel into the frame.
        self->rebuild();
    };
    QCoro::Task<bool> running = _busy.runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

QCoro::Task<void> TemplateFlowScreen::saveTemplate()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator || _busy.busy()) {
        co_return;
    }
    QPointer<TemplateFlowScreen> self(this);
    // The page gets its own data, style and suggested name, so nothing done there changes this
    // form.
    auto* screen = new SaveTemplateScreen(_kind, data(), _style, suggestedName());
    QCoro::Task<QVariant> pushed = navigator->pushAndWait(new Route(toolRouteName(ToolId::templates), screen));
    const QVariant answer = co_await std::move(pushed);
    // Leaving that page without saving gives an empty answer, which reads as false, so no message
    // appears.
    if (answer.toBool() && self) {
        showSnack(QPointer<QWidget>(self.data()), l10nOf(self).tplTemplateSaved());
    }
}

void TemplateFlowScreen::shown()
{
    guardLeaving();
}

// Hides the inputs and makes them children of the screen, so that taking the frame down cannot
// destroy them. Call it before every takeDown or tearDown. A row that has no block is passed over.
void TemplateFlowScreen::keepInputs()
{
    for (TemplateField* f : _fields) {
        f->hide();
        f->setParent(this);
    }
    for (TemplateItemRow* row : _rows) {
        if (QWidget* block = row->block()) {
            block->hide();
            block->setParent(this);
        }
    }
}

QWidget* TemplateFlowScreen::detailsStep()
{
    const AppLocalizations& l10n = l10nOf(this);
    QList<QWidget*> parts;
    QPointer<TemplateFlowScreen> self(this);
    for (const TemplateSection& section : templateForm(_kind)) {
        if (section.key == QLatin1String("items")) {
            const TemplateField* currency = field(QStringLiteral("currency"));
            const TemplateField* tax = field(QStringLiteral("taxPercent"));
            auto* editor = new TemplateItemsEditor(
                _rows, currency ? currency->text().trimmed() : QString(), tax ? tax->text() : QString(),
                [self] {
                    // addRow rebuilds the frame and with it the button that was clicked, so it
                    // waits until the click has been handled.
                    QTimer::singleShot(0, self, [self] {
                        if (self) {
                            self->addRow();
                        }
                    });
                },
                [self](TemplateItemRow* row) {
                    // By the time this runs the row may already be deleted; removeRow looks it up
                    // in _rows before using it.
                    QTimer::singleShot(0, self, [self, row] {
                        if (self) {
                            self->removeRow(row);
                        }
                    });
                },
                [self] {
                    // Called at once rather than through a timer, since on this step changed
                    // updates widgets in place and does not rebuild.
                    if (self) {
                        self->changed();
                    }
                });
            _itemsEditor = editor;
            parts << editor;
            continue;
        }
        QList<QWidget*> fields;
        for (const TemplateFormField& spec : section.fields) {
            TemplateField* f = field(spec.key);
            if (!f) {
                continue;
            }
            const QString hint = spec.hint == QLatin1String("lines")     ? l10n.tplHintLines()
                                 : spec.hint == QLatin1String("entries") ? l10n.tplHintEntries()
                                                                         : QString();
            // Set on each build because the language may have changed; the field itself and its
            // text are kept.
            f->setTexts(templateFieldLabel(l10n, _kind, spec.key), hint);
            // keepInputs and the constructor leave fields hidden, so each one has to be shown
            // again.
            f->show();
            fields << f;
        }
        parts << new OptionGroup(templateSectionTitle(l10n, section.key), QString(), {columnBox(fields, 12)});
    }
    auto* notice = new Notice(l10n.tplEmptyForm(), false, KitIcon::info);
    // changed finds the notice by this name to show or hide it while the user types.
    notice->setObjectName(QStringLiteral("tpl-empty-form"));
    notice->setVisible(!hasContent());
    parts << notice;
    return columnBox(parts, 12);
}

QWidget* TemplateFlowScreen::lookStep()
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<TemplateFlowScreen> self(this);
    // Each choice here ends in a rebuild that replaces the control that sent it, so the action
    // runs one event loop turn later, and only if the screen still exists.
    const auto later = [self](std::function<void(TemplateFlowScreen*)> act) {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act(self);
            }
        });
    };
    QList<QWidget*> parts;

    // The font rows show text drawn from the user's own form, with the kind's name passed in
    // beside it.
    const QString sample = templateSampleText(data(), templateKindName(l10n, _kind));
    QList<QWidget*> fonts;
    for (const TemplateFont& font : templateFonts()) {
        fonts << new TemplateFontRow(font.family, font.label, sample, font.family == _style.fontFamily,
                                     [later, family = font.family] {
                                         later([family](TemplateFlowScreen* s) { s->setFontFamily(family); });
                                     });
    }
    parts << new OptionGroup(l10n.tplFont(), QString(), {columnBox(fonts, 8)});

    // Entries carry the enum's number, and the callback turns the chosen number back into a
    // TemplateSizeStep.
    SegmentTrack::Entries sizes{{int(TemplateSizeStep::small), l10n.tplSizeSmall()},
                                {int(TemplateSizeStep::medium), l10n.tplSizeMedium()},
                                {int(TemplateSizeStep::large), l10n.tplSizeLarge()}};
    auto* size = new ChoiceSegments(int(_style.sizeStep), sizes, [later](QVariant value) {
        later([step = TemplateSizeStep(value.toInt())](TemplateFlowScreen* s) { s->setSizeStep(step); });
    });
    size->setObjectName(QStringLiteral("tpl-size"));
    parts << new OptionGroup(l10n.tplSize(), QString(), {size});

    auto* chips = new WrapRow(8, 8);
    chips->setObjectName(QStringLiteral("tpl-colours"));
    for (QRgb colour : templateAccentColours()) {
        chips->addWidget(new TemplateColourChip(colour, templateColourName(l10n, colour), colour == _style.accent,
                                                [later, colour] {
                                                    later([colour](TemplateFlowScreen* s) { s->setAccent(colour); });
                                                }));
    }
    parts << new OptionGroup(l10n.tplColour(), QString(), {chips});

    SegmentTrack::Entries papers{{int(TemplatePaper::a4), l10n.tplPaperA4()},
                                 {int(TemplatePaper::usLetter), l10n.tplPaperLetter()}};
    auto* paper = new ChoiceSegments(int(_style.paper), papers, [later](QVariant value) {
        later([paper = TemplatePaper(value.toInt())](TemplateFlowScreen* s) { s->setPaper(paper); });
    });
    paper->setObjectName(QStringLiteral("tpl-paper"));
    parts << new OptionGroup(l10n.tplPaper(), QString(), {paper});
    return columnBox(parts, 12);
}

// Returns only the row with the "Save as template" button. The preview is left in _previewView for
// rebuild to place separately.
QWidget* TemplateFlowScreen::saveStep()
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<TemplateFlowScreen> self(this);
    // Kept across rebuilds of this step, such as when a job starts or ends, so the pages are not
    // requested again each time.
    if (!_preview) {
        _preview = PendingPages::start(AppScope::of(this).templates()->previewPages(_kind, data(), _style));
    }
    _previewView = new TemplatePreviewPages(_preview, _style.paper);
    auto* keep = new IconLabelButton(kit::asWritten(l10n.tplSaveAsTemplate()));
    keep->setObjectName(QStringLiteral("tpl-save-template"));
    keep->setIcon(flowIcon(KitIcon::bookmarkAdd, kit::colorsFor(this).ink));
    // saveTemplate also refuses while busy. The rebuild on busyChanged brings this state up to
    // date.
    keep->setEnabled(!_busy.busy());
    connect(keep, &QPushButton::clicked, this, [self] {
        QTimer::singleShot(0, self, [self] {
            if (self) {
                unawaited(self->saveTemplate(), QStringLiteral("TemplateFlowScreen.saveTemplate"));
            }
        });
    });
    _saveTemplateButton = keep;
    auto* keepRow = new QWidget;
    auto* h = kit::row(keepRow, {});
    h->addWidget(keep);
    h->addStretch(1);
    return keepRow;
}

// Replaces the whole frame: notes focus and scroll, rescues the inputs, takes the old frame down,
// builds the current step and mounts it, then restores focus and scroll. The order matters, as
// each later part relies on what was saved before.
void TemplateFlowScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::templates);
    const bool busy = _busy.busy();
    QPointer<TemplateFlowScreen> self(this);

    std::optional<QString> dismissed;
    // Noted before keepInputs, which hides the inputs and so takes their focus. A focused widget
    // outside this screen is left alone.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) {
        focused = nullptr;
    }
    QList<int> scrolls;
    const ToolScaffold* shown = _frame.scaffold();
    // _step may already be the new step, so the old frame's own mark tells which step it was
    // showing.
    const TemplateStep shownStep = shown ? TemplateStep(shown->property("tplStep").toInt()) : _step;
    if (shown) {
        scrolls = scrollPositions(shown);
        keepInputs();
    }
    // Every build keeps the result a user put away, not only a new language's.
    dismissed = _frame.takeDown(true);
    // These widgets belonged to the old frame. Clearing the pointers lets changed see that there
    // is no items editor unless detailsStep makes one.
    _itemsEditor = nullptr;
    _previewView = nullptr;
    _saveTemplateButton = nullptr;
    // The notice and the button are about to be built from the present content, so the value that
    // changed compares with must match them.
    _lastContent = hasContent();

    ToolScaffoldOptions o;
    o.title = templateKindName(l10n, _kind);
    o.subtitle = templateKindHint(l10n, _kind);
    o.tool = tool;

    QStringList names;
    // The labels are in the same order as steps(), as the bar pairs names and labels by index.
    QStringList labels{l10n.tplStepDetails(), l10n.tplStepLook(), l10n.tplStepSave()};
    for (TemplateStep step : steps()) {
        names << toString(step);
    }
    auto* bar = new TemplateStepBar(names, labels, int(_step), int(_reached), [self](int index) {
        QTimer::singleShot(0, self, [self, index] {
            if (self) {
                self->goTo(steps()[index]);
            }
        });
    });
    _stepBar = bar;
    QWidget* content = nullptr;
    switch (_step) {
    case TemplateStep::details: content = detailsStep(); break;
    case TemplateStep::look: content = lookStep(); break;
    case TemplateStep::save: content = saveStep(); break;
    }
    if (_step == TemplateStep::save) {
        // The pages fill the wide layout's pane; "Save as template" joins the action's panel.
        o.children << columnBox({bar, _previewView}, 16) << content;
    } else {
        o.children << columnBox({bar, content}, 16);
    }

    // The panel is made again on every build of the save step while a result exists, and it is not
    // shown on the other steps.
    if (_step == TemplateStep::save && _result) {
        DoneRequest request;
        request.outputs = {_result->file};
        request.message = l10n.tplSavedSummary(_result->pages);
        request.nextTools = false;
        // The sheet's own way on closes the flow: another document starts from its sample.
        request.onAnother = [self] {
            if (self) {
                // Marks leaving as agreed, so the pop guard does not ask.
                self->_leaving = true;
                popPageIfCurrent(self);
            }
        };
        o.children << new ResultPanel(request);
    }

    switch (_step) {
    case TemplateStep::details:
        _button = new PrimaryButton(l10n.tplNextLook(), [self] {
            // Checked again at the click, so an empty form cannot move on even if the button's
            // state lags behind.
            if (self && self->hasContent()) {
                self->goTo(TemplateStep::look);
            }
        }, KitIcon::arrowForward, false);
        // The same content test that changed applies later, without a rebuild, when the form
        // becomes filled or empty.
        _button->setEnabled(_lastContent);
        _button->setObjectName(QStringLiteral("tpl-next"));
        break;
    case TemplateStep::look:
        _button = new PrimaryButton(l10n.tplPreview(), [self] {
            if (self) {
                self->goTo(TemplateStep::save);
            }
        }, KitIcon::eye, false);
        _button->setObjectName(QStringLiteral("tpl-preview"));
        break;
    case TemplateStep::save:
        _button = new PrimaryButton(l10n.tplSavePdf(), [self] {
            if (self) {
                // The busy flag given below comes from the start of this build; savePdf does its
                // own check and returns if a job is running.
                unawaited(self->savePdf(), QStringLiteral("TemplateFlowScreen.savePdf"));
            }
        }, KitIcon::pdf, busy);
        _button->setObjectName(QStringLiteral("tpl-save-pdf"));
        break;
    }
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    // The layout's back button asks the route, so it steps back as every other back request does.
    _frame.mount(templateScaffold(this, std::move(o), {services.jobs(), services.pdf(), services.storage()}, [self] {
        if (self) {
            // Only the page on top may answer; a late click on a covered page does nothing.
            if (Route* r = Route::of(self); r && r->navigator() && r->isCurrent()) {
                unawaited(r->navigator()->maybePop(), QStringLiteral("TemplateFlowScreen.back"));
            }
        }
    }));
    // Read by the next rebuild to tell whether the step has changed.
    _frame.scaffold()->setProperty("tplStep", int(_step));
    // Fields and rows survive the rebuild, so typing goes on where it was. A focused widget that
    // went with the old frame has left this pointer null.
    if (focused) {
        focused->setFocus();
    }
    // Positions are restored only when the same step is built again; a new step keeps its own
    // starting position.
    if (shownStep == _step && !scrolls.isEmpty()) {
        QPointer<ToolScaffold> frame = _frame.scaffold();
        // Scroll bars have no proper range until the new frame is laid out, and a value set
        // earlier would be cut to the range they have, for example 300 to 0. By then another
        // rebuild may have replaced this frame, hence the guarded pointer.
        QTimer::singleShot(0, this, [frame, scrolls] {
            if (!frame) {
                return;
            }
            const QList<QScrollArea*> areas = frame->findChildren<QScrollArea*>();
            // The new frame may have fewer or more scroll areas than the old one, so only the
            // pairs that exist on both sides are set.
            for (int i = 0; i < std::min(areas.size(), scrolls.size()); ++i) {
                areas[i]->verticalScrollBar()->setValue(scrolls[i]);
            }
        });
    }
}

} // namespace orvel
