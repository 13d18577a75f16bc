/*
 * Builds small PDFs in memory with MuPDF, opens and renders PDF bytes, and compares the results.
 * The builders compose each page's content stream as text, add images or a font as indirect
 * objects, hang pages on the document through appendPage and turn it into bytes with saveDocument.
 * renderPage and popplerRender turn such bytes into packed RGB rasters, which psnr, meanShift and
 * pixelAt measure. Builders and renderPage note a MuPDF error in a local buffer, release the
 * document and only then throw, so no C++ exception crosses a MuPDF try block.
 */
#include "pdf_fixture.h"

#include "convert/pixel_codec.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace convert_test {

namespace {

// Must be called outside fz_try: MuPDF unwinds with longjmp and keeps its own error stack, which a
// C++ exception leaving the block would not pop.
[[noreturn]] void fail(const char* what, const char* message)
{
    throw std::runtime_error(std::string(what) + ": " + message);
}

// The QByteArray constructor makes a deep copy, so callers may drop the buffer right after.
QByteArray bufferBytes(fz_context* ctx, fz_buffer* buf)
{
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
}

// Gives a document the caller must drop, or null when the bytes cannot be opened. The memory
// stream reads pdf in place, so pdf has to outlive the document.
pdf_document* openMemory(fz_context* ctx, const QByteArray& pdf)
{
    pdf_document* doc = nullptr;
    fz_stream* stm = nullptr;
    // Both are assigned inside the try; fz_var keeps their values dependable after a longjmp.
    fz_var(doc);
    fz_var(stm);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
        doc = pdf_open_document_with_stream(ctx, stm);
    }
    // An opened document holds its own reference to the stream, so this one is released on success
    // and failure alike.
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx) return nullptr;
    return doc;
}

// Adds the image, and its soft mask if it has one, as stream objects and gives a reference the
// caller drops. It has no try of its own: a MuPDF error goes to the fz_try in buildPdf.
pdf_obj* addImage(fz_context* ctx, pdf_document* doc, const ImageXObject& xobject)
{
    pdf_obj* dict = pdf_new_dict(ctx, doc, 12);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(ctx, dict, PDF_NAME(Width), xobject.width);
    pdf_dict_put_int(ctx, dict, PDF_NAME(Height), xobject.height);
    if (xobject.imageMask) {
        // A stencil mask is one bit per sample and carries no colour, so neither bit depth nor
        // colour space is written.
        pdf_dict_put_bool(ctx, dict, PDF_NAME(ImageMask), 1);
    } else {
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), xobject.bits);
        if (xobject.colorSpace == "Indexed") {
            pdf_obj* cs = pdf_dict_put_array(ctx, dict, PDF_NAME(ColorSpace), 4);
            pdf_array_push(ctx, cs, PDF_NAME(Indexed));
            pdf_array_push(ctx, cs, PDF_NAME(DeviceRGB));
            // The entry is the highest index, not the count: a palette of 768 bytes holds 256
            // colours and gives 255.
            pdf_array_push_int(ctx, cs, xobject.palette.size() / 3 - 1);
            pdf_array_push_drop(ctx, cs, pdf_new_string(ctx, xobject.palette.constData(), xobject.palette.size()));
        } else if (xobject.colorSpace == "ICCGray") {
            // ICC is off in this MuPDF build, so the profile bytes only need a
            // plausible header; N decides how the samples are read.
            pdf_obj* cs = pdf_dict_put_array(ctx, dict, PDF_NAME(ColorSpace), 2);
            pdf_array_push(ctx, cs, PDF_NAME(ICCBased));
            pdf_obj* profileDict = pdf_new_dict(ctx, doc, 2);
            pdf_dict_put_int(ctx, profileDict, PDF_NAME(N), 1);
            pdf_dict_put(ctx, profileDict, PDF_NAME(Alternate), PDF_NAME(DeviceGray));
            fz_buffer* empty = fz_new_buffer(ctx, 1);
            pdf_obj* profile = pdf_add_stream(ctx, doc, empty, profileDict, 0);
            fz_drop_buffer(ctx, empty);
            pdf_drop_obj(ctx, profileDict);
            // The array takes a reference of its own, so the local one is dropped next; the _drop
            // variants do both at once.
            pdf_array_push(ctx, cs, profile);
            pdf_drop_obj(ctx, profile);
        } else {
            pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), pdf_new_name(ctx, xobject.colorSpace.c_str()));
        }
    }
    if (xobject.invertDecode) {
        // One pair serves one component: [1 0] turns the lowest sample into full intensity and the
        // highest into none.
        pdf_obj* decode = pdf_dict_put_array(ctx, dict, PDF_NAME(Decode), 2);
        pdf_array_push_int(ctx, decode, 1);
        pdf_array_push_int(ctx, decode, 0);
    }
    // The mask is an image of its own with the parent's width and height, so softMask needs width
    // * height bytes.
    if (!xobject.softMask.isEmpty()) {
        pdf_obj* md = pdf_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, md, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, md, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, md, PDF_NAME(Width), xobject.width);
        pdf_dict_put_int(ctx, md, PDF_NAME(Height), xobject.height);
        pdf_dict_put_int(ctx, md, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, md, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        if (xobject.matte) {
            // Matte says the colours were already blended with this backdrop, here white; its
            // three entries fit a base image of three components.
            pdf_obj* matte = pdf_dict_put_array(ctx, md, PDF_NAME(Matte), 3);
            for (int i = 0; i < 3; i++)
                pdf_array_push_int(ctx, matte, 1);
        }
        pdf_dict_put(ctx, md, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        fz_buffer* mb = orvel_deflate(ctx, reinterpret_cast<const unsigned char*>(xobject.softMask.constData()),
            static_cast<size_t>(xobject.softMask.size()));
        // The final 1 says the bytes are already encoded as /Filter states; with 0 MuPDF would
        // take them as plain data and remove the filter entry.
        pdf_obj* mask = pdf_add_stream(ctx, doc, mb, md, 1);
        fz_drop_buffer(ctx, mb);
        pdf_drop_obj(ctx, md);
        pdf_dict_put_drop(ctx, dict, PDF_NAME(SMask), mask);
    }
    fz_buffer* buf = nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(xobject.data.constData());
    if (xobject.filter == "FlateDecode") {
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        buf = orvel_deflate(ctx, bytes, static_cast<size_t>(xobject.data.size()));
    } else {
        if (xobject.filter == "DCTDecode")
            pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(DCTDecode));
        else if (xobject.filter == "JPXDecode")
            pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(JPXDecode));
        // A filter name other than the three handled here leaves /Filter out, so the bytes count
        // as plain samples.
        buf = fz_new_buffer_from_copied_data(ctx, bytes, static_cast<size_t>(xobject.data.size()));
    }
    pdf_obj* ref = pdf_add_stream(ctx, doc, buf, dict, 1);
    fz_drop_buffer(ctx, buf);
    pdf_drop_obj(ctx, dict);
    return ref;
}

