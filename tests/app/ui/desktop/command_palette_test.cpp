/*
 * Drives the command palette with key and mouse events in a running app window, and checks how it
 * ranks and filters tools and files, what a choice opens, and how it lies over notices and sheets.
 * A test holds the task that open() returns. That task ends when the palette is closed without a
 * choice or, after a choice, when the opened route is popped, so most scenarios finish with a pop
 * or Escape and a wait. The current file and the open documents are shared state outside the
 * fixture, cleared after each test.
 */
#include "app/ui/flow/flow_fixture.h"

#include "ui/catalogue_of.h"
#include "ui/desktop/command_palette.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "ui/desktop/key_cap.h"
#include "ui/desktop/tool_icon_square.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

class CommandPaletteTest : public FlowAppTest {
protected:
    // Both lists are reached through free functions and not through the fixture, so a file left in
    // them would add entries to the palette of the next test. They are emptied before the base
    // teardown.
    void TearDown() override
    {
        desktopCurrentFile().set(std::nullopt);
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        FlowAppTest::TearDown();
    }
    // Looks the palette up anew on each call and gives null while none is open. Tests use that
    // null as the sign that it has closed, so a pointer should not be kept across a choice or
    // Escape.
    CommandPalette* palette() const { return app->findChild<CommandPalette*>(); }

    // Opens the palette and waits for its panel.
    QCoro::Task<void> open()
    {
        // The task is kept and handed to the caller, not awaited: it stays pending as long as the
        // palette is open, so waiting for it here would block the test. The check below is an
        // EXPECT because a gtest ASSERT returns void, which this method cannot. Callers that must
        // stop without a palette test palette() themselves.
        QCoro::Task<void> showing = showCommandPalette(app->workspace());
        EXPECT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 1000));
        return showing;
    }

    // Sends the key straight to the search field, wherever the focus is. The palette must be open,
    // since palette() is used unchecked.
    void key(Qt::Key k) const { QTest::keyClick(palette()->searchField(), k); }
    QStringList headings() const
    {
        QStringList out;
        for (auto* h : palette()->findChildren<QWidget*>(QStringLiteral("palette-heading"))) {
            out << h->accessibleName();
        }
        return out;
    }
    QImage shoot(const QString& name) const { return keepScreenshot(scope.get(), name); }
    // Tool ids in the order listed. File entries carry no tool and are skipped.
    QList<ToolId> ids() const
    {
        QList<ToolId> out;
        for (const PaletteEntry& e : palette()->entries()) {
            if (e.tool) {
                out.append(e.tool->id);
            }
        }
        return out;
    }
};

} // namespace

TEST_F(CommandPaletteTest, TypingCompressAndEnterOpensTheToolAndThePaletteOpensAgainOverIt)
{
    auto showing = open();
    ASSERT_NE(palette(), nullptr);
    EXPECT_TRUE(palette()->searchField()->hasFocus());
    QTest::keyClicks(palette()->searchField(), QStringLiteral("compress"));
    ASSERT_FALSE(palette()->entries().isEmpty());
    // The tool is read without a check, which holds because tools are listed ahead of files.
    EXPECT_EQ(palette()->entries().first().tool->id, ToolId::compressPdf);
    EXPECT_EQ(palette()->selection(), 0);
    key(Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 1000));
    auto* screen = qobject_cast<ToolPlaceholderScreen*>(navigator()->top()->content());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->tool().id, ToolId::compressPdf);
    // An entry from the general tools section carries no file, so the tool starts with nothing
    // waiting for it.
    EXPECT_TRUE(scope->toolInput().pending().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 1000));
    // The palette is gone but its task is not done: it now follows the tool's route until that is
    // popped.
    EXPECT_FALSE(showing.isReady());

    // The tool chosen from the palette stays open in its tab, and the palette opens over it.
    auto again = open();
    ASSERT_NE(palette(), nullptr);
    EXPECT_TRUE(palette()->searchField()->hasFocus());
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return again.isReady(); }, 1000));
    // The same screen pointer as before shows that Escape closed only the second palette and left
    // the tool as it was. The first task is therefore still pending too.
    EXPECT_EQ(navigator()->top()->content(), screen);
    EXPECT_FALSE(showing.isReady());

    // Popping the tool's route is what ends the first task.
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    auto reopened = open();
    EXPECT_NE(palette(), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return reopened.isReady(); }, 1000));
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(CommandPaletteTest, ATypedTitleOpensThatToolNotTheOneWithTheSameWordsReversed)
{
    // Both titles of a pair hold the same words, so a match on words alone would tie; the order
    // typed has to decide. The mixed capitals show that case does not matter.
    const std::pair<QString, ToolId> cases[] = {
        {"PDF to Word", ToolId::pdfToWord},
        {"Word to PDF", ToolId::wordToPdf},
        {"PDF to Excel", ToolId::pdfToExcel},
        {"Excel to PDF", ToolId::excelToPdf},
        {"pdf to powerpoint", ToolId::pdfToPowerpoint},
        {"PowerPoint to PDF", ToolId::powerpointToPdf},
        {"PDF to images", ToolId::pdfToImages},
        {"Images to PDF", ToolId::imagesToPdf},
        // Still typing: the title that begins with the words wins.
        {"pdf to w", ToolId::pdfToWord},
        {"excel to", ToolId::excelToPdf},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed.toStdString());
        auto showing = open();
        ASSERT_NE(palette(), nullptr);
        QTest::keyClicks(palette()->searchField(), typed);
        key(Qt::Key_Return);
        // Depth 2 is the start route plus the tool. Waiting for the palette to go as well keeps
        // the next round from finding the old one.
        ASSERT_TRUE(waitUntil([&] { return palette() == nullptr && navigator()->depth() == 2; }, 1000));
        EXPECT_EQ(topName(), toolRouteName(expected));
        // Without this pop the tools would pile up, and the wait for depth 2 would fail from the
        // second case on.
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    }
}

