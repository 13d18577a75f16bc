// Engine-free writers: text to PDF of 1 MB of plain text (in the parts of
// under 400,000 characters the service accepts), as pages per second; and
// adding links to PDFs of 200 and 2,000 pages, on the first page and on the
// last one, to show that the cost follows the cross-reference section and
// the part of the page tree walked rather than the document's size.
#include "bench_main.h"
#include "core/preference_store.h"
#include "services/pdf_writers/pdf_link_writer.h"
#include "services/pdf_writers/text_pdf_service.h"
#include "services/library/storage_service.h"

#include "support/pdf_file.h"
#include "support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvel;

QString loremLine(int i)
{
    static const char* words[] = {"document", "page", "library", "tool", "merge", "split", "compress", "text",
                                  "layout", "paragraph", "line", "search", "select", "copy", "print", "share"};
    QString line;
    for (int w = 0; w < 14; ++w) {
        line += QString::fromLatin1(words[(i * 7 + w * 3) % 16]) + QLatin1Char(' ');
    }
    return line.trimmed();
}

void BM_TextToPdfOneMegabyte(benchmark::State& state)
{
    QTemporaryDir dir;
    PreferenceStore prefs(QDir(dir.path()).filePath(QStringLiteral("prefs")));
    StorageService storage(StorageFolders::under(dir.path()), &prefs);
    testing::runTask(storage.initialize());
    TextPdfService service(&storage);
    QStringList parts;
    QString part;
    qint64 total = 0;
    // The size check comes before the append, so no part passes 350,000 characters, line breaks
    // included. With total ending just past 1,000,000 this gives two nearly full parts and a third
    // of about 300,000.
    for (int i = 0; total < 1'000'000; ++i) {
        const QString line = loremLine(i) + QLatin1Char('\n');
        if (part.size() + line.size() > 350'000) {
            parts << part;
            part.clear();
        }
        part += line;
        total += line.size();
    }
    // The loop stores a part only when the next line would overflow it, so the last one is still
    // pending here.
    parts << part;
    int pages = 0;
    for (auto _ : state) {
        for (const QString& text : parts) {
            pages +=
                testing::runTask(service.create(text, QStringLiteral("bench"), {}, JobContext()), 3600 * 1000).pages;
        }
    }
    state.counters["pages"] = pages;
    // A rate counter is divided by the elapsed time, which UseRealTime makes wall time, so work
    // done on other threads counts too.
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
    testing::runTask(prefs.flush());
}
BENCHMARK(BM_TextToPdfOneMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A PDF of pages pages in a balanced tree of 10-page nodes, written by hand.
QByteArray manyPages(int pages)
{
    // Position in bodies fixes the object number: 1 is the catalog, 2 the root, then the nodes
    // from 3, then the pages. For 200 pages there are 20 nodes, objects 3 to 22, and pages 23 to
    // 222; the last page, p = 199, names 3 + 19 = 22 as its parent. Adding a body anywhere but at
    // the end shifts every reference after it.
    QList<QByteArray> bodies;
    const int nodes = (pages + 9) / 10;
    bodies << "<</Type/Catalog/Pages 2 0 R>>";
    QByteArray kids;
    for (int n = 0; n < nodes; ++n) {
        kids += QByteArray::number(3 + n) + " 0 R ";
    }
    // Pages inherit the MediaBox from the root, so the page objects below leave it out.
    bodies << "<</Type/Pages/Count " + QByteArray::number(pages) + "/Kids[" + kids + "]/MediaBox[0 0 612 792]>>";
    const int firstPage = 3 + nodes;
    for (int n = 0; n < nodes; ++n) {
        QByteArray leaf;
        for (int p = n * 10; p < std::min(pages, n * 10 + 10); ++p) {
            leaf += QByteArray::number(firstPage + p) + " 0 R ";
        }
        bodies << "<</Type/Pages/Parent 2 0 R/Count 10/Kids[" + leaf + "]>>";
    }
    for (int p = 0; p < pages; ++p) {
        bodies << "<</Type/Page/Parent " + QByteArray::number(3 + p / 10) + " 0 R/Contents[]>>";
    }
    return testing::pdfFromObjects(bodies);
}

void BM_AddLinks(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const bool lastPage = state.range(1) != 0;
    QTemporaryDir dir;
    const QString input = QDir(dir.path()).filePath(QStringLiteral("in.pdf"));
    const QString output = QDir(dir.path()).filePath(QStringLiteral("out.pdf"));
    {
        // The inner scope closes the file, which flushes its buffer before the writer reads it by
        // path.
        QFile file(input);
        file.open(QIODevice::WriteOnly);
        file.write(manyPages(pages));
    }
    const int page = lastPage ? pages - 1 : 0;
    const QList<PdfLink> links = {PdfLink{page, 0.1, 0.1, 0.4, 0.2, PdfUriTarget{QStringLiteral("https://example.com")}}};
    for (auto _ : state) {
        // Input and output are separate paths, so links do not pile up from one pass to the next.
        const PdfLinkResult result = PdfLinkWriter::addLinksNow(input, output, links);
        if (result.failure) {
            state.SkipWithError("links not added");
        }
    }
    state.counters["input_kB"] = double(QFileInfo(input).size()) / 1000.0;
}
// Four runs, 200 and 2,000 pages each with the first and the last page.
BENCHMARK(BM_AddLinks)
    ->ArgsProduct({{200, 2000}, {0, 1}})
    ->ArgNames({"pages", "last"})
    ->Unit(benchmark::kMillisecond);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
