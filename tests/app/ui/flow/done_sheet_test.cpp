/*
 * Checks the sheet shown for a finished tool run, from its wording to its place in a page. The
 * size texts and follow-up steps are tested as plain functions. Sheets in a window get their file
 * sizes some time after construction, so those tests wait for sizes() before they read text or
 * layout. A DoneScope shows one sheet at a time, for a request set on it directly or by a
 * ResultPanel inside it; dismissal, keyboard focus and destruction are tested through that pair.
 * The files exist on disk with chosen sizes, since the sheet is given only their paths.
 */
#include "ui/flow/done_sheet.h"

#include "core/formatters.h"
#include "models/describe_size_change.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/flow/two_line_button.h"
#include "ui/kit/kit_label.h"
#include "ui/navigation/route.h"

#include "support/drawn_text.h"
#include "support/ink_gap.h"
#include "ui/kit/kit_paint.h"

#include "../kit/kit_fixture.h"
#include "flow_fixture.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Joins the labels so that one comparison covers their number, wording and order. An empty list
// gives an empty string, which the cases use for "no follow-up".
QString labels(const QList<DoneSheet::Next>& nexts)
{
    QStringList out;
    for (const auto& n : nexts) {
        out << n.label;
    }
    return out.join(',');
}

// Adds a helper that writes a file of the given size in bytes under the test's directory and
// returns its path, ready to be used as an input or output.
class DoneSheetTest : public TempDirTest {
protected:
    QString file(const QString& name, qint64 size) { return writeSizedFile(path(name), size); }
};

} // namespace

TEST(DescribeSizeChange, PercentRoundsHalvesUpAndGrowthSaysLarger)
{
    struct Case {
        qint64 before, after;
        QString percent;
        bool smaller;
    };
    // 1000 to 125 saves 87.5 percent, shown as 88. 1000 to 1004 grows by 0.4 percent, which rounds
    // to 0 but still says larger, while equal sizes say smaller. With 0 before there is nothing to
    // take a percentage of, so the text falls back to 0% smaller.
    const QList<Case> cases = {{1000, 1000, "0", true}, {1000, 1004, "0", false}, {0, 500, "0", true},
                               {1000, 125, "88", true}, {2000000, 500000, "75", true}, {1000, 1500, "50", false}};
    for (const Case& c : cases) {
        SizeChange change;
        change.before = c.before;
        change.after = c.after;
        // The sizes go through formatBytes here too, so this test fixes the percentage and the
        // wording but not how a size is written.
        const QString expected = formatBytes(c.before) + QStringLiteral(" → ") + formatBytes(c.after) + " (" +
                                 c.percent + (c.smaller ? "% smaller)" : "% larger)");
        EXPECT_EQ(describeSizeChange(change), expected) << c.before << " " << c.after;
    }
}

