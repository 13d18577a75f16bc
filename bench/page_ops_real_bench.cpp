// Page operations on real PDFs against qpdf, in interleaved rounds (the
// sides take turns going first; ORVEL_BENCH_ROUNDS rounds, default 3): split into
// single pages, rotate every page, extract every other page, and merge ten
// different files. Each side is a whole process: Orvel's is the PDF
// service's operation in page_ops_process, as a user runs it, and its
// time and peak resident set are measured as qpdf's and mutool's are
// (bench_memory.h). The inputs are Debian's documentation PDFs that
// bench/setup installs (compressed ones unpacked), a book merged from the R
// manuals, and the PDFs in ORVEL_BENCH_PDFS when set (ORVEL_BENCH_MATCH keeps
// only the inputs whose path matches it as a regular expression;
// ORVEL_BENCH_KEEP names a folder that gets a copy of the outputs, "ours-",
// "theirs-" and "mutool-" before their names). Each line gives the median
// times and peaks, their ratios, the output sizes and the load average.
// Extract and merge also run mutool merge, whose 1.21 copies each page
// without its annotations (links, form fields) and without the named
// destinations: a lighter result, given beside qpdf's for reference.
#include "bench_load.h"
#include "bench_main.h"
#include "bench_memory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace bench = orvel::bench;

struct RealEnv {
    QTemporaryDir dir;
    QStringList inputs;

    RealEnv() { collect(); }

    void collect()
    {
        QStringList found;
        for (const QString& root : {QStringLiteral("/usr/share/doc"), QStringLiteral("/usr/share/R/doc/manual")}) {
            QDirIterator it(root, QStringList{QStringLiteral("*.pdf"), QStringLiteral("*.pdf.gz")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                // The R manuals are also linked from /usr/share/doc: each file once.
                const QString file = QFileInfo(it.next()).canonicalFilePath();
                if (!found.contains(file)) {
                    found.append(file);
                }
            }
        }
        const QString extra = qEnvironmentVariable("ORVEL_BENCH_PDFS");
        if (!extra.isEmpty()) {
            for (const QString& name : QDir(extra).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
                found.append(QDir(extra).filePath(name));
            }
        }
        found.sort();
        const QString match = qEnvironmentVariable("ORVEL_BENCH_MATCH");
        QStringList manuals;
        for (const QString& file : found) {
            // fullrefman.pdf is refman.pdf again.
            if (QFileInfo(file).fileName() == QLatin1String("fullrefman.pdf") || QFileInfo(file).size() < 100000) {
                continue;
            }
            QString pdf = file;
            if (file.endsWith(QLatin1String(".gz"))) {
                pdf = dir.filePath(QFileInfo(file).completeBaseName());
                QProcess gunzip;
                gunzip.setStandardOutputFile(pdf);
                gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), file});
                if (!gunzip.waitForFinished(60000) || gunzip.exitCode() != 0) {
                    continue;
                }
            }
            inputs.append(pdf);
            if (file.contains(QLatin1String("/R/doc/manual/")) && !file.endsWith(QLatin1String("refman.pdf"))) {
                manuals.append(pdf);
            }
        }
        if (!match.isEmpty()) {
            inputs = inputs.filter(QRegularExpression(match));
        }
        if (manuals.size() >= 2) {
            const QString book = dir.filePath(QStringLiteral("R-manuals-merged.pdf"));
            QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
            args += manuals;
            args << QStringLiteral("--") << book;
            QProcess::execute(QStringLiteral("qpdf"), args);
            if (QFileInfo::exists(book) && (match.isEmpty() || book.contains(QRegularExpression(match)))) {
                inputs.append(book);
            }
        }
    }
};

RealEnv& realEnv()
{
    return orvel::bench::runObject<RealEnv>();
}

