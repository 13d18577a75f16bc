// Operations on a very large PDF, one run each: rotate (also of the same
// pages with object streams), split in two, extract every other page, merge
// the two halves and compress of a PDF of ORVEL_BENCH_LARGE_MB megabytes
// (default 2048) that the benchmark writes itself (pages of noise images,
// support/large_pdf.h), through the PDF service as a user runs them, against
// qpdf doing the same (Ghostscript's /ebook for compress). It reports the
// time and the peak memory of each (this process's resident set from /proc,
// reset before each operation; the peer's from /proc while it runs), with
// the load average. The files and the outputs need
// about seven times its size on the disk of TMPDIR.
#include "bench_load.h"
#include "bench_main.h"
#include "bench_memory.h"
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"

#include "support/large_pdf.h"
#include "support/process_status.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvel;

template <typename Task>
auto runLong(Task task)
{
    return orvel::testing::runTask(std::move(task), 3600 * 1000);
}

struct LargeEnv {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
    QString input;
    orvel::testing::LargePdf made;
    qint64 megabytes = 0;
    QString packedInput; // written when first asked for

    LargeEnv()
    {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(dir.path()), prefs.get());
        runLong([](StorageService* s) -> QCoro::Task<bool> {
            co_await s->initialize();
            co_return true;
        }(storage.get()));
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
        const qint64 mb = qEnvironmentVariableIntValue("ORVEL_BENCH_LARGE_MB") > 0
                              ? qEnvironmentVariableIntValue("ORVEL_BENCH_LARGE_MB")
                              : 2048;
        megabytes = mb;
        input = dir.filePath(QStringLiteral("large.pdf"));
        QElapsedTimer clock;
        clock.start();
        made = orvel::testing::writeLargePdf(input, mb << 20);
        std::printf("input: %lld bytes, %d pages, written in %.1f s\n", (long long)made.bytes, made.pages,
                    clock.nsecsElapsed() / 1e9);
        std::fflush(stdout);
    }

    // The same pages with their dictionaries in an object stream, which
    // makes a save pack its output (and check every page's text again).
    const QString& packed()
    {
        if (packedInput.isEmpty()) {
            packedInput = dir.filePath(QStringLiteral("large-packed.pdf"));
            QElapsedTimer clock;
            clock.start();
            const orvel::testing::LargePdf p = orvel::testing::writeLargePdf(
                packedInput, megabytes << 20, 2 << 20, orvel::testing::LargePdfXref::ObjectStreams);
            std::printf("input with object streams: %lld bytes, %d pages, written in %.1f s\n", (long long)p.bytes,
                        p.pages, clock.nsecsElapsed() / 1e9);
            std::fflush(stdout);
        }
        return packedInput;
    }
};

LargeEnv& largeEnv()
{
    return orvel::bench::runObject<LargeEnv>();
}

using orvel::bench::PeerRun;

// qpdf exits with 3 for warnings, with a sound output.
PeerRun runPeer(const QString& program, const QStringList& args)
{
    return orvel::bench::runPeer(program, args, 3);
}

qint64 sizeOf(const QStringList& files)
{
    qint64 sum = 0;
    for (const QString& file : files) {
        sum += QFileInfo(file).size();
    }
    return sum;
}

void report(benchmark::State& state, const char* what, double ms, qint64 peak, qint64 bytes, const PeerRun& peer,
            qint64 peerBytes, const char* peerName = "qpdf")
{
    const double mib = 1024.0 * 1024.0;
    std::printf("%-34s Orvel %8.0f ms, peak %6.0f MiB, %11lld bytes | %s %8.0f ms, peak %6.0f MiB, %11lld bytes | "
                "time x%.2f | load %s\n",
                what, ms, peak / mib, (long long)bytes, peerName, peer.ms, peer.peakBytes / mib, (long long)peerBytes,
                peer.ms > 0 ? ms / peer.ms : 0, bench::loadAverage().toLatin1().constData());
    std::fflush(stdout);
    state.counters["peak_MiB"] = peak / mib;
    state.counters["peer_peak_MiB"] = peer.peakBytes / mib;
    state.counters["time_ratio"] = peer.ms > 0 ? ms / peer.ms : 0;
}

// Runs one operation of the service and measures it.
template <typename Work>
void measured(double& ms, qint64& peak, Work work)
{
    orvel::bench::resetPeak();
    QElapsedTimer clock;
    clock.start();
    work();
    ms = clock.nsecsElapsed() / 1e6;
    peak = orvel::testing::processStatusBytes("VmHWM");
}

void BM_RotateLarge(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        double ms = 0;
        qint64 peak = 0;
        QString out;
        measured(ms, peak, [&] { out = runLong(e.service->rotate(e.input, 90, std::nullopt)); });
        const QString theirs = e.dir.filePath(QStringLiteral("qpdf-rotated.pdf"));
        const PeerRun peer = runPeer(QStringLiteral("qpdf"), {e.input, theirs, QStringLiteral("--rotate=+90")});
        report(state, "rotate every page", ms, peak, QFileInfo(out).size(), peer, QFileInfo(theirs).size());
        QFile::remove(out);
        QFile::remove(theirs);
        e.storage->clearReservations();
    }
}