TEST_F(CommandPaletteTest, ArrowsWrapTabCyclesCategoriesAndNoMatchShowsTheQuery)
{
    auto showing = open();
    // An empty search lists the first six tools of the catalogue.
    QList<ToolId> firstSix;
    for (const AppTool& t : availableFrom().mid(0, 6)) {
        firstSix.append(t.id);
    }
    EXPECT_EQ(ids(), firstSix);
    // Up from row 0 wraps to row 5, the last of six, and Down from there wraps back to 0.
    key(Qt::Key_Up);
    EXPECT_EQ(palette()->selection(), 5);
    key(Qt::Key_Down);
    EXPECT_EQ(palette()->selection(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(palette()->selection(), 2);

    // Tab runs through the offered categories and back to none.
    const QList<ToolCategory> offered = offeredToolCategories();
    for (ToolCategory category : offered) {
        // Each Tab moves to the next category and puts the selection back on the first row. With
        // three categories, for example, the fourth Tab would clear the filter.
        key(Qt::Key_Tab);
        EXPECT_EQ(palette()->categoryFilter(), category);
        EXPECT_EQ(palette()->selection(), 0);
        for (const PaletteEntry& e : palette()->entries()) {
            // A chosen category leaves out files, so each entry here has a tool to read.
            EXPECT_EQ(e.tool->category, category);
        }
        EXPECT_TRUE(palette()->searchField()->hasFocus());
    }
    key(Qt::Key_Tab);
    EXPECT_FALSE(palette()->categoryFilter().has_value());

    // A typed query lists at most eight tools, best rank first.
    QTest::keyClicks(palette()->searchField(), QStringLiteral("pdf"));
    EXPECT_LE(palette()->entries().size(), 8);
    EXPECT_EQ(palette()->selection(), 0);

    // setText replaces the earlier query in one step. The spaces around the word are dropped
    // before it is matched and quoted in the message.
    palette()->searchField()->setText(QStringLiteral("  zzqx  "));
    EXPECT_TRUE(palette()->entries().isEmpty());
    EXPECT_FALSE(palette()->selection().has_value());
    auto* empty = palette()->findChild<QWidget*>(QStringLiteral("palette-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->accessibleName(), QStringLiteral("Nothing matches “zzqx”"));
    // With no selection Enter has nothing to open. Queued events are run first, so a late close
    // would show in the checks that follow.
    key(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_NE(palette(), nullptr);
    EXPECT_FALSE(showing.isReady());

    // A click on the backdrop closes without a choice.
    auto* backdrop = app->findChild<QWidget*>(QStringLiteral("palette-backdrop"));
    ASSERT_NE(backdrop, nullptr);
    // Four pixels from the left and bottom edges lies outside the panel, so the click reaches the
    // backdrop itself.
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(4, backdrop->height() - 4));
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(CommandPaletteTest, TheKeysWorkWhicheverPartOfThePanelHasTheFocus)
{
    auto showing = open();
    // The list taking the focus stands for any part of the panel but the field.
    auto* list = palette()->findChild<QWidget*>(QStringLiteral("palette-list"));
    ASSERT_NE(list, nullptr);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(list->hasFocus());
    // Unlike key(), this sends to whichever widget has the focus, so the key reaches the palette
    // only if the panel handles it for its other parts too.
    const auto press = [&](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };

    press(Qt::Key_Up);
    EXPECT_EQ(palette()->selection(), 5);
    press(Qt::Key_Down);
    EXPECT_EQ(palette()->selection(), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(palette()->selection(), 1);
    // Tab would normally move the focus on; in the panel it has to change the category instead.
    press(Qt::Key_Tab);
    EXPECT_EQ(palette()->categoryFilter(), offeredToolCategories().first());
    EXPECT_EQ(palette()->selection(), 0);
    ASSERT_FALSE(palette()->entries().isEmpty());
    // Read before the choice, because the palette and its entries go away with it.
    const ToolId first = palette()->entries().first().tool->id;
    // This is the keypad's Enter. The main key is Key_Return, used in the other tests, so both are
    // covered.
    press(Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(first); }, 1000));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));

    auto again = open();
    // The choice closed the first palette, so this one has a new list that must be given the focus
    // again.
    palette()->findChild<QWidget*>(QStringLiteral("palette-list"))->setFocusPolicy(Qt::StrongFocus);
    palette()->findChild<QWidget*>(QStringLiteral("palette-list"))->setFocus();
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return again.isReady(); }, 1000));
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(CommandPaletteTest, TheBackdropIsNamedInTheCatalogueLanguage)
{
    auto showing = open();
    auto* backdrop = app->findChild<QWidget*>(QStringLiteral("palette-backdrop"));
    ASSERT_NE(backdrop, nullptr);
    // The first check ties the name to the window's catalogue, the second to fixed English text,
    // so a wrong or empty entry in the catalogue cannot pass unseen.
    EXPECT_EQ(backdrop->accessibleName(), catalogueOf(backdrop)->homeCmdClose());
    EXPECT_EQ(backdrop->accessibleName(), QStringLiteral("Close"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
}

TEST_F(CommandPaletteTest, TheSearchFieldIsNamedInTheCatalogueLanguage)
{
    // The language is changed before the palette opens, and queued events are run so that the
    // window has taken it up by then.
    runTask(services->locale()->setLocale(Locale(QStringLiteral("de"))));
    QApplication::processEvents();
    auto showing = open();
    auto* field = palette()->findChild<QLineEdit*>(QStringLiteral("palette-search"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Befehlspalette"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
}

TEST_F(CommandPaletteTest, ANoticeLiesUnderThePaletteAndUnderASheetAndComesBackWhenTheyGo)
{
    QWidget* window = app->window();
    // What a click at the notice's middle would reach.
    auto hitOverNotice = [&]() -> QWidget* {
        QFrame* notice = NoticeHost::of(app)->current();
        return notice ? window->childAt(notice->mapTo(window, notice->rect().center())) : nullptr;
    };
    // childAt returns the innermost widget, which may be a label or button inside the notice.
    // isAncestorOf does not count the widget itself, so the notice is compared separately.
    auto onNotice = [&] {
        QFrame* notice = NoticeHost::of(app)->current();
        QWidget* hit = hitOverNotice();
        return notice && hit && (hit == notice || notice->isAncestorOf(hit));
    };

    // The palette, opened over a notice and with a notice given while it is open.
    for (bool noticeFirst : {true, false}) {
        SCOPED_TRACE(noticeFirst ? "notice first" : "palette first");
        if (noticeFirst) {
            showSnack(app, QStringLiteral("Saved"), SnackAction{QStringLiteral("View"), [] {}});
        }
        auto showing = open();
        if (!noticeFirst) {
            showSnack(app, QStringLiteral("Saved"), SnackAction{QStringLiteral("View"), [] {}});
        }
        auto* backdrop = app->findChild<QWidget*>(QStringLiteral("palette-backdrop"));
        ASSERT_NE(backdrop, nullptr);
        QWidget* hit = hitOverNotice();
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == backdrop || backdrop->isAncestorOf(hit)) << hit->metaObject()->className();
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
        // Waits because the notice may become reachable again a little after the task has ended.
        EXPECT_TRUE(waitUntil(onNotice, 1000));
        // Takes the notice away so that the next round starts without one; otherwise the palette
        // would not really be first.
        NoticeHost::of(app)->hideCurrent();
    }

    // A bottom sheet covers the notice as well, and gives it back when it closes.
    showSnack(app, QStringLiteral("Saved"));
    auto* body = new QLabel(QStringLiteral("sheet"));
    // The sheet has to be tall enough to reach over the middle of the notice, the one point that
    // the checks below probe.
    body->setMinimumHeight(200);
    auto* sheet = new Route(QStringLiteral("/sheet"), body, RouteKind::sheet);
    navigator()->push(sheet);
    EXPECT_FALSE(onNotice());
    ASSERT_NE(hitOverNotice(), nullptr);
    EXPECT_TRUE(body->isAncestorOf(hitOverNotice()) || hitOverNotice() == body);
    // Removes this very route by pointer, after which the notice must be on top again.
    navigator()->remove(sheet);
    EXPECT_TRUE(waitUntil(onNotice, 1000));
    NoticeHost::of(app)->hideCurrent();
}

TEST_F(CommandPaletteTest, ClickingARowOpensItsTool)
{
    auto showing = open();
    QTest::keyClicks(palette()->searchField(), QStringLiteral("merge"));
    ASSERT_FALSE(palette()->entries().isEmpty());
    // Taken before the click, which closes the palette. Rows and entries share one order, so the
    // first row stands for this entry.
    const ToolId first = palette()->entries().first().tool->id;
    auto rows = palette()->findChildren<QWidget*>(QStringLiteral("palette-row"));
    ASSERT_FALSE(rows.isEmpty());
    QTest::mouseClick(rows.first(), Qt::LeftButton, {}, rows.first()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(first); }, 1000));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
}

TEST_F(CommandPaletteTest, RendersInLightAndDark)
{
    // Filled in loop order: index 0 is light and index 1 is dark, which the comparison at the end
    // relies on.
    QList<int> lightness;
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        runTask(services->theme()->setMode(mode));
        // The picture is measured, so the new theme has to be in place before the palette is
        // drawn.
        EXPECT_TRUE(waitForTheme(app));
        auto showing = open();
        QTest::keyClicks(palette()->searchField(), QStringLiteral("pdf"));
        key(Qt::Key_Down);
        const QImage image =
            shoot(QStringLiteral("command_palette_%1").arg(mode == ThemeMode::dark ? "dark" : "light"));
        // The matches are drawn on the palette's own card, in the theme's colours.
        lightness << meanLightness(image, QRect(palette()->mapTo(scope.get(), QPoint(0, 0)), palette()->size()));
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    }
    // Compares the two themes with each other and not with fixed values, so a change of shade does
    // not break the test.
    EXPECT_LT(lightness[1], lightness[0]);
}

