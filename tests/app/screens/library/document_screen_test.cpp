/*
 * Opens single files on the document screen and checks its preview pages, line of facts, tool
 * keys, star and menus, and the routes that lead in and out. Two plain tests check the tool list
 * and the layout sums; the others share a fixture that drives the app's window. A test calls
 * open(), waits for the facts and often for the page's render, and only then reads labels and page
 * numbers. These results arrive on later event turns, so steps wait with a time limit instead of
 * reading at once. Tests that open several files pop back to depth 1 in between, because open()
 * knows the screen only by the name of the top route.
 */
#include "library_screen_fixture.h"

#include "core/formatters.h"
#include "core/locale_controller.h"
#include "models/app_tool.h"
#include "screens/home/command_screen.h"
#include "screens/library/document_actions.h"
#include "screens/library/document_screen.h"
#include "screens/library/document_tool.h"
#include "screens/library/files_screen.h"
#include "screens/library/open_document.h"
#include "services/office/office_preview_service.h"
#include "support/drawn_text.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/page_dots.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace orvel;
using namespace orvel::testing;

namespace document_screen_test {
namespace {

class DocumentScreenTest : public LibraryScreenTest {
protected:
    void TearDown() override
    {
        // The base tears down first, so whatever it closes can no longer add to the list emptied
        // below. That list is set on the class and not on a screen, so it would otherwise outlast
        // this test.
        LibraryScreenTest::TearDown();
        CommandScreen::setOpenFiles({});
    }
    // Opens file on the document screen from the home route and waits for it.
    DocumentScreen* open(const QString& file, QSize size = {1100, 760})
    {
        // The window gets its size, and the resize events run, before the route is pushed, so the
        // screen opens in the layout for this size and need not switch to it afterwards.
        scope->resize(size);
        QApplication::processEvents();
        // The task is started but not waited for, and its continuation does nothing. What counts
        // here is that the route appears, which shown() waits for. The navigator is the
        // continuation's context, so nothing runs on it once it is gone.
        QCoro::connect(openDocument(QPointer<QWidget>(navigator()), file), navigator(), [] {});
        return shown();
    }
    // Waits for the document route and returns its content. A timeout is recorded with the route
    // name and depth but does not stop the test, since a function that returns a value cannot use
    // ASSERT. The result is null when there is no top route or it holds another kind of screen, so
    // callers assert on it before use.
    DocumentScreen* shown()
    {
        EXPECT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000))
            << topName().toStdString() << " depth " << navigator()->depth();
        return navigator()->top() ? qobject_cast<DocumentScreen*>(navigator()->top()->content()) : nullptr;
    }
    // Waits for the facts read from the file itself. The library's record, entry(), arrives
    // separately: a file outside the library gets facts but no entry, so tests that need the size
    // or the favourite mark wait for entry() as well.
    static bool loaded(DocumentScreen* screen)
    {
        return waitUntil([&] { return screen->facts().has_value(); }, 5000);
    }
    // Waits until the current page's render has ended.
    static bool rendered(DocumentScreen* screen)
    {
        return waitUntil(
            [&] {
                // The cached pages run from the least to the most recently used, so the current
                // page has to be the last one. Only then is renderPage() asked, for a page that is
                // already held, and its done flag read. The order of the two checks keeps the poll
                // from asking for a page that is not yet in the list.
                const auto pages = screen->cachedPages();
                return !pages.isEmpty() && pages.last() == screen->page()
                    && screen->renderPage(screen->page(), 600)->done;
            },
            8000);
    }
    // Finds the first child of that name that is not hidden inside the screen, or null.
    // isVisibleTo() ignores whether the screen itself is covered or its window is shown. Several
    // children may share a name, as when a header is replaced, so hidden ones are passed over.
    template <class T = QWidget> static T* visiblePart(QWidget* screen, const QString& name)
    {
        // Pending events run first, so that parts just built or hidden count in their new state.
        // This may also rebuild the header, so a pointer taken before the call can be out of date
        // after it.
        QApplication::processEvents();
        for (T* found : screen->findChildren<T*>(name)) {
            if (found->isVisibleTo(screen)) {
                return found;
            }
        }
        return nullptr;
    }
    // The tool keys share one object name, so the key is told apart by its orvelTool property,
    // which holds the tool's id as text. Returns null when the grid has no key for the tool.
    QAbstractButton* toolKey(DocumentScreen* screen, ToolId id)
    {
        for (auto* key : screen->findChildren<QAbstractButton*>(QStringLiteral("document-tool"))) {
            if (key->property("orvelTool").toString() == toString(id)) {
                return key;
            }
        }
        return nullptr;
    }
    // Waits up to three seconds for a dialog and returns null if none comes. An overlay counts
    // only when it is the current one, still has its dialog and is visible, so a dialog that lies
    // beneath another or has not appeared yet is passed over.
    QDialog* currentSheet()
    {
        QDialog* found = nullptr;
        waitUntil(
            [&] {
                for (auto* overlay : scope->window()->findChildren<DialogOverlay*>()) {
                    if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()) {
                        found = overlay->dialog();
                    }
                }
                return found != nullptr;
            },
            3000);
        return found;
    }
};