TEST(DoneSheetRules, SizeLineAndFollowUpSteps)
{
    // The old size appears when it is known, differs from the new one and the count passed is 1.
    // Each of the next three lines breaks one of these conditions and gets the new size alone.
    EXPECT_EQ(DoneSheet::sizeLine({2000000, 500000}, 1), formatBytes(2000000) + " → " + formatBytes(500000));
    EXPECT_EQ(DoneSheet::sizeLine({std::nullopt, 500000}, 1), formatBytes(500000));
    EXPECT_EQ(DoneSheet::sizeLine({500000, 500000}, 1), formatBytes(500000));
    EXPECT_EQ(DoneSheet::sizeLine({100, 900}, 2), formatBytes(900));
    // Right to left, each size reads as written: the old one on the right, the arrow pointing to the new one.
    for (const char* code : {"ar", "fa_AF", "ur"}) {
        EXPECT_EQ(drawnText(DoneSheet::sizeLine({2000000, 500000}, 1, code), LineDirection::rightToLeft),
                  formatBytes(500000) + " ← " + formatBytes(2000000))
            << code;
    }

    struct Case {
        QStringList files;
        std::optional<ToolId> tool;
        QString chips;
    };
    // The files must share a type to get a follow-up: a PDF with a PNG gets none. Several files
    // keep just the steps that take many, such as Merge, and the tool that made the result is not
    // offered again, so three PDFs out of mergePdf get nothing.
    const QList<Case> cases = {
        {{"a.pdf"}, std::nullopt, "Compress,Merge,Sign,Protect"},
        {{"a.pdf", "b.pdf", "c.pdf"}, std::nullopt, "Merge"},
        {{"a.pdf", "b.pdf", "c.pdf"}, ToolId::mergePdf, ""},
        {{"a.pdf", "b.png"}, std::nullopt, ""},
        {{"a.png"}, ToolId::compressImage, "Make PDF,Convert"},
        {{"a.png", "b.jpg"}, std::nullopt, "Make PDF"},
        {{"a.xlsx"}, std::nullopt, "View,To PDF"},
        {{"a.xlsx"}, ToolId::excelToPdf, "View"},
        {{"a.XLSX"}, std::nullopt, "View"},
        {{"a.zip"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels(DoneSheet::nextsFor(c.files, c.tool)), c.chips) << c.files.join(',').toStdString();
    }
    const auto xlsx = DoneSheet::nextsFor({"a.xlsx"}, std::nullopt);
    // View carries no tool, unlike To PDF beside it, so code that acts on a step has to handle the
    // empty case.
    EXPECT_FALSE(xlsx[0].tool);
    EXPECT_EQ(xlsx[0].icon, KitIcon::eye);
    EXPECT_EQ(xlsx[1].tool, ToolId::excelToPdf);
    const auto pdf = DoneSheet::nextsFor({"a.pdf"}, std::nullopt);
    // Index 2 is Sign in the order Compress, Merge, Sign, Protect that the cases above establish.
    EXPECT_EQ(pdf[2].tool, ToolId::signPdf);
    EXPECT_EQ(pdf[2].icon, KitIcon::pen);
}

TEST_F(DoneSheetTest, ButtonsShowTheirOwnIconsAndALongLabelMovesToANewLineWhole)
{
    const QString out = file("out.pdf", 1000);
    const QStringList several = {out, file("two.pdf", 100)};
    KitWindow win(OrvelApp::desktopLight(), QStringLiteral("fr"));
    DoneRequest one;
    one.outputs = {out};
    // Made in the window, so that it reads the window's catalogue.
    auto* sheet = win.hold(new DoneSheet(one, {}, win.window.get()), {300, 560});
    DoneRequest many;
    many.outputs = several;
    auto* both = win.hold(new DoneSheet(many, {}, win.window.get()), {300, 560});
    // Both sheets must have their sizes first, as the text that arrives with them can still move
    // the buttons measured below.
    ASSERT_TRUE(waitUntil([&] { return sheet->sizes() && both->sizes(); }, 2000));
    QApplication::processEvents();

    // The glyph, whatever its colour: the coverage of the icon's pixels.
    const auto shape = [](const QIcon& icon) { return icon.pixmap(18).toImage().convertToFormat(QImage::Format_Alpha8); };
    // The same two buttons change with the number of outputs: a single file is opened and saved to
    // the device, several are shown as a folder and saved as a ZIP.
    const struct {
        DoneSheet* sheet;
        const char* key;
        KitIcon icon;
    } icons[] = {
        {sheet, "done-open", KitIcon::eye},
        {sheet, "done-save", KitIcon::device},
        {both, "done-open", KitIcon::folder},
        {both, "done-save", KitIcon::zip},
    };
    for (const auto& c : icons) {
        auto* button = c.sheet->findChild<QPushButton*>(QString::fromLatin1(c.key));
        ASSERT_NE(button, nullptr) << c.key;
        EXPECT_EQ(shape(button->icon()), shape(flowIcon(c.icon, Qt::black))) << c.key;
    }

    // "Enregistrer sur l’appareil" whole on one line (beside "Partager" or
    // under it), inside the sheet, with the menu button uncut.
    auto* share = sheet->findChild<QPushButton*>(QStringLiteral("done-share"));
    auto* save = sheet->findChild<TwoLineButton*>(QStringLiteral("done-save"));
    auto* more = sheet->findChild<QToolButton*>(QStringLiteral("done-overflow"));
    ASSERT_TRUE(share && save && more);
    EXPECT_EQ(save->shownText(), save->text());
    // geometry() is relative to the parent, so the comparison is meaningful only while both
    // buttons have the same parent widget.
    EXPECT_FALSE(save->geometry().intersects(share->geometry()));
    EXPECT_GE(more->width(), more->sizeHint().width());
    for (const QWidget* w : std::initializer_list<const QWidget*>{share, save, more}) {
        // The right edge is mapped into the sheet's coordinates first, which works however deeply
        // the button is nested.
        EXPECT_LE(w->mapTo(sheet, QPoint(w->width(), 0)).x(), sheet->width());
    }
    keepScreenshot(win.window->grab().toImage(), QStringLiteral("done-sheet-narrow-fr"));
}

TEST_F(DoneSheetTest, SheetShowsSizesAndAMessageWithTheSizeHidesTheLine)
{
    KitWindow win;
    const QString in = file("in.pdf", 2000000), out = file("out.pdf", 500000);
    DoneRequest request;
    request.outputs = {out};
    DoneSheetOptions options;
    options.inputs = {in};
    auto* sheet = win.hold(new DoneSheet(request, options), {520, 420});
    ASSERT_TRUE(waitUntil([&] { return sheet->sizes().has_value(); }, 2000));
    EXPECT_EQ(sheet->sizeText(), formatBytes(2000000) + " → " + formatBytes(500000));
    EXPECT_EQ(sheet->findChild<QPushButton*>("done-open")->text(), QStringLiteral("Open"));
    EXPECT_EQ(sheet->findChild<QPushButton*>("done-share")->text(), QStringLiteral("Share"));
    // No tool and no "Do another" callback: no "Do another" button.
    EXPECT_EQ(sheet->findChild<QPushButton*>("done-another"), nullptr);

    // The message now names the output size itself, so the size line gives way. Its text becomes a
    // single space, not an empty string.
    request.message = QStringLiteral("Now ") + formatBytes(500000);
    sheet->setRequest(request);
    EXPECT_EQ(sheet->sizeText(), QStringLiteral(" "));

    // Two inputs: only the output size; several outputs: their count and total.
    DoneRequest many;
    many.outputs = {out, file("two.pdf", 100)};
    DoneSheetOptions twoInputs;
    twoInputs.inputs = {in, out};
    twoInputs.toolId = ToolId::mergePdf;
    auto* several = win.hold(new DoneSheet(many, twoInputs), {520, 840});
    ASSERT_TRUE(waitUntil([&] { return several->sizes().has_value(); }, 2000));
    // With two inputs there is no single old size to compare with, so before stays empty. The
    // total is 500000 + 100 = 500100.
    EXPECT_FALSE(several->sizes()->before);
    EXPECT_EQ(several->sizeText(), formatBytes(500100));
    EXPECT_EQ(several->findChild<KitLabel*>("done-name")->text(), QStringLiteral("2 files"));
    EXPECT_EQ(several->findChild<QPushButton*>("done-open")->text(), QStringLiteral("View files"));
    EXPECT_EQ(several->findChild<QPushButton*>("done-save")->text(), QStringLiteral("Save ZIP"));
    // A tool id is enough to get this button; no callback was given here either.
    EXPECT_NE(several->findChild<QPushButton*>("done-another"), nullptr);
}

// Escape in the page closes the sheet as its back-to-options button does;
// the focus the sheet's arrival took from hidden controls stays in the page.
TEST_F(DoneSheetTest, EscapeInThePageClosesTheSheet)
{
    KitWindow win;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* field = new QLineEdit;
    auto* run = new QPushButton(QStringLiteral("Run"));
    layout->addWidget(field);
    layout->addWidget(run);
    // The scope keeps the builder and may call it when the button is already gone; the guarded
    // pointer then reads null.
    QPointer<QPushButton> runShown(run);
    DoneScopeOptions options;
    // The sheet takes the run button's place, as a tool's bottom bar does.
    options.builder = [runShown, layout](DoneScope*, DoneSheet* sheet) {
        if (runShown) {
            runShown->setVisible(!sheet);
        }
        if (sheet) {
            layout->addWidget(sheet);
        }
    };
    auto* scope = win.hold(new DoneScope(content, options), {520, 700});
    // Keyboard focus exists only in an active window. Without this wait focusWidget() could stay
    // null and the checks on it would fail.
    win.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.window.get()));
    // The field stays visible when the sheet arrives, while the run button is hidden by the
    // builder and loses the focus it had. Escape has to work in both situations.
    for (QWidget* focused : {static_cast<QWidget*>(field), static_cast<QWidget*>(run)}) {
        SCOPED_TRACE(focused == field ? "field" : "run button");
        // A hidden widget cannot take the focus, so the button is shown before setFocus.
        run->show();
        focused->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focused);
        DoneRequest request;
        // Each pass needs its own file: a dismissed result is remembered, and the same one would
        // stay hidden in the second pass.
        request.outputs = {file(focused == field ? "a.pdf" : "b.pdf", 10)};
        scope->setRequest(request);
        ASSERT_NE(scope->sheet(), nullptr);
        // The key is sent to whichever widget has the focus, as a real key press would be, so the
        // test also fails when the focus ends up outside the page.
        QWidget* keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        EXPECT_TRUE(scope->isAncestorOf(keys));
        QTest::keyClick(keys, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return scope->sheet() == nullptr; }, 1000));
    }
}

