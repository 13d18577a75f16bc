#pragma once
// The frame the text-recognition tool screens share: one BusyState, a tool
// scaffold built from what the screen shows now (sections), built again when
// the screen asks, when a run starts or ends, and for a new language or
// theme, but only while shown (a hidden screen builds when it shows again).
// Editors of ScanTexts outlive each build, and the one that had the focus
// keeps it. Main thread only.
#include "models/app_tool.h"
#include "services/jobs/job_context.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/tool_frame.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvel {

class AppLocalizations;
class OcrService;
class ScanExportService;
class ToolInput;

class ScanToolScreen : public QWidget {
    Q_OBJECT
public:
    ~ScanToolScreen() override;

    const AppTool& tool() const { return _tool; }
    bool busy() const { return _busy.busy(); }
    BusyState& busyState() { return _busy; }
    ToolScaffold* scaffold() const { return _frame.scaffold(); }
    PrimaryButton* primaryButton() const { return _button; }

    // Builds the frame anew (later, when hidden).
    void rebuild();
    // Takes file as the screen's input (a screen with one gives it).
    virtual void use(QString file) { Q_UNUSED(file); }
    // For a screen with a photo slot: uses a picture from the picker, or a
    // photo taken.
    QCoro::Task<void> choose();
    QCoro::Task<void> take();

protected:
    explicit ScanToolScreen(ToolId tool, QWidget* parent = nullptr);

    // The file the launcher handed over: a PDF, else an image, else none.
    static std::optional<QString> pdfOrImageInput(ToolInput* input);

    // What the frame shows now: subtitle, inputs, children and the primary
    // action; the title, tool and put-away result are the frame's.
    virtual ToolScaffoldOptions sections(const AppLocalizations& l10n) = 0;
    // Drops the result the screen shows (BusyState's hook).
    virtual void clearResult() {}
    // The new frame is up.
    virtual void built() {}

    // Waits for the file chosen (picker or camera) and uses it when one came
    // and the screen is still there.
    QCoro::Task<void> useChosen(QCoro::Task<std::optional<QString>> choosing);
    // The photo slot showing photo under title: browsing chooses, the camera
    // takes, a file given otherwise is used; enabled while no run is on.
    QList<QWidget*> photoInput(const QString& title, const std::optional<QString>& photo);
    // Runs request (built from the photo shown, none without one) with the
    // runner read on the recognition service as the screen's run, once a
    // shown result is gone, and keeps what it gave (runKeeping); nothing
    // without a request or while busy.
    template <class Request, class T>
    QCoro::Task<void> readPhoto(JobTask<T> (*read)(OcrService*, Request, JobContext), std::optional<Request> request,
                                std::type_identity_t<std::function<void(T)>> keep)
    {
        if (!request || busy()) {
            co_return;
        }
        _busy.edited();
        rebuild();
        QCoro::Task<void> running = runKeeping(read, ocrService(), std::move(*request), std::move(keep));
        co_await std::move(running);
    }

    // The recognition service of the screen's window.
    OcrService* ocrService() const;
    // Runs start (made in the run's job, with its context) as the screen's one
    // job; once it completed with the inputs unchanged, keep takes what it
    // gave and the frame is built again. The job never reaches the screen.
    template <class T>
    QCoro::Task<void> runKeeping(std::function<JobTask<T>(JobContext)> start, std::function<void(T)> keep)
    {
        auto value = std::make_shared<std::optional<T>>();
        BusyState::ContextWork work = [start, value](JobContext context) {
            return holdValue<T>(start(std::move(context)), value);
        };
        QPointer<ScanToolScreen> self(this);
        std::function<void()> done = [self, value, keep] {
            if (self && *value) {
                keep(**value);
                self->rebuild();
            }
        };
        QCoro::Task<bool> running = _busy.runBusyInContext(std::move(work), std::move(done));
        co_await std::move(running);
    }
    // Runs request with runner on service (both taken as they are when the
    // run is submitted) as the screen's one job, and keeps its result as
    // runKeeping does.
    template <class Service, class Request, class T>
    QCoro::Task<void> runKeeping(JobTask<T> (*runner)(Service*, Request, JobContext), Service* service, Request request,
                                 std::type_identity_t<std::function<void(T)>> keep)
    {
        std::function<JobTask<T>(JobContext)> start = [runner, service, request](JobContext job) {
            return runner(service, request, std::move(job));
        };
        QCoro::Task<void> running = runKeeping<T>(std::move(start), std::move(keep));
        co_await std::move(running);
    }
    // An action for a control of the frame: it runs on the next turn, since a
    // rebuild it causes takes that control away.
    std::function<void()> later(std::function<void()> act);
    // The primary button of the frame, busy while a run of the screen is.
    PrimaryButton* makePrimary(const QString& label, std::function<void()> onPressed, KitIcon icon);
    // Saves text as a text file into "Exports", named after source, as the
    // screen's one job; keep takes the saved file (while the screen is there)
    // before the frame is built again.
    QCoro::Task<void> saveText(QString text, QString source, std::function<void(const QString&)> keep);
    // Shares text, showing what went wrong; where names the caller in the log.
    void shareText(const QString& text, const QString& where);

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

    BusyState _busy;

private:
    template <class T>
    static JobTask<void> holdValue(JobTask<T> task, std::shared_ptr<std::optional<T>> value)
    {
        T given = co_await std::move(task);
        value->emplace(std::move(given));
    }

    AppTool _tool;
    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
};

} // namespace orvel
