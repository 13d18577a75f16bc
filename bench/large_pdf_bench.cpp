// Operations on a very large PDF, one run each: rotate (also of the same
// pages with object streams), split in two, extract every other page, merge
// the two halves and compress of a PDF of ORVEL_BENCH_LARGE_MB megabytes
// (default 2048) that the benchmark writes itself: pages that each show a
// real photo (the JPEGs of MATE's backgrounds that bench/setup installs,
// taken in turn, each page its own copy), as a scanned album or a photo book
// is. Each side is a whole process: Orvel's is the PDF service's operation
// in page_ops_process, as a user runs it, against qpdf doing the same
// (Ghostscript's /ebook for compress), and each one's time and peak resident
// set are measured the same way (bench_memory.h), with the load average;
// a second row gives the peer's time with its outputs flushed to the
// device after it (sync), as Orvel's side flushes every output it keeps.
// The files and the outputs need about seven times its size on the disk of
// TMPDIR; the run deletes them at its end.
#include "bench_load.h"
#include "bench_main.h"
#include "bench_memory.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using orvel::bench::PeerRun;

struct Photo {
    QByteArray bytes;
    QSize size;
    bool grey = false;
};

// The photos the pages show, in a fixed order.
std::vector<Photo> photos()
{
    std::vector<Photo> found;
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/backgrounds"), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    files.sort();
    for (const QString& name : files) {
        QImageReader reader(name);
        QFile file(name);
        // Progressive or CMYK JPEGs are as real, but one kind keeps the pages alike.
        if (!reader.canRead() || !file.open(QIODevice::ReadOnly) || file.size() < 100000) {
            continue;
        }
        const QImage::Format format = reader.imageFormat();
        if (format != QImage::Format_RGB32 && format != QImage::Format_Grayscale8) {
            continue;
        }
        found.push_back({file.readAll(), reader.size(), format == QImage::Format_Grayscale8});
    }
    return found;
}

struct PhotoPdf {
    qint64 bytes = 0;
    int pages = 0;
};

