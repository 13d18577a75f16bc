#include "screens/pdf/quick_pdf_tool_definition.h"

#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/library/file_actions.h"

#include <QWidget>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace orvel {

namespace {

// The summary of a run, from the catalogue and the file it made.
using Summary = std::function<std::optional<QString>(const AppLocalizations&, const QString&)>;
using Warnings = std::shared_ptr<QList<sheaf::PdfConversionWarning>>;

// PDF to images asks first above this many pages.
constexpr int exportWithoutAsking = 50;

// The run's texts come from the catalogue on screen when it ends.
JobTask<QuickPdfOutcome> oneFile(JobTask<QString> operation, Summary summary, Warnings warnings = {})
{
    const QString file = co_await std::move(operation);
    QuickPdfOutcome outcome;
    outcome.files = {file};
    // Whether a file gets a summary does not hang on the language.
    if (summary && summary(*currentL10n(), file)) {
        outcome.summaryPhrase = [summary, file](const AppLocalizations& l10n) {
            return summary(l10n, file).value_or(QString());
        };
    }
    if (warnings) {
        outcome.warnings = *warnings;
    }
    co_return outcome;
}

// Files counted in the summary.
JobTask<QuickPdfOutcome> manyFiles(JobTask<QStringList> operation, QString (AppLocalizations::*summary)(int) const)
{
    const QStringList files = co_await std::move(operation);
    QuickPdfOutcome outcome;
    outcome.files = files;
    const int count = int(outcome.files.size());
    outcome.summaryPhrase = [summary, count](const AppLocalizations& l10n) { return (l10n.*summary)(count); };
    co_return outcome;
}

JobTask<QuickPdfOutcome> blankPages(AppServices* services, QStringList inputs, JobContext context)
{
    JobTask<BlankPageResult> removing = services->pdf()->removeBlankPages(inputs.value(0), context.progress(), context);
    const BlankPageResult result = co_await std::move(removing);
    QuickPdfOutcome outcome;
    outcome.files = {result.file};
    const int removed = result.removed;
    outcome.summaryPhrase = [removed](const AppLocalizations& l10n) { return l10n.pdfQuickBlankSummary(removed); };
    co_return outcome;
}

JobTask<QuickPdfOutcome> documentInfo(AppServices* services, QStringList inputs, JobContext context)
{
    JobTask<PdfInspection> inspecting = services->pdf()->inspect(inputs.value(0), context);
    PdfInspection info = co_await std::move(inspecting);
    // Read through the password the user gave: the file itself stays encrypted.
    if (context.passwordFor(inputs.value(0))) {
        info.isEncrypted = true;
    }
    QuickPdfOutcome outcome;
    outcome.details = [info](const AppLocalizations& l10n) { return pdfInfoDetails(info, l10n); };
    co_return outcome;
}

QCoro::Task<bool> confirmExport(QPointer<QWidget> context, AppServices* services, QStringList inputs,
                                JobContext reading)
{
    JobTask<PdfInspection> inspecting = services->pdf()->inspect(inputs.value(0), reading);
    const PdfInspection info = co_await std::move(inspecting);
    if (info.pageCount <= exportWithoutAsking || !context || !context->isVisible()) {
        co_return true;
    }
    const AppLocalizations& l10n = l10nOf(context);
    ConfirmOptions options;
    options.message = l10n.pdfQuickExportConfirmMessage(info.pageCount);
    options.confirmLabel = l10n.pdfQuickExportAll();
    QCoro::Task<bool> asking = confirm(context, l10n.pdfQuickExportConfirmTitle(info.pageCount), options);
    auto result = co_await std::move(asking);
    co_return result;
}

sheaf::WarningsCallback collectInto(Warnings warnings)
{
    return [warnings](const QList<sheaf::PdfConversionWarning>& more) { *warnings += more; };
}

Summary fixed(QString (AppLocalizations::*text)() const)
{
    return [text](const AppLocalizations& l10n, const QString&) -> std::optional<QString> { return (l10n.*text)(); };
}

// Names the library folder the file went to (the save folder, when one is set).
Summary savedWhere(StorageService* storage)
{
    return [storage](const AppLocalizations& l10n, const QString& file) -> std::optional<QString> {
        return l10n.pdfQuickSavedToFolder(folderLabel(l10n, storage->folderOf(file)));
    };
}

QuickPdfToolDefinition::Text label(QString (AppLocalizations::*text)() const)
{
    return [text](const AppLocalizations& l10n) { return (l10n.*text)(); };
}

QuickPdfToolDefinition::Text withApp(QString (AppLocalizations::*text)(const QString&) const, QString app)
{
    return [text, app](const AppLocalizations& l10n) { return (l10n.*text)(app); };
}

using SingleOperation = JobTask<QString> (*)(PdfService*, QString, JobContext);

// A tool of one PDF whose operation gives one file.
QuickPdfToolDefinition onePdf(QString (AppLocalizations::*action)() const, SingleOperation operation,
                        QString (AppLocalizations::*summary)() const = nullptr)
{
    QuickPdfToolDefinition definition;
    definition.input = QuickPdfInput::pdf;
    definition.action = label(action);
    const Summary said = summary ? fixed(summary) : Summary();
    definition.run = [operation, said](AppServices* services, QStringList inputs, JobContext context) {
        return oneFile(operation(services->pdf(), inputs.value(0), context), said);
    };
    return definition;
}

QuickPdfToolDefinition officeToPdf(QuickPdfInput input)
{
    QuickPdfToolDefinition definition;
    definition.input = input;
    definition.action = label(&AppLocalizations::pdfQuickConvertToPdf);
    // No note: "Choose a Word file." would only repeat the file slot's label.
    definition.run = [](AppServices* services, QStringList inputs, JobContext context) {
        auto warnings = std::make_shared<QList<sheaf::PdfConversionWarning>>();
        return oneFile(services->pdf()->officeToPdf(inputs.value(0), collectInto(warnings), context),
                       fixed(&AppLocalizations::pdfQuickConvertedOnDevice), warnings);
    };
    return definition;
}

QuickPdfToolDefinition pdfToOffice(sheaf::PdfDocumentFormat format, QString app,
                             QString (AppLocalizations::*note)() const = nullptr)
{
    QuickPdfToolDefinition definition;
    definition.input = QuickPdfInput::pdf;
    definition.action = withApp(&AppLocalizations::pdfQuickConvertToApp, app);
    definition.note = label(note ? note : &AppLocalizations::pdfQuickTextBasedBest);
    definition.run = [format](AppServices* services, QStringList inputs, JobContext context) {
        auto warnings = std::make_shared<QList<sheaf::PdfConversionWarning>>();
        return oneFile(services->pdf()->pdfToOffice(inputs.value(0), format, collectInto(warnings), true, context),
                       savedWhere(services->storage()), warnings);
    };
    if (format == sheaf::PdfDocumentFormat::docx) {
        definition.runWithLayout = [format](AppServices* services, QStringList inputs, JobContext context,
                                            bool keepLayout) {
            auto warnings = std::make_shared<QList<sheaf::PdfConversionWarning>>();
            return oneFile(
                services->pdf()->pdfToOffice(inputs.value(0), format, collectInto(warnings), keepLayout, context),
                savedWhere(services->storage()), warnings);
        };
    }
    return definition;
}

QString orDash(const std::optional<QString>& value)
{
    return value && !value->trimmed().isEmpty() ? *value : QStringLiteral("\u2014");
}

} // namespace

