/*
 * Checks how the files screen takes in folders from the computer: the offer card, the scan, the
 * browser's search, kinds and order, and the sheet that removes a folder again. A click on the
 * card asks a test plugin for a folder, the documents service scans it, and the browser lists what
 * the scan found beside the library's own files. makeDocuments() has to fill the temporary folder
 * before addThroughOffer() has it scanned. Scans, dialogs and rows arrive on later event turns, so
 * the tests wait for them. The list of open documents outlives a test and is emptied after each
 * one.
 */
#include "library_screen_fixture.h"

#include "core/formatters.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "screens/library/documents_browser.h"
#include "screens/library/files_screen.h"
#include "services/library/documents_service.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/desk_file_row.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include "support/catalogue_in.h"
#include "support/drawn_text.h"
#include "support/numbered_pdf.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace orvel;
using namespace orvel::testing;

namespace documents_browser_test {
namespace {

// Answers the folder dialog with the folder the test set, on a later turn.
class BrowserFolderSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Left empty, this answers as a dialog closed without a choice. The counter beside it lets a
    // test prove that the folder dialog was opened once or not at all.
    std::optional<QString> answer;
    int asked = 0;
    // Opening and saving single files play no part in these tests, so both calls answer at once
    // with nothing chosen.
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override { done({}); }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void openFolder(QString, std::function<void(std::optional<QString>)> done) override
    {
        ++asked;
        // The caller gets control back before done runs, as it would with a real dialog. The
        // answer is read when the timer fires and not when the question is asked. With the
        // selector as the timer's context, the call is dropped if the selector is destroyed first.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
};

// Creates the parent folders first, since QFile does not. A failed ASSERT leaves only this helper:
// the failure is recorded, but the calling test goes on.
void writeFile(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class DocumentsBrowserTest : public LibraryScreenTest {
protected:
    void SetUp() override
    {
        // The selector is registered and the registry handed over before the base SetUp() runs, so
        // whatever that builds can already find the plugin.
        registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        plugins = &registry;
        LibraryScreenTest::SetUp();
        ASSERT_TRUE(folderTree.isValid());
    }
    void TearDown() override
    {
        // The open documents are shared between tests. A PDF opened here would otherwise still be
        // listed as open when the next test starts.
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        LibraryScreenTest::TearDown();
    }
    FilesScreen* openFiles(QSize size = {1200, 800})
    {
        // Both the library's entries and the stored folders must be loaded. The folders decide
        // between the offer and the tabs, so a test that reads offerShown() right after opening
        // would otherwise ask too early.
        return openFilesUntil(size, [&] { return screen()->entries() && services->documents()->loaded(); });
    }
    // Gives paths inside the Documents folder of the temporary tree, or that folder itself when
    // called without an argument. What must lie outside it, such as the target of the link, is
    // built from folderTree directly.
    QString folder(const QString& relative = {}) const
    {
        return relative.isEmpty() ? QDir(folderTree.path()).filePath("Documents")
                                  : QDir(folderTree.path()).filePath("Documents/" + relative);
    }
    // A folder of a user's: two PDFs (one with accents), a spreadsheet, an
    // image, and a link to a PDF outside it.
    void makeDocuments()
    {
        writeFile(folder("Résumé.pdf"), numberedPdf(1));
        writeFile(folder("Taxes/2025 return.pdf"), numberedPdf(2));
        writeFile(folder("Taxes/budget.xlsx"), "xlsx");
        writeFile(folder("holiday.png"), "png");
        writeFile(QDir(folderTree.path()).filePath("private/outside.pdf"), numberedPdf(1));
        ASSERT_TRUE(QFile::link(QDir(folderTree.path()).filePath("private"), folder("private-link")));
    }
    // Adds the folder through the offer card and waits for its scan.
    DocumentsBrowser* addThroughOffer()
    {
        // The answer has to be set before the click, because the click is what asks the selector
        // for it.
        selector.answer = folder();
        QAbstractButton* choose = part(QStringLiteral("docs-offer-choose-folder"));
        EXPECT_TRUE(choose);
        if (!choose) {
            return nullptr;
        }
        choose->click();
        // The folder tab must have come to the front and the scan must have ended. After that,
        // shown() still has to gain a value: an empty optional means not listed yet, while an
        // empty list is a finished result.
        EXPECT_TRUE(waitUntil([&] { return screen()->deviceTabShown() && !services->documents()->scanning(); }, 5000));
        DocumentsBrowser* browser = screen()->documentsBrowser();
        EXPECT_TRUE(browser && waitUntil([&] { return browser->shown().has_value(); }, 3000));
        return browser;
    }
    // Returns the names in the order shown, so callers sort them where the order does not matter.
    // A browser that has not listed anything yet gives an empty list too, so tests wait for
    // shown() where the difference counts.
    static QStringList names(const DocumentsBrowser* browser)
    {
        QStringList out;
        for (const DocEntry& e : browser->shown().value_or(QList<DocEntry>{})) {
            out << e.name;
        }
        return out;
    }
    // Looks once and returns null at once when no dialog is current, so callers wrap it in
    // waitUntil().
    QDialog* currentDialog() const
    {
        for (auto* overlay : scope->window()->findChildren<DialogOverlay*>()) {
            if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()) {
                return overlay->dialog();
            }
        }
        return nullptr;
    }

    // The registry keeps a pointer to the selector. Members are destroyed in reverse order, so
    // declaring the selector first lets it outlive the registry.
    BrowserFolderSelector selector;
    PluginRegistry registry;
    QTemporaryDir folderTree;
};

TEST_F(DocumentsBrowserTest, AddsARealFolderAndSeesItsPdfsAndSearchesWithAccents)
{
    makeDocuments();
    addFile(QStringLiteral("Orvel made.pdf"), QString(), numberedPdf(1), 60);
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    // No folder yet: the offer shows, the tabs do not.
    EXPECT_TRUE(files->offerShown());
    EXPECT_FALSE(part<QWidget>(QStringLiteral("files-tabs")));

    DocumentsBrowser* browser = addThroughOffer();
    ASSERT_TRUE(browser);
    EXPECT_EQ(selector.asked, 1);
    EXPECT_TRUE(services->documents()->introDone());
    EXPECT_FALSE(files->offerShown());
    EXPECT_TRUE(part<QWidget>(QStringLiteral("files-tabs")));
    QStringList all = names(browser);
    // The sort goes by character code, which puts digits first, then capitals, then small letters,
    // so budget.xlsx comes after Résumé.pdf.
    all.sort();
    // The library's own PDF too; never the image or what the link reaches.
    EXPECT_EQ(all, (QStringList{"2025 return.pdf", "Orvel made.pdf", "Résumé.pdf", "budget.xlsx"}));

    // Typing without accents finds the accented name, and neither capitals nor surrounding spaces
    // matter. The last row finds nothing, because the only file of that name lies behind the link,
    // which the scan does not follow.
    const struct {
        const char* typed;
        QStringList found;
    } searches[] = {
        {"resume", {"Résumé.pdf"}},
        {"  RÉSUMÉ ", {"Résumé.pdf"}},
        {"return", {"2025 return.pdf"}},
        {"outside", {}},
    };
    for (const auto& c : searches) {
        browser->searchField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(names(browser), c.found) << c.typed;
    }
    browser->searchField()->clear();

    // The kind chips narrow and clear again.
    browser->setGroup(DocGroup::excel);
    // The chip leaves one of the four files, and clearing it with nullopt brings all four back.
    EXPECT_EQ(names(browser), QStringList{"budget.xlsx"});
    browser->setGroup(std::nullopt);
    EXPECT_EQ(names(browser).size(), 4);
    auto* sortButton = browser->findChild<QAbstractButton*>(QStringLiteral("docs-sort"));
    ASSERT_TRUE(sortButton);
    EXPECT_TRUE(sortButton->isEnabled());
    browser->setSort(DocSort::name);
    EXPECT_EQ(names(browser).first(), "2025 return.pdf");

    // A tap opens the PDF in the viewer.
    browser->searchField()->setText(QStringLiteral("resume"));
    // The list of names follows the search at once, but the row widgets may be built a little
    // later, so the click waits for the single row.
    ASSERT_TRUE(waitUntil([&] { return browser->rows().size() == 1; }, 2000));
    QWidget* row = browser->rows().first()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(60, row->height() / 2));
    // The expected path uses the folder's canonical form, because the temporary folder may itself
    // be reached through a link, while the viewer is given the real path.
    EXPECT_TRUE(waitUntil(
        [&] { return openDocuments().files().contains(QFileInfo(folder()).canonicalFilePath() + "/Résumé.pdf"); },
        5000));
}

// A row's size, age and place read in order right to left, the size as written.
TEST_F(DocumentsBrowserTest, RowDetailsKeepTheirOrderInEveryRightToLeftLanguage)
{
    makeDocuments();
    ASSERT_TRUE(openFiles());
    ASSERT_TRUE(addThroughOffer());
    // The folder is added once and stays known to the service. The routes are closed so that each
    // language below opens a files screen of its own.
    closeRoutes();
    const QString size = formatBytes(QFileInfo(folder("Résumé.pdf")).size());
    const QString dot = QStringLiteral(" · ");
    for (const char* code : {"ar", "fa", "fa_AF", "ps", "ur"}) {
        setLanguage(QString::fromLatin1(code));
        FilesScreen* files = openFiles();
        ASSERT_TRUE(files);
        // With a folder already added there is no offer to go through, so the test switches to the
        // folder tab itself.
        files->setDeviceTab(true);
        DocumentsBrowser* browser = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (browser = files->documentsBrowser()) && browser->rows().size() == 3; }, 3000))
            << code;
        // Only one of the three rows has to show the size of Résumé.pdf. Drawn from right to left,
        // the first part of a line stands at its right end, so ending with the size shows both its
        // place and that number and unit kept their order.
        bool sized = false;
        for (QWidget* host : browser->rows()) {
            const auto* row = host->findChild<DeskFileRow*>();
            ASSERT_TRUE(row);
            const QString line = row->details();
            ASSERT_TRUE(line.contains(dot)) << code << ": " << line.toStdString();
            // The line must come out the same whether its direction is set from outside or taken
            // from its own first strong character.
            for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
                EXPECT_EQ(drawnText(line, direction), partsFromRightToLeft(line, dot))
                    << code << ", " << row->name().toStdString();
            }
            sized = sized || drawnText(line, LineDirection::rightToLeft).endsWith(size);
        }
        EXPECT_TRUE(sized) << code << ": no row ends with " << size.toStdString();
        closeRoutes();
    }
    endShots();
}

