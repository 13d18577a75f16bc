// Memory over a long session of jobs, in the whole window on real services:
// the compress screen opened on a 100-page PDF, run to its done sheet and
// closed, again and again (ORVEL_BENCH_RUNS times, 50 by default), as a user
// would. After every step the heap's free pages go back to the system
// (malloc_trim) and the resident size (VmRSS of /proc/self/status) is read.
// Printed: the idle size before the first run, the size after runs 1, 5, 10,
// 25 and the last, and the growth per run over the second half; the counters
// carry the same figures in MiB. The library starts empty, so part of the
// growth is the home's cards filling up to its 30 recent files and the task
// history up to its 50 runs.
#include "bench_main.h"
#include "scenario_pause.h"
#include "tool_window_env.h"

#include "screens/pdf/single_pdf_tool_state.h"
#include "services/jobs/job_manager.h"
#include "support/numbered_pdf.h"
#include "support/process_status.h"
#include "support/run_task.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <optional>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

constexpr int pageCount = 100;

// The resident size in KiB once the heap has handed back what it can.
long residentKiB()
{
    QApplication::processEvents();
    malloc_trim(0);
    const qint64 bytes = orvel::testing::processStatusBytes("VmRSS");
    return bytes < 0 ? -1 : long(bytes / 1024);
}

// Threads of the process (each engine lane is one).
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// One run: open, compress, wait for the done sheet, close. What went wrong
// when it did, else nothing.
std::optional<QString> compressOnce(bench::ToolWindowEnv& env, const QString& file)
{
    Navigator* home = env.app->navigator();
    QCoro::Task<void> opening = openTool(home, ToolId::compressPdf, file);
    // The tool opens in a tab of its own where the window keeps tabs: the
    // navigator on screen is then that tab's.
    QPointer<Navigator> shown;
    SinglePdfToolState* screen = nullptr;
    const bool ready = waitUntil(
        [&] {
            shown = env.app->navigator();
            screen = shown && shown->top() ? dynamic_cast<SinglePdfToolState*>(shown->top()->content()) : nullptr;
            return screen && screen->primaryButton() && screen->primaryButton()->isEnabled();
        },
        20000);
    if (!ready) {
        return QStringLiteral("the compress screen's button was not enabled within 20 s");
    }
    screen->primaryButton()->click();
    if (!waitUntil([&] { return screen->scaffold() && screen->scaffold()->doneSheet(); }, 120000)) {
        return QStringLiteral("the run did not reach its done sheet");
    }
    // Its first page gone, a tab closes and its navigator goes.
    const bool ownTab = shown != home;
    if (!bench::popToFirst(shown) || (ownTab && !waitUntil([&] { return shown.isNull(); }))) {
        return QStringLiteral("the screen did not close");
    }
    if (!waitUntil([&] { return opening.isReady(); }, 5000)) {
        return QStringLiteral("the open did not end with the screen");
    }
    return std::nullopt;
}

void BM_CompressSession(benchmark::State& state)
{
    const int runs = qEnvironmentVariableIsSet("ORVEL_BENCH_RUNS") ? qEnvironmentVariableIntValue("ORVEL_BENCH_RUNS") : 50;
    for (auto _ : state) {
        bench::ToolWindowEnv env;
        const QString file = env.dir.filePath(QStringLiteral("hundred pages.pdf"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(pageCount));
        out.close();
        // The window sits on its home for half a second before its idle
        // size is read, as a user's would.
        bench::scenarioPause(500);
        const long idle = residentKiB();
        std::printf("idle: %ld KiB, %d threads\n", idle, threadCount());
        long half = 0, last = 0;
        for (int run = 1; run <= runs; ++run) {
            if (const std::optional<QString> failed = compressOnce(env, file)) {
                const std::string message = QStringLiteral("run %1: %2").arg(run).arg(*failed).toStdString();
                state.SkipWithError(message.c_str());
                return;
            }
            last = residentKiB();
            if (run == runs / 2) {
                half = last;
            }
            if (run == 1 || run == 5 || run == 10 || run == 25 || run == runs) {
                std::printf("after run %d: %ld KiB (%+ld since idle), %d jobs listed, %d threads\n", run, last,
                            last - idle, int(env.services->jobs()->jobs().size()), threadCount());
                std::fflush(stdout);
            }
        }
        const double perRun = runs > 1 ? double(last - half) / (runs - runs / 2) : 0;
        std::printf("growth over the second half: %.1f KiB per run\n", perRun);
        state.counters["idle_mib"] = idle / 1024.0;
        state.counters["end_mib"] = last / 1024.0;
        state.counters["kib_per_run"] = perRun;
    }
}
BENCHMARK(BM_CompressSession)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
