// PDF compression as the compress screen runs it (the PDF service at quality
// 60, its default, and at 75, whose 150 ppi matches /ebook's), checks
// included, against Ghostscript's pdfwrite with -dPDFSETTINGS=/ebook, each a
// whole process (compress_driver for Orvel) timed from its start to its exit
// with its own peak resident set, in interleaved rounds (the order turns each
// round; ORVEL_BENCH_ROUNDS rounds, default 3). Inputs: PDFs built here
// (scanned pages, photo pages in JPEG and in Flate, a striped cover, an
// illustration program's page with its private data, whole TrueType and CFF
// fonts embedded, a small form with a whole font's ToUnicode map and XFA),
// Debian's documentation PDFs that bench/setup installs, and with
// ORVEL_BENCH_PDFS naming a folder every PDF in it. Each line gives the
// median times, peaks and their ratios, the sizes, the PSNR of page 1
// rendered at 100 dpi against the input and the load average; the medians
// over all files, and over each kind of file, come last. Ghostscript gets a
// time limit per file. ORVEL_BENCH_KEEP names a folder that gets a copy of
// every input and output.
#include "bench_main.h"
#include "bench_memory.h"
#include "damaged_pdfs.h"
#include "engine_harness.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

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

// The document as the fixtures write it: streams and fonts compressed.
QByteArray written(fz_context* ctx, pdf_document* doc)
{
    fz_buffer* out = fz_new_buffer(ctx, 1 << 16);
    fz_output* o = fz_new_output_with_buffer(ctx, out);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = opts.do_compress_fonts = 1;
    pdf_write_document(ctx, doc, o, &opts);
    fz_close_output(ctx, o);
    fz_drop_output(ctx, o);
    QByteArray bytes(reinterpret_cast<const char*>(out->data), qsizetype(out->len));
    fz_drop_buffer(ctx, out);
    return bytes;
}

// The hex string that shows text in an Identity-H font.
std::string glyphHex(fz_context* ctx, fz_font* font, const std::u32string& text)
{
    std::string hex = "<";
    char b[8];
    for (char32_t c : text) {
        std::snprintf(b, sizeof b, "%04X", fz_encode_character(ctx, font, int(c)));
        hex += b;
    }
    return hex + ">";
}

// A document that build(ctx, doc, font, fontRef) fills around one whole
// embedded font (Identity-H, as pdf_add_cid_font writes it), as written.
// Empty when the font is not installed.
template <typename Build>
QByteArray fontDocument(const char* fontPath, Build build)
{
    if (!QFile::exists(QString::fromUtf8(fontPath))) return {};
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    QByteArray bytes;
    fz_try(ctx)
    {
        pdf_document* doc = pdf_create_document(ctx);
        fz_font* font = fz_new_font_from_file(ctx, nullptr, fontPath, 0, 0);
        pdf_obj* ref = pdf_add_cid_font(ctx, doc, font);
        build(ctx, doc, font, ref);
        bytes = written(ctx, doc);
        pdf_drop_obj(ctx, ref);
        fz_drop_font(ctx, font);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) bytes.clear();
    fz_drop_context(ctx);
    return bytes;
}

