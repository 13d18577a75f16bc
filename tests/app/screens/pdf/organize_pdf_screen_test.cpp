// The organize screen as a user works it: real PDFs, the real engine, the
// rows clicked, dragged and keyed, and the saved file read back for its page
// order and turns.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "models/app_tool.h"
#include "screens/pdf/organize_page_list.h"
#include "screens/pdf/organize_pdf_screen.h"
#include "screens/pdf/page_thumbs.h"
#include "services/pdf/pdf_reader.h"
#include "ui/dialogs/dialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

using namespace orvel;
using namespace orvel::testing;

namespace organize_pdf_screen_test {
namespace {

// Drives the organize screen through its row list, its action buttons and its keys, then reads
// saved PDFs back to compare page order and turns. The fixture's helpers carry most tests: one
// opens a numbered PDF and waits for its rows, others click rows or pick menu entries, and one
// presses save and waits for a new result. Row numbers and page sources count from 0, while the
// texts on screen and the p1, p2 marks count from 1. Opening, saving and rendering finish later,
// so tests wait on state before they check it.
class OrganizePdfScreenTest : public PdfToolTest {
protected:
    // One test ends in German and another in Arabic, so the language choice is dropped after each
    // test, before the base class tears down, as the call still goes through services.
    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    // Opens the tool with a numbered PDF of pages pages and waits for its rows.
    OrganizePdfScreen* openWith(int pages, const QString& name = QStringLiteral("doc.pdf"))
    {
        const QString input = makePdf(name, pages);
        auto* screen = openScreen<OrganizePdfScreen>(ToolId::organizePdf, input);
        if (!screen) {
            return nullptr;
        }
        // Both conditions are needed: the count shows that the rows are there, and loading() that
        // the opening has ended. The wait's own outcome is not reported here, so a test that
        // depends on the rows checks them itself.
        waitUntil([&] { return !screen->loading() && screen->pages().size() == pages; }, 10000);
        settleWindow();
        return screen;
    }

    // Gives the source page behind each row, in row order. A duplicated page shows up twice, so
    // doubling the second of three pages gives 0, 1, 1, 2.
    static QList<int> sources(const OrganizePdfScreen* screen)
    {
        QList<int> out;
        for (const OrganizePage& page : screen->pages()) {
            out << page.source;
        }
        return out;
    }

    // A click on the middle of a row, away from its buttons and handle.
    static void clickRow(OrganizePageList* list, int row)
    {
        const QRect r = list->rowRect(row);
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(r.center().x(), r.center().y()));
        QApplication::processEvents();
    }

    // The click goes to the list itself, at the spot the list reports for the row's rotate button,
    // so it takes the same path as a user's click.
    static void clickRotate(OrganizePageList* list, int row)
    {
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rotateRect(row).center());
        QApplication::processEvents();
    }

    // The caller owns the menu that rowMenu returns, so the unique_ptr deletes it once the texts
    // are copied. The menu is never shown.
    static QStringList menuTexts(OrganizePageList* list, int row)
    {
        std::unique_ptr<QMenu> menu(list->rowMenu(row));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        return texts;
    }

    // Finds the entry by its exact visible text, so it depends on the language in use. Events are
    // processed while the menu is still alive, and a text without an entry fails the test but does
    // not stop it.
    static void chooseInMenu(OrganizePageList* list, int row, const QString& text)
    {
        std::unique_ptr<QMenu> menu(list->rowMenu(row));
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
    }

    // Presses Save (or Extract selected) and waits for the new file.
    QString saveAndWait(OrganizePdfScreen* screen, bool extract = false)
    {
        // An earlier result can still be in place when the next save starts, so a result alone
        // does not prove that this save has ended. The wait below asks for a value other than this
        // one. An extract followed by a full save passes because doc-selection.pdf and
        // doc-organized.pdf differ; a save that gave the same path again would use up the 30
        // seconds.
        const std::optional<QString> before = screen->result();
        if (extract) {
            auto* button = qobject_cast<QAbstractButton*>(screen->extractButton());
            EXPECT_NE(button, nullptr);
            // The ASSERT macros return without a value and so cannot be used in a function that
            // returns a QString. The null check is therefore made by hand, and the caller gets an
            // empty path.
            if (!button) {
                return {};
            }
            button->click();
        } else {
            screen->saveButton()->click();
        }
        waitUntil([&] { return !screen->busy() && screen->result() && screen->result() != before; }, 30000);
        expectNewestJobSucceeded();
        return screen->result().value_or(QString());
    }
};