// None of these files is created, so the tools have to follow from the name alone. The upper-case
// ending in a.XLSX shows that the case of the letters does not matter.
TEST(DocumentTools, FollowTheFilesKind)
{
    QWidget context;
    struct Case {
        const char* file;
        QList<ToolId> tools;
        QStringList labels;
    };
    // The PDF and image rows pass their expected ids through the app's own availableToolIds(), so
    // the test does not fix which tools are on offer. The lists are compared as wholes, so the
    // order of the tools counts too.
    auto available = [](QList<ToolId> ids) { return availableToolIds(ids); };
    const Case cases[] = {
        {"a.pdf",
            available({ToolId::compressPdf, ToolId::mergePdf, ToolId::splitPdf, ToolId::protectPdf, ToolId::signPdf,
                ToolId::sendForSignature, ToolId::rotatePdf, ToolId::extractText, ToolId::pdfToImages}),
            {}},
        {"a.docx", {ToolId::wordToPdf}, {QStringLiteral("To PDF")}},
        {"a.XLSX", {ToolId::excelToPdf}, {QStringLiteral("To PDF")}},
        {"a.pptx", {ToolId::powerpointToPdf}, {QStringLiteral("To PDF")}},
        {"a.png",
            available({ToolId::imageEditor, ToolId::compressImage, ToolId::imageConverter, ToolId::imagesToPdf,
                ToolId::extractText, ToolId::passportPhoto}),
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QList<ToolId> ids;
        QStringList labels;
        for (const DocumentTool& tool : documentToolsFor(&context, QString::fromLatin1(c.file))) {
            ids << tool.tool.id;
            labels << tool.label;
        }
        EXPECT_EQ(ids, c.tools);
        // An empty label list means that the row does not check labels. The office files have a
        // single tool whose key must read "To PDF"; the PDF labels are checked after the loop.
        if (!c.labels.isEmpty()) {
            EXPECT_EQ(labels, c.labels);
        }
    }
    const QStringList pdfLabels = [&] {
        QStringList out;
        for (const DocumentTool& tool : documentToolsFor(&context, QStringLiteral("a.pdf"))) {
            out << tool.label;
        }
        return out;
    }();
    // Labels come in the order of the tools, with compressPdf first and pdfToImages last in the
    // PDF list. Checking both ends and one label between them ties the texts to that order without
    // repeating the whole list.
    EXPECT_EQ(pdfLabels.first(), QStringLiteral("Compress"));
    EXPECT_TRUE(pdfLabels.contains(QStringLiteral("Request signature")));
    EXPECT_EQ(pdfLabels.last(), QStringLiteral("To images"));
}

TEST(DocumentTools, PreviewHeightKeepsRoomForTheGrid)
{
    // 9 tools: 3 rows; 1 tool: 1 row.
    EXPECT_EQ(DocumentActions::gridRows(9), 3);
    // The counts fit rows of four with one cell more than there are tools: 7 + 1 = 8 fills two
    // rows, while 8 + 1 = 9 needs a third.
    EXPECT_EQ(DocumentActions::gridRows(8), 3);
    EXPECT_EQ(DocumentActions::gridRows(7), 2);
    EXPECT_EQ(DocumentActions::gridRows(1), 1);
    // For nine tools the sum in brackets is 228 + 172 + 16 + 82 + 18 = 516, so a height of 1000
    // leaves 484 for the preview.
    EXPECT_EQ(DocumentScreen::previewHeight(1000, 9), 1000 - (3 * 76 + 172 + 2 * 8 + 82 + 18));
    // Here the same sum would give 300 - 516 = -216, so the lower limit of 230 holds instead.
    EXPECT_EQ(DocumentScreen::previewHeight(300, 9), 230);
    // One row of tools in a height of 3000 leaves far more than the preview may take, so the upper
    // limit of 520 holds.
    EXPECT_EQ(DocumentScreen::previewHeight(3000, 1), 520);
}

// Follows one file all the way: from its row in the files screen to the document screen, through
// its pages by keys, up to the viewer and back, and out again with Escape.
TEST_F(DocumentScreenTest, APdfFromTheFilesScreenPagesThroughAndOpensInTheViewer)
{
    const QString pdf = addFile(QStringLiteral("report.pdf"), QString(), numberedPdf(3));
    // At this width the screen must come up in one column, which the isSplit() check below relies
    // on.
    scope->resize(640, 800);
    QApplication::processEvents();
    runTask(app->workspace()->open(WorkspaceDestination::files));
    auto* files = app->findChild<FilesScreen*>();
    ASSERT_TRUE(files);
    ASSERT_TRUE(waitUntil([&] { return files->shownEntries().size() == 1; }, 5000));
    // The click goes to the row's direct child and not to the host that rowOf() returns, because
    // QTest delivers a click to the widget it is given and does not look for a child under the
    // point.
    QWidget* row = files->rowOf(pdf)->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, row->height() / 2));

    DocumentScreen* screen = shown();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->file(), pdf);
    EXPECT_FALSE(screen->isSplit());
    ASSERT_TRUE(loaded(screen));
    // The size and the folder in the line of facts come from the library's entry, which may arrive
    // after the file's own facts. Without this wait the line could still be the short one.
    ASSERT_TRUE(waitUntil([&] { return screen->entry().has_value(); }, 5000));
    // Type and page count come first, then the entry's size in capitals and its folder. A file
    // added with no folder name reads MAIN FOLDER. The test for a file outside the library sees
    // only the first two parts.
    EXPECT_EQ(screen->meta(),
        QStringLiteral("PDF · 3 PG · ") + formatBytes(screen->entry()->file.size).toUpper()
            + QStringLiteral(" · MAIN FOLDER"));
    EXPECT_EQ(screen->pageCount(), 3);
    ASSERT_TRUE(rendered(screen));
    auto* label = visiblePart<KitLabel>(screen, QStringLiteral("document-page-label"));
    ASSERT_TRUE(label);
    // page() counts from 0 and the label from 1, padded to two digits, so page 0 of 3 reads PG
    // 01/03.
    EXPECT_EQ(label->text(), QStringLiteral("PG 01/03"));
    EXPECT_TRUE(visiblePart<PageDots>(screen, QStringLiteral("document-page-dots")));

    screen->setFocus();
    // Page Down and Right both go one page on, and Page Up goes one back. The steps run 0, 1, 2,
    // then stay at 2, then return to 1, which the label shows as PG 02/03.
    QTest::keyClick(screen, Qt::Key_PageDown);
    EXPECT_EQ(screen->page(), 1);
    QTest::keyClick(screen, Qt::Key_Right);
    EXPECT_EQ(screen->page(), 2);
    QTest::keyClick(screen, Qt::Key_Right); // the last page stays
    EXPECT_EQ(screen->page(), 2);
    QTest::keyClick(screen, Qt::Key_PageUp);
    EXPECT_EQ(screen->page(), 1);
    // This is the label found before the paging began: a page turn changes its text and leaves the
    // widget in place.
    EXPECT_EQ(label->text(), QStringLiteral("PG 02/03"));
    ASSERT_TRUE(rendered(screen));
    EXPECT_FALSE(visiblePart(screen, QStringLiteral("document-no-preview")));

    // "Open" shows the file in its viewer, with its tab.
    auto* openKey = screen->findChild<QAbstractButton*>(QStringLiteral("document-open"));
    ASSERT_TRUE(openKey);
    openKey->click();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentRouteName); }, 3000));
    EXPECT_TRUE(openDocuments().files().contains(pdf));
    // Leaving the viewer has to uncover the document screen and not the files beneath it, so that
    // Escape below starts from the right place.
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000));

    // Escape goes back to the files.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/files"); }, 3000));
}

