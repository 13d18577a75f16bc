// The compress tool's quality slider (30 to 95 in steps of 5) through the
// engine's real compressing save: a higher quality never draws the page
// further from the original, wherever its resolution steps (96, 110, 120,
// 150 and 200 ppi) fall against images placed between them.
#include "engine_harness.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace convert_test;

namespace {

// The image policy the compress tool asks for at quality q.
double ppiFor(int q)
{
    // Upper bounds are inclusive, so on the slider's steps of 5 the resolution rises at 40, 55, 75
    // and 90; quality 50 still gets 110 ppi and 55 gets 120.
    return q < 40 ? 96 : q <= 50 ? 110 : q <= 70 ? 120 : q <= 85 ? 150 : 200;
}

// Opens the PDF in a new engine, reduces its images, saves and disposes of the editor. An error
// reply is a non-fatal failure, so the function still returns what the sink received, possibly
// nothing, and the caller has to check for empty data.
QByteArray compressedAt(const QByteArray& pdf, int q)
{
    using namespace engine_test;
    Engine engine;
    int64_t lane = engine.spawn();
    Source src{pdf};
    QVariantMap opened = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), {&src}, {}, {0});
    const int64_t editor = opened.value("handleId").toLongLong();
    const double r = ppiFor(q);
    // With the threshold of 1.5, quality 30 tolerates up to 96 x 1.5 = 144 ppi, so an image at 140
    // keeps its pixels while one at 170 is over.
    QVariantMap reduced = engine.run(lane,
        Request("editorMutate").i("handleId", editor).s("editOp", "reduceImages").d("colorPpi", r).d("grayPpi", r)
            .d("monoPpi", 4 * r).d("downsampleThreshold", 1.5).i("jpegQuality", q).b("allowLossy", true)
            .b("convertCmykToRgb", false).i("minPixels", 16).d("minSavings", 0).s("chroma", "full")
            .b("recompressJpeg", true).bytes());
    EXPECT_FALSE(reduced.contains("error")) << reduced.value("error").toString().toStdString();
    Sink out;
    QVariantMap saved = engine.run(lane, saveRequest(editor, 0).bytes(), {}, {&out});
    EXPECT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
    engine.run(lane, Request("editorDispose").i("handleId", editor).bytes());
    return out.data;
}

} // namespace

TEST(QualityLadderTest, AHigherQualityNeverDrawsThePageWorse)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    constexpr int kSide = 320;
    const QByteArray rgb = photo(kSide, kSide, 3, 11), grey = photo(kSide, kSide, 1, 12);
    auto image = [](const char* space, const char* filter, QByteArray data) {
        ImageXObject x;
        x.colorSpace = space;
        x.width = x.height = kSide;
        x.filter = filter;
        x.data = std::move(data);
        return x;
    };
    // The order matters: placements refer to these images by index.
    const std::vector<ImageXObject> images{
        image("DeviceRGB", "DCTDecode", jpeg(ctx, rgb, kSide, kSide, 3, 92)),
        image("DeviceRGB", "DCTDecode", jpeg(ctx, photo(kSide, kSide, 3, 13), kSide, kSide, 3, 80)),
        image("DeviceRGB", "FlateDecode", photo(kSide, kSide, 3, 14)),
        image("DeviceGray", "FlateDecode", grey),
    };
    // Placed at ppi between the slider's resolution steps, and beyond them.
    const double ppis[] = {140, 170, 230, 320};
    std::vector<Placement> placements;
    double y = 20;
    for (int i = 0; i < 4; ++i) {
        const double side = kSide * 72.0 / ppis[i];
        placements.push_back({0, i, 20, y, side, side});
        // The second column shifts the images by one, so each is drawn at two sizes. The larger
        // drawing decides the reduction, which makes the deciding densities 140, 140, 170 and 230
        // ppi for images 0 to 3.
        placements.push_back({0, (i + 1) % 4, 320, y, side, side});
        y += side + 10;
    }
    const QByteArray input = buildPdf(ctx, images, placements, 1);
    const Raster original = renderPage(ctx, input, 0, 100);
    // Starting from 0 lets the first quality pass, as it has no predecessor.
    double last = 0;
    int lastQ = 0;
    for (int q = 30; q <= 95; q += 5) {
        const QByteArray output = compressedAt(input, q);
        ASSERT_FALSE(output.isEmpty()) << q;
        const double now = psnr(original, renderPage(ctx, output, 0, 100));
        // The slack of 0.05 dB absorbs tiny dips: after 40.00 dB, 39.96 passes and 39.94 fails.
        EXPECT_GE(now + 0.05, last) << "quality " << q << " draws at " << now << " dB, quality " << lastQ << " at "
                                    << last << " dB";
        last = now;
        lastQ = q;
    }
}