TEST_F(OrganizePdfScreenTest, OpensTheHandedOverPdfAsOneRowPerPageAndRendersEachPictureOnce)
{
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(sources(screen), (QList<int>{0, 1, 2}));
    EXPECT_EQ(screen->title(), QStringLiteral("Organize pages"));
    OrganizePageList* list = screen->pageList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->firstLine(1), QStringLiteral("Page 2"));
    EXPECT_EQ(list->secondLine(1), QStringLiteral("From page 2"));
    // The last page is awaited so that the render count further down is taken after the pictures
    // were made, not while some are still to come.
    ASSERT_TRUE(waitUntil([&] { return screen->thumbs()->state(2) == PageThumbs::State::done; }, 10000));
    EXPECT_EQ(QImage::fromData(screen->thumbs()->png(0)).width(), PageThumbs::renderWidth);
    // Duplicating and reordering share the pictures already made.
    chooseInMenu(list, 0, QStringLiteral("Duplicate"));
    screen->move(0, 3);
    // Nothing is to be rendered: what is queued has run: no wrong render.
    drainEvents();
    // Four rows now show three source pages. The count stays at 3 because pictures belong to the
    // source page and not to the row.
    EXPECT_EQ(screen->thumbs()->renderCount(), 3);
    // The opened file is never changed.
    EXPECT_EQ(pagesOf(*screen->file()), QStringLiteral("p1 p2 p3"));
    // Closing the screen releases the document.
    const std::shared_ptr<PdfReader> reader = screen->thumbs()->reader();
    // The test holds its own reference to the reader, so it can still ask after the screen has
    // gone. It also means that the reader must be disposed by a call, as its last reference is not
    // dropped here.
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return reader->isDisposed(); }, 5000));
}

TEST_F(OrganizePdfScreenTest, AOnePageDocumentKeepsItsPage)
{
    auto* screen = openWith(1);
    ASSERT_NE(screen, nullptr);
    OrganizePageList* list = screen->pageList();
    // With a single row the menu has no Delete entry at all, while the action button and the key
    // remain and have to refuse.
    EXPECT_EQ(menuTexts(list, 0), QStringList{QStringLiteral("Duplicate")});
    clickRow(list, 0);
    EXPECT_EQ(screen->selectedCount(), 1);
    EXPECT_EQ(screen->title(), QStringLiteral("1 selected"));
    ASSERT_EQ(screen->actions().size(), 3);
    // An older notice is taken away first, so that the text read below can only come from this
    // click. Of the three actions, index 0 rotates the selection, 1 deletes it and 2 clears it.
    NoticeHost::of(app)->hideCurrent();
    qobject_cast<QAbstractButton*>(screen->actions()[1])->click();
    QApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("A PDF needs at least one page."));
    EXPECT_EQ(screen->pages().size(), 1);
    // Nor does the Delete key remove it.
    list->setFocus();
    // The row is still selected from the click above, so the key acts on a selection that is the
    // whole document.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(screen->pages().size(), 1);
}

TEST_F(OrganizePdfScreenTest, DuplicatingPageTwoOfThreeSavesFourPages)
{
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    OrganizePageList* list = screen->pageList();
    // The row is selected before it is duplicated to show that the copy does not inherit the
    // selection.
    clickRow(list, 1);
    ASSERT_TRUE(screen->pages()[1].selected);
    EXPECT_EQ(menuTexts(list, 1), (QStringList{QStringLiteral("Duplicate"), QStringLiteral("Delete")}));
    chooseInMenu(list, 1, QStringLiteral("Duplicate"));
    EXPECT_EQ(sources(screen), (QList<int>{0, 1, 1, 2}));
    EXPECT_FALSE(screen->pages()[2].selected);
    // Both rows have source 1, so the key is what tells the copy from its original.
    EXPECT_NE(screen->pages()[2].key, screen->pages()[1].key);
    EXPECT_EQ(list->firstLine(2), QStringLiteral("Page 3"));
    EXPECT_EQ(list->secondLine(2), QStringLiteral("From page 2"));
    // A second click on the same row takes it out of the selection again, so the save starts with
    // nothing selected.
    clickRow(list, 1);
    ASSERT_EQ(screen->selectedCount(), 0);
    const QString saved = saveAndWait(screen);
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("doc-organized.pdf"));
    EXPECT_EQ(pagesOf(saved), QStringLiteral("p1 p2 p2 p3"));
    ASSERT_NE(screen->doneSheet(), nullptr);
    EXPECT_EQ(screen->doneSheet()->request().outputs, QStringList{saved});
}