// About totalBytes of PDF, each page one photo (DCTDecode) fitted to a
// letter page, with its number as text; written a page at a time.
PhotoPdf writePhotoPdf(const QString& path, qint64 totalBytes, const std::vector<Photo>& shown)
{
    QFile file(path);
    if (shown.empty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    std::vector<qint64> offsets{0};
    qint64 at = 0;
    const auto put = [&](const QByteArray& text) {
        file.write(text);
        at += text.size();
    };
    const auto place = [&](int number) {
        offsets.resize(std::max(offsets.size(), size_t(number) + 1), 0);
        offsets[size_t(number)] = at;
    };
    const auto object = [&](int number, const QByteArray& body) {
        place(number);
        put(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
    };
    // The page tree's object comes last, once the count is known; its number is 2.
    put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    QByteArray kids;
    int pages = 0;
    while (at < totalBytes) {
        const Photo& photo = shown[size_t(pages) % shown.size()];
        const int page = 4 + 3 * pages;
        const double scale = std::min(540.0 / photo.size.width(), 680.0 / photo.size.height());
        const QByteArray w = QByteArray::number(photo.size.width() * scale, 'f', 2);
        const QByteArray h = QByteArray::number(photo.size.height() * scale, 'f', 2);
        object(page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
               "/XObject << /Im1 "
                   + QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1) + " 0 R >>");
        const QByteArray content = "q " + w + " 0 0 " + h + " 36 90 cm /Im1 Do Q BT /F1 24 Tf 36 40 Td (Page "
            + QByteArray::number(pages + 1) + ") Tj ET";
        object(page + 1,
               "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        place(page + 2);
        put(QByteArray::number(page + 2) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width "
            + QByteArray::number(photo.size.width()) + " /Height " + QByteArray::number(photo.size.height())
            + (photo.grey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB")
            + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(photo.bytes.size())
            + " >>\nstream\n");
        put(photo.bytes);
        put("\nendstream\nendobj\n");
        kids += QByteArray::number(page) + " 0 R ";
        ++pages;
    }
    object(2, "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    const qint64 xref = at;
    const int size = int(offsets.size());
    QByteArray table = "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int number = 1; number < size; ++number) {
        table += QByteArray::number(offsets[size_t(number)]).rightJustified(10, '0') + " 00000 n \n";
    }
    put(table);
    put("trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n");
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        return {};
    }
    return {at, pages};
}

// qpdf exits with 3 for warnings, with a sound output.
PeerRun runPeer(const QString& program, const QStringList& args)
{
    return orvel::bench::runPeer(program, args, 3);
}

struct LargeEnv {
    QTemporaryDir dir;
    QString input;
    PhotoPdf made;
    QString packedInput; // written when first asked for

    LargeEnv()
    {
        const qint64 mb = qEnvironmentVariableIntValue("ORVEL_BENCH_LARGE_MB") > 0
            ? qEnvironmentVariableIntValue("ORVEL_BENCH_LARGE_MB")
            : 2048;
        input = dir.filePath(QStringLiteral("large.pdf"));
        QElapsedTimer clock;
        clock.start();
        const std::vector<Photo> shown = photos();
        made = writePhotoPdf(input, mb << 20, shown);
        std::printf("input: %lld bytes, %d pages of %zu photos, written in %.1f s\n", (long long)made.bytes, made.pages,
                    shown.size(), clock.nsecsElapsed() / 1e9);
        std::fflush(stdout);
    }

    // The same pages with their dictionaries in object streams (qpdf packs
    // them), which makes a save pack its output.
    const QString& packed()
    {
        if (packedInput.isEmpty()) {
            packedInput = dir.filePath(QStringLiteral("large-packed.pdf"));
            QElapsedTimer clock;
            clock.start();
            runPeer(QStringLiteral("qpdf"), {input, packedInput, QStringLiteral("--object-streams=generate")});
            std::printf("input with object streams: %lld bytes, written in %.1f s\n",
                        (long long)QFileInfo(packedInput).size(), clock.nsecsElapsed() / 1e9);
            std::fflush(stdout);
        }
        return packedInput;
    }
};

LargeEnv& largeEnv()
{
    return orvel::bench::runObject<LargeEnv>();
}

// The size of the PDFs under folder (the outputs of one run); with keep,
// the first two of them (in name order) are moved to keep-1.pdf and
// keep-2.pdf first. The folder is removed.
qint64 collectOutputs(const QString& folder, const QString& keep = {})
{
    qint64 sum = 0;
    QStringList files;
    QDirIterator it(folder, QStringList{QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    files.sort();
    for (qsizetype i = 0; i < files.size(); ++i) {
        sum += QFileInfo(files[i]).size();
        if (!keep.isEmpty() && i < 2) {
            const QString to = QStringLiteral("%1-%2.pdf").arg(keep).arg(i + 1);
            QFile::remove(to);
            QFile::rename(files[i], to);
        }
    }
    QDir(folder).removeRecursively();
    return sum;
}

struct Side {
    PeerRun process;
    qint64 bytes = 0;
    // A peer's flush of its outputs to the device after its run (the sync
    // program's time), -1 when it failed: Orvel flushes every output it
    // keeps inside its run.
    double flushMs = -1;
};

// The PDF service's operation as a process of its own.
Side orvelRun(const QStringList& args, const QString& keep = {})
{
    const QString folder = largeEnv().dir.filePath(QStringLiteral("orvel-run"));
    QDir(folder).removeRecursively();
    // What ran before reaches the disk first: Orvel's outputs are flushed to
    // the device, and would wait for it.
    sync();
    Side side;
    side.process = orvel::bench::runPeer(QStringLiteral(ORVEL_BENCH_PAGE_OPS_PROCESS), QStringList{folder} + args);
    side.bytes = collectOutputs(folder, keep);
    return side;
}

// A peer writing its outputs into a folder of its own.
Side peerRun(const QString& program, const std::function<QStringList(const QString&)>& argsInto)
{
    const QString folder = largeEnv().dir.filePath(QStringLiteral("peer-run"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    sync();
    Side side;
    side.process = runPeer(program, argsInto(folder));
    QStringList outputs;
    QDirIterator it(folder, QStringList{QStringLiteral("*.pdf")}, QDir::Files);
    while (it.hasNext()) {
        outputs.append(it.next());
    }
    if (side.process.ms >= 0 && !outputs.isEmpty()) {
        side.flushMs = orvel::bench::runPeer(QStringLiteral("sync"), outputs).ms;
    }
    side.bytes = collectOutputs(folder);
    return side;
}

// Runs both sides of one line, the peer first on every other line of the
// run: the first process to read an input after it was written, or after the
// last line's outputs were deleted, pays kernel time the second does not
// (3.0 s of system time against 0.64 s on a 1 GiB input), and Orvel always
// went first. Repetitions of a line (--benchmark_repetitions) alternate too.
std::pair<Side, Side> bothSides(const std::function<Side()>& ours, const std::function<Side()>& peer)
{
    static int lines = 0;
    if (lines++ % 2 == 0) {
        Side first = ours();
        return {std::move(first), peer()};
    }
    Side first = peer();
    return {ours(), std::move(first)};
}

void report(benchmark::State& state, const char* what, const Side& ours, const Side& peer,
            const char* peerName = "qpdf")
{
    const double mib = 1024.0 * 1024.0;
    const double time = peer.process.ms > 0 ? ours.process.ms / peer.process.ms : 0;
    const double peak =
        peer.process.peakBytes > 0 ? double(ours.process.peakBytes) / double(peer.process.peakBytes) : 0;
    std::printf("%-26s Orvel %8.0f ms, peak %6.0f MiB, %11lld B | %s %8.0f ms, peak %6.0f MiB, %11lld B | "
                "time x%.2f peak x%.2f | load %s\n",
                what, ours.process.ms, ours.process.peakBytes / mib, (long long)ours.bytes, peerName, peer.process.ms,
                peer.process.peakBytes / mib, (long long)peer.bytes, time, peak,
                orvel::bench::loadAverage().toLatin1().constData());
    // The peer again, its time with its flush: like with like where the
    // device is slow to take the outputs.
    if (peer.flushMs >= 0) {
        const double flushed = peer.process.ms + peer.flushMs;
        std::printf("%-26s Orvel %8.0f ms | %s+sync %8.0f ms (sync %.0f ms) | time x%.2f\n", what, ours.process.ms,
                    peerName, flushed, peer.flushMs, flushed > 0 ? ours.process.ms / flushed : 0);
        state.counters["time_ratio_flushed"] = flushed > 0 ? ours.process.ms / flushed : 0;
    }
    std::fflush(stdout);
    state.counters["peak_MiB"] = ours.process.peakBytes / mib;
    state.counters["peer_peak_MiB"] = peer.process.peakBytes / mib;
    state.counters["time_ratio"] = time;
    state.counters["peak_ratio"] = peak;
}

void BM_RotateLarge(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        const auto [ours, peer] = bothSides(
            [&] {
                return orvelRun({QStringLiteral("rotate"), e.input});
            },
            [&] {
                return peerRun(QStringLiteral("qpdf"), [&](const QString& out) {
                    return QStringList{e.input, QDir(out).filePath(QStringLiteral("r.pdf")),
                                       QStringLiteral("--rotate=+90")};
                });
            });
        report(state, "rotate every page", ours, peer);
    }
}

void BM_RotateLargeWithObjectStreams(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    const QString input = e.packed();
    for (auto _ : state) {
        const auto [ours, peer] = bothSides(
            [&] {
                return orvelRun({QStringLiteral("rotate"), input});
            },
            [&] {
                return peerRun(QStringLiteral("qpdf"), [&](const QString& out) {
                    return QStringList{input, QDir(out).filePath(QStringLiteral("r.pdf")),
                                       QStringLiteral("--rotate=+90"), QStringLiteral("--object-streams=generate")};
                });
            });
        report(state, "rotate, object streams", ours, peer);
    }
    QFile::remove(input);
}

void BM_SplitLargeInTwo(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        const int half = (e.made.pages + 1) / 2;
        // The halves are the merge's inputs.
        const auto [ours, peer] = bothSides(
            [&] {
                return orvelRun({QStringLiteral("split"), e.input, QString::number(half)},
                                e.dir.filePath(QStringLiteral("half")));
            },
            [&] {
                return peerRun(QStringLiteral("qpdf"), [&](const QString& out) {
                    return QStringList{QStringLiteral("--split-pages=%1").arg(half), e.input,
                                       QDir(out).filePath(QStringLiteral("part-%d.pdf"))};
                });
            });
        report(state, "split in two", ours, peer);
    }
}

void BM_ExtractEveryOtherPageLarge(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        const auto [ours, peer] = bothSides(
            [&] {
                return orvelRun({QStringLiteral("extract"), e.input, QString::number(e.made.pages)});
            },
            [&] {
                return peerRun(QStringLiteral("qpdf"), [&](const QString& out) {
                    return QStringList{e.input,
                                       QStringLiteral("--pages"),
                                       e.input,
                                       QStringLiteral("1-z:odd"),
                                       QStringLiteral("--"),
                                       QDir(out).filePath(QStringLiteral("odd.pdf"))};
                });
            });
        report(state, "extract every other page", ours, peer);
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
        const auto [ours, peer] = bothSides(
            [&] {
                return orvelRun({QStringLiteral("merge"), halves[0], halves[1]});
            },
            [&] {
                return peerRun(QStringLiteral("qpdf"), [&](const QString& out) {
                    return QStringList{QStringLiteral("--empty"),
                                       QStringLiteral("--pages"),
                                       halves[0],
                                       halves[1],
                                       QStringLiteral("--"),
                                       QDir(out).filePath(QStringLiteral("m.pdf"))};
                });
            });
        report(state, "merge the two halves", ours, peer);
    }
    QFile::remove(halves[0]);
    QFile::remove(halves[1]);
}

// Compress at the screen's default quality. Ghostscript's /ebook runs after
// it unless ORVEL_BENCH_LARGE_NO_GS is set (it takes several times as long).
void BM_CompressLarge(benchmark::State& state)
{
    LargeEnv& e = largeEnv();
    for (auto _ : state) {
        const Side ours = orvelRun({QStringLiteral("compress"), e.input});
        Side peer;
        if (qEnvironmentVariableIsEmpty("ORVEL_BENCH_LARGE_NO_GS")) {
            peer = peerRun(QStringLiteral("gs"), [&](const QString& out) {
                return QStringList{QStringLiteral("-q"),
                                   QStringLiteral("-dNOPAUSE"),
                                   QStringLiteral("-dBATCH"),
                                   QStringLiteral("-dSAFER"),
                                   QStringLiteral("-sDEVICE=pdfwrite"),
                                   QStringLiteral("-dPDFSETTINGS=/ebook"),
                                   QStringLiteral("-sOutputFile=") + QDir(out).filePath(QStringLiteral("gs.pdf")),
                                   e.input};
            });
        }
        report(state, "compress", ours, peer, "gs");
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
