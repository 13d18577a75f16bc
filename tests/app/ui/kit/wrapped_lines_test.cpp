#include "ui/kit/wrapped_lines.h"

#include "ui/app_assets.h"
#include "ui/kit/chrome_font.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::kit::wrappedLines;

namespace {

// A width in the font: that of sample, plus a little to spare, since the
// layout's advances are rounded differently from the metrics'.
double widthOf(const QFont& font, const QString& sample)
{
    return QFontMetricsF(font).horizontalAdvance(sample) + 0.5;
}

} // namespace

TEST(WrappedLines, BreaksBetweenWordsAndInsideAWordOnlyWhenItAloneIsTooWide)
{
    loadAppFonts();
    const QFont font = chromeFont(11, true, QStringLiteral("Einstellungen"));
    struct Case {
        const char* name;
        QString text;
        QString widthOf; // the line is as wide as this sample
        QStringList lines;
    };
    const Case cases[] = {
        {"fits on one line", "All tools", "All tools", {"All tools"}},
        {"a long word on its own line", "Todas las herramientas", "herramientas", {"Todas las", "herramientas"}},
        {"each word on a line", "Toate instrumentele", "instrumentele", {"Toate", "instrumentele"}},
        {"spaces around a break go", "  Alle   Werkzeuge ", "Werkzeuge", {"Alle", "Werkzeuge"}},
        {"a newline starts a line", "All\ntools", "All tools", {"All", "tools"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrappedLines(c.text, font, widthOf(font, c.widthOf)), c.lines);
    }
    // Narrower than its only word: the word breaks where it must, nothing is lost.
    const QString word = QStringLiteral("Einstellungen");
    const QStringList broken = wrappedLines(word, font, widthOf(font, QStringLiteral("Einstell")));
    ASSERT_GT(broken.size(), 1);
    EXPECT_EQ(broken.join(QString()), word);
}

TEST(WrappedLines, AtMostSoManyLinesTheLastElidedAtItsEnd)
{
    loadAppFonts();
    const QFont font = chromeFont(12, false, QStringLiteral("a"));
    const QString text = QStringLiteral("Combine several files into one document");
    const double width = widthOf(font, QStringLiteral("Combine several"));
    const QStringList all = wrappedLines(text, font, width);
    ASSERT_GE(all.size(), 3);
    const QStringList two = wrappedLines(text, font, width, 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], all[0]);
    EXPECT_TRUE(two[1].endsWith(QChar(0x2026))) << two[1].toStdString();
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(two[1]), width);
    // A text that needs no more lines than allowed keeps all of them.
    EXPECT_EQ(wrappedLines(text, font, width, int(all.size())), all);
    EXPECT_EQ(wrappedLines(QStringLiteral("Merge PDFs"), font, width, 2), QStringList{"Merge PDFs"});
    // The last line allowed takes the later paragraphs, joined by a space.
    EXPECT_EQ(wrappedLines(QStringLiteral("One\nTwo\nThree"), font, width, 2), (QStringList{"One", "Two Three"}));
}
