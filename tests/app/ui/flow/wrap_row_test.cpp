#include "ui/flow/wrap_row.h"

#include <QApplication>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// A child of a fixed size hint, stretching by stretch.
class Box : public QWidget {
public:
    Box(int width, int stretch, int minimumWidth = 0) : _width(width)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHorizontalStretch(stretch);
        setSizePolicy(policy);
        setMinimumWidth(minimumWidth);
    }
    QSize sizeHint() const override { return {_width, 40}; }

private:
    int _width;
};

} // namespace

TEST(WrapRow, EachLineGivesWhatItLeavesToTheChildrenThatStretch)
{
    struct Case {
        const char* name;
        int width;
        QList<QRect> boxes;
    };
    // Boxes of 100 (stretch 1), 150 (stretch 1) and 20 held at least 40 (no stretch), 10 apart.
    const Case cases[] = {
        {"all on one line, the spare shared", 340, {{0, 0, 115, 40}, {125, 0, 165, 40}, {300, 0, 40, 40}}},
        {"exactly wide enough", 310, {{0, 0, 100, 40}, {110, 0, 150, 40}, {270, 0, 40, 40}}},
        {"the second moves down and the first fills its line",
         259,
         {{0, 0, 259, 40}, {0, 48, 209, 40}, {219, 48, 40, 40}}},
        {"narrower than a child: it takes the line", 120, {{0, 0, 120, 40}, {0, 48, 120, 40}, {0, 96, 40, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrapRow row(10, 8);
        const QList<QWidget*> boxes{new Box(100, 1), new Box(150, 1), new Box(20, 0, 40)};
        for (QWidget* box : boxes) {
            row.addWidget(box);
        }
        row.show();
        row.resize(c.width, row.heightForWidth(c.width));
        QApplication::processEvents();
        ASSERT_EQ(row.width(), c.width);
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i]->geometry(), c.boxes[i]) << i;
        }
        EXPECT_EQ(row.heightForWidth(c.width), c.boxes.last().bottom() + 1);
    }
}

TEST(WrapRow, AScrollAreaMeasuresTheRowAtTheWidthItIsGiven)
{
    // The row is measured by the list before it has a width (every box on a
    // line of its own), then laid out 400 wide: one line, and no scroll bar.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    // Made under the list, with a child's first size.
    auto* row = new WrapRow(10, 8, list);
    for (int i = 0; i < 3; ++i) {
        row->addWidget(new Box(100, 0));
    }
    column->addWidget(row);
    column->addStretch();
    ASSERT_GT(list->minimumSizeHint().height(), 100);
    area.setWidget(list);
    area.resize(400, 80);
    area.show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(row->height(), 40);
    EXPECT_EQ(list->minimumSizeHint().height(), 40);
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());
}
