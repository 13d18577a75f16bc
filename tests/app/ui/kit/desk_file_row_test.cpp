/*
 * Checks a file row in a real window from three sides: what accessibility reads and presses, what
 * mouse clicks trigger, and where the type tag is painted. The first two count calls through a
 * shared recorder, and the last compares pixels of a grabbed image in a left-to-right and a
 * right-to-left language.
 */
#include "ui/kit/desk_file_row.h"

#include "ui/kit/file_tag.h"

#include "kit_fixture.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// Records what a row calls back. The callbacks hold a pointer to this object, so it must stay in
// place for as long as the row can call them.
struct Taps {
    int taps = 0;
    QList<QPoint> menus;
    DeskFileRowActions actions()
    {
        DeskFileRowActions a;
        a.onTap = [this] { ++taps; };
        a.onContextMenu = [this](QPoint at) { menus << at; };
        return a;
    }
};

} // namespace

TEST(DeskFileRow, IsOneListItemNamedAfterItsFileThatPressesAndKeepsItsControlReachable)
{
    orvel::testing::KitWindow win;
    Taps taps;
    auto* more = new QPushButton(QStringLiteral("⋯"));
    more->setAccessibleName(QStringLiteral("More actions"));
    auto* row = win.hold(new DeskFileRow(QStringLiteral("/tmp/files/Budget 2025.xlsx"), QStringLiteral("12 KB · Today"),
                                         taps.actions(), true, more),
                         {480, 72});
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::ListItem);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Budget 2025.xlsx"));
    // The details line is announced in capitals, as "Today" becoming "TODAY" shows, while the file
    // name keeps its case.
    EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("12 KB · TODAY"));
    // The control handed in is the sole child: the tag and the texts add no nodes of their own.
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(node->child(0)->text(QAccessible::Name), QStringLiteral("More actions"));
    ASSERT_TRUE(node->actionInterface());
    // Pressing through accessibility must end in the same callback as a click.
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps.taps, 1);
}

TEST(DeskFileRow, TapsOnItsTagAndTextsAndOpensTheMenuWhereARightClickIs)
{
    orvel::testing::KitWindow win;
    Taps taps;
    auto* row = win.hold(
        new DeskFileRow(QStringLiteral("/tmp/files/report.pdf"), QStringLiteral("1 MB · Today"), taps.actions(), false),
        {480, 72});
    // On the tag, the name and the details line.
    for (const QPoint at : {QPoint(20, row->height() / 2), QPoint(80, row->height() / 2 - 8),
                            QPoint(80, row->height() / 2 + 10)}) {
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(taps.taps, 3);
    QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(100, 20));
    ASSERT_EQ(taps.menus.size(), 1);
    // The menu position arrives in window coordinates, not the row's own, so the clicked point is
    // mapped before comparing.
    EXPECT_EQ(taps.menus.first(), row->mapTo(row->window(), QPoint(100, 20)));
    EXPECT_EQ(taps.taps, 3);
}

TEST(DeskFileRow, PutsItsTypeTagAtTheLeadingEdgeInEitherDirection)
{
    for (const char* language : {"en", "ar"}) {
        orvel::testing::KitWindow win(OrvelApp::desktopLight(), QString::fromLatin1(language));
        auto* row = win.hold(new DeskFileRow(QStringLiteral("/tmp/files/notes.docx"), QStringLiteral("3 KB · Today"), {},
                                             true),
                             {480, 72});
        const QImage shot = row->grab().toImage();
        // Asking for the tint with the row itself avoids a fixed colour here.
        const QColor tint = fileTypeTint(row, fileTag(row, QStringLiteral("notes.docx")).color);
        const bool rtl = row->layoutDirection() == Qt::RightToLeft;
        EXPECT_EQ(rtl, QByteArray(language) == "ar");
        // Inside the tag's box, beside its letters.
        const int y = shot.height() / 2;
        // The two sample points mirror each other: in an image 480 wide they are x = 4 and x =
        // 475, swapped for Arabic.
        const int leading = rtl ? shot.width() - 5 : 4;
        const int trailing = rtl ? 4 : shot.width() - 5;
        EXPECT_EQ(shot.pixelColor(leading, y).rgb(), tint.rgb()) << language;
        // Without this, a row filled with the tint from edge to edge would pass.
        EXPECT_NE(shot.pixelColor(trailing, y).rgb(), tint.rgb()) << language;
    }
}
