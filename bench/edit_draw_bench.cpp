// Drawing steps through the engine's entry points: a tiled watermark on
// every page of a 500-page document and the save (Latin text in Helvetica,
// Cyrillic as glyph outlines), and flattening a form-heavy document, against
// qpdf --flatten-annotations=all on the same file. mutool has no watermark
// command, so the watermark has no peer; qpdf's figure for it is a plain
// rewrite of the same file (the least any tool must do).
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

// Built on the first call and shared by the watermark runs and qpdf's rewrite, so both work on the
// same bytes.
const QByteArray& bookPdf()
{
    static QByteArray pdf = [] {
        std::vector<QString> pages;
        for (int i = 0; i < 500; ++i) pages.push_back(QString("Page %1 of a long book").arg(i + 1));
        return makePdf(pages);
    }();
    return pdf;
}

// 100 pages of 24 text fields and 8 checkboxes each, without appearances
// (NeedAppearances), as form designers often leave them.
const QByteArray& formPdf()
{
    static QByteArray pdf = [] {
        const int pages = 100, texts = 24, boxes = 8;
        std::vector<QByteArray> bodies;
        // Object n of the PDF is bodies[n - 1]. Objects 1 and 2, the catalog and the page tree,
        // are held as empty slots because they list pages and fields that do not exist yet.
        bodies.push_back("");
        bodies.push_back("");
        QByteArray kids, fields;
        for (int p = 0; p < pages; ++p) {
            // The number the next appended body will get. The first page is object 3, its content
            // 4 and its fields 5 to 36; the second page is then object 37.
            int pageNum = int(bodies.size()) + 1;
            // A slot for the page, filled after its fields, since /Annots needs their numbers.
            bodies.push_back("");
            bodies.push_back(streamObject("", "BT /F1 10 Tf 40 760 Td (Form page) Tj ET"));
            int contentNum = pageNum + 1;
            QByteArray annots;
            for (int f = 0; f < texts + boxes; ++f) {
                int num = int(bodies.size()) + 1;
                // Text fields are 20 high and 28 apart, from 720 down to 76 for the last of the
                // 24, so they all fit on the 792-point page without touching.
                double y = 720 - (f % texts) * 28;
                if (f < texts) {
                    bodies.push_back(QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t") + QByteArray::number(p)
                        + "_" + QByteArray::number(f) + ") /V (Value " + QByteArray::number(f) + ") /DA (/Helv 10 Tf 0 g)"
                        + " /Rect [60 " + QByteArray::number(y) + " 300 " + QByteArray::number(y + 20) + "] /P "
                        + QByteArray::number(pageNum) + " 0 R >>");
                } else {
                    // Checkboxes count from 0 again in a column to the right, from 720 down to
                    // 440.
                    double by = 720 - (f - texts) * 40;
                    bodies.push_back(QByteArray("<< /Type /Annot /Subtype /Widget /FT /Btn /T (c") + QByteArray::number(p)
                        + "_" + QByteArray::number(f) + ") /V /Yes /AS /Yes /Rect [400 " + QByteArray::number(by)
                        + " 418 " + QByteArray::number(by + 18) + "] /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /P "
                        + QByteArray::number(pageNum) + " 0 R >>");
                }
                // Field and widget are one object here, so the same number goes into the page's
                // annotations and into the form's field list.
                annots += QByteArray::number(num) + " 0 R ";
                fields += QByteArray::number(num) + " 0 R ";
            }
            bodies[size_t(pageNum - 1)] = QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ")
                + QByteArray::number(contentNum) + " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
                + " /BaseFont /Helvetica >> >> >> /Annots [" + annots + "] >>";
            kids += QByteArray::number(pageNum) + " 0 R ";
        }
        // Written last, when the field list is complete. /DR names the fonts Helv and ZaDb that
        // the fields' /DA strings refer to.
        bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /NeedAppearances true /DA (/Helv 10 Tf 0 g) /DR << /Font"
                    " << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /ZaDb << /Type /Font /Subtype"
                    " /Type1 /BaseFont /ZapfDingbats >> >> >> /Fields ["
            + fields + "] >> >>";
        bodies[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
        return makePdfObjects(bodies);
    }();
    return pdf;
}

// editorOpen, one mutation, editorSave, editorDispose.
void editOnce(benchmark::State& state, const QByteArray& pdf, const std::function<void(Request&)>& keys,
    const char* op)
{
    // The engine and its lane are made once, outside the timing; opening, changing, saving and
    // disposing are timed on each pass.
    Engine engine;
    int64_t lane = engine.spawn();
    for (auto _ : state) {
        Source src { pdf };
        // The handle in the answer names this editor in each later request, up to its disposal.
        int64_t editor = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 })
                             .value("handleId")
                             .toLongLong();
        Request r("editorMutate");
        r.i("handleId", editor).s("editOp", op);
        // The caller adds what its operation needs beyond the handle and the operation's name.
        keys(r);
        QVariantMap answer = engine.run(lane, r.bytes());
        // This marks the run as failed but does not leave the pass, so the editor below is still
        // saved and disposed of.
        if (answer.contains("error")) state.SkipWithError(answer.value("error").toString().toUtf8().constData());
        Sink sink;
        // Compression and garbage collection are on, so their cost is part of the measured save.
        Request save("editorSave");
        save.i("handleId", editor).i("saveMode", 0).b("compress", true).b("garbageCollect", true).i("encryptMode", 0)
            .i("encryptAlgo", 0).s("encryptUserPw", "").s("encryptOwnerPw", "").i("encryptPermissions", -1);
        engine.run(lane, save.bytes(), {}, { &sink });
        engine.run(lane, Request("editorDispose").i("handleId", editor).bytes());
        state.counters["outputKB"] = double(sink.data.size()) / 1024;
    }
}

