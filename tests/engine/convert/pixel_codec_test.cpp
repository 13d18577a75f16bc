// The pixel work of image reduction judged by its results: the tone of a
// resampled image, and flat tones through the JPEG encoder, decoded again by
// MuPDF as a viewer decodes them.
#include "pdf_fixture.h"

#include "convert/pixel_codec.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace convert_test;

namespace {

// The samples of a JPEG as MuPDF decodes them; empty when it fails.
std::vector<unsigned char> decode(fz_context* ctx, fz_buffer* jpeg)
{
    std::vector<unsigned char> d;
    fz_image* image = nullptr;
    fz_pixmap* pix = nullptr;
    fz_var(image);
    fz_var(pix);
    fz_try(ctx)
    {
        image = fz_new_image_from_buffer(ctx, jpeg);
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        for (int y = 0; y < pix->h; ++y) {
            const unsigned char* row = pix->samples + size_t(y) * size_t(pix->stride);
            d.insert(d.end(), row, row + size_t(pix->w) * size_t(pix->n));
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) d.clear();
    return d;
}

// The encoders: the reduction's, with full-resolution colour (the
// compression's policy) or 4:2:0, and the one-pass one of page answers.
enum class Encoder { full, subsampled, onePass };

// The samples through an encoder and back; empty when either step failed.
std::vector<unsigned char> throughJpeg(fz_context* ctx, const std::vector<unsigned char>& samples, int w, int h, int n,
                                       int quality, Encoder encoder)
{
    fz_buffer* jpeg = nullptr;
    fz_var(jpeg);
    fz_try(ctx) jpeg = encoder == Encoder::onePass
        ? orvel_encode_jpeg_one_pass(ctx, samples.data(), w, h, n, w * n, quality)
        : orvel_encode_jpeg(ctx, samples.data(), w, h, n, w * n, quality, encoder == Encoder::full);
    fz_catch(ctx) return {};
    std::vector<unsigned char> d = decode(ctx, jpeg);
    fz_drop_buffer(ctx, jpeg);
    return d;
}

double mean(const std::vector<unsigned char>& samples)
{
    double sum = 0;
    for (unsigned char s : samples)
        sum += s;
    return samples.empty() ? 0 : sum / double(samples.size());
}

} // namespace

// A halved 300 ppi scan, a strip halved one way, and factors without exact
// halves keep the image's tone: the mean of two or four samples that ends
// in .5 went up every time, a quarter of a halved scan's pixels, which
// lightened the whole picture by an eighth of a level.
TEST(PixelCodecTest, ResamplingKeepsTheToneOfTheImage)
{
    struct Case {
        int sw, sh, dw, dh, n;
    };
    const Case cases[] = {
        {512, 512, 256, 256, 1}, {512, 512, 256, 256, 3}, {512, 256, 256, 256, 1},
        {480, 480, 320, 320, 1}, {513, 513, 171, 171, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x"
                     + std::to_string(c.dh) + ", " + std::to_string(c.n) + " channels");
        // Paper with sensor noise, as a scanner writes it.
        std::vector<unsigned char> src(size_t(c.sw) * size_t(c.sh) * size_t(c.n));
        uint32_t state = 977;
        for (unsigned char& s : src) {
            state = state * 1664525u + 1013904223u;
            s = static_cast<unsigned char>(236 + int(state >> 29));
        }
        std::vector<unsigned char> dst(size_t(c.dw) * size_t(c.dh) * size_t(c.n));
        orvel_resample_area(src.data(), c.sw, c.sh, c.sw * c.n, c.n, dst.data(), c.dw, c.dh, c.dw * c.n);
        EXPECT_NEAR(mean(dst), mean(src), 0.02);
    }
}

// A flat grey or colour area, such as a scan's paper, comes back from the
// JPEG at its own tone at every quality of the slider, in every encoder: a
// block's mean was rounded to the quality's step (13 eighths of a level at
// 60, 27 at 30), which moved whole areas by a level or more.
TEST(PixelCodecTest, FlatTonesComeBackAtEveryQuality)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const int w = 24, h = 16;
    for (int quality : {30, 45, 60, 75}) {
        for (Encoder encoder : {Encoder::full, Encoder::subsampled, Encoder::onePass}) {
            for (int n : {1, 3}) {
                std::string moved; // the levels that came back otherwise
                for (int level = 0; level < 256; ++level) {
                    const unsigned char tone[3] = {static_cast<unsigned char>(level),
                                                   static_cast<unsigned char>(255 - level),
                                                   static_cast<unsigned char>((level * 7 + 40) % 256)};
                    std::vector<unsigned char> samples(size_t(w) * h * size_t(n));
                    for (size_t i = 0; i < samples.size(); ++i)
                        samples[i] = tone[i % size_t(n)];
                    const std::vector<unsigned char> d = throughJpeg(ctx, samples, w, h, n, quality, encoder);
                    ASSERT_EQ(d.size(), samples.size());
                    // Grey comes back exactly; colour within the level its
                    // conversion to YCbCr and back rounds away.
                    int worst = 0;
                    for (size_t i = 0; i < samples.size(); ++i)
                        worst = std::max(worst, std::abs(int(d[i]) - int(samples[i])));
                    if (worst > (n == 1 ? 0 : 1))
                        moved += " " + std::to_string(level) + " (by " + std::to_string(worst) + ")";
                }
                EXPECT_EQ(moved, "") << "quality " << quality << ", encoder " << int(encoder) << ", " << n
                                     << " channels";
            }
        }
    }
}
