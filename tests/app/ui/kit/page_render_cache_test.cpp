// The preview pane's render memo over the real PDF service and engine.
#include "ui/kit/page_render_cache.h"

#include "pdf_service_fixture.h"

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

class PageRenderCacheTest : public orvel::testing::PdfServiceTest {};

} // namespace

TEST_F(PageRenderCacheTest, TwoRendersAtOnceAndTheNewestRequestFirst)
{
    const QString file = writePdf("ten.pdf", 10);
    PageRenderCache cache(pdf.get());
    QStringList started, order;
    int mostInFlight = 0;
    QObject::connect(&cache, &PageRenderCache::started, [&](const QString& key) {
        started << key;
        mostInFlight = std::max(mostInFlight, cache.inFlight());
    });
    QObject::connect(&cache, &PageRenderCache::rendered, [&](const QString& key) { order << key; });
    for (int page = 0; page < 10; ++page) {
        EXPECT_EQ(cache.request(file, page, 128), PageRenderCache::State::pending);
        mostInFlight = std::max(mostInFlight, cache.inFlight());
    }
    EXPECT_EQ(cache.inFlight(), PageRenderCache::maxInFlight);
    EXPECT_EQ(cache.queued(), 8);
    // Asking for page 3 again moves it to the front of the line.
    cache.request(file, 3, 128);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 10; }, 60000));
    EXPECT_LE(mostInFlight, PageRenderCache::maxInFlight);
    // The first two start at once; then the one asked again, then the
    // newest request first.
    QStringList expected;
    for (int page : {0, 1, 3, 9, 8, 7, 6, 5, 4, 2}) {
        expected << PageRenderCache::keyOf(file, page, 128);
    }
    EXPECT_EQ(started, expected);
    QImage image;
    EXPECT_EQ(cache.request(file, 5, 128, &image), PageRenderCache::State::done);
    EXPECT_EQ(image.width(), 128);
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
