#pragma once
// QuickPdfToolScreen: the one screen of the eighteen quick PDF tools. It
// looks its tool up in the QuickPdfToolDefinition table (which fails with
// InvalidInputError for a tool with a screen of its own), claims the
// files handed over through the ToolInput it is given that suit the tool's input kind, and
// runs the tool's operation on the chosen files as one job through
// BusyState. A finished run shows its details and hands its files to the
// done sheet through a ResultPanel.
//
// The scaffold is built when the screen is first shown (the services and the
// catalogue are the window's) and again whenever the inputs, the layout
// choice, the shown result or the language change; every change of the inputs goes
// through BusyState::edited, which drops a shown result. Main thread only.
#include "models/app_tool.h"
#include "screens/pdf/quick_pdf_tool_definition.h"
#include "ui/flow/busy_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace orvel {

class ToolInput;

class FileSlot;
class PrimaryButton;
class SegmentTrack;
class ToolScaffold;

class QuickPdfToolScreen : public QWidget {
    Q_OBJECT
public:
    explicit QuickPdfToolScreen(AppTool tool, ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~QuickPdfToolScreen() override;

    const AppTool& tool() const { return _tool; }
    const QuickPdfToolDefinition& definition() const { return _definition; }
    const QStringList& inputs() const { return _inputs; }
    const std::optional<QuickPdfOutcome>& outcome() const { return _outcome; }
    bool keepLayout() const { return _keepLayout; }
    bool ready() const;
    BusyState& busyState() { return _busy; }

    // The parts on screen (null before the first show; the layout choice
    // and the result panel only while shown).
    ToolScaffold* scaffold() const;
    PrimaryButton* primaryButton() const;
    FileSlot* fileSlot() const;
    SegmentTrack* layoutChoice() const;

    // The start button's label for the current inputs.
    QString actionLabel() const;

    // Asks the picker for files of the tool's kind and takes what comes back.
    QCoro::Task<void> pick();
    // Files from the slot or the picker: appended for the multi-file kinds,
    // replacing the input otherwise.
    void takeFiles(QStringList files);
    void removeInput(int index);
    void moveInput(int from, int to);
    void chooseLayout(bool keep);
    // The start button: confirm when the tool asks first, then run as a job.
    QCoro::Task<void> start();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList initialInputs(ToolInput* input) const;
    QCoro::Task<QStringList> pickFiles();
    static JobTask<void> work(QPointer<QuickPdfToolScreen> self, QuickPdfToolDefinition definition, AppServices* services,
                              QStringList inputs, bool keepLayout, JobReport report);
    BusyState::Hooks hooks();
    QString title() const;
    void rebuild();
    void onBusyChanged(bool busy);
    QList<QWidget*> sections();

    AppTool _tool;
    QuickPdfToolDefinition _definition;
    BusyState _busy;
    // The files handed over at creation; kept only when none was taken, for
    // the notice at the first show.
    QStringList _handedOver;
    QStringList _inputs;
    std::optional<QuickPdfOutcome> _outcome;
    bool _keepLayout = true;
    bool _confirming = false;
    // The language changed: the next build keeps a put-away result put away.
    bool _relabel = false;
    QPointer<ToolScaffold> _scaffold;
    QPointer<PrimaryButton> _button;
    QPointer<FileSlot> _slot;
    QPointer<SegmentTrack> _layoutChoice;
};

} // namespace orvel