// The page's controls are disabled while it runs, so the focus may have left
// it for the frame around it (a rail button) or gone nowhere: the sheet takes
// it back so that Escape reaches the page. A field typed in elsewhere keeps it.
TEST_F(DoneSheetTest, TheSheetTakesTheFocusTheBusyPageLostButNotATypedField)
{
    KitWindow win;
    auto* frame = new QWidget;
    auto* frameLayout = new QVBoxLayout(frame);
    auto* rail = new QPushButton(QStringLiteral("Home"));
    auto* search = new QLineEdit;
    frameLayout->addWidget(rail);
    frameLayout->addWidget(search);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* run = new QPushButton(QStringLiteral("Run"));
    layout->addWidget(run);
    DoneScopeOptions options;
    options.builder = [layout](DoneScope*, DoneSheet* sheet) {
        if (sheet) {
            layout->addWidget(sheet);
        }
    };
    // The scope is only one part of the frame. The rail button and the search field are its
    // siblings, so focus on them is outside the page.
    auto* scope = new DoneScope(content, options);
    frameLayout->addWidget(scope);
    win.hold(frame, {520, 760});
    win.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.window.get()));
    // The last two cases both have the focus in the search field; they differ in how it got there.
    // Pushed there by the disabled run button it goes to the sheet, placed there directly it
    // stays.
    const struct {
        const char* name;
        QWidget* focused;
        bool pushedByTheRun; // the focus left the run button as it was disabled
        bool sheetTakesIt;
    } cases[] = {{"rail button", rail, false, true},
                 {"nothing", nullptr, false, true},
                 {"search field the running page pushed it to", search, true, true},
                 {"search field typed in", search, false, false}};
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pushedByTheRun) {
            // The next in the chain after the run button is the search field.
            rail->setFocusPolicy(Qt::NoFocus);
            run->setFocus();
            // Disabling the focused button makes Qt pass the focus along the chain, and enabling
            // it again does not bring it back.
            run->setEnabled(false);
            run->setEnabled(true);
            rail->setFocusPolicy(Qt::StrongFocus);
        } else if (c.focused) {
            c.focused->setFocus();
        } else if (QWidget* any = QApplication::focusWidget()) {
            any->clearFocus();
        }
        // Confirms that the steps above produced the focus this case is about, including none at
        // all, before the sheet is made.
        ASSERT_EQ(QApplication::focusWidget(), c.focused);
        DoneRequest request;
        request.outputs = {file(QStringLiteral("out-%1.pdf").arg(++made), 10)};
        scope->setRequest(request);
        ASSERT_NE(scope->sheet(), nullptr);
        if (!c.sheetTakesIt) {
            // The sheet may take the focus a little after setRequest returns, so pending events
            // run first; otherwise an unchanged focus would prove nothing.
            drainEvents();
            EXPECT_EQ(QApplication::focusWidget(), c.focused);
            // No Escape is sent in this case, so the sheet is taken away by clearing the request.
            scope->setRequest(std::nullopt);
            continue;
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                QWidget* keys = QApplication::focusWidget();
                return keys && scope->isAncestorOf(keys);
            },
            1000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return scope->sheet() == nullptr; }, 1000));
    }
}

