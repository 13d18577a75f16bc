/*
 * Edits a workbook or CSV file cell by cell, and inserts, clears or deletes rows. The edits live
 * in a session that holds the document, while the grid draws from separate SheetData copies, read
 * by saving the session to a temporary file and loading that. A cell edit updates both sides in
 * place; a row change reads the whole document back. Formulas waiting for a value are marked
 * pending and filled by a background recalculation, of which the newest run counts. Work that
 * waits holds the screen through a QPointer, since the screen can close meanwhile.
 */
#include "screens/editors/sheet_editor_screen.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/documents/sheet_grid.h"
#include "screens/documents/sheet_tabs.h"
#include "screens/editors/edit_save.h"
#include "screens/editors/editor_chrome.h"
#include "screens/editors/editor_close_guard.h"
#include "services/doc_edit/doc_edit_openers.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/office/doc_edit_exception.h"
#include "services/office/office_loaders.h"
#include "services/office/text_document.h"
#include "services/office/workbook_recalculation.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/spinner.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValidator>
#include <QWidgetAction>

namespace orvel {

namespace {

// A comma counts as a decimal point, so "1,5" is numeric. With both marks, "1,234.5" turns into
// "1.234.5" and is taken as text, as is "12%".
bool sheetTextIsNumeric(const QString& text)
{
    QString probe = text.trimmed();
    probe.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    probe.toDouble(&ok);
    return ok && !probe.isEmpty();
}

// Builds a sparse sheet: an empty field gets no cell but still counts towards the width. The
// record a,,b gives cells in columns 0 and 2 and a columnCount of 3; shorter records leave the
// count as it is.
SheetData sheetFromRecords(const QList<QStringList>& records, const QString& name, bool truncated)
{
    SheetData sheet;
    sheet.name = name;
    sheet.truncated = truncated;
    sheet.rowCount = records.size();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList& record = records.at(i);
        sheet.columnCount = std::max(sheet.columnCount, int(record.size()));
        // Fields from sheetColumnLimit on get no cell, though columnCount above still counts them.
        for (qsizetype j = 0; j < record.size() && j < sheetColumnLimit; ++j) {
            if (!record.at(j).isEmpty()) {
                SheetCell cell;
                cell.text = record.at(j);
                cell.numeric = sheetTextIsNumeric(cell.text);
                sheet.cells.insert(cellKey(i, int(j)), cell);
            }
        }
    }
    for (int c = 0; c < sheet.columnCount; ++c) {
        sheet.columnWidths.insert(c, 16);
    }
    return sheet;
}

// Keeps the second text of the pair that editFailureText gives, for messages that have room for
// one line.
QString sheetErrorText(const QWidget* context, std::exception_ptr error)
{
    return editFailureText(context, std::move(error)).second;
}

// ASCII digits and the marks listed here, and no spaces: "1 000" pasted in number mode comes out
// as "1000".
bool isNumberCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u".,-+eE%").contains(c);
}

// The cell bar's filter in number mode: what comes into the field (typed,
// pasted or dropped) keeps only the characters a number is written with.
// A text already in the field stays as it is, so switching to numbers never
// takes away what was typed before; an edit that brings in nothing allowed
// is refused whole.
class NumberCharacters : public QValidator {
public:
    // The field owns the validator. _before starts from the field's present text, so the first
    // edit after a switch to number mode is compared with the right text, and it then follows each
    // change.
    explicit NumberCharacters(QLineEdit* field) : QValidator(field), _before(field->text())
    {
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { _before = text; });
    }

    // Finds the edited stretch by comparing input with _before, then filters that stretch alone.
    // With "12" in the field and "a5" pasted after the 1, input is "1a52" and pos 3: start and end
    // are both 1, "a5" is reduced to "5", and the result is "152" with the cursor at 2.
    State validate(QString& input, int& pos) const override
    {
        // The edit replaced what lies between the common start and end.
        qsizetype start = 0;
        while (start < input.size() && start < _before.size() && input.at(start) == _before.at(start)) {
            ++start;
        }
        qsizetype end = 0;
        // The end match stops where the start match began, so the two never overlap. Going from
        // "11" to "111", start takes 2 characters and end takes none, which leaves one "1" as the
        // incoming text.
        while (end < input.size() - start && end < _before.size() - start
               && input.at(input.size() - 1 - end) == _before.at(_before.size() - 1 - end)) {
            ++end;
        }
        const QStringView incoming = QStringView(input).mid(start, input.size() - start - end);
        QString kept;
        int keptBeforeCursor = 0;
        for (qsizetype i = 0; i < incoming.size(); ++i) {
            if (isNumberCharacter(incoming.at(i))) {
                kept += incoming.at(i);
                keptBeforeCursor += start + i < pos ? 1 : 0;
            }
        }
        // This test has to come before the one for an empty result: a plain deletion brings in
        // nothing, so both sizes are 0 and it is accepted here instead of being refused below.
        if (kept.size() == incoming.size()) {
            return Acceptable;
        }
        // Invalid makes the line edit take the whole edit back and emit inputRejected, which the
        // cell bar uses to show its hint.
        if (kept.isEmpty()) {
            return Invalid;
        }
        // A cursor behind the start of the edit moves back by the number of characters dropped
        // before it. One at or before the start stays where it is.
        if (pos > start) {
            pos = int(start) + keptBeforeCursor + std::max(0, pos - int(start + incoming.size()));
        }
        input = input.left(start) + kept + input.right(end);
        return Acceptable;
    }

