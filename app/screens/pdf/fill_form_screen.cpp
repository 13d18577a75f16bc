/*
 * Loads the form fields of one PDF, shows them as editable rows and saves the values that differ
 * from the loaded ones. load() reads the fields, records their starting values by name in
 * _loadedTexts or _loadedChecks, then calls buildRows() to make the editors and rebuild() to place
 * them in a fresh scaffold. The rows are moved out before a scaffold is taken down, so what was
 * typed stays. saveRequest() compares the editors with the starting values and serves save(),
 * changes() and the leave question alike. load() numbers its runs, so a late answer cannot replace
 * a newer one.
 */
#include "screens/pdf/fill_form_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/pdf/page_view_runners.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/spinner.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"
#include "ui/theme/theme_scope.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

// _loading starts true when a file was handed over, so the first build shows the spinner rather
// than the empty state. It reads _file, which works because _file is declared first.
FillFormScreen::FillFormScreen(ToolInput* input, QWidget* parent)
    : PdfPagesToolState(input, parent), _file(handedFile()), _loading(_file.has_value())
{
}

FillFormScreen::~FillFormScreen()
{
    // The rows may hang in the scaffold or directly under this widget. If tearDown() destroys
    // them, the QPointer is null and the delete does nothing.
    frame().tearDown();
    delete _rows;
}

QString FillFormScreen::chooseLabel() const
{
    return l10nOf(this).pdfFillChoosePdfForm();
}

// load() filters with this, so a field of another kind gets no row and never enters a save
// request.
bool FillFormScreen::isShown(sheaf::PdfFormFieldType type)
{
    using T = sheaf::PdfFormFieldType;
    return type == T::text || type == T::checkbox || type == T::radioGroup || type == T::comboBox
           || type == T::listBox;
}

QString FillFormScreen::labelOf(const sheaf::PdfFormField& field)
{
    return field.tooltip && !field.tooltip->trimmed().isEmpty() ? *field.tooltip : field.name;
}

FillFormRequest FillFormScreen::saveRequest() const
{
    FillFormRequest request;
    request.input = _file.value_or(QString());
    request.flatten = _flatten;
    for (const sheaf::PdfFormField& field : _fields) {
        // buildRows() puts a name in one of the two maps. value() gives null for a missing name,
        // which sends the check-like fields to the second branch.
        if (QLineEdit* edit = _texts.value(field.name)) {
            request.setText(field.name, edit->text(), _loadedTexts.value(field.name));
        } else if (QCheckBox* box = _checks.value(field.name)) {
            request.setChecked(field.name, box->isChecked(), _loadedChecks.value(field.name));
        }
    }
    return request;
}

QList<std::pair<QString, QVariant>> FillFormScreen::changes() const
{
    return saveRequest().values;
}

void FillFormScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && _rows) {
        // The rows' helper lines are the catalogue's; the typed values stay.
        buildRows();
    }
    PdfPagesToolState::changeEvent(event);
}

QCoro::Task<void> FillFormScreen::load(QString file)
{
    // Each run takes a new number. After every wait the run compares it with _loadToken and stops
    // if another load() has begun meanwhile.
    const int token = ++_loadToken;
    busyState().edited([&] {
        _file = file;
        _loading = true;
        _fields.clear();
    });
    rebuild();
    QPointer<FillFormScreen> self(this);
    QList<sheaf::PdfFormField> fields;
    std::exception_ptr failure;
    try {
        JobTask<QList<sheaf::PdfFormField>> reading = AppScope::of(this).pdf()->formFields(file);
        fields = co_await std::move(reading);
    } catch (...) {
        // co_await is not allowed inside a catch block, so the error is kept here and shown
        // further down.
        failure = std::current_exception();
    }
    if (!self || self->_loadToken != token) {
        co_return;
    }
    if (failure) {
        // The file goes at once, but _loading stays true until the dialog closes, which keeps
        // save() off meanwhile.
        self->_file.reset();
        co_await showErrorDialog(QPointer<QWidget>(self.data()), failure);
        if (self && self->_loadToken == token) {
            self->_loading = false;
            self->rebuild();
        }
        co_return;
    }
    QList<sheaf::PdfFormField> shown;
    for (const sheaf::PdfFormField& field : fields) {
        if (isShown(field.type)) {
            shown.append(field);
        }
    }
    self->_fields = shown;
    self->_loadedTexts.clear();
    self->_loadedChecks.clear();
    for (const sheaf::PdfFormField& field : shown) {
        const auto* checked = std::get_if<sheaf::PdfCheckedValue>(&field.value);
        // A check box counts as check-like even when its value is of another kind, and then starts
        // unticked. Any other field becomes check-like if it carries a checked value, as a radio
        // group may.
        if (field.type == sheaf::PdfFormFieldType::checkbox || checked) {
            self->_loadedChecks.insert(field.name, checked && checked->checked);
            // A name is kept in one map only, that of the last field bearing it; buildRows() picks
            // the kind of editor by it.
            self->_loadedTexts.remove(field.name);
            continue;
        }
        QString text;
        if (const auto* t = std::get_if<sheaf::PdfTextValue>(&field.value)) {
            text = t->text;
        } else if (const auto* c = std::get_if<sheaf::PdfChoiceValue>(&field.value)) {
            text = c->text;
        } else if (const auto* m = std::get_if<sheaf::PdfMultiChoiceValue>(&field.value)) {
            text = m->choices.join(QStringLiteral(", "));
        }
        // The later field of a shared name gives the value.
        self->_loadedTexts.insert(field.name, text);
        self->_loadedChecks.remove(field.name);
    }
    self->_loading = false;
    // buildRows() must come first, since rebuild() only places the card and does not create it.
    self->buildRows();
    self->rebuild();
}