TEST_F(OrganizePdfScreenTest, FourTurnsBringARowBackAndATurnIsSaved)
{
    auto* screen = openWith(2);
    ASSERT_NE(screen, nullptr);
    OrganizePageList* list = screen->pageList();
    const QStringList lines{QStringLiteral("From page 1 · rotated 90°"), QStringLiteral("From page 1 · rotated 180°"),
        QStringLiteral("From page 1 · rotated 270°"), QStringLiteral("From page 1")};
    for (int turn = 0; turn < 4; ++turn) {
        clickRotate(list, 0);
        // The turn wraps at a full circle: turn 0 gives 90, turn 2 gives 270, and turn 3 gives 360
        // % 360 = 0, where the second line also loses its suffix.
        EXPECT_EQ(screen->pages()[0].rotation, (turn + 1) * 90 % 360);
        EXPECT_EQ(list->secondLine(0), lines[turn]);
    }
    // Turning the row is no selection.
    EXPECT_EQ(screen->selectedCount(), 0);
    clickRotate(list, 1);
    const QString saved = saveAndWait(screen);
    EXPECT_EQ(pagesOf(saved), QStringLiteral("p1 p2"));
    // The first page was turned four times and is saved with 0, the second once and is saved with
    // 90.
    EXPECT_EQ(rotationsOf(saved), (QList<int>{0, 90}));
}

TEST_F(OrganizePdfScreenTest, ExtractsRowsFourAndOneInListOrderAndSelectingKeepsTheResult)
{
    auto* screen = openWith(5);
    ASSERT_NE(screen, nullptr);
    OrganizePageList* list = screen->pageList();
    // Page 4 first, then page 1.
    screen->move(3, 0);
    // Row 3 moved to the top pushes the others down by one, so rows 0 and 1 now hold pages 4 and
    // 1.
    ASSERT_EQ(sources(screen), (QList<int>{3, 0, 1, 2, 4}));
    clickRow(list, 0);
    clickRow(list, 1);
    ASSERT_EQ(screen->selectedCount(), 2);
    ASSERT_NE(screen->extractButton(), nullptr);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(screen->extractButton())->text(), QStringLiteral("Extract selected"));
    // The selection turned as one: rotate selected, then once more for the first row.
    qobject_cast<QAbstractButton*>(screen->actions()[0])->click();
    QApplication::processEvents();
    clickRotate(list, 0);
    const QString extracted = saveAndWait(screen, true);
    EXPECT_EQ(QFileInfo(extracted).fileName(), QStringLiteral("doc-selection.pdf"));
    EXPECT_EQ(pagesOf(extracted), QStringLiteral("p4 p1"));
    // Rotating the selection gave both rows 90, and the extra click on row 0 added another 90.
    // Page 4 is therefore saved with 180 and page 1 with 90, in row order and not in the order of
    // the source file.
    EXPECT_EQ(rotationsOf(extracted), (QList<int>{180, 90}));
    // Selecting and clearing the selection leave the result in place.
    clickRow(list, 2);
    qobject_cast<QAbstractButton*>(screen->actions()[2])->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->selectedCount(), 0);
    EXPECT_EQ(screen->result(), extracted);
    renderShots(QStringLiteral("organize_pdf_done"));

    // The extracted file is still the result at this point, so the helper waits until the full
    // save has replaced it.
    const QString all = saveAndWait(screen);
    EXPECT_EQ(QFileInfo(all).fileName(), QStringLiteral("doc-organized.pdf"));
    EXPECT_EQ(pagesOf(all), QStringLiteral("p4 p1 p2 p3 p5"));
    // Reordering removes it.
    screen->move(0, 4);
    EXPECT_FALSE(screen->result().has_value());
    // The result is gone as soon as the row has moved, but the sheet may take a moment to leave,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return screen->doneSheet() == nullptr; }, 2000));
}