TEST_F(DoneSheetTest, ScopeShowsTheLatestRegistrationAndRemembersADismissal)
{
    KitWindow win;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* scope = win.hold(new DoneScope(content, {}), {520, 700});
    DoneRequest first;
    first.outputs = {file("a.pdf", 10)};
    auto* panelA = new ResultPanel(first);
    // Placing the panel in the layout puts it inside the scope. It registers there some time
    // later, which is why the sheet is waited for.
    layout->addWidget(panelA);
    ASSERT_TRUE(waitUntil([&] { return scope->sheet() != nullptr; }, 1000));
    // Requests are compared by key, which is also how the tests tell one result from another.
    EXPECT_EQ(scope->sheet()->request().key(), first.key());
    EXPECT_EQ(panelA->sheet(), nullptr); // the panel itself shows nothing

    DoneRequest second;
    second.outputs = {file("b.pdf", 10)};
    auto* panelB = new ResultPanel(second);
    layout->addWidget(panelB);
    ASSERT_TRUE(waitUntil([&] { return scope->sheet() && scope->sheet()->request().key() == second.key(); }, 1000));
    delete panelA; // an earlier panel's end leaves the later result
    drainEvents();
    ASSERT_NE(scope->sheet(), nullptr);
    EXPECT_EQ(scope->sheet()->request().key(), second.key());

    // Back to options hides it; the same result stays hidden, another shows.
    scope->sheet()->findChild<QToolButton*>("done-dismiss")->click();
    EXPECT_EQ(scope->sheet(), nullptr);
    // Offers the dismissed result once more. Draining the events gives the scope its chance to
    // show it, so the null that follows means it was held back.
    panelB->setRequest(second);
    drainEvents();
    EXPECT_EQ(scope->sheet(), nullptr);
    DoneRequest third;
    third.outputs = {file("c.pdf", 10)};
    panelB->setRequest(third);
    ASSERT_TRUE(waitUntil([&] { return scope->sheet() != nullptr; }, 1000));
    // No outputs: nothing is shown.
    panelB->setRequest(DoneRequest{});
    ASSERT_TRUE(waitUntil([&] { return scope->sheet() == nullptr; }, 1000));

    // Without a scope the panel shows the sheet in place.
    auto* alone = win.hold(new ResultPanel(first), {520, 700});
    QApplication::processEvents();
    // The panel has no scope among its parents, so it makes the sheet itself, in contrast to
    // panelA above.
    EXPECT_NE(alone->sheet(), nullptr);
}

