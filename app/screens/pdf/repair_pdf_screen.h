#pragma once
// The screen of the repair tool: a usable copy of a damaged PDF, mended in
// its structure where it can be, else redrawn from the pages that still read.
#include "screens/pdf/single_pdf_tool_state.h"
#include "services/pdf/pdf_repair.h"

namespace orvel {

class RepairPdfScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit RepairPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    // How the pages came back, and what was lost when some are missing.
    static QString summaryFor(const RepairResult& result, const AppLocalizations& l10n);

protected:
    QList<QWidget*> buildOptions() override;
    Operation operation(QString file, InputPasswords passwords) override;
};

} // namespace orvel
