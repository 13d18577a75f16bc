/*
 * Checks the pane that shows details of the active file: which tools it suggests for a file type,
 * what it says about a PDF and a spreadsheet, and how it behaves across a rename. The table test
 * calls suggestedToolsFor directly; the others put files into a library, open the screen wide
 * enough for two panes and wait for the pane to show the wanted file. Files must be added before
 * the screen opens, and a pane pointer is fetched again after the active file changes.
 */
#include "library_screen_fixture.h"

#include "screens/library/file_detail_pane.h"
#include "screens/library/files_screen.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace file_detail_pane_test {
namespace {

// The lists compare as QList values, so the order of the tools counts as well as their presence.
// Each expected list goes through availableToolIds first, which keeps the table independent of
// what that call returns. A zip has a category but an empty list.
TEST(SuggestedTools, FollowTheFilesType)
{
    struct Case {
        const char* file;
        ToolCategory category;
        QList<ToolId> tools;
    };
    const Case cases[] = {
        {"a.pdf", ToolCategory::pdf,
            {ToolId::signPdf, ToolId::compressPdf, ToolId::mergePdf, ToolId::pdfToWord, ToolId::protectPdf,
                ToolId::extractText, ToolId::splitPdf}},
        {"a.jpg", ToolCategory::images,
            {ToolId::compressImage, ToolId::imageConverter, ToolId::imageEditor, ToolId::extractText,
                ToolId::passportPhoto, ToolId::imagesToPdf}},
        {"a.docx", ToolCategory::convert, {ToolId::wordToPdf}},
        {"a.xlsx", ToolCategory::convert, {ToolId::excelToPdf}},
        {"a.pptx", ToolCategory::convert, {ToolId::powerpointToPdf}},
        {"a.zip", ToolCategory::convert, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const SuggestedTools s = suggestedToolsFor(QString::fromLatin1(c.file));
        EXPECT_EQ(s.category, c.category);
        EXPECT_EQ(s.tools, availableToolIds(c.tools));
    }
}

class FileDetailPaneTest : public LibraryScreenTest {
protected:
    FilesScreen* openWide()
    {
        return openFilesUntil({1300, 820}, [&] { return screen()->entries().has_value(); });
    }
    // Polls for up to three seconds, because a dialog may appear some turns after the click that
    // asks for it. The result is cleared on each poll, so an overlay seen earlier but no longer
    // current is not returned.
    QDialog* current(const char* kind)
    {
        QDialog* found = nullptr;
        waitUntil(
            [&] {
                found = nullptr;
                for (auto* overlay : scope->window()->findChildren<DialogOverlay*>()) {
                    if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()
                        && overlay->dialog()->property("orvelDialogKind").toString() == QLatin1String(kind)) {
                        found = overlay->dialog();
                    }
                }
                return found != nullptr;
            },
            3000);
        return found;
    }
    // Reads the pane anew on each poll, since activating a file may put another pane in place.
    // Waiting for previewSettled as well keeps later checks from meeting a half-loaded pane.
    FileDetailPane* paneFor(const QString& file)
    {
        FileDetailPane* pane = nullptr;
        waitUntil(
            [&] {
                pane = screen()->detailPane();
                return pane && pane->entry().file.file == file && pane->previewSettled();
            },
            5000);
        return pane;
    }
};

TEST_F(FileDetailPaneTest, PagesSuggestionsAndTheTypeCard)
{
    // The workbook holds plain text, so the pane has no facts to show for it. The PDF has the
    // smaller last argument, 10 against 20, and is therefore the active first row without a click.
    const QString sheet = addFile(QStringLiteral("budget.xlsx"), QString(), "not really a workbook", 20);
    const QString pdf = addFile(QStringLiteral("ten.pdf"), QString(), numberedPdf(10), 10);
    FilesScreen* files = openWide();
    ASSERT_TRUE(files);
    ASSERT_TRUE(waitUntil([&] { return files->shownEntries().size() == 2; }, 5000));

    FileDetailPane* pane = paneFor(pdf);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->facts());
    EXPECT_EQ(pane->facts()->pageCount, 10);
    EXPECT_FALSE(pane->findChild<QWidget*>(QStringLiteral("files-detail-type-card"))->isVisibleTo(pane));
    EXPECT_EQ(pane->findChildren<QWidget*>(QStringLiteral("files-detail-suggestion")).size(),
        availableToolIds(suggestedToolsFor(pdf).tools).size());

    files->setActivePath(sheet);
    pane = paneFor(sheet);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->facts());
    EXPECT_TRUE(pane->findChild<QWidget*>(QStringLiteral("files-detail-type-card"))->isVisibleTo(pane));
    const auto tiles = pane->findChildren<QWidget*>(QStringLiteral("files-detail-suggestion"));
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles.first()->accessibleName(), QStringLiteral("Excel to PDF"));
    EXPECT_EQ(pane->findChild<QPushButton*>(QStringLiteral("files-detail-category"))->text(),
        QStringLiteral("Convert tools"));
}

TEST_F(FileDetailPaneTest, RenameKeepsTheRenamedFileActive)
{
    addFile(QStringLiteral("newest.pdf"), QString(), numberedPdf(1), 5);
    const QString older = addFile(QStringLiteral("draft.pdf"), QString(), numberedPdf(1), 50);
    FilesScreen* files = openWide();
    ASSERT_TRUE(files);
    ASSERT_TRUE(waitUntil([&] { return files->shownEntries().size() == 2; }, 5000));
    files->setActivePath(older);
    FileDetailPane* pane = paneFor(older);
    ASSERT_TRUE(pane);
    pane->findChild<QPushButton*>(QStringLiteral("files-detail-rename"))->click();
    QDialog* prompt = current("prompt");
    ASSERT_TRUE(prompt);
    // Only the base name is typed; the wait below expects "final.pdf", so the extension must
    // survive the rename.
    prompt->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->setText(QStringLiteral("final"));
    for (auto* b : prompt->findChildren<QPushButton*>()) {
        if (b->property("orvelButton").toString() == QLatin1String("filled")) {
            b->click();
            break;
        }
    }
    // Here newest.pdf would be the first row, so a screen that fell back to its default choice
    // after the rename would show that file and the wait would fail.
    ASSERT_TRUE(waitUntil(
        [&] {
            FileDetailPane* now = files->detailPane();
            return now && now->entry().file.name() == QStringLiteral("final.pdf");
        },
        5000));
    EXPECT_FALSE(QFile::exists(older));
}

} // namespace
} // namespace file_detail_pane_test
