// Time to the first page of a 20-page DOCX through the engine's office
// conversion: LibreOffice makes the PDF, MuPDF draws its first page. Cold runs
// start the suite for every conversion; warm ones hand the document to the
// suite kept running since an earlier conversion. Run with `uptime` beside it:
// the suite's start is mostly processor work and slows with the machine's
// load.
#include "bench_main.h"

#include "convert/conversions.h"
#include "convert/office_package.h"
#include "convert/warm_office.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Builds the DOCX through a temporary file, since the package writer takes a path, and returns its
// bytes. The result is empty when the temporary folder can't be made.
std::string twentyPageDocx()
{
    std::string paragraphs;
    // 20 pages of 30 short paragraphs make 600, each page's few enough to fit on one sheet.
    for (int page = 0; page < 20; page++) {
        for (int line = 0; line < 30; line++)
            paragraphs += "<w:p><w:r><w:t>Page " + std::to_string(page + 1)
                + " text that fills a line or two of the document body.</w:t></w:r></w:p>";
        // Breaks stand between pages, 19 in all. One after the last page would open a
        // twenty-first, and the callers test for exactly 20.
        if (page < 19)
            paragraphs += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    // The three parts a minimal DOCX needs: the content types, the relationship that points to the
    // main document, and the document itself.
    std::map<std::string, std::string> parts;
    parts["[Content_Types].xml"]
        = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    parts["_rels/.rels"]
        = "<?xml version=\"1.0\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>";
    parts["word/document.xml"]
        = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:body>"
        + paragraphs + "</w:body></w:document>";
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
    char dir[] = "/tmp/orvel-office-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return {};
    const std::string path = std::string(dir) + "/twenty.docx";
    orvel::engine::writePackage(path, parts);
    // Binary mode and rdbuf copy the ZIP bytes unchanged, zeros included. They are in memory
    // before the file and then its folder are removed; rmdir needs the folder empty.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ::unlink(path.c_str());
    ::rmdir(dir);
    return bytes.str();
}

const std::string& docx()
{
    static const std::string bytes = twentyPageDocx();
    return bytes;
}

// Converts and draws the first page; the page count, 0 on failure.
int firstPage(fz_context* ctx)
{
    int pages = 0;
    fz_stream* stm = nullptr;
    fz_buffer* out = nullptr;
    fz_output* o = nullptr;
    fz_stream* pdfStream = nullptr;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    // MuPDF's try is built on setjmp, and locals changed inside it may lose their values after a
    // jump. fz_var protects them, so the cleanup sees what was really created and the page count
    // can be reset reliably.
    fz_var(stm);
    fz_var(out);
    fz_var(o);
    fz_var(pdfStream);
    fz_var(pages);
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx)
    {
        const std::string& bytes = docx();
        // The stream reads the bytes in place, so they must outlive it; the static string in
        // docx() does.
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        out = fz_new_buffer(ctx, 1 << 16);
        o = fz_new_output_with_buffer(ctx, out);
        orvel_convert_to_pdf(ctx, stm, "docx", o, nullptr, nullptr);
        // Closing flushes what the output still holds. It must happen before the buffer is opened
        // as a PDF, or the end of the file could be missing.
        fz_close_output(ctx, o);
        pdfStream = fz_open_buffer(ctx, out);
        doc = fz_open_document_with_stream(ctx, "application/pdf", pdfStream);
        pages = fz_count_pages(ctx, doc);
        // Page numbers start at 0. Page units are 1/72 inch, so the scale 96/72 draws at 96 dpi: a
        // width of 612 points becomes 816 pixels.
        pix = fz_new_pixmap_from_page_number(ctx, doc, 0, fz_scale(96.0f / 72, 96.0f / 72), fz_device_rgb(ctx), 0);
    }
    fz_always(ctx)
    {
        // Runs after success and failure alike. The drop functions accept null, so whatever wasn't
        // reached needs no test.
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, pdfStream);
        fz_drop_output(ctx, o);
        fz_drop_buffer(ctx, out);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx)
    {
        std::fprintf(stderr, "conversion failed: %s\n", fz_caught_message(ctx));
        // The count may already be 20 when drawing throws, so it is set back to 0 for the caller
        // to see the failure.
        pages = 0;
    }
    return pages;
}

struct Mu {
    // Initialised before the constructor body, which registers the handlers that opening the PDF
    // relies on. No lock functions are given, so the context is for one thread.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Mu() { fz_register_document_handlers(ctx); }
    ~Mu() { fz_drop_context(ctx); }
};

// Three modes: cold (false, false), first warm conversion (true, true) and later warm conversions
// (true, false).
void run(benchmark::State& state, bool warm, bool freshSuite)
{
    Mu mu;
    if (warm)
        ::unsetenv("ORVEL_OFFICE_WARM");
    else
        ::setenv("ORVEL_OFFICE_WARM", "0", 1);
    // Ends a suite left running by earlier work, so each benchmark begins from the same state.
    orvel::engine::stopWarmOffice();
    // Only the later-conversions mode needs a running suite beforehand; this untimed conversion
    // starts it. Its result is checked too, since a failure would leave the loop measuring a
    // start.
    if (warm && !freshSuite && firstPage(mu.ctx) != 20) {
        state.SkipWithError("the warm-up conversion failed");
        return;
    }
    for (auto _ : state) {
        // Stopping the suite each time makes every iteration a first conversion; the stop itself
        // is not timed.
        if (freshSuite) {
            state.PauseTiming();
            orvel::engine::stopWarmOffice();
            state.ResumeTiming();
        }
        if (firstPage(mu.ctx) != 20) {
            state.SkipWithError("the conversion failed");
            break;
        }
    }
    // Read before the suite is stopped below. It shows in the results whether a suite was still
    // running after the loop: 1 if so, else 0.
    state.counters["warm_suite"] = orvel::engine::warmOfficeProcess() > 0 ? 1 : 0;
    orvel::engine::stopWarmOffice();
    ::unsetenv("ORVEL_OFFICE_WARM");
}

// Every conversion starts LibreOffice.
void BM_OfficeFirstPage20PageDocxCold(benchmark::State& state)
{
    run(state, false, false);
}
// The first conversion of a process: it starts the suite that later ones use.
void BM_OfficeFirstPage20PageDocxWarmStart(benchmark::State& state)
{
    run(state, true, true);
}
// Later conversions, handed to the running suite.
void BM_OfficeFirstPage20PageDocxWarm(benchmark::State& state)
{
    run(state, true, false);
}

} // namespace

// Real time, because LibreOffice works in a process of its own and this process's CPU time would
// leave that work out.
BENCHMARK(BM_OfficeFirstPage20PageDocxCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_OfficeFirstPage20PageDocxWarmStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OfficeFirstPage20PageDocxWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

orvel::bench::BenchMain orvel::bench::benchMain()
{
    // No application object is asked for: the code here uses the engine and MuPDF, not Qt.
    return BenchMain(BenchApplication::none);
}
