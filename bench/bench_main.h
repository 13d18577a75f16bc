#pragma once
// The one main() of every benchmark program (bench_main.cpp): it makes the
// application object the program asks for, runs the registered benchmarks,
// and calls the program's hooks around them. Each program says what it needs
// by defining orvel::bench::benchMain().
#include <functional>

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

} // namespace orvel::bench
