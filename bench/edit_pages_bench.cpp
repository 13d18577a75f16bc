// Page-set editing on a 500-page document through the engine's entry points
// (editorOpen, one editorMutate, editorSave to memory), against qpdf and
// mutool doing the same from file to file: rotate every page, and select
// the pages in reverse order. The peers come from bench/setup.
#include "engine_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace engine_test;

namespace {

const QByteArray& bookPdf()
{
    static const QByteArray pdf = [] {
        std::vector<QString> texts;
        for (int i = 0; i < 500; ++i) texts.push_back(QString("Page %1 of the book").arg(i + 1));
        return makePdf(texts);
    }();
    return pdf;
}

std::vector<int> reversed()
{
    std::vector<int> order;
    for (int i = 499; i >= 0; --i) order.push_back(i);
    return order;
}

void editAndSave(benchmark::State& state, const std::function<void(Request&)>& keys, const char* editOp)
{
    for (auto _ : state) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { bookPdf() };
        int64_t handle = engine.run(lane, Request("editorOpen").i("sourceLength", src.data.size()).bytes(), { &src },
                                  {}, { 0 })
                             .value("handleId")
                             .toLongLong();
        Request step("editorMutate");
        step.i("handleId", handle).s("editOp", editOp);
        keys(step);
        QVariantMap mutated = engine.run(lane, step.bytes());
        if (mutated.contains("error")) state.SkipWithError(mutated.value("error").toString().toUtf8().constData());
        Sink sink;
        engine.run(lane,
            Request("editorSave").i("handleId", handle).i("saveMode", 0).b("compress", true).b("garbageCollect", true)
                .i("encryptMode", 0)
                .bytes(),
            {}, { &sink });
        if (!sink.data.startsWith("%PDF-")) state.SkipWithError("the save wrote nothing");
        benchmark::DoNotOptimize(sink.data.size());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 500, benchmark::Counter::kIsRate);
}

void peer(benchmark::State& state, const QString& program, const std::function<QStringList(QString, QString)>& args)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("peer not installed (bench/setup)");
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write(bookPdf());
    file.close();
    for (auto _ : state) {
        QProcess process;
        process.start(program, args(in, out));
        process.waitForFinished(-1);
        if (process.exitCode() != 0) state.SkipWithError(process.readAllStandardError().constData());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 500, benchmark::Counter::kIsRate);
}

void BM_RotateAllEngine(benchmark::State& state)
{
    editAndSave(state, [](Request& r) { r.i("degrees", 90); }, "rotateAll");
}

void BM_RotateAllQpdf(benchmark::State& state)
{
    peer(state, "qpdf", [](QString in, QString out) { return QStringList { "--rotate=+90", in, out }; });
}

void BM_ReverseEngine(benchmark::State& state)
{
    editAndSave(state, [](Request& r) { r.ints("pages", reversed()); }, "selectPages");
}

void BM_ReverseQpdf(benchmark::State& state)
{
    peer(state, "qpdf", [](QString in, QString out) { return QStringList { "--empty", "--pages", in, "z-1", "--", out }; });
}

void BM_ReverseMutool(benchmark::State& state)
{
    peer(state, "mutool", [](QString in, QString out) { return QStringList { "merge", "-o", out, in, "N-1" }; });
}

} // namespace

BENCHMARK(BM_RotateAllEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateAllQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseMutool)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