TEST_F(DocumentScreenTest, AHomeRecentFileOpensInItsViewer)
{
    // The home's recent files are the desktop's way into a document's viewer;
    // the library's own screens open the document screen.
    const QString pdf = addFile(QStringLiteral("recent.pdf"), QString(), numberedPdf(2));
    touchLibrary();
    QAbstractButton* card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            card = app->findChild<QAbstractButton*>(QStringLiteral("home-file-card"));
            return card && card->isVisible();
        },
        5000));
    card->click();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentRouteName); }, 3000));
    EXPECT_TRUE(openDocuments().files().contains(pdf));
    navigator()->pop();
    // Depth 1 is the home. Reaching it with a single pop shows that the card opened the viewer
    // directly, with no document screen in between.
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
}

// The screen's line of facts and its header's subtitle read in order right
// to left: the type on the right, the page count and "660 KB" as written.
TEST_F(DocumentScreenTest, ItsLinesOfFactsKeepTheirOrderInEveryRightToLeftLanguage)
{
    const QString pdf = addFile(QStringLiteral("Quarterly report.pdf"), QString(), numberedPdf(3), 7200);
    const QString size = formatBytes(QFileInfo(pdf).size());
    const QString dot = QStringLiteral(" · ");
    for (const char* code : {"ar", "fa", "fa_AF", "ps", "ur"}) {
        setLanguage(QString::fromLatin1(code));
        DocumentScreen* screen = open(pdf);
        ASSERT_TRUE(screen && loaded(screen)) << code;
        QStringList lines{screen->meta()};
        ASSERT_TRUE(waitUntil(
            [&] {
                // The list is gathered afresh on each try, since labels may gain their text or be
                // replaced between two turns. It starts with meta(), so a size of at least two
                // means that a visible label with the separator was found as well.
                lines = QStringList{screen->meta()};
                for (const KitLabel* label : screen->findChildren<KitLabel*>()) {
                    if (label->isVisibleTo(screen) && label->text().contains(dot)) {
                        lines << label->text();
                    }
                }
                // The library's entry (the size) comes after the file's facts.
                return lines.size() >= 2 && lines.filter(size).size() == lines.size();
            },
            3000))
            << code << ": " << lines.join(u'|').toStdString();
        for (const QString& line : lines) {
            EXPECT_TRUE(drawnText(line, LineDirection::rightToLeft).contains(size))
                << code << ": " << line.toStdString();
            EXPECT_TRUE(drawnText(line, LineDirection::rightToLeft).endsWith(QStringLiteral("PDF"))) << code;
            // The first direction sets the line right to left from outside. The second takes it
            // from the text's own first strong character, so a line that starts with a Latin type
            // such as PDF must carry its direction with it to be drawn in the same order.
            for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
                EXPECT_EQ(drawnText(line, direction), partsFromRightToLeft(line, dot))
                    << code << ": " << line.toStdString();
            }
        }
        // The screen is closed before the next language. Otherwise shown() would find the old
        // document route on top and return the screen built for the language before.
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    }
    endShots();
}

