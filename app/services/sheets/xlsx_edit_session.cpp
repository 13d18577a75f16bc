/*
 * Keeps a workbook's cells in a model, applies edits to it and produces the save. Callers pass
 * offered sheet indexes, while the model, the edited ranges and the row operations use workbook
 * positions; _offeredSheets maps one to the other. Each edit that changes something records the
 * range it touched and raises the change count, which decides whether a save patches the workbook
 * at all. Cell edits and row clears also set _lastEdit, from which fedByLastEdit works out the
 * affected formulas, while row moves reset it.
 */
#include "services/sheets/xlsx_edit_session.h"

#include "core/programming_error.h"
#include "services/office/doc_edit_exception.h"
#include "services/office/edit_common.h"
#include "services/office/spreadsheet_document.h"
#include "services/sheets/formula_feeds.h"
#include "services/sheets/xlsx_model_reader.h"
#include "services/sheets/xlsx_row_ops.h"
#include "services/sheets/xlsx_writer.h"

#include <memory>
#include <stdexcept>

namespace orvel {

XlsxEditSession::XlsxEditSession(QByteArray sourceBytes, XlsxModel model, EditSourceStamp stamp)
    : _sourceBytes(std::move(sourceBytes)), _model(std::move(model)),
      _stamp(std::make_shared<EditSourceStamp>(std::move(stamp)))
{
    // Hidden sheets are not offered: with the second of three hidden, the list is 0, 2 and offered
    // index 1 means position 2. If all are hidden, all are offered, so that the list is not empty.
    for (int i = 0; i < _model.sheets.size(); ++i) {
        if (!_model.sheets[i].hidden) {
            _offeredSheets.append(i);
        }
    }
    if (_offeredSheets.isEmpty()) {
        for (int i = 0; i < _model.sheets.size(); ++i) {
            _offeredSheets.append(i);
        }
    }
}

QCoro::Task<std::unique_ptr<XlsxEditSession>> XlsxEditSession::open(QString file)
{
    EditSource source = co_await readEditSourceStamped(file);
    // Handed over behind a pointer: the future keeps a copy of its value for
    // a while, and a model shared with that copy would be copied whole on
    // the first change.
    auto read = [bytes = source.bytes] { return std::make_shared<XlsxModel>(readXlsx(bytes)); };
    const std::shared_ptr<XlsxModel> model = co_await runInIsolate(std::move(read));
    // The worker's lambda took its own QByteArray and has finished, so the bytes can be moved into
    // the session here.
    auto session = std::make_unique<XlsxEditSession>(std::move(source.bytes), std::move(*model), std::move(source.stamp));
    co_return std::move(session);
}

QStringList XlsxEditSession::sheetNames() const
{
    QStringList names;
    for (const int position : _offeredSheets) {
        names.append(_model.sheets[position].name);
    }
    return names;
}

XSheet& XlsxEditSession::sheetAt(int sheet)
{
    // A bad sheet index is a mistake of the caller and not of the file, hence no DocEditException.
    if (sheet < 0 || sheet >= _offeredSheets.size()) {
        throw ProgrammingError("sheet");
    }
    return _model.sheets[_offeredSheets[sheet]];
}

const XSheet& XlsxEditSession::sheetAt(int sheet) const
{
    return const_cast<XlsxEditSession*>(this)->sheetAt(sheet);
}

const XCell* XlsxEditSession::cellAt(int sheet, int row, int col) const
{
    const XSheet& xsheet = sheetAt(sheet);
    // Rows and cells are looked up with find, so that asking about an empty cell does not create
    // it.
    const auto rowIt = xsheet.rows.find(row);
    if (rowIt == xsheet.rows.end()) {
        return nullptr;
    }
    const auto cellIt = rowIt->second.cells.find(col);
    return cellIt == rowIt->second.cells.end() ? nullptr : &cellIt->second;
}

std::optional<XDateKind> XlsxEditSession::dateKindOf(const XCell& cell) const
{
    bool ok = false;
    // A cell without a style attribute yields an empty string, which toInt refuses, so it counts
    // as having no date format.
    const int style = cell.attrs.value(QStringLiteral("s")).value_or(QString()).toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    const auto it = _model.dateStyles.constFind(style);
    return it == _model.dateStyles.cend() ? std::nullopt : std::optional<XDateKind>(*it);
}

bool XlsxEditSession::isFormula(int sheet, int row, int col) const
{
    const XCell* cell = cellAt(sheet, row, col);
    return cell && cell->formula;
}

QString XlsxEditSession::inputText(int sheet, int row, int col)
{
    const XCell* cell = cellAt(sheet, row, col);
    if (!cell) {
        return {};
    }
    if (cell->formula) {
        // An empty formula marks a cell that relies on a shared formula's text. Expanding changes
        // the model that the pointer refers into, so the cell is looked up again.
        if (cell->formula->isEmpty()) {
            expandSharedFormulas(_model);
            cell = cellAt(sheet, row, col);
        }
        return QLatin1Char('=') + *cell->formula;
    }
    if (cell->inlineText) {
        return *cell->inlineText;
    }
    if (!cell->value) {
        return {};
    }
    const QString type = cell->attrs.value(QStringLiteral("t")).value_or(QString());
    const QString trimmed = cell->value->trimmed();
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qint64 index = trimmed.toLongLong(&ok);
        // An index that is no number or lies outside the shared strings shows as an empty cell
        // instead of failing.
        return ok && index >= 0 && index < _model.sharedStrings.size() ? _model.sharedStrings[qsizetype(index)] : QString();
    }
    if (type == QLatin1String("b")) {
        return trimmed == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
        return *cell->value;
    }
    // A serial that cannot be shown as a date or time, a negative one for instance, falls through
    // to the plain number.
    if (const auto kind = dateKindOf(*cell)) {
        bool ok = false;
        const double serial = trimmed.toDouble(&ok);
        if (ok) {
            if (const auto text = serialToInput(*kind, _model.date1904, serial)) {
                return *text;
            }
        }
    }
    return trimmed;
}

