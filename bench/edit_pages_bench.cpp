// Page-set editing on a 500-page document through the engine's entry points
// (editorOpen, editorMutate, editorSave to memory), against qpdf and mutool
// doing the same from file to file: rotate every page, select the pages in
// reverse order, and delete every second page of a tagged form (one field
// and one structure element per page), one step per page as the PDF
// service sends them. The peers come from bench/setup.
#include "bench_main.h"
#include "engine_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace engine_test;

namespace {

// Built on the first call and kept for the life of the process. Callers pass it as an argument, so
// it is ready before their timed loop starts.
const QByteArray& bookPdf()
{
    static const QByteArray pdf = [] {
        std::vector<QString> texts;
        for (int i = 0; i < 500; ++i) texts.push_back(QString("Page %1 of the book").arg(i + 1));
        return makePdf(texts);
    }();
    return pdf;
}

// 500 tagged pages, each with a text field and a paragraph element that
// holds the page's text and the field's widget.
const QByteArray& taggedFormPdf()
{
    static const QByteArray pdf = [] {
        // Objects are numbered by place: 1 to 4 are the catalog, page tree, structure root and
        // document element, then each page takes four from 5 + 4 * i (page, content, widget,
        // element). Page index 2 owns 13 to 16, and the font comes last as 5 + 4 * 500 = 2005.
        const int pages = 500, font = 5 + 4 * pages;
        // The trailing space lets references be joined into an array without separators.
        auto ref = [](int num) { return QByteArray::number(num) + " 0 R "; };
        QByteArray fields, kids, elements, nums, objects;
        for (int i = 0; i < pages; ++i) {
            int base = 5 + 4 * i;
            fields += ref(base + 2);
            kids += ref(base);
            elements += ref(base + 3);
            // A page's entry in the parent tree is an array indexed by MCID; the only marked
            // content on a page is MCID 0, so it has one element.
            nums += QByteArray::number(i) + " [" + ref(base + 3) + "] ";
        }
        // The widgets' keys follow the pages' keys, 500 to 999, each naming one element directly.
        // A number tree needs its keys in ascending order, hence a second loop rather than two
        // entries per turn of the first.
        for (int i = 0; i < pages; ++i) nums += QByteArray::number(pages + i) + " " + ref(5 + 4 * i + 3);
        // The body at index n becomes object n + 1, which every reference above relies on, so
        // nothing may be inserted here without moving the base of 5.
        std::vector<QByteArray> bodies {
            "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R /MarkInfo << /Marked true >>"
            " /AcroForm << /Fields [" + fields + "] >> >>",
            "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids
                + "] /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) + ">> >> >>",
            "<< /Type /StructTreeRoot /K 4 0 R /ParentTree << /Nums [" + nums + "] >> >>",
            "<< /Type /StructElem /S /Document /P 3 0 R /K [" + elements + "] >>",
        };
        // The four bodies must be pushed in the order page, content, widget, element to land on
        // base to base + 3.
        for (int i = 0; i < pages; ++i) {
            int base = 5 + 4 * i;
            QByteArray n = QByteArray::number(i);
            bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents " + ref(base + 1) + "/StructParents " + n
                + " /Annots [" + ref(base + 2) + "] >>");
            bodies.push_back(streamObject("", "/P <</MCID 0>> BDC BT /F1 12 Tf 72 720 Td (Page " + n + ") Tj ET EMC"));
            // StructParent is the page index plus 500, the key under which the parent tree lists
            // this widget.
            bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + n
                + ") /V (value) /Rect [72 600 272 620] /P " + ref(base) + "/StructParent "
                + QByteArray::number(pages + i) + " >>");
            // The first kid, 0, is the MCID of the page's text; the second is an object reference
            // to the widget. Deleting a page thus leaves a field, an element and two parent tree
            // entries to deal with.
            bodies.push_back("<< /Type /StructElem /S /P /P 4 0 R /Pg " + ref(base) + "/K [0 << /Type /OBJR /Obj "
                + ref(base + 2) + ">>] >>");
        }
        bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        return makePdfObjects(bodies);
    }();
    return pdf;
}

// Zero-based page indexes from 499 down to 0, for the 500 pages of bookPdf.
std::vector<int> reversed()
{
    std::vector<int> order;
    for (int i = 499; i >= 0; --i) order.push_back(i);
    return order;
}

