/*
 * Chains two tasks in a coroutine: the stamping gives the path of the signed copy, and the filing
 * needs that path, so each is awaited in turn.
 */
#include "services/signatures/sign_pdf_runners.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/library/shared_documents_service.h"
#include "services/pdf/pdf_service.h"

#include <utility>

namespace orvel {

JobTask<SignPdfResult> runSignPdf(PdfService* pdf, SharedDocumentsService* shared, SignPdfRequest request,
                                  JobContext job)
{
    if (request.placesNothing()) {
        throw AppException(currentL10n()->coreErrNothingToPlace(), false);
    }
    const JobContext reading = job.withPasswords(request.passwords);
    JobTask<QString> stamping = pdf->stamp(request.input, request.stamps, SignPdfRequest::suffix(), QString(), reading);
    SignPdfResult result;
    result.file = co_await std::move(stamping);
    ShareDetails details;
    details.sourceId = request.sharedSourceId();
    QCoro::Task<ShareRecord> filing = shared->add(result.file, ShareStatus::signed_, details);
    co_await std::move(filing);
    // Asked again because a cancel may have come while the copy was being filed; such a run ends
    // here without handing a result to the screen.
    job.checkCancelled();
    co_return result;
}

} // namespace orvel