private:
    QString _before;
};

} // namespace

SheetEditorScreen::SheetEditorScreen(QString file, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
{
    setObjectName(QStringLiteral("SheetEditorScreen"));
    _header = new EditorHeader({});
    _column = editorColumn(this, _header);
    _progress = new QProgressBar;
    // A range of 0 to 0 makes the bar show activity without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    _progress->hide();
    _column->addWidget(_progress);
    _body = new QWidget;
    _column->addWidget(_body, 1);
    // The guard asks back through these callbacks instead of holding state of its own about the
    // session: whether there are unsaved changes, whether a save runs, how to ask to leave, and
    // how to save.
    _guard = new EditorCloseGuard(
        this, [this] { return _session && _session->changeCount() > 0; }, [this] { return _saving; },
        [this] { requestLeave(); }, [this] { return saveOn(this); });
}

SheetEditorScreen::~SheetEditorScreen() = default;

bool SheetEditorScreen::hasUnsavedWork() const
{
    return _guard->unsaved();
}

QCoro::Task<bool> SheetEditorScreen::confirmLeave()
{
    return _guard->confirmLeave();
}

// Loading starts here and not in the constructor, and just when attach() returns true, so a later
// show for which it returns false does not throw the edits away by opening again.
void SheetEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_guard->attach()) {
        open();
    }
}

void SheetEditorScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kit::colorsFor(this).background);
}

// Starts from nothing: the first load, the retry button after a failure and the reload after a
// save all come through here. With both _session and _error empty, rebuild() draws the opening
// state until openOn finishes.
void SheetEditorScreen::open()
{
    _error = nullptr;
    _session.reset();
    _sheets.clear();
    _undo.clear();
    _held.clear();
    _notComputed = false;
    _selection.reset();
    _sheetIndex = 0;
    rebuild();
    unawaited(openOn(this), QStringLiteral("SheetEditorScreen.open"));
}

// The session stays in a local until the cells have been read too. If either step fails, the
// screen gets the error and no half-opened session; if the screen has gone, the session ends with
// this coroutine.
QCoro::Task<void> SheetEditorScreen::openOn(QPointer<SheetEditorScreen> self)
{
    const QString file = self->_file;
    std::unique_ptr<SheetEditSession> session;
    QList<SheetData> sheets;
    std::exception_ptr error;
    try {
        DocEditOpeners openers;
        auto opening = openers.openSheet(file);
        session = co_await opening;
        // If the screen closed during the opening, snapshot throws JobCancelled. The catch below
        // takes it, and the test of self then ends the task quietly.
        auto reading = snapshot(self, session.get());
        sheets = co_await reading;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (error) {
        self->_error = error;
    } else {
        logEditOpened(self.data());
        self->_session = std::move(session);
        self->_sheets = sheets;
    }
    self->rebuild();
    self->recalculateIfPending();
}

// Starts a run when an xlsx file has cells still marked pending. _recalculating counts the runs
// under way, while _recalculation numbers them so that a run can tell whether a newer one was
// started.
void SheetEditorScreen::recalculateIfPending()
{
    if (!_session || documentTypeOf(_file) != DocumentType::xlsx || !hasPendingFormulas(_sheets)) {
        return;
    }
    ++_recalculating;
    unawaited(recalculateOn(this, ++_recalculation), QStringLiteral("SheetEditorScreen.recalculate"));
}

// Has the values computed from a temporary copy of the session's workbook. An error at any step
// leaves computed empty instead of ending the task, so the pending cells are still dealt with
// below.
QCoro::Task<void> SheetEditorScreen::recalculateOn(QPointer<SheetEditorScreen> self, int generation)
{
    std::optional<SpreadsheetDocument> computed;
    try {
        StorageService* storage = AppScope::of(self).storage();
        PdfService* pdf = AppScope::of(self).pdf();
        auto reserving = storage->newTempFile(QStringLiteral("values.xlsx"));
        const QString temp = co_await reserving;
        // The inner try lets a failed save or computation carry on to the removal of the temporary
        // file.
        try {
            // The session's workbook as a save would write it; the edited
            // file itself is not touched.
            auto saving = self->_session->save(temp);
            co_await saving;
            auto computing = recalculatedWorkbook(pdf, storage, temp);
            computed = co_await computing;
        } catch (...) {
            computed.reset(); // the cells stay empty
        }
        QFile::remove(temp);
    } catch (...) {
        computed.reset();
    }
    if (!self) {
        co_return;
    }
    // The count goes down before the generation test, because a run that was overtaken has to be
    // counted out as well.
    --self->_recalculating;
    // After two quick edits, runs 1 and 2 overlap. Run 1 finds _recalculation at 2 and stops
    // without touching the cells or _held, which run 2 still needs.
    if (generation != self->_recalculation) {
        co_return;
    }
    // The held cells are what the fed formulas showed before they went pending. They go in with
    // the result, which may be empty, and are dropped afterwards because this run settles them.
    const PendingFill fill = fillPendingKeeping(self->_sheets, computed, self->_held);
    self->_held.clear();
    self->_notComputed = fill.notComputed > 0;
    if (fill.changed) {
        self->rebuildBody();
    }
}

// Gives the cells as the document stands with its edits, by a round trip through a temporary file.
// CSV comes back as records and is turned into one sheet named after the file; other types go
// through the spreadsheet loader.
QCoro::Task<QList<SheetData>> SheetEditorScreen::snapshot(QPointer<SheetEditorScreen> self, SheetEditSession* session)
{
    if (!self) {
        throw JobCancelled();
    }
    const QString file = self->_file;
    const QFileInfo info(file);
    StorageService* storage = AppScope::of(self).storage();
    auto reserving = storage->newTempFile(QStringLiteral("view.") + info.suffix());
    const QString temp = co_await reserving;
    QList<SheetData> sheets;
    std::exception_ptr failure;
    try {
        auto saving = session->save(temp);
        co_await saving;
        if (documentTypeOf(file) == DocumentType::csv) {
            auto loading = loadTextDocument(temp);
            const TextDocument document = co_await loading;
            // A file without rows becomes one sheet of 0 rows and 0 columns, for which rebuildBody
            // shows the empty label in place of a grid.
            const QList<QStringList> rows = document.rows.value_or(QList<QStringList>{});
            sheets << sheetFromRecords(rows, info.completeBaseName(), document.partial || document.rowsCut);
        } else {
            auto loading = loadSpreadsheetInIsolate(temp);
            const SpreadsheetDocument document = co_await loading;
            sheets = document.sheets;
        }
    } catch (...) {
        // The error is kept and thrown again further down, so that the temporary file is removed
        // on success and failure alike.
        failure = std::current_exception();
    }
    QFile::remove(temp);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return sheets;
}

void SheetEditorScreen::rebuild()
{
    rebuildHeader();
    rebuildBody();
}

// Makes the options anew from the present state, so it has to run after each change to the change
// count, _undo, _saving or _refreshing. A button whose callback is left unset here has nothing to
// run.
void SheetEditorScreen::rebuildHeader()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    QPointer<SheetEditorScreen> self(this);
    EditorHeaderOptions options;
    options.title = QFileInfo(_file).fileName();
    options.showRedo = false;
    if (!_session) {
        options.status = _error ? QString() : l10n.editOpening();
        // Without a session there is nothing to lose, so closing skips the question that
        // requestLeave may ask.
        options.onClose = [self] { if (self) self->closeWith(std::nullopt); };
    } else {
        const int changes = _session->changeCount();
        options.status = changes > 0 ? l10n.editChangesNotSaved(changes) : l10n.editNoChanges();
        options.dirty = changes > 0;
        options.onClose = [self] { if (self) self->requestLeave(); };
        if (!_undo.isEmpty()) {
            options.onUndo = [self] { if (self) self->undoCell(); };
        }
        // During a row refresh the grid and the session differ for a while, so saving is not
        // offered until the new cells have arrived.
        if (!_saving && !_refreshing) {
            options.onSave = [self] { if (self) self->requestSave(); };
        }
        options.saving = _saving;
    }
    _header->setOptions(options);
    _progress->setVisible(_refreshing);
}

