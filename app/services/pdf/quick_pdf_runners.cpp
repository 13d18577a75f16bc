/*
 * Carries out one quick PDF tool run: the entry coroutine checks the number of inputs, ties the
 * passwords to the job, and a switch on the tool then awaits one PdfService operation and packs
 * its output into a QuickPdfResult. Summaries and details are functions of a catalogue rather than
 * finished text, so they can be said again in another language. They outlive the run and therefore
 * hold their values by copy. The office conversions gather warnings in a list shared with the
 * service's callback. A failure in the service passes straight through, and the job then gets no
 * summary from here.
 */
#include "services/pdf/quick_pdf_runners.h"

#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"

#include <cmath>
#include <memory>
#include <utility>

namespace orvel {

namespace {

using QuickWarnings = std::shared_ptr<QList<sheaf::PdfConversionWarning>>;

// Without a summary the phrase stays empty, which is how a run says that it has none.
QuickPdfResult quickFile(QString file, JobPhrase summary = {})
{
    QuickPdfResult result;
    result.files = {std::move(file)};
    result.summaryPhrase = std::move(summary);
    return result;
}

// Keeps the pointer to the catalogue's method, not its text: the words are looked up each time the
// phrase is called, in the catalogue it is given then.
JobPhrase quickFixed(QString (AppLocalizations::*text)() const)
{
    return [text](const AppLocalizations& l10n) { return (l10n.*text)(); };
}

// The count is fixed when the phrase is made and only the wording follows the catalogue, so a
// merge of 3 files says 3 in whichever language is shown.
JobPhrase quickCounted(QString (AppLocalizations::*text)(int) const, int count)
{
    return [text, count](const AppLocalizations& l10n) { return (l10n.*text)(count); };
}

// Many files, the summary counting them.
QuickPdfResult quickFiles(QStringList files, QString (AppLocalizations::*counted)(int) const)
{
    QuickPdfResult result;
    // The size has to be read before the list is moved out below; in the other order the summary
    // could count 0 files.
    result.summaryPhrase = quickCounted(counted, int(files.size()));
    result.files = std::move(files);
    return result;
}

// The callback owns a share of the list, so the list lives as long as the callback does. Each call
// appends, so warnings reported in several batches all stay.
sheaf::WarningsCallback quickWarnings(QuickWarnings warnings)
{
    return [warnings](const QList<sheaf::PdfConversionWarning>& more) { *warnings += more; };
}

// Names the library folder file went to (the save folder, when one is set).
JobPhrase quickSavedWhere(StorageService* storage, const QuickPdfRequest::FolderName& folderName, const QString& file)
{
    // The folder is looked up once, here. The phrase keeps only the key and never touches the
    // storage service, so it may be called after that service is gone.
    const QString key = storage->folderOf(file);
    return [folderName, key](const AppLocalizations& l10n) {
        // Calling an empty std::function throws, so the naming function is tested before use.
        return l10n.pdfQuickSavedToFolder(folderName ? folderName(l10n, key) : key);
    };
}

// A missing value and one of blanks alone both give the dash. A value with text comes back
// untrimmed, spaces at its ends included.
QString quickOrDash(const std::optional<QString>& value)
{
    return value && !value->trimmed().isEmpty() ? *value : QStringLiteral("\u2014");
}

sheaf::PdfDocumentFormat quickOfficeFormat(ToolId tool)
{
    switch (tool) {
    case ToolId::pdfToExcel:
        return sheaf::PdfDocumentFormat::xlsx;
    case ToolId::pdfToPowerpoint:
        return sheaf::PdfDocumentFormat::pptx;
    // Word lands here along with any other tool; the one caller passes just the three PDF to
    // Office tools.
    default:
        return sheaf::PdfDocumentFormat::docx;
    }
}

// The tool's operation on the request's inputs; a tool of a screen of its own is refused.
JobTask<QuickPdfResult> runQuickTool(PdfService* pdf, StorageService* storage, QuickPdfRequest request, JobContext job)
{
    // value(0) gives an empty string when there is no input, where at(0) would not be allowed.
    const QString input = request.inputs.value(0);
    switch (request.tool) {
    case ToolId::mergePdf: {
        // The task gets a name before it is awaited, here and in the cases below, because GCC 12
        // mishandles temporaries inside a co_await expression. Keep this form when adding a tool.
        JobTask<QString> merging = pdf->merge(request.inputs, job);
        const QString file = co_await std::move(merging);
        // Counts the files put in, not the pages that came out.
        co_return quickFile(file, quickCounted(&AppLocalizations::pdfQuickMergeSummary, int(request.inputs.size())));
    }
    case ToolId::flattenPdf: {
        JobTask<QString> flattening = pdf->flatten(input, job);
        const QString file = co_await std::move(flattening);
        co_return quickFile(file, quickFixed(&AppLocalizations::pdfQuickFlattenSummary));
    }
    case ToolId::grayscalePdf: {
        JobTask<QString> graying = pdf->grayscale(input, job.progress(), job);
        const QString file = co_await std::move(graying);
        co_return quickFile(file, quickFixed(&AppLocalizations::pdfQuickGrayscaleSummary));
    }
    case ToolId::removeBlankPages: {
        JobTask<BlankPageResult> removing = pdf->removeBlankPages(input, job.progress(), job);
        const BlankPageResult removed = co_await std::move(removing);
        co_return quickFile(removed.file, quickCounted(&AppLocalizations::pdfQuickBlankSummary, removed.removed));
    }
    case ToolId::reversePages: {
        JobTask<QString> reversing = pdf->reversePages(input, job);
        const QString file = co_await std::move(reversing);
        co_return quickFile(file, quickFixed(&AppLocalizations::pdfQuickReverseSummary));
    }
    case ToolId::oddPages:
    case ToolId::evenPages: {
        // One service operation serves both tools: the flag is true for the odd pages and false
        // for the even ones. Neither run has a summary.
        JobTask<QString> picking = pdf->oddOrEvenPages(input, request.tool == ToolId::oddPages, job);
        const QString file = co_await std::move(picking);
        co_return quickFile(file);
    }
    case ToolId::pdfInfo: {
        JobTask<PdfInspection> inspecting = pdf->inspect(input, job);
        PdfInspection info = co_await std::move(inspecting);
        // Read through the password the user gave: the file itself stays encrypted.
        if (job.passwordFor(input)) {
            // The flag is only ever raised here; when no password was given, the inspection's own
            // answer stands.
            info.isEncrypted = true;
        }
        QuickPdfResult result;
        // Holds its own copy of the inspection, because the rows are built on demand, when this
        // coroutine's frame may be gone.
        result.details = [info](const AppLocalizations& l10n) { return pdfInfoDetails(info, l10n); };
        co_return result;
    }
    case ToolId::pdfA: {
        JobTask<QString> converting = pdf->toPdfA(input, job);
        const QString file = co_await std::move(converting);
        co_return quickFile(file, quickFixed(&AppLocalizations::pdfQuickPdfASummary));
    }
    case ToolId::wordToPdf:
    case ToolId::excelToPdf:
    case ToolId::powerpointToPdf: {
        auto warnings = std::make_shared<QList<sheaf::PdfConversionWarning>>();
        JobTask<QString> converting = pdf->officeToPdf(input, quickWarnings(warnings), job);
        const QString file = co_await std::move(converting);
        QuickPdfResult result = quickFile(file, quickFixed(&AppLocalizations::pdfQuickConvertedOnDevice));
        // Copied after the await, once the conversion has finished; taken before it, the list
        // would miss what the service reports on the way.
        result.warnings = *warnings;
        co_return result;
    }
    case ToolId::pdfToWord:
    case ToolId::pdfToExcel:
    case ToolId::pdfToPowerpoint: {
        auto warnings = std::make_shared<QList<sheaf::PdfConversionWarning>>();
        // Only Word has a flowing form; the others keep the layout.
        const bool keepLayout = !QuickPdfRequest::takesLayoutChoice(request.tool) || request.keepLayout;
        // With the request's keepLayout false, Excel still passes true (it takes no layout
        // choice), while Word passes false and gets flowing text.
        JobTask<QString> converting =
            pdf->pdfToOffice(input, quickOfficeFormat(request.tool), quickWarnings(warnings), keepLayout, job);
        const QString file = co_await std::move(converting);
        // The summary names the folder of the written file, so it can be made only when the
        // service has returned the path.
        QuickPdfResult result = quickFile(file, quickSavedWhere(storage, request.folderName, file));
        result.warnings = *warnings;
        co_return result;
    }
    case ToolId::pdfToImages: {
        JobTask<QStringList> exporting = pdf->pdfToImages(input, job.progress(), job);
        QStringList files = co_await std::move(exporting);
        co_return quickFiles(std::move(files), &AppLocalizations::pdfQuickExportSummary);
    }
    case ToolId::extractImages: {
        JobTask<QStringList> extracting = pdf->extractEmbeddedImages(input, job.progress(), job);
        QStringList files = co_await std::move(extracting);
        co_return quickFiles(std::move(files), &AppLocalizations::pdfQuickExtractSummary);
    }
    case ToolId::pdfPrivacy: {
        JobTask<QString> scrubbing = pdf->scrubMetadata(input, job);
        const QString file = co_await std::move(scrubbing);
        co_return quickFile(file, quickFixed(&AppLocalizations::pdfQuickMetadataSummary));
    }
    default:
        // Thrown inside the coroutine, so the caller meets it when awaiting the task. No service
        // operation has started by then.
        throw InvalidInputError(QStringLiteral("ToolId.") + toString(request.tool)
                                + QStringLiteral(" is not a quick PDF tool"));
    }
}

} // namespace

// The request comes by value: a coroutine may be suspended long after its caller's statement has
// ended, and a reference could then dangle.
JobTask<QuickPdfResult> runQuickPdfTool(PdfService* pdf, StorageService* storage, QuickPdfRequest request,
                                        JobContext job)
{
    if (!request.complete()) {
        // The message follows the minimum: a merge given one file says "needs 2 files", another
        // tool given none says "needs a file".
        const int minimum = QuickPdfRequest::minimumInputs(request.tool);
        throw InvalidInputError(
            QStringLiteral("ToolId.") + toString(request.tool)
            + (minimum == 1 ? QStringLiteral(" needs a file") : QStringLiteral(" needs %1 files").arg(minimum)));
    }
    // The passwords are read here, before the request is moved away on the next line. The service
    // finds them through this context, so it is the one to pass on, not job.
    const JobContext context = job.withPasswords(request.passwords);
    JobTask<QuickPdfResult> running = runQuickTool(pdf, storage, std::move(request), context);
    QuickPdfResult result = co_await std::move(running);
    // Reached only on success. The phrase is also left in the result, so the caller can use it
    // without asking the job.
    context.setSummary(result.summaryPhrase);
    co_return result;
}

// The rows come in the order they are shown. Page count, version and encryption are given as they
// are, while the text properties show a dash when they hold nothing.
QList<QPair<QString, QString>> pdfInfoDetails(const PdfInspection& info, const AppLocalizations& l10n)
{
    QList<QPair<QString, QString>> rows = {
        {l10n.pdfQuickInfoPages(), QString::number(info.pageCount)},
        {l10n.pdfQuickInfoVersion(), info.version},
        {l10n.pdfQuickInfoEncrypted(), info.isEncrypted ? l10n.pdfQuickYes() : l10n.pdfQuickNo()},
        {l10n.pdfQuickInfoTitle(), quickOrDash(info.title)},
        {l10n.pdfQuickInfoAuthor(), quickOrDash(info.author)},
        {l10n.pdfQuickInfoSubject(), quickOrDash(info.subject)},
        {l10n.pdfQuickInfoKeywords(), quickOrDash(info.keywords)},
        {l10n.pdfQuickInfoCreator(), quickOrDash(info.creator)},
        {l10n.pdfQuickInfoProducer(), quickOrDash(info.producer)},
    };
    // A page count can come without facts about the pages, and first() must not be called on an
    // empty list; the size row is then left out.
    if (info.pageCount > 0 && !info.pages.isEmpty()) {
        const sheaf::PdfPageInfo& first = info.pages.first();
        // Sizes are rounded to the nearest whole number: a page of 595.28 by 841.89 is shown as
        // 595 by 842.
        rows.append({l10n.pdfQuickInfoFirstPage(),
                     l10n.pdfQuickPageSize(int(std::lround(first.width)), int(std::lround(first.height)))});
    }
    return rows;
}

} // namespace orvel
