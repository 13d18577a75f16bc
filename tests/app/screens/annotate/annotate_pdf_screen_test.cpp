// The annotate editor as a user works it, on a real PDF made by the test:
// strokes drawn and erased, an arrow whose end is moved, text boxes in
// English and Arabic, a table typed cell by cell with Tab, links made over a
// text box and by a dragged box, undo and redo across kinds, and a save
// whose output the engine renders with the marks and whose links MuPDF
// finds; the output opens again with every object editable.
#include "annotate_screen_fixture.h"

#include "services/library/library_service.h"
#include "services/markup/markup_sidecar.h"
#include "ui/dialogs/notice_host.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

extern "C" {
#include <mupdf/fitz.h>
}

using namespace orvel;
using namespace orvel::testing;

namespace annotate_pdf_screen_test {
namespace {

// One link as read back from a saved PDF. The rectangle is scaled to the page, so it can be
// compared directly with the fractions the tests drag and tap at.
struct FoundLink {
    QRectF rect; // page fractions
    QString uri;
    // Zero-based page an internal link leads to. It stays -1 for an external link, which is never
    // resolved.
    int targetPage = -1;
};

// The links MuPDF finds on a page, internal ones resolved to their page.
QList<FoundLink> linksOn(const QString& path, int pageIndex)
{
    // Declared outside the try block so that the catch block can empty it and the function can
    // return it after the context is gone.
    QList<FoundLink> found;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    // MuPDF's fz_try is built on setjmp. These pointers are set inside the try and read after a
    // possible longjmp, so they must be volatile for the always block to see their current values.
    fz_document* volatile doc = nullptr;
    fz_page* volatile page = nullptr;
    fz_link* volatile links = nullptr;
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, QFile::encodeName(path).constData());
        page = fz_load_page(ctx, doc, pageIndex);
        const fz_rect bounds = fz_bound_page(ctx, page);
        const double w = bounds.x1 - bounds.x0;
        const double h = bounds.y1 - bounds.y0;
        links = fz_load_links(ctx, page);
        for (fz_link* l = links; l; l = l->next) {
            FoundLink link;
            // Subtracting the page origin before dividing keeps the fractions right for a page
            // whose bounds do not start at zero. On a page 600 wide starting at 0, a link from 300
            // to 480 gets left 0.5 and width 0.3.
            link.rect = QRectF((l->rect.x0 - bounds.x0) / w, (l->rect.y0 - bounds.y0) / h, (l->rect.x1 - l->rect.x0) / w,
                               (l->rect.y1 - l->rect.y0) / h);
            link.uri = QString::fromUtf8(l->uri ? l->uri : "");
            // Only internal links are resolved. The target becomes a plain page number counted
            // from zero, so a link to the second page reports 1.
            if (fz_is_external_link(ctx, l->uri) == 0) {
                float x = 0, y = 0;
                const fz_location location = fz_resolve_link(ctx, doc, l->uri, &x, &y);
                link.targetPage = fz_page_number_from_location(ctx, doc, location);
            }
            found.append(link);
        }
    }
    fz_always(ctx)
    {
        // Runs whether or not something was thrown. Pointers not yet set are still null, which the
        // drop functions accept. The try block must not be left with a return, or this cleanup
        // would be skipped.
        fz_drop_link(ctx, links);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        // A failure part way drops the links already read, so a caller sees an empty list and its
        // count check fails instead of passing on half a result.
        found.clear();
    }
    // The context goes last because every drop above still needs it.
    fz_drop_context(ctx);
    return found;
}

// Adds to the shared fixture what these tests need to judge a save from outside the editor: page
// pixels, the link sheet's answers and the outcome of the save job.
class AnnotatePdfScreenTest : public AnnotateScreenTest {
protected:
    // Renders through the app's own PDF service and waits for the task. A failed render is
    // recorded as a test failure and gives a null image. Every render asks for the same size and
    // format, so pixels of two files can be compared at the same fraction.
    QImage rendered(const QString& pdf, int page = 0)
    {
        const auto png = runTask(services->pdf()->renderPage(pdf, page, 400));
        EXPECT_TRUE(png);
        return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
    }