void XlsxEditSession::setCell(int sheet, int row, int col, const QString& text)
{
    applyInput(sheet, row, col, text, true);
}

void XlsxEditSession::setCellText(int sheet, int row, int col, const QString& text)
{
    applyInput(sheet, row, col, text, false);
}

void XlsxEditSession::applyInput(int sheet, int row, int col, const QString& text, bool formulas)
{
    XSheet& xsheet = sheetAt(sheet);
    if (row < 0 || row >= sheetGrid::rows || col < 0 || col >= sheetGrid::columns) {
        throw DocEditException(DocEditCode::unsupported, QStringLiteral("cell out of range"));
    }
    const XCell* existing = cellAt(sheet, row, col);
    // Packs the cell into one key: the column in the low 14 bits, the row from bit 14 and the
    // sheet position from bit 40. Position 1, row 3, column 2 gives 2^40 + 3 * 16384 + 2. The
    // fields stay apart only while columns are below 16384 and rows below 2^26.
    const quint64 position = (quint64(_offeredSheets[sheet]) << 40) | (quint64(row) << 14) | quint64(col);
    if (existing && existing->formula && !_typedFormulas.contains(position)) {
        // Formula cells are never changed by typing.
        throw DocEditException(DocEditCode::formulaCell);
    }
    // Read before the cell is rewritten, for the comparison below. The workbook's own formulas
    // were refused above and typed ones are never empty, so this call does not expand shared
    // formulas and existing stays usable.
    const QString current = inputText(sheet, row, col);
    CellInput input = parseCellInput(text);
    if (input.kind == QLatin1String("f") && !formulas) {
        input = {QStringLiteral("s"), text};
    }
    // Only a cell that already has a date format turns a typed date into a serial: "2024-02-05" is
    // stored as 45327 in the 1900 system. Elsewhere it stays text.
    if (input.kind == QLatin1String("s") && existing && dateKindOf(*existing)) {
        if (const auto serial = inputToSerial(text, _model.date1904)) {
            input = {QStringLiteral("n"), serialText(*serial)};
        }
    }
    if (input.kind.isEmpty()) {
        // Emptying a cell that holds nothing is no edit, so the count and _lastEdit stay as they
        // were.
        if (!existing || !existing->hasContent()) {
            return;
        }
        clearCellContent(xsheet, row, col);
    } else {
        // Confirming the text as shown must not rewrite the cell, since that text can be less
        // exact than the stored value: a time is shown to whole seconds only.
        if (existing && text == current) {
            return;
        }
        XCell& cell = xsheet.rows[row].cells[col];
        // The style is saved before the reset and is the only attribute carried over. The old
        // type, value and formula must go, or they would contradict the new content.
        const auto style = cell.attrs.value(QStringLiteral("s"));
        cell = XCell{};
        cell.col = col;
        if (style) {
            cell.attrs.append(QStringLiteral("s"), *style);
        }
        if (input.kind == QLatin1String("n")) {
            cell.value = input.value;
        } else if (input.kind == QLatin1String("f")) {
            // No cached value: the suite computes it (and the viewer asks it to).
            cell.formula = input.value;
        } else if (input.kind == QLatin1String("b")) {
            cell.attrs.set(QStringLiteral("t"), QStringLiteral("b"));
            cell.value = input.value;
        } else {
            // Text is stored in the cell itself, so the shared strings, which other cells address
            // by index, need no change.
            cell.attrs.set(QStringLiteral("t"), QStringLiteral("inlineStr"));
            cell.inlineText = text;
        }
    }
    // Remembering the position lets a later edit replace this formula; any other content withdraws
    // that permission.
    if (input.kind == QLatin1String("f")) {
        _typedFormulas.insert(position);
    } else {
        _typedFormulas.remove(position);
    }
    xsheet.edited.append(XEditedRange{row, row, col, col});
    // Holds the workbook position and not the offered index, as staleFormulasOf and offeredIndexOf
    // expect.
    _lastEdit = std::pair<int, XEditedRange>{_offeredSheets[sheet], XEditedRange{row, row, col, col}};
    xsheet.changed = true;
    ++_changeCount;
}