// A switch while the browser is open speaks the new language at once: its
// search hint, its buttons and its rows, without reopening it.
TEST_F(DocumentsBrowserTest, ALanguageSwitchWhileOpenRelabelsTheBrowser)
{
    makeDocuments();
    ASSERT_TRUE(openFiles());
    DocumentsBrowser* browser = addThroughOffer();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return browser->rows().size() == 3; }, 3000));
    setLanguage(QStringLiteral("de"));
    const auto german = catalogueIn("de");
    // The same pointer must come back. If the switch built a new browser, the checks below would
    // say nothing about relabelling an open one.
    ASSERT_TRUE(waitUntil([&] { return screen()->documentsBrowser() == browser; }, 3000))
        << "the switch keeps the open browser";
    const auto* search = browser->findChild<QLineEdit*>(QStringLiteral("docs-search"));
    ASSERT_TRUE(search);
    // The expected texts come from the German catalogue, so a changed translation does not break
    // the test.
    EXPECT_EQ(search->placeholderText(), german->docsSearchHint());
    const auto* sort = browser->findChild<QAbstractButton*>(QStringLiteral("docs-sort"));
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->toolTip(), german->appSort());
    ASSERT_TRUE(waitUntil([&] { return browser->rows().size() == 3; }, 3000));
    // Other tests here look for English captions such as Remove, so the language is set back.
    setLanguage(QStringLiteral("en"));
}

