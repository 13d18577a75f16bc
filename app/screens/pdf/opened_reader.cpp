/*
 * Awaits the service's open and packs the reader or the caught exception into one value; a late
 * reader's disposal is started without waiting for it.
 */
#include "screens/pdf/opened_reader.h"

#include "core/async_tasks.h"
#include "services/jobs/job_task.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"

namespace orvel {

QCoro::Task<OpenedReader> openReaderOf(PdfService* pdf, QString file, ReaderPageFacts facts,
                                       std::optional<ReaderFirstPage> firstPage)
{
    OpenedReader opened;
    // The call itself is inside the try as well, so a failure before the first await also becomes
    // a value.
    try {
        JobTask<std::shared_ptr<PdfReader>> opening = pdf->openReader(file, std::nullopt, facts, firstPage);
        opened.reader = co_await std::move(opening);
    } catch (...) {
        opened.error = std::current_exception();
    }
    co_return opened;
}

void dropLateReader(std::shared_ptr<PdfReader> reader, const QString& tag)
{
    if (reader) {
        unawaited(reader->dispose(), tag);
    }
}

} // namespace orvel