TEST_F(DoneSheetTest, APanelInsideAScopeGoesWhileTheScopeIsWhole)
{
    // A panel unregisters from its scope as it goes; deleted by QWidget's
    // destructor it would call into a scope no longer a DoneScope.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* scope = new DoneScope(content, {});
    DoneRequest request;
    request.outputs = {file("a.pdf", 10)};
    auto* panel = new ResultPanel(request);
    layout->addWidget(panel);
    scope->show();
    // host() names the scope once the panel has registered. Deleting earlier would skip the
    // unregistering that this test is about.
    ASSERT_TRUE(waitUntil([&] { return panel->host() == scope; }, 1000));
    // Held as a plain QObject so that the cast asks the object what it is at that moment: once the
    // DoneScope destructor has finished, it reports a base class and the cast gives null.
    QObject* seen = scope;
    bool whole = false;
    QObject::connect(panel, &QObject::destroyed, [&] { whole = qobject_cast<DoneScope*>(seen) != nullptr; });
    // The panel dies within this call and its destroyed signal sets the flag, so the flag can be
    // read right after it.
    delete scope;
    EXPECT_TRUE(whole);
}

TEST_F(DoneSheetTest, RendersInLightAndDark)
{
    const QString in = file("Quarterly report.pdf", 2400000), out = file("Quarterly report (compressed).pdf", 610000);
    for (bool dark : {false, true}) {
        // Each theme gets a window and a sheet of its own, so nothing drawn for the light one
        // carries over to the dark one.
        KitWindow win(dark ? OrvelApp::desktopDark() : OrvelApp::desktopLight());
        DoneRequest request;
        request.outputs = {out};
        // A warning is added to the sizes and the tool, so that the sheet is also drawn with one
        // present.
        request.warnings = {sheaf::PdfConversionWarning{QStringLiteral("font_substituted"), QStringLiteral("Calibri -> Carlito")}};
        DoneSheetOptions options;
        options.inputs = {in};
        options.toolId = ToolId::compressPdf;
        options.onDismiss = [] {};
        auto* sheet = win.hold(new DoneSheet(request, options), {560, 470});
        ASSERT_TRUE(waitUntil([&] { return sheet->sizes().has_value(); }, 2000));
        QApplication::processEvents();
        const QImage shot = win.window->grab().toImage();
        EXPECT_TRUE(hasContent(shot));
        keepScreenshot(shot, dark ? QStringLiteral("done-sheet-dark") : QStringLiteral("done-sheet-light"));
    }
}

