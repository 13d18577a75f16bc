#pragma once
// The whole application window on services rooted in a temporary folder, and
// a small tool screen that runs a real job through BusyState: it claims one
// PDF from the ToolInput it is given, and its work waits until released, then writes a
// smaller copy of the input into the library (or fails, when told to).
#include "core/current_l10n.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/io/file_write.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "services/platform/crash_reporter.h"
#include "ui/app_assets.h"
#include "ui/dialogs/notice_host.h"
#include "ui/flow/busy_state.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/result_panel.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/tool_scaffold.h"

#include "app/window_gates.h"
#include "app/window_settle.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

// Writes size bytes into file and gives file back.
inline QString writeSizedFile(const QString& file, qint64 size)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'p'));
    return file;
}

// What the test screen's work does, shared with the test.
struct Gate {
    bool released = false;
    int runs = 0;
    int failFirst = 0; // how many runs fail before one succeeds
};

// Counts a run, waits for the gate to open (ending when job is cancelled),
// then fails the first failFirst runs.
inline JobTask<void> passGate(Gate* gate, JobContext job)
{
    const int run = ++gate->runs;
    while (!gate->released) {
        JobTask<void> nap = jobSleep(std::chrono::milliseconds(10));
        co_await std::move(nap);
        job.checkCancelled();
    }
    if (run <= gate->failFirst) {
        throw std::runtime_error("the disk went away");
    }
}

inline JobTask<void> gatedWork(Gate* gate, StorageService* storage, QString input, std::shared_ptr<QString> output,
                               JobContext job)
{
    JobTask<void> passing = passGate(gate, job);
    co_await std::move(passing);
    QFile in(input);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll().left(500000);
    const NewFileOptions options{true, true, job};
    JobTask<QString> naming = storage->newFile(QStringLiteral("small.pdf"), QStringLiteral("PDFs"), options);
    const QString target = co_await std::move(naming);
    JobTask<QString> writing = writeBytesAtomic(target, bytes);
    co_await std::move(writing);
    *output = target;
}

// A tool screen as the real ones are built: a scaffold (and so its done
// scope), its busy work, and a result panel once a run completed.
class GatedToolScreen : public QWidget {
public:
    GatedToolScreen(Gate* gate, AppServices* services, ToolInput* input)
        : _gate(gate), _services(services), _busy(this, hooks()),
          _input(input ? input->take(FileKind::pdf) : std::nullopt)
    {
        setObjectName(QStringLiteral("GatedToolScreen"));
        ToolScaffoldOptions o;
        o.title = QStringLiteral("Compress PDF");
        o.tool = AppTool::byId(ToolId::compressPdf);
        _run = new QPushButton(QStringLiteral("Run"));
        QObject::connect(_run, &QPushButton::clicked, this, [this] { start(); });
        o.primaryAction = _run;
        _result = new QWidget;
        new QVBoxLayout(_result);
        o.children = {_result};
        o.inputs = _input ? QStringList{*_input} : QStringList{};
        ToolScaffoldServices s{services->jobs(), services->pdf(), services->storage()};
        _scaffold = new ToolScaffold(o, s, nullptr);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_scaffold);
    }

    // The work shows its own result, through the guarded state change, so a
    // retried run shows it too.
    void start()
    {
        Gate* gate = _gate;
        StorageService* storage = _services->storage();
        const QString input = _input.value_or(QString());
        QPointer<GatedToolScreen> self(this);
        keep = _busy.runBusyInContext([gate, storage, input, self](JobContext job) {
            return gatedRun(gate, storage, input, self, std::move(job));
        });
    }

    static JobTask<void> gatedRun(Gate* gate, StorageService* storage, QString input, QPointer<GatedToolScreen> screen,
                                  JobContext job)
    {
        auto output = std::make_shared<QString>();
        JobTask<void> work = gatedWork(gate, storage, input, output, job);
        co_await std::move(work);
        if (screen) {
            screen->_busy.setState([&] { screen->showResult(*output); }, job);
        }
    }

    void showResult(const QString& output)
    {
        DoneRequest request;
        request.outputs = {output};
        _result->layout()->addWidget(new ResultPanel(request));
    }

    BusyState& busy() { return _busy; }
    DoneScope* scope() const { return _scaffold->doneScope(); }
    const std::optional<QString>& input() const { return _input; }
    QCoro::Task<bool> keep;

private:
    BusyState::Hooks hooks()
    {
        BusyState::Hooks h;
        h.busyInputs = [this] { return _input ? QStringList{*_input} : QStringList{}; };
        h.busySubtitle = [this]() -> std::optional<QString> {
            return _input ? std::optional<QString>(QFileInfo(*_input).fileName()) : std::nullopt;
        };
        return h;
    }

    Gate* _gate;
    AppServices* _services;
    BusyState _busy;
    std::optional<QString> _input;
    QPushButton* _run = nullptr;
    QWidget* _result = nullptr;
    ToolScaffold* _scaffold = nullptr;
};

// The window shown at once over the services (support/window_fixture.h).
class FlowAppTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        showWindow();
    }

    QString writeInput(const QString& name, qint64 size) { return writeSizedFile(path(name), size); }
};

} // namespace orvel::testing
