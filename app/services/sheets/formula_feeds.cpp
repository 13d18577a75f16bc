/*
 * Finds the formula cells whose value an edit may change, and those among them that depend on
 * another workbook. Each formula is first reduced to the ranges it reads, with names, table
 * references and shared formulas resolved on the way. Repeated passes then spread staleness from
 * the edited ranges through formulas that read stale formulas. Further passes spread the
 * other-workbook mark in the same way, among stale cells only. A formula whose inputs cannot be
 * determined counts as stale, so doubt adds cells rather than leaving them out.
 */
#include "services/sheets/formula_feeds.h"

#include "services/sheets/formula_refs.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace orvel {

namespace {

// One formula cell and what it reads. A missing list means unknown inputs, which makes the cell
// stale on any edit; an empty list means it reads no cell, so it never becomes stale.
struct FeedNode {
    int sheet = 0;
    int row = 0;
    int col = 0;
    std::optional<QList<FormulaInput>> inputs;
    bool otherWorkbook = false;
};

// The stale formula cells of one sheet by column, for range queries.
using FeedColumns = std::map<int, std::set<int>>;

// Whether a recorded cell lies inside the input. For B2:C10 (columns 1 to 2, rows 1 to 9) it
// visits recorded columns 1 and 2 and looks in each for the first row from 1 on; a cell at column
// 2, row 4 is a hit.
bool feedColumnsHit(const FeedColumns& points, const FormulaInput& input)
{
    for (auto it = points.lower_bound(input.firstCol); it != points.end() && it->first <= input.lastCol; ++it) {
        // The sets hold int rows and the input 64-bit ones, so the bound is clamped before the
        // cast.
        const auto row = it->second.lower_bound(int(std::min<qint64>(input.firstRow, INT32_MAX)));
        if (row != it->second.end() && *row <= input.lastRow) {
            return true;
        }
    }
    return false;
}

bool editedRangesHit(const QList<XEditedRange>& edited, const FormulaInput& input)
{
    for (const XEditedRange& range : edited) {
        // A rangesOnly edit does not touch an input that lies within a single row.
        if (range.rangesOnly && input.firstRow == input.lastRow) {
            continue;
        }
        // Ranges overlap when each starts no later than the other ends: rows 3 to 5 and 5 to 9
        // share row 5.
        if (range.firstRow <= input.lastRow && input.firstRow <= range.lastRow && range.firstCol <= input.lastCol
            && input.firstCol <= range.lastCol) {
            return true;
        }
    }
    return false;
}

// The defined names of the workbook with the cells each reads, looked up
// as a formula on one sheet uses them: that sheet's own name first, then the
// workbook's.
class NameTable {
public:
    explicit NameTable(const XlsxModel& model) : _model(model)
    {
        for (const XDefinedName& defined : model.definedNames) {
            Entry entry{defined.localSheetId, definedNameInputs(defined.text)};
            if (entry.inputs && defined.localSheetId) {
                // What a sheet's own name reads without a prefix is on that sheet.
                const XSheet* owner = sheetOfIndex(*defined.localSheetId);
                for (FormulaInput& input : *entry.inputs) {
                    if (!input.sheet) {
                        if (!owner) {
                            // This destroys the list being walked, so the loop has to end at once.
                            // Without the owner sheet the name's cells are unknown.
                            entry.inputs.reset();
                            break;
                        }
                        input.sheet = owner->name;
                    }
                }
            }
            // A multi-hash, because the same name can be defined for the workbook and again for
            // single sheets.
            _entries.insert(defined.name.toCaseFolded(), entry);
        }
    }

    // The returned function points to this table and must not outlive it. position indexes
    // model.sheets, while localSheetId is matched against XSheet::index.
    NameInputs forSheet(int position) const
    {
        return [this, position](const QString& name, const std::optional<QString>& prefix) {
            return lookUp(name, prefix, position);
        };
    }

private:
    struct Entry {
        std::optional<int> localSheetId;
        std::optional<QList<FormulaInput>> inputs;
    };

    const XSheet* sheetOfIndex(int index) const
    {
        for (const XSheet& sheet : _model.sheets) {
            if (sheet.index == index) {
                return &sheet;
            }
        }
        return nullptr;
    }