// Replaces everything below the header: the spinner, the failure view, the empty label, or the
// notices, grid, cell bar and tabs. _selection and _sheetIndex outlive it, and the new grid and
// bar are made from them.
void SheetEditorScreen::rebuildBody()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    // Deleted later: the request may come from a control inside it.
    _column->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
    // These four lie inside the old body, which still exists until the event loop deletes it.
    // Cleared here, they keep rebuildBar from trying to take the old bar out of the new column.
    _grid = nullptr;
    _tabs = nullptr;
    _bar = nullptr;
    _cellField = nullptr;
    _body = new QWidget;
    _column->addWidget(_body, 1);
    _bodyColumn = kit::column(_body, {}, 0);
    QPointer<SheetEditorScreen> self(this);
    if (!_session && !_error) {
        _bodyColumn->addStretch(1);
        _bodyColumn->addWidget(new Spinner(32, 3, kit::colorsFor(this).accent), 0, Qt::AlignHCenter);
        auto* text = new PlainLabel(l10n.editOpening());
        text->setAlignment(Qt::AlignCenter);
        _bodyColumn->addWidget(text);
        _bodyColumn->addStretch(1);
        return;
    }
    if (!_session) {
        _bodyColumn->addWidget(editorOpenFailure(this, _error, _file, [self] { if (self) self->open(); }));
        return;
    }
    // The sheet list may have become shorter since the index was set. With no sheets the upper
    // bound is max(0, -1) = 0, and the line below then yields a null sheet.
    _sheetIndex = std::clamp(_sheetIndex, 0, std::max(0, int(_sheets.size()) - 1));
    const SheetData* sheet = _sheets.isEmpty() ? nullptr : &_sheets.at(_sheetIndex);
    // An empty sheet among several still gets its grid, because returning here would also leave
    // out the tabs that lead to the others.
    if (!sheet || (sheet->rowCount == 0 && sheet->columnCount == 0 && _sheets.size() == 1)) {
        auto* empty = new PlainLabel(l10n.viewerSheetEmpty());
        empty->setObjectName(QStringLiteral("sheet-empty"));
        empty->setAlignment(Qt::AlignCenter);
        _bodyColumn->addWidget(empty, 1);
        return;
    }
    if (sheet->truncated) {
        _bodyColumn->addWidget(new EditorNotice(l10n.viewerSheetTruncated(100000)));
    }
    if (_session->legacyEncoding()) {
        _bodyColumn->addWidget(new EditorNotice(l10n.editLegacyEncodingNote()));
    }
    if (_notComputed) {
        auto* notice = new EditorNotice(l10n.sheetValuesNotComputed());
        notice->setObjectName(QStringLiteral("sheet-values-not-computed"));
        _bodyColumn->addWidget(notice);
    }
    std::optional<SheetCellRef> selected;
    if (_selection) {
        selected = SheetCellRef{_selection->first, _selection->second};
    }
    // The grid gets its own fixed copy of the sheet. Later changes to _sheets do not reach it
    // until setSheet passes a new copy.
    _grid = new SheetGrid(
        std::make_shared<const SheetData>(*sheet), 1.0, selected,
        [self](qint64 row, int column) { if (self) self->select(int(row), column); },
        [self](qint64 row, QPoint global) { if (self) self->rowMenu(int(row), global); });
    _grid->setObjectName(QStringLiteral("SheetEditorGrid"));
    _grid->installEventFilter(this);
    _bodyColumn->addWidget(_grid, 1);
    // The bar needs the grid in place, since it is inserted right behind it; the tabs added next
    // end up below the bar.
    rebuildBar();
    if (_sheets.size() >= 2) {
        QStringList names;
        for (const SheetData& s : _sheets) {
            names << s.name;
        }
        _tabs = new SheetTabs(names, _sheetIndex, [self](int index) { if (self) self->showSheet(index); });
        _bodyColumn->addWidget(_tabs);
    }
}