int XlsxEditSession::offeredIndexOf(int position) const
{
    return int(_offeredSheets.indexOf(position));
}

QList<FedFormula> XlsxEditSession::fedByLastEdit() const
{
    QList<FedFormula> fed;
    if (!_lastEdit) {
        return fed;
    }
    const StaleFormulas stale = staleFormulasOf(_model, _lastEdit->first, _lastEdit->second);
    for (const auto& [position, row, col] : stale.cells()) {
        const int sheet = offeredIndexOf(position);
        // Formulas on sheets that are not offered have no index a caller could use, so they are
        // left out.
        if (sheet >= 0) {
            fed.append(FedFormula{sheet, row, col, !stale.cannotRecompute(position, row, col)});
        }
    }
    return fed;
}

QStringList XlsxEditSession::valuesNotRecomputed() const
{
    QStringList cells;
    for (const auto& [position, row, col] : staleFormulas(_model).keptCells()) {
        // Names the sheet by workbook position, so cells on hidden sheets are listed here as well.
        cells.append(_model.sheets[position].name + QLatin1Char('!') + cellName(row, col));
    }
    return cells;
}

void XlsxEditSession::moveRow(int sheet, int row, bool insert)
{
    // A row move is not a cell edit, so fedByLastEdit returns nothing after it.
    _lastEdit.reset();
    const XSheet& xsheet = sheetAt(sheet);
    checkRowOp(xsheet, row, insert);
    // Must run before the shift, so that cells relying on a shared formula have a text of their
    // own to be rewritten.
    expandSharedFormulas(_model);
    const int position = _offeredSheets[sheet];
    // Formulas anywhere may point at the moved rows in ways no rewrite can
    // follow; they are named so the user can check them.
    _unfollowed.clear();
    // The keys contain row numbers, which would point at other cells once rows move.
    _typedFormulas.clear();
    shiftRows(_model, position, row, insert, &_unfollowed);
    // Cells edited before follow their rows. Ranges over an inserted row
    // hold it; ranges over a deleted one hold the row above or the row that
    // took its place.
    QList<XEditedRange>& edited = _model.sheets[position].edited;
    for (XEditedRange& range : edited) {
        if (insert) {
            // Inserting at row 5 turns the range 3 to 7 into 3 to 8, and 6 to 7 into 7 to 8.
            range.firstRow += range.firstRow >= row ? 1 : 0;
            range.lastRow += range.lastRow >= row ? 1 : 0;
        } else {
            // Deleting row 5 turns the range 3 to 7 into 3 to 6, and 6 to 7 into 5 to 6. The test
            // against zero keeps the last row from becoming negative.
            range.firstRow -= range.firstRow > row ? 1 : 0;
            range.lastRow -= range.lastRow >= row && range.lastRow > 0 ? 1 : 0;
        }
    }
    // Added after the loop, so that the shift does not move it. An insertion at row 5 marks row 5
    // alone, a deletion there marks rows 4 and 5, and std::max keeps a deletion of row 0 within
    // the sheet.
    edited.append(XEditedRange{insert ? row : std::max(row - 1, 0), row, 0, sheetGrid::columns - 1, true});
    _rowOps.append(RowOp{position, row, insert});
    ++_changeCount;
}