    // The mean colour of a small square around a page fraction.
    static QColor meanAt(const QImage& image, QPointF fraction, int radius = 3)
    {
        const int cx = int(fraction.x() * image.width());
        const int cy = int(fraction.y() * image.height());
        double r = 0, g = 0, b = 0;
        int n = 0;
        // The square has 2 * radius + 1 pixels a side: 49 samples for the default radius 3, and 9
        // for radius 1, which suits thin strokes and letters that a larger square would wash out.
        for (int y = cy - radius; y <= cy + radius; ++y) {
            for (int x = cx - radius; x <= cx + radius; ++x) {
                // Near an edge the clamp repeats the border pixel instead of reading outside the
                // image, so the number of samples stays the same.
                const QColor c = image.pixelColor(std::clamp(x, 0, image.width() - 1), std::clamp(y, 0, image.height() - 1));
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        }
        return QColor(int(r / n), int(g / n), int(b / n));
    }

    // Opens the link sheet's answer: kind chip, typed value, submit.
    void answerLink(const char* kindChip, const QString& value)
    {
        // The sheet opens some time after the tap or drag, so its field is waited for. When a
        // value was refused the sheet is still there and this passes at once, which lets a test
        // answer the same sheet several times.
        ASSERT_TRUE(waitUntil([&] { return inWindow<QLineEdit>(QStringLiteral("linkValue")) != nullptr; }, 5000));
        inWindow<QPushButton>(QString::fromLatin1(kindChip))->click();
        QLineEdit* field = inWindow<QLineEdit>(QStringLiteral("linkValue"));
        field->setFocus();
        typeInto(field, value);
        inWindow<QPushButton>(QStringLiteral("linkSubmit"))->click();
        settleWindow();
    }

    // Gives an empty string when the label is missing or hidden, so a comparison with an expected
    // message also proves that the message is on view.
    QString linkError() const
    {
        auto* error = inWindow<QLabel>(QStringLiteral("linkError"));
        return error && error->isVisible() ? error->text() : QString();
    }

    // Presses save, confirms the first time, and waits for the new output.
    QString saveAndWait(AnnotatePdfScreen* screen)
    {
        // Remembered before the click because a screen may already hold a result. Only a value
        // that differs from this one counts as the new save's output.
        const std::optional<QString> before = screen->result();
        EXPECT_TRUE(screen->primaryButton() && screen->primaryButton()->isEnabled());
        screen->primaryButton()->click();
        // Waits for whichever comes first: the warning dialog, the work starting, or a result. The
        // last one covers a save that finishes between two looks at the busy flag.
        waitUntil([&] { return dialog() || screen->busy() || screen->result() != before; }, 3000);
        if (dialog()) {
            answer(l10n().pdfMarkupWarnSave());
        }
        // All three conditions matter: the work is over, there is a result, and it is not the
        // earlier one. A save that gave the same path again would therefore time out and fail.
        EXPECT_TRUE(waitUntil([&] { return !screen->busy() && screen->result() && screen->result() != before; }, 30000));
        expectNewestJobSucceeded();
        // Without a result the caller gets an empty string, which the tests check before using the
        // path.
        return screen->result().value_or(QString());
    }

    // Takes the front of the job list as the newest job. The emptiness check must come first,
    // since first() on an empty list is not allowed, and a job's error text is printed when there
    // is one.
    void expectNewestJobSucceeded() const
    {
        const auto jobs = services->jobs()->jobs();
        ASSERT_FALSE(jobs.isEmpty());
        EXPECT_FALSE(jobs.first()->error) << jobs.first()->error.value_or(QString()).toStdString();
    }

    // Looks the strings up on each call instead of keeping a reference, because a test may change
    // the language while it runs.
    const AppLocalizations& l10n() const { return *currentL10n(); }
};

// Draws three strokes far enough apart that one wipe can hit just the middle one, then checks that
// the whole wipe is a single step in the history.
TEST_F(AnnotatePdfScreenTest, ThreeStrokesOneErasedAsOneUndoableEdit)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("strokes.pdf"), 2));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->tool(), MarkupTool::pen);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    // Each stroke sags by 0.01 at its middle point, so the rows stay about 0.1 apart.
    for (const double y : {0.5, 0.6, 0.7}) {
        drag(screen, {{0.15, y}, {0.5, y + 0.01}, {0.8, y}});
    }
    ASSERT_EQ(screen->session()->objects().size(), 3);
    for (const MarkupObjectPtr& o : screen->session()->objects()) {
        const auto* ink = o->as<InkMarkup>();
        ASSERT_TRUE(ink);
        EXPECT_EQ(ink->color, 0xFFE11D48u);
        EXPECT_FALSE(ink->highlighter);
        EXPECT_NEAR(ink->width, 0.006, 1e-9);
    }
    // The id is kept rather than the object, because the stroke leaves the session and comes back,
    // and the id is what finds it again.
    const QString middle = screen->session()->objects().at(1)->id;
    EXPECT_TRUE(waitUntil([&] { return screen->primaryButton() && screen->primaryButton()->isEnabled(); }, 2000));
    renderShots(QStringLiteral("annotate_pen"));

    pressTool(screen, MarkupTool::highlighter);
    drag(screen, {{0.2, 0.3}, {0.7, 0.3}});
    ASSERT_EQ(screen->session()->objects().size(), 4);
    const auto* marker = screen->session()->objects().last()->as<InkMarkup>();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->highlighter);
    // The same red, green and blue as the pen's 0xFFE11D48, with only the leading alpha byte
    // lowered from FF to 99.
    EXPECT_EQ(marker->color, 0x99E11D48u);
    // Takes the highlighter stroke away again so that the eraser starts from the three pen strokes
    // and the counts below hold.
    screen->session()->undo();

    // One wipe across the middle stroke only.
    pressTool(screen, MarkupTool::eraser);
    // At x 0.36 the middle stroke lies at about y 0.606, inside the wipe's 0.56 to 0.64. Its
    // neighbours there lie at about 0.506 and 0.706, outside it.
    drag(screen, {{0.35, 0.56}, {0.36, 0.6}, {0.37, 0.64}});
    ASSERT_EQ(screen->session()->objects().size(), 2);
    EXPECT_FALSE(screen->session()->byId(middle));
    renderShots(QStringLiteral("annotate_eraser"));

    // Ctrl+Z on the page undoes the erasing; Ctrl+Y takes it away again.
    QTest::keyClick(layerOf(screen), Qt::Key_Z, Qt::ControlModifier);
    settleWindow();
    // One Ctrl+Z is enough to bring the stroke back, although the wipe was made of several pointer
    // positions.
    EXPECT_EQ(screen->session()->objects().size(), 3);
    EXPECT_TRUE(screen->session()->byId(middle));
    QTest::keyClick(layerOf(screen), Qt::Key_Y, Qt::ControlModifier);
    settleWindow();
    EXPECT_EQ(screen->session()->objects().size(), 2);
}