TEST_F(OrganizePdfScreenTest, AnEditDuringTheSaveLeavesNoResultAndTheJobHasTheToolsTitle)
{
    // Every run slot held by work of the page below, so the save waits.
    auto released = std::make_shared<bool>(false);
    std::vector<QCoro::Task<void>> held;
    SubmitOptions options;
    // Taken before the organize screen is opened, so the top is still the page below and the held
    // jobs belong to that page.
    options.owner = navigator()->top();
    // One held job for each slot. With a single slot left free the save could finish before the
    // row is turned, and the test would no longer cover an edit made during a save.
    for (int i = 0; i < JobManager::maxRunning; ++i) {
        held.push_back(services->jobs()->submit<void>(
            QStringLiteral("held"),
            [flag = released](JobReport, std::shared_ptr<CancelToken>) { return holdSlot(flag); }, options));
    }
    // The rows have to load while every slot is taken, so this also relies on opening a PDF
    // without waiting for a job slot.
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    screen->saveButton()->click();
    QApplication::processEvents();
    ASSERT_TRUE(screen->busy());
    EXPECT_TRUE(screen->saveButton()->isBusy());
    // The rows stay usable while the save runs.
    clickRotate(screen->pageList(), 0);
    EXPECT_EQ(screen->pages()[0].rotation, 90);
    *released = true;
    // With the slots free the save runs to its end, but row 0 was turned after it began. What it
    // wrote no longer matches the rows, so neither a result nor a sheet may appear.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    settleWindow();
    EXPECT_FALSE(screen->result().has_value());
    EXPECT_EQ(screen->doneSheet(), nullptr);
    bool titled = false;
    // The blocking jobs are titled "held", so a job that carries the tool's title can only be the
    // save.
    for (const auto& job : services->jobs()->jobs()) {
        titled = titled || job->title == AppTool::byId(ToolId::organizePdf).title();
    }
    EXPECT_TRUE(titled);
}

