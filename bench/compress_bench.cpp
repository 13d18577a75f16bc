// PDF compression at quality 55 (and 75, whose 150 ppi matches /ebook's)
// through the engine's entry points (editorOpen, reduceImages with the
// service's policy, editorSave) against Ghostscript's
// pdfwrite with -dPDFSETTINGS=/ebook, on image-heavy PDFs built here: scanned
// pages and photo pages. Per input: output size, time and the PSNR of page 1
// rendered at 100 dpi (and 60 dpi) against the input; font-heavy PDFs with
// whole TrueType fonts embedded (a Latin and a CJK one) are built here too.
// With ORVEL_BENCH_PDFS naming a folder, every PDF in it is measured as well.
// Ghostscript gets a time limit per file, and each file's comparison line is
// printed as soon as its runs are measured.
#include "bench_main.h"
#include "engine_harness.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace engine_test;

namespace {

QByteArray jpegOf(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A page-sized grey scan at 300 dpi: lines of dark "words" on paper with a
// little sensor noise, as a flatbed scanner writes it.
QImage scanImage(int seed)
{
    QImage image(2550, 3300, QImage::Format_Grayscale8);
    uint32_t state = 977u * uint32_t(seed + 1);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = uchar(236 + int(state >> 29));
        }
    }
    QPainter p(&image);
    for (int line = 0; line < 44; ++line) {
        int y = 300 + line * 62;
        int x = 300;
        while (x < 2250) {
            state = state * 1664525u + 1013904223u;
            int w = 40 + int(state >> 25);
            p.fillRect(x, y, std::min(w, 2250 - x), 34, QColor(40, 40, 40));
            x += w + 22;
        }
    }
    return image;
}

// A smooth photo with some texture, 3000 x 2000.
QImage photoImage(int seed)
{
    QImage image(3000, 2000, QImage::Format_RGB888);
    uint32_t state = 31u * uint32_t(seed + 1);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            double fx = double(x) / image.width(), fy = double(y) / image.height();
            state = state * 1664525u + 1013904223u;
            int grain = int(state >> 28) - 8;
            for (int c = 0; c < 3; ++c) {
                double v = 128 + 90 * std::sin(5.0 * fx + 1.7 * c + seed) * std::cos(3.0 * fy - c)
                    + 25 * std::sin(40.0 * fx * fy + c) + grain;
                row[x * 3 + c] = uchar(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return image;
}

// Pages of one JPEG each, drawn at the given size in points.
QByteArray imagePdf(const std::vector<QByteArray>& jpegs, int pixelW, int pixelH, bool grey, double drawW,
    double drawH)
{
    const int pages = int(jpegs.size());
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        int page = 3 + 3 * i, content = page + 1, image = page + 2;
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 "
            + QByteArray::number(image) + " 0 R >> >> /Contents " + QByteArray::number(content) + " 0 R >>");
        QByteArray ops = "q " + QByteArray::number(drawW) + " 0 0 " + QByteArray::number(drawH) + " "
            + QByteArray::number((612 - drawW) / 2) + " " + QByteArray::number((792 - drawH) / 2) + " cm /Im0 Do Q";
        bodies.push_back(streamObject("", ops));
        bodies.push_back(streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(pixelW)
                + " /Height " + QByteArray::number(pixelH) + " /ColorSpace "
                + (grey ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 /Filter /DCTDecode",
            jpegs[size_t(i)]));
    }
    return makePdfObjects(bodies);
}

// Pages of text in one whole embedded font (Identity-H, as pdf_add_cid_font
// writes it). Empty when the font is not installed.
QByteArray fontPdf(const char* fontPath, const std::u32string& line, int pages)
{
    if (!QFile::exists(QString::fromUtf8(fontPath))) return {};
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    QByteArray bytes;
    fz_try(ctx)
    {
        pdf_document* doc = pdf_create_document(ctx);
        fz_font* font = fz_new_font_from_file(ctx, nullptr, fontPath, 0, 0);
        pdf_obj* ref = pdf_add_cid_font(ctx, doc, font);
        std::string hex = "<";
        char b[8];
        for (char32_t c : line) {
            std::snprintf(b, sizeof b, "%04X", fz_encode_character(ctx, font, int(c)));
            hex += b;
        }
        hex += ">";
        for (int p = 0; p < pages; ++p) {
            std::string content = "BT /F1 11 Tf 50 760 Td 14 TL\n";
            for (int l = 0; l < 50; ++l) content += hex + " Tj T*\n";
            content += "ET\n";
            pdf_obj* res = pdf_new_dict(ctx, doc, 1);
            pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1), "F1", ref);
            fz_buffer* cb = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()),
                content.size());
            pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 612, 792), 0, res, cb);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            pdf_drop_obj(ctx, res);
            fz_drop_buffer(ctx, cb);
        }
        fz_buffer* out = fz_new_buffer(ctx, 1 << 20);
        fz_output* o = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = opts.do_compress_fonts = 1;
        pdf_write_document(ctx, doc, o, &opts);
        fz_close_output(ctx, o);
        fz_drop_output(ctx, o);
        bytes = QByteArray(reinterpret_cast<const char*>(out->data), qsizetype(out->len));
        fz_drop_buffer(ctx, out);
        pdf_drop_obj(ctx, ref);
        fz_drop_font(ctx, font);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) bytes.clear();
    fz_drop_context(ctx);
    return bytes;
}