QString QuickPdfToolDefinition::officeExtension(QuickPdfInput input)
{
    switch (input) {
    case QuickPdfInput::docx:
        return QStringLiteral("docx");
    case QuickPdfInput::xlsx:
        return QStringLiteral("xlsx");
    case QuickPdfInput::pptx:
        return QStringLiteral("pptx");
    default:
        return {};
    }
}

const QList<ToolId>& QuickPdfToolDefinition::tools()
{
    static const QList<ToolId> ids = {
        ToolId::mergePdf,    ToolId::flattenPdf,   ToolId::grayscalePdf,   ToolId::removeBlankPages,
        ToolId::reversePages, ToolId::oddPages,    ToolId::evenPages,      ToolId::pdfInfo,
        ToolId::pdfA,        ToolId::wordToPdf,    ToolId::excelToPdf,     ToolId::powerpointToPdf,
        ToolId::pdfToWord,   ToolId::pdfToExcel,   ToolId::pdfToPowerpoint, ToolId::pdfToImages,
        ToolId::extractImages, ToolId::pdfPrivacy,
    };
    return ids;
}

QuickPdfToolDefinition QuickPdfToolDefinition::forTool(ToolId id)
{
    using L = AppLocalizations;
    switch (id) {
    case ToolId::mergePdf: {
        QuickPdfToolDefinition definition;
        definition.input = QuickPdfInput::pdfs;
        definition.action = label(&L::pdfQuickMergeAction);
        definition.note = label(&L::pdfQuickMergeHint);
        definition.run = [](AppServices* services, QStringList inputs, JobContext context) {
            const int count = int(inputs.size());
            return oneFile(services->pdf()->merge(inputs, context),
                           [count](const AppLocalizations& l10n, const QString&) {
                               return std::optional<QString>(l10n.pdfQuickMergeSummary(count));
                           });
        };
        return definition;
    }
    case ToolId::flattenPdf:
        return onePdf(
            &L::pdfQuickFlattenAction,
            [](PdfService* pdf, QString in, JobContext job) { return pdf->flatten(in, job); },
            &L::pdfQuickFlattenSummary);
    case ToolId::grayscalePdf:
        return onePdf(
            &L::pdfQuickGrayscaleAction,
            [](PdfService* pdf, QString in, JobContext job) { return pdf->grayscale(in, job.progress(), job); },
            &L::pdfQuickGrayscaleSummary);
    case ToolId::removeBlankPages: {
        QuickPdfToolDefinition definition;
        definition.action = label(&L::pdfQuickBlankAction);
        definition.run = blankPages;
        return definition;
    }
    case ToolId::reversePages:
        return onePdf(
            &L::pdfQuickReverseAction,
            [](PdfService* pdf, QString in, JobContext job) { return pdf->reversePages(in, job); },
            &L::pdfQuickReverseSummary);
    case ToolId::oddPages:
        return onePdf(&L::pdfQuickOddAction,
                      [](PdfService* pdf, QString in, JobContext job) { return pdf->oddOrEvenPages(in, true, job); });
    case ToolId::evenPages:
        return onePdf(&L::pdfQuickEvenAction,
                      [](PdfService* pdf, QString in, JobContext job) { return pdf->oddOrEvenPages(in, false, job); });
    case ToolId::pdfInfo: {
        QuickPdfToolDefinition definition;
        definition.action = label(&L::pdfQuickDetailsAction);
        definition.run = documentInfo;
        return definition;
    }
    case ToolId::pdfA: {
        QuickPdfToolDefinition definition = onePdf(
            &L::pdfQuickPdfAAction, [](PdfService* pdf, QString in, JobContext job) { return pdf->toPdfA(in, job); },
            &L::pdfQuickPdfASummary);
        definition.note = label(&L::pdfQuickPdfAHint);
        return definition;
    }
    case ToolId::wordToPdf:
        return officeToPdf(QuickPdfInput::docx);
    case ToolId::excelToPdf:
        return officeToPdf(QuickPdfInput::xlsx);
    case ToolId::powerpointToPdf:
        return officeToPdf(QuickPdfInput::pptx);
    case ToolId::pdfToWord:
        return pdfToOffice(sheaf::PdfDocumentFormat::docx, QStringLiteral("Word"));
    case ToolId::pdfToExcel:
        return pdfToOffice(sheaf::PdfDocumentFormat::xlsx, QStringLiteral("Excel"), &L::pdfQuickExcelNote);
    case ToolId::pdfToPowerpoint:
        return pdfToOffice(sheaf::PdfDocumentFormat::pptx, QStringLiteral("PowerPoint"));
    case ToolId::pdfToImages: {
        QuickPdfToolDefinition definition;
        definition.action = label(&L::pdfQuickExportAction);
        definition.confirm = confirmExport;
        definition.run = [](AppServices* services, QStringList inputs, JobContext context) {
            return manyFiles(services->pdf()->pdfToImages(inputs.value(0), context.progress(), context),
                             &L::pdfQuickExportSummary);
        };
        return definition;
    }
    case ToolId::extractImages: {
        QuickPdfToolDefinition definition;
        definition.action = label(&L::modelToolExtractImagesTitle);
        definition.run = [](AppServices* services, QStringList inputs, JobContext context) {
            return manyFiles(services->pdf()->extractEmbeddedImages(inputs.value(0), context.progress(), context),
                             &L::pdfQuickExtractSummary);
        };
        return definition;
    }
    case ToolId::pdfPrivacy:
        return onePdf(
            &L::pdfQuickMetadataAction,
            [](PdfService* pdf, QString in, JobContext job) { return pdf->scrubMetadata(in, job); },
            &L::pdfQuickMetadataSummary);
    default:
        throw InvalidInputError(QStringLiteral("ToolId.") + toString(id) + QStringLiteral(" has its own screen"));
    }
}

