#include "services/pdf/pdf_service.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "support/app_error_text.h"
#include "support/numbered_pdf.h"
#include "support/storage_fixture.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::messageOf;
using testing::runTask;

class PdfTextTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
};

TEST(PdfTextGeometryTest, HitBoxesFollowThePageRotation)
{
    // A 100 x 200 page; the padded hit starts at the media box's corner.
    const sheaf::PdfRect media{0, 0, 100, 200};
    const sheaf::PdfRect hit{1.5, 1.5, 7, 17}; // padded: 0, 0, 10, 20
    struct Case {
        int rotation;
        BurnBox box;
    } cases[] = {
        {0, {0, 0.9, 0.1, 0.1}},    {90, {0, 0, 0.1, 0.1}},   {-270, {0, 0, 0.1, 0.1}}, {450, {0, 0, 0.1, 0.1}},
        {180, {0.9, 0, 0.1, 0.1}},  {270, {0.9, 0.9, 0.1, 0.1}}, {-90, {0.9, 0.9, 0.1, 0.1}}, {45, {0, 0.9, 0.1, 0.1}},
    };
    for (const auto& c : cases) {
        const BurnBox box = displayedHitBox(hit, media, c.rotation);
        EXPECT_NEAR(box.x, c.box.x, 1e-9) << c.rotation;
        EXPECT_NEAR(box.y, c.box.y, 1e-9) << c.rotation;
        EXPECT_NEAR(box.width, c.box.width, 1e-9) << c.rotation;
        EXPECT_NEAR(box.height, c.box.height, 1e-9) << c.rotation;
    }
    // Width and height swap on a sideways page.
    const BurnBox wide = displayedHitBox(sheaf::PdfRect{1.5, 1.5, 17, 7}, media, 90);
    EXPECT_NEAR(wide.width, 0.05, 1e-9);
    EXPECT_NEAR(wide.height, 0.2, 1e-9);
}

TEST_F(PdfTextTest, PageTextsSearchAndFields)
{
    const QString input = path("three.pdf");
    testing::writeFileBytes(input, testing::numberedPdf(3));
    QList<JobProgress> progress;
    const QStringList texts = runTask(service->pageTexts(input, [&](JobProgress p) { progress.append(p); }));
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(1).simplified(), QStringLiteral("p2"));
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.front(), (JobProgress{0, 3, std::nullopt, JobStep::page}));

    const QList<TextHit> hits = runTask(service->findText(input, QStringLiteral("  p3 ")));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.front().page, 2);
    // The run lies at 50, 50 (points from the top-left) on an A4 page.
    EXPECT_NEAR(hits.front().box.x, 50 / 595.28, 0.03);
    EXPECT_NEAR(hits.front().box.y, 50 / 841.89, 0.03);
    EXPECT_TRUE(runTask(service->findText(input, QStringLiteral("absent"))).isEmpty());
    EXPECT_EQ(messageOf([&] { runTask(service->findText(input, QStringLiteral("   "))); }),
              currentL10n()->coreErrSearchText());

    EXPECT_TRUE(runTask(service->formFields(input)).isEmpty());
    EXPECT_EQ(messageOf([&] { runTask(service->fillForm(input, {}, false)); }), currentL10n()->pdfFillSnackEmpty());
}

} // namespace
} // namespace orvel
