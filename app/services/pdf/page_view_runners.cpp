/*
 * Checks a rotate, organize or fill-form request against its own rules, then has the PDF service
 * write the new file and returns its path. Refusal comes first, as an exception worded in the
 * current language, so a refused run never reaches the service. The passwords travel in the
 * context derived from the job, which is therefore the one to pass on.
 */
#include "services/pdf/page_view_runners.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/pdf/pdf_service.h"

#include <utility>

namespace orvel {

namespace {

// A request its own rules refuse: the user's choice, not a fault.
AppException refused(QString text)
{
    return AppException(std::move(text), false);
}

} // namespace

JobTask<PagesToolResult> runRotatePdf(PdfService* pdf, RotatePdfRequest request, JobContext job)
{
    if (!RotatePdfRequest::isTurn(request.degrees)) {
        throw refused(currentL10n()->coreErrRotateAmount());
    }
    const JobContext reading = job.withPasswords(request.passwords);
    JobTask<QString> rotating = pdf->rotate(request.input, request.degrees, request.pagesToTurn(), reading);
    PagesToolResult result;
    result.file = co_await std::move(rotating);
    co_return result;
}

JobTask<PagesToolResult> runOrganizePdf(PdfService* pdf, OrganizePdfRequest request, JobContext job)
{
    if (request.writesNothing()) {
        throw refused(currentL10n()->coreErrNeedOnePage());
    }
    const JobContext reading = job.withPasswords(request.passwords);
    // Order and turns both derive from the written rows, so their positions agree: sources 4, 2, 2
    // with turns 0, 450, 360 give order 4, 2, 2 and one turn, 90 at position 1.
    JobTask<QString> rebuilding =
        pdf->rebuild(request.input, request.order(), request.turns(), request.suffix(), reading);
    PagesToolResult result;
    result.file = co_await std::move(rebuilding);
    co_return result;
}

JobTask<PagesToolResult> runFillForm(PdfService* pdf, FillFormRequest request, JobContext job)
{
    if (request.writesNothing()) {
        throw refused(currentL10n()->pdfFillSnackEmpty());
    }
    const JobContext reading = job.withPasswords(request.passwords);
    JobTask<QString> filling = pdf->fillForm(request.input, request.values, request.flatten, reading);
    PagesToolResult result;
    result.file = co_await std::move(filling);
    co_return result;
}

} // namespace orvel