QList<QPair<QString, QString>> pdfInfoDetails(const PdfInspection& info, const AppLocalizations& l10n)
{
    QList<QPair<QString, QString>> rows = {
        {l10n.pdfQuickInfoPages(), QString::number(info.pageCount)},
        {l10n.pdfQuickInfoVersion(), info.version},
        {l10n.pdfQuickInfoEncrypted(), info.isEncrypted ? l10n.pdfQuickYes() : l10n.pdfQuickNo()},
        {l10n.pdfQuickInfoTitle(), orDash(info.title)},
        {l10n.pdfQuickInfoAuthor(), orDash(info.author)},
        {l10n.pdfQuickInfoSubject(), orDash(info.subject)},
        {l10n.pdfQuickInfoKeywords(), orDash(info.keywords)},
        {l10n.pdfQuickInfoCreator(), orDash(info.creator)},
        {l10n.pdfQuickInfoProducer(), orDash(info.producer)},
    };
    if (info.pageCount > 0 && !info.pages.isEmpty()) {
        const sheaf::PdfPageInfo& first = info.pages.first();
        rows.append({l10n.pdfQuickInfoFirstPage(),
                     l10n.pdfQuickPageSize(int(std::lround(first.width)), int(std::lround(first.height)))});
    }
    return rows;
}

} // namespace orvel
