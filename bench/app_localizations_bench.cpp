// Cost of reading catalogue texts: a getter hands out a constant text, a
// plural method asks the (cached) plural rules and joins a few pieces.
#include "bench_main.h"
#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Getter(benchmark::State& state)
{
    const auto catalogue = orvel::lookupAppLocalizations(orvel::Locale("en"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalogue->createStartIntro());
    }
}
BENCHMARK(BM_Getter);

void BM_PluralMethod(benchmark::State& state)
{
    const auto catalogue = orvel::lookupAppLocalizations(orvel::Locale("ar"));
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalogue->pdfRedactSummary(n % 120, 7));
        ++n;
    }
}
BENCHMARK(BM_PluralMethod);

void BM_DecimalPattern(benchmark::State& state)
{
    const QString locale = QStringLiteral("de");
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::l10n::formatDecimal(locale, 1234567));
    }
}
BENCHMARK(BM_DecimalPattern);

void BM_Lookup(benchmark::State& state)
{
    const orvel::Locale locale(QStringLiteral("fa"), QStringLiteral("AF"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::lookupAppLocalizations(locale));
    }
}
BENCHMARK(BM_Lookup);

}  // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::none);
}