// Creates the fields' card afresh from _fields, one row per distinct name. Texts and ticks are
// read out of the old editors before those are deleted, and the two maps are cleared so that no
// pointer to a deleted editor remains. The new card is left hidden under this widget until
// rebuild() places it.
void FillFormScreen::buildRows()
{
    // Values typed so far survive a rebuild of the rows.
    QHash<QString, QString> typed;
    QHash<QString, bool> ticked;
    for (auto it = _texts.constBegin(); it != _texts.constEnd(); ++it) {
        typed.insert(it.key(), it.value()->text());
    }
    for (auto it = _checks.constBegin(); it != _checks.constEnd(); ++it) {
        ticked.insert(it.key(), it.value()->isChecked());
    }
    const bool keepValues = _rows != nullptr;
    delete _rows;
    _texts.clear();
    _checks.clear();
    if (_fields.isEmpty()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    QList<QWidget*> rows;
    QSet<QString> seen;
    for (const sheaf::PdfFormField& field : _fields) {
        // Fields sharing a name share one row. Its label, length limit and read-only state come
        // from the first of them, its loaded value from the last: with two text fields "a" holding
        // "x" and "y", that value is "y".
        if (seen.contains(field.name)) {
            continue;
        }
        seen.insert(field.name);
        const QString label = labelOf(field);
        auto* row = new QWidget;
        auto* v = kit::column(row, {}, 4);
        if (_loadedChecks.contains(field.name)) {
            auto* box = new QCheckBox(kit::asWritten(field.required ? label + QStringLiteral(" *") : label));
            box->setObjectName(QStringLiteral("fillCheck_") + field.name);
            box->setChecked(keepValues && ticked.contains(field.name) ? ticked.value(field.name)
                                                                      : _loadedChecks.value(field.name));
            box->setEnabled(!field.readOnly);
            // Connected only after the value is set, so filling a row does not count as an edit.
            connect(box, &QCheckBox::toggled, this, [this] { fieldEdited(); });
            v->addWidget(box);
            if (field.type == sheaf::PdfFormFieldType::radioGroup) {
                v->addWidget(new KitLabel(l10n.pdfFillOption(), kit::smallStyle));
            }
            _checks.insert(field.name, box);
        } else {
            v->addWidget(new KitLabel(field.required ? label + QStringLiteral(" *") : label, kit::smallStyle));
            auto* edit = new QLineEdit(keepValues && typed.contains(field.name) ? typed.value(field.name)
                                                                                 : _loadedTexts.value(field.name));
            edit->setObjectName(QStringLiteral("fillText_") + field.name);
            edit->setAccessibleName(label);
            edit->setMinimumHeight(40);
            // A limit of 0 would leave the box unable to take any text, so only a positive one is
            // applied.
            if (field.maxLength && *field.maxLength > 0) {
                edit->setMaxLength(*field.maxLength);
            }
            edit->setEnabled(!field.readOnly);
            connect(edit, &QLineEdit::textChanged, this, [this] { fieldEdited(); });
            v->addWidget(edit);
            if (field.type != sheaf::PdfFormFieldType::text) {
                v->addWidget(new KitLabel(l10n.pdfFillChoiceHelper(), kit::smallStyle, 2));
            }
            _texts.insert(field.name, edit);
        }
        rows << row;
    }
    _rows = new OptionGroup(l10n.pdfFillFieldCount(int(seen.size())), l10n.pdfFillOnlyChanged(), rows);
    _rows->setObjectName(QStringLiteral("fillFields"));
    _rows->setParent(this);
    _rows->hide();
}

bool FillFormScreen::hasUnsavedWork() const
{
    return !result() && !changes().isEmpty();
}

QCoro::Task<bool> FillFormScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

void FillFormScreen::fieldEdited()
{
    // Read before edited(), which may drop the made file.
    const bool hadResult = madeFile().has_value();
    busyState().edited();
    // The rows show their own values: the frame is built again only to take a result away.
    if (hadResult) {
        // Runs on the next event loop turn, outside the signal of the editor, because rebuild()
        // moves that editor's card to another parent.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    }
}

void FillFormScreen::setFlatten(bool flatten)
{
    if (flatten == _flatten) {
        return;
    }
    busyState().edited([&] { _flatten = flatten; });
    rebuild();
}

QCoro::Task<void> FillFormScreen::save()
{
    // The conditions rebuild() puts on the button are checked again, because save() is public and
    // the state may have changed since the button was built.
    if (!_file || _loading || busyState().busy() || _fields.isEmpty()) {
        co_return;
    }
    FillFormRequest request = saveRequest();
    if (request.writesNothing()) {
        showSnack(QPointer<QWidget>(this), l10nOf(this).pdfFillSnackEmpty());
        co_return;
    }
    QCoro::Task<void> running = runRequest(std::move(request), &runFillForm);
    co_await std::move(running);
}

void FillFormScreen::rebuild()
{
    if (!frame().buildNow()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::fillForm);
    const bool busy = this->busy();
    QPointer<FillFormScreen> self(this);
    if (_rows) {
        // The rows must leave the scaffold before takeDown(), or they could be destroyed with it,
        // along with what was typed.
        _rows->hide();
        _rows->setParent(this);
    }
    const std::optional<QString> dismissed = takeDown();

    FileSlotOptions slot;
    slot.files = _file ? QStringList{*_file} : QStringList{};
    slot.hint = l10n.pdfFillSupported();
    slot.enabled = !busy && !_loading;

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    o.inputs = slot.files;
    o.children << makeFileSlot(slot);
    if (_loading) {
        auto* box = new QWidget;
        auto* v = kit::column(box, {0, 24, 0, 24});
        auto* spinner = new Spinner(28, 3, OrvelThemeContext::colors(this).accent);
        spinner->setObjectName(QStringLiteral("fillLoading"));
        v->addWidget(spinner, 0, Qt::AlignCenter);
        o.children << box;
    } else if (_file && _fields.isEmpty()) {
        // An empty list after loading means the PDF has no field that isShown() accepts;
        // annotating the pages is offered instead. The file path is read at the click, not
        // captured here.
        auto* annotate = new QPushButton(kit::asWritten(l10n.pdfFillOpenAnnotate()));
        annotate->setObjectName(QStringLiteral("fillOpenAnnotate"));
        annotate->setProperty("orvelButton", QStringLiteral("filled"));
        connect(annotate, &QPushButton::clicked, this, [self] {
            if (self && self->_file) {
                unawaited(openTool(QPointer<QWidget>(self.data()), ToolId::annotatePdf, *self->_file),
                          QStringLiteral("FillFormScreen.annotate"));
            }
        });
        auto* empty = new EmptyState(KitIcon::pen, l10n.pdfFillNoFieldsTitle(), l10n.pdfFillNoFieldsMessage(), annotate);
        empty->setObjectName(QStringLiteral("fillNoFields"));
        o.children << empty;
    } else if (_rows) {
        o.children << _rows;
        _rows->show();
        auto* card = new QWidget;
        auto* v = kit::column(card, {});
        auto* flatten = new QCheckBox(kit::asWritten(l10n.pdfFillFlatten()));
        flatten->setObjectName(QStringLiteral("fillFlatten"));
        flatten->setChecked(_flatten);
        connect(flatten, &QCheckBox::toggled, this, [self](bool on) {
            // setFlatten() rebuilds the frame, which takes down this very check box, so it waits
            // until the toggled signal has returned.
            QTimer::singleShot(0, self, [self, on] {
                if (self) {
                    self->setFlatten(on);
                }
            });
        });
        v->addWidget(flatten);
        v->addWidget(new KitLabel(l10n.pdfFillFlattenHint(), kit::smallStyle, 2));
        o.children << new AppCard(card);
    }
    if (madeFile()) {
        DoneRequest request;
        request.outputs = {*madeFile()};
        request.message = _flatten ? l10n.pdfFillSummaryFlattened() : l10n.pdfFillSummaryEditable();
        o.children << new ResultPanel(request);
    }
    std::function<void()> action;
    if (_file && !_loading && !_fields.isEmpty()) {
        action = [self] {
            if (self) {
                unawaited(self->save(), QStringLiteral("FillFormScreen.save"));
            }
        };
    }
    mount(std::move(o), new PrimaryButton(l10n.pdfFillSave(), action, KitIcon::document, busy), dismissed);
}

} // namespace orvel
