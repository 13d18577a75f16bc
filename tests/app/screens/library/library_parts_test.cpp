// The pieces the library screens share, on real widgets.
#include "screens/library/library_parts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace orvel;

namespace library_parts_test {
namespace {

// Calls chooseFromMenu twice on a shown owner, once answered by keyboard and once dismissed, and
// checks what the caller gets back. The call returns only after the popup closes, so the timer
// that answers it is started first. The numbers are ids and not positions: with 3, 5 and 8 offered
// and 5 current, "Name" is checked and choosing the last entry gives 8.
TEST(LibraryPartsTest, TheChoiceMenuChecksTheCurrentEntryAndGivesTheOneChosen)
{
    QWidget owner;
    auto* anchor = new QPushButton(QStringLiteral("Sort"), &owner);
    owner.show();
    QStringList labels;
    QString checked;
    QString name;
    // The menu runs its own loop: it is read and answered from a later turn.
    QTimer::singleShot(50, &owner, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        name = menu->objectName();
        QAction* last = nullptr;
        for (QAction* action : menu->actions()) {
            labels << action->text();
            if (action->isChecked()) {
                checked = action->text();
            }
            last = action;
        }
        // Return triggers the active entry. The last one differs from the checked one, so 8 can't
        // be the current id handed back.
        menu->setActiveAction(last);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const std::optional<int> chosen = chooseFromMenu(&owner, anchor, QStringLiteral("test-sort-menu"),
        {{3, QStringLiteral("Newest")}, {5, QStringLiteral("Name")}, {8, QStringLiteral("Largest")}}, 5);
    EXPECT_EQ(name, QStringLiteral("test-sort-menu"));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Newest"), QStringLiteral("Name"), QStringLiteral("Largest")}));
    EXPECT_EQ(checked, QStringLiteral("Name"));
    EXPECT_EQ(chosen, 8);

    // Dismissed: no choice.
    QTimer::singleShot(50, &owner, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    });
    // Id 1 is the current entry here, so nullopt shows that a dismissed menu doesn't fall back to
    // it.
    EXPECT_EQ(chooseFromMenu(&owner, anchor, QStringLiteral("test-sort-menu"), {{1, QStringLiteral("One")}}, 1),
        std::nullopt);
}

} // namespace
} // namespace library_parts_test