const std::map<std::string, QByteArray>& inputs()
{
    static std::map<std::string, QByteArray> all = [] {
        std::map<std::string, QByteArray> m;
        std::vector<QByteArray> scans, photos;
        for (int i = 0; i < 30; ++i) scans.push_back(jpegOf(scanImage(i), 85));
        for (int i = 0; i < 20; ++i) photos.push_back(jpegOf(photoImage(i), 92));
        m["scan-30p"] = imagePdf(scans, 2550, 3300, true, 612, 792);
        m["photo-20p"] = imagePdf(photos, 3000, 2000, false, 540, 360);
        QByteArray latin = fontPdf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            U"Embedded whole fonts weigh more than the text they draw.", 3);
        QByteArray cjk = fontPdf("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
            U"\u5168\u90e8\u5d4c\u5165\u7684\u5b57\u4f53\u6bd4\u6587\u5b57\u91cd\u5f97\u591a\u3002", 2);
        if (!latin.isEmpty()) m["font-latin-3p"] = latin;
        if (!cjk.isEmpty()) m["font-cjk-2p"] = cjk;
        return m;
    }();
    return all;
}

Request reduceRequest(int64_t handle, int quality)
{
    double r = quality < 40 ? 96 : quality <= 50 ? 110 : quality <= 70 ? 120 : quality <= 85 ? 150 : 200;
    Request req("editorMutate");
    req.i("handleId", handle).s("editOp", "reduceImages").d("colorPpi", r).d("grayPpi", r).d("monoPpi", 4 * r)
        .d("downsampleThreshold", 1.5).i("jpegQuality", quality).b("allowLossy", true).b("convertCmykToRgb", false)
        .i("minPixels", 16).d("minSavings", 0).s("chroma", "full").b("recompressJpeg", true);
    return req;
}

QByteArray compressOurs(const QByteArray& pdf, int quality)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    QVariantMap opened = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    int64_t editor = opened.value("handleId").toLongLong();
    engine.run(lane, reduceRequest(editor, quality).bytes());
    Sink out;
    engine.run(lane,
        Request("editorSave").i("handleId", editor).i("saveMode", 0).b("compress", true).b("garbageCollect", true)
            .i("encryptMode", 0).i("encryptAlgo", 0).s("encryptUserPw", "").s("encryptOwnerPw", "")
            .i("encryptPermissions", -1).bytes(),
        {}, { &out });
    engine.run(lane, Request("editorDispose").i("handleId", editor).bytes());
    return out.data;
}

constexpr int kGhostscriptLimitMs = 120000;

QByteArray compressGhostscript(const QByteArray& pdf)
{
    QTemporaryDir dir;
    QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    QFile f(in);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    QProcess gs;
    gs.start("gs", { "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                       "-sOutputFile=" + out, in });
    // A file Ghostscript cannot finish in time counts as not compressed.
    if (!gs.waitForFinished(kGhostscriptLimitMs)) {
        gs.kill();
        gs.waitForFinished(5000);
        return {};
    }
    QFile result(out);
    result.open(QIODevice::ReadOnly);
    return result.readAll();
}

QImage renderFirstPage(const QByteArray& pdf, int maxWidth, int maxHeight)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    QVariantMap facts = engine.run(lane, Request("open").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    Sink sink;
    engine.run(lane,
        Request("render").i("handleId", facts.value("handleId").toLongLong()).ints("pageIndices", { 0 })
            .i("maxWidth", maxWidth).i("maxHeight", maxHeight).b("hasSink", true).bytes(),
        {}, { &sink });
    std::vector<QByteArray> frames = splitFrames(sink.data);
    if (frames.empty()) return {};
    return QImage::fromData(decodeAnswer(frames[0]).value("data").toByteArray()).convertToFormat(QImage::Format_RGB888);
}

double psnr(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size()) return 0;
    double se = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x) {
            double d = double(pa[x]) - double(pb[x]);
            se += d * d;
        }
    }
    double mse = se / (double(a.width()) * a.height() * 3);
    return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Figures {
    double ms = 0;
    qint64 bytes = 0;
    double psnr = 0;
    double psnrLow = 0;
};

