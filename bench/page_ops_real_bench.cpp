// Page operations on real PDFs against qpdf, in interleaved rounds (the
// sides take turns going first; ORVEL_BENCH_ROUNDS rounds, default 3): split into
// single pages, rotate every page, extract every other page, and merge ten
// different files, through the PDF service as a user runs them. The inputs
// are Debian's documentation PDFs that bench/setup installs (compressed ones
// unpacked), a book merged from the R manuals, and the PDFs in
// ORVEL_BENCH_PDFS when set (ORVEL_BENCH_MATCH keeps only the inputs whose
// path matches it as a regular expression, for profiling a few files; ORVEL_BENCH_CPU prints the
// processor time of each of Orvel's runs beside its time; ORVEL_BENCH_KEEP names
// a folder that gets a copy of Orvel's and qpdf's outputs, "ours-" and "theirs-" before its
// name, for comparing them). Each line gives
// the median times, their ratio, the output sizes and the load average.
// Extract and merge also run mutool merge, whose 1.21 copies each page
// without its annotations (links, form fields) and without the named
// destinations: a lighter result, given beside qpdf's for reference.
#include "bench_load.h"
#include "bench_main.h"
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"

#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <vector>

namespace {

using namespace orvel;

struct RealEnv {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
    QStringList inputs;

    RealEnv()
    {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(dir.path()), prefs.get());
        orvel::testing::runTask([](StorageService* s) -> QCoro::Task<bool> {
            co_await s->initialize();
            co_return true;
        }(storage.get()));
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
        collect();
    }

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
            if (QFileInfo::exists(book) && (match.isEmpty() || book.contains(match))) {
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

qint64 sizeOf(const QStringList& files)
{
    qint64 sum = 0;
    for (const QString& file : files) {
        sum += QFileInfo(file).size();
    }
    return sum;
}

// One side of a comparison: runs once, gives its outputs.
using Side = std::function<QStringList()>;

struct Pair {
    double ours = 0;
    double theirs = 0;
    qint64 ourBytes = 0;
    qint64 theirBytes = 0;
    // mutool's run, where it has the operation (0: not run).
    double mutool = 0;
    qint64 mutoolBytes = 0;
};

Pair interleaved(const Side& ours, const Side& theirs, const Side& mutool = {})
{
    std::vector<double> a, b, c;
    Pair pair;
    const int sides = mutool ? 3 : 2;
    for (int r = 0; r < rounds(); ++r) {
        for (int turn = 0; turn < sides; ++turn) {
            // Each side goes first in turn.
            const int side = (turn + r) % sides;
            if (side == 2) {
                QElapsedTimer clock;
                clock.start();
                QStringList outputs;
                try {
                    outputs = mutool();
                } catch (const std::exception& error) {
                    std::printf("  failed: %s\n", error.what());
                }
                c.push_back(clock.nsecsElapsed() / 1e6);
                pair.mutoolBytes = sizeOf(outputs);
                for (const QString& file : outputs) {
                    QFile::remove(file);
                }
                continue;
            }
            const bool mine = side == 0;
            QElapsedTimer clock;
            clock.start();
            struct rusage before {};
            getrusage(RUSAGE_SELF, &before);
            QStringList outputs;
            try {
                outputs = mine ? ours() : theirs();
            } catch (const std::exception& error) {
                std::printf("  failed: %s\n", error.what());
            }
            (mine ? a : b).push_back(clock.nsecsElapsed() / 1e6);
            if (mine && qEnvironmentVariableIsSet("ORVEL_BENCH_CPU")) {
                struct rusage after {};
                getrusage(RUSAGE_SELF, &after);
                auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
                std::printf("  cpu %.0f ms (user %.0f sys %.0f) wall %.0f ms\n",
                            ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime),
                            ms(after.ru_utime) - ms(before.ru_utime), ms(after.ru_stime) - ms(before.ru_stime),
                            clock.nsecsElapsed() / 1e6);
            }
            (mine ? pair.ourBytes : pair.theirBytes) = sizeOf(outputs);
            const QString keep = qEnvironmentVariable("ORVEL_BENCH_KEEP");
            for (const QString& file : outputs) {
                if (!keep.isEmpty()) {
                    const QString to = QDir(keep).filePath((mine ? QStringLiteral("ours-") : QStringLiteral("theirs-")) +
                                                           QFileInfo(file).fileName());
                    QFile::remove(to);
                    QFile::copy(file, to);
                }
                QFile::remove(file);
            }
        }
        realEnv().storage->clearReservations();
    }
    pair.ours = median(a);
    pair.theirs = median(b);
    pair.mutool = median(c);
    return pair;
}

QStringList qpdf(const QStringList& args, const QStringList& outputs)
{
    QProcess peer;
    peer.start(QStringLiteral("qpdf"), args);
    peer.waitForFinished(600000);
    // qpdf exits with 3 for warnings, with a sound output.
    if (peer.exitStatus() != QProcess::NormalExit || (peer.exitCode() != 0 && peer.exitCode() != 3)) {
        throw std::runtime_error("qpdf failed");
    }
    return outputs;
}

QStringList mutool(const QStringList& args, const QStringList& outputs)
{
    QProcess peer;
    peer.start(QStringLiteral("mutool"), args);
    peer.waitForFinished(600000);
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        throw std::runtime_error("mutool failed");
    }
    return outputs;
}

