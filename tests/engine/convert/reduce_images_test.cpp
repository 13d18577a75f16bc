// Image reduction judged by what the pages look like afterwards. Pages are
// rendered before and after at 100 dpi (and 150 dpi, above the 120 ppi the
// quality-55 policy downsamples to): whole pages must keep a PSNR of at least
// 38 dB, each image kind on its own page 36 dB, and no channel mean may move
// by more than 0.5 of 255.
#include "engine_harness.h"
#include "pdf_fixture.h"

#include "convert/reduce_images.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

using namespace convert_test;

namespace {

// The service's quality policy and its safe retry.
orvel_image_policy policyFor(int q)
{
    double r = q < 40 ? 96 : q <= 50 ? 110 : q <= 70 ? 120 : q <= 85 ? 150 : 200;
    return orvel_image_policy{r, r, 4 * r, 1.5, q, 1, 0, 16, 0, 1, 1};
}

orvel_image_policy safePolicy()
{
    return orvel_image_policy{0, 0, 0, 1.5, 75, 0, 0, 32, 0, 0, 0};
}

struct Reduced {
    QByteArray pdf;
    std::vector<orvel_image_outcome> images;
    std::string error;
};

Reduced reduce(fz_context* ctx, const QByteArray& input, const orvel_image_policy& policy)
{
    Reduced r;
    char error[256] = "";
    pdf_document* doc = nullptr;
    fz_stream* stm = nullptr;
    fz_buffer* out = nullptr;
    fz_output* o = nullptr;
    orvel_image_report report{nullptr, 0};
    fz_var(doc);
    fz_var(stm);
    fz_var(out);
    fz_var(o);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(input.constData()), input.size());
        doc = pdf_open_document_with_stream(ctx, stm);
        orvel_reduce_images(ctx, doc, &policy, nullptr, &report);
        out = fz_new_buffer(ctx, 1 << 16);
        o = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = opts.do_compress_images = opts.do_compress_fonts = 1;
        opts.do_garbage = 3;
        pdf_write_document(ctx, doc, o, &opts);
        fz_close_output(ctx, o);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, o);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    r.error = error;
    if (out) {
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, out, &data);
        r.pdf = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        fz_drop_buffer(ctx, out);
    }
    r.images.assign(report.items, report.items + report.count);
    orvel_drop_image_report(ctx, &report);
    return r;
}

ImageXObject rgbPhoto(int w, int h, int seed, const std::string& filter = "FlateDecode")
{
    ImageXObject s;
    s.width = w;
    s.height = h;
    s.filter = filter;
    s.data = photo(w, h, 3, seed);
    return s;
}

// Flat colours and sharp-edged blocks, like a window capture.
ImageXObject screenshot(int w, int h)
{
    ImageXObject s;
    s.width = w;
    s.height = h;
    s.data = QByteArray(w * h * 3, '\0');
    auto* p = reinterpret_cast<unsigned char*>(s.data.data());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool bar = y < h / 12;
            bool text = (y / 14) % 2 == 0 && y > h / 6 && (x / 9) % 7 != 0 && x > w / 20 && x < w * 3 / 4;
            unsigned char v[3] = {250, 250, 250};
            if (bar)
                v[0] = 40, v[1] = 90, v[2] = 200;
            else if (text)
                v[0] = v[1] = v[2] = 30;
            std::memcpy(p + (static_cast<size_t>(y) * w + x) * 3, v, 3);
        }
    return s;
}

// Every kind of image the quality bar names, over two pages.
struct Gallery {
    std::vector<ImageXObject> images;
    std::vector<Placement> placements;
    std::map<std::string, int> index;
    QByteArray pdf;

    void add(const std::string& name, ImageXObject xobject) {
        index[name] = static_cast<int>(images.size());
        images.push_back(std::move(xobject));
    }
    void place(const std::string& name, int page, double x, double y, double w, double h) {
        placements.push_back(Placement{page, index.at(name), x, y, w, h});
    }
};

