#include "services/pdf/compare_pdfs_runners.h"

#include "services/pdf/pdf_service.h"

#include <array>
#include <exception>
#include <memory>
#include <utility>

namespace orvel {

JobTask<ComparePdfsResult> runComparePdfs(PdfService* pdf, ComparePdfsRequest request, JobContext job)
{
    const JobContext::Report report = job.progress();
    // Pages done and total of each side; the job hears their sums.
    auto counts = std::make_shared<std::array<qint64, 4>>(std::array<qint64, 4>{0, 0, 0, 0});
    const auto side = [counts, report](int at) {
        return [counts, report, at](JobProgress progress) {
            (*counts)[at] = progress.done.value_or(0);
            (*counts)[at + 1] = progress.total.value_or(0);
            if (report) {
                report(
                    JobProgress{(*counts)[0] + (*counts)[2], (*counts)[1] + (*counts)[3], std::nullopt, JobStep::page});
            }
        };
    };
    // Both extractions run at once, each on its own bridge; both are waited for.
    JobTask<QStringList> reading = pdf->pageTexts(request.original, side(0), job);
    JobTask<QStringList> readingNew = pdf->pageTexts(request.newVersion, side(2), job);
    QStringList oldPages;
    QStringList newPages;
    std::exception_ptr oldFailure;
    std::exception_ptr newFailure;
    try {
        oldPages = co_await std::move(reading);
    } catch (...) {
        oldFailure = std::current_exception();
    }
    try {
        newPages = co_await std::move(readingNew);
    } catch (...) {
        newFailure = std::current_exception();
    }
    job.checkCancelled();
    // The first side's failure goes on: its message says what is wrong with that file.
    if (oldFailure) {
        std::rethrow_exception(oldFailure);
    }
    if (newFailure) {
        std::rethrow_exception(newFailure);
    }
    const QString oldText = oldPages.join(QLatin1Char('\n'));
    const QString newText = newPages.join(QLatin1Char('\n'));
    oldPages.clear();
    newPages.clear();
    ComparePdfsResult compared;
    compared.originalEmpty = oldText.trimmed().isEmpty();
    compared.newEmpty = newText.trimmed().isEmpty();
    QCoro::Task<TextDiff> diffing = diffTextInBackground(oldText, newText);
    compared.diff = co_await std::move(diffing);
    job.checkCancelled();
    co_return compared;
}

} // namespace orvel
