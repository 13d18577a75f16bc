#pragma once
// PdfPagesToolState: the frame of the tool screens that open one PDF and
// show its pages (rotate, fill form, redact, annotate, compare). It owns
// what their lifecycles share: the BusyState of the screen's jobs, the files
// handed over at creation (a PDF opens at the first show, anything else is
// refused with a notice then), the picker, the file slot of one PDF, the
// ToolFrame the screen's scaffold (or its own page) is mounted in (built
// while shown, again for a new language or theme) with the scaffold's scroll
// positions kept across the screen's rebuilds, the busy wiring, and the run of one
// request that makes a new file (page_view_runners.h). A subclass gives how a file
// opens, its build, and what its result is. A screen of other kinds or of
// several files (the quick tools) claims its own input and refuses by its own
// kind. Main thread only.
#include "screens/pdf/kept_scroll.h"
#include "screens/pdf/opened_reader.h"
#include "services/jobs/job_task.h"
#include "services/pdf/page_view_runners.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class AppServices;
class PdfService;
class ToolInput;

class PdfPagesToolState : public QWidget {
    Q_OBJECT
public:
    // What the screen does with a PDF handed over when it is made: open it
    // at the first show, or keep it as the subclass's own input; own: the
    // subclass claims the files of its kinds itself (tookHandedOver).
    enum class Handed { openOnShow, keep, own };

    explicit PdfPagesToolState(ToolInput* input = nullptr, QWidget* parent = nullptr,
                               Handed handed = Handed::openOnShow);
    ~PdfPagesToolState() override;

    bool busy() const { return _busy.busy(); }
    BusyState& busyState() { return _busy; }
    // The parts on screen (null before the first show or outside their state).
    ToolScaffold* scaffold() const { return _frame.scaffold(); }
    PrimaryButton* primaryButton() const { return _button; }
    FileSlot* fileSlot() const { return _slot; }

    // Opens one file: open by default, or what a screen of two inputs
    // gives for one of its slots.
    using Opener = std::function<QCoro::Task<void>(QString file)>;
    // The runner of a request that makes one new file (page_view_runners.h).
    template <class Request>
    using Runner = JobTask<PagesToolResult> (*)(PdfService* pdf, Request request, JobContext job);

    // Asks the picker for one PDF; a PDF that comes back opens, a file of
    // another kind is refused with a notice.
    virtual QCoro::Task<void> pick();

protected:
    // Opens file as the screen's document.
    virtual QCoro::Task<void> open(QString file) = 0;
    // Builds the frame from the screen's state (through takeDown and mount).
    virtual void rebuild() = 0;
    // Drops the result the screen shows (the made file is dropped already).
    virtual void clearResult() {}
    // The new file of a run through runRequest, while the screen is there
    // and its inputs were not edited meanwhile; by default it becomes
    // madeFile() and the frame is built again.
    virtual void fileMade(QString output);
    // The file the last run through runRequest made, until an edit.
    const std::optional<QString>& madeFile() const { return _made; }
    // The files a job of the screen reads, for its entry in the task list.
    virtual QStringList busyInputs() const { return {}; }
    // The line under the job's title in the task list (none by default).
    virtual std::optional<QString> busySubtitle() const { return std::nullopt; }
    // What a file handed over must be to be kept; others are refused at the first show.
    virtual Accepts accepts() const { return Accepts::pdf(); }
    // The file slot's label, also the notice of a refused file.
    virtual QString chooseLabel() const;
    // A run started or ended; by default the frame is built again.
    virtual void busyChanged(bool busy);
    // A new language or theme; by default the frame is built again.
    virtual void restyle() { rebuild(); }

    // The PDF handed over at creation (none when none was).
    const std::optional<QString>& handedFile() const { return _handed; }
    // The subclass took some of the files handed over: none is refused.
    void tookHandedOver() { _handedOver.clear(); }
    ToolFrame& frame() { return _frame; }
    // Runs act at the next turn when the screen is still there: a control's
    // signal is often answered by a build that replaces that control.
    void later(std::function<void()> act);
    // pick() for opener, with refusal as the notice of a file of another kind.
    QCoro::Task<void> pickWith(Opener opener, QString refusal);
    // The slot of one PDF, picking through the picker and opening a recent
    // file with opener (open when none; both at the next turn); slot gives
    // the label and the rest. fileSlot() is the last one made since takeDown.
    FileSlot* makeFileSlot(FileSlotOptions slot, Opener opener = {});
    // A slot wired by the screen itself (its own kinds, several files), kept as fileSlot().
    FileSlot* placeFileSlot(FileSlotOptions slot);
    // Takes the frame down before a build, keeping the scroll positions of
    // its scroll areas; gives the dismissed result's key. A piece the screen
    // keeps across builds is taken out of the frame first.
    std::optional<QString> takeDown();
    // Mounts the scaffold built from options with button as its primary
    // action and gives the kept scroll positions back.
    void mount(ToolScaffoldOptions options, PrimaryButton* button, std::optional<QString> dismissed);
    // Opens file's reader for the screen's pages. A newer call supersedes
    // an older one, which gives none and drops its late reader, as when the
    // screen closed first; else the reader or the error that stopped it.
    QCoro::Task<std::optional<OpenedReader>> openPages(QString file);
    // Runs runner on request, built once when the run is submitted, as the
    // screen's job (BusyState shows a failure itself); the file it makes goes
    // to fileMade once the job has completed with the inputs unedited. The
    // job holds the request and the service, never the screen, which may
    // close while it runs.
    template <class Request>
    QCoro::Task<void> runRequest(Request request, Runner<Request> runner)
    {
        PdfService* pdf = pdfService();
        Making making = [pdf, request = std::move(request), runner](JobContext job) {
            return runner(pdf, request, std::move(job));
        };
        return runMaking(std::move(making));
    }

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    using Making = std::function<JobTask<PagesToolResult>(JobContext job)>;
    PdfService* pdfService() const;
    QCoro::Task<void> runMaking(Making making);
    BusyState::Hooks hooks();

    BusyState _busy;
    // The files handed over at creation, kept until the first show's notice
    // when none was a PDF.
    QStringList _handedOver;
    std::optional<QString> _handed;
    std::optional<QString> _made;
    bool _openOnShow = true;
    bool _started = false;
    int _openToken = 0;
    ToolFrame _frame;
    KeptScroll _scroll;
    QPointer<PrimaryButton> _button;
    QPointer<FileSlot> _slot;
};

} // namespace orvel