// Pages of text in one whole embedded font.
QByteArray fontPdf(const char* fontPath, const std::u32string& line, int pages)
{
    return fontDocument(fontPath, [&](fz_context* ctx, pdf_document* doc, fz_font* font, pdf_obj* ref) {
        const std::string hex = glyphHex(ctx, font, line);
        for (int p = 0; p < pages; ++p) {
            std::string content = "BT /F1 11 Tf 50 760 Td 14 TL\n";
            for (int l = 0; l < 50; ++l)
                content += hex + " Tj T*\n";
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
    });
}

// A one-page form: its labels in one whole embedded font (Identity-H with
// the ToUnicode map pdf_add_cid_font writes for every glyph), eight text
// fields in the standard Helvetica of the form's resources, with values, and
// an XFA template naming the same fields. Empty when the font is not
// installed.
QByteArray formPdf(const char* fontPath)
{
    return fontDocument(fontPath, [](fz_context* ctx, pdf_document* doc, fz_font* font, pdf_obj* ref) {
        pdf_obj* helv = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, helv, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, helv, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, helv, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(ctx, helv, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        const char* labels[] = {"Name", "Street", "City", "Postcode", "Phone", "E-mail", "Date", "Signature"};
        std::string content = "BT /F1 12 Tf\n";
        for (int i = 0; i < 8; ++i) {
            const std::u32string label(labels[i], labels[i] + std::strlen(labels[i])); // ASCII
            content += "1 0 0 1 50 " + std::to_string(700 - 60 * i) + " Tm " + glyphHex(ctx, font, label) + " Tj\n";
        }
        content += "ET\n";
        pdf_obj* res = pdf_new_dict(ctx, doc, 1);
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1), "F1", ref);
        fz_buffer* cb =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
        pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 612, 792), 0, res, cb);
        pdf_insert_page(ctx, doc, -1, page);
        pdf_obj* pageRef = pdf_lookup_page_obj(ctx, doc, 0);
        pdf_obj* form =
            pdf_dict_put_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm), 4);
        pdf_obj* fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 8);
        pdf_obj* annots = pdf_dict_put_array(ctx, pageRef, PDF_NAME(Annots), 8);
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1), PDF_NAME(Font), 1),
                      "Helv", helv);
        pdf_dict_put_string(ctx, form, PDF_NAME(DA), "/Helv 11 Tf 0 g", 15);
        std::string xfa = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form\">";
        for (int i = 0; i < 8; ++i) {
            pdf_obj* widget = pdf_add_new_dict(ctx, doc, 8);
            pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
            pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Tx));
            pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), labels[i]);
            pdf_dict_put_string(ctx, widget, PDF_NAME(DA), "/Helv 11 Tf 0 g", 15);
            pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(160, 694 - 60 * i, 560, 716 - 60 * i));
            pdf_dict_put(ctx, widget, PDF_NAME(P), pageRef);
            pdf_array_push(ctx, annots, widget);
            pdf_array_push(ctx, fields, widget);
            pdf_drop_obj(ctx, widget);
            xfa += std::string("<field name=\"") + labels[i] + "\"><ui><textEdit/></ui></field>";
        }
        xfa += "</subform></template>";
        fz_buffer* xb =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(xfa.data()), xfa.size());
        pdf_obj* packet = pdf_add_stream(ctx, doc, xb, nullptr, 0);
        pdf_obj* packets = pdf_dict_put_array(ctx, form, PDF_NAME(XFA), 2);
        pdf_array_push_text_string(ctx, packets, "template");
        pdf_array_push(ctx, packets, packet);
        // Values typed in, their appearances made by MuPDF.
        pdf_page* loaded = pdf_load_page(ctx, doc, 0);
        int k = 0;
        for (pdf_annot* w = pdf_first_widget(ctx, loaded); w; w = pdf_next_widget(ctx, w), ++k)
            pdf_set_text_field_value(ctx, w, k % 2 ? "A filled-in value 12345" : "Someone Somewhere");
        pdf_update_page(ctx, loaded);
        fz_drop_page(ctx, &loaded->super);
        fz_drop_buffer(ctx, xb);
        fz_drop_buffer(ctx, cb);
        pdf_drop_obj(ctx, packet);
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, res);
        pdf_drop_obj(ctx, helv);
    });
}

// A striped cover at 200 ppi (1700 x 2200 on a letter page): pinstripes of
// one and two pixels in two colours, a title block and a soft gradient,
// stored as JPEG as covers are. Between 1.5 and 2 times a level's resolution a
// resampling by a factor that is no whole number turns such stripes into
// moire.
QImage stripedCover()
{
    QImage image(1700, 2200, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Pinstripes of one pixel in the upper half, of two below.
            const bool band = y < image.height() / 2 ? x % 2 == 0 : x / 2 % 2 == 0;
            const int shade = 40 * y / image.height();
            row[3 * x] = uchar(band ? 200 - shade : 30 + shade);
            row[3 * x + 1] = uchar(band ? 60 : 120 + shade);
            row[3 * x + 2] = uchar(band ? 40 + shade : 180 - shade);
        }
    }
    QPainter p(&image);
    p.fillRect(200, 300, 1300, 500, QColor(245, 240, 230));
    p.fillRect(260, 380, 1180, 90, QColor(20, 20, 20));
    p.fillRect(260, 540, 800, 60, QColor(90, 20, 20));
    return image;
}

// The zlib stream of bytes (qCompress's output without its length).
QByteArray deflated(const QByteArray& bytes)
{
    return qCompress(bytes, 9).mid(4);
}