Gallery makeGallery(fz_context* ctx)
{
    Gallery g;
    {
        ImageXObject s = rgbPhoto(1600, 1200, 1);
        s.filter = "DCTDecode";
        s.data = jpeg(ctx, s.data, 1600, 1200, 3, 92);
        g.add("jpeg", s);
    }
    {
        ImageXObject s = rgbPhoto(800, 800, 2);
        QByteArray alpha(800 * 800, '\0');
        for (int y = 0; y < 800; y++)
            for (int x = 0; x < 800; x++) {
                double d = std::hypot(x - 400.0, y - 400.0) / 400.0;
                alpha[y * 800 + x] = static_cast<char>(std::clamp(255.0 * (1.2 - d), 0.0, 255.0));
            }
        s.softMask = alpha;
        g.add("pngAlpha", s);
    }
    {
        ImageXObject s;
        s.colorSpace = "DeviceGray";
        s.width = s.height = 1200;
        s.data = photo(1200, 1200, 1, 3);
        g.add("gray", s);
    }
    {
        ImageXObject s;
        s.colorSpace = "DeviceCMYK";
        s.width = 1000;
        s.height = 1000;
        s.data = photo(1000, 1000, 4, 4);
        g.add("cmyk", s);
    }
    {
        ImageXObject s;
        s.colorSpace = "DeviceCMYK";
        s.width = 1000;
        s.height = 800;
        s.filter = "DCTDecode";
        s.data = jpeg(ctx, photo(1000, 800, 4, 5), 1000, 800, 4, 90);
        g.add("cmykJpeg", s);
    }
    {
        ImageXObject s;
        s.colorSpace = "Indexed";
        s.width = s.height = 900;
        QByteArray palette(256 * 3, '\0');
        for (int i = 0; i < 256; i++) {
            palette[i * 3] = static_cast<char>(i);
            palette[i * 3 + 1] = static_cast<char>(255 - i);
            palette[i * 3 + 2] = static_cast<char>((i * 7) & 255);
        }
        s.palette = palette;
        s.data = photo(900, 900, 1, 6);
        g.add("indexed", s);
    }
    {
        ImageXObject s;
        s.colorSpace = "DeviceGray";
        s.bits = 1;
        s.width = s.height = 2400;
        s.data = bilevel(2400, 2400);
        g.add("bilevel", s);
    }
    g.add("twice", rgbPhoto(1200, 900, 7));
    {
        ImageXObject s = rgbPhoto(600, 600, 8);
        // Pre-multiplied against white, as /Matte says.
        QByteArray alpha(600 * 600, '\0');
        auto* c = reinterpret_cast<unsigned char*>(s.data.data());
        for (int i = 0; i < 600 * 600; i++) {
            int a = (i % 600) * 255 / 599;
            alpha[i] = static_cast<char>(a);
            for (int k = 0; k < 3; k++)
                c[i * 3 + k] = static_cast<unsigned char>(255 + (c[i * 3 + k] - 255) * a / 255);
        }
        s.softMask = alpha;
        s.matte = true;
        g.add("matte", s);
    }
    {
        ImageXObject s;
        s.colorSpace = "ICCGray";
        s.width = s.height = 820;
        s.invertDecode = true;
        s.data = photo(820, 820, 1, 9);
        g.add("iccInverted", s);
    }
    g.add("screenshot", screenshot(1000, 700));
    g.add("small", rgbPhoto(10, 10, 10));
    g.add("unplaced", rgbPhoto(300, 300, 11));

    g.place("jpeg", 0, 36, 500, 288, 216);        // 400 ppi
    g.place("pngAlpha", 0, 340, 520, 144, 144);   // 400 ppi
    g.place("gray", 0, 36, 250, 216, 216);        // 400 ppi
    g.place("cmyk", 0, 300, 250, 200, 200);       // 360 ppi
    g.place("cmykJpeg", 0, 36, 40, 250, 200);     // 288 ppi
    g.place("small", 0, 520, 40, 40, 40);
    g.place("screenshot", 0, 340, 400, 180, 126);  // 400 ppi
    g.place("indexed", 1, 36, 520, 216, 216);     // 300 ppi
    g.place("bilevel", 1, 300, 520, 144, 144);    // 1200 ppi
    g.place("twice", 1, 36, 250, 288, 216);       // 300 ppi
    g.place("twice", 1, 350, 300, 72, 54);        // 1200 ppi
    g.place("matte", 1, 36, 40, 180, 180);        // 240 ppi
    g.place("iccInverted", 1, 300, 40, 200, 200); // 295 ppi
    g.pdf = buildPdf(ctx, g.images, g.placements, 2);
    return g;
}

const orvel_image_outcome* outcomeOf(const Reduced& r, const Gallery& g, const QByteArray&, const std::string& name)
{
    // Objects are numbered in the order the fixture added them, masks right
    // before their image; find by size, which is unique in the gallery.
    const ImageXObject& s = g.images[static_cast<size_t>(g.index.at(name))];
    for (const auto& o : r.images)
        if (o.width == s.width && o.height == s.height)
            return &o;
    return nullptr;
}

class ReduceImagesTest : public ::testing::Test {
protected:
    MuContext mu;
};

} // namespace

TEST_F(ReduceImagesTest, LossyPolicyShrinksAndPagesLookTheSame)
{
    fz_context* ctx = mu.get();
    Gallery g = makeGallery(ctx);
    Reduced r = reduce(ctx, g.pdf, policyFor(55));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(pageCount(ctx, r.pdf), 2);
    EXPECT_LT(r.pdf.size(), g.pdf.size() / 3) << g.pdf.size() << " -> " << r.pdf.size();
    for (int page = 0; page < 2; page++) {
        Raster before = renderPage(ctx, g.pdf, page, 100);
        Raster after = renderPage(ctx, r.pdf, page, 100);
        double p = psnr(before, after);
        double shift = meanShift(before, after);
        EXPECT_GE(p, 38.0) << "page " << page;
        EXPECT_LE(shift, 0.5) << "page " << page;
    }
}