// The page and clear buttons draw the kit's icons, not text characters that
// a font may lack or draw in its own weight.
TEST_F(AnnotatePdfScreenTest, PageAndClearButtonsDrawIconsNotCharacters)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("icons.pdf"), 2));
    ASSERT_TRUE(screen);
    for (const char* name : {"annotatePrevPage", "annotateNextPage", "annotateClearPage"}) {
        expectIconButton(screen, name);
    }
    // Looks through the text painted by the whole screen, so one of these characters would be
    // caught outside the three buttons as well.
    for (const QString& line : paintedLines(screen)) {
        for (const QString& glyph : {QStringLiteral("\u2039"), QStringLiteral("\u203a"), QStringLiteral("\u232b")}) {
            EXPECT_FALSE(line.contains(glyph)) << line.toStdString();
        }
    }
}

// Follows one arrow through drawing, moving its end, nudging, copying and deleting. The steps
// build on each other: what is selected after one step is what the next one acts on.
TEST_F(AnnotatePdfScreenTest, ArrowEndMovedAndSelectionEditedFromTheKeyboard)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("shapes.pdf"), 1));
    ASSERT_TRUE(screen);
    pressTool(screen, MarkupTool::arrow);
    EXPECT_TRUE(qobject_cast<MarkupShapeOptions*>(screen->optionPanel()));
    drag(screen, {{0.2, 0.3}, {0.6, 0.4}});
    // A click makes no shape.
    tap(screen, {0.5, 0.5});
    // A count of one proves both that the drag made the arrow and that the click after it added
    // nothing.
    ASSERT_EQ(screen->session()->objects().size(), 1);
    const auto* arrow = screen->session()->objects().first()->as<ShapeMarkup>();
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->shapeKind, ShapeKind::arrow);
    EXPECT_NEAR(arrow->startOnPage().x(), 0.2, 0.01);
    EXPECT_NEAR(arrow->endOnPage().y(), 0.4, 0.01);
    const QString id = arrow->id;

    pressTool(screen, MarkupTool::select);
    // The midpoint of the arrow from (0.2, 0.3) to (0.6, 0.4) is (0.4, 0.35), so this tap lands on
    // the line itself, away from both ends.
    tap(screen, {0.4, 0.35});
    ASSERT_EQ(screen->selectedId(), id);
    renderShots(QStringLiteral("annotate_select"));
    // Starts exactly on the arrow's end point, so the drag takes hold of that end and not of the
    // whole shape. The checks on the start point below prove that it stayed.
    drag(screen, {{0.6, 0.4}, {0.7, 0.2}});
    // Fetched again by id to read the state after the edit. The shared pointer keeps this version
    // alive while later edits change the session.
    const auto moved = std::dynamic_pointer_cast<const ShapeMarkup>(screen->session()->byId(id));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->endOnPage().x(), 0.7, 0.01);
    EXPECT_NEAR(moved->endOnPage().y(), 0.2, 0.01);
    EXPECT_NEAR(moved->startOnPage().x(), 0.2, 0.01);
    EXPECT_NEAR(moved->startOnPage().y(), 0.3, 0.01);

    // Arrow keys nudge, Ctrl+C and Ctrl+V copy, Delete removes, Escape ends the selection.
    const double left = moved->rect.left;
    QTest::keyClick(layerOf(screen), Qt::Key_Right);
    settleWindow();
    // A key press moves by an exact step of 0.005, so the tolerance can be far tighter than for
    // the dragged points above.
    EXPECT_NEAR(screen->session()->byId(id)->rect.left, left + 0.005, 1e-9);
    QTest::keyClick(layerOf(screen), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(layerOf(screen), Qt::Key_V, Qt::ControlModifier);
    settleWindow();
    ASSERT_EQ(screen->session()->objects().size(), 2);
    // Pasting moves the selection to the copy. The Delete key below acts on the selection, so it
    // removes the copy and leaves the original.
    const QString copy = screen->selectedId().value_or(QString());
    EXPECT_NE(copy, id);
    EXPECT_EQ(screen->session()->byId(copy)->kind(), MarkupKind::shape);
    QTest::keyClick(layerOf(screen), Qt::Key_Delete);
    settleWindow();
    EXPECT_EQ(screen->session()->objects().size(), 1);
    EXPECT_FALSE(screen->selectedId());

    // A filled rectangle with the panel's fill switch.
    pressTool(screen, MarkupTool::rectangle);
    // The panel follows the active tool, so the switch is looked up only after the rectangle tool
    // has been pressed.
    auto* fill = screen->optionPanel()->findChild<QCheckBox*>(QStringLiteral("markupFill"));
    ASSERT_TRUE(fill);
    fill->click();
    settleWindow();
    drag(screen, {{0.2, 0.6}, {0.5, 0.8}});
    ASSERT_EQ(screen->session()->objects().size(), 2);
    const auto* box = screen->session()->objects().last()->as<ShapeMarkup>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->fillColor, std::optional<quint32>(0x660891B2u));
    renderShots(QStringLiteral("annotate_shapes"));
}