// In a right-to-left window each row is mirrored: the icon at the right end,
// the title and subtitle against it, the selected row's key at the left end.
TEST_F(CommandPaletteTest, RowsAreMirroredInARightToLeftWindow)
{
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ur"))));
    QApplication::processEvents();
    auto showing = open();
    ASSERT_EQ(palette()->layoutDirection(), Qt::RightToLeft);
    // The geometry and pixels read below need a finished layout.
    settleWindow();
    const QList<QWidget*> rows = palette()->findChildren<QWidget*>(QStringLiteral("palette-row"));
    // Two rows at least, so that both a selected row, which shows a key, and a plain one are
    // checked.
    ASSERT_GE(rows.size(), 2);
    for (QWidget* row : rows) {
        SCOPED_TRACE(row->accessibleName().toStdString());
        auto* icon = row->findChild<ToolIconSquare*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_GT(icon->geometry().left(), row->width() / 2);
        // right() is the last pixel inside the icon, hence the extra 1. In a row 600 wide, an icon
        // from 548 to 583 leaves 600 - 583 - 1 = 16 pixels.
        EXPECT_EQ(row->width() - icon->geometry().right() - 1, 16);
        // Null in rows that show no key. Inside this loop the name hides the fixture's key()
        // method, which is in reach again after it.
        auto* key = row->findChild<KeyCap*>();
        if (key) {
            EXPECT_LT(key->geometry().right(), row->width() / 2);
        }
        // The text's ink ends beside the icon and leaves the far side empty,
        // as the window shows it (through the panel's shadow).
        const QImage image = scope->grab(QRect(row->mapTo(scope.get(), QPoint(0, 0)), row->size())).toImage();
        // A point near the top edge, above the text, gives the row's background. Image pixels are
        // used as widget pixels from here on, which holds at a device pixel ratio of 1.
        const QRgb ground = image.pixel(image.width() / 2, 2);
        // Start values that any ink replaces: first can only shrink and last only grow. If no ink
        // is found last stays -1, and the check after the loops stops the test.
        int first = image.width();
        int last = -1;
        // Scans between the key, if there is one, and the icon, so neither is taken for text.
        for (int x = key ? key->geometry().right() + 1 : 0; x < icon->geometry().left(); ++x) {
            for (int y = 4; y < image.height() - 4; ++y) {
                // Ink is a pixel more than 60 grey levels darker than the background: on a
                // background of 240, anything below 180. This needs dark text on a light row.
                if (qGray(image.pixel(x, y)) < qGray(ground) - 60) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        ASSERT_GE(last, 0);
        // The text must end within 24 pixels of the icon and begin past the first third of the
        // row: in a row 600 wide, right of pixel 200.
        EXPECT_GT(last, icon->geometry().left() - 24);
        EXPECT_GT(first, row->width() / 3);
    }
    shoot(QStringLiteral("command_palette_ur"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    // Drops the chosen language again.
    runTask(services->locale()->setLocale(std::nullopt));
}

TEST_F(CommandPaletteTest, TheOpenFileSectionOffersToolsThatOpenWithTheFile)
{
    runTask(services->theme()->setMode(ThemeMode::light));
    EXPECT_TRUE(waitForTheme(app));
    const QString file = writeInput(QStringLiteral("report.pdf"), 1000);
    // Set before opening, so the palette has the file from its first listing.
    desktopCurrentFile().set(file);
    auto showing = open();
    // An empty search: six tools, then three that take the open PDF, with it.
    const QList<PaletteEntry> entries = palette()->entries();
    ASSERT_EQ(entries.size(), 9);
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].file, i < 6 ? std::nullopt : std::optional<QString>(file)) << i;
    }
    EXPECT_EQ(entries[6].tool->id, ToolId::signPdf);
    // The heading shows the file name in capitals, while the row's description below keeps it as
    // written.
    EXPECT_EQ(headings(), (QStringList{"TOOLS", QString::fromUtf8("ON THE OPEN FILE · REPORT.PDF")}));
    const auto rows = palette()->findChildren<QWidget*>(QStringLiteral("palette-row"));
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[8]->accessibleDescription(), QStringLiteral("Opens with report.pdf"));

    // Typing ranks both sections: Merge of the tools opens empty, Merge on the file with it.
    QTest::keyClicks(palette()->searchField(), QStringLiteral("merge"));
    QList<int> withFile;
    for (int i = 0; i < palette()->entries().size(); ++i) {
        if (palette()->entries()[i].file) {
            withFile << i;
        }
    }
    // Merge is now listed twice, once in each section. The two entries have the same tool, and
    // only the file tells them apart.
    ASSERT_EQ(withFile.size(), 1);
    EXPECT_EQ(palette()->entries()[withFile.first()].tool->id, ToolId::mergePdf);
    EXPECT_EQ(palette()->entries().first().tool->id, ToolId::mergePdf);
    EXPECT_EQ(palette()->entries().first().file, std::nullopt);
    // Typing leaves the selection on row 0, so one Down per index reaches the entry: index 3 takes
    // three presses.
    for (int i = 0; i < withFile.first(); ++i) {
        key(Qt::Key_Down);
    }
    settleWindow();
    shoot(QStringLiteral("command_palette_open_file_light"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::mergePdf); }, 1000));
    // Here the chosen entry passes its file on, so it waits as input for the tool that opened.
    EXPECT_EQ(scope->toolInput().pending(), QStringList{file});
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));

    // A file no tool takes opens no section.
    desktopCurrentFile().set(writeInput(QStringLiteral("notes.bin"), 10));
    auto again = open();
    EXPECT_EQ(headings(), QStringList{"TOOLS"});
    EXPECT_EQ(palette()->entries().size(), 6);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return again.isReady(); }, 1000));

    runTask(services->theme()->setMode(ThemeMode::dark));
    EXPECT_TRUE(waitForTheme(app));
    // The current file was last set to the one no tool takes, so the PDF is put back before the
    // dark picture.
    desktopCurrentFile().set(file);
    auto dark = open();
    QTest::keyClicks(palette()->searchField(), QStringLiteral("sign"));
    settleWindow();
    shoot(QStringLiteral("command_palette_open_file_dark"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dark.isReady(); }, 1000));
}

