/*
 * Checks the numbers signature placement works out, in fractions of the page. A mark's height
 * comes from its width, the page's aspect and the image's own, so each expected y below is built
 * from those three. The cases cover marks beside a signature and initials across the pages.
 */
#include "services/signatures/signature_placement.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

SignaturePlacement anchorAt(double x, double y, double w, double aspect)
{
    SignaturePlacement anchor;
    anchor.page = 2;
    anchor.file = QStringLiteral("sig.png");
    anchor.aspect = aspect;
    anchor.x = x;
    anchor.y = y;
    anchor.w = w;
    return anchor;
}

TEST(SignaturePlacement, MarksStackBelowTheSignatureWithRightEdgesAligned)
{
    // The signature ends at 0.5 + 0.3 = 0.8, so a mark 0.22 wide starts at 0.58. Its height h is
    // 0.04125, and a quarter of that is the gap.
    const double pageAspect = 0.75;
    const SignaturePlacement anchor = anchorAt(0.5, 0.2, 0.3, 3);
    const double h = pageAspect * 0.22 / 4;
    for (int index = 0; index < 3; ++index) {
        const SignaturePlacement mark = markBeside(anchor, 4, QStringLiteral("date.png"), index, pageAspect);
        EXPECT_EQ(mark.page, 2);
        EXPECT_EQ(mark.file, "date.png");
        EXPECT_DOUBLE_EQ(mark.w, 0.22);
        EXPECT_DOUBLE_EQ(mark.x, 0.58);
        EXPECT_DOUBLE_EQ(mark.y, 0.2 + 0.3 * pageAspect / 3 + 0.25 * h + index * 1.25 * h);
    }
    // A narrow signature at the left edge: the stamp starts at 0.
    EXPECT_DOUBLE_EQ(markBeside(anchorAt(0.0, 0.2, 0.1, 3), 4, QString(), 0, pageAspect).x, 0);
}

TEST(SignaturePlacement, MarksOfASignatureAtTheBottomGoAbove)
{
    // Below the signature, which ends at 0.95625, the first mark would reach about 1.008 and leave
    // the page.
    const double pageAspect = 0.75;
    const SignaturePlacement anchor = anchorAt(0.6, 0.9, 0.3, 4);
    const double h = pageAspect * 0.22 / 4;
    const SignaturePlacement first = markBeside(anchor, 4, QString(), 0, pageAspect);
    const SignaturePlacement second = markBeside(anchor, 4, QString(), 1, pageAspect);
    EXPECT_DOUBLE_EQ(first.y, 0.9 - 1.25 * h);
    EXPECT_DOUBLE_EQ(second.y, 0.9 - 2.5 * h);
    EXPECT_LT(first.y + h, anchor.y);
    EXPECT_DOUBLE_EQ(first.x, 0.68);
}

TEST(SignaturePlacement, InitialsGoInTheCornerOfEveryUnmarkedPage)
{
    const QList<double> aspects = {0.75, 1.3, 0.75};
    // Page 1 already has its initials, so pages 0 and 2 are left.
    const QList<SignaturePlacement> marks = initialsOnEveryPage(QStringLiteral("i.png"), aspects, {1}, 2);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0].page, 0);
    EXPECT_EQ(marks[1].page, 2);
    for (const SignaturePlacement& mark : marks) {
        EXPECT_DOUBLE_EQ(mark.x, 0.84);
        EXPECT_DOUBLE_EQ(mark.w, 0.12);
        // The height is 0.045 and the margin 0.04, so y is 0.915.
        EXPECT_DOUBLE_EQ(mark.y, 1 - 0.12 * 0.75 / 2 - 0.04);
        EXPECT_DOUBLE_EQ(mark.y + mark.heightOn(0.75), 0.96);
    }
    EXPECT_TRUE(initialsOnEveryPage(QStringLiteral("i.png"), aspects, {0, 1, 2}, 2).isEmpty());
}

} // namespace