// Covers the ways a box is stored: a tap elsewhere on the page, the Escape key, and a direct
// commit. A box left empty is removed instead.
TEST_F(AnnotatePdfScreenTest, TextBoxesInEnglishAndArabicAreTypedInPlace)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("text.pdf"), 1));
    ASSERT_TRUE(screen);
    pressTool(screen, MarkupTool::text);
    tap(screen, {0.1, 0.3});
    ASSERT_TRUE(screen->textLayer() && screen->textLayer()->isOpen());
    typeText(screen->textLayer()->field(), QStringLiteral("Hello world"));
    renderShots(QStringLiteral("annotate_text"));
    tap(screen, {0.5, 0.9});
    // The tap on free page space stored the typed box and added no object of its own.
    ASSERT_EQ(screen->session()->objects().size(), 1);

    const QString arabic = QStringLiteral("مرحبا بالعالم");
    tap(screen, {0.1, 0.5});
    ASSERT_TRUE(screen->textLayer()->isOpen());
    typeText(screen->textLayer()->field(), arabic);
    // The direction is worked out from the typed text alone; the app's language has not been
    // changed yet.
    EXPECT_EQ(markupTextDirection(screen->textLayer()->field()->toPlainText()), Qt::RightToLeft);
    // Escape ends the editing and stores the box.
    QTest::keyClick(screen->textLayer()->field(), Qt::Key_Escape);
    settleWindow();
    ASSERT_EQ(screen->session()->objects().size(), 2);
    const auto* english = screen->session()->objects().at(0)->as<TextMarkup>();
    const auto* written = screen->session()->objects().at(1)->as<TextMarkup>();
    ASSERT_TRUE(english && written);
    EXPECT_EQ(english->text, QStringLiteral("Hello world"));
    EXPECT_EQ(written->text, arabic);
    EXPECT_NEAR(english->rect.left, 0.1, 1e-9);
    EXPECT_NEAR(english->rect.width(), 0.4, 1e-9);
    EXPECT_NEAR(english->style.size, 0.028, 1e-9);

    // A tap on a stored box opens it; emptying it deletes it as one edit.
    tap(screen, {0.2, english->rect.top + 0.01});
    ASSERT_TRUE(screen->textLayer()->isOpen());
    // Clearing the field changes nothing in the session yet. The tap that follows ends the editing
    // and removes the box, and the single undo after it brings the box back.
    screen->textLayer()->field()->clear();
    tap(screen, {0.5, 0.95});
    EXPECT_EQ(screen->session()->objects().size(), 1);
    screen->session()->undo();
    EXPECT_EQ(screen->session()->objects().size(), 2);

    setLanguage(QStringLiteral("ar"));
    pressTool(screen, MarkupTool::text);
    tap(screen, {0.5, 0.7});
    typeText(screen->textLayer()->field(), QStringLiteral("نص"));
    shot(QStringLiteral("annotate_text_ar"));
    // Ends the editing so that the test does not finish with a text field still open.
    screen->textLayer()->commit();
}

