// Image engine benchmarks, one run each:
//  - compressToTargetJob on a 12-megapixel photo to 200 KB and 100 KB, next
//    to ImageMagick's "convert -define jpeg:extent=..." on the same photo:
//    bytes reached, PSNR against the original scaled to the result's size,
//    and wall time;
//  - a batch of photos converted to WebP with resizing: images per second
//    and the peak resident memory after 10 and after 50 images.
// The photos are made here; ImageMagick is found on the PATH.
#include "bench_main.h"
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
#include <benchmark/benchmark.h>

#include <cmath>
#include <sys/resource.h>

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

// The resident high-water mark (VmHWM) in KiB; resetPeak starts it again
// from the current size, so the batch's own peak is measured.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').value(0).toLong();
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void BM_BatchToWebp(benchmark::State& state)
{
    QTemporaryDir dir;
    const int count = int(state.range(0));
    QStringList inputs;
    QStringList outputs;
    for (int i = 0; i < count; ++i) {
        WorkingImage w;
        w.image = makePhoto(3000, 2000, quint32(100 + i));
        inputs.append(dir.filePath(QStringLiteral("p%1.jpg").arg(i)));
        outputs.append(dir.filePath(QStringLiteral("p%1-batch.webp").arg(i)));
        writeImageFile(w, inputs.last(), QStringLiteral("jpg"), 90);
    }
    resetPeak();
    const long before = peakResidentKiB();
    for (auto _ : state) {
        // In chunks of 4, as the service runs it.
        for (int start = 0; start < count; start += 4) {
            BatchImagesMessage m;
            m.format = QStringLiteral("webp");
            m.inputs = inputs.mid(start, 4);
            m.outputs = outputs.mid(start, 4);
            m.maxWidth = 1600;
            m.quality = 88;
            batchImagesJob(m);
        }
    }
    state.counters["images_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = double(peakResidentKiB()) / 1024.0;
    state.counters["peak_rss_before_MiB"] = double(before) / 1024.0;
}
BENCHMARK(BM_BatchToWebp)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