// Writes the whole document into a growing buffer. The output is closed before the bytes are
// taken, as closing completes the write, and the bytes are copied before the buffer is dropped.
QByteArray saveDocument(fz_context* ctx, pdf_document* doc)
{
    fz_buffer* out = fz_new_buffer(ctx, 1 << 16);
    fz_output* o = fz_new_output_with_buffer(ctx, out);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    pdf_write_document(ctx, doc, o, &opts);
    fz_close_output(ctx, o);
    fz_drop_output(ctx, o);
    QByteArray bytes = bufferBytes(ctx, out);
    fz_drop_buffer(ctx, out);
    return bytes;
}

} // namespace

MuContext::MuContext()
{
    // Passing no lock functions ties this context to one thread at a time.
    ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx_)
        throw std::runtime_error("no MuPDF context");
    fz_register_document_handlers(ctx_);
    // Silences warnings only; errors still reach fz_catch.
    fz_set_warning_callback(ctx_, [](void*, const char*) {}, nullptr);
}

MuContext::~MuContext()
{
    fz_drop_context(ctx_);
}

// Each placement needs a page in 0..pages-1 and an index into images, since neither is checked.
// The background is written first so that the images cover it.
QByteArray buildPdf(fz_context* ctx, const std::vector<ImageXObject>& images, const std::vector<Placement>& placements,
    int pages)
{
    std::vector<std::string> contents(static_cast<size_t>(pages));
    for (int p = 0; p < pages; p++)
        contents[static_cast<size_t>(p)] = "0.93 0.95 0.9 rg 0 0 612 792 re f\n";
    char line[256];
    for (const Placement& pl : placements) {
        // The matrix stretches the unit square an image is drawn in, with x and y its lower left
        // corner in PDF's upward axes. Image 0 at 72, 600 sized 100 x 50 gives "q 100.000 0 0
        // 50.000 72.000 600.000 cm /Im0 Do Q"; q and Q keep one placement's matrix from acting on
        // the next.
        std::snprintf(line, sizeof line, "q %.3f 0 0 %.3f %.3f %.3f cm /Im%d Do Q\n", pl.width, pl.height, pl.x,
            pl.y, pl.image);
        contents[static_cast<size_t>(pl.page)] += line;
    }
    QByteArray result;
    char error[256] = "";
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        std::vector<pdf_obj*> refs;
        for (const ImageXObject& xobject : images)
            refs.push_back(addImage(ctx, doc, xobject));
        for (int p = 0; p < pages; p++) {
            pdf_obj* res = pdf_new_dict(ctx, doc, 2);
            pdf_obj* xobjs = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 8);
            // Each page lists every image, placed there or not, under the same Im names the
            // content streams use.
            for (size_t i = 0; i < refs.size(); i++) {
                std::snprintf(line, sizeof line, "Im%zu", i);
                pdf_dict_puts(ctx, xobjs, line, refs[i]);
            }
            appendPage(ctx, doc, res, contents[static_cast<size_t>(p)]);
            pdf_drop_obj(ctx, res);
        }
        // The resource dictionaries hold their own references by now.
        for (pdf_obj* r : refs)
            pdf_drop_obj(ctx, r);
        result = saveDocument(ctx, doc);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    // The message is copied because MuPDF owns its storage and may overwrite it.
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    if (error[0])
        fail("buildPdf", error);
    return result;
}