TEST_F(DocumentsBrowserTest, AFolderRemovedFromDiskEmptiesTheListAndTheSheetRemovesIt)
{
    makeDocuments();
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    DocumentsBrowser* browser = addThroughOffer();
    ASSERT_TRUE(browser);
    EXPECT_EQ(names(browser).size(), 3);

    ASSERT_TRUE(QDir(folder()).removeRecursively());
    browser->refresh();
    // The scan must have ended and the list must be empty. Either alone would not do, since the
    // old names may still be shown when the new scan ends.
    ASSERT_TRUE(waitUntil([&] { return !services->documents()->scanning() && names(browser).isEmpty(); }, 5000));
    EXPECT_TRUE(services->documents()->scanFailed());
    EXPECT_TRUE(part<QWidget>(QStringLiteral("docs-empty")));
    // The folder stays listed until the user removes it.
    ASSERT_EQ(services->documents()->folders().size(), 1);

    part(QStringLiteral("docs-manage"))->click();
    ASSERT_TRUE(
        waitUntil([&] { return currentDialog() && currentDialog()->objectName() == "docs-manage-dialog"; }, 3000));
    QDialog* sheet = currentDialog();
    EXPECT_TRUE(sheet->findChild<QCheckBox*>(QStringLiteral("docs-show-hidden")));
    auto* remove = sheet->findChild<QAbstractButton*>(QStringLiteral("docs-folder-remove"));
    ASSERT_TRUE(remove);
    remove->click();
    // The question opens above the sheet, so the wait is for a current dialog that is not the
    // sheet. Without the comparison the sheet itself would pass at once.
    ASSERT_TRUE(waitUntil([&] { return currentDialog() && currentDialog() != sheet; }, 3000));
    QPushButton* confirmButton = nullptr;
    for (auto* b : currentDialog()->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Remove")) {
            confirmButton = b;
        }
    }
    ASSERT_TRUE(confirmButton);
    confirmButton->click();
    ASSERT_TRUE(waitUntil([&] { return services->documents()->folders().isEmpty(); }, 3000));
    // Without an added folder the tabs go and the library shows again.
    EXPECT_TRUE(
        waitUntil([&] { return !files->deviceTabShown() && !part<QWidget>(QStringLiteral("files-tabs")); }, 2000));
    EXPECT_TRUE(part<QWidget>(QStringLiteral("files-search")) || files->searchField()->isVisibleTo(files));
}

