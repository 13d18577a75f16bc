// Unique-name reservation in a crowded folder, and saving a long job history.
#include "core/preference_store.h"
#include "services/jobs/job_manager.h"
#include "services/storage_service.h"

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

template <typename T>
T wait(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    bool done = false;
    QEventLoop loop;
    auto driver = [](QCoro::Task<T> t, decltype(out)* o, bool* d, QEventLoop* l) -> QCoro::Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(t);
            o->emplace(true);
        } else {
            o->emplace(co_await std::move(t));
        }
        *d = true;
        l->quit();
    }(std::move(task), &out, &done, &loop);
    if (!done) {
        loop.exec();
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*out);
    }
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
        StorageService::releaseReservation(path);
    }
    state.SetComplexityN(files);
}
BENCHMARK(BM_UniqueNameInCrowdedFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// Saving the history of a manager that holds n finished jobs (the first save
// trims the list to the 50 newest finished plus the active ones; with n
// active jobs every one is kept and written).
void BM_SaveHistory(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir base;
    PreferenceStore prefs(base.path() + "/prefs");
    StorageService storage(StorageFolders::under(base.path()), &prefs);
    wait(storage.initialize());
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        array.append(QJsonObject{{"id", 1000 + i},
                                 {"title", QStringLiteral("Compress %1").arg(i)},
                                 {"subtitle", QJsonValue()},
                                 {"createdAt", 1700000000000LL + i},
                                 {"notificationId", 10000 + i},
                                 // Stored as running: loaded as interrupted and kept.
                                 {"status", "done"},
                                 {"startedAt", 1700000000000LL + i},
                                 {"finishedAt", 1700000001000LL + i},
                                 {"outputs", QJsonArray{QStringLiteral("library:PDFs/report %1.pdf").arg(i)}},
                                 {"summary", QJsonValue()},
                                 {"error", QJsonValue()}});
    }
    wait(prefs.setString("job_history_v1", QString::fromUtf8(QJsonDocument(array).toJson())));
    for (auto _ : state) {
        state.PauseTiming();
        JobManager jobs(&prefs);
        jobs.setStorage(&storage);
        jobs.holdHistoryUntilLoaded();
        wait(jobs.load());
        state.ResumeTiming();
        // load() requested a save; this measures building, encoding and
        // writing the whole history file.
        wait(jobs.flushHistory());
        state.PauseTiming();
        wait(prefs.setString("job_history_v1", QString::fromUtf8(QJsonDocument(array).toJson())));
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_SaveHistory)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