// pdf_add_page only creates the page object; pdf_insert_page links it into the page tree, -1
// meaning at the end. Errors are rethrown after the clean-up, so call this inside a fz_try.
void appendPage(fz_context* ctx, pdf_document* doc, pdf_obj* resources, const std::string& content)
{
    fz_buffer* cb = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()),
        content.size());
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 612, 792), 0, resources, cb);
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, cb);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void appendFontPage(fz_context* ctx, pdf_document* doc, pdf_obj* fontRef, const std::string& content)
{
    // Set before the try and not changed in it, so it needs no fz_var.
    pdf_obj* res = pdf_new_dict(ctx, doc, 1);
    fz_try(ctx)
    {
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1), "F1", fontRef);
        appendPage(ctx, doc, res, content);
    }
    fz_always(ctx) pdf_drop_obj(ctx, res);
    fz_catch(ctx) fz_rethrow(ctx);
}

// The pages share one font object. Lines go between parentheses as they are, so parentheses and
// backslashes in them must already be escaped for PDF.
QByteArray buildTextPdf(fz_context* ctx, const std::vector<std::vector<std::string>>& pages)
{
    QByteArray result;
    char error[256] = "";
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        fz_font* font = fz_new_base14_font(ctx, "Helvetica");
        pdf_obj* fontRef = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        fz_drop_font(ctx, font);
        for (const auto& lines : pages) {
            std::string text = "BT /F1 14 Tf 72 720 Td 18 TL\n";
            for (const std::string& l : lines)
                text += "(" + l + ") Tj T*\n";
            text += "ET\n";
            appendFontPage(ctx, doc, fontRef, text);
        }
        pdf_drop_obj(ctx, fontRef);
        result = saveDocument(ctx, doc);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    if (error[0])
        fail("buildTextPdf", error);
    return result;
}

// Flips the top-left baseline into PDF's upward axis: 100 becomes 792 - 100 = 692. Each run has
// its own BT and ET, so its Td counts from the page origin and not from the run before. Text needs
// the same escaping as in buildTextPdf.
QByteArray buildPlacedTextPdf(fz_context* ctx, const std::vector<std::vector<PlacedText>>& pages)
{
    QByteArray result;
    char error[256] = "";
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        fz_font* font = fz_new_base14_font(ctx, "Helvetica");
        pdf_obj* fontRef = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        fz_drop_font(ctx, font);
        for (const auto& runs : pages) {
            std::string text;
            for (const PlacedText& r : runs)
                text += "BT /F1 12 Tf " + std::to_string(r.x) + " " + std::to_string(792 - r.baseline) + " Td ("
                    + r.text + ") Tj ET\n";
            appendFontPage(ctx, doc, fontRef, text);
        }
        pdf_drop_obj(ctx, fontRef);
        result = saveDocument(ctx, doc);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    if (error[0])
        fail("buildPlacedTextPdf", error);
    return result;
}