// Opens pdf, runs one step per entry of steps (each adding its keys to an
// editOp request) and saves to memory.
void editAndSave(benchmark::State& state, const QByteArray& pdf, const char* editOp,
    const std::vector<std::function<void(Request&)>>& steps)
{
    // The engine, the open and the save all sit inside the timed loop. The steps change the
    // document, so each iteration needs a freshly opened one, and the peers also read and write a
    // whole file each time.
    for (auto _ : state) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { pdf };
        int64_t handle = engine.run(lane, Request("editorOpen").i("sourceLength", src.data.size()).bytes(), { &src },
                                  {}, { 0 })
                             .value("handleId")
                             .toLongLong();
        for (const auto& keys : steps) {
            Request step("editorMutate");
            // The handle and the operation are common to all steps; the callback adds only what
            // differs, such as the page.
            step.i("handleId", handle).s("editOp", editOp);
            keys(step);
            QVariantMap mutated = engine.run(lane, step.bytes());
            // SkipWithError marks the run as failed but does not leave this loop, so the remaining
            // steps are still sent.
            if (mutated.contains("error")) state.SkipWithError(mutated.value("error").toString().toUtf8().constData());
        }
        Sink sink;
        engine.run(lane,
            Request("editorSave").i("handleId", handle).i("saveMode", 0).b("compress", true).b("garbageCollect", true)
                .i("encryptMode", 0)
                .bytes(),
            {}, { &sink });
        // An empty or failed save leaves no PDF header in the sink, and such a run must not count
        // as a fast one.
        if (!sink.data.startsWith("%PDF-")) state.SkipWithError("the save wrote nothing");
        benchmark::DoNotOptimize(sink.data.size());
    }
    // The rate counts the 500 pages of the input, also where the steps delete 250 of them.
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 500, benchmark::Counter::kIsRate);
}

// A single step on the book. The order of the last two parameters differs from the overload above,
// which this one calls.
void editAndSave(benchmark::State& state, const std::function<void(Request&)>& keys, const char* editOp)
{
    editAndSave(state, bookPdf(), editOp, { keys });
}

// Runs program once per iteration on a file copy of pdf; args turns the input and output paths
// into its command line. The time includes starting the process and its file access.
void peer(benchmark::State& state, const QString& program, const std::function<QStringList(QString, QString)>& args,
    const QByteArray& pdf = bookPdf())
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("peer not installed (bench/setup)");
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    // Closing flushes the bytes to disk before another process reads them.
    file.close();
    for (auto _ : state) {
        QProcess process;
        process.start(program, args(in, out));
        process.waitForFinished(-1);
        // Any exit code but 0 fails the run, including qpdf's 3 for warnings.
        if (process.exitCode() != 0) state.SkipWithError(process.readAllStandardError().constData());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * 500, benchmark::Counter::kIsRate);
}

void BM_RotateAllEngine(benchmark::State& state)
{
    editAndSave(state, [](Request& r) { r.i("degrees", 90); }, "rotateAll");
}

void BM_RotateAllQpdf(benchmark::State& state)
{
    peer(state, "qpdf", [](QString in, QString out) { return QStringList { "--rotate=+90", in, out }; });
}

void BM_ReverseEngine(benchmark::State& state)
{
    editAndSave(state, [](Request& r) { r.ints("pages", reversed()); }, "selectPages");
}

void BM_ReverseQpdf(benchmark::State& state)
{
    // In qpdf's page ranges z is the last page, so z-1 counts down from it to the first.
    peer(state, "qpdf", [](QString in, QString out) { return QStringList { "--empty", "--pages", in, "z-1", "--", out }; });
}

void BM_ReverseMutool(benchmark::State& state)
{
    peer(state, "mutool", [](QString in, QString out) { return QStringList { "merge", "-o", out, in, "N-1" }; });
}

void BM_DeleteHalfTaggedFormEngine(benchmark::State& state)
{
    std::vector<std::function<void(Request&)>> steps;
    // Pages go from the end, 499, 497 and so on to 1, which makes 250 steps. A deletion shifts
    // only the pages after it, so the indexes still to come stay right; going upwards they would
    // drift by one per step.
    for (int page = 499; page > 0; page -= 2) steps.push_back([page](Request& r) { r.i("page", page); });
    editAndSave(state, taggedFormPdf(), "deletePage", steps);
}

void BM_DeleteHalfTaggedFormQpdf(benchmark::State& state)
{
    // qpdf counts from 1, so its odd pages 1 to 499 are the zero-based 0 to 498 that the engine
    // benchmark keeps.
    peer(
        state, "qpdf",
        [](QString in, QString out) { return QStringList { in, "--pages", in, "1-z:odd", "--", out }; },
        taggedFormPdf());
}

} // namespace

// Wall time is used throughout, since the peers work in child processes whose CPU time this
// process's clock does not show.
BENCHMARK(BM_RotateAllEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateAllQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseMutool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeleteHalfTaggedFormEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeleteHalfTaggedFormQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