void XlsxEditSession::insertRow(int sheet, int row)
{
    moveRow(sheet, row, true);
}

void XlsxEditSession::deleteRow(int sheet, int row)
{
    moveRow(sheet, row, false);
}

void XlsxEditSession::clearRow(int sheet, int row)
{
    XSheet& xsheet = sheetAt(sheet);
    // The edit is recorded only when clearRowContent reports true.
    if (clearRowContent(xsheet, row)) {
        xsheet.edited.append(XEditedRange{row, row, 0, sheetGrid::columns - 1});
        _lastEdit =
            std::pair<int, XEditedRange>{_offeredSheets[sheet], XEditedRange{row, row, 0, sheetGrid::columns - 1}};
        xsheet.changed = true;
        ++_changeCount;
    }
}

namespace {

// The save of a workbook taken from a session: copies only, since the screen
// that owns the session may close while the file is written.
QCoro::Task<void> writeWorkbook(std::shared_ptr<EditSourceStamp> stamp, QByteArray opened, XlsxModel model,
                                QList<RowOp> ops, bool changed, QString file)
{
    QByteArray bytes = opened;
    if (changed) {
        auto write = [opened, model, ops] { return writeXlsx(opened, model, ops); };
        auto isolating = runInIsolate(std::move(write));
        QByteArray written = co_await std::move(isolating);
        bytes = std::move(written);
    }
    // The stamp describes the file as this session last knew it. It is replaced only after the
    // write succeeds; an exception leaves the old one in place, and the next save is compared with
    // that.
    auto replacing = writeOverEditSource(std::move(file), std::move(bytes), *stamp);
    EditSourceStamp replaced = co_await std::move(replacing);
    *stamp = std::move(replaced);
}

} // namespace

EditWriter XlsxEditSession::writer() const
{
    // The bytes, model and row operations are captured by value, so edits made after this call do
    // not reach the save; the stamp alone is shared. Saving resets neither the row operations nor
    // the change count: a later save again starts from the bytes as opened and applies everything
    // since then.
    return [stamp = _stamp, opened = _sourceBytes, model = _model, ops = _rowOps, changed = _changeCount > 0](
               QString file) { return writeWorkbook(stamp, opened, model, ops, changed, std::move(file)); };
}

} // namespace orvel
