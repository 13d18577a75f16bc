// The fill-in flow as a user works it: an invoice typed line by line with its
// totals on screen and in the PDF, the look changing the preview, the steps
// and the leave question, and a resume in Arabic.
#include "templates_fixture.h"

#include "screens/templates/template_labels.h"
#include "services/templates/template_service.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/notice.h"

#include <QFileInfo>

using namespace orvel;
using namespace orvel::testing;

namespace template_flow_screen_test {
namespace {

// Walks the template flow through its widgets from the sample to the saved PDF and reads the
// result back from the flow, its preview and the file. The flow moves through details, look and
// save, and the tests advance it by clicking the same primary button, so an extra or missing click
// puts later checks on the wrong step. Previews are drawn asynchronously and must be waited for
// before their state or pages are read. Saving gives the flow a result, which a later change of
// look drops again. The last test starts the flow directly, without the sample, to reach the
// failure path.
class TemplateFlowTest : public TemplatesTest {
protected:
    // An invoice flow opened from the templates screen through the sample.
    TemplateFlowScreen* openInvoice()
    {
        // The checks here are EXPECT because gtest's ASSERT macros return without a value and so
        // need a void function. A missing sample comes back as null, which each caller asserts on.
        TemplatesScreen* screen = openTemplates();
        EXPECT_NE(screen, nullptr);
        TemplateSampleScreen* sample = openSample(screen, TemplateKind::invoice);
        EXPECT_NE(sample, nullptr);
        return sample ? fillIn(sample) : nullptr;
    }

    QImage previewImage(TemplateFlowScreen* flow, int page = 0)
    {
        // previewsDrawn is also true once drawing has failed, as the letter test shows, so the
        // state has to be checked as well. Failure, and a page number past the end, give a null
        // image for the caller to test with isNull.
        if (!previewsDrawn(flow) || flow->preview()->state() != PendingPages::State::done) {
            return {};
        }
        return QImage::fromData(flow->preview()->pages().value(page), "PNG");
    }
};

TEST_F(TemplateFlowTest, AnInvoiceTypedLineByLineShowsItsTotalsAndPrintsThemInThePdf)
{
    TemplateFlowScreen* flow = openInvoice();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->kind(), TemplateKind::invoice);
    // The flow is pushed under the same route name as the tool itself, so the name alone does not
    // tell the tool's screens apart.
    EXPECT_EQ(topName(), toolRouteName(ToolId::templates));
    // The tool keeps its tab while its pages are on top.
    EXPECT_NE(app->findChild<QWidget*>(QStringLiteral("desktop-tool-tab")), nullptr);

    // A new invoice: one empty row of quantity 1, today's date, nothing else.
    ASSERT_EQ(flow->rows().size(), 1);
    EXPECT_EQ(flow->rows()[0]->qty()->text(), QStringLiteral("1"));
    EXPECT_FALSE(flow->field(QStringLiteral("date"))->text().isEmpty());
    // The preset quantity and date do not count as content. That is why the primary button stays
    // off and the empty-form widget is shown, although two inputs already hold text.
    EXPECT_FALSE(flow->hasContent());
    EXPECT_FALSE(flow->primaryButton()->isEnabled());
    const auto empty = [flow] { return child(flow, QStringLiteral("tpl-empty-form")); };
    ASSERT_NE(empty(), nullptr);
    EXPECT_TRUE(empty()->isVisible());
    // The only row cannot be removed, so the form keeps at least one. The button is checked again
    // further down, once there are three rows.
    EXPECT_FALSE(flow->rows()[0]->removeButton()->isEnabled());
    shots(QStringLiteral("template_flow_details_empty"));

    // One filled field is enough to turn the primary button on. The number is kept as text, so its
    // leading zeros reach the file name, "Invoice 0042.pdf".
    type(flow->field(QStringLiteral("number")), QStringLiteral("0042"));
    EXPECT_TRUE(flow->primaryButton()->isEnabled());
    EXPECT_FALSE(empty()->isVisible());
    type(flow->field(QStringLiteral("fromName")), QStringLiteral("Harbour Lights Studio"));
    type(flow->field(QStringLiteral("fromAddress")), QStringLiteral("4 Quay Street\nGalway"));
    type(flow->field(QStringLiteral("toName")), QStringLiteral("Kestrel Books"));
    type(flow->field(QStringLiteral("currency")), QStringLiteral("$"));
    type(flow->field(QStringLiteral("taxPercent")), QStringLiteral("2x0"));
    // The tax field lets only an amount's characters through.
    EXPECT_EQ(flow->field(QStringLiteral("taxPercent"))->text(), QStringLiteral("20"));