TEST_F(DocumentScreenTest, ToolKeysOpenTheirToolWithTheFile)
{
    const QString pdf = addFile(QStringLiteral("tools.pdf"), QString(), numberedPdf(1));
    DocumentScreen* screen = open(pdf);
    ASSERT_TRUE(screen);
    // There is one key for each tool in the grid. The all-tools key has an object name of its own
    // and is not counted here.
    EXPECT_EQ(screen->findChildren<QAbstractButton*>(QStringLiteral("document-tool")).size(), screen->tools().size());
    auto* all = screen->findChild<QAbstractButton*>(QStringLiteral("document-all-tools"));
    ASSERT_TRUE(all);
    // It counts every tool on offer, not the grid's few.
    ASSERT_GT(availableFrom().size(), screen->tools().size());
    EXPECT_EQ(all->accessibleName(), QStringLiteral("All %1 tools for this file").arg(availableFrom().size()));

    QAbstractButton* compress = toolKey(screen, ToolId::compressPdf);
    ASSERT_TRUE(compress);
    QTest::mouseClick(compress, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 3000));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000));

    // Enter on a focused key runs it.
    QAbstractButton* merge = toolKey(screen, ToolId::mergePdf);
    ASSERT_TRUE(merge);
    merge->setFocus();
    QTest::keyClick(merge, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::mergePdf); }, 3000));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000));

    // The all-tools key opens the tool launcher with this file.
    all->click();
    ASSERT_TRUE(waitUntil(
        [&] { return navigator()->top() && qobject_cast<CommandScreen*>(navigator()->top()->content()); }, 3000));
    auto* launcher = qobject_cast<CommandScreen*>(navigator()->top()->content());
    // selected() is optional, so the comparison fails both for another file and for a launcher
    // that was opened without one.
    EXPECT_EQ(launcher->selected(), std::optional<QString>(pdf));
}

