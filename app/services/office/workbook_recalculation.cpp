/*
 * Gives formula cells without a stored value something to show. The suite writes a computed copy
 * of the workbook to a temporary file, the copy is read back, and its values are laid over the
 * cells still marked pending. Sheets are matched by position and name together, cells by their
 * key. Both fills clear the mark whether or not a value was found, so a second pass over the same
 * sheets changes nothing.
 */
#include "services/office/workbook_recalculation.h"

#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/office/office_loaders.h"
#include "services/pdf/pdf_service.h"

#include <QFile>

#include <memory>

namespace orvel {

bool hasPendingFormulas(const QList<SheetData>& sheets)
{
    for (const SheetData& sheet : sheets) {
        for (const SheetCell& cell : sheet.cells) {
            if (cell.pending) {
                return true;
            }
        }
    }
    return false;
}

QCoro::Task<std::optional<SpreadsheetDocument>> recalculatedWorkbook(PdfService* pdf, StorageService* storage,
                                                                     QString source)
{
    // A job of its own: the viewer's recalculation is no job of the queue.
    const JobContext job(std::make_shared<JobState>(std::make_shared<CancelToken>()), {});
    // Declared outside the try, so that the cleanup below still knows the path when a later step
    // throws.
    QString target;
    std::optional<SpreadsheetDocument> computed;
    try {
        JobTask<QString> naming = storage->newTempFile(QStringLiteral("recalculated.xlsx"));
        target = co_await std::move(naming);
        JobTask<QString> recalculating = pdf->recalculatedWorkbookAt(source, target, job);
        const QString written = co_await std::move(recalculating);
        computed = co_await loadSpreadsheetInIsolate(written);
    } catch (...) {
        // No suite, a sandbox that did not start, a workbook it refuses:
        // the cells stay empty, as they would without the suite.
        computed.reset();
    }
    // Empty when making the temporary file itself failed. The copy has been read by now, or given
    // up on, so it can go.
    if (!target.isEmpty()) {
        QFile::remove(target);
    }
    co_return computed;
}

bool fillPendingFormulas(QList<SheetData>& sheets, const SpreadsheetDocument& computed)
{
    bool changed = false;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        SheetData& sheet = sheets[s];
        // A sheet whose name differs at this position gets no source: its pending cells end empty
        // rather than with another sheet's values.
        const SheetData* source = s < computed.sheets.size() && computed.sheets[s].name == sheet.name ? &computed.sheets[s] : nullptr;
        for (auto it = sheet.cells.begin(); it != sheet.cells.end(); ++it) {
            if (!it->pending) {
                continue;
            }
            // Without a source this iterator points into no table, which is why the test below
            // asks for source first.
            const auto value = source ? source->cells.constFind(it.key()) : QHash<qint64, SheetCell>::const_iterator();
            if (source && value != source->cells.cend() && !value->pending) {
                it->text = value->text;
                it->numeric = value->numeric;
            }
            // Cleared even when nothing was found, so the cell stops waiting.
            it->pending = false;
            changed = true;
        }
    }
    return changed;
}

// The whole trimmed text has to match, in either case: " #n/a " is an error value, "see #N/A" is
// not.
bool isFormulaErrorValue(const QString& text)
{
    static const char* const errors[] = {"#NULL!",  "#DIV/0!",   "#VALUE!",       "#REF!",     "#NAME?",
                                         "#NUM!",   "#N/A",      "#GETTING_DATA", "#SPILL!",   "#CALC!",
                                         "#FIELD!", "#BLOCKED!", "#UNKNOWN!",     "#CONNECT!", "#BUSY!",
                                         "Err:502", "Err:504",   "Err:508",       "Err:522"};
    const QString trimmed = text.trimmed();
    for (const char* error : errors) {
        if (trimmed.compare(QLatin1StringView(error), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

PendingFill fillPendingKeeping(QList<SheetData>& sheets, const std::optional<SpreadsheetDocument>& computed,
                               const HeldValues& held)
{
    PendingFill fill;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        SheetData& sheet = sheets[s];
        const SheetData* source = computed && s < computed->sheets.size() && computed->sheets[s].name == sheet.name
            ? &computed->sheets[s]
            : nullptr;
        const auto heldHere = held.constFind(s);
        for (auto it = sheet.cells.begin(); it != sheet.cells.end(); ++it) {
            if (!it->pending) {
                continue;
            }
            // Stays unset when the caller held nothing for this cell.
            std::optional<SheetCell> before;
            if (heldHere != held.cend()) {
                if (const auto h = heldHere->constFind(it.key()); h != heldHere->cend()) {
                    before = *h;
                }
            }
            const auto value = source ? source->cells.constFind(it.key()) : QHash<qint64, SheetCell>::const_iterator();
            // No cell in the computed copy is an empty result, unless the
            // copy was cut short.
            const bool absent = source && value == source->cells.cend() && !source->truncated;
            const bool found = absent || (source && value != source->cells.cend() && !value->pending);
            // An absent cell has no value to point at, so value is read only when the copy holds
            // the cell.
            const QString text = found && !absent ? value->text : QString();
            // With "12" held, a computed "#NAME?" is turned down and "12" comes back. With
            // nothing, an empty text or "#REF!" held, the computed error is shown.
            const bool errorOverHeld = found && before && !before->text.isEmpty() && isFormulaErrorValue(text)
                && !isFormulaErrorValue(before->text);
            if (found && !errorOverHeld) {
                it->text = text;
                it->numeric = !absent && value->numeric;
            } else {
                // The cell was computed by nothing here: what it showed
                // before stays, and the screen says so.
                ++fill.notComputed;
                if (before) {
                    it->text = before->text;
                    it->numeric = before->numeric;
                }
            }
            it->pending = false;
            // Losing the mark counts as a change, also for a cell that ends empty or with its held
            // text.
            fill.changed = true;
        }
    }
    return fill;
}

} // namespace orvel