TEST_F(ReduceImagesTest, ReportsWhatHappenedToEachImage)
{
    fz_context* ctx = mu.get();
    Gallery g = makeGallery(ctx);
    Reduced r = reduce(ctx, g.pdf, policyFor(55));
    ASSERT_EQ(r.error, "");
    // Soft masks travel with their image and are not listed on their own.
    EXPECT_EQ(r.images.size(), g.images.size());
    struct Expect {
        const char* name;
        const char* action;
        const char* reason;
        const char* encoding;
        const char* color;
    };
    const Expect cases[] = {
        {"jpeg", "downsampled", "", "jpeg", "rgb"},
        {"pngAlpha", "downsampled", "", "raw", "rgb"},
        {"gray", "downsampled", "", "raw", "gray"},
        {"cmyk", "downsampled", "", "raw", "cmyk"},
        {"cmykJpeg", "downsampled", "", "jpeg", "cmyk"},
        {"indexed", "downsampled", "", "raw", "rgb"},
        {"bilevel", "downsampled", "", "raw", "bilevel"},
        {"twice", "downsampled", "", "raw", "rgb"},
        {"matte", "downsampled", "", "raw", "rgb"},
        {"iccInverted", "downsampled", "", "raw", "gray"},
        {"screenshot", "downsampled", "", "raw", "rgb"},
        {"small", "kept", "tooSmall", "raw", "rgb"},
        {"unplaced", "kept", "noPlacement", "raw", "rgb"},
    };
    for (const Expect& e : cases) {
        const orvel_image_outcome* o = outcomeOf(r, g, g.pdf, e.name);
        ASSERT_NE(o, nullptr) << e.name;
        EXPECT_STREQ(o->action, e.action) << e.name;
        EXPECT_STREQ(o->keep_reason, e.reason) << e.name;
        EXPECT_STREQ(o->encoding, e.encoding) << e.name;
        EXPECT_STREQ(o->color, e.color) << e.name;
        if (std::string(e.action) != "kept") {
            EXPECT_LT(o->bytes_after, o->bytes_before) << e.name;
            EXPECT_LT(o->width_after, o->width) << e.name;
        } else {
            EXPECT_EQ(o->bytes_after, o->bytes_before) << e.name;
        }
    }
    const orvel_image_outcome* twice = outcomeOf(r, g, g.pdf, "twice");
    EXPECT_EQ(twice->uses, 2);
    // The larger of the two placements decides: 1200 px over 4 in, and at
    // 2.5 times the cap of 120 ppi it is halved (a whole factor), not cut
    // to 480 px.
    EXPECT_NEAR(twice->ppi_min, 300.0, 0.5);
    EXPECT_EQ(twice->width_after, 600);
    EXPECT_TRUE(outcomeOf(r, g, g.pdf, "pngAlpha")->soft_mask);
    EXPECT_TRUE(outcomeOf(r, g, g.pdf, "indexed")->indexed);
    EXPECT_EQ(outcomeOf(r, g, g.pdf, "bilevel")->bits, 1);
    EXPECT_EQ(outcomeOf(r, g, g.pdf, "bilevel")->width_after, 1200); // 1200 ppi halved, within 1.5 x 480
}

TEST_F(ReduceImagesTest, SafePolicyIsLosslessAndKeepsJpegs)
{
    fz_context* ctx = mu.get();
    Gallery g = makeGallery(ctx);
    Reduced r = reduce(ctx, g.pdf, safePolicy());
    ASSERT_EQ(r.error, "");
    for (const auto& o : r.images) {
        EXPECT_NE(std::string(o.action), "downsampled") << o.object_id;
        EXPECT_EQ(o.width_after, o.width);
        if (std::string(o.encoding) == "jpeg") {
            EXPECT_STREQ(o.keep_reason, "withinResolution");
        }
    }
    for (int page = 0; page < 2; page++) {
        Raster before = renderPage(ctx, g.pdf, page, 100);
        Raster after = renderPage(ctx, r.pdf, page, 100);
        EXPECT_GE(psnr(before, after), 99.0) << "page " << page; // identical
    }
}

TEST_F(ReduceImagesTest, JpegAtOrBelowTargetQualityIsAlreadyOptimal)
{
    fz_context* ctx = mu.get();
    ImageXObject s = rgbPhoto(800, 600, 1);
    s.filter = "DCTDecode";
    s.data = jpeg(ctx, s.data, 800, 600, 3, 50);
    ImageXObject high = rgbPhoto(640, 480, 2);
    high.filter = "DCTDecode";
    high.data = jpeg(ctx, high.data, 640, 480, 3, 95);
    // 800 px over 8 in = 100 ppi and 640 px over 6 in: within 120 x 1.5.
    QByteArray pdf = buildPdf(ctx, {s, high}, {{0, 0, 0, 0, 576, 432}, {0, 1, 0, 400, 432, 324}}, 1);
    Reduced r = reduce(ctx, pdf, policyFor(55));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 2u);
    for (const auto& o : r.images) {
        if (o.width == 800)
            EXPECT_STREQ(o.keep_reason, "alreadyOptimal");
        else
            EXPECT_STREQ(o.action, "recompressed");
    }
    EXPECT_GE(psnr(renderPage(ctx, pdf, 0, 72), renderPage(ctx, r.pdf, 0, 72)), 32.0);
}

