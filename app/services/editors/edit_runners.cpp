/*
 * Runs the editors' export, save and copy jobs as coroutines over the services passed in. An
 * export and a save as PDF share one conversion, which picks its path by the file's type; a save
 * first lets the session's writer write the file and then does what the target asks for. Names
 * come from the request's own methods. Where a save makes a new file, a failure is held until that
 * file has been taken back, and then thrown on.
 */
#include "services/editors/edit_runners.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "services/library/storage_service.h"
#include "services/office/flow_document.h"
#include "services/office/office_loaders.h"
#include "services/office/office_preview_service.h"
#include "services/office/text_document.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/text_pdf_service.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/share_service.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace orvel {

namespace {

// The blocks' own text only: list markers are layout, not text, and an
// empty block would only make a blank line.
QString exportTextOfFlow(const FlowDocument& document)
{
    // Each kept block starts on a new line. A block that is neither a paragraph nor a table leaves
    // the text empty and is skipped like a blank one.
    QStringList parts;
    for (const FlowBlock& block : document.blocks) {
        QString text;
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            text = paragraph->plainText();
        } else if (const auto* table = std::get_if<FlowTable>(&block)) {
            text = table->plainText();
        }
        if (!text.trimmed().isEmpty()) {
            parts << text;
        }
    }
    return parts.join(QLatin1Char('\n'));
}

// What convertToPdf gives back; the warnings stay empty for the text conversions.
struct MadePdf {
    QString file;
    QList<sheaf::PdfConversionWarning> warnings;
};

// The new PDF of file, named after it.
JobTask<MadePdf> convertToPdf(PdfService* pdf, TextPdfService* textPdf, QString file, JobContext job)
{
    // Office packages go straight to the PDF engine and return early. The other types are first
    // reduced to plain text, which the text writer then lays out. A type added here belongs in
    // ExportEditRequest::canExport too.
    const DocumentType type = documentTypeOf(file);
    const QString name = QFileInfo(file).completeBaseName();
    MadePdf made;
    if (type == DocumentType::docx || type == DocumentType::xlsx || type == DocumentType::pptx) {
        // The callback holds its own share of the list, so the list lives as long as either the
        // callback or this coroutine needs it. Warnings may come in several batches and are
        // appended.
        auto warnings = std::make_shared<QList<sheaf::PdfConversionWarning>>();
        sheaf::WarningsCallback onWarnings = [warnings](const QList<sheaf::PdfConversionWarning>& more) {
            *warnings += more;
        };
        auto converting = pdf->officeToPdf(file, onWarnings, job);
        made.file = co_await std::move(converting);
        made.warnings = *warnings;
        co_return made;
    }
    QString text;
    TextPdfOptions options;
    if (type == DocumentType::odt || type == DocumentType::rtf) {
        auto loading = loadFlowDocumentInIsolate(file);
        const FlowDocument document = co_await std::move(loading);
        text = exportTextOfFlow(document);
    } else if (type == DocumentType::text || type == DocumentType::markdown || type == DocumentType::csv
               || type == DocumentType::json) {
        // The size is checked before the whole file is read into memory.
        auto checking = TextPdfService::checkFileSize(file);
        co_await std::move(checking);
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            // A file that cannot be opened is either gone or unreadable, and the two get different
            // errors.
            if (!in.exists()) {
                throw AppException(currentL10n()->coreErrFileGone());
            }
            throw FileSystemError(FileSystemErrorKind::accessDenied, file, in.errorString());
        }
        text = decodeTextBytes(in.readAll());
        if (type == DocumentType::csv || type == DocumentType::json) {
            options.monospace = true;
            options.fontSize = 10;
        }
    } else {
        throw AppException(currentL10n()->coreErrChooseOffice());
    }
    // Loading may have taken a while, so a cancelled job stops here before a PDF is made.
    job.checkCancelled();
    auto making = textPdf->create(text, name, options, job);
    const TextPdfResult result = co_await std::move(making);
    made.file = result.file;
    co_return made;
}

// A new library file the run made is taken back: written or only reserved.
void dropNewFile(StorageService* storage, const QString& file)
{
    // The removal's result is ignored, because the file may be reserved without having been
    // written. The reservation is released in either case.
    QFile::remove(file);
    storage->releaseReservation(file);
}

} // namespace

// Accepts the same types that convertToPdf has a branch for; the others would end there in
// coreErrChooseOffice.
bool ExportEditRequest::canExport(DocumentType type)
{
    switch (type) {
    case DocumentType::docx:
    case DocumentType::xlsx:
    case DocumentType::pptx:
    case DocumentType::odt:
    case DocumentType::rtf:
    case DocumentType::text:
    case DocumentType::markdown:
    case DocumentType::csv:
    case DocumentType::json:
        return true;
    default:
        return false;
    }
}

QString SaveEditRequest::baseName() const
{
    // Only the last extension is dropped: "report.v2.docx" gives "report.v2". A name of spaces
    // alone counts as blank.
    const QString base = name.trimmed();
    return base.isEmpty() ? QFileInfo(file).completeBaseName() : base;
}

QString SaveEditRequest::newFileName() const
{
    // A file without an extension gets no trailing dot.
    const QString suffix = QFileInfo(file).suffix();
    return suffix.isEmpty() ? baseName() : baseName() + QLatin1Char('.') + suffix;
}

