#include "services/pdf/text_diff.h"

#include "support/run_task.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using K = DiffKind;

TEST(TextDiffTest, SpansOfSmallTexts)
{
    struct Case {
        const char* oldText;
        const char* newText;
        QList<DiffSpan> spans;
        int changes, added, removed;
    } cases[] = {
        {"", "", {}, 0, 0, 0},
        {" \t\n", "\r\n ", {}, 0, 0, 0},
        {"", "a b", {{K::added, "a b"}}, 1, 2, 0},
        {"a  b\n c", "a b c", {{K::same, "a b c"}}, 0, 0, 0},
        {"Word", "word", {{K::removed, "Word"}, {K::added, "word"}}, 1, 1, 1},
        {"a b c", "a x c", {{K::same, "a"}, {K::removed, "b"}, {K::added, "x"}, {K::same, "c"}}, 1, 1, 1},
        {"a b", "b a", {{K::removed, "a"}, {K::same, "b"}, {K::added, "a"}}, 2, 1, 1},
        {"the cat sat", "the dog sat on",
         {{K::same, "the"}, {K::removed, "cat"}, {K::added, "dog"}, {K::same, "sat"}, {K::added, "on"}}, 2, 2, 1},
        // U+00A0, U+2003 and U+3000 separate words like a space.
        {"a\u00a0b\u2003c\u3000d", "a b c d", {{K::same, "a b c d"}}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TextDiff diff = diffText(QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText));
        EXPECT_EQ(diff.spans, c.spans) << c.oldText << " / " << c.newText;
        EXPECT_EQ(diff.changes(), c.changes) << c.oldText;
        EXPECT_EQ(diff.identical(), c.changes == 0) << c.oldText;
        EXPECT_EQ(diff.addedWords(), c.added) << c.oldText;
        EXPECT_EQ(diff.removedWords(), c.removed) << c.oldText;
    }
}

QString words(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out.append(prefix + QString::number(i));
    }
    return out.join(QLatin1Char(' '));
}

// Reading same + removed gives the old words, same + added the new ones.
void expectRebuilds(const TextDiff& diff, const QString& oldText, const QString& newText)
{
    QStringList a, b;
    for (const DiffSpan& span : diff.spans) {
        if (span.kind != K::added) {
            a.append(span.text);
        }
        if (span.kind != K::removed) {
            b.append(span.text);
        }
    }
    EXPECT_EQ(a.join(' '), oldText.simplified());
    EXPECT_EQ(b.join(' '), newText.simplified());
}

TEST(TextDiffTest, LongMiddlesAreAnchoredOnWordsThatOccurOnce)
{
    // Middles of 2,001 by 2,001 words share no unique word: all removed, all added.
    const QString oldText = QStringLiteral("start ") + QStringList(2001, QStringLiteral("x")).join(' ') + " end";
    const QString newText = QStringLiteral("start ") + QStringList(2001, QStringLiteral("y")).join(' ') + " end";
    const TextDiff none = diffText(oldText, newText);
    ASSERT_EQ(none.spans.size(), 4);
    EXPECT_EQ(none.removedWords(), 2001);
    EXPECT_EQ(none.addedWords(), 2001);

    // Unique words line up across a large middle; the stretches between
    // them are small and diffed exactly.
    QString a = words(QStringLiteral("w"), 5000);
    QString b = a;
    b.replace(QStringLiteral("w100 "), QStringLiteral("w100 new "));
    b.replace(QStringLiteral(" w4000 "), QStringLiteral(" "));
    a.prepend(QStringLiteral("head "));
    const TextDiff anchored = diffText(a, b);
    EXPECT_EQ(anchored.changes(), 3);
    EXPECT_EQ(anchored.addedWords(), 1);
    EXPECT_EQ(anchored.removedWords(), 2);
    expectRebuilds(anchored, a, b);
}

// A long text of a small vocabulary has no word that occurs once; its words
// used as often on both sides line the two up, so a few changed words stay a
// few changes instead of the whole text removed and added.
TEST(TextDiffTest, LongTextsOfFewDistinctWordsKeepTheirFewChanges)
{
    QStringList oldWords;
    for (int i = 0; i < 60000; ++i) {
        oldWords << QStringLiteral("v%1").arg(i * 7 % 50);
    }
    QStringList newWords = oldWords;
    newWords[1000] = QStringLiteral("changed");
    newWords.insert(30000, QStringLiteral("inserted"));
    newWords.removeAt(50000);
    const QString a = oldWords.join(' ');
    const QString b = newWords.join(' ');
    const TextDiff diff = diffText(a, b);
    EXPECT_EQ(diff.changes(), 3);
    EXPECT_EQ(diff.addedWords(), 2);
    EXPECT_EQ(diff.removedWords(), 2);
    expectRebuilds(diff, a, b);
}

TEST(TextDiffTest, LongTextRunsInTheBackgroundWithoutHoldingUpTheMainThread)
{
    // 200,000 words with 100 scattered edits of every kind.
    QStringList oldWords;
    for (int i = 0; i < 200000; ++i) {
        // Every other word a common one, as in prose.
        oldWords.append(i % 2 ? QStringLiteral("the") : QStringLiteral("w%1").arg(i));
    }
    QStringList newWords = oldWords;
    int added = 0, removed = 0;
    for (int e = 0; e < 100; ++e) {
        const int at = 1000 + e * 1980;
        switch (e % 3) {
        case 0: newWords[at] = QStringLiteral("changed%1").arg(e); ++added; ++removed; break;
        case 1: newWords.insert(at, QStringLiteral("inserted%1").arg(e)); ++added; break;
        default: newWords.removeAt(at); ++removed; break;
        }
    }
    const QString oldText = oldWords.join(' ');
    const QString newText = newWords.join(' ');

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    const TextDiff diff = testing::runTask(diffTextInBackground(oldText, newText), 120000);
    ticker.stop();
    EXPECT_GT(ticks, 0); // the event loop kept running
    EXPECT_GE(diff.changes(), 1);
    EXPECT_LE(diff.changes(), 100);
    expectRebuilds(diff, oldText, newText);
    // Never worse than the edits made, whatever alignment is chosen.
    EXPECT_LE(diff.addedWords() + diff.removedWords(), 4 * (added + removed));
    EXPECT_TRUE(diffText(oldText, oldText).identical());
}

TEST(TextDiffTest, AnchorChainPrefersTheLongestIncreasingRun)
{
    // Middles above the table limit: unique words u1, u2, u3 appear reordered.
    const QString pad = QStringList(2100, QStringLiteral("p")).join(' ');
    const QString oldText = QStringLiteral("u1 a %1 u2 b u3").arg(pad);
    const QString newText = QStringLiteral("u3 c u1 d %1 u2").arg(pad);
    const TextDiff diff = diffText(oldText, newText);
    expectRebuilds(diff, oldText, newText);
    ASSERT_GE(diff.spans.size(), 2);
    EXPECT_EQ(diff.spans.front(), (DiffSpan{K::added, QStringLiteral("u3 c")}));
    EXPECT_EQ(diff.spans.back(), (DiffSpan{K::removed, QStringLiteral("b u3")}));
}

} // namespace
} // namespace orvel
