// Markup: painting a page of 5,000 ink strokes at the size of a letter page
// at 150 dpi (the editor's frame), its PNG export, and the JSON save and load
// of the same session.
#include "services/markup/markup_session.h"
#include "ui/markup/markup_painter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace orvel;

namespace {

const QSizeF pageSize(1275, 1650); // 8.5 x 11 inches at 150 dpi

QList<MarkupObjectPtr> inkPage()
{
    QList<MarkupObjectPtr> out;
    QRandomGenerator random(11);
    for (int i = 0; i < 5000; ++i) {
        InkStroke stroke;
        stroke.color = 0xFF000000u | random.bounded(0xFFFFFF);
        stroke.width = 0.002 + random.bounded(0.004);
        stroke.highlighter = i % 10 == 0;
        QPointF p(random.bounded(0.9), random.bounded(0.9));
        for (int k = 0; k < 12; ++k) {
            stroke.points.append(p);
            p += QPointF(random.bounded(0.01), random.bounded(0.01));
        }
        out.append(InkMarkup::fromStroke(QStringLiteral("o%1").arg(i), 0, stroke, pageSize.width() / pageSize.height()));
    }
    return out;
}

// A repaint of an unchanged page (scrolling, the pointer moving over it).
void BM_PaintInkFrame(benchmark::State& state)
{
    const auto objects = inkPage();
    QImage frame(pageSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    MarkupPainter painter(objects, true, nullptr);
    {
        QPainter p(&frame);
        painter.paint(p, pageSize); // the first paint draws; the frames measured repaint
    }
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter p(&frame);
        painter.paint(p, pageSize);
    }
}
BENCHMARK(BM_PaintInkFrame)->Unit(benchmark::kMillisecond);

// The first paint of a new painter: every stroke drawn.
void BM_PaintInkFirstFrame(benchmark::State& state)
{
    const auto objects = inkPage();
    QImage frame(pageSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter p(&frame);
        MarkupPainter painter(objects, true, nullptr);
        painter.paint(p, pageSize);
    }
}
BENCHMARK(BM_PaintInkFirstFrame)->Unit(benchmark::kMillisecond);

// One more stroke drawn: the new painter follows the previous one.
void BM_PaintInkAddedStroke(benchmark::State& state)
{
    auto objects = inkPage();
    const MarkupObjectPtr extra = objects.takeLast();
    QImage frame(pageSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    MarkupPainter before(objects, true, nullptr);
    {
        QPainter p(&frame);
        before.paint(p, pageSize);
    }
    QList<MarkupObjectPtr> after = objects;
    after.append(extra);
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter p(&frame);
        MarkupPainter painter(after, true, nullptr, before);
        painter.paint(p, pageSize);
    }
}
BENCHMARK(BM_PaintInkAddedStroke)->Unit(benchmark::kMillisecond);

void BM_ExportInkPng(benchmark::State& state)
{
    const auto objects = inkPage();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    for (auto _ : state) {
        exportMarkupPng(objects, QSizeF(1600, 1600 * pageSize.height() / pageSize.width()), file, {});
    }
    state.counters["bytes"] = double(QFileInfo(file).size());
}
BENCHMARK(BM_ExportInkPng)->Unit(benchmark::kMillisecond);

void BM_JsonSave(benchmark::State& state)
{
    MarkupSession session(inkPage());
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.toJson().serialize());
    }
}
BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond);

void BM_JsonLoad(benchmark::State& state)
{
    const QByteArray bytes = MarkupSession(inkPage()).toJson().serialize();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MarkupSession::fromJson(OrderedJson::parse(bytes)));
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_JsonLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
