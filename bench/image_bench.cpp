// Image engine benchmarks, one run each:
//  - compressToTargetJob on a 12-megapixel photo to 200 KB and 100 KB, next
//    to ImageMagick's "convert -define jpeg:extent=..." on the same photo:
//    bytes reached, PSNR against the original scaled to the result's size,
//    and wall time;
//  - a batch of photos converted to WebP with resizing: images per second
//    and the peak resident memory after 10 and after 50 images.
// The photos are made here, but for the interleaved rounds on real photos
// (BM_CompressToTargetRounds); ImageMagick is found on the PATH.
#include "bench_main.h"
#include "bench_memory.h"
#include "services/image/image_codec.h"
#include "services/image/image_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace orvel;

// A photo-like picture: smooth light, coloured shapes, fine texture and
// sensor noise, so that JPEG sizes behave as with a camera picture.
QImage makePhoto(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const double phase = random.bounded(100) / 10.0;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width;
            const double fy = double(y) / height;
            const double light = 0.6 + 0.4 * std::sin(fx * 3.1 + phase) * std::cos(fy * 2.3);
            const double texture = 12.0 * std::sin(x * 0.21 + std::sin(y * 0.05) * 4.0) * std::cos(y * 0.17);
            const double disc = std::hypot(fx - 0.6, fy - 0.4) < 0.18 ? 60.0 : 0.0;
            const int n = int(random.bounded(13)) - 6;
            const int r = int(std::clamp(light * 200.0 + texture + disc + n, 0.0, 255.0));
            const int g = int(std::clamp(light * 170.0 + texture * 0.8 + n + 20.0 * fy, 0.0, 255.0));
            const int b = int(std::clamp(light * 120.0 - disc * 0.5 + texture * 0.5 + n + 60.0 * fx, 0.0, 255.0));
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

double psnr(const QImage& a, const QImage& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const double dr = qRed(la[x]) - qRed(lb[x]);
            const double dg = qGreen(la[x]) - qGreen(lb[x]);
            const double db = qBlue(la[x]) - qBlue(lb[x]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct PhotoFixture {
    QTemporaryDir dir;
    QString photo;
    QImage original;
    PhotoFixture()
    {
        original = makePhoto(4000, 3000, 12);
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        WorkingImage w;
        w.image = original;
        writeImageFile(w, photo, QStringLiteral("jpg"), 95);
        original = decodeImageFile(photo).image; // compare with what both tools read
    }
};

PhotoFixture& photoFixture()
{
    static PhotoFixture fixture;
    return fixture;
}

void report(benchmark::State& state, const QString& output)
{
    PhotoFixture& f = photoFixture();
    const QImage result = decodeImageFile(output).image;
    const QImage reference = resizeArea(f.original, result.width(), result.height());
    state.counters["bytes"] = double(QFileInfo(output).size());
    state.counters["target"] = double(state.range(0));
    state.counters["width"] = result.width();
    state.counters["height"] = result.height();
    state.counters["psnr_db"] = psnr(reference, result);
}

void BM_CompressToTarget(benchmark::State& state)
{
    PhotoFixture& f = photoFixture();
    const QString output = f.dir.filePath(QStringLiteral("ours.jpg"));
    for (auto _ : state) {
        CompressToTargetMessage m{false, f.photo, output, false, state.range(0)};
        benchmark::DoNotOptimize(compressToTargetJob(m));
    }
    report(state, output);
}
BENCHMARK(BM_CompressToTarget)->Arg(200 * 1024)->Arg(100 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickJpegExtent(benchmark::State& state)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    PhotoFixture& f = photoFixture();
    const QString output = f.dir.filePath(QStringLiteral("magick.jpg"));
    for (auto _ : state) {
        QProcess::execute(convert, {f.photo, QStringLiteral("-define"),
                                    QStringLiteral("jpeg:extent=%1KB").arg(state.range(0) / 1024), output});
    }
    report(state, output);
}
BENCHMARK(BM_ImageMagickJpegExtent)->Arg(200 * 1024)->Arg(100 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The real photos the comparison runs on: the nature photos of Debian's
// mate-backgrounds (bench/setup installs it), and the files that
// ORVEL_BENCH_PHOTOS names (separated by colons).
QStringList realPhotos()
{
    QStringList photos;
    const QDir nature(QStringLiteral("/usr/share/backgrounds/mate/nature"));
    for (const QString& name : nature.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        photos << nature.filePath(name);
    }
    for (const QString& extra : qEnvironmentVariable("ORVEL_BENCH_PHOTOS").split(u':', Qt::SkipEmptyParts)) {
        photos << extra;
    }
    return photos;
}

// Orvel's compression to a target (image_target_run: the transparency probe
// and the search, as the service runs them for one file) against convert's
// jpeg:extent, both as whole programs, on real photos at half and at a fifth
// of their file size, in interleaved rounds (ORVEL_BENCH_ROUNDS, default 3;
// the order turns each round). Each line gives the median times, their
// ratio, the bytes and the PSNR against the original scaled to each result's
// size; the last lines give how many targets each reached, the median PSNR
// gain and the median time ratio, with the load average.
void BM_CompressToTargetRounds(benchmark::State& state)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const QStringList photos = realPhotos();
    if (photos.isEmpty()) {
        state.SkipWithError("no photos: run bench/setup (mate-backgrounds) or set ORVEL_BENCH_PHOTOS");
        return;
    }
    // ORVEL_BENCH_PROGRAM names another build's image_target_run (e.g. one
    // kept from before a change, with its libraries beside it).
    const QString ours = qEnvironmentVariable("ORVEL_BENCH_PROGRAM", QStringLiteral(ORVEL_BENCH_IMAGE_TARGET_PROGRAM));
    const int rounds = std::max(1,
                                qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS") > 0
                                    ? qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS")
                                    : 3);
    QTemporaryDir dir;
    std::vector<double> ratios;
    std::vector<double> gains;
    int cases = 0;
    int oursReached = 0;
    int magickReached = 0;
    for (auto _ : state) {
        for (const QString& photo : photos) {
            const QImage original = decodeImageFile(photo).image;
            const qint64 size = QFileInfo(photo).size();
            for (const double share : {0.5, 0.2}) {
                const qint64 target = std::max<qint64>(10'240, qint64(size * share));
                if (target >= size) {
                    continue;
                }
                const QString oursOut = dir.filePath(QStringLiteral("ours.jpg"));
                const QString magickOut = dir.filePath(QStringLiteral("magick.jpg"));
                // jpeg:extent takes kilobytes of 1,024 bytes.
                const QStringList magickArgs{photo, QStringLiteral("-define"),
                                             QStringLiteral("jpeg:extent=%1KB").arg(target / 1024), magickOut};
                const qint64 magickTarget = target / 1024 * 1024;
                std::vector<double> oursMs, magickMs;
                for (int r = 0; r < rounds; ++r) {
                    for (int turn = 0; turn < 2; ++turn) {
                        if ((turn + r) % 2 == 0) {
                            oursMs.push_back(
                                orvel::bench::runPeer(ours, {photo, oursOut, QString::number(magickTarget)}, 1).ms);
                        } else {
                            magickMs.push_back(orvel::bench::runPeer(convert, magickArgs).ms);
                        }
                    }
                }
                const auto quality = [&](const QString& file) {
                    const QImage result = decodeImageFile(file).image;
                    return psnr(resizeArea(original, result.width(), result.height()), result);
                };
                const qint64 oursBytes = QFileInfo(oursOut).size();
                const qint64 magickBytes = QFileInfo(magickOut).size();
                const double oursDb = quality(oursOut);
                const double magickDb = quality(magickOut);
                const double ratio = medianOf(oursMs) / medianOf(magickMs);
                ++cases;
                oursReached += oursBytes <= magickTarget;
                magickReached += magickBytes <= magickTarget;
                ratios.push_back(ratio);
                gains.push_back(oursDb - magickDb);
                QFile load(QStringLiteral("/proc/loadavg"));
                load.open(QIODevice::ReadOnly);
                std::printf("%s to %lld KB: ours %.0f ms %lld B %.2f dB | jpeg:extent %.0f ms %lld B %.2f dB | "
                            "time x%.2f | load %s\n",
                            qPrintable(QFileInfo(photo).fileName()), static_cast<long long>(target / 1024),
                            medianOf(oursMs), static_cast<long long>(oursBytes), oursDb, medianOf(magickMs),
                            static_cast<long long>(magickBytes), magickDb, ratio, load.readAll().trimmed().constData());
                std::fflush(stdout);
            }
        }
    }
    std::printf("targets reached: ours %d of %d, jpeg:extent %d of %d\n", oursReached, cases, magickReached, cases);
    std::printf("median PSNR over jpeg:extent: %+.2f dB; median time against jpeg:extent: x%.2f\n", medianOf(gains),
                medianOf(ratios));
    state.counters["time_ratio"] = medianOf(ratios);
    state.counters["psnr_gain_db"] = medianOf(gains);
}
BENCHMARK(BM_CompressToTargetRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// count photos of 3000 x 2000 written as JPEG files, and the WebP files
// they become.
struct WebpBatch {
    QTemporaryDir dir;
    QStringList inputs;
    QStringList outputs;
    explicit WebpBatch(int count)
    {
        for (int i = 0; i < count; ++i) {
            WorkingImage w;
            w.image = makePhoto(3000, 2000, quint32(100 + i));
            inputs.append(dir.filePath(QStringLiteral("p%1.jpg").arg(i)));
            outputs.append(dir.filePath(QStringLiteral("p%1-batch.webp").arg(i)));
            writeImageFile(w, inputs.last(), QStringLiteral("jpg"), 90);
        }
    }
};

void BM_BatchToWebp(benchmark::State& state)
{
    const int count = int(state.range(0));
    const WebpBatch batch(count);
    orvel::bench::resetPeak();
    const double before = orvel::bench::peakResidentMiB();
    for (auto _ : state) {
        // In chunks of 4, as the service runs it.
        for (int start = 0; start < count; start += 4) {
            BatchImagesMessage m;
            m.format = QStringLiteral("webp");
            m.inputs = batch.inputs.mid(start, 4);
            m.outputs = batch.outputs.mid(start, 4);
            m.maxWidth = 1600;
            m.quality = 88;
            batchImagesJob(m);
        }
    }
    state.counters["images_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = orvel::bench::peakResidentMiB();
    state.counters["peak_rss_before_MiB"] = before;
}
BENCHMARK(BM_BatchToWebp)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work by the peers, one program run per photo as they are used:
// cwebp (-resize 1600 0 -q 88) and ImageMagick's convert (-resize 1600x
// -quality 88); the largest peak of one run and the images per second.
void webpPeer(benchmark::State& state, const QString& program, bool magick)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("the peer is not installed");
        return;
    }
    const int count = int(state.range(0));
    const WebpBatch batch(count);
    qint64 peak = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const QStringList args = magick
                ? QStringList{batch.inputs[i],         QStringLiteral("-resize"),
                              QStringLiteral("1600x"), QStringLiteral("-quality"),
                              QStringLiteral("88"),    batch.outputs[i]}
                : QStringList{QStringLiteral("-quiet"),  QStringLiteral("-q"),   QStringLiteral("88"),
                              QStringLiteral("-resize"), QStringLiteral("1600"), QStringLiteral("0"),
                              batch.inputs[i],           QStringLiteral("-o"),   batch.outputs[i]};
            peak = std::max(peak, orvel::bench::runPeer(program, args).peakBytes);
        }
    }
    state.counters["images_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = double(peak) / 1048576.0;
}

void BM_CwebpToWebp(benchmark::State& state)
{
    webpPeer(state, QStringLiteral("cwebp"), false);
}
BENCHMARK(BM_CwebpToWebp)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickToWebp(benchmark::State& state)
{
    webpPeer(state, QStringLiteral("convert"), true);
}
BENCHMARK(BM_ImageMagickToWebp)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 24-megapixel photo (6000 x 4000 JPEG) converted to WebP at quality
// 88: the peak above what the process held before, against cwebp and
// ImageMagick's convert on the same file (their whole process).
void BM_ConvertLargeToWebp(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("large.jpg"));
    {
        WorkingImage w;
        w.image = makePhoto(6000, 4000, 7);
        writeImageFile(w, input, QStringLiteral("jpg"), 90);
    }
    const QString ours = dir.filePath(QStringLiteral("ours.webp"));
    orvel::bench::resetPeak();
    const double before = orvel::bench::residentMiB();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        convertImageJob({QStringLiteral("webp"), input, ours, 88});
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const double peak = orvel::bench::peakResidentMiB() - before;
    const orvel::bench::PeerRun cwebp =
        orvel::bench::runPeer(QStringLiteral("cwebp"),
                              {QStringLiteral("-quiet"), QStringLiteral("-q"), QStringLiteral("88"), input,
                               QStringLiteral("-o"), dir.filePath(QStringLiteral("cwebp.webp"))});
    const orvel::bench::PeerRun magick = orvel::bench::runPeer(
        QStringLiteral("convert"),
        {input, QStringLiteral("-quality"), QStringLiteral("88"), dir.filePath(QStringLiteral("magick.webp"))});
    const double best = std::min(cwebp.peakMiB(), magick.peakMiB());
    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    std::printf(
        "24 MP photo to WebP: ours %.0f MiB above %.0f, %.0f ms, %lld B | cwebp %.0f MiB %.0f ms | convert %.0f "
        "MiB %.0f ms | x%.2f the best peer's peak | load %s\n",
        peak, before, ms, static_cast<long long>(QFileInfo(ours).size()), cwebp.peakMiB(), cwebp.ms, magick.peakMiB(),
        magick.ms, best > 0 ? peak / best : 0.0, load.readAll().trimmed().constData());
    std::fflush(stdout);
    state.counters["peak_above_MiB"] = peak;
    state.counters["peak_ratio"] = best > 0 ? peak / best : 0;
}
BENCHMARK(BM_ConvertLargeToWebp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight 24-megapixel photos to WebP at 1920 pixels wide, four in flight as
// the image service runs a batch (one photo per worker): the peak above what
// the process held before, against the largest peak of cwebp on one photo.
void BM_BatchLargeToWebpInFlight(benchmark::State& state)
{
    QTemporaryDir dir;
    QStringList inputs;
    for (int i = 0; i < 8; ++i) {
        WorkingImage w;
        w.image = makePhoto(6000, 4000, quint32(200 + i));
        inputs.append(dir.filePath(QStringLiteral("l%1.jpg").arg(i)));
        writeImageFile(w, inputs.last(), QStringLiteral("jpg"), 90);
    }
    orvel::bench::resetPeak();
    const double before = orvel::bench::residentMiB();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        for (int start = 0; start < inputs.size(); start += 4) {
            QList<QFuture<void>> running;
            for (int i = start; i < std::min(int(inputs.size()), start + 4); ++i) {
                BatchImagesMessage m;
                m.format = QStringLiteral("webp");
                m.inputs = QStringList(inputs[i]);
                m.outputs = QStringList(dir.filePath(QStringLiteral("l%1.webp").arg(i)));
                m.maxWidth = 1920;
                m.quality = 88;
                running.append(QtConcurrent::run([m] { batchImagesJob(m); }));
            }
            for (QFuture<void>& f : running) {
                f.waitForFinished();
            }
        }
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const double peak = orvel::bench::peakResidentMiB() - before;
    qint64 peer = 0;
    for (const QString& input : inputs) {
        peer = std::max(peer,
                        orvel::bench::runPeer(QStringLiteral("cwebp"),
                                              {QStringLiteral("-quiet"), QStringLiteral("-q"), QStringLiteral("88"),
                                               QStringLiteral("-resize"), QStringLiteral("1920"), QStringLiteral("0"),
                                               input, QStringLiteral("-o"), dir.filePath(QStringLiteral("c.webp"))})
                            .peakBytes);
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    const double peerMiB = double(peer) / 1048576.0;
    std::printf("8 photos of 24 MP to WebP, 4 in flight: ours %.0f MiB above %.0f, %.0f ms | cwebp %.0f MiB a photo | "
                "x%.2f cwebp's peak | load %s\n",
                peak, before, ms, peerMiB, peerMiB > 0 ? peak / peerMiB : 0.0, load.readAll().trimmed().constData());
    std::fflush(stdout);
    state.counters["peak_above_MiB"] = peak;
    state.counters["peak_ratio"] = peerMiB > 0 ? peak / peerMiB : 0;
}
BENCHMARK(BM_BatchLargeToWebpInFlight)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