TEST_F(ReduceImagesTest, UnsupportedKindsAreKeptWithTheirReason)
{
    fz_context* ctx = mu.get();
    ImageXObject mask;
    mask.imageMask = true;
    mask.width = mask.height = 400;
    mask.data = bilevel(400, 400);
    ImageXObject lab = rgbPhoto(400, 400, 3);
    lab.colorSpace = "Lab";
    ImageXObject ccitt = rgbPhoto(400, 400, 4);
    ccitt.filter = "";
    QByteArray pdf = buildPdf(ctx, {mask, lab}, {{0, 0, 0, 0, 36, 36}, {0, 1, 100, 100, 36, 36}}, 1);
    Reduced r = reduce(ctx, pdf, policyFor(40));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_STREQ(r.images[0].keep_reason, "unsupportedStencilMask");
    EXPECT_STREQ(r.images[0].color, "bilevel");
    EXPECT_STREQ(r.images[1].keep_reason, "unsupportedColor");
    EXPECT_STREQ(r.images[1].color, "other");
}

// JPEG 2000 data of the samples, written by ImageMagick (OpenJPEG); empty
// when it is not installed.
QByteArray jpx(const QByteArray& rgb, int w, int h)
{
    QTemporaryDir dir;
    QFile ppm(dir.filePath("in.ppm"));
    if (!ppm.open(QIODevice::WriteOnly))
        return {};
    ppm.write("P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n" + rgb);
    ppm.close();
    QProcess convert;
    convert.start("convert", {ppm.fileName(), "-quality", "90", dir.filePath("out.jp2")});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
        return {};
    QFile out(dir.filePath("out.jp2"));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

TEST_F(ReduceImagesTest, JpegTwoThousandIsDecodedAndReduced)
{
    fz_context* ctx = mu.get();
    ImageXObject photoJpx = rgbPhoto(800, 800, 5);
    photoJpx.filter = "JPXDecode";
    photoJpx.data = jpx(photoJpx.data, 800, 800);
    if (photoJpx.data.isEmpty())
        GTEST_SKIP() << "ImageMagick with JPEG 2000 is not installed (tools/setup)";
    // 800 px over 3 in: 267 ppi, over the policy's 120.
    QByteArray pdf = buildPdf(ctx, {photoJpx}, {{0, 0, 36, 36, 216, 216}}, 1);
    Reduced r = reduce(ctx, pdf, policyFor(55));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_STREQ(r.images[0].action, "downsampled");
    EXPECT_STREQ(r.images[0].encoding, "jpx");
    EXPECT_LT(r.pdf.size(), pdf.size() * 2 / 3) << pdf.size() << " -> " << r.pdf.size();
    for (double dpi : {100.0, 150.0}) {
        Raster before = renderPage(ctx, pdf, 0, dpi);
        Raster after = renderPage(ctx, r.pdf, 0, dpi);
        EXPECT_GE(psnr(before, after), 36.0) << dpi;
        EXPECT_LE(meanShift(before, after), 0.5) << dpi;
    }
}

// A JPEG 2000 image that MuPDF cannot decode (other readers show its page
// without it) is kept as it is, on a page of its own or beside another
// image, and the images that decode are still reduced.
TEST_F(ReduceImagesTest, AnImageThatDoesNotDecodeIsKeptAndTheOthersReduced)
{
    fz_context* ctx = mu.get();
    ImageXObject broken;
    broken.width = broken.height = 64;
    broken.filter = "JPXDecode";
    broken.data = QByteArray(256, char(0x5a));
    QByteArray pdf = buildPdf(ctx, {rgbPhoto(1600, 1200, 1), broken},
        {{0, 0, 36, 36, 216, 162}, {0, 1, 300, 300, 100, 100}, {1, 1, 36, 36, 100, 100}}, 2);
    Reduced r = reduce(ctx, pdf, policyFor(55));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 2u);
    for (const auto& o : r.images) {
        if (std::strcmp(o.encoding, "jpx") == 0) {
            EXPECT_STREQ(o.action, "kept");
            EXPECT_STREQ(o.keep_reason, "unsupportedJpx");
        } else {
            EXPECT_STREQ(o.action, "downsampled");
        }
    }
    EXPECT_LT(r.pdf.size(), pdf.size() / 2) << pdf.size() << " -> " << r.pdf.size();
    EXPECT_TRUE(r.pdf.contains("/JPXDecode"));
}

TEST_F(ReduceImagesTest, AbortFlagStopsTheReduction)
{
    fz_context* ctx = mu.get();
    QByteArray pdf = buildPdf(ctx, {rgbPhoto(400, 400, 1)}, {{0, 0, 0, 0, 72, 72}}, 1);
    volatile int abort = 1;
    orvel_image_policy policy = policyFor(55);
    orvel_image_report report{nullptr, 0};
    int code = 0;
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    fz_try(ctx) orvel_reduce_images(ctx, doc, &policy, &abort, &report);
    fz_catch(ctx) code = fz_caught(ctx);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    EXPECT_EQ(code, FZ_ERROR_ABORT);
    EXPECT_EQ(report.count, 0);
}

TEST_F(ReduceImagesTest, EachKindLooksTheSameOnItsOwn)
{
    fz_context* ctx = mu.get();
    Gallery g = makeGallery(ctx);
    for (const auto& [name, index] : g.index) {
        std::vector<Placement> places;
        for (Placement p : g.placements)
            if (p.image == index) {
                p.page = 0;
                p.image = 0;
                places.push_back(p);
            }
        if (places.empty())
            continue;
        QByteArray pdf = buildPdf(ctx, {g.images[static_cast<size_t>(index)]}, places, 1);
        Reduced r = reduce(ctx, pdf, policyFor(55));
        ASSERT_EQ(r.error, "") << name;
        for (double dpi : {100.0, 150.0}) {
            Raster before = renderPage(ctx, pdf, 0, dpi);
            Raster after = renderPage(ctx, r.pdf, 0, dpi);
            EXPECT_GE(psnr(before, after), 36.0) << name << " at " << dpi;
            EXPECT_LE(meanShift(before, after), 0.5) << name << " at " << dpi;
        }
    }
}