// Like every tool screen, the page leads with a back button that leaves it.
TEST_F(OrganizePdfScreenTest, TheBackButtonLeavesTheScreen)
{
    auto* screen = openWith(2);
    ASSERT_NE(screen, nullptr);
    // The name is kept before the click, since leaving is recognised by another name on top.
    const QString organize = topName();
    auto* back = screen->findChild<QAbstractButton*>(QStringLiteral("toolScaffoldBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(back->toolTip(), QStringLiteral("Back"));
    // Ahead of the title, in the reading direction.
    auto* title = screen->findChild<QWidget*>(QStringLiteral("organizeTitle"));
    ASSERT_NE(title, nullptr);
    // Both positions are mapped to the screen because the two widgets need not share a parent. The
    // smaller x comes first only in a language read from left to right.
    EXPECT_LT(back->mapTo(screen, QPoint()).x(), title->mapTo(screen, QPoint()).x());
    back->click();
    EXPECT_TRUE(waitUntil([&] { return topName() != organize; }, 3000));
}

TEST_F(OrganizePdfScreenTest, DraggingTheFirstRowBelowTheLastWithTheMouse)
{
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    OrganizePageList* list = screen->pageList();
    struct Case {
        const char* name;
        bool fromHandle;
    };
    for (const Case c : {Case{"handle", true}, Case{"row", false}}) {
        // Puts the rows back in order for the second case. The first drag leaves 1, 2, 0: source 0
        // is found at row 2 and moved to 0, which gives 0, 1, 2, and the next line finds source 1
        // already in its place.
        screen->move(int(sources(screen).indexOf(0)), 0);
        screen->move(int(sources(screen).indexOf(1)), 1);
        ASSERT_EQ(sources(screen), (QList<int>{0, 1, 2})) << c.name;
        const QPoint start = c.fromHandle ? list->handleRect(0).center() : list->rowRect(0).center();
        // Two row heights lead from the first of three rows to the last, and the extra 10 pixels
        // carry the pointer beyond the middle of that row.
        const QPoint end = start + QPoint(0, 2 * OrganizePageList::rowHeight + 10);
        QTest::mousePress(list, Qt::LeftButton, {}, start);
        // The way is split into six moves, the last of which lands exactly on the end point. The
        // dragged row is checked before the release, because letting go ends the drag.
        for (int step = 1; step <= 6; ++step) {
            QTest::mouseMove(list, start + (end - start) * step / 6);
        }
        EXPECT_EQ(list->draggedRow(), 0) << c.name;
        QTest::mouseRelease(list, Qt::LeftButton, {}, end);
        QApplication::processEvents();
        EXPECT_EQ(sources(screen), (QList<int>{1, 2, 0})) << c.name;
        EXPECT_EQ(list->firstLine(2), QStringLiteral("Page 3"));
        EXPECT_EQ(list->secondLine(2), QStringLiteral("From page 1"));
        // A drag is no click: nothing became selected.
        EXPECT_EQ(screen->selectedCount(), 0) << c.name;
    }
    // A long press anywhere on the row lifts it too.
    QTest::mousePress(list, Qt::LeftButton, {}, list->rowRect(1).center());
    // The pointer stays still here, so only time can lift the row. The 2000 ms on top of the long
    // press leave room for a slow machine.
    EXPECT_TRUE(waitUntil([&] { return list->draggedRow() == 1; }, OrganizePageList::longPressMs + 2000));
    EXPECT_EQ(list->draggedRow(), 1);
    QTest::mouseRelease(list, Qt::LeftButton, {}, list->rowRect(1).center());
    // -1 means that no row is lifted. Releasing where the press began keeps the order, as the
    // saved file shows below.
    EXPECT_EQ(list->draggedRow(), -1);
    EXPECT_EQ(screen->selectedCount(), 0);
    const QString saved = saveAndWait(screen);
    EXPECT_EQ(pagesOf(saved), QStringLiteral("p2 p3 p1"));
}

TEST_F(OrganizePdfScreenTest, KeysMoveTheActiveRowItsPageAndTheSelection)
{
    auto* screen = openWith(4);
    ASSERT_NE(screen, nullptr);
    OrganizePageList* list = screen->pageList();
    list->setFocus();
    // No row is active at first, so the first Down goes to row 0 instead of stepping past it.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->activeRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->activeRow(), 1);
    // With Ctrl the arrow carries the page along: source 1 goes from row 1 to row 2, and the
    // active row follows it.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(sources(screen), (QList<int>{0, 2, 1, 3}));
    EXPECT_EQ(list->activeRow(), 2);
    // Alt works like Ctrl. Two steps up take source 1 from row 2 to row 0, which turns 0, 2, 1, 3
    // into 1, 0, 2, 3.
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(sources(screen), (QList<int>{1, 0, 2, 3}));
    EXPECT_EQ(list->activeRow(), 0);
    // Delete removes the active row when nothing is selected.
    QTest::keyClick(list, Qt::Key_End);
    // End made the last row active, so source 3 is the page that goes.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(sources(screen), (QList<int>{1, 0, 2}));
    // Ctrl+A selects all; Delete then refuses to empty the document.
    NoticeHost::of(app)->hideCurrent();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedCount(), 3);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(snackText(), QStringLiteral("A PDF needs at least one page."));
    EXPECT_EQ(screen->pages().size(), 3);
    // Space toggles the active row; Delete removes the selection.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Space);
    // All three rows were selected by Ctrl+A, and Space took row 0 out again. Delete then removes
    // sources 0 and 2 and leaves source 1, which the refusal above would not allow for the full
    // selection.
    EXPECT_EQ(screen->selectedCount(), 2);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(sources(screen), (QList<int>{1}));
}

TEST_F(OrganizePdfScreenTest, ChoosingAnotherPdfWhileTheFirstOpensShowsOnlyTheSecond)
{
    auto* screen = openScreen<OrganizePdfScreen>(ToolId::organizePdf);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->fileSlot(), nullptr);
    EXPECT_TRUE(screen->fileSlot()->isVisible());
    // Without a document there is only the slot to choose a file, and the save button does not
    // exist yet, so it must not be used before a file is open.
    EXPECT_EQ(screen->saveButton(), nullptr);
    // The files have 6 and 2 pages, so the page counts below tell which of them ended up in the
    // rows and in the pictures.
    const QString first = makePdf(QStringLiteral("first.pdf"), 6);
    const QString second = makePdf(QStringLiteral("second.pdf"), 2);
    // Both tasks are kept, because the test later asks each of them whether it has ended. The
    // second call starts without waiting for the first.
    QCoro::Task<void> a = screen->use(first);
    QCoro::Task<void> b = screen->use(second);
    EXPECT_TRUE(screen->loading());
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }, 10000));
    // The first file must not land late: until both uses have ended.
    ASSERT_TRUE(waitUntil([&] { return a.isReady() && b.isReady(); }));
    drainEvents();
    EXPECT_EQ(screen->file(), second);
    EXPECT_EQ(screen->pages().size(), 2);
    EXPECT_EQ(screen->thumbs()->pageCount(), 2);
    // The page names the document it holds.
    EXPECT_EQ(screen->shownFileName(), QStringLiteral("second.pdf"));
    auto* name = screen->findChild<QWidget*>(QStringLiteral("organizeFileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());
}

TEST_F(OrganizePdfScreenTest, AFileThatCannotBeOpenedShowsTheEnginesErrorAndGoesBackToChoosing)
{
    const QString plain = makePdf(QStringLiteral("plain.pdf"), 2);
    const QString locked = runTask(services->pdf()->protect(plain, QStringLiteral("open-sesame"), JobContext()));
    const QString empty = writePdf(QStringLiteral("empty.pdf"), {});
    const QString damaged = writePdf(QStringLiteral("damaged.pdf"), QByteArray("%PDF-1.7\n") + QByteArray(400, 'x'));
    // An empty message means that the wording is not pinned down: the dialog must then show some
    // text, whatever the engine says. The damaged file is such a case.
    struct Case {
        QString file;
        QString message;
    };
    const QList<Case> cases{
        {path(QStringLiteral("missing.pdf")), QStringLiteral("The selected file no longer exists.")},
        {empty, QStringLiteral("The selected PDF is empty or damaged.")}, {damaged, QString()},
        {locked, QStringLiteral("This PDF is protected with a password.")}};
    auto* screen = openScreen<OrganizePdfScreen>(ToolId::organizePdf);
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases) {
        // The task stays in scope for the whole round, until its dialog has been read and closed.
        QCoro::Task<void> opening = screen->use(c.file);
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 15000)) << c.file.toStdString();
        const QString shown = dialogText("orvelDialogContent");
        EXPECT_FALSE(shown.isEmpty()) << c.file.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(shown, c.message) << c.file.toStdString();
        }
        EXPECT_FALSE(screen->file().has_value());
        EXPECT_FALSE(screen->loading());
        EXPECT_TRUE(screen->pages().isEmpty());
        EXPECT_TRUE(screen->fileSlot()->isVisible());
        if (c.file == locked) {
            renderShots(QStringLiteral("organize_pdf_error"));
        }
        popIfCurrent(dialog());
        // The dialog has to be gone before the next round, or the wait at its start would be met
        // by the old dialog and the text of the wrong file would be read.
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }, 10000)) << "the error dialog stayed open";
    }
    // The screen still opens a good file after that.
    QCoro::Task<void> opening = screen->use(plain);
    EXPECT_TRUE(waitUntil([&] { return screen->pages().size() == 2; }, 10000));
}

