/*
 * Checks that KitLabel takes the height of the lines its text needs, up to its line limit, and
 * draws each line in its own band. Expected heights come from kit::textHeight with the label's own
 * style, so no pixel sizes are fixed here. Events must run after each resize before a height is
 * read.
 */
#include "ui/kit/kit_label.h"

#include "ui/kit/kit_paint.h"

#include "kit_fixture.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvel;

TEST(KitLabel, WrapsToItsLinesInsideAColumnNestedInARow)
{
    orvel::testing::KitWindow win;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QWidget;
    icon->setFixedSize(40, 40);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    const QString text = QStringLiteral("Some fonts were replaced, and two images were turned to grey because the "
                                        "document asked for a colour space this tool does not keep.");
    auto* label = new KitLabel(text, kit::smallStyle, 3);
    // Built without a line count, this label must stay one line high beside the three-line one,
    // though both have the same text.
    auto* single = new KitLabel(text, kit::smallStyle);
    column->addWidget(label);
    column->addWidget(single);
    h->addLayout(column, 1);
    win.hold(row, {260, 300});
    // hold has already run the events once; this round settles any layout request that the first
    // pass raised.
    QApplication::processEvents();
    const int line = int(kit::textHeight(label->style(), 1));
    EXPECT_EQ(label->height(), int(kit::textHeight(label->style(), 3)));
    EXPECT_GT(label->height(), 2 * line);
    EXPECT_EQ(single->height(), line);

    // Wider, the text needs fewer lines and the label shrinks to them.
    win.window->resize(1600, 300);
    QApplication::processEvents();
    EXPECT_EQ(label->height(), line);
}

TEST(KitLabel, ANewlineStartsALineOfItsOwn)
{
    orvel::testing::KitWindow win;
    auto* label = new KitLabel(QStringLiteral("3.98 MB → 1.00 MB\nStopped at the smallest safe size."), kit::smallStyle, 2);
    win.hold(label, {1200, 200});
    QApplication::processEvents();
    const int line = int(kit::textHeight(label->style(), 1));
    EXPECT_EQ(label->heightForWidth(1200), int(kit::textHeight(label->style(), 2)));
    // One pixel of slack for heights cut to whole numbers.
    ASSERT_GE(label->height(), 2 * line - 1);
    // Each line is drawn in its own band: ink in both, none beyond the
    // second line's width in the first band (the two did not land on top
    // of each other).
    const QImage shot = label->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    auto inkIn = [&](int top, int bottom, int fromX) {
        // The top right corner serves as background because the short first line ends well before
        // it in a label this wide.
        const QColor background = shot.pixelColor(shot.width() - 1, 0);
        for (int y = int(top * ratio); y < int(bottom * ratio) && y < shot.height(); ++y) {
            for (int x = int(fromX * ratio); x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) != background) {
                    return true;
                }
            }
        }
        return false;
    };
    // The second line is the longer one, so ink past this width belongs in the second band only.
    // The 4 pixels added below allow for soft glyph edges.
    const int firstWidth = int(kit::textWidth(label->style(), QStringLiteral("3.98 MB → 1.00 MB")));
    EXPECT_TRUE(inkIn(0, line, 0));
    EXPECT_TRUE(inkIn(line, 2 * line, 0));
    EXPECT_FALSE(inkIn(0, line, firstWidth + 4));
    EXPECT_TRUE(inkIn(line, 2 * line, firstWidth + 4));
}