// In the application's window (its style sheet, its language), each
// button's label stands beside its icon, right to left as left to right: in
// the picture no wide blank parts a button's icon from its label, and the two
// stand together in the middle.
class DoneSheetWindowTest : public FlowAppTest {};

TEST_F(DoneSheetWindowTest, ButtonLabelsStandBesideTheirIconsInEitherDirection)
{
    const QString out = writeInput(QStringLiteral("Quarterly report (compressed).pdf"), 610000);
    // One language written left to right and two written right to left. The language is set before
    // the sheet is made, so its texts and direction are right from the start.
    for (const char* language : {"en", "ar", "ur"}) {
        setLanguage(QString::fromLatin1(language));
        DoneRequest request;
        request.outputs = {out};
        DoneSheetOptions options;
        options.toolId = ToolId::compressPdf;
        options.onDismiss = [] {};
        auto* sheet = new DoneSheet(request, options);
        navigator()->push(new Route(QStringLiteral("/result"), sheet));
        ASSERT_TRUE(waitUntil([&] { return sheet->sizes().has_value(); }, 2000));
        // The buttons are measured from a picture, so layout and painting have to come to rest
        // first.
        settleWindow();
        if (QString::fromLatin1(language) == u"ar") {
            keepScreenshot(scope.get(), QStringLiteral("done-sheet-window-ar"));
        }
        for (const char* name : {"done-open", "done-share", "done-save"}) {
            auto* button = sheet->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            ASSERT_FALSE(button->icon().isNull()) << name;
            const QImage picture = button->grab().toImage();
            // The picture is in device pixels and the button in logical ones. For a button of 200
            // by 40 at ratio 2, the band starts at x 16 and y 20 and is 368 wide and 40 high.
            const double ratio = picture.devicePixelRatio();
            // The middle of the button, within its border.
            const QRect band(int(8 * ratio), int(button->height() * ratio / 4), int((button->width() - 16) * ratio),
                             int(button->height() * ratio / 2));
            const InkSpread ink = inkSpread(picture, band);
            // A negative first position means that no ink was found in the band; the gap and the
            // middle would then be meaningless.
            ASSERT_GE(ink.first, 0) << language << ", " << name;
            EXPECT_LE(ink.widestGap, int(12 * ratio))
                << language << ", " << name << ": the label stands " << ink.widestGap << " px from its icon";
            // Back to logical pixels: ink from 120 to 280 at ratio 2 has its middle at 100, the
            // centre of a button 200 wide. Up to 8 pixels off are accepted.
            const double middle = (ink.first + ink.last) / 2.0 / ratio;
            EXPECT_NEAR(middle, button->width() / 2.0, 8) << language << ", " << name;
        }
        // Takes the page away before the next language is set, so the following round starts with
        // a new sheet.
        navigator()->pop();
        QApplication::processEvents();
    }
}