TEST_F(DocumentsBrowserTest, AStoredFolderThatIsGoneShowsTheTabAndTellsOnOpening)
{
    // The setting holds one text for each folder, with the path before the line break and
    // "Documents" after it. It is stored before the files screen opens, and the folder is never
    // created, so reading it has to fail.
    runTask(services->preferences()->setStringList(QString::fromLatin1(DocumentsService::foldersKey),
                                                   {folder() + QStringLiteral("\nDocuments")}));
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    ASSERT_TRUE(waitUntil([&] { return part<QWidget>(QStringLiteral("files-tabs")) != nullptr; }, 3000));
    // A stored folder counts even when it is gone from disk, so the tabs show and the offer does
    // not.
    EXPECT_FALSE(files->offerShown());
    part(QStringLiteral("files-tab-folders"))->click();
    ASSERT_TRUE(files->deviceTabShown());
    EXPECT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Some folders could not be read. Add them again."); },
                          5000));
    // The failed scan still ends with a list, if an empty one, so the browser does not stay
    // waiting.
    EXPECT_TRUE(files->documentsBrowser()->shown().has_value());
    part(QStringLiteral("files-tab-orvel"))->click();
    EXPECT_FALSE(files->deviceTabShown());
    EXPECT_TRUE(files->searchField()->isVisibleTo(files));
}

// The offer heads the list and scrolls away with it: a short window keeps the
// list's full height for rows, and scrolled on shows a screenful of them.
TEST_F(DocumentsBrowserTest, InAShortWindowTheOfferScrollsAwayWithTheList)
{
    // Sixteen files make the list longer than a window 600 high, so there is something to scroll.
    for (int i = 0; i < 16; ++i) {
        addFile(QStringLiteral("Report %1.pdf").arg(i), QString(), numberedPdf(1), 60 * (i + 1));
    }
    FilesScreen* files = openFiles({960, 600});
    ASSERT_TRUE(files);
    ASSERT_TRUE(files->offerShown());
    settleWindow();
    QWidget* card = part<QWidget>(QStringLiteral("docs-offer"));
    ASSERT_NE(card, nullptr);
    auto* scroll = files->findChild<QScrollArea*>(QStringLiteral("files-scroll"));
    ASSERT_NE(scroll, nullptr);
    // A card inside the viewport moves with the rows; one placed above the scroll area would keep
    // its height for good.
    EXPECT_TRUE(scroll->viewport()->isAncestorOf(card));
    // Counts only the rows that lie wholly inside the viewport. Each row's rectangle is moved into
    // the viewport's coordinates first, so the result follows the scroll position.
    const auto rowsInSight = [&] {
        int rows = 0;
        const QRect sight = scroll->viewport()->rect();
        for (QWidget* row : files->findChildren<QWidget*>(QStringLiteral("files-row"))) {
            if (row->isVisibleTo(files)
                && sight.contains(QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size()))) {
                ++rows;
            }
        }
        return rows;
    };
    renderShots(QStringLiteral("files-offer-short"));
    // Scrolled past the card, the list's rows fill what the window leaves it
    // (with the card fixed above them, one row showed).
    // The theme switches of the shots built the card again.
    card = part<QWidget>(QStringLiteral("docs-offer"));
    ASSERT_NE(card, nullptr);
    // The card's lower edge is measured in the scrolled widget and not in the viewport, so it does
    // not depend on how far the list has moved. Scrolling 8 further puts the card just out of
    // sight.
    const int below = card->mapTo(scroll->widget(), QPoint(0, card->height())).y();
    scroll->verticalScrollBar()->setValue(below + 8);
    settleWindow();
    // Three rows at 56 each need 168, so the viewport must be at least that high before three
    // whole rows can be expected in it.
    EXPECT_GE(scroll->viewport()->height(), 3 * 56) << scroll->viewport()->height();
    EXPECT_GE(rowsInSight(), 3) << scroll->viewport()->height() << " " << scroll->verticalScrollBar()->value() << "/"
                                << scroll->verticalScrollBar()->maximum();
    renderShots(QStringLiteral("files-offer-short-scrolled"));
}