// Pages of one Flate-coded RGB photo each, as scanners and converters that
// store photos losslessly write them, drawn at 540 x 360 points; every
// other one a product shot, the photo in an oval on a white ground.
QByteArray flatePhotoPdf(int pages, int width, int height)
{
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 3 * i, content = page + 1, image = page + 2;
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 "
                         + QByteArray::number(image) + " 0 R >> >> /Contents " + QByteArray::number(content)
                         + " 0 R >>");
        bodies.push_back(streamObject("", "q 540 0 0 360 36 216 cm /Im0 Do Q"));
        QImage photo = photoImage(i)
                           .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
        if (i % 2) {
            QImage shot(width, height, QImage::Format_RGB888);
            shot.fill(Qt::white);
            QPainter p(&shot);
            QPainterPath oval;
            oval.addEllipse(QRectF(width * 0.2, height * 0.15, width * 0.6, height * 0.7));
            p.setClipPath(oval);
            p.drawImage(0, 0, photo);
            p.end();
            photo = shot;
        }
        QByteArray raw;
        for (int y = 0; y < photo.height(); ++y)
            raw.append(reinterpret_cast<const char*>(photo.constScanLine(y)), photo.width() * 3);
        bodies.push_back(streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
                                          + QByteArray::number(height)
                                          + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                      deflated(raw)));
    }
    return makePdfObjects(bodies);
}

// A one-page file as an illustration program saves it: a little vector
// drawing, and 300 KB of the program's own private data under the page's
// /PieceInfo, which no reader uses.
QByteArray illustrationPdf()
{
    QByteArray content = "q 0.2 0.4 0.8 rg 4 w\n";
    for (int i = 0; i < 40; ++i)
        content += QByteArray::number(60 + 12 * i) + " 100 m " + QByteArray::number(300 + 5 * i) + " 700 l S\n";
    content += "306 396 120 0 360 re f Q\n";
    QByteArray privateData;
    uint32_t state = 12345u;
    for (int i = 0; i < 300 * 1024; ++i) {
        state = state * 1664525u + 1013904223u;
        privateData.append(char(state >> 24));
    }
    std::vector<QByteArray> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    bodies.push_back("<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /PieceInfo << "
                     "/Illustrator << /LastModified (D:20240101120000Z) /Private 5 0 R >> >> "
                     "/LastModified (D:20240101120000Z) >>");
    bodies.push_back(streamObject("/Filter /FlateDecode", deflated(content)));
    bodies.push_back("<< /AIMetaData 6 0 R /AIPrivateData1 7 0 R /ContainerVersion 12 /CreatorVersion 24 "
                     "/NumBlock 1 /RoundtripVersion 24 >>");
    bodies.push_back(streamObject("", "%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 24.0\n%%EndComments\n"));
    bodies.push_back(streamObject("", privateData));
    return makePdfObjects(bodies);
}

// The inputs built here, made afresh for the files they are written into,
// each with its kind: a copy kept for the whole run held 64 MiB of scans and
// photos in memory.
std::map<std::string, std::pair<std::string, QByteArray>> inputs()
{
    std::map<std::string, std::pair<std::string, QByteArray>> m;
    std::vector<QByteArray> scans, photos;
    for (int i = 0; i < 30; ++i)
        scans.push_back(jpegOf(scanImage(i), 85));
    for (int i = 0; i < 20; ++i)
        photos.push_back(jpegOf(photoImage(i), 92));
    m["scan-30p"] = {"scan", imagePdf(scans, 2550, 3300, true, 612, 792)};
    m["photo-20p"] = {"photo", imagePdf(photos, 3000, 2000, false, 540, 360)};
    m["photo-flate-4p"] = {"photo", flatePhotoPdf(4, 1500, 1000)};
    m["cover-striped"] = {"cover", imagePdf({jpegOf(stripedCover(), 92)}, 1700, 2200, false, 612, 792)};
    m["illustration-1p"] = {"illustration", illustrationPdf()};
    const std::pair<const char*, const char*> fonts[] = {
        {"font-latin-3p", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"font-cff-latin-3p", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"},
    };
    for (const auto& [name, path] : fonts) {
        const QByteArray pdf = fontPdf(path, U"Embedded whole fonts weigh more than the text they draw.", 3);
        if (!pdf.isEmpty())
            m[name] = {"font", pdf};
    }
    const std::u32string cjkLine =
        U"\u5168\u90e8\u5d4c\u5165\u7684\u5b57\u4f53\u6bd4\u6587\u5b57\u91cd\u5f97\u591a\u3002";
    const QByteArray cjk = fontPdf("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", cjkLine, 2);
    if (!cjk.isEmpty())
        m["font-cjk-2p"] = {"font", cjk};
    const QByteArray cid = fontPdf("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", cjkLine, 2);
    if (!cid.isEmpty())
        m["font-cff-cjk-2p"] = {"font", cid};
    const QByteArray form = formPdf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!form.isEmpty())
        m["form-8-fields"] = {"form", form};
    return m;
}