    struct Line {
        QString description, qty, price;
    };
    // The prices mix both decimal signs on purpose: "15,5" must be read as 15.5, giving 12 x 15.5
    // = 186.00, and "9.99" gives 2 x 9.99 = 19.98. Both line amounts are looked for in the PDF's
    // text later.
    const QList<Line> lines{{QStringLiteral("Website design"), QStringLiteral("1"), QStringLiteral("1200")},
                            {QStringLiteral("Hosting (12 months)"), QStringLiteral("12"), QStringLiteral("15,5")},
                            {QStringLiteral("Domain name"), QStringLiteral("2"), QStringLiteral("9.99")}};
    for (int i = 0; i < lines.size(); ++i) {
        // The form already has its first row, so the add button is clicked only for the second and
        // third lines.
        if (i > 0) {
            click(child(flow, QStringLiteral("tpl-add-line")));
        }
        ASSERT_EQ(flow->rows().size(), i + 1);
        TemplateItemRow* row = flow->rows()[i];
        // Object names count from 0 in row order, so the third line's description is
        // "tpl-item-desc-2".
        EXPECT_EQ(row->description()->objectName(), QStringLiteral("tpl-item-desc-%1").arg(i));
        type(row->description(), lines[i].description);
        type(row->qty(), lines[i].qty);
        type(row->price(), lines[i].price);
        // The new row takes the focus, the others keep their texts.
        EXPECT_EQ(flow->rows()[0]->description()->text(), lines[0].description);
    }
    EXPECT_TRUE(flow->rows()[0]->removeButton()->isEnabled());
    // 1200 + 12 x 15.50 + 2 x 9.99 = 1405.98; tax 20 % = 281.196, rounded to 281.20.
    ASSERT_NE(flow->itemsEditor(), nullptr);
    EXPECT_EQ(labelText(flow, QStringLiteral("tpl-subtotal")), QStringLiteral("$ 1,405.98"));
    EXPECT_EQ(labelText(flow, QStringLiteral("tpl-tax")), QStringLiteral("$ 281.20"));
    // 1405.98 + 281.20 = 1687.18. Adding the unrounded tax gives 1687.176, which rounds to the
    // same text, so this line does not depend on when the tax is rounded.
    EXPECT_EQ(labelText(flow, QStringLiteral("tpl-total")), QStringLiteral("$ 1,687.18"));
    EXPECT_EQ(flow->itemsEditor()->taxText(), QStringLiteral("$ 281.20"));
    shots(QStringLiteral("template_flow_details_invoice"), true);
    widgetShot(flow->itemsEditor(), QStringLiteral("template_flow_items_light"));

    // Look: the font rows sample the business name.
    click(flow->primaryButton());
    ASSERT_EQ(flow->step(), TemplateStep::look);
    auto* bricolage = child<TemplateFontRow>(flow, QStringLiteral("tpl-font-BricolageGrotesque"));
    ASSERT_NE(bricolage, nullptr);
    EXPECT_TRUE(bricolage->isSelected());
    EXPECT_EQ(bricolage->sample(), QStringLiteral("Harbour Lights Studio"));
    // The rows are looked up by name again after the click, so the check does not rely on a
    // pointer taken before the look changed.
    click(child(flow, QStringLiteral("tpl-font-JetBrainsMono")));
    EXPECT_EQ(flow->style().fontFamily, QStringLiteral("JetBrainsMono"));
    EXPECT_TRUE(child<TemplateFontRow>(flow, QStringLiteral("tpl-font-JetBrainsMono"))->isSelected());
    // A chip's object name ends in its colour as lower-case ARGB hex, so this one is 0xFF2F55E8,
    // the colour selected before anything is chosen.
    auto* blue = child<TemplateColourChip>(flow, QStringLiteral("tpl-colour-ff2f55e8"));
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(blue->isSelected());
    shots(QStringLiteral("template_flow_look"), true);

    // Save: the previews, then the PDF.
    click(flow->primaryButton());
    ASSERT_EQ(flow->step(), TemplateStep::save);
    // The wait has to come before the state and the pages are read, because reaching the save step
    // only starts the drawing.
    ASSERT_TRUE(previewsDrawn(flow));
    ASSERT_EQ(flow->preview()->state(), PendingPages::State::done);
    EXPECT_EQ(flow->preview()->pages().size(), 1);
    ASSERT_NE(flow->previewPages(), nullptr);
    ASSERT_EQ(flow->previewPages()->pageViews().size(), 1);
    EXPECT_EQ(flow->previewPages()->pageViews()[0]->accessibleName(), QStringLiteral("1 / 1"));
    shots(QStringLiteral("template_flow_save"), true);