// Builds the table through the size sheet, fills it with Tab alone, then uses two undos to tell
// the typing and the insertion apart.
TEST_F(AnnotatePdfScreenTest, TableOfThreeRowsAndFourColumnsTypedWithTab)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("table.pdf"), 1));
    ASSERT_TRUE(screen);
    pressTool(screen, MarkupTool::table);
    tap(screen, {0.5, 0.3});
    ASSERT_TRUE(waitUntil([&] { return inWindow<QPushButton>(QStringLiteral("tableInsert")) != nullptr; }, 5000));
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("tableRowsValue"))->text(), QStringLiteral("4"));
    // The sheet starts at 4 rows, so one press gives 3. One press on the columns' plus button
    // gives the 4 columns checked further down.
    inWindow<QPushButton>(QStringLiteral("tableRowsMinus"))->click();
    inWindow<QPushButton>(QStringLiteral("tableColumnsPlus"))->click();
    EXPECT_TRUE(inWindow<QCheckBox>(QStringLiteral("tableHeader"))->isChecked());
    shot(QStringLiteral("annotate_table_sheet"));
    inWindow<QPushButton>(QStringLiteral("tableInsert"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->tableLayer() != nullptr; }, 5000));
    ASSERT_EQ(screen->session()->objects().size(), 1);
    const QString id = screen->session()->objects().first()->id;

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The layer is asked for afresh for each cell, and the check guards the calls that
            // follow, because the layer goes away once editing ends.
            ASSERT_TRUE(screen->tableLayer()) << row << column;
            EXPECT_EQ(screen->tableLayer()->row(), row);
            EXPECT_EQ(screen->tableLayer()->column(), column);
            typeText(screen->tableLayer()->field(), QStringLiteral("r%1c%2").arg(row).arg(column));
            if (row == 1 && column == 2) {
                renderShots(QStringLiteral("annotate_table"));
            }
            // Tab goes along the row and then to the start of the next: from row 0, column 3 it
            // reaches row 1, column 0. From row 2, column 3 there is no next cell.
            QTest::keyClick(screen->tableLayer()->field(), Qt::Key_Tab);
            settleWindow();
        }
    }
    // Tab past the last cell ends editing with one edit for all the cells.
    EXPECT_TRUE(waitUntil([&] { return !screen->tableEditing(); }, 2000));
    const auto table = std::dynamic_pointer_cast<const TableMarkup>(screen->session()->byId(id));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 4);
    EXPECT_TRUE(table->header);
    EXPECT_EQ(table->cells.at(0).at(0), QStringLiteral("r0c0"));
    EXPECT_EQ(table->cells.at(2).at(3), QStringLiteral("r2c3"));
    EXPECT_TRUE(qobject_cast<MarkupTableOptions*>(screen->optionPanel()));
    // The first undo takes back all twelve typed cells together and leaves the blank table. The
    // second, below, takes back the insertion.
    screen->session()->undo();
    const auto blank = std::dynamic_pointer_cast<const TableMarkup>(screen->session()->byId(id));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->cells.at(0).at(0).isEmpty());
    screen->session()->undo();
    EXPECT_TRUE(screen->session()->objects().isEmpty());
}

