#include "app/screens/home/home_fixture.h"

#include "scope/home_preview_cache.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

class HomePreviewCacheTest : public HomeAppTest {
protected:
    void SetUp() override
    {
        HomeAppTest::SetUp();
        scope->previews().clear();
    }
    std::shared_ptr<const HomePreviewCache::Preview> ask(const QString& file, int px)
    {
        return scope->previews().request(services->pdf(), file, QFileInfo(file).lastModified(), px);
    }
};

} // namespace

TEST_F(HomePreviewCacheTest, SharesOneRenderPerKeyAndEvictsTheLongestUnasked)
{
    HomePreviewCache& cache = scope->previews();
    const QString pdf = addFile(QStringLiteral("Page.pdf"), QStringLiteral("PDFs"), numberedPdf(2), 60);
    const QString broken = addFile(QStringLiteral("Bad.pdf"), QStringLiteral("PDFs"), "%PDF-1.4 nothing", 60);
    const int renders = cache.renders();
    auto first = ask(pdf, 180);
    auto again = ask(pdf, 180);
    EXPECT_EQ(first, again);
    EXPECT_EQ(cache.renders(), renders + 1);
    ASSERT_TRUE(waitUntil([&] { return first->ready; }, 10000));
    ASSERT_TRUE(first->png.has_value());
    QImage image;
    ASSERT_TRUE(image.loadFromData(*first->png, "PNG"));
    EXPECT_EQ(image.width(), 180);
    EXPECT_LE(image.height(), 270);

    // A broken file yields nothing, and that stays cached.
    auto bad = ask(broken, 180);
    ASSERT_TRUE(waitUntil([&] { return bad->ready; }, 10000));
    EXPECT_FALSE(bad->png.has_value());
    ask(broken, 180);
    EXPECT_EQ(cache.renders(), renders + 2);

    // The file changed in place: a new key, a new render; the old entry stays.
    const QString oldKey = HomePreviewCache::keyOf(pdf, QFileInfo(pdf).lastModified(), 180);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    f.close();
    auto changed = ask(pdf, 180);
    EXPECT_NE(changed, first);
    EXPECT_TRUE(cache.contains(oldKey));

    // Fill to 60 (three held now), then ask the old key again so it is
    // newest; the 61st distinct key evicts the one asked longest ago.
    for (int px = 100; px < 157; ++px) {
        ask(pdf, px);
    }
    EXPECT_EQ(cache.size(), 60);
    ask(pdf, 180 - 0); // the changed file's key, asked again
    const QString brokenKey = HomePreviewCache::keyOf(broken, QFileInfo(broken).lastModified(), 180);
    EXPECT_TRUE(cache.contains(brokenKey));
    ask(pdf, 157);
    EXPECT_EQ(cache.size(), 60);
    EXPECT_FALSE(cache.contains(oldKey));
    EXPECT_TRUE(cache.contains(brokenKey));
    ask(pdf, 158);
    EXPECT_FALSE(cache.contains(brokenKey));
    // Every pending render still finishes for its holders.
    ASSERT_TRUE(waitUntil([&] { return changed->ready; }, 20000));
}