int rounds()
{
    return bench::benchRounds(3);
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of one side: its time and peak as a whole process (ms -1: it
// failed) and the bytes of its outputs.
struct Run {
    bench::PeerRun process;
    qint64 bytes = 0;
};

// One side of a comparison: runs once as a process, gives its run.
using Side = std::function<Run()>;

struct Pair {
    Run ours;
    Run theirs;
    // mutool's run, where it has the operation (ms 0: not run).
    Run mutool;
};

double medianOf(std::vector<double> values)
{
    return median(std::move(values));
}

Pair interleaved(const Side& ours, const Side& theirs, const Side& mutool = {})
{
    std::vector<double> times[3], peaks[3];
    Run last[3];
    const int sides = mutool ? 3 : 2;
    for (int r = 0; r < rounds(); ++r) {
        for (int turn = 0; turn < sides; ++turn) {
            // Each side goes first in turn.
            const int side = (turn + r) % sides;
            // What the run before wrote reaches the disk first: Orvel's parts
            // are flushed to the device, and would wait for it.
            sync();
            const Run run = side == 0 ? ours() : side == 1 ? theirs() : mutool();
            if (run.process.ms < 0) {
                std::printf("  failed: %s\n", side == 0 ? "Orvel" : side == 1 ? "qpdf" : "mutool");
            }
            times[side].push_back(run.process.ms);
            peaks[side].push_back(double(run.process.peakBytes));
            last[side] = run;
        }
    }
    Pair pair;
    Run* runs[3] = {&pair.ours, &pair.theirs, &pair.mutool};
    for (int side = 0; side < sides; ++side) {
        *runs[side] = last[side];
        runs[side]->process.ms = medianOf(times[side]);
        runs[side]->process.peakBytes = qint64(medianOf(peaks[side]));
    }
    return pair;
}

// The PDFs under folder (the outputs of one run), for their size; the
// folder is removed after, or its outputs copied to ORVEL_BENCH_KEEP first
// with prefix before their names.
qint64 collectOutputs(const QString& folder, const QString& prefix)
{
    qint64 sum = 0;
    const QString keep = qEnvironmentVariable("ORVEL_BENCH_KEEP");
    QDirIterator it(folder, QStringList{QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        sum += QFileInfo(file).size();
        if (!keep.isEmpty()) {
            const QString to = QDir(keep).filePath(prefix + QFileInfo(file).fileName());
            QFile::remove(to);
            QFile::copy(file, to);
        }
    }
    QDir(folder).removeRecursively();
    return sum;
}

// The PDF service's operation (args after the library folder) as a process
// of its own.
Run orvelRun(const QStringList& args)
{
    const QString folder = realEnv().dir.filePath(QStringLiteral("orvel-run"));
    QDir(folder).removeRecursively();
    Run run;
    run.process = bench::runPeer(QStringLiteral(ORVEL_BENCH_PAGE_OPS_PROCESS), QStringList{folder} + args);
    run.bytes = collectOutputs(folder, QStringLiteral("ours-"));
    return run;
}

// A peer writing into a folder of its own (peerOut names its output inside).
Run peerRun(const QString& program, const std::function<QStringList(const QString&)>& argsInto, const QString& prefix)
{
    const QString folder = realEnv().dir.filePath(QStringLiteral("peer-run"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Run run;
    // qpdf exits with 3 for warnings, with a sound output.
    run.process = bench::runPeer(program, argsInto(folder), program == QLatin1String("qpdf") ? 3 : 0);
    run.bytes = collectOutputs(folder, prefix);
    return run;
}

Run qpdf(const std::function<QStringList(const QString&)>& argsInto)
{
    return peerRun(QStringLiteral("qpdf"), argsInto, QStringLiteral("theirs-"));
}

Run mutool(const std::function<QStringList(const QString&)>& argsInto)
{
    return peerRun(QStringLiteral("mutool"), argsInto, QStringLiteral("mutool-"));
}

std::vector<double>& ratios(const QString& op)
{
    static std::map<QString, std::vector<double>> all;
    return all[op];
}

double ratioOf(double a, double b)
{
    return b > 0 ? a / b : 0;
}

void line(const QString& op, const QString& file, const Pair& p)
{
    const double mib = 1024.0 * 1024.0;
    const double time = ratioOf(p.ours.process.ms, p.theirs.process.ms);
    const double peak = ratioOf(double(p.ours.process.peakBytes), double(p.theirs.process.peakBytes));
    ratios(op).push_back(time);
    ratios(op + QStringLiteral(" peak")).push_back(peak);
    std::printf("%-8s %-30s Orvel %7.0f ms %6.1f MiB %10lld B | qpdf %7.0f ms %6.1f MiB %10lld B | time x%.2f "
                "peak x%.2f size x%.2f",
                op.toLatin1().constData(), QFileInfo(file).fileName().left(30).toUtf8().constData(), p.ours.process.ms,
                p.ours.process.peakBytes / mib, (long long)p.ours.bytes, p.theirs.process.ms,
                p.theirs.process.peakBytes / mib, (long long)p.theirs.bytes, time, peak,
                ratioOf(double(p.ours.bytes), double(p.theirs.bytes)));
    if (p.mutool.process.ms > 0) {
        const double againstTime = ratioOf(p.ours.process.ms, p.mutool.process.ms);
        const double againstPeak = ratioOf(double(p.ours.process.peakBytes), double(p.mutool.process.peakBytes));
        ratios(op + QStringLiteral(" (mutool)")).push_back(againstTime);
        ratios(op + QStringLiteral(" (mutool) peak")).push_back(againstPeak);
        std::printf(" | mutool %7.0f ms %6.1f MiB %10lld B | time x%.2f peak x%.2f", p.mutool.process.ms,
                    p.mutool.process.peakBytes / mib, (long long)p.mutool.bytes, againstTime, againstPeak);
    }
    std::printf(" | load %s\n", bench::loadAverage().toLatin1().constData());
    std::fflush(stdout);
}

void summary(benchmark::State& state, const QString& op)
{
    const double m = median(ratios(op));
    const double peak = median(ratios(op + QStringLiteral(" peak")));
    std::printf("%-8s medians over %zu files: time x%.2f peak x%.2f of qpdf", op.toLatin1().constData(),
                ratios(op).size(), m, peak);
    const std::vector<double>& againstMutool = ratios(op + QStringLiteral(" (mutool)"));
    if (!againstMutool.empty()) {
        const double mutoolPeak = median(ratios(op + QStringLiteral(" (mutool) peak")));
        std::printf(" | time x%.2f peak x%.2f of mutool", median(againstMutool), mutoolPeak);
        state.counters["median_ratio_mutool"] = median(againstMutool);
        state.counters["median_peak_ratio_mutool"] = mutoolPeak;
    }
    std::printf(" | load %s\n", bench::loadAverage().toLatin1().constData());
    std::fflush(stdout);
    state.counters["median_ratio"] = m;
    state.counters["median_peak_ratio"] = peak;
}

// The page count of input, as qpdf reads it.
int pageCount(const QString& input)
{
    QProcess peer;
    peer.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), input});
    peer.waitForFinished(600000);
    return peer.readAllStandardOutput().trimmed().toInt();
}

void BM_SplitRealVsQpdf(benchmark::State& state)
{
    RealEnv& e = realEnv();
    for (auto _ : state) {
        for (const QString& input : e.inputs) {
            const Pair p = interleaved(
                [&] {
                    return orvelRun({QStringLiteral("split"), input});
                },
                [&] {
                    return qpdf([&](const QString& out) {
                        return QStringList{QStringLiteral("--split-pages"), input,
                                           QDir(out).filePath(QStringLiteral("p-%d.pdf"))};
                    });
                });
            line(QStringLiteral("split"), input, p);
        }
        summary(state, QStringLiteral("split"));
    }
}

void BM_RotateRealVsQpdf(benchmark::State& state)
{
    RealEnv& e = realEnv();
    for (auto _ : state) {
        for (const QString& input : e.inputs) {
            const Pair p = interleaved(
                [&] {
                    return orvelRun({QStringLiteral("rotate"), input});
                },
                [&] {
                    return qpdf([&](const QString& out) {
                        return QStringList{input, QDir(out).filePath(QStringLiteral("r.pdf")),
                                           QStringLiteral("--rotate=+90")};
                    });
                });
            line(QStringLiteral("rotate"), input, p);
        }
        summary(state, QStringLiteral("rotate"));
    }
}

void BM_ExtractRealVsQpdf(benchmark::State& state)
{
    RealEnv& e = realEnv();
    for (auto _ : state) {
        for (const QString& input : e.inputs) {
            const int count = pageCount(input);
            QStringList numbers;
            for (int index = 0; index < count; index += 2) {
                numbers.append(QString::number(index + 1));
            }
            const Pair p = interleaved(
                [&] {
                    return orvelRun({QStringLiteral("extract"), input, QString::number(count)});
                },
                [&] {
                    return qpdf([&](const QString& out) {
                        return QStringList{input,
                                           QStringLiteral("--pages"),
                                           input,
                                           QStringLiteral("1-z:odd"),
                                           QStringLiteral("--"),
                                           QDir(out).filePath(QStringLiteral("odd.pdf"))};
                    });
                },
                [&] {
                    return mutool([&](const QString& out) {
                        return QStringList{QStringLiteral("merge"), QStringLiteral("-o"),
                                           QDir(out).filePath(QStringLiteral("odd.pdf")), input,
                                           numbers.join(QLatin1Char(','))};
                    });
                });
            line(QStringLiteral("extract"), input, p);
        }
        summary(state, QStringLiteral("extract"));
    }
}

void BM_Merge10RealVsQpdf(benchmark::State& state)
{
    RealEnv& e = realEnv();
    const QStringList ten = e.inputs.mid(0, 10);
    if (ten.size() < 2) {
        state.SkipWithError("no real PDFs: run bench/setup");
        return;
    }
    for (auto _ : state) {
        const Pair p = interleaved([&] { return orvelRun(QStringList{QStringLiteral("merge")} + ten); },
                                   [&] {
                                       return qpdf([&](const QString& out) {
                                           QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
                                           args += ten;
                                           args << QStringLiteral("--") << QDir(out).filePath(QStringLiteral("m.pdf"));
                                           return args;
                                       });
                                   },
                                   [&] {
                                       return mutool([&](const QString& out) {
                                           QStringList args{QStringLiteral("merge"), QStringLiteral("-o"),
                                                            QDir(out).filePath(QStringLiteral("m.pdf"))};
                                           args += ten;
                                           return args;
                                       });
                                   });
        line(QStringLiteral("merge"), QStringLiteral("%1 files").arg(ten.size()), p);
        summary(state, QStringLiteral("merge"));
    }
}

BENCHMARK(BM_SplitRealVsQpdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateRealVsQpdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractRealVsQpdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Merge10RealVsQpdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