// The bar belongs to one cell and is made anew for each selection, with its text read from the
// session. Callers change _selection first and then call this; with no selection, the old bar just
// goes away.
void SheetEditorScreen::rebuildBar()
{
    if (_bar) {
        _bodyColumn->removeWidget(_bar);
        _bar->hide();
        // The old bar is deleted later because this often runs from a signal or key event of one
        // of its own buttons or its field.
        _bar->deleteLater();
        _bar = nullptr;
        _cellField = nullptr;
    }
    if (!_session || !_selection || !_grid) {
        return;
    }
    const AppLocalizations& l10n = *catalogueOf(this);
    const int sheet = sessionSheet(_sheetIndex);
    const int row = _selection->first;
    const int col = _selection->second;
    const bool formula = _session->isFormula(sheet, row, col);
    const QString name = cellName(row, col);
    QPointer<SheetEditorScreen> self(this);
    _bar = new QWidget;
    _bar->setObjectName(QStringLiteral("CellEditBar"));
    auto* outer = kit::column(_bar, {8, 6, 8, 6});
    auto* line = new QHBoxLayout;
    auto* label = new PlainLabel(name);
    label->setObjectName(QStringLiteral("cell-name"));
    label->setFont(kit::fontOf(kit::mono(this, std::nullopt, 13, 0.2, 700)));
    line->addWidget(label);
    auto* field = new QLineEdit(_session->inputText(sheet, row, col));
    field->setObjectName(QStringLiteral("cell-field"));
    field->setPlaceholderText(l10n.editCellValue(name));
    field->setAccessibleName(l10n.editCellValue(name));
    field->setReadOnly(formula);
    // The field follows the direction of the cell's own text, which may differ from the interface.
    // Text that gives no direction leaves the inherited one.
    if (const auto direction = directionOfText(field->text())) {
        field->setLayoutDirection(*direction == TextDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }
    field->installEventFilter(this);
    _cellField = field;
    line->addWidget(field, 1);
    if (!formula) {
        // A number cell starts in number mode. With a real keyboard the toggle
        // sets what the field accepts; an on-screen keyboard also switches to
        // its number layout through the field's input hints. The toggle never
        // takes the focus, so typing goes on in the field after a click.
        const std::optional<SheetCell> shown = _sheets.at(_sheetIndex).cellAt(row, col);
        auto* keyboard = new QPushButton(QStringLiteral("123"));
        keyboard->setObjectName(QStringLiteral("cell-keyboard"));
        keyboard->setCheckable(true);
        keyboard->setFocusPolicy(Qt::NoFocus);
        // Changes the validator, the input hints and the toggle's label together, so they cannot
        // disagree. The label names the mode a click would lead to, not the present one.
        const auto setMode = [field, keyboard](bool numbers) {
            const AppLocalizations& now = *catalogueOf(keyboard);
            const QValidator* old = field->validator();
            field->setValidator(numbers ? new NumberCharacters(field) : nullptr);
            // setValidator does not delete the validator it replaces. Without this, each switch
            // would leave another one alive as a child of the field until the bar goes.
            delete old;
            field->setInputMethodHints(numbers ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone);
            kit::setToolTipText(keyboard, numbers ? now.editKeyboardLetters() : now.editKeyboardNumbers());
            keyboard->setAccessibleName(keyboard->toolTip());
            if (field->hasFocus()) {
                QGuiApplication::inputMethod()->update(Qt::ImHints);
            }
        };
        // The state is set before toggled is connected, and setMode is then called by hand. An
        // unchecked button emits nothing when set to unchecked, so the label would otherwise stay
        // empty for a text cell.
        keyboard->setChecked(shown && shown->numeric);
        setMode(keyboard->isChecked());
        connect(keyboard, &QPushButton::toggled, field, setMode);
        // A refused character points at the toggle that lets it in.
        connect(field, &QLineEdit::inputRejected, keyboard, [keyboard] {
            QToolTip::showText(keyboard->mapToGlobal(QPoint(0, keyboard->height())), keyboard->toolTip(), keyboard);
        });
        line->addWidget(keyboard);
    }
    auto* rows = new QPushButton(QStringLiteral("⋮"));
    rows->setObjectName(QStringLiteral("cell-row-actions"));
    kit::setToolTipText(rows, l10n.editRowActions());
    rows->setAccessibleName(l10n.editRowActions());
    connect(rows, &QPushButton::clicked, this, [self, rows, row] {
        if (self) {
            self->rowMenu(row, rows->mapToGlobal(QPoint(0, rows->height())));
        }
    });
    line->addWidget(rows);
    auto* cancel = new QPushButton(QStringLiteral("✕"));
    cancel->setObjectName(QStringLiteral("cell-cancel"));
    kit::setToolTipText(cancel, l10n.editCancelCell());
    cancel->setAccessibleName(l10n.editCancelCell());
    connect(cancel, &QPushButton::clicked, this, [self] { if (self) self->clearSelection(); });
    line->addWidget(cancel);
    if (!formula) {
        auto* ok = new QPushButton(QStringLiteral("✓"));
        ok->setObjectName(QStringLiteral("cell-confirm"));
        ok->setProperty("orvelButton", QStringLiteral("filled"));
        kit::setToolTipText(ok, l10n.editConfirmCell());
        ok->setAccessibleName(l10n.editConfirmCell());
        // row and col are those the bar was made for. The commit comes first, since clearSelection
        // takes away the bar and the field that the text is read from.
        connect(ok, &QPushButton::clicked, this, [self, field, row, col] {
            if (self) {
                self->commit(row, col, field->text());
                self->clearSelection();
            }
        });
        line->addWidget(ok);
        // Return keeps the text and goes one row down in the same column, so a column can be
        // filled by typing and pressing Return.
        connect(field, &QLineEdit::returnPressed, this, [self, field, row, col] {
            if (self) {
                self->commit(row, col, field->text());
                self->moveSelection(1, 0);
            }
        });
    }
    outer->addLayout(line);
    if (formula) {
        auto* note = new PlainLabel(QStringLiteral("\U0001F512 ") + kit::upperCased(this, l10n.editFormulaNote(name)));
        note->setObjectName(QStringLiteral("cell-formula-note"));
        note->setFont(kit::fontOf(kit::mono(this, std::nullopt, 10)));
        outer->addWidget(note);
    }
    // Directly below the grid, and so above the tabs when they are already there, as on a change
    // of selection.
    const int at = _bodyColumn->indexOf(_grid) + 1;
    _bodyColumn->insertWidget(at, _bar);
    // An editable cell takes the focus with its text selected, so typing replaces it. A formula
    // cannot be typed over, so the grid keeps the focus and the arrow keys go on moving.
    if (!formula) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    } else {
        _grid->setFocus(Qt::OtherFocusReason);
    }
}