// Files: the open documents in tab order, then the newest library files,
// each once, matched by name; a file row opens the file as a document.
TEST_F(CommandPaletteTest, FilesListOpenDocumentsThenLibraryFilesOnceAndOpenThem)
{
    QStringList library;
    int age = 100;
    for (const char* name : {"alpha-notes.pdf", "beta-report.pdf", "gamma-report.pdf"}) {
        const QString target = runTask(services->storage()->newFile(QString::fromLatin1(name), QString()));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'x'));
        // Written out before the time is set, since a later write would give the file a new
        // modification time.
        f.flush();
        // The age drops by 10 on each round, so the files are 90, 80 and 70 seconds old. Setting
        // the times avoids ties between files written in quick succession.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-(age -= 10)), QFileDevice::FileModificationTime);
        library << target; // gamma is the newest
    }
    const QString outside = writeInput(QStringLiteral("delta-report.pdf"), 1000);
    openDocuments().add(outside);
    // This file is both open and in the library, which is the case for listing it once.
    openDocuments().add(library[0]);
    auto showing = open();
    const auto files = [&] {
        QStringList out;
        for (const PaletteEntry& e : palette()->entries()) {
            if (!e.tool) {
                out << *e.file;
            }
        }
        return out;
    };
    // No text: three files, the open ones first; alpha is listed once, as open.
    ASSERT_TRUE(waitUntil([&] { return files().size() == 3; }, 3000)) << files().join(QLatin1Char(',')).toStdString();
    // The two open files take the first places and gamma the third; beta is older and does not
    // fit.
    EXPECT_EQ(files(), (QStringList{outside, library[0], library[2]}));
    EXPECT_TRUE(headings().contains(QStringLiteral("FILES")));
    // A name match: the open one, then the library's newest first.
    QTest::keyClicks(palette()->searchField(), QStringLiteral("report"));
    // Alpha has no "report" in its name and drops out although it is open, which makes room for
    // beta.
    EXPECT_EQ(files(), (QStringList{outside, library[2], library[1]}));
    settleWindow();
    shoot(QStringLiteral("command_palette_files_light"));
    // With a category chosen no files are offered.
    key(Qt::Key_Tab);
    EXPECT_TRUE(files().isEmpty());
    key(Qt::Key_Tab);
    // Tabs on through the remaining categories until the filter is empty, which brings the files
    // back.
    while (palette()->categoryFilter()) {
        key(Qt::Key_Tab);
    }
    // Files come after the tools, so this is the index of the first file. With 5 entries of which
    // 3 are files it is 2, reached by two Downs from row 0.
    const qsizetype at = palette()->entries().size() - files().size();
    ASSERT_GE(files().size(), 1);
    for (qsizetype i = 0; i < at; ++i) {
        key(Qt::Key_Down);
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/document"); }, 2000));
    // The first file row was the open document from outside the library, and opening it also makes
    // it the current file.
    EXPECT_EQ(desktopCurrentFile().value(), std::optional<QString>(outside));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 2000));
}