    const QString pdf = savePdf(flow);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(QFileInfo(pdf).fileName(), QStringLiteral("Invoice 0042.pdf"));
    // Comparing the whole list also proves that saving wrote one PDF to the library and left no
    // second copy.
    EXPECT_EQ(libraryPdfs(), QStringList{pdf});
    EXPECT_EQ(flow->result()->pages, 1);
    const QString text = textOf(pdf);
    for (const QString& expected :
         {QStringLiteral("Website design"), QStringLiteral("Hosting (12 months)"), QStringLiteral("Domain name"),
          QStringLiteral("$ 1,405.98"), QStringLiteral("$ 281.20"), QStringLiteral("$ 1,687.18"),
          QStringLiteral("1,200.00"), QStringLiteral("186.00"), QStringLiteral("19.98"),
          QStringLiteral("Harbour Lights Studio"), QStringLiteral("Kestrel Books")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();
    }
    // The result shows in the done sheet, without follow-up tools.
    DoneSheet* sheet = nullptr;
    // The lambda stores the sheet as it polls, so the wait's own result is not needed: on a
    // timeout the pointer is still null and the assertion after it reports that. The scaffold is
    // checked first because it may be null.
    waitUntil([&] { return (sheet = flow->scaffold() ? flow->scaffold()->doneSheet() : nullptr) != nullptr; }, 3000);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->request().message, l10nOf(flow).tplSavedSummary(1));
    EXPECT_TRUE(sheet->nexts().isEmpty());
    shots(QStringLiteral("template_flow_saved"));
    renderOutputShot(pdf, QStringLiteral("template_flow_invoice_output"));

    // A look change takes the result away; with a result, leaving from the
    // details needs no question, after an edit it asks again.
    flow->setPaper(TemplatePaper::usLetter);
    EXPECT_FALSE(flow->result().has_value());
}

// Draws the same invoice twice, first with the preset look and then in red on US Letter, and
// compares the images by shape and by accent colour. Only the look changes between the two, so any
// difference comes from it.
TEST_F(TemplateFlowTest, TheColourAndPaperChosenChangeThePreview)
{
    TemplateFlowScreen* flow = openInvoice();
    ASSERT_NE(flow, nullptr);
    type(flow->field(QStringLiteral("toName")), QStringLiteral("Kestrel Books"));
    type(flow->rows()[0]->description(), QStringLiteral("Editing"));
    type(flow->rows()[0]->price(), QStringLiteral("300"));
    // Two clicks, from details to look and from look to save, where the preview is drawn.
    click(flow->primaryButton());
    click(flow->primaryButton());
    const QImage before = previewImage(flow);
    ASSERT_FALSE(before.isNull());

    // Back to the look: red and US Letter.
    runTask(flow->back());
    ASSERT_EQ(flow->step(), TemplateStep::look);
    click(child(flow, QStringLiteral("tpl-colour-ffd93a3f")));
    EXPECT_EQ(flow->style().accent, 0xFFD93A3Fu);
    EXPECT_TRUE(child<TemplateColourChip>(flow, QStringLiteral("tpl-colour-ffd93a3f"))->isSelected());
    // The paper is set on the flow, not through its control, so the next check proves that the
    // control follows the flow's style.
    flow->setPaper(TemplatePaper::usLetter);
    EXPECT_EQ(child<SegmentTrack>(flow, QStringLiteral("tpl-paper"))->selected().toInt(), int(TemplatePaper::usLetter));
    // Cell 2 is the save step. It can be clicked from the look only because save was reached
    // earlier in this test.
    click(flow->stepBar()->cell(2));
    ASSERT_EQ(flow->step(), TemplateStep::save);
    const QImage after = previewImage(flow);
    ASSERT_FALSE(after.isNull());

    // A4 is 595.28 x 841.89 points, US Letter 612 x 792.
    EXPECT_NEAR(double(before.width()) / before.height(), 595.28 / 841.89, 0.01);
    EXPECT_NEAR(double(after.width()) / after.height(), 612.0 / 792.0, 0.01);
    // Counts pixels near a colour, looking at every second one in both directions, about a quarter
    // of the image. Each channel may be off by up to 11, which allows for small drawing
    // differences. The two accents cannot be confused, as their red channels are 47 and 217.
    const auto count = [](const QImage& image, QRgb colour) {
        int n = 0;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); y += 2) {
            for (int x = 0; x < rgb.width(); x += 2) {
                const QColor c = QColor::fromRgb(rgb.pixel(x, y));
                const QColor want = QColor::fromRgb(colour);
                if (std::abs(c.red() - want.red()) < 12 && std::abs(c.green() - want.green()) < 12 &&
                    std::abs(c.blue() - want.blue()) < 12) {
                    ++n;
                }
            }
        }
        return n;
    };
    // More than 50 sampled hits stand for roughly 200 pixels of the accent. The zero counts matter
    // as much: no part of the page may keep the colour that was replaced.
    EXPECT_GT(count(before, 0xFF2F55E8), 50);
    EXPECT_EQ(count(before, 0xFFD93A3F), 0);
    EXPECT_GT(count(after, 0xFFD93A3F), 50);
    EXPECT_EQ(count(after, 0xFF2F55E8), 0);
}