QString SaveEditRequest::copyName() const
{
    return asPdf ? baseName() + QStringLiteral(".pdf") : newFileName();
}

// Canonical paths resolve links and "..", so a link inside the library that leads out of it does
// not count as inside. They are empty for a path that does not exist, which gives false. The added
// slash keeps "/data/library2" from matching the root "/data/library", and the root itself is not
// inside.
bool isInLibrary(const StorageService& storage, const QString& file)
{
    const QString root = QFileInfo(storage.libraryRoot()).canonicalFilePath();
    const QString path = QFileInfo(file).canonicalFilePath();
    return !root.isEmpty() && !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

JobTask<ExportEditResult> runExportEdit(PdfService* pdf, TextPdfService* textPdf, ExportEditRequest request,
                                        JobContext job)
{
    if (!QFileInfo::exists(request.file)) {
        throw AppException(currentL10n()->coreErrSelectedFileGone());
    }
    job.checkCancelled();
    auto converting = convertToPdf(pdf, textPdf, request.file, job);
    const MadePdf made = co_await std::move(converting);
    ExportEditResult result;
    result.pdf = made.file;
    result.warnings = made.warnings;
    job.checkCancelled();
    // Inspecting is optional, as the PDF is already made by now: a failure leaves the page count
    // unset and the size at 0.
    try {
        auto inspecting = pdf->inspect(made.file, job);
        const PdfInspection inspection = co_await std::move(inspecting);
        const QFileInfo info(made.file);
        if (info.exists()) {
            result.pageCount = inspection.pageCount;
            result.bytes = info.size();
        }
    } catch (...) {
        // The PDF is made; without its facts the result just leaves them out.
    }
    // The catch above swallows a cancellation as well, so it has to be looked for again.
    job.checkCancelled();
    co_return result;
}

JobTask<SaveEditResult> runSaveEdit(EditSaveServices services, SaveEditRequest request, JobContext job)
{
    // An empty function would throw only when called, after a file had been reserved; this stops
    // the run before it touches the disk.
    if (!request.write) {
        throw InvalidInputError(QStringLiteral("A save without the session's writer"));
    }
    job.checkCancelled();
    SaveEditResult result;
    if (request.target == SaveTarget::original || request.target == SaveTarget::overFile) {
        if (request.target == SaveTarget::overFile && !isInLibrary(*services.storage, request.file)) {
            throw AppException(
                QStringLiteral("Refusing to overwrite a file outside the Orvel library: ") + request.file, true);
        }
        // The preview is dropped only after the write has succeeded, or a preview made in between
        // could show the old content. No cancellation is checked from here on, as the edits are
        // already in the file.
        auto writing = request.write(request.file);
        co_await std::move(writing);
        auto invalidating = services.preview->invalidate(request.file);
        co_await std::move(invalidating);
        result.file = request.file;
        result.inPlace = true;
        // The original is reached through the copy just written, so this must come after the
        // write. A result other than ok is reported and not thrown, because the copy already holds
        // the edits.
        if (request.target == SaveTarget::original) {
            auto writingBack = services.incoming->writeBack(request.file);
            const WriteBackResult back = co_await std::move(writingBack);
            result.wroteBack = back == WriteBackResult::ok;
            if (!result.wroteBack) {
                result.writeBackFailure = back;
            }
        }
        co_return result;
    }
    // The writer knows only the file's own format, so the edits go to a temporary file first and
    // that is converted. Its name keeps the extension, by which convertToPdf chooses its path, and
    // the base name, which it passes on to the PDF.
    if (request.asPdf) {
        auto reserving = services.storage->newTempFile(request.newFileName());
        const QString temp = co_await std::move(reserving);
        std::exception_ptr failure;
        try {
            auto writing = request.write(temp);
            co_await std::move(writing);
            job.checkCancelled();
            auto converting = convertToPdf(services.pdf, services.textPdf, temp, job);
            const MadePdf made = co_await std::move(converting);
            // Set before the last cancellation check, so that a cancellation found there still
            // takes the finished PDF back.
            result.file = made.file;
            job.checkCancelled();
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached on success and failure alike, which is why the exception is stored and not
        // thrown on at once.
        QFile::remove(temp);
        if (failure) {
            if (!result.file.isEmpty()) {
                dropNewFile(services.storage, result.file);
            }
            std::rethrow_exception(failure);
        }
        co_return result;
    }
    const NewFileOptions options{true, true, job};
    auto reserving = services.storage->newFile(request.newFileName(), QString(), options);
    const QString target = co_await std::move(reserving);
    // From here the name is reserved in the library, so a failed or cancelled write must give it
    // back before the error goes on.
    std::exception_ptr failure;
    try {
        auto writing = request.write(target);
        co_await std::move(writing);
        job.checkCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        dropNewFile(services.storage, target);
        std::rethrow_exception(failure);
    }
    result.file = target;
    co_return result;
}

JobTask<CopySavedResult> runCopySaved(ShareService* share, CopySavedRequest request, JobContext job)
{
    CopySavedResult result;
    try {
        job.checkCancelled();
        auto exporting = share->exportCopy(request.file, false, request.name);
        result.place = co_await std::move(exporting);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A cancellation leaves both place and failure empty, which the caller can tell from a
        // real failure.
        if (!isCancellation(failure)) {
            result.failure = failure;
        }
    }
    co_return result;
}

} // namespace orvel