std::vector<double>& ratios(const QString& op)
{
    static std::map<QString, std::vector<double>> all;
    return all[op];
}

void line(const QString& op, const QString& file, const Pair& p)
{
    const double ratio = p.theirs > 0 ? p.ours / p.theirs : 0;
    ratios(op).push_back(ratio);
    std::printf("%-8s %-34s Orvel %7.0f ms %10lld B | qpdf %7.0f ms %10lld B | time x%.2f size x%.2f",
                op.toLatin1().constData(), QFileInfo(file).fileName().left(34).toUtf8().constData(), p.ours,
                (long long)p.ourBytes, p.theirs, (long long)p.theirBytes, ratio,
                p.theirBytes > 0 ? double(p.ourBytes) / double(p.theirBytes) : 0);
    if (p.mutool > 0) {
        const double against = p.ours / p.mutool;
        ratios(op + QStringLiteral(" (mutool)")).push_back(against);
        std::printf(" | mutool %7.0f ms %10lld B | time x%.2f size x%.2f", p.mutool, (long long)p.mutoolBytes, against,
                    p.mutoolBytes > 0 ? double(p.ourBytes) / double(p.mutoolBytes) : 0);
    }
    std::printf(" | load %s\n", bench::loadAverage().toLatin1().constData());
    std::fflush(stdout);
}

void summary(benchmark::State& state, const QString& op)
{
    const double m = median(ratios(op));
    std::printf("%-8s median time ratio over %zu files: x%.2f", op.toLatin1().constData(), ratios(op).size(), m);
    const std::vector<double>& againstMutool = ratios(op + QStringLiteral(" (mutool)"));
    if (!againstMutool.empty()) {
        std::printf(" | to mutool x%.2f", median(againstMutool));
        state.counters["median_ratio_mutool"] = median(againstMutool);
    }
    std::printf(" | load %s\n", bench::loadAverage().toLatin1().constData());
    std::fflush(stdout);
    state.counters["median_ratio"] = m;
}

void BM_SplitRealVsQpdf(benchmark::State& state)
{
    RealEnv& e = realEnv();
    for (auto _ : state) {
        for (const QString& input : e.inputs) {
            const QString peerDir = e.dir.filePath(QStringLiteral("qpdf-split"));
            const Pair p = interleaved(
                [&] { return orvel::testing::runTask(e.service->split(input, [](JobProgress) {}, 1), 600000); },
                [&] {
                    QDir(peerDir).removeRecursively();
                    QDir().mkpath(peerDir);
                    qpdf({QStringLiteral("--split-pages"), input, QDir(peerDir).filePath(QStringLiteral("p-%d.pdf"))}, {});
                    QStringList parts;
                    for (const QString& name : QDir(peerDir).entryList(QDir::Files)) {
                        parts.append(QDir(peerDir).filePath(name));
                    }
                    return parts;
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
            const QString theirs = e.dir.filePath(QStringLiteral("qpdf-rotated.pdf"));
            const Pair p = interleaved(
                [&] { return QStringList{orvel::testing::runTask(e.service->rotate(input, 90, std::nullopt), 600000)}; },
                [&] { return qpdf({input, theirs, QStringLiteral("--rotate=+90")}, {theirs}); });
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
            const PdfInspection info = orvel::testing::runTask(e.service->inspect(input));
            QList<int> odd;
            for (int i = 0; i < info.pageCount; i += 2) {
                odd.append(i);
            }
            const QString theirs = e.dir.filePath(QStringLiteral("qpdf-odd.pdf"));
            const QString mutools = e.dir.filePath(QStringLiteral("mutool-odd.pdf"));
            QStringList numbers;
            for (int index : odd) {
                numbers.append(QString::number(index + 1));
            }
            const Pair p = interleaved(
                [&] {
                    return QStringList{
                        orvel::testing::runTask(e.service->extractPages(input, odd, QStringLiteral("odd")), 600000)};
                },
                [&] {
                    return qpdf({input, QStringLiteral("--pages"), input, QStringLiteral("1-z:odd"), QStringLiteral("--"),
                                 theirs},
                                {theirs});
                },
                [&] {
                    return mutool({QStringLiteral("merge"), QStringLiteral("-o"), mutools, input,
                                   numbers.join(QLatin1Char(','))},
                                  {mutools});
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
        const QString theirs = e.dir.filePath(QStringLiteral("qpdf-merged.pdf"));
        const QString mutools = e.dir.filePath(QStringLiteral("mutool-merged.pdf"));
        const Pair p = interleaved([&] { return QStringList{orvel::testing::runTask(e.service->merge(ten), 600000)}; },
                                   [&] {
                                       QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
                                       args += ten;
                                       args << QStringLiteral("--") << theirs;
                                       return qpdf(args, {theirs});
                                   },
                                   [&] {
                                       QStringList args{QStringLiteral("merge"), QStringLiteral("-o"), mutools};
                                       args += ten;
                                       return mutool(args, {mutools});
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
    return BenchMain(BenchApplication::gui);
}