// Shared by both watermark runs, so that they differ only in their text. Three columns by four
// rows make 12 tiles a page, 6,000 over the 500 pages.
void watermarkKeys(Request& r, const QString& text)
{
    r.i("page", -1).s("text", text).d("opacity", 0.3).d("fontSize", 48).d("rotation", 45).d("r", 0.5).d("g", 0.5)
        .d("b", 0.5).i("layer", 0).i("posType", 2).i("columns", 3).i("rows", 4);
}

void BM_Watermark500PagesLatin(benchmark::State& state)
{
    editOnce(state, bookPdf(), [](Request& r) { watermarkKeys(r, "CONFIDENTIAL"); }, "watermark");
}
BENCHMARK(BM_Watermark500PagesLatin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same pages and settings as the Latin run, so the difference in time and output size comes
// from the text and the way it is drawn.
void BM_Watermark500PagesCyrillic(benchmark::State& state)
{
    editOnce(state, bookPdf(), [](Request& r) { watermarkKeys(r, QString::fromUtf8("Черновик")); }, "watermark");
}
BENCHMARK(BM_Watermark500PagesCyrillic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Flattening needs no keys of its own, so the callback adds nothing.
void BM_FlattenFormsEngine(benchmark::State& state)
{
    editOnce(state, formPdf(), [](Request&) {}, "flattenForms");
}
BENCHMARK(BM_FlattenFormsEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Runs qpdf with arguments over input, for the peer figures.
void runQpdf(benchmark::State& state, const QByteArray& input, const QStringList& options)
{
    // Empty when qpdf is not on the PATH; the benchmark is then skipped and the others still run.
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    if (qpdf.isEmpty()) {
        state.SkipWithError("qpdf is not installed (bench/setup)");
        return;
    }
    QTemporaryDir dir;
    QFile in(dir.filePath("in.pdf"));
    in.open(QIODevice::WriteOnly);
    in.write(input);
    // Closed before the loop, so that qpdf does not read a file whose last bytes are still
    // buffered.
    in.close();
    for (auto _ : state) {
        // Starting the process and reading and writing the files count in these figures, while the
        // engine works from memory in this process.
        QProcess p;
        p.start(qpdf, options + QStringList { in.fileName(), dir.filePath("out.pdf") });
        // Waits without a limit, since the default of 30 seconds could cut off a slow run.
        p.waitForFinished(-1);
        state.counters["outputKB"] = double(QFile(dir.filePath("out.pdf")).size()) / 1024;
    }
}

void BM_FlattenFormsQpdf(benchmark::State& state)
{
    // The fields have no appearances, so qpdf must generate them first for flattening to have
    // something to draw.
    runQpdf(state, formPdf(), { "--generate-appearances", "--flatten-annotations=all" });
}
// Real time is needed here: the work happens in a child process, and this process's CPU time would
// leave it out.
BENCHMARK(BM_FlattenFormsQpdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Rewrite500PagesQpdf(benchmark::State& state)
{
    // Without options qpdf reads the file and writes it again.
    runQpdf(state, bookPdf(), {});
}
BENCHMARK(BM_Rewrite500PagesQpdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::core);
}
