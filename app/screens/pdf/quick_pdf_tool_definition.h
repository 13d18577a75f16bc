#pragma once
// The fixed table of the quick PDF tools: for each of the eighteen tools the
// kind of input it takes, its button and file-slot note, the PdfService call
// that does its work and what the result says. The runs are job work
// (JobTask); every text they produce is read from the catalogue on screen
// when the run ends. The table and its entries are constant.
#include "models/tool_id.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "sheaf/types/pdf_values.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace orvel {

class AppLocalizations;
class AppServices;

// The kind of input a quick tool takes. For the office kinds the name is
// also the file extension (".docx").
enum class QuickPdfInput { pdf, pdfs, images, docx, xlsx, pptx };

// What one run produced.
struct QuickPdfOutcome {
    QStringList files;
    QList<sheaf::PdfConversionWarning> warnings;
    // The run's summary in any language (a job's summary follows the
    // language on screen); empty when the run has none.
    JobPhrase summaryPhrase;
    // Label and value, in order, in the catalogue given (document details
    // only; empty when the run has none).
    std::function<QList<QPair<QString, QString>>(const AppLocalizations&)> details;
};

struct QuickPdfToolDefinition {
    using Text = std::function<QString(const AppLocalizations&)>;
    using Progress = std::function<void(JobProgress)>;
    // A run is handed its job's context: progress, cancellation, the passwords of its inputs.
    using Run = std::function<JobTask<QuickPdfOutcome>(AppServices*, QStringList, JobContext)>;
    using RunWithLayout = std::function<JobTask<QuickPdfOutcome>(AppServices*, QStringList, JobContext, bool)>;
    // Asked before the run, outside it; the context holds the inputs' passwords.
    using Confirm = std::function<QCoro::Task<bool>(QPointer<QWidget>, AppServices*, QStringList, JobContext)>;

    QuickPdfInput input = QuickPdfInput::pdf;
    Text action;
    // Empty: no note.
    Text note;
    Run run;
    // When set, used instead of run with the keep-layout choice.
    RunWithLayout runWithLayout;
    // When set, asked before the run; false stops it.
    Confirm confirm;

    static bool isMultiple(QuickPdfInput input) { return input == QuickPdfInput::pdfs || input == QuickPdfInput::images; }
    // "docx", "xlsx", "pptx"; empty for the other kinds.
    static QString officeExtension(QuickPdfInput input);

    // The definition of a quick tool; InvalidInputError
    // "ToolId.<name> has its own screen" for any other tool.
    static QuickPdfToolDefinition forTool(ToolId id);
    // The eighteen tools of the table, in ToolId order.
    static const QList<ToolId>& tools();
};

// The details rows of an inspected document (pdfInfo), in the given catalogue.
struct PdfInspection;
QList<QPair<QString, QString>> pdfInfoDetails(const PdfInspection& info, const AppLocalizations& l10n);

} // namespace orvel
