// Markup: painting a page of 5,000 ink strokes at the size of a letter page
// at 150 dpi (the editor's frame), its PNG export, the JSON save and load of
// the same session, and the save of a 200-page PDF with marks on 50 pages.
#include "bench_main.h"
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/markup/markup_session.h"
#include "services/pdf/pdf_service.h"
#include "services/library/storage_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/markup/annotate_save.h"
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

// The frames are made at this size and painted at this size, so one unit is one pixel. Its ratio,
// 1275 / 1650 or about 0.773, also goes into each stroke and sets the height of the PNG export.
const QSizeF pageSize(1275, 1650); // 8.5 x 11 inches at 150 dpi

// The fixed seed gives the same strokes on every call, so the benchmarks that call this work on
// equal pages and runs can be compared.
QList<MarkupObjectPtr> inkPage()
{
    QList<MarkupObjectPtr> out;
    QRandomGenerator random(11);
    for (int i = 0; i < 5000; ++i) {
        InkStroke stroke;
        // The bounded value fills only the low 24 bits; the mask sets the top byte, so each colour
        // is fully opaque: 0x1D4ED8 becomes 0xFF1D4ED8.
        stroke.color = 0xFF000000u | random.bounded(0xFFFFFF);
        stroke.width = 0.002 + random.bounded(0.004);
        // True for i = 0, 10, 20 and so on: 500 highlighter strokes among the 5,000.
        stroke.highlighter = i % 10 == 0;
        QPointF p(random.bounded(0.9), random.bounded(0.9));
        // The point is stored before it moves, so 12 points hold 11 steps. Each step is under 0.01
        // and never negative, so a stroke runs right and down by less than 0.11 from its start.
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
    // Made once, outside the loop, so that each measured paint can use what the first one left in
    // the painter.
    MarkupPainter painter(objects, true, nullptr);
    {
        // The block ends this QPainter before the loop opens another on the same image; an image
        // takes one active painter at a time.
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
        // Built inside the loop, so nothing carries over from the previous iteration; making and
        // destroying the painter counts in the time.
        MarkupPainter painter(objects, true, nullptr);
        painter.paint(p, pageSize);
    }
}
BENCHMARK(BM_PaintInkFirstFrame)->Unit(benchmark::kMillisecond);

// One more stroke drawn: the new painter follows the previous one.
void BM_PaintInkAddedStroke(benchmark::State& state)
{
    auto objects = inkPage();
    // Leaves 4,999 strokes for the painter that goes before and keeps the last one to be added
    // back.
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
        // Each iteration starts from the same earlier painter, so the step measured is always
        // 4,999 to 5,000 strokes and additions do not pile up.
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
        // The height follows the page's ratio: 1600 * 1650 / 1275 is about 2070.6. Each iteration
        // writes to the same path, and the byte counter reads the size of the file left after the
        // last one.
        exportMarkupPng(objects, QSizeF(1600, 1600 * pageSize.height() / pageSize.width()), file, {});
    }
    state.counters["bytes"] = double(QFileInfo(file).size());
}
BENCHMARK(BM_ExportInkPng)->Unit(benchmark::kMillisecond);

void BM_JsonSave(benchmark::State& state)
{
    MarkupSession session(inkPage());
    for (auto _ : state) {
        // Building the JSON tree and turning it into bytes are both timed; the session is made
        // beforehand.
        benchmark::DoNotOptimize(session.toJson().serialize());
    }
}
BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond);

void BM_JsonLoad(benchmark::State& state)
{
    // Saved once before the loop, so only parsing and rebuilding the session are timed.
    const QByteArray bytes = MarkupSession(inkPage()).toJson().serialize();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MarkupSession::fromJson(OrderedJson::parse(bytes)));
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_JsonLoad)->Unit(benchmark::kMillisecond);

// Ink, a shape, a text box and a link on every fourth page of 200.
void BM_SaveAnnotated200Pages(benchmark::State& state)
{
    QTemporaryDir dir;
    // The order of these objects matters: each service holds pointers to earlier ones, and
    // destruction in reverse order keeps those valid to the end.
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs")));
    StorageService storage(StorageFolders::under(dir.path()), &prefs);
    orvel::testing::runTask(storage.initialize());
    ImageService images(&storage);
    PdfService pdf(&storage, &images);
    const QString input = dir.filePath(QStringLiteral("long.pdf"));
    {
        // The block closes the file, which flushes its buffer, before the PDF is inspected.
        QFile file(input);
        file.open(QIODevice::WriteOnly);
        file.write(orvel::testing::numberedPdf(200));
    }
    MarkupSession session;
    // Pages count from 0, so the marks fall on 0, 4, up to 196: 50 pages with four marks each. The
    // text box adds 1 for its label, so page 4 reads "Checked on page 5".
    for (int page = 0; page < 200; page += 4) {
        InkStroke stroke{0xFF1D4ED8, 0.004, false, {{0.1, 0.1}, {0.3, 0.2}, {0.5, 0.15}}};
        session.add(InkMarkup::fromStroke(session.newId(), page, stroke, 595.28 / 841.89));
        session.add(ShapeMarkup::drag({0.2, 0.5}, {0.6, 0.7}, session.newId(), ShapeKind::rectangle, page, 0xFFDC2626,
                                      0.003, false));
        session.add(std::make_shared<const TextMarkup>(session.newId(), page, MarkupRect{0.1, 0.8, 0.7, 0.9},
                                                       QStringLiteral("Checked on page %1").arg(page + 1),
                                                       MarkupTextStyle()));
        session.add(std::make_shared<const LinkMarkup>(session.newId(), page, MarkupRect{0.1, 0.3, 0.4, 0.35},
                                                       LinkKind::page, QStringLiteral("1"), LinkStyle::underline,
                                                       LinkMarkup::defaultColor));
    }
    AnnotateSave save(&pdf, &storage);
    // Inspected once here, so the save times leave out this inspection; the snapshot and the plan
    // are made anew in each iteration and do count.
    const PdfInspection info = orvel::testing::runTask(pdf.inspect(input));
    for (auto _ : state) {
        const auto snapshot = AnnotateSave::snapshotOf(session);
        const AnnotateSavePlan plan = AnnotateSave::plan(snapshot->objects(), info.pageCount);
        const AnnotateSaveResult result =
            orvel::testing::runTask(save.run(input, input, snapshot, info, plan, JobContext()), 600000);
        // A result with a link message is reported as an error. SkipWithError does not leave the
        // loop by itself, so the break is needed.
        if (result.linkMessage) {
            state.SkipWithError(result.linkMessage->toUtf8().constData());
            break;
        }
        // Deleting the output is kept out of the time, and the next save does not find the
        // previous result on disk.
        state.PauseTiming();
        QFile::remove(result.output);
        state.ResumeTiming();
    }
}
// Exactly two saves are timed, instead of a number the library picks from the running time.
BENCHMARK(BM_SaveAnnotated200Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::gui);
}