    // Gives no list both for an undefined name and for one without fixed cells. A prefix that
    // matches no sheet leaves only the workbook's names to be found.
    std::optional<QList<FormulaInput>> lookUp(const QString& name, const std::optional<QString>& prefix, int position) const
    {
        // A flag beside the index, not an optional: GCC's -O2 takes a reset
        // optional assigned in a loop for one read uninitialised.
        int scope = _model.sheets[position].index;
        bool scoped = true;
        if (prefix) {
            scoped = false;
            for (const XSheet& sheet : _model.sheets) {
                if (sameSheet(sheet.name, *prefix)) {
                    scope = sheet.index;
                    scoped = true;
                }
            }
        }
        const Entry* global = nullptr;
        const QList<Entry> entries = _entries.values(name.toCaseFolded());
        for (const Entry& entry : entries) {
            if (!entry.localSheetId) {
                // Only a fallback, since the sheet's own entry may come later in the list.
                global = &entry;
            } else if (scoped && *entry.localSheetId == scope) {
                return entry.inputs;
            }
        }
        if (global) {
            return global->inputs;
        }
        return std::nullopt;
    }

    const XlsxModel& _model;
    QMultiHash<QString, Entry> _entries;
};

// editedOf gives the edited ranges of the sheet at a position.
template <typename EditedOf>
StaleFormulas staleFormulasFor(const XlsxModel& model, const EditedOf& editedOf)
{
    StaleFormulas stale;
    bool edited = false;
    QHash<QString, int> sheetByName;
    for (int s = 0; s < model.sheets.size(); ++s) {
        edited = edited || !editedOf(s).isEmpty();
        sheetByName.insert(model.sheets[s].name.toCaseFolded(), s);
    }
    // Without an edit, even formulas with unknown inputs stay out of the result.
    if (!edited) {
        return stale;
    }

    const NameTable names(model);
    // A structured reference reads somewhere in the workbook's tables: every
    // cell of every table is what it may read.
    QList<FormulaInput> tableCells;
    bool rowsMoved = false;
    for (int s = 0; s < model.sheets.size(); ++s) {
        const XSheet& sheet = model.sheets[s];
        for (const XTableRange& table : sheet.tables) {
            tableCells.append(FormulaInput{sheet.name, table.first, table.last, table.firstCol, table.lastCol});
        }
        for (const XEditedRange& range : editedOf(s)) {
            // One such edit on any sheet makes formulas using ROW() or COLUMN() stale on all
            // sheets.
            rowsMoved = rowsMoved || range.rangesOnly;
        }
    }
    // What a formula reads, with what its text names beyond cells made
    // cells: another workbook is never reached by an edit here, and ROW()
    // or COLUMN() change only when rows move.
    const auto readsOf = [&](const QString& formula, const NameInputs& sheetNames,
                             bool& otherWorkbook) -> std::optional<QList<FormulaInput>> {
        FormulaBeyondCells beyond;
        auto inputs = formulaInputs(formula, sheetNames, &beyond);
        otherWorkbook = beyond.otherWorkbook;
        // ROW()*2 yields an empty list while rows stay in place, and none once they move. A table
        // reference cannot be resolved when the model has no table.
        if (!inputs || (beyond.position && rowsMoved) || (beyond.tables && tableCells.isEmpty())) {
            return std::nullopt;
        }
        if (beyond.tables) {
            inputs->append(tableCells);
        }
        return inputs;
    };
    std::vector<FeedNode> nodes;
    const QString sharedType = QStringLiteral("shared");
    for (int s = 0; s < model.sheets.size(); ++s) {
        struct Master {
            int row;
            int col;
            QString formula;
        };
        // Gathered before any node of the sheet is built, so a follower finds its master wherever
        // that stands. Groups are matched within one sheet only.
        QHash<QString, Master> masters;
        const NameInputs sheetNames = names.forSheet(s);
        for (const auto& [index, row] : model.sheets[s].rows) {
            for (const auto& [col, cell] : row.cells) {
                if (cell.formula && !cell.formula->isEmpty() && cell.formulaAttrs
                    && cell.formulaAttrs->value(QStringLiteral("t")) == sharedType) {
                    if (const auto si = cell.formulaAttrs->value(QStringLiteral("si"))) {
                        masters.insert(*si, Master{index, col, *cell.formula});
                    }
                }
            }
        }
        for (const auto& [index, row] : model.sheets[s].rows) {
            for (const auto& [col, cell] : row.cells) {
                if (!cell.formula) {
                    continue;
                }
                // Inputs start out unknown, so a follower whose master is not found is stale on
                // any edit.
                FeedNode node{s, index, col, std::nullopt};
                if (!cell.formula->isEmpty()) {
                    node.inputs = readsOf(*cell.formula, sheetNames, node.otherWorkbook);
                } else if (const auto si = cell.formulaAttrs ? cell.formulaAttrs->value(QStringLiteral("si")) : std::nullopt) {
                    // A shared formula's follower reads what its master reads, moved.
                    if (const auto master = masters.constFind(*si); master != masters.cend()) {
                        // A master's A2*2 becomes A5*2 for a follower three rows below it.
                        node.inputs = readsOf(translateFormula(master->formula, index - master->row, col - master->col),
                                              sheetNames, node.otherWorkbook);
                    }
                }
                nodes.push_back(std::move(node));
            }
        }
    }

    std::vector<FeedColumns> points(size_t(model.sheets.size()));
    std::vector<bool> done(nodes.size(), false);
    // Chains mostly run down the sheet in reading order, so a pass settles
    // most of them; one running against that order gets a pass per link, and
    // past a bound every formula still reading cells counts as fed.
    constexpr int passBound = 64;
    // With A1 edited, A2 reading A1 and A3 reading A2 are both marked in pass 0, because marks
    // take effect within the pass. With A3 edited, A2 reading A3 and A1 reading A2, A1 is visited
    // too early and waits for pass 1.
    for (int pass = 0;; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (done[i]) {
                continue;
            }
            const FeedNode& node = nodes[i];
            // Pass 64 marks every remaining formula that reads a cell, and is the last.
            bool fed = !node.inputs || (pass >= passBound && !node.inputs->isEmpty());
            for (qsizetype k = 0; !fed && node.inputs && k < node.inputs->size(); ++k) {
                const FormulaInput& input = (*node.inputs)[k];
                // An input without a sheet is on the formula's own sheet, also when it came from a
                // workbook-wide name.
                const int target = input.sheet ? sheetByName.value(input.sheet->toCaseFolded(), -1) : node.sheet;
                // A sheet name not in the model gives -1 and counts as fed. That test must come
                // first, as target is an index in the other two.
                fed = target < 0 || editedRangesHit(editedOf(target), input)
                    || feedColumnsHit(points[size_t(target)], input);
            }
            if (fed) {
                done[i] = true;
                changed = true;
                stale.insert(node.sheet, node.row, node.col);
                points[size_t(node.sheet)][node.col].insert(node.row);
            }
        }
        if (!changed || pass >= passBound) {
            break;
        }
    }

