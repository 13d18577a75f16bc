/*
 * Checks how TwoLineButton lays its label out on one or two lines as the width shrinks, and when
 * it cuts the text with an ellipsis. The widths come mostly from the button's own size hints,
 * because the length of a label in pixels depends on the font.
 */
#include "ui/flow/two_line_button.h"

#include "../kit/kit_fixture.h"

#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

TEST(TwoLineButton, LabelsBreakAtABlankOnlyWhenTheyDoNotFit)
{
    KitWindow win;
    auto* button = win.hold(new TwoLineButton(QStringLiteral("Enregistrer sur l’appareil")), {600, 100});
    const int oneLine = button->sizeHint().width();
    const int narrowest = button->minimumSizeHint().width();
    // The case one pixel below oneLine expects two uncut lines, which needs the minimum to be
    // really smaller than the full width.
    ASSERT_LT(narrowest, oneLine);

    const QChar ellipsis(0x2026);
    const struct {
        int width;
        int lines;
        bool cut;
    } cases[] = {
        {oneLine + 40, 1, false},
        {oneLine, 1, false},
        {oneLine - 1, 2, false},
        {narrowest, 2, false},
        {narrowest / 2, 2, true},
    };
    for (const auto& c : cases) {
        const QString shown = button->shownText(c.width);
        EXPECT_EQ(int(shown.count(QLatin1Char('\n'))) + 1, c.lines) << c.width << " " << shown.toStdString();
        EXPECT_EQ(shown.contains(ellipsis), c.cut) << c.width << " " << shown.toStdString();
        // A line break replaces the blank it falls on, so putting the blank back must give the
        // whole label. A cut label has lost characters and cannot be compared.
        if (!c.cut) {
            EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), button->text()) << c.width;
        }
    }
    EXPECT_GT(button->heightForWidth(narrowest), button->heightForWidth(oneLine));

    // One word cannot break: it keeps its one-line size and is cut only when held narrower.
    auto* word = win.hold(new TwoLineButton(QStringLiteral("Partager")));
    EXPECT_EQ(word->minimumSizeHint().width(), word->sizeHint().width());
    EXPECT_FALSE(word->shownText(word->sizeHint().width()).contains(QLatin1Char('\n')));
    EXPECT_TRUE(word->shownText(word->sizeHint().width() - 12).contains(ellipsis));
}
