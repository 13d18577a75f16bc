/*
 * Checks a picture cache that decodes in the background: a request answers at once with what is
 * loaded, and a finished decode reports through the changed signal. The tests therefore ask, wait
 * and ask again, telling the loaded sizes apart by image width or by the list of buckets.
 */
#include "ui/markup/markup_image_cache.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QThreadPool>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

class MarkupImageCacheTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override
    {
        // Wider than the largest bucket, 2000, so the sizes loaded below are all reductions.
        QImage image(3000, 1500, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path("p.png"), "PNG");
    }
    MarkupImageCache::Resolver resolver()
    {
        // The lambda holds the fixture's this, so a cache built on it must not outlive the test.
        return [this](const QString& name) -> std::optional<QString> {
            return QFileInfo::exists(path(name)) ? std::optional<QString>(path(name)) : std::nullopt;
        };
    }
    // A picture drawn width pixels wide on a 1000-pixel page.
    static ImageMarkup picture(const QString& name, double width)
    {
        return ImageMarkup("i", 0, MarkupRect::ofSize(0, 0, width / 1000, 0.2), 0, name, 2, 1, true);
    }
};

} // namespace

TEST_F(MarkupImageCacheTest, BucketsFollowTheDevicePixels)
{
    MarkupImageCache cache(resolver());
    // Width times ratio goes up to a multiple of 128, within 128 and 2000: 500 at ratio 2 is 1000
    // and gives 1024, while 1930 would give 2048 and is cut to 2000.
    const struct {
        double ratio;
        double width;
        int bucket;
    } cases[] = {{1, 1, 128}, {1, 128, 128}, {1, 129, 256}, {1, 1930, 2000}, {2, 500, 1024}, {2, 1200, 2000}, {1, 0, 128}};
    for (const auto& c : cases) {
        cache.devicePixelRatio = c.ratio;
        EXPECT_EQ(cache.bucketFor(c.width), c.bucket) << c.ratio << " " << c.width;
    }
}

TEST_F(MarkupImageCacheTest, LoadsOnceShowsTheNearestAndKeepsThree)
{
    MarkupImageCache cache(resolver());
    QSignalSpy changed(&cache, &MarkupImageCache::changed);
    const QSizeF page(1000, 1000);
    EXPECT_FALSE(cache.imageFor(picture("p.png", 300), page));
    EXPECT_TRUE(cache.isPending("p.png", 384));
    EXPECT_FALSE(cache.imageFor(picture("p.png", 300), page)); // no second load
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    const auto first = cache.imageFor(picture("p.png", 300), page);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 384);

    // A larger size shows the loaded one until its own arrives.
    const auto meanwhile = cache.imageFor(picture("p.png", 900), page);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->width(), 384);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(cache.imageFor(picture("p.png", 900), page)->width(), 1024);

    for (const double w : {100.0, 1950.0}) {
        // Taken before the request, so the wait ends with this size's own load and the buckets
        // fill in a known order.
        const int before = int(changed.count());
        cache.imageFor(picture("p.png", w), page);
        ASSERT_TRUE(waitUntil([&] { return changed.count() == before + 1; }));
    }
    // The fourth size drops the one farthest from it (128 from 2000).
    EXPECT_EQ(cache.bucketsOf("p.png"), QList<int>({384, 1024, 2000}));
}

TEST_F(MarkupImageCacheTest, MissingPicturesPaintAsPlaceholdersAndDisposalDropsLoads)
{
    MarkupImageCache cache(resolver());
    QSignalSpy changed(&cache, &MarkupImageCache::changed);
    EXPECT_FALSE(cache.imageFor(picture("gone.png", 300), QSizeF(1000, 1000)));
    // A failed load ends its pending state without a changed signal, so the wait has to watch
    // isPending.
    ASSERT_TRUE(waitUntil([&] { return !cache.isPending("gone.png", 384); }));
    EXPECT_EQ(changed.count(), 0);

    QImage page(200, 200, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&page);
        const ImageMarkup gone("i", 0, MarkupRect{0.25, 0.25, 0.75, 0.75}, 0, "gone.png", 1, 1, true);
        paintImageMarkup(p, QSizeF(200, 200), gone, &cache);
    }
    // The rect covers pixels 50 to 150, so (100, 100) lies in the faint placeholder and (10, 10)
    // outside it.
    EXPECT_EQ(qAlpha(page.pixel(100, 100)), 0x22);
    EXPECT_EQ(qAlpha(page.pixel(10, 10)), 0);

    cache.imageFor(picture("p.png", 300), QSizeF(1000, 1000));
    cache.dispose();
    // The decode ends on its worker and its result comes through the queue.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // Delivers the queued result; without this a count of 0 could just mean that it had not
    // arrived yet.
    orvel::testing::drainEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(cache.bucketsOf("p.png").isEmpty());
    EXPECT_FALSE(cache.imageFor(picture("p.png", 300), QSizeF(1000, 1000)));
}
