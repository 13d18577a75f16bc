/*
 * Changes rows in the workbook model in two stages: a check that only reads, then a move that only
 * writes. checkRowOp throws before anything is touched; shiftRows has no checks of its own, so a
 * caller runs checkRowOp first, and expandSharedFormulas too, because shiftRows passes over
 * formula cells without text. The two clearing functions work on single cells and prune what
 * becomes empty. Rows and columns are zero-based here, while the ranges held as text count rows
 * from one.
 */
#include "services/sheets/xlsx_row_ops.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/spreadsheet_document.h"
#include "services/sheets/formula_refs.h"

#include <QHash>

namespace orvel {

namespace {

[[noreturn]] void refuse(const QString& detail, DocEditCode code = DocEditCode::unsupported)
{
    throw DocEditException(code, detail);
}

// The one-based row of a piece's trailing digits, none without digits.
std::optional<qint64> trailingRow(const QString& piece)
{
    // Walks back over the ASCII digits at the end, so "$C$12" gives 12. isDigit also accepts
    // digits of other scripts, hence the bound of 128. A piece such as "C", or a number too large
    // for 64 bits, gives none.
    qsizetype start = piece.size();
    while (start > 0 && piece.at(start - 1).isDigit() && piece.at(start - 1).unicode() < 128) {
        --start;
    }
    if (start == piece.size()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 row = QStringView(piece).mid(start).toLongLong(&ok);
    return ok ? std::optional<qint64>(row) : std::nullopt;
}

} // namespace

void checkRowOp(const XSheet& sheet, int row, bool insert)
{
    if (row < 0 || row >= sheetGrid::rows) {
        refuse(QStringLiteral("row out of range"));
    }
    if (sheet.rowLock) {
        refuse(QStringLiteral("rows cannot be changed on this sheet"),
               docEditCodeFromString(*sheet.rowLock).value_or(DocEditCode::unsupported));
    }
    // The map is ordered by row, so its last key is the lowest row in use; on the last grid row it
    // would be pushed off the sheet.
    if (insert && !sheet.rows.empty() && sheet.rows.rbegin()->first >= sheetGrid::rows - 1) {
        refuse(QStringLiteral("sheet is full"));
    }
    for (const auto& [index, xrow] : sheet.rows) {
        for (const auto& [col, cell] : xrow.cells) {
            if (!cell.formulaAttrs) {
                continue;
            }
            const QString type = cell.formulaAttrs->value(QStringLiteral("t")).value_or(QString());
            if (type == QLatin1String("dataTable")) {
                refuse(QStringLiteral("data table"));
            }
            if (type != QLatin1String("array")) {
                continue;
            }
            const QStringList pieces = cell.formulaAttrs->value(QStringLiteral("ref")).value_or(QString()).split(QLatin1Char(':'));
            const auto c = trailingRow(pieces.first());
            const auto d = trailingRow(pieces.last());
            if (!c || !d) {
                continue;
            }
            // An array may move as a whole but not be split. For C2:C5, c is 2 and d is 5,
            // zero-based rows 1 to 4: inserting at 1 pushes the whole array down and is allowed,
            // inserting at 2, 3 or 4 is refused. Deleting any of rows 1 to 4 is refused, but an
            // array that lies in a single row may go with it.
            const bool inside = insert ? (*c - 1 < row && row <= *d - 1) : (*c - 1 <= row && row <= *d - 1 && *c != *d);
            if (inside) {
                refuse(QStringLiteral("array formula"));
            }
        }
    }
    if (!insert) {
        for (const XTableRange& table : sheet.tables) {
            // Rows above or below the table pass. With one header row and a range of 0 to 1, the
            // difference 1 is below 2, so deleting row 1, the last one under the header, is
            // refused; with 0 to 2 it is allowed.
            if (table.first <= row && row <= table.last
                && (row < table.first + table.headerRows || table.last - table.first < table.headerRows + 1)) {
                refuse(QStringLiteral("table header or last row"));
            }
        }
    }
}

void expandSharedFormulas(XlsxModel& model)
{
    if (model.sharedExpanded) {
        return;
    }
    model.sharedExpanded = true;
    const QString sharedType = QStringLiteral("shared");
    for (XSheet& sheet : model.sheets) {
        struct Group {
            int row;
            int col;
            QString formula;
        };
        struct Member {
            int row;
            XCell* cell;
        };
        // One walk finds the groups and their cells; the cells are then
        // rewritten from the list (a large sheet's walk is the cost).
        QHash<QString, Group> groups;
        QList<Member> members;
        for (auto& [index, row] : sheet.rows) {
            for (auto& [col, cell] : row.cells) {
                if (!cell.formula || !cell.formulaAttrs || cell.formulaAttrs->value(QStringLiteral("t")) != sharedType) {
                    continue;
                }
                // The pointer stays good because nothing is added to or removed from the maps
                // before the second loop. Cells that carry the formula text are listed too, since
                // they lose their shared attributes as well.
                members.append(Member{index, &cell});
                if (!cell.formula->isEmpty()) {
                    if (const auto si = cell.formulaAttrs->value(QStringLiteral("si"))) {
                        groups.insert(*si, Group{index, col, *cell.formula});
                    }
                }
            }
        }
        for (const Member& member : members) {
            XCell& cell = *member.cell;
            if (cell.formula->isEmpty()) {
                const auto si = cell.formulaAttrs->value(QStringLiteral("si"));
                if (const auto group = si ? groups.constFind(*si) : groups.cend(); group != groups.cend()) {
                    // The member's offset from the cell holding the text drives the translation:
                    // text in C2 and a member in C5 give 3 rows and 0 columns.
                    cell.formula = translateFormula(group->formula, member.row - group->row, cell.col - group->col);
                }
            }
            for (const char* name : {"t", "si", "ref"}) {
                cell.formulaAttrs->remove(QString::fromLatin1(name));
            }
            sheet.changed = true;
        }
    }
}

void shiftRows(XlsxModel& model, int position, int row, bool insert, QStringList* unfollowed)
{
    // Rows are renumbered before the formulas are walked, so the loops below already see the new
    // row numbers.
    XSheet& target = model.sheets[position];
    // The rows move over as nodes, in order, so no row or cell is copied.
    std::map<int, XRow> renumbered;
    while (!target.rows.empty()) {
        auto node = target.rows.extract(target.rows.begin());
        const int index = node.key();
        if (insert) {
            // Inserting at 2 turns rows 1, 2, 5 into 1, 3, 6 and leaves row 2 free; deleting 2
            // turns them into 1, 4, and the extracted node of row 2 is destroyed with its cells.
            // The order is kept, so the end is always the right hint for the insertion.
            node.key() = index >= row ? index + 1 : index;
        } else if (index == row) {
            continue;
        } else {
            node.key() = index > row ? index - 1 : index;
        }
        renumbered.insert(renumbered.end(), std::move(node));
    }
    target.rows = std::move(renumbered);
    target.changed = true;
    const QString targetName = target.name;
    for (XDefinedName& defined : model.definedNames) {
        // A name local to one sheet is read from that sheet, matched by its index and not by its
        // place in the list; a workbook-wide name has no current sheet.
        std::optional<QString> current;
        for (const XSheet& sheet : model.sheets) {
            if (defined.localSheetId && sheet.index == *defined.localSheetId) {
                current = sheet.name;
            }
        }
        defined.text = shiftFormulaRows(defined.text, row, current, insert, targetName);
    }
    for (qsizetype s = 0; s < model.sheets.size(); ++s) {
        XSheet& sheet = model.sheets[s];
        const bool ownSheetMoves = sameSheet(sheet.name, targetName);
        for (auto& [index, xrow] : sheet.rows) {
            for (auto& [col, cell] : xrow.cells) {
                if (cell.formula && !cell.formula->isEmpty()) {
                    if (auto shifted = shiftedFormulaRows(*cell.formula, row, insert, ownSheetMoves, targetName)) {
                        cell.formula = std::move(*shifted);
                        sheet.changed = true;
                    }
                    // Tested on the formula after the shift, and the cell is named by its row
                    // after the move.
                    if (unfollowed && hasUnfollowableRefs(*cell.formula)) {
                        unfollowed->append(sheet.name + QLatin1Char('!') + cellName(index, col));
                    }
                }
                if (s == position && cell.formulaAttrs) {
                    if (const auto ref = cell.formulaAttrs->value(QStringLiteral("ref"))) {
                        if (const auto moved = shiftSqref(*ref, row, insert)) {
                            cell.formulaAttrs->set(QStringLiteral("ref"), *moved);
                        }
                    }
                }
            }
        }
    }
    for (XTableRange& table : target.tables) {
        // The table's bounds are zero-based and moveRange takes them one-based, so 1 is added
        // going in and taken off coming out; row stays zero-based.
        if (const auto moved = moveRange(table.first + 1, table.last + 1, row, insert)) {
            table.first = int(moved->first - 1);
            table.last = int(moved->second - 1);
        }
    }
}

void clearCellContent(XSheet& sheet, int row, int col)
{
    const auto rowIt = sheet.rows.find(row);
    if (rowIt == sheet.rows.end()) {
        return;
    }
    const auto cellIt = rowIt->second.cells.find(col);
    if (cellIt == rowIt->second.cells.end()) {
        return;
    }
    XCell& cell = cellIt->second;
    // Taken before the reset, which wipes the attributes along with the formula and value; the
    // reset also clears col, so that is set again.
    const auto style = cell.attrs.value(QStringLiteral("s"));
    cell = XCell{};
    cell.col = col;
    if (style) {
        cell.attrs.append(QStringLiteral("s"), *style);
        return;
    }
    rowIt->second.cells.erase(cellIt);
    if (rowIt->second.cells.empty() && rowIt->second.attrs.isEmpty()) {
        sheet.rows.erase(rowIt);
    }
}

bool clearRowContent(XSheet& sheet, int row)
{
    const auto rowIt = sheet.rows.find(row);
    if (rowIt == sheet.rows.end()) {
        return false;
    }
    // The columns are collected first because clearCellContent may erase cells, and with the last
    // one the row itself, which would invalidate an iterator in use.
    QList<int> columns;
    for (const auto& [col, cell] : rowIt->second.cells) {
        if (cell.hasContent()) {
            columns.append(col);
        }
    }
    for (const int col : columns) {
        clearCellContent(sheet, row, col);
    }
    return !columns.isEmpty();
}

} // namespace orvel