// Gives -1 both when the bytes do not open and when counting fails.
int pageCount(fz_context* ctx, const QByteArray& pdf)
{
    pdf_document* doc = openMemory(ctx, pdf);
    if (!doc)
        return -1;
    int n = -1;
    fz_try(ctx) n = pdf_count_pages(ctx, doc);
    fz_always(ctx) pdf_drop_document(ctx, doc);
    // n may have been touched in the try without fz_var, so it is set afresh.
    fz_catch(ctx) n = -1;
    return n;
}

// page counts from 0. PDF units are 1/72 inch, so 144 dpi scales by 2 and a 612 x 792 page becomes
// 1224 x 1584 pixels.
Raster renderPage(fz_context* ctx, const QByteArray& pdf, int page, double dpi)
{
    Raster r;
    pdf_document* doc = openMemory(ctx, pdf);
    if (!doc)
        fail("renderPage", "cannot open");
    fz_pixmap* pix = nullptr;
    char error[256] = "";
    fz_var(pix);
    fz_try(ctx) pix = fz_new_pixmap_from_page_number(ctx, &doc->super, page, fz_scale(dpi / 72, dpi / 72),
        fz_device_rgb(ctx), 0);
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    if (pix) {
        r.width = pix->w;
        r.height = pix->h;
        // The raster has no row padding, while MuPDF's rows are stride bytes apart; hence the copy
        // pixel by pixel. Without alpha, an RGB pixmap has three bytes per pixel.
        r.rgb.resize(static_cast<size_t>(pix->w) * pix->h * 3);
        for (int y = 0; y < pix->h; y++)
            for (int x = 0; x < pix->w; x++)
                std::memcpy(&r.rgb[(static_cast<size_t>(y) * pix->w + x) * 3],
                    pix->samples + static_cast<size_t>(y) * pix->stride + static_cast<size_t>(x) * pix->n, 3);
        fz_drop_pixmap(ctx, pix);
    }
    // Dropped before the error is thrown, so both outcomes release it.
    pdf_drop_document(ctx, doc);
    if (error[0])
        fail("renderPage", error);
    return r;
}

// Higher is closer. Rasters of unlike size, or empty ones, score 0 and so fail any positive
// threshold.
double psnr(const Raster& a, const Raster& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) {
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        se += d * d;
    }
    double mse = se / double(a.rgb.size());
    // Equal rasters would divide by zero and get 99 instead. Every sample off by 1 gives an mse of
    // 1, about 48.1 dB.
    return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Shows an even tint that psnr rates mildly: all samples of one channel set 2 higher give 2 here.
// Each raster is averaged over its own pixel count, so sizes may differ, but both need pixels.
double meanShift(const Raster& a, const Raster& b)
{
    double worst = 0;
    for (int c = 0; c < 3; c++) {
        double sa = 0, sb = 0;
        for (size_t i = static_cast<size_t>(c); i < a.rgb.size(); i += 3)
            sa += a.rgb[i];
        for (size_t i = static_cast<size_t>(c); i < b.rgb.size(); i += 3)
            sb += b.rgb[i];
        double d = std::fabs(sa / double(a.rgb.size() / 3) - sb / double(b.rgb.size() / 3));
        worst = std::max(worst, d);
    }
    return worst;
}

// Gives w * h pixels of n interleaved bytes without row padding, the layout jpeg expects. seed
// moves both the waves and the grain.
QByteArray photo(int w, int h, int n, int seed)
{
    QByteArray out(static_cast<qsizetype>(w) * h * n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    unsigned noise = 12345u + static_cast<unsigned>(seed);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double fx = double(x) / w, fy = double(y) / h;
            double cx = fx - 0.5, cy = fy - 0.5;
            // 0.09 is 0.3 squared: the disk's radius is 0.3 of the width and of the height, so it
            // is an ellipse unless w equals h.
            double disk = (cx * cx + cy * cy) < 0.09 ? 1.0 : 0.0;
            for (int c = 0; c < n; c++) {
                // Unsigned overflow wraps by definition, which keeps the sequence the same
                // everywhere. Bits 16 to 18 are used because the low bits of such a generator
                // repeat quickly; they give grain from -3.5 to 3.5.
                noise = noise * 1103515245u + 12345u;
                double grain = double((noise >> 16) & 7) - 3.5;
                double v = 128 + 90 * std::sin(6.0 * fx + 2.0 * c + seed) * std::cos(4.0 * fy - c) + 40 * disk
                    - 30 * fy + grain;
                // The sum can reach 128 + 90 + 40 + 3.5 = 261.5, and converting a double beyond
                // the byte's range is undefined, hence the clamp.
                p[(static_cast<size_t>(y) * w + x) * n + c] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return out;
}

// Gives one bit per pixel with each row rounded up to whole bytes: w = 10 takes 2. All bits start
// as 1, white, and black pixels clear theirs, so padding bits stay 1.
QByteArray bilevel(int w, int h)
{
    int row = (w + 7) / 8;
    QByteArray out(static_cast<qsizetype>(row) * h, '\xff');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Thick bars and a block, like a scanned form: black is 0.
            bool black = ((y / 40) % 3 == 0 && x > w / 10 && x < w * 9 / 10) || (x > w / 3 && x < w / 2 && y > h / 2);
            // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with 10 & 7 = 2 and
            // clears 0x20.
            if (black)
                p[static_cast<size_t>(y) * row + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x & 7)));
        }
    return out;
}

