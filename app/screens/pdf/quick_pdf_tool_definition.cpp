/*
 * Turns a tool id into the data that drives the shared quick-tool screen: input kind, button text,
 * note and an optional question before the run. forTool() builds a new definition at each call
 * through small helpers, one for each family of tools. Texts are stored as functions of the
 * catalogue, so the language is settled when they are shown and not when the definition is made.
 * PDF to images is the one tool here with a question.
 */
#include "screens/pdf/quick_pdf_tool_definition.h"

#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

#include <QWidget>

namespace orvel {

namespace {

// PDF to images asks first above this many pages.
constexpr int exportWithoutAsking = 50;

// Reads the page count of the first input and asks only above the limit: 50 pages go ahead
// unasked, 51 bring up the dialog. With the widget gone or hidden there is nowhere to ask, so it
// answers true and leaves it to the caller to check the screen again before running. A failed
// inspection is thrown on to the caller, which shows it.
QCoro::Task<bool> confirmExport(QPointer<QWidget> context, AppServices* services, QStringList inputs,
                                JobContext reading)
{
    JobTask<PdfInspection> inspecting = services->pdf()->inspect(inputs.value(0), reading);
    const PdfInspection info = co_await std::move(inspecting);
    if (info.pageCount <= exportWithoutAsking || !context || !context->isVisible()) {
        co_return true;
    }
    // The catalogue is looked up only after the check above, since the widget may have been
    // destroyed while the file was being read.
    const AppLocalizations& l10n = l10nOf(context);
    ConfirmOptions options;
    options.message = l10n.pdfQuickExportConfirmMessage(info.pageCount);
    options.confirmLabel = l10n.pdfQuickExportAll();
    QCoro::Task<bool> asking = confirm(context, l10n.pdfQuickExportConfirmTitle(info.pageCount), options);
    auto result = co_await std::move(asking);
    co_return result;
}

// Binds a catalogue method without arguments; the catalogue itself comes in with each call, so
// none is kept here.
QuickPdfToolDefinition::Text label(QString (AppLocalizations::*text)() const)
{
    return [text](const AppLocalizations& l10n) { return (l10n.*text)(); };
}

QuickPdfToolDefinition::Text withApp(QString (AppLocalizations::*text)(const QString&) const, QString app)
{
    return [text, app](const AppLocalizations& l10n) { return (l10n.*text)(app); };
}

// A tool of one PDF.
QuickPdfToolDefinition onePdf(QString (AppLocalizations::*action)() const)
{
    QuickPdfToolDefinition definition;
    definition.input = QuickPdfInput::pdf;
    definition.action = label(action);
    return definition;
}

QuickPdfToolDefinition officeToPdf(QuickPdfInput input)
{
    QuickPdfToolDefinition definition;
    definition.input = input;
    definition.action = label(&AppLocalizations::pdfQuickConvertToPdf);
    // No note: "Choose a Word file." would only repeat the file slot's label.
    return definition;
}

// Without a note of its own a tool gets the one on text-based PDFs; of the three callers only
// Excel passes another.
QuickPdfToolDefinition pdfToOffice(QString app, QString (AppLocalizations::*note)() const = nullptr)
{
    QuickPdfToolDefinition definition;
    definition.input = QuickPdfInput::pdf;
    definition.action = withApp(&AppLocalizations::pdfQuickConvertToApp, app);
    definition.note = label(note ? note : &AppLocalizations::pdfQuickTextBasedBest);
    return definition;
}

} // namespace

// Gives the extension without its dot. Callers put the dot in front, so they should ask for office
// kinds only: for the others they would be left with a bare ".".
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

// Built on the first call and kept until the program ends, so the reference stays valid. A tool
// added here needs its case in forTool() too, or asking for its definition throws.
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
        // This kind lets the screen collect several files and makes it wait for at least two.
        definition.input = QuickPdfInput::pdfs;
        definition.action = label(&L::pdfQuickMergeAction);
        definition.note = label(&L::pdfQuickMergeHint);
        return definition;
    }
    case ToolId::flattenPdf:
        return onePdf(&L::pdfQuickFlattenAction);
    case ToolId::grayscalePdf:
        return onePdf(&L::pdfQuickGrayscaleAction);
    case ToolId::removeBlankPages:
        return onePdf(&L::pdfQuickBlankAction);
    case ToolId::reversePages:
        return onePdf(&L::pdfQuickReverseAction);
    case ToolId::oddPages:
        return onePdf(&L::pdfQuickOddAction);
    case ToolId::evenPages:
        return onePdf(&L::pdfQuickEvenAction);
    case ToolId::pdfInfo:
        return onePdf(&L::pdfQuickDetailsAction);
    case ToolId::pdfA: {
        QuickPdfToolDefinition definition = onePdf(&L::pdfQuickPdfAAction);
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
        return pdfToOffice(QStringLiteral("Word"));
    case ToolId::pdfToExcel:
        return pdfToOffice(QStringLiteral("Excel"), &L::pdfQuickExcelNote);
    case ToolId::pdfToPowerpoint:
        return pdfToOffice(QStringLiteral("PowerPoint"));
    case ToolId::pdfToImages: {
        QuickPdfToolDefinition definition = onePdf(&L::pdfQuickExportAction);
        definition.confirm = confirmExport;
        return definition;
    }
    case ToolId::extractImages:
        return onePdf(&L::modelToolExtractImagesTitle);
    case ToolId::pdfPrivacy:
        return onePdf(&L::pdfQuickMetadataAction);
    // The screen calls this while it is being constructed, so for a tool outside the table the
    // exception leaves the constructor and no screen comes about.
    default:
        throw InvalidInputError(QStringLiteral("ToolId.") + toString(id) + QStringLiteral(" has its own screen"));
    }
}

} // namespace orvel
