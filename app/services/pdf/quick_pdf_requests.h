#pragma once
// The request of a quick PDF tool run and what the run gives: plain values.
// The screen builds the request once when a run is submitted, from the files
// it shows, the passwords the user gave and the layout choice, and hands it
// to runQuickPdfTool (quick_pdf_runners.h), which knows no window. The
// outputs are named by the PDF service after the first input ("merged",
// "reversed", ...). The request is the home of the tools' input rules: how
// many files a tool needs and which tool takes the layout choice.
#include "models/tool_id.h"
#include "services/jobs/job_context.h"
#include "services/pdf/single_pdf_requests.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

#include "sheaf/types/pdf_values.h"

namespace orvel {

class AppLocalizations;

struct QuickPdfRequest {
    // How a summary names the library folder a file went to, by its key, in
    // the catalogue it is said in.
    using FolderName = std::function<QString(const AppLocalizations&, const QString& folderKey)>;

    ToolId tool = ToolId::mergePdf;
    // In the order the user put them (merge keeps it).
    QStringList inputs;
    InputPasswords passwords;
    // PDF to Word only: keep the page layout, else flowing text.
    bool keepLayout = true;
    // Empty: the folder's key as it stands.
    FolderName folderName;

    // Merge needs two files; every other tool takes one.
    static int minimumInputs(ToolId tool) { return tool == ToolId::mergePdf ? 2 : 1; }
    static bool takesLayoutChoice(ToolId tool) { return tool == ToolId::pdfToWord; }
    bool complete() const { return inputs.size() >= minimumInputs(tool); }
};

// What one run produced.
struct QuickPdfResult {
    QStringList files;
    QList<sheaf::PdfConversionWarning> warnings;
    // The run's summary in any language (a job's summary follows the
    // language on screen); empty when the run has none.
    JobPhrase summaryPhrase;
    // Label and value, in order, in the catalogue given (document details
    // only; empty when the run has none).
    std::function<QList<QPair<QString, QString>>(const AppLocalizations&)> details;
};

} // namespace orvel