TEST_F(ReduceImagesTest, GraphicsWithinResolutionStayLossless)
{
    fz_context* ctx = mu.get();
    // 1000 px over 8 in: 125 ppi, within 120 x 1.5, so only re-encoding could
    // happen, and JPEG would blur the edges.
    QByteArray pdf = buildPdf(ctx, {screenshot(1000, 700)}, {{0, 0, 0, 100, 576, 403.2}}, 1);
    Reduced r = reduce(ctx, pdf, policyFor(55));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_STREQ(r.images[0].action, "kept");
    EXPECT_STREQ(r.images[0].keep_reason, "belowMinSavings");
    EXPECT_GE(psnr(renderPage(ctx, pdf, 0, 150), renderPage(ctx, r.pdf, 0, 150)), 99.0);
}

// A photo on a plain white ground, as a product shot or a print scanned
// with its margins: more than half its pixels equal their neighbours.
ImageXObject photoOnWhite(int w, int h, int seed)
{
    ImageXObject s = rgbPhoto(w, h, seed);
    auto* p = reinterpret_cast<unsigned char*>(s.data.data());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double dx = (x - w / 2.0) / (w * 0.3), dy = (y - h / 2.0) / (h * 0.3);
            if (dx * dx + dy * dy > 1)
                std::memset(p + (static_cast<size_t>(y) * w + x) * 3, 255, 3);
        }
    return s;
}

// A bar chart of six flat colours on white.
ImageXObject barChart(int w, int h)
{
    ImageXObject s;
    s.width = w;
    s.height = h;
    s.data = QByteArray(w * h * 3, char(255));
    const unsigned char colours[6][3] = {{200, 30, 30},  {30, 160, 60},  {30, 60, 200},
                                         {220, 180, 20}, {120, 40, 160}, {20, 20, 20}};
    auto* p = reinterpret_cast<unsigned char*>(s.data.data());
    for (int bar = 0; bar < 6; bar++) {
        const int x0 = w / 14 + bar * w * 2 / 14, top = h - h * (bar + 2) / 9;
        for (int y = top; y < h - 4; y++)
            for (int x = x0; x < x0 + w / 10; x++)
                std::memcpy(p + (static_cast<size_t>(y) * w + x) * 3, colours[bar], 3);
    }
    return s;
}

// A lossless colour picture becomes JPEG where it is photographic, plain
// ground or not; screenshots and charts of a few flat colours stay
// lossless. Within the resolution (125 ppi against 120 x 1.5) and above it.
TEST_F(ReduceImagesTest, PhotographicLosslessPicturesBecomeJpeg)
{
    fz_context* ctx = mu.get();
    const struct {
        const char* name;
        ImageXObject image;
        bool jpeg;
    } cases[] = {
        {"photo", rgbPhoto(1000, 700, 21), true},
        {"photo on white", photoOnWhite(1000, 700, 22), true},
        {"screenshot", screenshot(1000, 700), false},
        {"bar chart", barChart(1000, 700), false},
    };
    for (const auto& c : cases) {
        for (double width : {576.0, 288.0}) {
            SCOPED_TRACE(std::string(c.name) + (width > 300 ? ", within resolution" : ", downsampled"));
            QByteArray pdf = buildPdf(ctx, {c.image}, {{0, 0, 0, 100, width, width * 0.7}}, 1);
            Reduced r = reduce(ctx, pdf, policyFor(60));
            ASSERT_EQ(r.error, "");
            ASSERT_EQ(r.images.size(), 1u);
            EXPECT_EQ(r.pdf.contains("/DCTDecode"), c.jpeg) << r.images[0].action << " " << r.images[0].keep_reason;
            if (c.jpeg)
                EXPECT_LT(r.images[0].bytes_after, r.images[0].bytes_before / 4);
            else
                EXPECT_GE(psnr(renderPage(ctx, pdf, 0, 100), renderPage(ctx, r.pdf, 0, 100)), 40.0);
        }
    }
}

// Downsampling is by a whole factor, each new pixel the mean of a block:
// above the threshold of the cap (120 x 1.5) the factor whose result stays
// within it, below twice the cap the factor 2, whose result stays within
// the threshold under the cap; a striped cover at 200 ppi then keeps its
// stripes as the strongest level's factor does.
TEST_F(ReduceImagesTest, DownsamplingIsByWholeFactors)
{
    fz_context* ctx = mu.get();
    const struct {
        int pixels; // wide over 5 inches, half as high
        int after, afterHeight;
    } cases[] = {{1000, 500, 250}, {950, 475, 238},  {1250, 625, 313},
                 {1500, 750, 375}, {2000, 667, 333}, {3000, 600, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels / 5);
        QByteArray pdf = buildPdf(ctx, {rgbPhoto(c.pixels, c.pixels / 2, 3)}, {{0, 0, 0, 100, 360, 180}}, 1);
        Reduced r = reduce(ctx, pdf, policyFor(60));
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_STREQ(r.images[0].action, "downsampled");
        EXPECT_EQ(r.images[0].width_after, c.after);
        EXPECT_EQ(r.images[0].height_after, c.afterHeight);
    }
}

