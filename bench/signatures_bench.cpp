// The signature pad's frames: laying a typed name out in all three hands, as
// every keystroke does, and repainting the pad while a long stroke follows
// the pointer.
#include "bench_main.h"
#include "services/image/ink_painting.h"
#include "services/signatures/typed_signature.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_LayoutAllThreeHands(benchmark::State& state)
{
    // The field's longest text, accents and all.
    const QString text = QStringLiteral("Ada Augusta King-Noël, Countess Lovelace");
    for (auto _ : state) {
        for (orvel::SignatureHand hand : orvel::signatureHands()) {
            benchmark::DoNotOptimize(orvel::layoutTypedSignature(text, hand));
        }
    }
}
BENCHMARK(BM_LayoutAllThreeHands)->Unit(benchmark::kMicrosecond);

// One frame of the pad (648 × 420, as in a full window) with a stroke of
// state.range(0) points, painted into the canvas's layer as the canvas does.
void BM_PadFrameWhileDrawing(benchmark::State& state)
{
    orvel::InkStroke stroke;
    stroke.color = 0xFF111111;
    stroke.width = 0.007;
    for (int i = 0; i < state.range(0); ++i) {
        const double t = double(i) / double(state.range(0));
        stroke.points.append(QPointF(0.1 + 0.8 * t, 0.5 + 0.3 * std::sin(t * 40)));
    }
    const QSize size(648, 420);
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        orvel::paintStrokes(painter, QSizeF(size), {stroke});
    }
}
BENCHMARK(BM_PadFrameWhileDrawing)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::gui);
}
