// Unique-name reservation in a crowded folder, and saving a long job history.
#include "bench_main.h"
#include "core/preference_store.h"
#include "support/run_task.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;

namespace {

template <typename Task>
auto wait(Task task)
{
    // Benchmarks may run long; the test helper's guard is only for hangs.
    return orvel::testing::runTask(std::move(task), 3600 * 1000);
}

JobTask<int> parked(const bool* release)
{
    while (!*release) {
        co_await jobSleep(std::chrono::milliseconds(20));
    }
    co_return 0;
}

// A folder that already holds report.pdf and report (2).pdf ... report (n).pdf.
void BM_UniqueNameInCrowdedFolder(benchmark::State& state)
{
    const int files = int(state.range(0));
    QTemporaryDir base;
    PreferenceStore prefs(base.path() + "/prefs");
    StorageService storage(StorageFolders::under(base.path()), &prefs);
    wait(storage.initialize());
    const QString dir = storage.libraryRoot();
    for (int n = 1; n <= files; ++n) {
        const QString name = n == 1 ? QStringLiteral("report.pdf") : QStringLiteral("report (%1).pdf").arg(n);
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
    }
    for (auto _ : state) {
        const QString path = storage.uniquePath(dir, QStringLiteral("report.pdf"), true);
        benchmark::DoNotOptimize(path);
        storage.releaseReservation(path);
    }
    state.SetComplexityN(files);
}
BENCHMARK(BM_UniqueNameInCrowdedFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// Saving the history while n jobs are active (three running, the rest
// queued): every one of them is kept and written.
void BM_SaveHistory(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir base;
    PreferenceStore prefs(base.path() + "/prefs");
    StorageService storage(StorageFolders::under(base.path()), &prefs);
    wait(storage.initialize());
    bool release = false;
    {
        JobManager jobs(&prefs);
        jobs.setStorage(&storage);
        wait(jobs.load());
        std::vector<QCoro::Task<int>> results;
        SubmitOptions options;
        options.toolId = ToolId::compressPdf;
        for (int i = 0; i < count; ++i) {
            options.subtitle = QStringLiteral("report %1.pdf").arg(i);
            results.push_back(jobs.submit<int>(QStringLiteral("Compressing"),
                                               [&release](JobReport, std::shared_ptr<CancelToken>) { return parked(&release); },
                                               options));
        }
        wait(jobs.flushHistory());
        for (auto _ : state) {
            jobs.clearFinished(); // a change: one deferred save of the whole list
            wait(jobs.flushHistory());
        }
        release = true;
        for (auto& r : results) {
            wait(std::move(r));
        }
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_SaveHistory)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