TEST_F(OrganizePdfScreenTest, APictureThatCannotBeRenderedIsMarkedAndNotAskedAgain)
{
    const QString input = makePdf(QStringLiteral("doc.pdf"), 2);
    std::shared_ptr<PdfReader> reader = runTask(services->pdf()->openReader(input));
    // A released reader renders nothing, as an engine that draws no picture.
    runTask(reader->dispose());
    // The picture store is used here without a screen, so its states can be followed one call at a
    // time.
    PageThumbs thumbs(reader);
    // A render of a released reader may end before load returns.
    const PageThumbs::State asked = thumbs.load(0);
    EXPECT_TRUE(asked == PageThumbs::State::pending || asked == PageThumbs::State::failed);
    ASSERT_TRUE(waitUntil([&] { return thumbs.state(0) != PageThumbs::State::pending; }, 5000));
    EXPECT_EQ(thumbs.state(0), PageThumbs::State::failed);
    EXPECT_TRUE(thumbs.picture(0).isNull());
    // Not asked again.
    EXPECT_EQ(thumbs.load(0), PageThumbs::State::failed);
    // The failed attempt is counted, and the second load answered from the stored state without
    // starting another.
    EXPECT_EQ(thumbs.renderCount(), 1);
}

TEST_F(OrganizePdfScreenTest, ANewThemeOrLanguageBuildsThePageAgainWhereTheUserHadScrolledIt)
{
    auto* screen = openWith(30);
    ASSERT_NE(screen, nullptr);
    // The area is looked up anew on each call, because a change of theme or language replaces it
    // and an old pointer would no longer be valid.
    const auto scrollOf = [&] { return screen->findChild<QScrollArea*>(); };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"a theme", [&] { setTheme(true); }},
        {"a language", [&] { setLanguage(QStringLiteral("de")); }},
    };
    for (const Case& c : cases) {
        QScrollArea* scroll = scrollOf();
        ASSERT_NE(scroll, nullptr) << c.what;
        const int maximum = scroll->verticalScrollBar()->maximum();
        ASSERT_GT(maximum, 1000) << c.what;
        // An odd spot that a rebuilt page would not reach by chance, neither the top, the end nor
        // the exact middle: a maximum of 1200 gives 637.
        const int at = maximum / 2 + 37;
        scroll->verticalScrollBar()->setValue(at);
        // A QPointer turns null when its object is deleted. Waiting for that and for a new area
        // makes sure that the position is not read from the old page.
        const QPointer<QScrollArea> before = scroll;
        c.change();
        ASSERT_TRUE(waitUntil([&] { return !before && scrollOf(); }, 5000))
            << c.what << ": the page was not made again";
        settleWindow();
        EXPECT_EQ(scrollOf()->verticalScrollBar()->value(), at) << c.what;
        EXPECT_EQ(screen->pages().size(), 30) << c.what;
    }
}