TEST_F(DocumentScreenTest, PagingKeepsTheFourMostRecentPages)
{
    const QString nine = addFile(QStringLiteral("nine.pdf"), QString(), numberedPdf(9));
    DocumentScreen* screen = open(nine);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(loaded(screen));
    ASSERT_TRUE(rendered(screen));
    // Nine pages: the page label, no dots.
    EXPECT_TRUE(visiblePart(screen, QStringLiteral("document-page-label")));
    EXPECT_FALSE(visiblePart(screen, QStringLiteral("document-page-dots")));
    // Page 0 was rendered on opening, so these four steps make five pages in all. The oldest, page
    // 0, has to leave the cache, and pages 1 to 4 remain in the order they were shown.
    for (int page = 1; page <= 4; ++page) {
        screen->showPage(page);
        ASSERT_TRUE(rendered(screen));
    }
    EXPECT_EQ(screen->cachedPages(), (QList<int>{1, 2, 3, 4}));
    screen->showPage(2); // already there: shown at once, now the newest
    EXPECT_TRUE(screen->renderPage(2, 600)->done);
    // Page 2 moved from second place to the end without being stored twice. The next page to leave
    // would now be 1, then 3.
    EXPECT_EQ(screen->cachedPages(), (QList<int>{1, 3, 4, 2}));
    // Nine pages have the numbers 0 to 8, so 8 is the last page. The request for 9 below is
    // ignored and changes nothing.
    screen->showPage(8);
    screen->showPage(9); // past the last page
    EXPECT_EQ(screen->page(), 8);

    // A fast swipe to the left shows the next page (none after the last), to the right the previous one.
    QWidget* preview = screen->findChild<QWidget*>(QStringLiteral("document-preview"));
    ASSERT_TRUE(preview);
    const QPoint middle = preview->rect().center();
    // The press and the release lie 150 pixels apart with 20 milliseconds between them and no move
    // event in between, so the swipe has to be recognised from its two ends and its speed.
    auto swipe = [&](int dx) {
        QTest::mousePress(preview, Qt::LeftButton, {}, middle);
        QTest::mouseRelease(preview, Qt::LeftButton, {}, middle + QPoint(dx, 0), 20);
    };
    // From the last page a swipe left stays at 8, a swipe right goes back to 7, and another swipe
    // left returns to 8.
    swipe(-150);
    EXPECT_EQ(screen->page(), 8);
    swipe(150);
    EXPECT_EQ(screen->page(), 7);
    swipe(-150);
    EXPECT_EQ(screen->page(), 8);
    EXPECT_EQ(topName(), QLatin1String(documentScreenRouteName)); // a swipe is no tap

    // Page keys turn pages while a tool key has the focus, too.
    QAbstractButton* key = toolKey(screen, ToolId::splitPdf);
    ASSERT_TRUE(key);
    key->setFocus();
    QTest::keyClick(key, Qt::Key_PageUp);
    EXPECT_EQ(screen->page(), 7);
}

// The paging parts depend on the number of pages: three pages show the label and the dots, nine
// show the label alone, and a single page shows neither.
TEST_F(DocumentScreenTest, AOnePagePdfHasNoPaging)
{
    const QString one = addFile(QStringLiteral("one.pdf"), QString(), numberedPdf(1));
    DocumentScreen* screen = open(one);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(loaded(screen));
    // Waiting for the render matters because the next checks look for parts that must be absent.
    // Before the page count is known, their absence would prove nothing.
    ASSERT_TRUE(rendered(screen));
    EXPECT_FALSE(visiblePart(screen, QStringLiteral("document-page-label")));
    EXPECT_FALSE(visiblePart(screen, QStringLiteral("document-page-dots")));
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_PageDown);
    EXPECT_EQ(screen->page(), 0);
}