TEST_F(ReduceImagesTest, CmykCanBecomeRgbWithoutChangingItsLook)
{
    fz_context* ctx = mu.get();
    ImageXObject s;
    s.colorSpace = "DeviceCMYK";
    s.width = s.height = 600;
    s.data = photo(600, 600, 4, 12);
    QByteArray pdf = buildPdf(ctx, {s}, {{0, 0, 100, 100, 144, 144}}, 1); // 300 ppi
    orvel_image_policy policy = policyFor(55);
    policy.convert_cmyk_to_rgb = 1;
    Reduced r = reduce(ctx, pdf, policy);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_STREQ(r.images[0].color, "cmyk");
    EXPECT_STREQ(r.images[0].action, "downsampled");
    EXPECT_TRUE(r.pdf.contains("/DeviceRGB"));
    Raster before = renderPage(ctx, pdf, 0, 100);
    Raster after = renderPage(ctx, r.pdf, 0, 100);
    EXPECT_GE(psnr(before, after), 36.0);
    EXPECT_LE(meanShift(before, after), 0.5);
}

// A 300 ppi grey scan of text at the default quality (cap 120 ppi): halved
// to 150 ppi, its page drawn at 100 dpi stays as close to the input's as
// Ghostscript's /ebook copy (46 dB); cut to 120 ppi it fell to 34 dB.
TEST_F(ReduceImagesTest, ScannedTextKeepsItsEdgesAtTheDefaultQuality)
{
    fz_context* ctx = mu.get();
    const int w = 2550, h = 3300;
    QByteArray scan(w * h, '\0');
    uint32_t state = 977;
    for (int i = 0; i < w * h; ++i) {
        state = state * 1664525u + 1013904223u;
        scan[i] = char(236 + int(state >> 29));
    }
    for (int line = 0; line < 44; ++line) {
        for (int x = 300; x < 2250;) {
            state = state * 1664525u + 1013904223u;
            const int word = std::min(40 + int(state >> 25), 2250 - x);
            for (int y = 300 + line * 62; y < 334 + line * 62; ++y)
                std::memset(scan.data() + qsizetype(y) * w + x, 40, size_t(word));
            x += word + 22;
        }
    }
    ImageXObject image;
    image.colorSpace = "DeviceGray";
    image.width = w;
    image.height = h;
    image.data = scan;
    const QByteArray input = buildPdf(ctx, {image}, {{0, 0, 0, 0, 612, 792}}, 1);
    const Reduced r = reduce(ctx, input, policyFor(60));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_EQ(r.images[0].width_after, w / 2);
    EXPECT_LT(r.pdf.size(), input.size() / 2);
    EXPECT_GE(psnr(renderPage(ctx, input, 0, 100), renderPage(ctx, r.pdf, 0, 100)), 45.0);
}

// Lossless repacks of more images than are deflated at once, compressible
// ones between ones of noise that deflate cannot shorten: each is reported
// for its own object, a repacked one stores the length reported and every
// image keeps its samples.
TEST_F(ReduceImagesTest, LosslessRepacksOfManyImagesEachKeepTheirOwnSamples)
{
    fz_context* ctx = mu.get();
    std::vector<ImageXObject> images;
    std::vector<Placement> placements;
    std::map<int, bool> shrinks; // by width, unique per image
    for (int i = 0; i < 9; i++) {
        ImageXObject s;
        s.width = 300 + i;
        s.height = 200;
        s.filter = "";
        const bool noise = i % 3 == 1;
        if (noise) {
            s.data = QByteArray(s.width * s.height * 3, '\0');
            uint32_t state = 2654435761u * uint32_t(i + 1);
            for (char& c : s.data) {
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
            }
        } else {
            s.data = photo(s.width, s.height, 3, i);
        }
        shrinks[s.width] = !noise;
        placements.push_back(Placement{i / 3, i, 36.0 + (i % 3) * 180, 300, 150, 100});
        images.push_back(s);
    }
    const QByteArray pdf = buildPdf(ctx, images, placements, 3);
    const orvel_image_policy policy = safePolicy();
    orvel_image_report report{nullptr, 0};
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    // Stored without a filter, as the fixture's save would not leave them.
    for (int num = 1; num < pdf_xref_len(ctx, doc); num++) {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
        if (pdf_is_stream(ctx, ref) && pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            fz_buffer* data = pdf_load_stream(ctx, ref);
            pdf_update_stream(ctx, doc, ref, data, 0);
            fz_drop_buffer(ctx, data);
        }
        pdf_drop_obj(ctx, ref);
    }
    int failed = 0;
    fz_try(ctx) orvel_reduce_images(ctx, doc, &policy, nullptr, &report);
    fz_catch(ctx) failed = 1;
    ASSERT_EQ(failed, 0);
    ASSERT_EQ(report.count, 9);
    for (int k = 0; k < report.count; k++) {
        const orvel_image_outcome& o = report.items[k];
        ASSERT_EQ(shrinks.count(o.width), 1u) << o.object_id;
        SCOPED_TRACE(o.width);
        const ImageXObject& s = images[static_cast<size_t>(o.width - 300)];
        pdf_obj* ref = pdf_new_indirect(ctx, doc, o.object_id, 0);
        fz_buffer* raw = pdf_load_raw_stream(ctx, ref);
        fz_buffer* data = pdf_load_stream(ctx, ref);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data->data), qsizetype(data->len)), s.data);
        if (shrinks.at(o.width)) {
            EXPECT_STREQ(o.action, "recompressed");
            EXPECT_EQ(o.bytes_after, int64_t(raw->len));
            EXPECT_LT(o.bytes_after, o.bytes_before);
            EXPECT_TRUE(pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
        } else {
            EXPECT_STREQ(o.action, "kept");
            EXPECT_STREQ(o.keep_reason, "belowMinSavings");
            EXPECT_EQ(int64_t(raw->len), o.bytes_before);
            EXPECT_EQ(pdf_dict_get(ctx, ref, PDF_NAME(Filter)), nullptr);
        }
        fz_drop_buffer(ctx, raw);
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, ref);
    }
    orvel_drop_image_report(ctx, &report);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
}