// Maps a sheet's place in _sheets to its place in the session by name, as the two lists may
// differ. If _sheets holds A and C and the session A, B and C, displayed 1 becomes 2. A name the
// session does not have falls back to the same index.
int SheetEditorScreen::sessionSheet(int displayed) const
{
    if (!_session || displayed < 0 || displayed >= _sheets.size()) {
        return displayed;
    }
    const int found = int(_session->sheetNames().indexOf(_sheets.at(displayed).name));
    return found >= 0 ? found : displayed;
}

// Accepts cells beyond the sheet's present size, which is how a new row or column is begun.
// Negative positions are ignored.
void SheetEditorScreen::select(int row, int col)
{
    if (!_session || row < 0 || col < 0) {
        return;
    }
    _selection = std::pair<int, int>{row, col};
    if (_grid) {
        _grid->setSelected(SheetCellRef{row, col});
    }
    rebuildBar();
}

// Leaves the cell without keeping the field's text; callers that want it kept call commit first.
// The grid takes the focus so that keys still have a place to go when the bar is hidden.
void SheetEditorScreen::clearSelection()
{
    _selection.reset();
    if (_grid) {
        _grid->setSelected(std::nullopt);
        _grid->setFocus(Qt::OtherFocusReason);
    }
    rebuildBar();
}

// Moving down or right may go one step past the last row or column. With 10 rows, going down from
// row 9 reaches row 10, and a further step stays there until a commit makes the sheet 11 rows
// long. An empty sheet counts as one cell.
void SheetEditorScreen::moveSelection(int dRow, int dCol)
{
    if (!_selection) {
        return;
    }
    const SheetData& sheet = _sheets.at(_sheetIndex);
    const int row = std::clamp(_selection->first + dRow, 0, int(std::max<qint64>(sheet.rowCount, 1)) - 1 + (dRow > 0 ? 1 : 0));
    const int col = std::clamp(_selection->second + dCol, 0, std::max(sheet.columnCount, 1) - 1 + (dCol > 0 ? 1 : 0));
    select(row, col);
}

// The selection is dropped because its row and column belong to the sheet being left.
void SheetEditorScreen::showSheet(int index)
{
    if (index < 0 || index >= _sheets.size()) {
        return;
    }
    _sheetIndex = index;
    _selection.reset();
    rebuildBody();
}