constexpr int kGhostscriptLimitMs = 120000;

#ifndef ORVEL_BENCH_COMPRESS_DRIVER
#define ORVEL_BENCH_COMPRESS_DRIVER "compress_driver"
#endif

// The driver this build made, or the one ORVEL_BENCH_DRIVER names (another
// build's, for figures before and after a change).
QString driverProgram()
{
    const QString asked = qEnvironmentVariable("ORVEL_BENCH_DRIVER");
    return asked.isEmpty() ? QStringLiteral(ORVEL_BENCH_COMPRESS_DRIVER) : asked;
}

struct Run {
    double ms = -1;
    double peakMiB = -1;
    QByteArray out;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One whole-process compression: Orvel's driver at a quality, or, for
// quality 0, Ghostscript's /ebook. A failed run (a file that cannot shrink,
// Ghostscript past its limit) has no output.
Run compressWhole(const QString& input, int quality, const QString& folder)
{
    const QString out = QDir(folder).filePath(QStringLiteral("out-%1.pdf").arg(quality));
    QFile::remove(out);
    const orvel::bench::PeerRun peer = quality > 0
        ? orvel::bench::runPeer(driverProgram(), {input, out, QString::number(quality)}, 0)
        : orvel::bench::runPeer(QStringLiteral("gs"),
                                {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                                 "-sOutputFile=" + out, input},
                                0, kGhostscriptLimitMs);
    Run run{peer.ms, peer.peakMiB(), {}};
    if (peer.ms >= 0)
        run.out = readAll(out);
    QFile::remove(out);
    return run;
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

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

int rounds()
{
    const int n = qEnvironmentVariableIntValue("ORVEL_BENCH_ROUNDS");
    return n > 0 ? n : 3;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Debian's documentation PDFs (bench/setup installs them; compressed ones
// unpacked), the same ones the page-operation benchmark reads.
std::vector<std::pair<std::string, QString>> realInputs(const QString& folder)
{
    QStringList found;
    for (const QString& root : { QStringLiteral("/usr/share/doc"), QStringLiteral("/usr/share/R/doc/manual") }) {
        QDirIterator it(root, { QStringLiteral("*.pdf"), QStringLiteral("*.pdf.gz") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) found.append(it.next());
    }
    found.sort();
    std::vector<std::pair<std::string, QString>> out;
    QStringList seen; // the R manuals are linked from two folders
    for (const QString& file : found) {
        const QString real = QFileInfo(file).canonicalFilePath();
        if (seen.contains(real)) continue;
        seen.append(real);
        // fullrefman.pdf is refman.pdf again.
        if (QFileInfo(file).fileName() == QLatin1String("fullrefman.pdf") || QFileInfo(file).size() < 100000) continue;
        QString pdf = file;
        if (file.endsWith(QLatin1String(".gz"))) {
            pdf = QDir(folder).filePath(QFileInfo(file).completeBaseName());
            QProcess gunzip;
            gunzip.setStandardOutputFile(pdf);
            gunzip.start(QStringLiteral("gzip"), { QStringLiteral("-dc"), file });
            if (!gunzip.waitForFinished(60000) || gunzip.exitCode() != 0) continue;
        }
        out.emplace_back(QFileInfo(pdf).fileName().toStdString(), pdf);
    }
    return out;
}

struct Side {
    std::vector<double> ms, peak;
    QByteArray out;
};

struct Ratios {
    std::vector<double> time, size, peak;
    int psnrAtLeast = 0, files = 0;
};

// The ratios of each quality, over all files ("all") and each kind.
std::map<int, std::map<std::string, Ratios>> g_ratios;

// With ORVEL_BENCH_KEEP naming a folder, each input and output is copied
// there as NAME-input.pdf, NAME-q60.pdf, NAME-gs.pdf..., for qpdf --check and
// a look.
void keepOutput(const std::string& name, const std::string& side, const QByteArray& out)
{
    const QString keep = qEnvironmentVariable("ORVEL_BENCH_KEEP");
    if (keep.isEmpty() || out.isEmpty())
        return;
    QFile file(QDir(keep).filePath(QString::fromStdString(name + "-" + side + ".pdf")));
    if (file.open(QIODevice::WriteOnly))
        file.write(out);
}

// Interleaved rounds of each quality and Ghostscript on one file, the order
// turning each round; one line per quality with the medians and the load.
void compareFile(benchmark::State& state, const std::string& name, const std::string& kind, const QString& path,
                 const std::vector<int>& qualities)
{
    const QByteArray pdf = readAll(path);
    keepOutput(name, "input", pdf);
    QTemporaryDir folder;
    std::vector<Side> sides(qualities.size() + 1); // the last one is Ghostscript
    for (auto _ : state) {
        for (int r = 0; r < rounds(); ++r) {
            for (size_t turn = 0; turn < sides.size(); ++turn) {
                const size_t k = (turn + size_t(r)) % sides.size();
                const Run run = compressWhole(path, k < qualities.size() ? qualities[k] : 0, folder.path());
                if (run.ms >= 0) {
                    sides[k].ms.push_back(run.ms);
                    sides[k].peak.push_back(run.peakMiB);
                }
                sides[k].out = run.out;
                keepOutput(name, k < qualities.size() ? "q" + std::to_string(qualities[k]) : "gs", run.out);
            }
        }
    }
    const QImage reference = renderFirstPage(pdf, 850, 1100);
    const Side& gs = sides.back();
    const double gsMs = median(gs.ms), gsPeak = median(gs.peak);
    const double gsPsnr = gs.out.isEmpty() ? 0 : psnr(reference, renderFirstPage(gs.out, 850, 1100));
    for (size_t k = 0; k < qualities.size(); ++k) {
        const Side& o = sides[k];
        const double ms = median(o.ms), peak = median(o.peak);
        const double p = o.out.isEmpty() ? 0 : psnr(reference, renderFirstPage(o.out, 850, 1100));
        const double timeRatio = gsMs > 0 && ms > 0 ? ms / gsMs : 0;
        const double peakRatio = gsPeak > 0 && peak > 0 ? peak / gsPeak : 0;
        const double sizeRatio = !gs.out.isEmpty() && !o.out.isEmpty() ? double(o.out.size()) / double(gs.out.size()) : 0;
        for (const std::string& group : {std::string("all"), kind}) {
            Ratios& all = g_ratios[qualities[k]][group];
            all.files++;
            if (!o.out.isEmpty() && !gs.out.isEmpty()) {
                all.time.push_back(timeRatio);
                all.size.push_back(sizeRatio);
                all.peak.push_back(peakRatio);
                all.psnrAtLeast += p >= gsPsnr - 0.05;
            }
        }
        std::printf("%-28s %9lld B | q%d %7.0f ms %5.0f MiB %9lld B %5.1f dB | gs /ebook %7.0f ms %5.0f MiB %9lld B "
                    "%5.1f dB | time x%.2f peak x%.2f size x%.2f | load %s\n",
                    name.substr(0, 28).c_str(), static_cast<long long>(pdf.size()), qualities[k], ms, peak,
                    static_cast<long long>(o.out.size()), p, gsMs, gsPeak, static_cast<long long>(gs.out.size()),
                    gsPsnr, timeRatio, peakRatio, sizeRatio, qPrintable(loadAverage()));
        state.counters["q" + std::to_string(qualities[k]) + "_time_ratio"] = timeRatio;
    }
    std::fflush(stdout);
}

void printMedians()
{
    for (const auto& [quality, groups] : g_ratios) {
        for (const auto& [group, r] : groups) {
            std::printf("q%d against gs /ebook, %-12s over %zu of %d files: median time x%.2f, median peak x%.2f, "
                        "median size x%.2f, PSNR at least gs's on %d | load %s\n",
                        quality, group.c_str(), r.time.size(), r.files, median(r.time), median(r.peak), median(r.size),
                        r.psnrAtLeast, qPrintable(loadAverage()));
        }
    }
    std::fflush(stdout);
}

// The peak memory of compressing a page of 32,771 annotations (the driver's
// whole process) against Ghostscript's /ebook and qpdf's object-stream
// repack of the same file, in interleaved rounds; the medians with the load
// average. Ghostscript, which takes many minutes on such a page, is stopped
// after 30 s (a time of -1; its peak until then is shown, qpdf's is
// compared).
void BM_CompressManyAnnotationsMemory(benchmark::State& state)
{
    static QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("annotations-32771.pdf"));
    {
        QFile f(input);
        if (f.open(QIODevice::WriteOnly))
            f.write(manyAnnotationsPdf(32771));
    }
    std::vector<double> ours, oursMs, gs, gsMs, qpdf, qpdfMs;
    qint64 oursBytes = 0;
    const QString oursOut = folder.filePath(QStringLiteral("ours.pdf")),
                  gsOut = folder.filePath(QStringLiteral("gs.pdf")),
                  qpdfOut = folder.filePath(QStringLiteral("qpdf.pdf"));
    for (auto _ : state) {
        for (int r = 0; r < rounds(); ++r) {
            const orvel::bench::PeerRun o =
                orvel::bench::runPeer(driverProgram(), {input, oursOut, QStringLiteral("60")}, 0);
            ours.push_back(o.peakMiB());
            oursMs.push_back(o.ms);
            oursBytes = QFileInfo(oursOut).size();
            const orvel::bench::PeerRun g =
                orvel::bench::runPeer(QStringLiteral("gs"),
                                      {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                                       "-dPDFSETTINGS=/ebook", "-sOutputFile=" + gsOut, input},
                                      0, 30000);
            gs.push_back(g.peakMiB());
            gsMs.push_back(g.ms);
            const orvel::bench::PeerRun q = orvel::bench::runPeer(
                QStringLiteral("qpdf"),
                {"--object-streams=generate", "--compression-level=9", "--recompress-flate", input, qpdfOut}, 3);
            qpdf.push_back(q.peakMiB());
            qpdfMs.push_back(q.ms);
        }
    }
    const double best = median(gsMs) > 0 ? std::min(median(gs), median(qpdf)) : median(qpdf);
    std::printf("page of 32,771 annotations, %lld B: ours peak %.0f MiB %.0f ms (%lld B) | gs /ebook %.0f MiB %.0f ms "
                "(%lld B) | qpdf %.0f MiB %.0f ms (%lld B) | x%.2f the best peer's peak | load %s\n",
                static_cast<long long>(QFileInfo(input).size()), median(ours), median(oursMs),
                static_cast<long long>(oursBytes), median(gs), median(gsMs),
                static_cast<long long>(QFileInfo(gsOut).size()), median(qpdf), median(qpdfMs),
                static_cast<long long>(QFileInfo(qpdfOut).size()), best > 0 ? median(ours) / best : 0,
                qPrintable(loadAverage()));
    std::fflush(stdout);
    state.counters["peak_MiB"] = median(ours);
    state.counters["peak_ratio"] = best > 0 ? median(ours) / best : 0;
}

// One benchmark per input: the ones built here, Debian's documentation PDFs
// and those in ORVEL_BENCH_PDFS.
void registerCompressions()
{
    static QTemporaryDir folder;
    struct Input {
        std::string name, kind;
        QString path;
    };
    std::vector<Input> all;
    for (const auto& [name, made] : inputs()) {
        const QString path = folder.filePath(QString::fromStdString(name) + ".pdf");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(made.second);
        all.push_back({name, made.first, path});
    }
    for (const auto& [name, path] : realInputs(folder.path()))
        all.push_back({name, "docs", path});
    const QByteArray extra = qgetenv("ORVEL_BENCH_PDFS");
    if (!extra.isEmpty()) {
        QDir dir(QString::fromLocal8Bit(extra));
        for (const QString& file : dir.entryList({ "*.pdf", "*.PDF" }, QDir::Files, QDir::Name))
            all.push_back({file.toStdString(), "extra", dir.filePath(file)});
    }
    // 60 is the compress screen's default; 75 matches /ebook's 150 ppi.
    // ORVEL_BENCH_QUALITIES="30,35,...": other qualities, to walk the
    // quality slider's whole ladder.
    std::vector<int> qualities { 60, 75 };
    const QByteArray asked = qgetenv("ORVEL_BENCH_QUALITIES");
    if (!asked.isEmpty()) {
        qualities.clear();
        for (const QByteArray& q : asked.split(',')) qualities.push_back(q.trimmed().toInt());
    }
    benchmark::RegisterBenchmark("BM_CompressManyAnnotationsMemory", BM_CompressManyAnnotationsMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    for (const Input& input : all) {
        benchmark::RegisterBenchmark(
            ("BM_Compress/" + input.name).c_str(),
            [input, qualities](benchmark::State& s) { compareFile(s, input.name, input.kind, input.path, qualities); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
}

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::gui);
    setup.beforeRun = registerCompressions;
    setup.afterRun = printMedians;
    return setup;
}