namespace {

// JPEG 2000 data of grey (n 1) or RGB (n 3) samples, written by ImageMagick;
// empty when it is not installed.
QByteArray jpxOf(const QByteArray& samples, int w, int h, int n, int quality = 90)
{
    QTemporaryDir dir;
    QFile pnm(dir.filePath(n == 1 ? "in.pgm" : "in.ppm"));
    if (!pnm.open(QIODevice::WriteOnly))
        return {};
    pnm.write((n == 1 ? "P5\n" : "P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n" + samples);
    pnm.close();
    QProcess convert;
    convert.start("convert", {pnm.fileName(), "-quality", QString::number(quality), dir.filePath("out.jp2")});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
        return {};
    QFile out(dir.filePath("out.jp2"));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

// Smooth samples: n components of bits (8 or 16) each, big-endian.
QByteArray smoothSamples(int w, int h, int n, int bits)
{
    QByteArray out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < n; ++k) {
                const int v = (x * 255 / w + y * 128 / h + k * 70) % 256;
                out += char(v);
                if (bits == 16)
                    out += char(v ^ 0x5a);
            }
    return out;
}

// Palette indices from 0 to hival in blocks, or in a fine pattern that
// JPEG 2000 keeps losslessly only in many bytes.
QByteArray indexSamples(int w, int h, int hival, bool fine)
{
    QByteArray out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out += char((fine ? (x * 7) ^ (y * 13) : x * 8 / w + y * 8 / h) % (hival + 1));
    return out;
}

// hival + 1 colours of n components, as a hex string.
QByteArray paletteOf(int n, int hival)
{
    QByteArray bytes;
    for (int i = 0; i <= hival; ++i)
        for (int k = 0; k < n; ++k)
            bytes += char((i * 255 / hival + k * 85) % 256);
    return "<" + bytes.toHex() + ">";
}

// An ICC profile stream of n components: Ghostscript's default profile, or
// where it is missing bytes no reader takes, so that it draws with its
// alternate.
QByteArray iccStream(int n)
{
    const char* file = n == 1 ? "default_gray.icc" : n == 3 ? "default_rgb.icc" : "default_cmyk.icc";
    const char* alternate = n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    QFile profile(QStringLiteral("/usr/share/color/icc/ghostscript/") + file);
    const QByteArray bytes = profile.open(QIODevice::ReadOnly) ? profile.readAll() : QByteArray(200, 'x');
    return engine_test::streamObject("/N " + QByteArray::number(n) + " /Alternate " + alternate, bytes);
}

// The samples each image of the page's resources (and its soft mask)
// decodes to against those its colour space, size and depth call for;
// JPEG 2000 data is left to its decoder.
void expectSamplesFitTheirSpace(fz_context* ctx, const QByteArray& pdf)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    pdf_obj* image = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/XObject/Im");
    for (pdf_obj* obj : {image, pdf_dict_get(ctx, image, PDF_NAME(SMask))}) {
        if (!pdf_is_stream(ctx, obj) || pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Filter)), PDF_NAME(JPXDecode)))
            continue;
        fz_colorspace* cs = pdf_load_colorspace(ctx, pdf_dict_get(ctx, obj, PDF_NAME(ColorSpace)));
        const uint64_t w = uint64_t(pdf_dict_get_int(ctx, obj, PDF_NAME(Width)));
        const uint64_t h = uint64_t(pdf_dict_get_int(ctx, obj, PDF_NAME(Height)));
        const uint64_t bits = uint64_t(pdf_dict_get_int(ctx, obj, PDF_NAME(BitsPerComponent)));
        fz_buffer* decoded = pdf_load_stream(ctx, obj);
        EXPECT_EQ(uint64_t(decoded->len), (w * uint64_t(fz_colorspace_n(ctx, cs)) * bits + 7) / 8 * h)
            << pdf_to_num(ctx, obj) << " " << w << "x" << h << " " << fz_colorspace_name(ctx, cs);
        fz_drop_buffer(ctx, decoded);
        fz_drop_colorspace(ctx, cs);
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
}

} // namespace