// Four different causes must end in the same card: bytes that only begin like a PDF, a PDF that
// needs a password, a workbook that has no preview, and a path with no file behind it.
TEST_F(DocumentScreenTest, BadFilesShowTheNoPreviewCard)
{
    struct Case {
        const char* name;
        QString file;
    };
    const QString damaged = addFile(QStringLiteral("damaged.pdf"), QString(), QByteArray("%PDF-1.7\nnot a pdf at all"));
    const QString plain = addFile(QStringLiteral("plain.pdf"), QString(), numberedPdf(2));
    // protect() leaves its result in a file of its own and returns that path. Only this locked
    // copy is opened below; the plain PDF just supplies its pages.
    const QString locked = runTask(services->pdf()->protect(plain, QStringLiteral("secret"), JobContext()));
    const QString sheet = addFile(QStringLiteral("budget.xlsx"), QString(), QByteArray("not a workbook"));
    // Only the path is built and nothing is written there. The screen must still open for it and
    // show the card.
    const QString gone = QDir(tempDir.path()).filePath(QStringLiteral("gone.pdf"));
    const Case cases[] = {{"damaged", damaged}, {"locked", locked}, {"sheet", sheet}, {"gone", gone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentScreen* screen = open(c.file);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(
            waitUntil([&] { return visiblePart(screen, QStringLiteral("document-no-preview")) != nullptr; }, 8000));
        EXPECT_FALSE(visiblePart(screen, QStringLiteral("document-page-label")));
        // A missing preview does not take the tools away: the workbook still offers its one
        // conversion, since the tools follow from the file's name.
        if (c.file == sheet) {
            ASSERT_EQ(screen->tools().size(), 1);
            EXPECT_EQ(screen->tools().first().tool.id, ToolId::excelToPdf);
        }
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    }
}

// The bytes are no real document, so the three pages seen later can only come from the preview
// that the test places in the cache.
TEST_F(DocumentScreenTest, ADocxShowsItsPreviewOnceOneWasMadeWhileAwayFromTheScreen)
{
    const QString docx = addFile(QStringLiteral("letter.docx"), QString(), QByteArray("PK not really a document"));
    DocumentScreen* screen = open(docx);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return visiblePart(screen, QStringLiteral("document-no-preview")) != nullptr; }, 5000));
    EXPECT_FALSE(screen->previewPdf());
    ASSERT_EQ(screen->tools().size(), 1);
    EXPECT_EQ(screen->tools().first().tool.id, ToolId::wordToPdf);

    // The viewer opens above and leaves a preview in the cache, as the office viewer does.
    screen->findChild<QAbstractButton*>(QStringLiteral("document-open"))->click();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentRouteName); }, 3000));
    OfficePreviewCache& cache = services->officePreview()->cache();
    // The cache names the path to write to, the test fills it, and committed() then tells the
    // cache that the file is ready. The inner block closes the file before that call, so all its
    // bytes are written by then.
    const QString slot = runTask(cache.slotFor(docx));
    {
        QFile f(slot);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(numberedPdf(3));
    }
    runTask(cache.committed(slot));
    navigator()->pop();
    // The screen stayed alive beneath the viewer, and on its return it has to look in the cache
    // again. The same pointer is used to show that it was not opened anew.
    ASSERT_TRUE(waitUntil([&] { return screen->previewPdf().has_value(); }, 5000));
    ASSERT_TRUE(screen->facts());
    // Page count and facts now come from the preview PDF, while the line of facts still names the
    // type of the file itself, DOCX.
    EXPECT_EQ(screen->pageCount(), 3);
    ASSERT_TRUE(rendered(screen));
    EXPECT_FALSE(visiblePart(screen, QStringLiteral("document-no-preview")));
    EXPECT_TRUE(visiblePart(screen, QStringLiteral("document-page-dots")));
    EXPECT_TRUE(screen->meta().startsWith(QStringLiteral("DOCX · 3 PG")));
}

