#pragma once
// SinglePdfToolState: the frame of the tool screens that take exactly one
// PDF, show a few options, run one PdfService operation on it as a job and
// show the new file. It owns the input (claimed from the ToolInput it is
// given when the screen is made), the run sequence (validate, capture, run through
// BusyState, publish the outputs), the layout in a ToolScaffold (file slot,
// the subclass's options once a file is chosen, the result panel) and the
// BusyState hooks. A protected input's password is asked for before the
// job is submitted and goes into the tool's request. A subclass gives its tool
// id, action label, option controls, checks and its operation (request and
// runner, built once at submission); its tool and the catalogue entry of its
// start button are given to the constructor. The job never reaches the
// screen: the frame shows the result the runner gave once the job is done.
//
// The scaffold is built when the screen is first shown (the services and
// the catalogue are found through the window then) and again whenever the
// input or the shown result changes; the option controls are made once and
// kept across those rebuilds; a change of language makes them again from the
// values the screen keeps. Every change of the input or an option goes
// through edited(), which drops a shown result. Main thread only.
#include "models/app_tool.h"
#include "services/jobs/job_manager.h"
#include "services/jobs/job_task.h"
#include "services/jobs/tool_result.h"
#include "services/pdf/single_pdf_requests.h"
#include "ui/flow/busy_state.h"
#include "ui/scaffold/tool_frame.h"

#include "sheaf/types/pdf_values.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class ToolInput;

class AppLocalizations;
class FileSlot;
class PdfService;
class PrimaryButton;
class ToolScaffold;

class SinglePdfToolState : public QWidget {
    Q_OBJECT
public:
    // One run of the tool: its request, built from the options shown when
    // it was submitted and frozen then, handed to the tool's runner with the
    // job's context. It knows no screen: the screen can close while the job
    // waits or runs, the run goes on as it was asked.
    using Operation = std::function<JobTask<ToolResult>(JobContext context)>;

    // The catalogue entry of the start button's label.
    using ActionLabel = QString (AppLocalizations::*)() const;

    SinglePdfToolState(ToolId tool, ActionLabel action, ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~SinglePdfToolState() override;

    const std::optional<QString>& file() const { return _file; }
    const QStringList& outputs() const { return _outputs; }
    // The result's text in the screen's language (none before a result, or
    // when the tool gives none).
    std::optional<QString> summary() const;
    BusyState& busyState() { return _busy; }
    // Running a job, or checking the input's password before one.
    bool busy() const { return _busy.busy() || _checkingInput; }

    // The parts on screen (null before the first show).
    ToolScaffold* scaffold() const;
    PrimaryButton* primaryButton() const;
    FileSlot* fileSlot() const;

    // Asks the picker for one PDF; a file that comes back becomes the input.
    QCoro::Task<void> pick();
    // Makes file the input (a file handed over by the slot's recent files).
    void takeFile(QString file);
    // Presses the primary action.
    void pressRun();

    // The zip name of the result panel: the tool's title in lower case with
    // blanks as "-".
    static QString zipNameOf(const QString& title);

protected:
    ToolId toolId() const { return _tool; }
    QString actionLabel() const;
    // The option controls shown under the file slot; made when the screen is
    // first shown and again after a change of language, so they take their
    // values from the screen's members, not from controls made before. The
    // frame owns them afterwards.
    virtual QList<QWidget*> buildOptions() = 0;
    // The run of file with the options shown now and the passwords the user
    // gave for it: the tool's request and its runner. Called once, as the run
    // is submitted; starts nothing itself.
    virtual Operation operation(QString file, InputPasswords passwords) = 0;

    // A message when the options cannot be run, else none.
    virtual std::optional<QString> validate() const { return std::nullopt; }
    // Copies the text options that operation will use, just before it is called.
    virtual void capture() {}
    // Drops the shown result; called on every edit. Extensions call this one.
    virtual void clearResult();
    // Shows the result of a run that completed with the inputs unchanged.
    // Extensions call this one.
    virtual void takeResult(const ToolResult& result);
    // Whether a run first asks for the password of a protected input (the
    // tool reads it); the unlock screen has a password field of its own.
    virtual bool asksForPassword() const { return true; }
    // The primary action; by default the run sequence. A screen that asks
    // something first returns its own, which then calls runSequence.
    virtual std::function<void()> run();

    // Validate, capture, run as a job, publish. Completes when the run has ended.
    QCoro::Task<void> runSequence();
    // The input or an option changed.
    void edited(const std::function<void()>& change = {});
    // The PDF service of the screen's window.
    PdfService* pdf() const;
    // The catalogue of the screen's window.
    const AppLocalizations& texts() const;

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs operation as the job's work and keeps what it gives in result.
    static JobTask<void> work(Operation operation, std::shared_ptr<ToolResult> result, JobContext context);
    BusyState::Hooks hooks();
    QString toolTitle() const;
    void rebuild();
    void onBusyChanged(bool busy);

    ToolId _tool;
    ActionLabel _action;
    BusyState _busy;
    // The files handed over at creation; kept only when none was taken, for
    // the notice at the first show.
    QStringList _handedOver;
    std::optional<QString> _file;
    QStringList _outputs;
    JobPhrase _summary;
    QList<sheaf::PdfConversionWarning> _warnings;
    bool _checkingInput = false;
    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<FileSlot> _slot;
};

} // namespace orvel
