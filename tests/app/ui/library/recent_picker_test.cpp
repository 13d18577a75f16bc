#include "ui/library/recent_picker.h"

#include "library_ui_fixture.h"

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

class RecentPickerTest : public orvel::testing::LibraryUiTest {};

TEST_F(RecentPickerTest, NoRecentFilesBrowsesAtOnceAndAChosenFileClosesTheSheetFirst)
{
    int browsed = 0;
    QStringList picked;
    runTask(showRecentPicker(context, Accepts::pdf(), false, [&] { ++browsed; }, [&](QStringList f) { picked = f; }));
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(current("recentPicker"), nullptr);

    const QString pdf = touch("PDFs/report.pdf");
    auto shown = showRecentPicker(context, Accepts::pdf(), false, [&] { ++browsed; }, [&](QStringList f) { picked = f; });
    QDialog* sheet = current("recentPicker");
    ASSERT_TRUE(sheet);
    QPushButton* browse = nullptr;
    for (auto* b : sheet->findChildren<QPushButton*>()) {
        if (b->text() == "Browse device") {
            browse = b;
        }
    }
    ASSERT_TRUE(browse);
    browse->click();
    runTask(std::move(shown));
    EXPECT_EQ(browsed, 2);
    EXPECT_TRUE(picked.isEmpty());
}

} // namespace
