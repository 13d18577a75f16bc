// Cost of replacing a preferences-sized file atomically (write, fsync,
// rename), which every preference change pays once.
#include "bench_main.h"
#include "core/preference_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_PreferenceWriteThrough(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray bytes(4096, 'x');
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::replaceFileAtomically(path, bytes));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_PreferenceWriteThrough)->Unit(benchmark::kMicrosecond);

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