// Makes five objects whose order matters later: ink at 0, rectangle at 1, text at 2, page link at
// 3 and web link at 4. They are undone, redone, saved, reopened, changed and saved again, with the
// output read back each time.
TEST_F(AnnotatePdfScreenTest, LinksUndoRedoSaveAndReopenEverythingEditable)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 3);
    AnnotatePdfScreen* screen = openEditor(input);
    ASSERT_TRUE(screen);
    // The untouched page, kept as the reference for every later check that a spot has not changed.
    const QImage before = rendered(input);

    // Ink, a filled rectangle and a text box.
    drag(screen, {{0.1, 0.9}, {0.5, 0.92}, {0.9, 0.9}});
    pressTool(screen, MarkupTool::rectangle);
    screen->optionPanel()->findChild<QCheckBox*>(QStringLiteral("markupFill"))->click();
    settleWindow();
    drag(screen, {{0.55, 0.55}, {0.85, 0.75}});
    pressTool(screen, MarkupTool::text);
    tap(screen, {0.1, 0.6});
    typeText(screen->textLayer()->field(), QStringLiteral("See page two"));
    // The text field is still open here. Changing the tool stores it, which is why the count below
    // is already three.
    pressTool(screen, MarkupTool::link);
    EXPECT_TRUE(screen->optionPanel()->objectName() == QStringLiteral("markupLinkHint"));
    ASSERT_EQ(screen->session()->objects().size(), 3);
    const auto text = std::dynamic_pointer_cast<const TextMarkup>(screen->session()->objects().at(2));
    ASSERT_TRUE(text);

    // A tap on the text box offers its area; refused values keep the sheet open.
    tap(screen, {0.2, text->rect.top + text->rect.height() / 2});
    answerLink("linkKindWeb", QStringLiteral("javascript:alert(1)"));
    EXPECT_EQ(linkError(), l10n().pdfMarkupLinkInvalidWeb());
    shot(QStringLiteral("annotate_link_sheet_refused"));
    // The document has three pages, so 9 is out of range. The message is built with that page
    // count.
    answerLink("linkKindPage", QStringLiteral("9"));
    EXPECT_EQ(linkError(), l10n().pdfMarkupLinkInvalidPage(3));
    EXPECT_EQ(screen->session()->objects().size(), 3);
    // Typed and stored as people count pages, from one. The saved link is found by MuPDF as page
    // 1, counted from zero.
    answerLink("linkKindPage", QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return screen->session()->objects().size() == 4; }, 3000));
    const auto pageLink = std::dynamic_pointer_cast<const LinkMarkup>(screen->session()->objects().last());
    ASSERT_TRUE(pageLink);
    EXPECT_EQ(pageLink->linkKind, LinkKind::page);
    EXPECT_EQ(pageLink->value, QStringLiteral("2"));
    EXPECT_EQ(pageLink->rect, text->rect);
    // A new link switches the editor to the select tool with the link selected, so the link tool
    // has to be pressed again before each further link.
    EXPECT_EQ(screen->tool(), MarkupTool::select);
    EXPECT_EQ(screen->selectedId(), pageLink->id);
    EXPECT_TRUE(qobject_cast<MarkupLinkOptions*>(screen->optionPanel()));

    // A dragged box to a web address; a dismissed sheet adds nothing.
    pressTool(screen, MarkupTool::link);
    drag(screen, {{0.5, 0.2}, {0.8, 0.26}});
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    dialog()->reject();
    settleWindow();
    EXPECT_EQ(screen->session()->objects().size(), 4);
    pressTool(screen, MarkupTool::link);
    drag(screen, {{0.5, 0.2}, {0.8, 0.26}});
    answerLink("linkKindWeb", QStringLiteral("example.org/docs"));
    ASSERT_TRUE(waitUntil([&] { return screen->session()->objects().size() == 5; }, 3000));
    const auto webLink = std::dynamic_pointer_cast<const LinkMarkup>(screen->session()->objects().last());
    ASSERT_TRUE(webLink);
    EXPECT_EQ(webLink->uri(), std::optional<QString>(QStringLiteral("https://example.org/docs")));
    renderShots(QStringLiteral("annotate_link"));

    // Undo and redo across the five kinds of edit.
    QList<MarkupObjectPtr> all = screen->session()->objects();
    // Each press must remove exactly one object, giving 4, 3, 2, 1 and 0.
    for (int i = 5; i > 0; --i) {
        pressNamed(screen, QStringLiteral("undo"));
        EXPECT_EQ(screen->session()->objects().size(), i - 1);
    }
    // Nothing is left to undo after five steps, so the refused values and the dismissed sheet left
    // no entry in the history.
    EXPECT_FALSE(screen->toolStrip()->buttonNamed(QStringLiteral("undo"))->isEnabled());
    for (int i = 0; i < 5; ++i) {
        pressNamed(screen, QStringLiteral("redo"));
    }
    ASSERT_EQ(screen->session()->objects().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(sameMarkup(screen->session()->objects().at(i), all.at(i))) << i;
    }

    const QString output = saveAndWait(screen);
    ASSERT_FALSE(output.isEmpty());
    EXPECT_FALSE(QFileInfo(output).fileName().startsWith(QLatin1Char('.')));
    renderShots(QStringLiteral("annotate_saved"));

    // The flattened page shows the fill, the text and the stroke; the page
    // elsewhere is as it was.
    const QImage after = rendered(output);
    // The centre of the rectangle, which spans 0.55 to 0.85 across and 0.55 to 0.75 down.
    const QColor filled = meanAt(after, {0.7, 0.65});
    // The fill is translucent, so its exact colour depends on the page beneath. With 0x660891B2 on
    // white, blue comes to about 224 and red to about 156, a gap of 68 that clears the limit of
    // 40.
    EXPECT_GT(filled.blue() - filled.red(), 40) << filled.name().toStdString();
    EXPECT_LT(meanAt(after, {0.15, 0.9}, 1).green(), 200);
    EXPECT_EQ(meanAt(after, {0.3, 0.45}), meanAt(before, {0.3, 0.45}));
    bool inked = false;
    // Where the letters fall depends on the font, so the scan walks along one row just below the
    // top of the box and stops at the first dark spot.
    for (double x = 0.1; x < 0.5 && !inked; x += 0.004) {
        inked = meanAt(after, {x, text->rect.top + 0.012}, 1).red() < 150;
    }
    EXPECT_TRUE(inked);

    // MuPDF finds both links where they were made.
    const QList<FoundLink> links = linksOn(output, 0);
    ASSERT_EQ(links.size(), 2);
    bool web = false, internal = false;
    // The links are told apart by their address, so the order in which MuPDF lists them does not
    // matter.
    for (const FoundLink& link : links) {
        if (link.uri.startsWith(QLatin1String("https://example.org/docs"))) {
            web = true;
            EXPECT_NEAR(link.rect.left(), 0.5, 0.01);
            EXPECT_NEAR(link.rect.bottom(), 0.26, 0.01);
        } else {
            internal = true;
            EXPECT_EQ(link.targetPage, 1) << link.uri.toStdString();
            EXPECT_NEAR(link.rect.top(), text->rect.top, 0.01);
        }
    }
    // The count alone would also pass with two links of the same kind; this asks for one of each.
    EXPECT_TRUE(web && internal);

    // The library lists the output; it opens with all five objects editable.
    const auto entries = runTask(services->library()->list());
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(),
                            [&](const LibraryEntry& e) { return QFileInfo(e.file.file) == QFileInfo(output); }));
    AnnotatePdfScreen* again = openEditor(output);
    ASSERT_TRUE(again);
    // Makes sure the checks below look at a newly loaded session and not at the first screen,
    // which still holds its objects in memory.
    ASSERT_NE(again, screen);
    EXPECT_EQ(again->shownFile(), output);
    // The reopened editor shows the output but works from a separate base file with a dot name.
    // The next save starts from that one, so marks already flattened into the output are not drawn
    // twice.
    EXPECT_TRUE(QFileInfo(*again->baseFile()).fileName().startsWith(QLatin1Char('.')));
    ASSERT_EQ(again->session()->objects().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(again->session()->objects().at(i)->equals(*all.at(i))) << i;
    }
    EXPECT_FALSE(again->toolStrip()->buttonNamed(QStringLiteral("undo"))->isEnabled());
    pressTool(again, MarkupTool::select);
    tap(again, {0.7, 0.65});
    // The id from before the save still names the rectangle, so ids survive being stored and
    // loaded.
    EXPECT_EQ(again->selectedId(), all.at(1)->id);
    drag(again, {{0.7, 0.65}, {0.6, 0.45}});
    // The drag moves the rectangle up by 0.2, so its top goes from 0.55 to 0.35.
    EXPECT_NEAR(again->session()->byId(all.at(1)->id)->rect.top, 0.35, 0.01);

    const QString second = saveAndWait(again);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, output);
    EXPECT_FALSE(QFileInfo(second).fileName().startsWith(QLatin1Char('.')));
    const auto sidecar = runTask(MarkupSidecar::load(second));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->session->objects().size(), 5);
    // Made from the clean source: the old place of the rectangle is clear.
    const QImage third = rendered(second);
    // The moved rectangle spans 0.45 to 0.75 across and 0.35 to 0.55 down. The point (0.7, 0.7)
    // lies in its old place only, so it must match the untouched page.
    EXPECT_EQ(meanAt(third, {0.7, 0.7}), meanAt(before, {0.7, 0.7}));
    // Still two links and not four: the second save did not add to those of the first.
    EXPECT_EQ(linksOn(second, 0).size(), 2);
}