// samples are packed rows of w * n bytes. An encoding error is thrown as std::runtime_error.
QByteArray jpeg(fz_context* ctx, const QByteArray& samples, int w, int h, int n, int quality)
{
    QByteArray out;
    char error[256] = "";
    fz_buffer* buf = nullptr;
    fz_var(buf);
    fz_try(ctx) buf = orvel_encode_jpeg(ctx, reinterpret_cast<const unsigned char*>(samples.constData()), w, h, n,
        w * n, quality, 1);
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    if (error[0])
        fail("jpeg", error);
    out = bufferBytes(ctx, buf);
    fz_drop_buffer(ctx, buf);
    return out;
}

} // namespace convert_test

namespace convert_test {

// Failures here give an empty raster and no exception, also when pdftoppm cannot be started.
Raster popplerRender(const QByteArray& pdf, int page, double dpi)
{
    Raster out;
    QTemporaryDir dir;
    QFile in(dir.filePath("in.pdf"));
    if (!in.open(QIODevice::WriteOnly))
        return out;
    in.write(pdf);
    // Closing flushes the file before the other process reads it.
    in.close();
    QProcess draw;
    // pdftoppm counts pages from 1. With -singlefile it adds no page number to the name, so the
    // result is out.ppm.
    const QString number = QString::number(page + 1);
    draw.start(
        "pdftoppm",
        {"-r", QString::number(dpi), "-f", number, "-l", number, "-singlefile", in.fileName(), dir.filePath("out")});
    if (!draw.waitForFinished(120000))
        return out;
    QFile ppm(dir.filePath("out.ppm"));
    if (!ppm.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = ppm.readAll();
    // P6, width, height, 255, one white-space byte, then the samples.
    QList<QByteArray> fields;
    // Each round skips white space and takes one field. After the fourth, at rests on the single
    // white-space byte that ends the header.
    qsizetype at = 0;
    while (fields.size() < 4 && at < bytes.size()) {
        while (at < bytes.size() && QByteArrayView(" \t\r\n").contains(bytes[at]))
            ++at;
        const qsizetype start = at;
        while (at < bytes.size() && !QByteArrayView(" \t\r\n").contains(bytes[at]))
            ++at;
        fields.append(bytes.mid(start, at - start));
    }
    if (fields.size() < 4 || fields[0] != "P6")
        return out;
    const int w = fields[1].toInt(), h = fields[2].toInt();
    // Exactly one byte is skipped, as the first samples may themselves have white-space values.
    const QByteArray samples = bytes.mid(at + 1);
    // toInt gives 0 for a field that is no number, so a broken header ends here too, as does a
    // file cut short.
    if (w <= 0 || h <= 0 || samples.size() < qsizetype(w) * h * 3)
        return out;
    out.width = w;
    out.height = h;
    out.rgb.assign(samples.begin(), samples.begin() + qsizetype(w) * h * 3);
    return out;
}

int pixelAt(const Raster& raster, int x, int y)
{
    if (x < 0 || y < 0 || x >= raster.width || y >= raster.height)
        return -1;
    const size_t at = (size_t(y) * size_t(raster.width) + size_t(x)) * 3;
    // The bytes widen to int before the shift, so a colour lies in 0..0xFFFFFF and cannot be
    // mistaken for -1.
    return raster.rgb[at] << 16 | raster.rgb[at + 1] << 8 | raster.rgb[at + 2];
}

} // namespace convert_test