// Every picture the reduction writes decodes to the samples its colour space
// and size call for, and draws as before in MuPDF and in poppler: indexed
// over each base (an indexed JPEG 2000 picture's indices become its base's
// colours), ICC spaces of 1, 3 and 4 components, JPEG 2000 with and
// without a colour space of its own, 16 bits, a soft mask and a Decode
// array; separation and DeviceN pictures are kept.
TEST_F(ReduceImagesTest, EveryPictureWrittenDecodesToItsColourSpacesSamples)
{
    fz_context* ctx = mu.get();
    constexpr int kSide = 400;
    const QByteArray gray = smoothSamples(kSide, kSide, 1, 8), rgb = smoothSamples(kSide, kSide, 3, 8);
    const QByteArray indices = indexSamples(kSide, kSide, 15, false);
    const QByteArray jpxRgb = jpxOf(rgb, kSide, kSide, 3);
    const QByteArray jpxIndices = jpxOf(indexSamples(kSide, kSide, 15, true), kSide, kSide, 1, 100);
    if (jpxRgb.isEmpty() || jpxIndices.isEmpty())
        GTEST_SKIP() << "ImageMagick with JPEG 2000 is not installed (tools/setup)";
    const QByteArray icc1 = iccStream(1), icc3 = iccStream(3), icc4 = iccStream(4);
    const QByteArray tint =
        engine_test::streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 0 }");
    const struct {
        const char* name;
        QByteArray space; // objects 6 to 9 are the profiles and the tint function
        QByteArray data;
        QByteArray extra; // more of the image's dictionary
        bool changes;
    } cases[] = {
        {"indexed over DeviceGray", "[/Indexed /DeviceGray 15 " + paletteOf(1, 15) + "]", indices,
         "/BitsPerComponent 8", true},
        {"indexed over DeviceRGB", "[/Indexed /DeviceRGB 15 " + paletteOf(3, 15) + "]", indices, "/BitsPerComponent 8",
         true},
        {"indexed over DeviceCMYK", "[/Indexed /DeviceCMYK 15 " + paletteOf(4, 15) + "]", indices,
         "/BitsPerComponent 8", true},
        {"indexed over ICCBased 3", "[/Indexed [/ICCBased 7 0 R] 15 " + paletteOf(3, 15) + "]", indices,
         "/BitsPerComponent 8", true},
        {"ICCBased 1", "[/ICCBased 6 0 R]", gray, "/BitsPerComponent 8", true},
        {"ICCBased 3", "[/ICCBased 7 0 R]", rgb, "/BitsPerComponent 8", true},
        {"ICCBased 4", "[/ICCBased 8 0 R]", smoothSamples(kSide, kSide, 4, 8), "/BitsPerComponent 8", true},
        {"separation",
         "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0]"
         " /N 1 >>]",
         gray, "/BitsPerComponent 8", false},
        {"DeviceN", "[/DeviceN [/A /B] /DeviceCMYK 9 0 R]", smoothSamples(kSide, kSide, 2, 8), "/BitsPerComponent 8",
         false},
        {"JPEG 2000 with its own colour space", "", jpxRgb, "/Filter /JPXDecode", true},
        {"JPEG 2000 under DeviceRGB", "/DeviceRGB", jpxRgb, "/Filter /JPXDecode", true},
        {"indexed JPEG 2000", "[/Indexed [/ICCBased 7 0 R] 15 " + paletteOf(3, 15) + "]", jpxIndices,
         "/Filter /JPXDecode", true},
        {"16 bits", "/DeviceRGB", smoothSamples(kSide, kSide, 3, 16), "/BitsPerComponent 16", true},
        {"a soft mask", "/DeviceRGB", rgb, "/BitsPerComponent 8 /SMask 10 0 R", true},
        {"a Decode array", "/DeviceGray", gray, "/BitsPerComponent 8 /Decode [1 0]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray dict = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(kSide) + " /Height "
            + QByteArray::number(kSide) + (c.space.isEmpty() ? QByteArray() : " /ColorSpace " + c.space) + " "
            + c.extra;
        // 400 pixels over an inch: 400 ppi, well over the policy's 120.
        const QByteArray pdf = engine_test::makePdfObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 92 92] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R"
            " >> >> >>",
            engine_test::streamObject("", "q 72 0 0 72 10 10 cm /Im Do Q"),
            engine_test::streamObject(dict, c.data),
            icc1,
            icc3,
            icc4,
            tint,
            engine_test::streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(kSide) + " /Height "
                                          + QByteArray::number(kSide) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                      smoothSamples(kSide, kSide, 1, 8)),
        });
        Reduced r = reduce(ctx, pdf, policyFor(55));
        ASSERT_EQ(r.error, "");
        const auto image = std::find_if(r.images.begin(), r.images.end(),
                                        [](const orvel_image_outcome& o) { return o.object_id == 5; });
        ASSERT_NE(image, r.images.end());
        EXPECT_EQ(std::strcmp(image->action, "kept") != 0, c.changes) << image->action << " " << image->keep_reason;
        expectSamplesFitTheirSpace(ctx, r.pdf);
        EXPECT_LE(meanShift(renderPage(ctx, pdf, 0, 72), renderPage(ctx, r.pdf, 0, 72)), 2.0);
        EXPECT_LE(meanShift(popplerRender(pdf, 0, 72), popplerRender(r.pdf, 0, 72)), 2.0);
    }
}