TEST_F(AnnotatePdfScreenTest, PicturesRefusedWhenUnreadableAndScaledWhenHuge)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("pictures.pdf"), 1));
    ASSERT_TRUE(screen);
    const QString junk = path(QStringLiteral("junk.png"));
    // The name ends in .png but the bytes are no image, so the refusal has to come from reading
    // the content.
    writeFileBytes(junk, QByteArray("not a picture at all"));
    runTask(screen->addImageFile(junk));
    EXPECT_EQ(snackText(), l10n().pdfMarkupImageFailed());
    EXPECT_TRUE(screen->session()->objects().isEmpty());

    QImage wide(6000, 300, QImage::Format_RGB32);
    wide.fill(QColor(0x16, 0xA3, 0x4A));
    const QString huge = path(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(huge));
    runTask(screen->addImageFile(huge));
    ASSERT_EQ(screen->session()->objects().size(), 1);
    const auto* picture = screen->session()->objects().first()->as<ImageMarkup>();
    ASSERT_TRUE(picture);
    EXPECT_EQ(screen->tool(), MarkupTool::select);
    EXPECT_EQ(screen->selectedId(), picture->id);
    EXPECT_NEAR(picture->rect.centre().x(), 0.5, 1e-6);
    // The small allowance is for floating point rounding when the width is exactly at the limit of
    // 0.8.
    EXPECT_LE(picture->rect.width(), 0.8 + 1e-9);
    const auto stored = screen->session()->imageFile(picture->image);
    ASSERT_TRUE(stored);
    // The session keeps its own picture file, and this reads that file back: the 6000 pixel source
    // must have been reduced to 2000 or less.
    EXPECT_LE(QImage(*stored).width(), 2000);
    EXPECT_TRUE(qobject_cast<MarkupImageOptions*>(screen->optionPanel()));
    renderShots(QStringLiteral("annotate_picture"));
}