    // Of the stale formulas, those reading another workbook, and those
    // reading such formulas, cannot be computed here.
    std::vector<FeedColumns> kept(size_t(model.sheets.size()));
    std::vector<bool> keptDone(nodes.size(), false);
    for (int pass = 0; pass < passBound; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const FeedNode& node = nodes[i];
            if (!done[i] || keptDone[i]) {
                continue;
            }
            // A formula with unknown inputs is not marked by its own text, even if it names
            // another workbook, as [1]Sheet1!A1+NOW() does.
            bool unreachable = node.otherWorkbook && node.inputs;
            for (qsizetype k = 0; !unreachable && node.inputs && k < node.inputs->size(); ++k) {
                const FormulaInput& input = (*node.inputs)[k];
                const int target = input.sheet ? sheetByName.value(input.sheet->toCaseFolded(), -1) : node.sheet;
                // Here an unknown sheet is no hit, unlike in the passes above.
                unreachable = target >= 0 && feedColumnsHit(kept[size_t(target)], input);
            }
            if (unreachable) {
                keptDone[i] = true;
                changed = true;
                stale.insertKept(node.sheet, node.row, node.col);
                kept[size_t(node.sheet)][node.col].insert(node.row);
            }
        }
        if (!changed) {
            break;
        }
    }
    return stale;
}

} // namespace

StaleFormulas staleFormulas(const XlsxModel& model)
{
    return staleFormulasFor(model,
                            [&model](int sheet) -> const QList<XEditedRange>& { return model.sheets[sheet].edited; });
}

StaleFormulas staleFormulasOf(const XlsxModel& model, int sheet, const XEditedRange& edit)
{
    // The lambda returns references to these two lists, so they must live through the call. Edits
    // recorded in the model itself are not looked at.
    const QList<XEditedRange> one{edit};
    const QList<XEditedRange> none;
    return staleFormulasFor(model, [&](int s) -> const QList<XEditedRange>& { return s == sheet ? one : none; });
}

QList<std::tuple<int, int, int>> StaleFormulas::cells() const
{
    QList<std::tuple<int, int, int>> cells;
    for (const quint64 key : _cells) {
        // Undoes keyOf: 14 bits of column, 21 bits of row, the sheet above them. A key of 2^35 +
        // 65538 is sheet 1, row 4, column 2, as 65538 is 4 * 16384 + 2.
        cells.append({int(key >> 35), int((key >> 14) & 0x1FFFFF), int(key & 0x3FFF)});
    }
    // The set has no order of its own; comparing tuples sorts by sheet, then row, then column.
    std::sort(cells.begin(), cells.end());
    return cells;
}

QList<std::tuple<int, int, int>> StaleFormulas::keptCells() const
{
    QList<std::tuple<int, int, int>> cells;
    for (const quint64 key : _kept) {
        cells.append({int(key >> 35), int((key >> 14) & 0x1FFFFF), int(key & 0x3FFF)});
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

} // namespace orvel
