/*
 * Checks the alignment of two sequences by writing its steps as text and comparing that with the
 * expected script. The aligner is given only the two lengths and an equality callback, and reports
 * each step with an index for both sides.
 */
#include "core/longest_common_subsequence.h"

#include <QString>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The alignment as a script: "=x" kept, "-x" removed, "+x" added.
QString scriptOf(const QString& a, const QString& b)
{
    QString script;
    alignLongestCommonSubsequence(
        a.size(), b.size(), [&](qsizetype i, qsizetype j) { return a[i] == b[j]; },
        [&](LcsStep step, qsizetype i, qsizetype j) {
            // Each step reads only the side it concerns; with b empty, a removal has no b[j] to
            // read.
            switch (step) {
            case LcsStep::same: script += QLatin1Char('=') + a[i]; break;
            case LcsStep::removed: script += QLatin1Char('-') + a[i]; break;
            case LcsStep::added: script += QLatin1Char('+') + b[j]; break;
            }
        });
    return script;
}

} // namespace

TEST(LongestCommonSubsequence, KeepsALongestSubsequenceAndRemovesBeforeAddingOnATie)
{
    struct Case {
        const char* oldText;
        const char* newText;
        const char* script;
    };
    // ab to ba could keep either letter; removing first gives -a=b+a instead of +b=a-b.
    const Case cases[] = {
        {"", "", ""},
        {"abc", "abc", "=a=b=c"},
        {"abc", "", "-a-b-c"},
        {"", "xy", "+x+y"},
        {"ab", "ba", "-a=b+a"},
        {"axb", "ayb", "=a-x+y=b"},
        {"kitten", "sitting", "-k+s=i=t=t-e+i=n+g"},
        {"abcabba", "cbabac", "-a-b=c-a=b+a=b=a+c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptOf(QString::fromLatin1(c.oldText), QString::fromLatin1(c.newText)), QString::fromLatin1(c.script))
            << c.oldText << " -> " << c.newText;
    }
}
