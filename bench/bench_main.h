#pragma once
// The one main() of every benchmark program (bench_main.cpp): it makes the
// application object the program asks for, runs the registered benchmarks,
// and calls the program's hooks around them. Each program says what it needs
// by defining orvel::bench::benchMain().
#include <functional>
#include <memory>
#include <utility>

namespace orvel::bench {

enum class BenchApplication {
    none,    // plain code: no Qt application object
    core,    // QCoreApplication: event loop, coroutines, workers
    gui,     // QGuiApplication on the offscreen platform: images, painting, fonts
    widgets, // QApplication on the offscreen platform: windows and screens
};

struct BenchMain {
    explicit BenchMain(BenchApplication kind) : application(kind) {}

    BenchApplication application;
    // After the flags are read, before the benchmarks run (extra
    // registrations, one-off comparisons printed above the table).
    std::function<void()> beforeRun;
    // After the benchmarks ran, while the application object still exists.
    std::function<void()> afterRun;
};

// Defined by each benchmark program.
BenchMain benchMain();

// Runs fn after the benchmarks and afterRun, while the application object
// still exists; the last registered runs first.
void atRunEnd(std::function<void()> fn);

// A T made on first use and destroyed at the run's end (atRunEnd). A
// function-level static would be destroyed after the application object,
// and one holding windows, workers or services crashes the program at exit.
// The arguments are used only by the call that makes it.
template <typename T, typename... Args>
T& runObject(Args&&... args)
{
    static std::unique_ptr<T> instance;
    if (!instance) {
        instance = std::make_unique<T>(std::forward<Args>(args)...);
        atRunEnd([] { instance.reset(); });
    }
    return *instance;
}

} // namespace orvel::bench