std::map<std::string, Figures> g_figures;

// quality 0 stands for Ghostscript.
void runCompression(benchmark::State& state, const QByteArray& pdf, int quality, const std::string& key)
{
    QByteArray out;
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        out = quality ? compressOurs(pdf, quality) : compressGhostscript(pdf);
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    Figures f { total / double(state.iterations()), out.size(),
        psnr(renderFirstPage(pdf, 850, 1100), renderFirstPage(out, 850, 1100)),
        psnr(renderFirstPage(pdf, 510, 660), renderFirstPage(out, 510, 660)) };
    g_figures[key] = f;
    state.counters["inBytes"] = double(pdf.size());
    state.counters["outBytes"] = double(out.size());
    state.counters["psnrPage1"] = f.psnr;
    state.counters["psnrPage1At60dpi"] = f.psnrLow;
}

void printComparison(const std::string& name, qint64 inBytes, int quality)
{
    const Figures& o = g_figures[name + "/ours-q" + std::to_string(quality)];
    const Figures& g = g_figures[name + "/gs-ebook"];
    std::printf("%s: %lld bytes -> ours q%d %lld bytes in %.0f ms, PSNR %.1f dB (%.1f at 60 dpi) | gs /ebook %lld bytes "
                "in %.0f ms, PSNR %.1f dB (%.1f at 60 dpi) | size ours/gs %.2f, time ours/gs %.2f\n",
        name.c_str(), static_cast<long long>(inBytes), quality, static_cast<long long>(o.bytes), o.ms, o.psnr, o.psnrLow,
        static_cast<long long>(g.bytes), g.ms, g.psnr, g.psnrLow, g.bytes ? double(o.bytes) / double(g.bytes) : 0.0,
        g.ms > 0 ? o.ms / g.ms : 0.0);
    std::fflush(stdout);
}

// PSNR along the qualities in the order given; a drop where the quality
// rises is flagged.
void printLadder(const std::string& name, const std::vector<int>& qualities)
{
    double last = -1;
    int lastQ = 0;
    for (int q : qualities) {
        const Figures& f = g_figures[name + "/ours-q" + std::to_string(q)];
        const bool drop = last >= 0 && q > lastQ && f.psnr + 0.05 < last;
        std::printf("%s: q%d %lld bytes, PSNR %.2f dB%s\n", name.c_str(), q, static_cast<long long>(f.bytes), f.psnr,
            drop ? "  <- lower than the quality below" : "");
        last = f.psnr;
        lastQ = q;
    }
    std::fflush(stdout);
}

// One benchmark per input and quality, the inputs named in ORVEL_BENCH_PDFS
// included.
void registerCompressions()
{
    std::vector<std::pair<std::string, QByteArray>> all;
    for (const auto& [name, pdf] : inputs()) all.emplace_back(name, pdf);
    const QByteArray folder = qgetenv("ORVEL_BENCH_PDFS");
    if (!folder.isEmpty()) {
        QDir dir(QString::fromLocal8Bit(folder));
        for (const QString& file : dir.entryList({ "*.pdf", "*.PDF" }, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(file));
            if (f.open(QIODevice::ReadOnly)) all.emplace_back(file.toStdString(), f.readAll());
        }
    }
    // ORVEL_BENCH_QUALITIES="30,35,...": the qualities measured (0 is
    // Ghostscript), to walk the whole ladder of the quality slider.
    std::vector<int> qualities { 55, 75, 0 };
    const QByteArray asked = qgetenv("ORVEL_BENCH_QUALITIES");
    if (!asked.isEmpty()) {
        qualities.clear();
        for (const QByteArray& q : asked.split(',')) qualities.push_back(q.trimmed().toInt());
    }
    const bool compared = std::find(qualities.begin(), qualities.end(), 0) != qualities.end();
    for (const auto& [name, pdf] : all) {
        for (int quality : qualities) {
            std::string key = name + (quality ? "/ours-q" + std::to_string(quality) : std::string("/gs-ebook"));
            QByteArray input = pdf;
            benchmark::RegisterBenchmark(("BM_Compress/" + key).c_str(),
                [input, quality, key, name, qualities, compared](benchmark::State& s) {
                    runCompression(s, input, quality, key);
                    // Ghostscript runs last for each file: its line is complete now.
                    if (quality == 0)
                        for (int q : qualities)
                            if (q) printComparison(name, input.size(), q);
                    if (!compared && quality == qualities.back()) printLadder(name, qualities);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
    }
}

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::core);
    setup.beforeRun = registerCompressions;
    return setup;
}