TEST_F(DoneSheetTest, ANarrowSheetWrapsItsChipsElidesALongNameInTheMiddleAndKeepsTheMessagesLineBreak)
{
    // Follow-ups are offered only for tools that have a screen; these have one here.
    const QList<ToolId> withScreens{ToolId::compressPdf, ToolId::mergePdf, ToolId::protectPdf};
    // The registration is kept outside this test's objects, so it would last beyond the test; the
    // loop at the end clears it with an empty factory.
    for (ToolId id : withScreens) {
        setToolScreen(id, [](const ToolScreenRequest& r) { return new ToolPlaceholderScreen(r.tool); });
    }
    const QString name = QStringLiteral("Minutes of the annual general meeting of the board 2026 final.pdf");
    KitWindow win;
    DoneRequest request;
    request.outputs = {file(name, 5000)};
    request.message = QStringLiteral("25 KB → 20 KB (20% smaller)\nThis is as small as this file gets without losing its text.");
    auto* sheet = win.hold(new DoneSheet(request, {}, win.window.get()), {320, 720});
    ASSERT_TRUE(waitUntil([&] { return sheet->sizes().has_value(); }, 2000));
    QApplication::processEvents();

    // Sign has no screen: not offered. The others wrap onto lines inside the sheet, whole.
    QStringList labels;
    const QRect inside = sheet->rect();
    for (auto* chip : sheet->findChildren<QAbstractButton*>(QStringLiteral("done-next"))) {
        labels << chip->text();
        const QRect box(chip->mapTo(sheet, QPoint(0, 0)), chip->size());
        EXPECT_TRUE(inside.contains(box)) << chip->text().toStdString();
        // A chip narrower than its size hint would have its label cut, even if its box lies within
        // the sheet.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
        EXPECT_TRUE(chip->isVisible());
    }
    // The rules list Sign for a single PDF as well. The sheet filters that list by which tools
    // have a screen, and keeps its order.
    EXPECT_EQ(labels, (QStringList{"Compress", "Merge", "Protect"}));

    auto* shownName = sheet->findChild<KitLabel*>(QStringLiteral("done-name"));
    ASSERT_NE(shownName, nullptr);
    EXPECT_EQ(shownName->toolTip(), name);
    const QString shown = shownName->shownText();
    // Shorter than the full name, yet with its first word and its extension intact: the cut is in
    // the middle, so the file type stays readable. The tooltip still holds the whole name.
    EXPECT_LT(shown.size(), name.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Minutes"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".pdf"))) << shown.toStdString();

    // Both lines of the message show, the second on a line of its own.
    auto* message = sheet->findChild<KitLabel*>(QStringLiteral("done-message"));
    ASSERT_NE(message, nullptr);
    // A label that wraps needs more height the narrower it is, so its height is compared with what
    // its present width calls for.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    // Three lines at this width: the first line, and the second wrapped once.
    EXPECT_GE(message->heightForWidth(message->width()), int(kit::textHeight(message->style(), 3)));
    keepScreenshot(win.window->grab().toImage(), QStringLiteral("done-sheet-narrow-long-name"));
    for (ToolId id : withScreens) {
        setToolScreen(id, {});
    }
}
