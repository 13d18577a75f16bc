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

struct FeedNode {
    int sheet = 0;
    int row = 0;
    int col = 0;
    std::optional<QList<FormulaInput>> inputs;
};

// The stale formula cells of one sheet by column, for range queries.
using FeedColumns = std::map<int, std::set<int>>;

bool feedColumnsHit(const FeedColumns& points, const FormulaInput& input)
{
    for (auto it = points.lower_bound(input.firstCol); it != points.end() && it->first <= input.lastCol; ++it) {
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
        if (range.rangesOnly && input.firstRow == input.lastRow) {
            continue;
        }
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
                            entry.inputs.reset();
                            break;
                        }
                        input.sheet = owner->name;
                    }
                }
            }
            _entries.insert(defined.name.toCaseFolded(), entry);
        }
    }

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

} // namespace

StaleFormulas staleFormulas(const XlsxModel& model)
{
    StaleFormulas stale;
    bool edited = false;
    QHash<QString, int> sheetByName;
    for (int s = 0; s < model.sheets.size(); ++s) {
        edited = edited || !model.sheets[s].edited.isEmpty();
        sheetByName.insert(model.sheets[s].name.toCaseFolded(), s);
    }
    if (!edited) {
        return stale;
    }

    const NameTable names(model);
    std::vector<FeedNode> nodes;
    const QString sharedType = QStringLiteral("shared");
    for (int s = 0; s < model.sheets.size(); ++s) {
        struct Master {
            int row;
            int col;
            QString formula;
        };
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
                FeedNode node{s, index, col, std::nullopt};
                if (!cell.formula->isEmpty()) {
                    node.inputs = formulaInputs(*cell.formula, sheetNames);
                } else if (const auto si = cell.formulaAttrs ? cell.formulaAttrs->value(QStringLiteral("si")) : std::nullopt) {
                    // A shared formula's follower reads what its master reads, moved.
                    if (const auto master = masters.constFind(*si); master != masters.cend()) {
                        node.inputs = formulaInputs(translateFormula(master->formula, index - master->row, col - master->col), sheetNames);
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
    for (int pass = 0;; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (done[i]) {
                continue;
            }
            const FeedNode& node = nodes[i];
            bool fed = !node.inputs || (pass >= passBound && !node.inputs->isEmpty());
            for (qsizetype k = 0; !fed && node.inputs && k < node.inputs->size(); ++k) {
                const FormulaInput& input = (*node.inputs)[k];
                const int target = input.sheet ? sheetByName.value(input.sheet->toCaseFolded(), -1) : node.sheet;
                fed = target < 0 || editedRangesHit(model.sheets[target].edited, input)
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
    return stale;
}

} // namespace orvel
