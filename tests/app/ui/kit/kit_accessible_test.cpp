/*
 * Reads the kit's widgets the way a screen reader would, through Qt's accessibility interfaces,
 * and checks role, name, children, state and actions. A widget is placed in a KitWindow first,
 * then iface fetches its node and press runs the node's press action in place of a mouse.
 * Callbacks write to locals of the test, which shows that the accessible action reaches the same
 * handler the control was given.
 */
#include "ui/catalogue_of.h"
#include "ui/kit/kit_accessible.h"

#include "ui/kit/desk_file_row.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/kit/slide_to_confirm.h"

#include "kit_fixture.h"
#include "support/run_task.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Qt keeps the returned interface in its own cache and owns it, so callers must not delete it.
QAccessibleInterface* iface(QWidget* w)
{
    return QAccessible::queryAccessibleInterface(w);
}

void press(QAccessibleInterface* node)
{
    // These checks stop a null action interface from being used below. An ASSERT in a helper
    // returns from the helper alone, so the calling test still goes on to its own expectations.
    ASSERT_TRUE(node->actionInterface());
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The pointer is copied into the coroutine, so the counter it points to must live in the test
// until the task has run. The body never suspends, so the count rises in one go.
QCoro::Task<void> countConfirm(int* count)
{
    ++*count;
    co_return;
}

} // namespace

TEST(KitAccessible, HeadingsAndLabelsCarryTheirRoles)
{
    orvel::testing::KitWindow win;
    auto* column = win.hold(new QWidget, {600, 300});
    auto* layout = new QVBoxLayout(column);
    InstrumentHeaderOptions o;
    o.title = QStringLiteral("Templates");
    o.subtitle = QStringLiteral("3 saved");
    auto* header = new InstrumentHeader(o);
    auto* desk = new DeskHeading(QStringLiteral("Recent"));
    auto* label = new KitLabel(QStringLiteral("Plain text"), kit::smallStyle);
    auto* loading = new SkeletonList(2, true);
    // The casts give the list one element type; four different pointer types would not deduce.
    for (QWidget* w : {static_cast<QWidget*>(header), static_cast<QWidget*>(desk), static_cast<QWidget*>(label),
                       static_cast<QWidget*>(loading)}) {
        layout->addWidget(w);
    }
    // The skeleton is built with two rows but is expected to have no children: it is announced as
    // the single text "Loading".
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
        int children;
    } cases[] = {{header->titleLabel(), QAccessible::Heading, "Templates", 0},
                 {desk, QAccessible::Heading, "Recent", 0},
                 {label, QAccessible::StaticText, "Plain text", 0},
                 {loading, QAccessible::StaticText, "Loading", 0}};
    for (const Case& c : cases) {
        QAccessibleInterface* node = iface(c.widget);
        ASSERT_TRUE(node) << c.name.toStdString();
        EXPECT_EQ(node->role(), c.role) << c.name.toStdString();
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        EXPECT_EQ(node->childCount(), c.children) << c.name.toStdString();
    }
}

TEST(KitAccessible, SegmentsAreSelectableButtonsThatPress)
{
    orvel::testing::KitWindow win;
    QVariant chosen;
    auto* track = win.hold(new SegmentTrack(1, {{0, "Low"}, {1, "Medium"}, {2, "High"}},
                                            [&chosen](QVariant v) { chosen = v; }, 40, QStringLiteral("Quality")),
                           {420, 60});
    QAccessibleInterface* node = iface(track);
    EXPECT_EQ(node->role(), QAccessible::Grouping);
    EXPECT_EQ(node->text(QAccessible::Name), "Quality");
    ASSERT_EQ(node->childCount(), 3);
    const QStringList names{"Low", "Medium", "High"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* segment = node->child(i);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->role(), QAccessible::Button);
        EXPECT_EQ(segment->text(QAccessible::Name), names[i]);
        // The track starts on value 1, which is also the index of "Medium", so only the middle
        // segment may report itself selected.
        EXPECT_EQ(segment->state().selected, i == 1) << i;
        EXPECT_EQ(segment->parent(), node);
        EXPECT_EQ(node->indexOfChild(segment), i);
        // Accessible rectangles are in screen coordinates, so the track's own rectangle is mapped
        // to global before the two are compared.
        EXPECT_TRUE(segment->rect().intersects(QRect(track->mapToGlobal(QPoint(0, 0)), track->size())));
        // Looking up the segment's centre must lead back to the same node, which ties hit testing
        // to the reported rectangle.
        EXPECT_EQ(node->childAt(segment->rect().center().x(), segment->rect().center().y()), segment);
    }
    // The third segment carries the value 2, so chosen goes from an invalid QVariant to 2.
    press(node->child(2));
    EXPECT_EQ(chosen, QVariant(2));
}

TEST(KitAccessible, SlideToConfirmIsOneButtonThatConfirmsWithoutADrag)
{
    orvel::testing::KitWindow win;
    int confirmed = 0;
    auto* slide = win.hold(new SlideToConfirm(QStringLiteral("Slide to sign"), QStringLiteral("Signing"),
                                              [&confirmed] { return countConfirm(&confirmed); },
                                              QStringLiteral("Sign the document")),
                           {400, 68});
    QAccessibleInterface* node = iface(slide);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), "Sign the document");
    EXPECT_EQ(node->text(QAccessible::Description), l10nOf(slide).uiDoubleTapToConfirm());
    EXPECT_FALSE(node->state().disabled);
    press(node);
    // The confirm action is a coroutine, so the test lets events run until the count is 1 instead
    // of reading it straight after the press.
    EXPECT_TRUE(waitUntil([&] { return confirmed == 1; }, 2000));
    slide->setBusy(true);
    EXPECT_TRUE(node->state().disabled);
    // No press while busy (the control keeps its keyboard focus action).
    EXPECT_FALSE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    slide->setBusy(false);
    EXPECT_FALSE(node->state().disabled);
}