// Changes the displayed copy alone; the session must already hold the edit. displayed is an index
// into _sheets, not the session's sheet index. The sheet grows to take the cell in: writing to row
// 10 of 10 rows makes rowCount 11.
void SheetEditorScreen::setDisplay(int displayed, int row, int col, const QString& text, bool pending)
{
    if (displayed < 0 || displayed >= _sheets.size()) {
        return;
    }
    SheetData& sheet = _sheets[displayed];
    const qint64 key = cellKey(row, col);
    const std::optional<SheetCell> old = sheet.cells.contains(key) ? std::optional<SheetCell>(sheet.cells.value(key))
                                                                   : std::nullopt;
    // An emptied cell is removed unless it has a fill, which must go on being painted. A pending
    // cell is kept with no text, as the mark by which the recalculation finds it.
    if (pending || !text.isEmpty() || (old && old->fill)) {
        SheetCell cell;
        cell.text = pending ? QString() : text;
        cell.numeric = !pending && sheetTextIsNumeric(text);
        cell.pending = pending;
        cell.bold = old ? old->bold : false;
        cell.fill = old ? old->fill : std::nullopt;
        sheet.cells.insert(key, cell);
    } else {
        sheet.cells.remove(key);
    }
    sheet.rowCount = std::max<qint64>(sheet.rowCount, row + 1);
    sheet.columnCount = std::max(sheet.columnCount, col + 1);
    if (_grid && displayed == _sheetIndex) {
        _grid->setSheet(std::make_shared<const SheetData>(sheet), _grid->zoom());
    }
}

// Marks as pending the computable formulas that the session's last edit feeds, on whichever sheet
// they are. It has to follow setCell directly, as another edit would replace that list. True tells
// the caller that a recalculation is needed.
bool SheetEditorScreen::markFedFormulas()
{
    if (!_session) {
        return false;
    }
    const QStringList names = _session->sheetNames();
    bool any = false;
    for (const FedFormula& fed : _session->fedByLastEdit()) {
        if (!fed.computable) {
            continue; // it keeps the value the file held; the save sheet names it
        }
        qsizetype displayed = -1;
        for (qsizetype i = 0; i < _sheets.size() && displayed < 0; ++i) {
            displayed = _sheets.at(i).name == names.value(fed.sheet) ? i : -1;
        }
        if (displayed < 0) {
            continue;
        }
        SheetData& sheet = _sheets[displayed];
        const qint64 key = cellKey(fed.row, fed.col);
        SheetCell cell = sheet.cells.value(key);
        // Only the first value from before the wait is held. If B1 shows 10 and A1 is edited twice
        // in a row, the first edit holds 10 and blanks B1; the second finds B1 pending and leaves
        // the 10 alone.
        if (!cell.pending && !_held[displayed].contains(key)) {
            _held[displayed].insert(key, cell);
        }
        cell.pending = true;
        cell.text.clear();
        cell.numeric = false;
        sheet.cells.insert(key, cell);
        sheet.rowCount = std::max<qint64>(sheet.rowCount, fed.row + 1);
        sheet.columnCount = std::max(sheet.columnCount, fed.col + 1);
        any = true;
    }
    if (any && _grid && _sheetIndex < _sheets.size()) {
        _grid->setSheet(std::make_shared<const SheetData>(_sheets.at(_sheetIndex)), _grid->zoom());
    }
    return any;
}

// Writes to the session first and touches undo, display and header only once that has succeeded. A
// refused edit therefore shows a message and changes nothing else.
void SheetEditorScreen::commit(int row, int col, const QString& text)
{
    if (!_session) {
        return;
    }
    const int sheet = sessionSheet(_sheetIndex);
    // Read before setCell, which overwrites it; this is the text that undo will write back.
    const QString previous = _session->inputText(sheet, row, col);
    try {
        _session->setCell(sheet, row, col, text);
    } catch (const DocEditException& e) {
        const QString message = e.code() == DocEditCode::formulaCell
                                    ? catalogueOf(this)->editFormulaNote(cellName(row, col))
                                    : sheetErrorText(this, std::current_exception());
        showSnack(this, message);
        return;
    }
    // Undo keeps the session's sheet index, while setDisplay below takes the displayed one.
    _undo.append({sheet, row, col, previous});
    // A typed formula, and every formula the edit feeds, shows its value
    // once the suite has computed it.
    const bool formula = _session->isFormula(sheet, row, col);
    setDisplay(_sheetIndex, row, col, text, formula);
    const bool fed = markFedFormulas();
    rebuildHeader();
    if (formula || fed) {
        recalculateIfPending();
    }
}

// Writes the last edit's earlier text back through the same steps as a commit, but adds no new
// entry, so there is nothing to redo from. It works on the sheet of the edit even when another one
// is shown.
void SheetEditorScreen::undoCell()
{
    if (!_session || _undo.isEmpty()) {
        return;
    }
    const CellEdit edit = _undo.takeLast();
    try {
        _session->setCell(edit.sheet, edit.row, edit.col, edit.previous);
    } catch (const DocEditException&) {
        // The entry goes back on the list, so a refused undo can be tried again.
        _undo.append(edit);
        showSnack(this, sheetErrorText(this, std::current_exception()));
        return;
    }
    const QString name = _session->sheetNames().value(edit.sheet);
    const bool formula = _session->isFormula(edit.sheet, edit.row, edit.col);
    for (int i = 0; i < _sheets.size(); ++i) {
        if (_sheets.at(i).name == name) {
            setDisplay(i, edit.row, edit.col, edit.previous, formula);
            break;
        }
    }
    // markFedFormulas stands first because it has to run in any case; behind the || it would be
    // skipped whenever the restored cell is itself a formula.
    if (markFedFormulas() || formula) {
        recalculateIfPending();
    }
    // The open field still shows the text that was just undone, so the bar is read again from the
    // session.
    if (_selection && _selection->first == edit.row && _selection->second == edit.col) {
        rebuildBar();
    }
    rebuildHeader();
}