TEST_F(OrganizePdfScreenTest, Renders)
{
    auto* screen = openScreen<OrganizePdfScreen>(ToolId::organizePdf);
    ASSERT_NE(screen, nullptr);
    renderShots(QStringLiteral("organize_pdf_empty"));
    QCoro::Task<void> opening = screen->use(makePdf(QStringLiteral("report.pdf"), 12));
    ASSERT_TRUE(waitUntil([&] { return screen->pages().size() == 12; }, 10000));
    // Waits for a picture so that the shots show rendered pages and not just empty places.
    ASSERT_TRUE(waitUntil([&] { return screen->thumbs()->state(3) == PageThumbs::State::done; }, 10000));
    OrganizePageList* list = screen->pageList();
    clickRotate(list, 1);
    chooseInMenu(list, 2, QStringLiteral("Duplicate"));
    clickRow(list, 0);
    // Row 3 is the copy just made of row 2, so the shot has a turned row, a duplicate and a
    // selection of two rows that are not neighbours.
    clickRow(list, 3);
    settleWindow();
    renderShots(QStringLiteral("organize_pdf"));
    const QSize wide = scope->size();
    scope->resize(520, 720);
    settleWindow();
    renderShots(QStringLiteral("organize_pdf_narrow"));
    // The wide size is restored so that the Arabic shot can be compared with the first one.
    scope->resize(wide);
    setLanguage(QStringLiteral("ar"));
    EXPECT_EQ(list->layoutDirection(), Qt::RightToLeft);
    // In a mirrored row the handle lies to the right of the rotate button.
    EXPECT_GT(list->handleRect(0).x(), list->rotateRect(0).x());
    renderShots(QStringLiteral("organize_pdf_ar"));
}

} // namespace
} // namespace organize_pdf_screen_test