void BM_RotateLargeWithObjectStreams(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    const QString input = e.packed();
    for (auto _ : state) {
        double ms = 0;
        qint64 peak = 0;
        QString out;
        measured(ms, peak, [&] { out = runLong(e.service->rotate(input, 90, std::nullopt)); });
        const QString theirs = e.dir.filePath(QStringLiteral("qpdf-rotated-packed.pdf"));
        const PeerRun peer = runPeer(QStringLiteral("qpdf"), {input, theirs, QStringLiteral("--rotate=+90"),
                                                              QStringLiteral("--object-streams=generate")});
        report(state, "rotate, object streams", ms, peak, QFileInfo(out).size(), peer, QFileInfo(theirs).size());
        QFile::remove(out);
        QFile::remove(theirs);
        e.storage->clearReservations();
    }
}

void BM_SplitLargeInTwo(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        const int half = (e.made.pages + 1) / 2;
        double ms = 0;
        qint64 peak = 0;
        QStringList parts;
        measured(ms, peak, [&] { parts = runLong(e.service->split(e.input, [](JobProgress) {}, half)); });
        QDir peerDir(e.dir.filePath(QStringLiteral("qpdf-split")));
        peerDir.mkpath(QStringLiteral("."));
        const PeerRun peer =
            runPeer(QStringLiteral("qpdf"), {QStringLiteral("--split-pages=%1").arg(half), e.input,
                                             peerDir.filePath(QStringLiteral("part-%d.pdf"))});
        QStringList theirs;
        for (const QString& name : peerDir.entryList(QDir::Files)) {
            theirs.append(peerDir.filePath(name));
        }
        report(state, "split in two", ms, peak, sizeOf(parts), peer, sizeOf(theirs));
        // The halves are the merge's inputs.
        QDir(e.dir.path()).remove(QStringLiteral("half-1.pdf"));
        QDir(e.dir.path()).remove(QStringLiteral("half-2.pdf"));
        if (parts.size() == 2) {
            QFile::rename(parts[0], e.dir.filePath(QStringLiteral("half-1.pdf")));
            QFile::rename(parts[1], e.dir.filePath(QStringLiteral("half-2.pdf")));
        } else {
            for (const QString& part : parts) {
                QFile::remove(part);
            }
        }
        peerDir.removeRecursively();
        e.storage->clearReservations();
    }
}

void BM_ExtractEveryOtherPageLarge(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    QList<int> pages;
    for (int i = 0; i < e.made.pages; i += 2) {
        pages.append(i);
    }
    for (auto _ : state) {
        double ms = 0;
        qint64 peak = 0;
        QString out;
        measured(ms, peak, [&] { out = runLong(e.service->extractPages(e.input, pages, QStringLiteral("odd"))); });
        const QString theirs = e.dir.filePath(QStringLiteral("qpdf-odd.pdf"));
        const PeerRun peer = runPeer(QStringLiteral("qpdf"), {e.input, QStringLiteral("--pages"), e.input,
                                                              QStringLiteral("1-z:odd"), QStringLiteral("--"), theirs});
        report(state, "extract every other page", ms, peak, QFileInfo(out).size(), peer, QFileInfo(theirs).size());
        QFile::remove(out);
        QFile::remove(theirs);
        e.storage->clearReservations();
    }
}

void BM_MergeLargeHalves(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    const QStringList halves{e.dir.filePath(QStringLiteral("half-1.pdf")), e.dir.filePath(QStringLiteral("half-2.pdf"))};
    if (!QFileInfo::exists(halves[0]) || !QFileInfo::exists(halves[1])) {
        state.SkipWithError("run BM_SplitLargeInTwo first: its halves are merged");
        return;
    }
    for (auto _ : state) {
        double ms = 0;
        qint64 peak = 0;
        QString out;
        measured(ms, peak, [&] { out = runLong(e.service->merge(halves)); });
        const QString theirs = e.dir.filePath(QStringLiteral("qpdf-merged.pdf"));
        const PeerRun peer = runPeer(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"),
                                                              halves[0], halves[1], QStringLiteral("--"), theirs});
        report(state, "merge the two halves", ms, peak, QFileInfo(out).size(), peer, QFileInfo(theirs).size());
        QFile::remove(out);
        QFile::remove(theirs);
        e.storage->clearReservations();
    }
}

// Compress at the screen's default quality. Ghostscript's /ebook runs after
// it unless ORVEL_BENCH_LARGE_NO_GS is set (it takes several times as long).
void BM_CompressLarge(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        double ms = 0;
        qint64 peak = 0;
        SizeChange change;
        measured(ms, peak, [&] { change = runLong(e.service->compress(e.input, 60)); });
        const QString theirs = e.dir.filePath(QStringLiteral("gs-ebook.pdf"));
        PeerRun peer;
        if (qEnvironmentVariableIsEmpty("ORVEL_BENCH_LARGE_NO_GS")) {
            peer = runPeer(QStringLiteral("gs"),
                           {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                            QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                            QStringLiteral("-dPDFSETTINGS=/ebook"), QStringLiteral("-sOutputFile=") + theirs, e.input});
        }
        report(state, "compress", ms, peak, change.after, peer, QFileInfo(theirs).size(), "gs");
        QFile::remove(change.file);
        QFile::remove(theirs);
        e.storage->clearReservations();
    }
}

BENCHMARK(BM_RotateLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateLargeWithObjectStreams)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitLargeInTwo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractEveryOtherPageLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeLargeHalves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompressLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