// Covers the two meanings of back: from save and look it goes down one step on the same screen,
// and from details it leaves the screen, after a question if the form was edited.
TEST_F(TemplateFlowTest, BackStepsDownAndLeavingAnEditedFormAsksFirst)
{
    TemplateFlowScreen* flow = openInvoice();
    ASSERT_NE(flow, nullptr);
    // Save cannot be reached from the bar before it has been reached once.
    EXPECT_FALSE(flow->stepBar()->cell(2)->isEnabled());
    EXPECT_FALSE(flow->stepBar()->cell(1)->isEnabled());
    type(flow->field(QStringLiteral("fromName")), QStringLiteral("Atelier Nord"));
    click(flow->primaryButton());
    click(flow->primaryButton());
    ASSERT_EQ(flow->step(), TemplateStep::save);
    // The furthest step reached is kept apart from the current one. Going back does not lower it,
    // which is what leaves the bar's later cells enabled below.
    EXPECT_EQ(flow->reached(), TemplateStep::save);
    EXPECT_EQ(flow->stepBar()->cell(0)->accessibleName(), QStringLiteral("1. Details"));

    // Every back request (here the navigator's, as Escape and the back button send) steps back.
    runTask(navigator()->maybePop());
    EXPECT_EQ(flow->step(), TemplateStep::look);
    runTask(navigator()->maybePop());
    EXPECT_EQ(flow->step(), TemplateStep::details);
    // Emptied again: Next is off, but the bar still reaches the steps seen.
    type(flow->field(QStringLiteral("fromName")), QString());
    EXPECT_FALSE(flow->primaryButton()->isEnabled());
    EXPECT_TRUE(flow->stepBar()->cell(2)->isEnabled());

    // From the details the route asks before it lets an edited form go.
    QCoro::Task<bool> leaving = navigator()->maybePop();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    EXPECT_EQ(dialogText(), QStringLiteral("Leave without saving?"));
    answer(QStringLiteral("Cancel"));
    runTask(std::move(leaving));
    EXPECT_EQ(top<TemplateFlowScreen>(), flow);

    // The same question through the flow's own back. Leaving uncovers the sample screen the flow
    // was opened from.
    QCoro::Task<void> back = flow->back();
    answer(QStringLiteral("Leave"));
    runTask(std::move(back));
    EXPECT_NE(waitForTop<TemplateSampleScreen>(), nullptr);
}