// popup returns at once and the menu deletes itself on closing. The entries therefore capture row
// and action by value and are connected with the screen, not the menu, as their receiver.
void SheetEditorScreen::rowMenu(int row, QPoint global)
{
    if (!_session) {
        return;
    }
    const AppLocalizations& l10n = *catalogueOf(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The title: the row's number in capitals and monospace, not an entry.
    auto* title = new PlainLabel(kit::upperCased(this, l10n.editRowTitle(row + 1)));
    title->setObjectName(QStringLiteral("row-title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(kit::fontOf(kit::mono(this, std::nullopt, 12, 0.6)));
    title->setFixedHeight(32);
    title->setContentsMargins(20, 0, 20, 0);
    auto* heading = new QWidgetAction(menu);
    heading->setDefaultWidget(title);
    heading->setEnabled(false);
    menu->addAction(heading);
    QPointer<SheetEditorScreen> self(this);
    auto add = [&](const QString& text, RowAction action, const char* key) {
        QAction* entry = menu->addAction(kit::asWritten(text));
        entry->setObjectName(QString::fromLatin1(key));
        if (action == RowAction::remove) {
            entry->setIcon(flowIcon(KitIcon::trash, ThemeScope::of(this).scheme.error));
        }
        connect(entry, &QAction::triggered, this, [self, row, action] {
            if (self) {
                unawaited(self->rowAction(row, action), QStringLiteral("SheetEditorScreen.rowAction"));
            }
        });
    };
    add(l10n.editRowInsertAbove(), RowAction::insertAbove, "row-insert-above");
    add(l10n.editRowInsertBelow(), RowAction::insertBelow, "row-insert-below");
    add(l10n.editRowClear(), RowAction::clear, "row-clear");
    add(l10n.pdfMarkupTableDeleteRow(), RowAction::remove, "row-delete");
    menu->popup(global);
}

// Changes the session's rows and then reads all sheets again, because the cells below have moved.
// row counts from 0 and n, used in messages, from 1.
QCoro::Task<void> SheetEditorScreen::rowAction(int row, RowAction action)
{
    QPointer<SheetEditorScreen> self(this);
    if (!_session) {
        co_return;
    }
    const AppLocalizations& l10n = *catalogueOf(this);
    const int n = row + 1;
    const int sheet = sessionSheet(_sheetIndex);
    if (action == RowAction::remove) {
        ConfirmOptions options;
        options.message = l10n.editRowDeleteMessage();
        options.confirmLabel = l10n.pdfMarkupTableDeleteRow();
        options.destructive = true;
        auto asking = confirm(this, l10n.editRowDeleteTitle(n), options);
        const bool yes = co_await asking;
        // The screen or its session may have gone while the question was open.
        if (!self || !yes || !self->_session) {
            co_return;
        }
    }
    std::exception_ptr failure;
    try {
        switch (action) {
        case RowAction::insertAbove: self->_session->insertRow(sheet, row); break;
        // Rows are inserted before the given index. For row 4, shown as 5, "above" inserts at 4
        // and "below" at 5.
        case RowAction::insertBelow: self->_session->insertRow(sheet, row + 1); break;
        case RowAction::clear: self->_session->clearRow(sheet, row); break;
        case RowAction::remove: self->_session->deleteRow(sheet, row); break;
        }
    } catch (...) {
        // A coroutine cannot wait inside a catch block, so the error is kept and its dialog shown
        // afterwards.
        failure = std::current_exception();
    }
    if (failure) {
        auto showing = showErrorDialog(self.data(), failure);
        co_await showing;
        co_return;
    }
    // The undo entries name cells by row number. After row 3 is deleted, an entry for row 7 would
    // write into what used to be row 8, so earlier cell edits can no longer be undone.
    self->_undo.clear();
    self->_selection.reset();
    self->_refreshing = true;
    self->rebuildHeader();
    self->rebuildBar();
    if (self->_grid) {
        self->_grid->setSelected(std::nullopt);
    }
    QList<SheetData> sheets;
    try {
        auto reading = snapshot(self, self->_session.get());
        sheets = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Reset before the failure is looked at, or a failed read would leave saving blocked.
    self->_refreshing = false;
    if (failure) {
        self->rebuildHeader();
        auto showing = showErrorDialog(self.data(), failure);
        co_await showing;
        co_return;
    }
    self->_sheets = sheets;
    // Held values are filed under the cell positions of the old sheets and would land in the wrong
    // cells of the new ones.
    self->_held.clear();
    if (self->_sheetIndex >= sheets.size()) {
        self->_sheetIndex = std::max(0, int(sheets.size()) - 1);
    }
    self->rebuild();
    self->recalculateIfPending();
    const AppLocalizations& now = *catalogueOf(self);
    showSnack(self.data(), action == RowAction::clear    ? now.editRowCleared(n)
                           : action == RowAction::remove ? now.editRowDeleted(n)
                                                         : now.editRowInserted());
}

// Ctrl+S arrives here even when the header offers no save button, so the same conditions are
// tested again.
void SheetEditorScreen::requestSave()
{
    if (!_session || _saving || _refreshing) {
        return;
    }
    unawaited(saveOn(this), QStringLiteral("SheetEditorScreen.save"));
}

// Runs the save flow for both the save button and the close guard, then acts on its outcome: load
// the file again, close the page, or stay open with the edits as they were. The caller must have a
// session open.
QCoro::Task<void> SheetEditorScreen::saveOn(QPointer<SheetEditorScreen> self)
{
    const int changes = self->_session->changeCount();
    QPointer<SheetEditorScreen> guarded = self;
    // What the sheet describes is what is saved: the session's save is taken
    // now, and the run writes it without the editor.
    EditWriter write = self->_session->writer();
    // The flow can outlast the screen, so its busy reports go through a guarded pointer.
    auto busy = [guarded](bool on) {
        if (guarded) {
            guarded->_saving = on;
            guarded->rebuildHeader();
        }
    };
    const QStringList kept = self->_session->valuesNotRecomputed();
    const SaveLosses losses;
    auto flow = runSaveFlow(self.data(), changes, self->_file, busy, write, losses, kept);
    const SaveFlowOutcome outcome = co_await flow;
    if (!self) {
        co_return;
    }
    self->_saving = false;
    self->rebuildHeader();
    if (outcome.reload) {
        self->open();
    } else if (outcome.saved || outcome.discard) {
        // A discard closes the page too, passing on whatever saved holds. The return skips
        // savingEnded, which is for a screen that stays open.
        self->closeWith(outcome.saved);
        co_return;
    }
    self->_guard->savingEnded();
}

// Ignored during a save and while an earlier request is being asked about. leaveEditor reports the
// latter through the callback, so pressing Ctrl+W twice does not start a second request.
void SheetEditorScreen::requestLeave()
{
    if (_saving || _closing) {
        return;
    }
    QPointer<SheetEditorScreen> self(this);
    auto asking = [self](bool on) {
        if (self) {
            self->_closing = on;
        }
    };
    const bool dirty = _session && _session->changeCount() > 0;
    unawaited(leaveEditor(this, dirty, asking), QStringLiteral("SheetEditorScreen.leave"));
}

void SheetEditorScreen::closeWith(std::optional<EditResult> result)
{
    closeEditorPage(this, std::move(result));
}

// Accepting the override makes Qt deliver the key as an ordinary press, which then reaches
// keyPressEvent instead of triggering a shortcut.
bool SheetEditorScreen::event(QEvent* event)
{
    // The editor's own keys win over the window's shortcuts of the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) && QList<int>{Qt::Key_Z, Qt::Key_S, Qt::Key_W}.contains(key->key())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Also called by eventFilter for Ctrl keys pressed in the grid or the cell field, so those act the
// same wherever the focus is.
void SheetEditorScreen::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_Z) {
        undoCell();
    } else if (ctrl && event->key() == Qt::Key_S) {
        requestSave();
    } else if (ctrl && event->key() == Qt::Key_W) {
        requestLeave();
    } else if (!ctrl && _selection && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                                        event->key() == Qt::Key_F2)) {
        // Building the bar again puts the focus back into the field, or into the grid for a
        // formula.
        rebuildBar();
    } else if (!ctrl && event->key() == Qt::Key_Escape && _selection) {
        clearSelection();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Takes the navigation keys from the grid and the cell field before they handle them; Tab would
// otherwise move the focus out. Each key passes twice, first as a ShortcutOverride, which is just
// accepted, and then as the KeyPress that does the work.
bool SheetEditorScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        // Left and Right are taken from the grid alone, so in the field they still move the text
        // cursor. Return in the field is left out as well and arrives through returnPressed.
        const bool ours = (ctrl && (key->key() == Qt::Key_Z || key->key() == Qt::Key_S || key->key() == Qt::Key_W)) ||
                          key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape ||
                          (watched == _grid && !ctrl &&
                           (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left ||
                            key->key() == Qt::Key_Right || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) ||
                          (watched == _cellField && !ctrl && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down));
        if (ours && (watched == _cellField || watched == _grid)) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            const int k = key->key();
            const bool inField = watched == _cellField;
            auto commitField = [this] {
                // A formula's field is read-only, and committing its text would be refused with a
                // message on each move.
                if (_cellField && _selection && !_cellField->isReadOnly()) {
                    commit(_selection->first, _selection->second, _cellField->text());
                }
            };
            // The field's text is kept first; with no cell selected the first one is.
            const auto moveBy = [this, inField, &commitField](int rows, int columns) {
                if (inField) {
                    commitField();
                }
                if (!_selection) {
                    select(0, 0);
                } else {
                    moveSelection(rows, columns);
                }
            };
            if (ctrl) {
                keyPressEvent(key);
            } else if (k == Qt::Key_Escape) {
                clearSelection();
            } else if (k == Qt::Key_Tab || k == Qt::Key_Backtab) {
                // Qt usually reports Shift+Tab as Backtab; a Tab that carries the Shift modifier
                // is treated as a step back too.
                moveBy(0, k == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) ? 1 : -1);
            } else if (k == Qt::Key_Up || k == Qt::Key_Down) {
                moveBy(k == Qt::Key_Down ? 1 : -1, 0);
            } else if (k == Qt::Key_Left || k == Qt::Key_Right) {
                // In a right-to-left layout the columns run the other way. Right then gives true
                // != true, which is false, and so moves to the column before.
                const bool forward = (k == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
                moveBy(0, forward ? 1 : -1);
            } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                // Only the grid's Return gets this far. It starts at the first cell, or puts the
                // focus back into the field of the selected one.
                if (!_selection) {
                    select(0, 0);
                } else {
                    rebuildBar();
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvel
