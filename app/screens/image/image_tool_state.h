#pragma once
// ImageToolState: the frame of the image tool screens. It owns the selected
// images (claimed from the ToolInput it is given, one image or all of them
// as the tool takes them), the file slot and how picks change the selection
// (one image, a new list, or appended), the option controls a screen makes
// once and keeps across rebuilds, the result panel and the BusyState whose
// default hooks apply (the scaffold's title, no subtitle, no inputs).
//
// The scaffold is built when the screen is first shown and again whenever
// the selection or the result changes; a change of language makes the
// option controls again from the values the screen keeps. Every user change
// goes through edited(), which drops a shown result. Images handed over
// that are not all images are not taken, and the hand-over stays for whoever
// takes it. Main thread only.
#include "models/app_tool.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/jobs/tool_result.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/kit_icon.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class AppLocalizations;
class AppServices;
class ImageService;
class FileSlot;
class PrimaryButton;
class ToolInput;
class ToolScaffold;

class ImageToolState : public QWidget {
    Q_OBJECT
public:
    // How a pick changes the selection.
    enum class Picking { one, replace, append };

    ImageToolState(ToolId tool, Picking picking, ToolInput* input, QWidget* parent = nullptr);
    ~ImageToolState() override;

    ToolId toolId() const { return _tool; }
    const QStringList& files() const { return _files; }
    std::optional<QString> file() const;
    const QStringList& outputs() const { return _outputs; }
    // The result's note in the screen's language; none without one.
    std::optional<QString> resultNote() const;
    BusyState& busyState() { return _busy; }
    bool busy() const { return _busy.busy(); }

    // The parts on screen (null before the first show).
    ToolScaffold* scaffold() const;
    PrimaryButton* primaryButton() const;
    FileSlot* fileSlot() const;

    // Asks the picker for one image or several, as the tool takes them.
    QCoro::Task<void> pick();
    // Files chosen among the recent library files (or picked): the first one
    // for a one-image tool, else replacing or appended as the tool does.
    void takeFiles(QStringList files);
    void removeFile(int index);
    // from and to as the file slot reports them: to counts in the list without the moved file.
    void moveFile(int from, int to);
    // Presses the primary action when it is enabled.
    void pressRun();

protected:
    struct SlotTexts {
        QString label;
        QString hint;
        KitIcon icon = KitIcon::image;
    };
    virtual SlotTexts slotTexts(const AppLocalizations& l10n) const = 0;
    virtual QString actionLabel(const AppLocalizations& l10n) const = 0;
    virtual std::optional<QString> busyLabel(const AppLocalizations&) const { return std::nullopt; }
    virtual KitIcon actionIcon() const { return KitIcon::arrowForward; }
    // The scaffold's subtitle; none: the tool's one-line description.
    virtual std::optional<QString> subtitle(const AppLocalizations&) const { return std::nullopt; }
    // The option sections, made once (and again after a change of language)
    // from the screen's members; the frame keeps them across rebuilds.
    virtual QList<QWidget*> buildOptions() = 0;
    // Brings the kept option controls in line with the screen's values.
    virtual void refreshOptions() {}
    virtual bool showsSlot() const { return true; }
    virtual bool showsOptions() const { return true; }
    virtual bool reorderable() const { return false; }
    // The scaffold shows the selection in its preview pane.
    virtual bool previewsFiles() const { return true; }
    // The section the wide layout shows as its pane, counted in the sections.
    virtual std::optional<int> previewSection() const { return std::nullopt; }
    // The narrow layout is a page around the preview section (see ToolScaffoldOptions).
    virtual bool narrowPage() const { return false; }
    // Whether the result offers the follow-up tools of its kind.
    virtual bool offersNextTools() const { return true; }
    virtual QList<QWidget*> appBarActions() { return {}; }
    virtual bool canRun() const { return !_files.isEmpty(); }
    virtual void run() = 0;
    // The selection changed (already applied, inside edited).
    virtual void selectionChanged() {}
    // Forgets the shown result; extensions call this one.
    virtual void clearResult();

    // A user change: bumps the edit generation, applies change, clears the result.
    void edited(const std::function<void()>& change = {});
    // Runs work (handed its job) as the screen's one job; true when it completed.
    QCoro::Task<bool> runJob(BusyState::ContextWork work);
    // One run of the tool: its request, built from the options shown when it
    // was submitted and frozen then, handed to the tool's runner.
    using Operation = std::function<JobTask<ToolResult>(JobContext context)>;
    // Runs operation as the screen's one job; once it completed with the
    // inputs unchanged the screen shows its result (takeResult). The job never
    // reaches the screen. True when it completed.
    QCoro::Task<bool> runTool(Operation operation, std::optional<QString> zipName = std::nullopt);
    // Shows a run's result; extensions call this one.
    virtual void takeResult(const ToolResult& result, std::optional<QString> zipName);
    // Shows outputs in the result panel (dropped when the screen is gone or
    // the job was cancelled).
    void showResult(QStringList outputs, JobPhrase note = {}, std::optional<QString> zipName = std::nullopt);
    void setFiles(QStringList files);
    // Makes the option controls again from the screen's values (after a reset).
    void remakeOptions();
    const AppLocalizations& texts() const;
    AppServices& services() const;
    void rebuild();

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static JobTask<void> work(Operation operation, std::shared_ptr<ToolResult> result, JobContext context);
    void onBusyChanged(bool busy);

    ToolId _tool;
    Picking _picking;
    BusyState _busy;
    QStringList _files;
    QStringList _outputs;
    JobPhrase _note;
    std::optional<QString> _zipName;
    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<FileSlot> _slot;
};

} // namespace orvel
