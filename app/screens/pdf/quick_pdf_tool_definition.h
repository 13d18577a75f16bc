#pragma once
// The fixed table of the quick PDF tools: for each of the eighteen tools the
// kind of input it takes, its button and file-slot note, and the question
// asked before a run where there is one. The runs themselves are requests
// (services/pdf/quick_pdf_requests.h) run by runQuickPdfTool. The table and
// its entries are constant.
#include "models/tool_id.h"
#include "services/pdf/quick_pdf_runners.h"

#include <QCoroTask>
#include <QList>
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

struct QuickPdfToolDefinition {
    using Text = std::function<QString(const AppLocalizations&)>;
    // Asked before the run, outside it; the context holds the inputs' passwords.
    using Confirm = std::function<QCoro::Task<bool>(QPointer<QWidget>, AppServices*, QStringList, JobContext)>;

    QuickPdfInput input = QuickPdfInput::pdf;
    Text action;
    // Empty: no note.
    Text note;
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

} // namespace orvel
