/*
 * Checks that diffTextEdits lists the edits between two strings and that applyEditsToSegments
 * carries them into text cut into segments. An edit holds a start, a removed length and the
 * inserted text; starts count in the old text, not the partly edited one. The segment tests feed
 * the diff straight into the apply step, so they rest on both.
 */
#include "services/doc_edit/text_edit.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Two UTF-16 units in a QString, so replacing it removes a length of 2.
const QString emoji = QString::fromUcs4(U"\U0001F600");

TEST(TextDiff, EditsKeepTheCommonSubsequence)
{
    // From "ab" to "ba" the b is kept: the a at 0 goes and a new one enters at 2, the old text's
    // end.
    struct Case {
        QString from;
        QString to;
        QList<TextEdit> edits;
    } cases[] = {
        {QStringLiteral("same"), QStringLiteral("same"), {}},
        {QStringLiteral("cat"), QStringLiteral("cut"), {{1, 1, QStringLiteral("u")}}},
        {QStringLiteral("ab"), QStringLiteral("ba"), {{0, 1, {}}, {2, 0, QStringLiteral("a")}}},
        {QStringLiteral("Hello world"), QStringLiteral("Hello brave world"), {{6, 0, QStringLiteral("brave ")}}},
        {QStringLiteral("a") + emoji + QStringLiteral("b"), QStringLiteral("axb"), {{1, 2, QStringLiteral("x")}}},
        {QStringLiteral("axb"), QStringLiteral("a") + emoji + QStringLiteral("b"), {{1, 1, emoji}}},
        {QStringLiteral("one two three"), QStringLiteral("one 2 three!"),
         {{4, 3, QStringLiteral("2")}, {13, 0, QStringLiteral("!")}}},
        {QString(), QStringLiteral("new"), {{0, 0, QStringLiteral("new")}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diffTextEdits(c.from, c.to), c.edits) << c.from.toStdString() << " -> " << c.to.toStdString();
    }
}

TEST(TextDiff, AHugeMiddleIsReplacedWhole)
{
    const QString from(2001, u'a');
    const QString to(2000, u'b');
    EXPECT_EQ(diffTextEdits(from, to), (QList<TextEdit>{{0, 2001, to}}));
}

QList<TextSeg> segs(std::initializer_list<const char*> texts)
{
    QList<TextSeg> list;
    for (const char* t : texts) {
        list.append(TextSeg{QString::fromLatin1(t), false});
    }
    return list;
}

TEST(TextDiff, EditsLandInTheSegmentWhereTheyStart)
{
    // The insertion at 3 falls on the seam and joins the end of the first segment.
    auto pieces = segs({"Hel", "lo"});
    ASSERT_TRUE(applyEditsToSegments(pieces, diffTextEdits(QStringLiteral("Hello"), QStringLiteral("Helplo"))));
    EXPECT_EQ(pieces[0].text, QStringLiteral("Help"));
    EXPECT_EQ(pieces[1].text, QStringLiteral("lo"));
    EXPECT_TRUE(pieces[0].changed);
    EXPECT_FALSE(pieces[1].changed);

    // Units 2 and 3 become "xy" across the seam: the first segment takes the whole insertion, the
    // second just loses its l.
    pieces = segs({"Hel", "lo"});
    ASSERT_TRUE(applyEditsToSegments(pieces, diffTextEdits(QStringLiteral("Hello"), QStringLiteral("Hexyo"))));
    EXPECT_EQ(pieces[0].text, QStringLiteral("Hexy"));
    EXPECT_EQ(pieces[1].text, QStringLiteral("o"));
    EXPECT_TRUE(pieces[0].changed && pieces[1].changed);

    pieces = segs({"ab", "cd", "ef"});
    ASSERT_TRUE(applyEditsToSegments(pieces, diffTextEdits(QStringLiteral("abcdef"), QStringLiteral("Xbcdef!"))));
    EXPECT_EQ(pieces[0].text, QStringLiteral("Xb"));
    EXPECT_EQ(pieces[2].text, QStringLiteral("ef!"));
    EXPECT_FALSE(pieces[1].changed);

    // An insertion needs a segment to land in, even at 0; an empty edit list does not.
    QList<TextSeg> none;
    EXPECT_FALSE(applyEditsToSegments(none, {{0, 0, QStringLiteral("x")}}));
    EXPECT_TRUE(applyEditsToSegments(none, {}));
}

} // namespace
} // namespace orvel
