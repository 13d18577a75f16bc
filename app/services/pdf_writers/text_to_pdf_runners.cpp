/*
 * Runs the two jobs of the text-to-PDF tool as coroutines: one loads a text file, the other hands
 * a text to the PDF service. Each checks for cancellation before doing any work, and an error from
 * an awaited task passes through to the caller.
 */
#include "services/pdf_writers/text_to_pdf_runners.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace orvel {

QString TextFileRequest::nameOf(const QString& file)
{
    QString base = QFileInfo(file).fileName();
    // A dot at index 0 does not count, so the name never becomes empty: "notes.v2.txt" gives
    // "notes.v2", while ".env" stays ".env".
    if (const qsizetype dot = base.lastIndexOf(QLatin1Char('.')); dot > 0) {
        base.truncate(dot);
    }
    return base;
}

JobTask<TextFileResult> runReadTextFile(TextFileRequest request, JobContext job)
{
    job.checkCancelled();
    // Must come before readAll, which would load an oversized file whole.
    JobTask<void> checking = TextPdfService::checkFileSize(request.file);
    co_await std::move(checking);
    QFile in(request.file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw AppException(currentL10n()->coreErrSelectedFileGone(), false);
    }
    TextFileResult result;
    result.text = QString::fromUtf8(in.readAll());
    if (result.text.startsWith(QChar(0xFEFF))) {
        result.text.remove(0, 1);
    }
    result.name = TextFileRequest::nameOf(request.file);
    co_return result;
}

JobTask<TextPdfResult> runTextToPdf(TextPdfService* service, TextToPdfRequest request, JobContext job)
{
    job.checkCancelled();
    JobTask<TextPdfResult> creating = service->create(request.text, request.name, request.options, job);
    const TextPdfResult result = co_await std::move(creating);
    co_return result;
}

} // namespace orvel
