// The preview pane's render memo over the real PDF service and engine.
#include "ui/kit/page_render_cache.h"

#include "pdf_service_fixture.h"

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class PageRenderCacheTest : public orvel::testing::PdfServiceTest {};

} // namespace

TEST_F(PageRenderCacheTest, TwoRendersAtOnceAndTheNewestRequestFirst)
{
    // Every other page: no two waiting pages are neighbours, so each renders alone.
    const QString file = writePdf("twenty.pdf", 20);
    PageRenderCache cache(pdf.get());
    QStringList started, order;
    int mostInFlight = 0;
    QObject::connect(&cache, &PageRenderCache::started, [&](const QString& key) {
        started << key;
        mostInFlight = std::max(mostInFlight, cache.inFlight());
    });
    QObject::connect(&cache, &PageRenderCache::rendered, [&](const QString& key) { order << key; });
    for (int page = 0; page < 20; page += 2) {
        EXPECT_EQ(cache.request(file, page, 128), PageRenderCache::State::pending);
        mostInFlight = std::max(mostInFlight, cache.inFlight());
    }
    EXPECT_EQ(cache.inFlight(), PageRenderCache::maxInFlight);
    EXPECT_EQ(cache.queued(), 8);
    // Asking for page 6 again moves it to the front of the line.
    cache.request(file, 6, 128);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 10; }, 60000));
    EXPECT_LE(mostInFlight, PageRenderCache::maxInFlight);
    // The first two start at once; then the one asked again, then the
    // newest request first.
    QStringList expected;
    for (int page : {0, 2, 6, 18, 16, 14, 12, 10, 8, 4}) {
        expected << PageRenderCache::keyOf(file, page, 128);
    }
    EXPECT_EQ(started, expected);
    QImage image;
    EXPECT_EQ(cache.request(file, 10, 128, &image), PageRenderCache::State::done);
    EXPECT_EQ(image.width(), 128);
}

// Neighbouring pages waiting together render as one stream, in page order,
// each the picture a render of its own gives; the stream's open tells the
// page count. A page the stream cannot draw fails alone: the ones after it
// render on their own (and fail here too, being past the end).
TEST_F(PageRenderCacheTest, NeighbouringPagesRenderAsOneStream)
{
    const QString file = writePdf("ten.pdf", 10);
    PageRenderCache cache(pdf.get());
    QStringList started, order;
    QObject::connect(&cache, &PageRenderCache::started, [&](const QString& key) { started << key; });
    QObject::connect(&cache, &PageRenderCache::rendered, [&](const QString& key) { order << key; });
    for (int page = 0; page < 10; ++page) {
        cache.request(file, page, 128);
    }
    // Pages 0 and 1 start at once, each alone; 2 to 9 then go as one run.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 10; }, 60000));
    QStringList expected;
    for (int page = 0; page < 10; ++page) {
        expected << PageRenderCache::keyOf(file, page, 128);
    }
    EXPECT_EQ(started, expected);
    EXPECT_TRUE(cache.pageCountKnown(file));
    EXPECT_EQ(cache.pageCount(file), 10);
    for (int page = 2; page < 10; ++page) {
        QImage image;
        ASSERT_EQ(cache.request(file, page, 128, &image), PageRenderCache::State::done) << page;
        const auto alone = runTask(pdf->renderPage(file, page, 128));
        ASSERT_TRUE(alone);
        const QImage expectedImage = QImage::fromData(*alone, "PNG").convertToFormat(image.format());
        EXPECT_EQ(image, expectedImage) << page;
    }

    const QString three = writePdf("three.pdf", 3);
    for (int page = 0; page < 6; ++page) {
        cache.request(three, page, 96);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int page = 0; page < 6; ++page) {
                if (cache.request(three, page, 96) == PageRenderCache::State::pending) {
                    return false;
                }
            }
            return true;
        },
        60000));
    for (int page = 0; page < 6; ++page) {
        EXPECT_EQ(cache.request(three, page, 96),
                  page < 3 ? PageRenderCache::State::done : PageRenderCache::State::failed)
            << page;
    }
    EXPECT_EQ(cache.inFlight(), 0);
    EXPECT_EQ(cache.queued(), 0);
}

TEST_F(PageRenderCacheTest, ByteLimitDropsTheLeastRecentlyUsedButKeepsTheLatest)
{
    const QString file = writePdf("six.pdf", 6);
    // 128 wide at A4 is about 128 x 181 x 4 bytes: the limit holds two pages.
    const qint64 page = 128ll * 182 * 4;
    PageRenderCache cache(pdf.get(), 2 * page + 100);
    for (int i = 0; i < 6; ++i) {
        cache.request(file, i, 128);
        ASSERT_TRUE(waitUntil([&] { return cache.request(file, i, 128) == PageRenderCache::State::done; }, 30000)) << i;
        EXPECT_LE(cache.bytes(), cache.byteLimit()) << i;
    }
    // The last two are kept; the first was dropped and renders again.
    EXPECT_EQ(cache.request(file, 5, 128), PageRenderCache::State::done);
    EXPECT_EQ(cache.request(file, 0, 128), PageRenderCache::State::pending);
    ASSERT_TRUE(waitUntil([&] { return cache.request(file, 0, 128) == PageRenderCache::State::done; }, 30000));

    // A page larger than the whole limit still stays once rendered, so it is
    // not asked for over and over.
    PageRenderCache tiny(pdf.get(), 1000);
    tiny.request(file, 0, 300);
    ASSERT_TRUE(waitUntil([&] { return tiny.request(file, 0, 300) == PageRenderCache::State::done; }, 30000));
    EXPECT_EQ(tiny.inFlight(), 0);
}

TEST_F(PageRenderCacheTest, FailuresAreRememberedAndCountAsOnePage)
{
    const QString good = writePdf("three.pdf", 3);
    const QString bad = path("broken.pdf");
    touch(bad, "%PDF-1.7 not really");
    PageRenderCache cache(pdf.get());
    EXPECT_EQ(cache.pageCount(good), 1); // pending counts as one
    EXPECT_EQ(cache.pageCount(bad), 1);
    ASSERT_TRUE(waitUntil([&] { return cache.pageCountKnown(good); }, 30000));
    EXPECT_EQ(cache.pageCount(good), 3);

    cache.request(bad, 0, 128);
    ASSERT_TRUE(waitUntil([&] { return cache.request(bad, 0, 128) == PageRenderCache::State::failed; }, 30000));
    EXPECT_EQ(cache.inFlight(), 0);
    EXPECT_EQ(cache.queued(), 0);
    EXPECT_EQ(cache.pageCount(bad), 1);

    // Clearing while renders run: the old results are dropped and the bound holds.
    for (int i = 0; i < 3; ++i) {
        cache.request(good, i, 96);
    }
    cache.clear();
    cache.request(good, 0, 64);
    EXPECT_LE(cache.inFlight(), PageRenderCache::maxInFlight);
    ASSERT_TRUE(waitUntil([&] { return cache.request(good, 0, 64) == PageRenderCache::State::done; }, 30000));
    EXPECT_EQ(cache.request(good, 1, 96), PageRenderCache::State::pending);
}
