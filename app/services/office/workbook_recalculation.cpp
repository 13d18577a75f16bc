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
    // A scope of its own: the viewer's recalculation is no job of the queue.
    auto scope = std::make_shared<JobScope>(std::make_shared<CancelToken>());
    QString target;
    std::optional<SpreadsheetDocument> computed;
    try {
        target = co_await JobScope::run(scope, [storage] { return storage->newTempFile(QStringLiteral("recalculated.xlsx")); });
        const QString written =
            co_await JobScope::run(scope, [pdf, &source, &target] { return pdf->recalculatedWorkbookAt(source, target); });
        computed = co_await loadSpreadsheetInIsolate(written);
    } catch (...) {
        // No suite, a sandbox that did not start, a workbook it refuses:
        // the cells stay empty, as they would without the suite.
        computed.reset();
    }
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
        const SheetData* source = s < computed.sheets.size() && computed.sheets[s].name == sheet.name ? &computed.sheets[s] : nullptr;
        for (auto it = sheet.cells.begin(); it != sheet.cells.end(); ++it) {
            if (!it->pending) {
                continue;
            }
            const auto value = source ? source->cells.constFind(it.key()) : QHash<qint64, SheetCell>::const_iterator();
            if (source && value != source->cells.cend() && !value->pending) {
                it->text = value->text;
                it->numeric = value->numeric;
            }
            it->pending = false;
            changed = true;
        }
    }
    return changed;
}

} // namespace orvel