TEST_F(CommandPaletteTest, NothingOfTheOwnersOpensWhileTheComputerIsHandedOver)
{
    auto* handedOver = new Route(QStringLiteral("/in-person"), new QWidget);
    // The flag on the top route is what turns the requests below away.
    handedOver->setHandedOver(true);
    navigator()->push(handedOver);
    const QString pdf = path("owner.pdf");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();

    // Called directly because open() expects a palette to appear, and here none may. The local
    // name hides the fixture's palette() in this test.
    auto palette = showCommandPalette(app->workspace());
    auto tool = openTool(navigator(), ToolId::signatureVault);
    auto document = openFile(navigator(), pdf);
    QApplication::processEvents();
    // A refused request ends at once instead of staying pending, so a caller that awaits it is not
    // left hanging.
    EXPECT_TRUE(palette.isReady());
    EXPECT_TRUE(tool.isReady());
    EXPECT_TRUE(document.isReady());
    // Depth 2 is the start route and the handed-over one: none of the three requests added a
    // route.
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_EQ(navigator()->top(), handedOver);
    // The refused file must not be left in the list of open documents either.
    EXPECT_FALSE(openDocuments().files().contains(pdf));

    // Once the owner has the computer back, the same request opens the tool.
    navigator()->pop();
    auto after = openTool(navigator(), ToolId::compressPdf);
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 1000));
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return after.isReady(); }, 1000));
}
