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
    auto* single = new KitLabel(text, kit::smallStyle);
    column->addWidget(label);
    column->addWidget(single);
    h->addLayout(column, 1);
    win.hold(row, {260, 300});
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
