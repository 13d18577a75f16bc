/*
 * Checks which tools are offered for a file, as direct shortcuts and through a searchable picker
 * sheet. The fixture swaps the window's tool opener for one that writes the tool and its files to
 * a list, so a choice can be compared as text and no tool screen is needed.
 */
#include "ui/library/tool_picker.h"

#include "scope/library_navigation.h"

#include "library_ui_fixture.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <QSet>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class ToolPickerTest : public orvel::testing::LibraryUiTest {
protected:
    // Runs for every window that open() builds, so the recorder is in place again after a change
    // of theme. The list belongs to the fixture and outlives those windows.
    void wire(AppScope& window) override
    {
        window.libraryNavigation().openTool = [this](QWidget*, ToolId tool, QStringList files) {
            opened << toString(tool) + ":" + files.join(",");
        };
    }
    QStringList opened;
};

TEST_F(ToolPickerTest, ShortcutsAndThePickerEntryFollowTheFile)
{
    QStringList png;
    // A set drops duplicates, so a size of 3 shows that the three shortcuts have different icons.
    QSet<KitIcon> icons;
    for (const FileAction& a : toolShortcutsFor(context, "/x/photo.png")) {
        png << a.label;
        icons << a.icon;
    }
    EXPECT_EQ(png.size(), 3);
    // Each shortcut draws its own tool's glyph, the picker entry the apps one.
    EXPECT_EQ(icons.size(), 3);
    EXPECT_FALSE(icons.contains(KitIcon::tool));
    EXPECT_TRUE(toolShortcutsFor(context, "/x/a.zip").isEmpty());
    EXPECT_TRUE(toolPickerActionFor(context, "/x/a.txt").isEmpty());
    // The upper-case name shows that the extension is matched without regard to case.
    ASSERT_EQ(toolPickerActionFor(context, "/x/SLIDES.PPTX").size(), 1);
    EXPECT_EQ(toolPickerActionFor(context, "/x/SLIDES.PPTX").first().label, "Use in another tool…");
    EXPECT_EQ(toolPickerActionFor(context, "/x/SLIDES.PPTX").first().icon, KitIcon::apps);
    runTask(toolShortcutsFor(context, "/x/SLIDES.PPTX").first().run());
    EXPECT_EQ(opened, QStringList{"powerpointToPdf:/x/SLIDES.PPTX"});
}

TEST_F(ToolPickerTest, PickerSearchesAndATapOpensTheToolOnce)
{
    const QString pdf = touch("PDFs/report.pdf");
    for (const bool dark : {false, true}) {
        // Builds a new window and context but keeps the services, so the file touched above serves
        // both passes.
        open(dark ? OrvelApp::desktopDark() : OrvelApp::desktopLight());
        // Without this the dark pass would still hold the light pass's entry and compare two
        // openings with one.
        opened.clear();
        auto shown = showToolPickerForFile(context, pdf);
        QDialog* sheet = current("toolPicker");
        ASSERT_TRUE(sheet);
        auto* picker = sheet->findChild<ToolPicker*>();
        // Two more where the text recogniser's data is installed.
        EXPECT_EQ(picker->shown().size(), isToolAvailable(ToolId::extractText) ? 35 : 33);
        if (!qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
            orvel::testing::keepScreenshot(grabWindow(), QStringLiteral("library-tool-picker-%1")
                                                             .arg(dark ? "dark" : "light"));
        }
        picker->searchField()->setText("zzzz nothing");
        EXPECT_TRUE(picker->shown().isEmpty());
        EXPECT_FALSE(sheet->findChild<QLabel*>("toolPickerNoMatch")->isHidden());
        picker->searchField()->setText("compress");
        ASSERT_FALSE(picker->shown().isEmpty());
        EXPECT_EQ(picker->shown().first().id, ToolId::compressPdf);
        // Looked up after the search text is set, so the first row is the compress tool checked
        // above.
        auto* row = sheet->findChildren<QPushButton*>("toolPickerRow").first();
        row->click();
        // Both clicks come before the task is run, so the first must not delete the row on the
        // spot. A second opening would add another entry to the list.
        row->click(); // the sheet is no longer current
        runTask(std::move(shown));
        EXPECT_EQ(opened, QStringList{"compressPdf:" + pdf});
    }
}

} // namespace