TEST_F(DocumentScreenTest, AFileOutsideTheLibraryHasNoFavouriteAndThePlainMenu)
{
    // The file is written straight to disk and not through addFile(), so the library holds no
    // entry for it.
    const QString outside = QDir(tempDir.path()).filePath(QStringLiteral("outside.pdf"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(numberedPdf(1));
    }
    DocumentScreen* screen = open(outside);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(loaded(screen));
    drainEvents(); // the entry load answers nothing: what is queued has run: no wrong answer
    EXPECT_FALSE(screen->entry());
    EXPECT_EQ(screen->meta(), QStringLiteral("PDF · 1 PG"));
    auto* star = visiblePart<QAbstractButton>(screen, QStringLiteral("document-favorite"));
    ASSERT_TRUE(star);
    // The star stays visible but disabled, because the favourite mark lives in the library's entry
    // and this file has none.
    EXPECT_FALSE(star->isEnabled());
    // The header may be built again meanwhile: take the button it shows once it shows one.
    QAbstractButton* more = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (more = visiblePart<QAbstractButton>(screen, QStringLiteral("document-more-actions"))); }, 5000));
    more->click();
    QDialog* sheet = currentSheet();
    ASSERT_TRUE(sheet);
    bool hasOpen = false;
    // A button may carry its caption as text or only as its accessible name, so both are compared.
    for (auto* b : sheet->findChildren<QAbstractButton*>()) {
        hasOpen = hasOpen || b->text() == QStringLiteral("Open") || b->accessibleName() == QStringLiteral("Open");
    }
    EXPECT_TRUE(hasOpen);
}

TEST_F(DocumentScreenTest, TheStarFollowsTheLibraryAndAGoneFileClosesTheScreenOnReturn)
{
    const QString pdf = addFile(QStringLiteral("keep.pdf"), QString(), numberedPdf(1));
    DocumentScreen* screen = open(pdf);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->entry().has_value(); }, 5000));
    EXPECT_FALSE(screen->entry()->favorite);
    // The header may be built again once the entry is known: take the star it shows then.
    // The look-up runs events, and waitUntil asks once more after the last
    // turn, when a header built meanwhile may not show yet: the first star
    // that matches is kept.
    QPointer<QAbstractButton> star;
    // Makes a condition for waitUntil() that keeps the star once it matches. The wanted test is
    // copied into the inner lambda, because the temporary passed in is gone once the argument's
    // full expression ends; the star and the screen are locals of the test and are held by
    // reference.
    const auto starWhere = [&](const std::function<bool(QAbstractButton*)>& wanted) {
        return [&, wanted] {
            // star is a QPointer and reads null once its button is destroyed, so a rebuilt header
            // leads to a new look-up. The old button is also given up when it no longer passes the
            // wanted test.
            if (!star || !wanted(star)) {
                QAbstractButton* shown = visiblePart<QAbstractButton>(screen, QStringLiteral("document-favorite"));
                star = shown && wanted(shown) ? shown : nullptr;
            }
            return !star.isNull();
        };
    };
    ASSERT_TRUE(waitUntil(starWhere([](QAbstractButton* b) { return b->isEnabled(); }), 5000));
    star->click();
    // The mark is read from the entry and not from the button, so the click must have gone through
    // the library and come back to the screen.
    ASSERT_TRUE(waitUntil([&] { return screen->entry() && screen->entry()->favorite; }, 5000));
    // The header is built again for the new mark; its star shows once that settles.
    star = nullptr;
    ASSERT_TRUE(waitUntil(
        starWhere([](QAbstractButton* b) { return b->toolTip() == QStringLiteral("Remove from favorites"); }), 5000));

    // Another program deletes the file while the viewer lies above.
    QPointer<DocumentScreen> watched(screen);
    screen->findChild<QAbstractButton*>(QStringLiteral("document-open"))->click();
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentRouteName); }, 3000));
    // The stack is now home, document screen and viewer, at depth 3. The pop below removes only
    // the viewer; the document screen then finds its file gone and closes itself, which makes
    // depth 1.
    ASSERT_TRUE(QFile::remove(pdf));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    drainEvents(); // what is queued has run: no wrong second pop
    EXPECT_EQ(navigator()->depth(), 1); // popped once, not past the home
}

