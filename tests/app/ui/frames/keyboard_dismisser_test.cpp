/*
 * Drives KeyboardDismisser with mouse events over a window of two text fields, a button and a bare
 * area, and reads the outcome from which field has the focus. Each test begins with the first
 * field focused, and focusFirst restores that after a step that took the focus away. The last test
 * uses no pointer and calls KeyboardRouteObserver directly, where true ends editing and false
 * leaves it alone.
 */
#include "ui/frames/keyboard_dismisser.h"

#include "support/run_task.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

class KeyboardDismisserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        first = new QLineEdit(content);
        second = new QLineEdit(content);
        button = new QPushButton(QStringLiteral("Go"), content);
        empty = new QWidget(content);
        // A plain widget has no size hint, so this height is what keeps the taps at 20 and 50
        // pixels down inside the bare area.
        empty->setMinimumHeight(200);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(button);
        layout->addWidget(empty);
        dismisser = new KeyboardDismisser(content, &window);
        window.resize(400, 400);
        dismisser->resize(400, 400);
        window.show();
        // A widget only reports hasFocus in the active window, so this comes before focusFirst.
        QApplication::setActiveWindow(&window);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        focusFirst();
    }

    void focusFirst() const
    {
        first->setFocus(Qt::OtherFocusReason);
        // A failed ASSERT_ returns from this helper only; the calling test carries on.
        ASSERT_TRUE(first->hasFocus());
    }

    QWidget window;
    KeyboardDismisser* dismisser = nullptr;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    QPushButton* button = nullptr;
    QWidget* empty = nullptr;
    int clicks = 0;
};

} // namespace

TEST_F(KeyboardDismisserTest, TapOutsideTextFieldsEndsEditing)
{
    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(first->hasFocus());

    focusFirst();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1); // the button still gets its tap
    EXPECT_FALSE(first->hasFocus() || second->hasFocus());
}

TEST_F(KeyboardDismisserTest, TapsOnTextFieldsKeepTheFocus)
{
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(first->hasFocus());
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(second->hasFocus());
}

TEST_F(KeyboardDismisserTest, DragsBeyondTheSlopKeepTheFocus)
{
    struct Case {
        int distance;
        bool keepsFocus;
    };
    // A release 19 pixels from the press counts as a drag and keeps the focus; at 18 it is still a
    // tap and ends editing, so the limit itself belongs to the tap.
    for (const Case c : {Case{19, true}, Case{18, false}, Case{5, false}}) {
        focusFirst();
        const QPoint down(20, 20);
        QTest::mousePress(empty, Qt::LeftButton, {}, down);
        QTest::mouseRelease(empty, Qt::LeftButton, {}, down + QPoint(c.distance, 0));
        EXPECT_EQ(first->hasFocus(), c.keepsFocus) << c.distance;
    }
}

TEST_F(KeyboardDismisserTest, SecondPointerCancelsTheDismissal)
{
    QTest::mousePress(empty, Qt::LeftButton, {}, QPoint(20, 20));
    // The right button goes down while the left is still held. Without it, the left release at its
    // own press point would be a plain tap and end editing.
    QTest::mousePress(empty, Qt::RightButton, {}, QPoint(30, 20));
    QTest::mouseRelease(empty, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(empty, Qt::RightButton, {}, QPoint(30, 20));
    EXPECT_TRUE(first->hasFocus());
}

TEST_F(KeyboardDismisserTest, PageRoutesEndEditingAndDialogRoutesDoNot)
{
    KeyboardRouteObserver observer;
    observer.didPush(false);
    observer.didPop(false);
    EXPECT_TRUE(first->hasFocus());
    observer.didPush(true);
    EXPECT_FALSE(first->hasFocus());
    focusFirst();
    observer.didReplace(true);
    EXPECT_FALSE(first->hasFocus());

    // After a pop the focus is taken once more on the next turn, from a field
    // of the uncovered page that took it back meanwhile.
    focusFirst();
    observer.didPop(true);
    EXPECT_FALSE(first->hasFocus());
    // This focus arrives after didPop has already returned, so only the later, second pass can
    // take it away.
    second->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return !second->hasFocus(); }, 1000));
}
