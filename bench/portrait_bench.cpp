// Portrait tool benchmarks on a 12-megapixel photo of a person (the
// public-domain astronaut portrait of tests/data/portrait scaled up onto a
// 4000 x 3000 canvas):
//  - analyze (decode, faces, eye line, smile, person mask) of the full photo;
//  - detectFaces of the full photo and of the blur screen's 1600-pixel copy;
//  - a passport preview after a nudge: compose, background replacement and
//    JPEG of a 35 x 45 mm photo from the 2000-pixel copy the screen analyses.
// Each is one job on one thread; run under "taskset -c 0" to hold it to one
// core (OpenCV's own parallel loops then share that core).
#include "bench_main.h"
#include "services/image/image_ops.h"
#include "services/image/passport_photo.h"
#include "services/portrait/portrait_detector.h"
#include "core/portrait_detector_data.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvel;

struct Photos {
    QTemporaryDir dir;
    QString full;
    QString blurCopy;
    QString passportCopy;
};

Photos& photos()
{
    static std::unique_ptr<Photos> made;
    if (!made) {
        made = std::make_unique<Photos>();
        const QImage person(QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/portrait/astronaut.jpg"));
        QImage canvas(4000, 3000, QImage::Format_RGB32);
        canvas.fill(QColor(200, 202, 205));
        QPainter(&canvas).drawImage(QRect(500, 0, 3000, 3000), person);
        made->full = made->dir.filePath(QStringLiteral("person-12mp.jpg"));
        canvas.save(made->full, "JPEG", 90);
        made->blurCopy = made->dir.filePath(QStringLiteral("person-1600.jpg"));
        canvas.scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(made->blurCopy, "JPEG", 92);
        made->passportCopy = made->dir.filePath(QStringLiteral("person-2000.jpg"));
        canvas.scaled(2000, 1500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(made->passportCopy, "JPEG", 92);
    }
    return *made;
}

void BM_Analyze12Mp(benchmark::State& state)
{
    const PortraitJobMessage message{defaultPortraitDataFolder(), photos().full};
    size_t faces = 0;
    for (auto _ : state) {
        const PortraitAnalysis analysis = analyzePortraitJob(message);
        faces = size_t(analysis.faces.size());
        benchmark::DoNotOptimize(analysis.mask);
    }
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_Analyze12Mp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectFaces(benchmark::State& state)
{
    const PortraitJobMessage message{defaultPortraitDataFolder(),
                                     state.range(0) == 0 ? photos().full : photos().blurCopy};
    size_t faces = 0;
    for (auto _ : state) {
        faces = size_t(detectFacesJob(message).value_or(QList<PortraitFace>{}).size());
    }
    state.SetLabel(state.range(0) == 0 ? "12 MP file" : "1600 px working copy");
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_DetectFaces)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassportPreviewAfterNudge(benchmark::State& state)
{
    const PortraitAnalysis analysis = analyzePortraitJob({defaultPortraitDataFolder(), photos().passportCopy});
    double nudge = 0;
    for (auto _ : state) {
        nudge = nudge > 0.05 ? 0 : nudge + 0.01;
        PassportComposeMessage compose;
        compose.background = 0xFFFFFF;
        compose.framing = framePassportPhoto(analysis, 35.0 / 45, 34.0 / 45, 36.0 / 45, 32.0 / 45, 1.0, nudge, 0);
        compose.input = photos().passportCopy;
        compose.mask = analysis.mask;
        compose.outWidth = 413;
        compose.outHeight = 531;
        benchmark::DoNotOptimize(passportPreviewJob(compose));
    }
    state.counters["fromFace"] = analysis.hasOneFace() ? 1 : 0;
}
BENCHMARK(BM_PassportPreviewAfterNudge)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::gui);
}