// A file that cannot be read yet: one of the test's own without read
// permission, or where that does not hold (as root) a write-only attribute
// of the kernel's; empty when neither can be had here.
QString unreadableFile(const QString& own)
{
    writeFileBytes(own, QByteArray("%PDF-1.7"));
    QFile::setPermissions(own, QFileDevice::WriteOwner);
    // Permissions do not stop root, so the only sure test is to try opening the file.
    if (QFile probe(own); !probe.open(QIODevice::ReadOnly)) {
        return own;
    }
    QFile::remove(own);
    const QString attribute = QStringLiteral("/sys/bus/pci/rescan");
    // The isFile check comes into it because opening a missing path fails too, and that would be a
    // different error from one that cannot be read.
    if (QFile probe(attribute); QFileInfo(attribute).isFile() && !probe.open(QIODevice::ReadOnly)) {
        return attribute;
    }
    return {};
}

// The first open fails for a reason worth trying again; once the file can be
// read, "Try again" opens it and its page shows.
TEST_F(AnnotatePdfScreenTest, AnOpenThatSucceedsOnTryAgainShowsItsPage)
{
    const QString good = makePdf(QStringLiteral("good.pdf"), 1);
    const QString unreadable = unreadableFile(path(QStringLiteral("locked.pdf")));
    if (unreadable.isEmpty()) {
        GTEST_SKIP() << "no file here that cannot be read";
    }
    const QString file = path(QStringLiteral("later.pdf"));
    // The editor is given a link, so the file behind the path can be swapped later while the path
    // the screen remembers stays the same.
    ASSERT_TRUE(QFile::link(unreadable, file));
    auto* screen = openScreen<AnnotatePdfScreen>(ToolId::annotatePdf, file);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == QLatin1String("error"); }, 20000));
    EXPECT_FALSE(screen->pageShown());
    QPushButton* retry = nullptr;
    // The button is found by its visible English label, so this test relies on the app running in
    // English.
    for (QPushButton* button : overlay()->dialog()->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Try again")) {
            retry = button;
        }
    }
    ASSERT_NE(retry, nullptr);
    // Removes only the link, not the file it points to. It has to go first because QFile::link
    // does not replace an existing name.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(good, file));
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return screen->pageShown() && !screen->busy(); }, 20000));
}

} // namespace
} // namespace annotate_pdf_screen_test