TEST_F(DocumentsBrowserTest, NotNowHidesTheOfferForGood)
{
    FilesScreen* files = openFiles();
    ASSERT_TRUE(files);
    ASSERT_TRUE(part(QStringLiteral("docs-offer-not-now")));
    part(QStringLiteral("docs-offer-not-now"))->click();
    EXPECT_TRUE(waitUntil([&] { return !part<QWidget>(QStringLiteral("docs-offer")); }, 2000));
    // Turning the offer down must not open the folder dialog. It still marks the introduction as
    // done, just as adding a folder does.
    EXPECT_EQ(selector.asked, 0);
    // The flush finishes pending writes, so the value read next is the one that was stored.
    runTask(services->preferences()->flush());
    EXPECT_EQ(services->preferences()->getBool(DocumentsService::introDoneKey), true);
}

TEST_F(DocumentsBrowserTest, Renders)
{
    makeDocuments();
    addFile(QStringLiteral("Quarterly report.pdf"), QString(), numberedPdf(2), 3600);
    // The offer comes first because it can only be shown while no folder is added. Its pass also
    // adds the folder that the later pictures need.
    const LibraryShot shots[] = {
        {"documents-offer-light", false, false, {1300, 820}},
        {"documents-wide-light", false, false, {1300, 820}},
        {"documents-wide-dark", true, false, {1300, 820}},
        {"documents-narrow-light", false, false, {640, 820}},
        {"documents-wide-arabic", false, true, {1300, 820}},
    };
    for (const LibraryShot& shot : shots) {
        enterShot(shot);
        FilesScreen* files = openFiles(shot.size);
        ASSERT_TRUE(files);
        if (QString::fromLatin1(shot.name) == "documents-offer-light") {
            ASSERT_TRUE(waitUntil([&] { return files->offerShown(); }, 3000));
            keep(QString::fromLatin1(shot.name));
            ASSERT_TRUE(addThroughOffer());
            // This pass has its picture already and skips the steps below, which expect the folder
            // tab.
            continue;
        }
        files->setDeviceTab(true);
        // Four rows are the three files from the folder and the PDF from the library; the image
        // and the linked PDF are not listed.
        ASSERT_TRUE(waitUntil(
            [&] { return files->documentsBrowser() && files->documentsBrowser()->rows().size() == 4; }, 5000));
        keep(QString::fromLatin1(shot.name));
        // Only documents-wide-light passes these three conditions, since the offer's pass has
        // already gone on to the next. The folder sheet is therefore pictured once.
        if (shot.size.width() > 1000 && !shot.dark && !shot.arabic) {
            part(QStringLiteral("docs-manage"))->click();
            ASSERT_TRUE(waitUntil([&] { return currentDialog() != nullptr; }, 3000));
            keep(QStringLiteral("documents-folders-sheet-light"));
            // The sheet is closed and the window settles before the routes are closed, so no
            // dialog is left over for the next picture.
            currentDialog()->reject();
            settleWindow();
        }
        closeRoutes();
    }
    endShots();
}

} // namespace
} // namespace documents_browser_test

#include "documents_browser_test.moc"
