// Shared main of every benchmark program; see bench_main.h.
#include "bench_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace orvel::bench {
namespace {

std::vector<std::function<void()>>& runEndHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

} // namespace

void atRunEnd(std::function<void()> fn)
{
    runEndHooks().push_back(std::move(fn));
}

} // namespace orvel::bench

int main(int argc, char** argv)
{
    // Benches reach no network: the C library's resolver makes no attempt,
    // so the names the services and the started program look up (the
    // default backend, the maker's website) fail on the machine as with no
    // network, here and in every process a bench starts.
    qputenv("RES_OPTIONS", "attempts:0");
    const orvel::bench::BenchMain setup = orvel::bench::benchMain();
    using Kind = orvel::bench::BenchApplication;
    std::unique_ptr<QCoreApplication> app;
    switch (setup.application) {
    case Kind::none:
        break;
    case Kind::core:
        app = std::make_unique<QCoreApplication>(argc, argv);
        break;
    case Kind::gui:
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        break;
    case Kind::widgets:
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        break;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (setup.beforeRun) {
        setup.beforeRun();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (setup.afterRun) {
        setup.afterRun();
    }
    auto& hooks = orvel::bench::runEndHooks();
    while (!hooks.empty()) {
        const std::function<void()> hook = std::move(hooks.back());
        hooks.pop_back();
        hook();
    }
    return 0;
}