TEST_F(TemplateFlowTest, AResumeInArabicBecomesAPdfWhosePagesRender)
{
    // The language is changed and the window settled before any template screen is opened, so the
    // screens are built in Arabic from the start.
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    settleWindow();
    TemplatesScreen* screen = openTemplates();
    ASSERT_NE(screen, nullptr);
    TemplateSampleScreen* sample = openSample(screen, TemplateKind::resume);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->pages()->state(), PendingPages::State::done);
    TemplateFlowScreen* flow = fillIn(sample);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->kind(), TemplateKind::resume);
    EXPECT_EQ(flow->field(QStringLiteral("skills"))->supportingText(), l10nOf(flow).tplHintLines());

    type(flow->field(QStringLiteral("name")), QStringLiteral("ليلى حداد"));
    type(flow->field(QStringLiteral("title")), QStringLiteral("مهندسة برمجيات"));
    type(flow->field(QStringLiteral("summary")), QStringLiteral("أبني تطبيقات سريعة وواضحة منذ ثماني سنوات."));
    type(flow->field(QStringLiteral("email")), QStringLiteral("layla@example.com"));
    type(flow->field(QStringLiteral("skills")), QStringLiteral("التصميم\nالبرمجة\nالاختبار"));
    type(flow->field(QStringLiteral("experience")),
         QStringLiteral("مهندسة برمجيات أولى\nشركة النخيل، 2019 - الآن\nقادت فريقاً من خمسة مهندسين."));
    shots(QStringLiteral("template_flow_resume_ar"));
    click(flow->primaryButton());
    ASSERT_EQ(flow->step(), TemplateStep::look);
    auto* font = child<TemplateFontRow>(flow, QStringLiteral("tpl-font-BricolageGrotesque"));
    ASSERT_NE(font, nullptr);
    // The name, laid out right to left.
    EXPECT_EQ(font->sample(), QStringLiteral("ليلى حداد"));
    EXPECT_TRUE(font->sampleRightToLeft());
    shots(QStringLiteral("template_flow_resume_look_ar"));
    click(flow->primaryButton());
    ASSERT_TRUE(previewsDrawn(flow));
    EXPECT_EQ(flow->preview()->state(), PendingPages::State::done);
    const QString pdf = savePdf(flow);
    ASSERT_FALSE(pdf.isEmpty());
    // The kind's name in Arabic, then the person's name.
    EXPECT_TRUE(QFileInfo(pdf).completeBaseName().startsWith(templateKindName(l10nOf(flow), TemplateKind::resume)));
    const PdfInspection facts = inspect(pdf);
    ASSERT_GE(facts.pageCount, 1);
    // The number of pages is left open, so each one is rendered and checked; a blank trailing page
    // would fail too.
    for (int page = 0; page < facts.pageCount; ++page) {
        const auto png = runTask(services->pdf()->renderPage(pdf, page, 600));
        ASSERT_TRUE(png.has_value());
        const QImage image = QImage::fromData(*png).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        // Looks at every third pixel in both directions, one in nine, so more than 40 hits stand
        // for roughly 360 dark pixels. Dark is a grey value below 128, which includes strong
        // colours: 0xFF2F55E8 comes to 94.
        int dark = 0;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) {
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 40) << "page " << page << " is blank";
    }
    shots(QStringLiteral("template_flow_resume_saved_ar"));
    renderOutputShot(pdf, QStringLiteral("template_flow_resume_output_ar"));
}

// Pushes a letter of 4000 lines through preview and save, both of which must fail visibly while
// the typed text survives.
TEST_F(TemplateFlowTest, ALetterTooLongToLayOutShowsTheFailureAndTheErrorWithoutLosingTheForm)
{
    auto* flow = new TemplateFlowScreen(TemplateKind::formalLetter);
    navigator()->push(new Route(toolRouteName(ToolId::templates), flow));
    ASSERT_EQ(waitForTop<TemplateFlowScreen>(), flow);
    QStringList lines;
    for (int i = 0; i < 4000; ++i) {
        lines << QStringLiteral("Line %1 of a letter that goes on and on.").arg(i + 1);
    }
    // Pasted, as a whole.
    flow->field(QStringLiteral("body"))->textEdit()->setPlainText(lines.join(QLatin1Char('\n')));
    // Text set by the program counts as an edit too, so the flag does not depend on key presses.
    EXPECT_TRUE(flow->edited());
    click(flow->primaryButton());
    click(flow->primaryButton());
    // Drawn here means finished, not successful: the wait returns true and the state is failed. It
    // gets a minute because the long text has to be worked through before the failure is known.
    ASSERT_TRUE(previewsDrawn(flow, 60000));
    EXPECT_EQ(flow->preview()->state(), PendingPages::State::failed);
    // The notice may appear a little after the state changes. A timeout is not checked here, since
    // the next two checks report it.
    waitUntil([&] { return flow->previewPages() && flow->previewPages()->findChild<Notice*>(); }, 2000);
    ASSERT_NE(flow->previewPages(), nullptr);
    EXPECT_EQ(flow->previewPages()->findChild<Notice*>() != nullptr, true);
    shots(QStringLiteral("template_flow_preview_failed"));

    // Saving still may be tried; its failure comes as the error dialog and the form stays.
    click(flow->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 60000));
    EXPECT_FALSE(flow->result().has_value());
    popIfCurrent(dialog());
    // The flow may still be busy just after the dialog closes, so the library is looked at only
    // once the attempt has ended.
    waitUntil([&] { return !flow->busy(); }, 5000);
    EXPECT_TRUE(libraryPdfs().isEmpty());
    // 4000 lines joined have 3999 line breaks, so the count shows that no line was lost in the
    // failed save.
    EXPECT_EQ(flow->data().field(QStringLiteral("body")).count(QLatin1Char('\n')), 3999);
}

} // namespace
} // namespace template_flow_screen_test
