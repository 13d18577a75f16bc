// Costs of the helpers that lists call once per row: date texts, byte sizes
// and the tool search of the command palette.
#include "bench_main.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "core/formatters.h"
#include "models/app_tool.h"

#include <benchmark/benchmark.h>

namespace {

// A fixed reference time handed to the formatters as the current moment, so the day distances
// below stay the same whenever the benchmark is run.
const QDateTime now(QDate(2024, 3, 20), QTime(15, 0));

void BM_FormatRelativeDateOld(benchmark::State& state)
{
    // 139 days before the reference time and in the previous calendar year.
    const QDateTime old(QDate(2023, 11, 2), QTime(9, 30));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::formatRelativeDate(old, now));
    }
}
BENCHMARK(BM_FormatRelativeDateOld);

void BM_FormatRelativeDateRecent(benchmark::State& state)
{
    // Three hours back is 12:00 on the same day, so this input never crosses midnight.
    const QDateTime recent = now.addSecs(-3 * 3600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::formatRelativeDate(recent, now));
    }
}
BENCHMARK(BM_FormatRelativeDateRecent);

void BM_FormatDayGerman(benchmark::State& state)
{
    // The locale is app-wide state, so it is set before the loop and its lookup is not timed.
    orvel::trackAppLocale(std::shared_ptr<const orvel::AppLocalizations>(
        orvel::lookupAppLocalizations(orvel::Locale(QStringLiteral("de")))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::formatDay(now));
    }
    // An empty pointer drops the German texts again, otherwise benchmarks run later in this
    // process would inherit them.
    orvel::trackAppLocale(std::shared_ptr<const orvel::AppLocalizations>());
}
BENCHMARK(BM_FormatDayGerman);

void BM_FormatBytes(benchmark::State& state)
{
    qint64 bytes = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::formatBytes(bytes));
        // Changes the magnitude on each pass: 1, 8, 57, 400, 2801 and so on. The modulo keeps the
        // value between 1 and 9,000,000,000, so the product stays far below the qint64 limit.
        bytes = bytes * 7 % 9'000'000'000LL + 1;
    }
}
BENCHMARK(BM_FormatBytes);

void BM_DocumentTypeOf(benchmark::State& state)
{
    const QString path = QStringLiteral("/home/a/Documents/Orvel/PDFs/Quarterly Report.Final.PDF");
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::documentTypeOf(path));
    }
}
BENCHMARK(BM_DocumentTypeOf);

void BM_SearchToolsTwoWords(benchmark::State& state)
{
    // Built once outside the loop, so only the search itself is timed.
    const QList<orvel::AppTool> tools = orvel::availableFrom();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::searchTools(tools, QStringLiteral("pdf smaller")));
    }
}
BENCHMARK(BM_SearchToolsTwoWords);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::none);
}
