#pragma once
// QuickPdfToolScreen: the one screen of the eighteen quick PDF tools. It
// looks its tool up in the QuickPdfToolDefinition table (which fails with
// InvalidInputError for a tool with a screen of its own), claims the
// files handed over through the ToolInput it is given that suit the tool's input kind, and
// runs the tool on the chosen files as one job through BusyState: a
// QuickPdfRequest built when the run starts, run by runQuickPdfTool. A
// finished run shows its details and hands its files to the
// done sheet through a ResultPanel.
//
// On the page-view frame (PdfPagesToolState), which refuses at the first
// show what was handed over and not claimed, keeps the scroll positions and
// builds the scaffold while shown: again whenever the inputs, the layout
// choice, the shown result, the language or the theme change. Every change of
// the inputs goes through BusyState::edited, which drops a shown result. Main
// thread only.
#include "models/app_tool.h"
#include "screens/pdf/pdf_pages_tool_state.h"
#include "screens/pdf/quick_pdf_tool_definition.h"
#include "services/pdf/quick_pdf_requests.h"
#include "ui/kit/segment_track.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace orvel {

class QuickPdfToolScreen : public PdfPagesToolState {
    Q_OBJECT
public:
    explicit QuickPdfToolScreen(AppTool tool, ToolInput* input = nullptr, QWidget* parent = nullptr);

    const AppTool& tool() const { return _tool; }
    const QuickPdfToolDefinition& definition() const { return _definition; }
    const QStringList& inputs() const { return _inputs; }
    const std::optional<QuickPdfResult>& outcome() const { return _outcome; }
    bool keepLayout() const { return _keepLayout; }
    bool ready() const;

    // The layout choice on screen (pdfToWord only; null before the first show).
    SegmentTrack* layoutChoice() const { return _layoutChoice; }

    // The start button's label for the current inputs.
    QString actionLabel() const;

    // Asks the picker for files of the tool's kind and takes what comes back.
    QCoro::Task<void> pick() override;
    // Files from the slot or the picker: appended for the multi-file kinds,
    // replacing the input otherwise.
    void takeFiles(QStringList files);
    void removeInput(int index);
    void moveInput(int from, int to);
    void chooseLayout(bool keep);
    // The start button: confirm when the tool asks first, then run as a job.
    QCoro::Task<void> start();

protected:
    QCoro::Task<void> open(QString file) override;
    void rebuild() override;
    void clearResult() override;
    QStringList busyInputs() const override { return _inputs; }
    std::optional<QString> busySubtitle() const override;
    QString chooseLabel() const override;
    Accepts accepts() const override;
    void busyChanged(bool busy) override;

private:
    QStringList initialInputs(ToolInput* input) const;
    QCoro::Task<QStringList> pickFiles();
    QList<QWidget*> sections();

    AppTool _tool;
    QuickPdfToolDefinition _definition;
    QStringList _inputs;
    std::optional<QuickPdfResult> _outcome;
    bool _keepLayout = true;
    bool _confirming = false;
    QPointer<SegmentTrack> _layoutChoice;
};

} // namespace orvel