TEST_F(DocumentScreenTest, DeletingFromTheMoreMenuClosesTheScreenOnce)
{
    // A second file stays behind, so the deletion does not leave the library empty.
    addFile(QStringLiteral("other.pdf"), QString(), numberedPdf(1), 30);
    const QString pdf = addFile(QStringLiteral("bin.pdf"), QString(), numberedPdf(1));
    DocumentScreen* screen = open(pdf);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->entry().has_value(); }, 5000));
    screen->findChild<QAbstractButton*>(QStringLiteral("document-more"))->click();
    QDialog* sheet = currentSheet();
    ASSERT_TRUE(sheet);
    QAbstractButton* remove = nullptr;
    for (auto* b : sheet->findChildren<QAbstractButton*>()) {
        if (b->text() == QStringLiteral("Delete") || b->accessibleName() == QStringLiteral("Delete")) {
            remove = b;
        }
    }
    ASSERT_TRUE(remove);
    remove->click();
    QDialog* ask = nullptr;
    // Delete in the menu leads to a question first. The dialog is recognised by its kind,
    // "confirm", because the menu's own sheet may still be the current dialog while the question
    // is opening.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto* overlay : scope->window()->findChildren<DialogOverlay*>()) {
                if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()
                    && overlay->dialog()->property("orvelDialogKind").toString() == QLatin1String("confirm")) {
                    ask = overlay->dialog();
                }
            }
            return ask != nullptr;
        },
        3000));
    // If no button reads Delete, nothing is clicked here and the wait for depth 1 below fails.
    for (auto* b : ask->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Delete")) {
            b->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 5000));
    EXPECT_FALSE(QFile::exists(pdf));
    drainEvents(); // what is queued has run: no wrong second pop
    // The deletion both changes the library and ends the menu's action, and either could close the
    // screen. Depth 1 after the queued events shows that it closed only once.
    EXPECT_EQ(navigator()->depth(), 1);
}

// The command screen is pushed directly, without a file, and its way into the library must end on
// the files route with a files screen in the app.
TEST_F(DocumentScreenTest, TheCommandScreensLibraryRowOpensTheFiles)
{
    scope->resize(640, 800);
    navigator()->push(commandScreenRoute());
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 2; }, 3000));
    auto* command = qobject_cast<CommandScreen*>(navigator()->top()->content());
    ASSERT_TRUE(command);
    // The narrow layout's library row, or the wide layout's files card.
    QAbstractButton* row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            row = command->findChild<QAbstractButton*>(QStringLiteral("cmd-files-row"));
            if (!row) {
                row = command->findChild<QAbstractButton*>(QStringLiteral("cmd-files-card"));
            }
            return row != nullptr;
        },
        3000));
    row->click();
    EXPECT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/files"); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return app->findChild<FilesScreen*>() != nullptr; }, 3000));
}

TEST_F(DocumentScreenTest, Renders)
{
    const QString pdf = addFile(QStringLiteral("Quarterly report.pdf"), QString(), numberedPdf(4));
    for (const QString& file : openDocuments().files()) {
        openDocuments().remove(file); // tabs other tests left behind
    }
    // Each row gives the picture's name, whether it is dark, whether it is Arabic, and the window
    // size, so both layouts appear in light and dark and the wide one also from right to left.
    const LibraryShot shots[] = {
        {"document-wide-light", false, false, {1300, 820}},
        {"document-wide-dark", true, false, {1300, 820}},
        {"document-narrow-light", false, false, {560, 900}},
        {"document-narrow-dark", true, false, {560, 900}},
        {"document-wide-arabic", false, true, {1300, 820}},
    };
    for (const LibraryShot& shot : shots) {
        // Theme and language are set before the screen is opened, so each picture shows a screen
        // built for them. Each pass also returns to the home before the next one starts.
        enterShot(shot);
        DocumentScreen* screen = open(pdf, shot.size);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(loaded(screen));
        // The picture is taken only after the page has rendered and the window has settled;
        // otherwise it could catch the preview half loaded.
        ASSERT_TRUE(rendered(screen));
        settleWindow();
        keep(QString::fromLatin1(shot.name));
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    }
    endShots();
    const QString image = addFile(QStringLiteral("photo.png"), QString(), pngBytes(800, 600));
    DocumentScreen* screen = open(image, {1300, 820});
    ASSERT_TRUE(screen);
    settleWindow();
    keep(QStringLiteral("document-image-light"));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    // These bytes are no workbook, so the picture shows the card for a missing preview in the
    // narrow layout.
    const QString sheet = addFile(QStringLiteral("Budget 2026.xlsx"), QString(), QByteArray("not a workbook"));
    screen = open(sheet, {560, 900});
    ASSERT_TRUE(screen);
    settleWindow();
    keep(QStringLiteral("document-no-preview-narrow-light"));
}

} // namespace
} // namespace document_screen_test
