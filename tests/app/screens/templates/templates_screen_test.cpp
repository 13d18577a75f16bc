// The templates screen and the save-template screen as a user works them: a
// filled invoice kept as a template, opened again from "My templates"
// filled in with its number counted on, then duplicated, renamed and deleted.
#include "templates_fixture.h"

#include "screens/templates/template_glyph.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/empty_state.h"

using namespace orvel;
using namespace orvel::testing;

namespace templates_screen_test {
namespace {

// Adds the steps that go through a dialog, a template's menu and its name question, and a look at
// the store in its own order. An ASSERT inside a helper only leaves that helper, so the test that
// called it runs on after such a failure.
class TemplatesScreenTest : public TemplatesTest {
protected:
    // Waits for a prompt, types text into it and confirms it.
    void answerPrompt(const QString& text)
    {
        // The prompt comes up through the event loop, so it is waited for before its field is
        // looked up.
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
        auto* field = dialog()->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"));
        ASSERT_NE(field, nullptr);
        // The field has to start with the current name. That name is fixed here, so this helper
        // only serves a template still called "Harbour invoice".
        EXPECT_EQ(field->text(), QStringLiteral("Harbour invoice"));
        typeInto(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        // Returning while the prompt is still up would let the next step find this dialog instead
        // of its own.
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }, 10000)) << "the name question stayed open";
    }

    // Opens the menu of the saved template id and picks answer there.
    void pick(TemplatesScreen* screen, const QString& id, const QString& answer)
    {
        // The button's key is built from the stored id, so the template has to be shown on the
        // "mine" tab. When it is not there, child() gives null and click() reports it instead of
        // crashing.
        click(child(screen, QStringLiteral("tpl-more-") + id));
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
        // answer is the end of the row's key, not its visible text: "rename" looks for
        // "tpl-menu-rename".
        auto* row = dialog()->findChild<QPushButton*>(QStringLiteral("tpl-menu-") + answer);
        ASSERT_NE(row, nullptr);
        row->click();
        // Some answers lead straight to another dialog, as "rename" does to its prompt. So the
        // menu counts as closed when no dialog is up or when the one on top lacks this row;
        // waiting only for no dialog would time out there.
        ASSERT_TRUE(waitUntil(
            [&] {
                return dialog() == nullptr || !dialog()->findChild<QPushButton*>(QStringLiteral("tpl-menu-") + answer);
            },
            10000))
            << "the menu stayed open after " << answer.toStdString();
        settleWindow();
    }

    // Keeps the store's order, so a test can also check where a copy was put.
    QStringList savedNames() const
    {
        QStringList names;
        for (const SavedTemplate& saved : services->templateStore()->items()) {
            names << saved.name;
        }
        return names;
    }
};

// One long walk in which each stage needs the state left by the one before, so the stages cannot
// be reordered or run alone. The id of the first saved template ties them together: tiles, menus
// and the copy's place are all found from it.
TEST_F(TemplatesScreenTest, AnInvoiceKeptAsATemplateOpensFilledInAndIsDuplicatedRenamedAndDeleted)
{
    TemplatesScreen* screen = openTemplates();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->tab(), TemplatesScreen::Tab::all);
    for (const char* kind : {"invoice", "resume", "coverLetter", "formalLetter"}) {
        EXPECT_NE(child(screen, QStringLiteral("tpl-kind-") + QLatin1String(kind)), nullptr) << kind;
    }
    // The store has to start empty, or the counts and positions checked further down would be off.
    // The first tab is shown again afterwards because openSample() clicks a kind's tile there.
    screen->setTab(TemplatesScreen::Tab::mine);
    ASSERT_TRUE(waitUntil([&] { return child(screen, QStringLiteral("tpl-mine-empty")) != nullptr; }, 3000));
    screen->setTab(TemplatesScreen::Tab::all);

    // Fill in an invoice: number, business, customer, one line.
    TemplateSampleScreen* sample = openSample(screen, TemplateKind::invoice);
    ASSERT_NE(sample, nullptr);
    TemplateFlowScreen* flow = fillIn(sample);
    ASSERT_NE(flow, nullptr);
    type(flow->field(QStringLiteral("number")), QStringLiteral("INV-0007"));
    type(flow->field(QStringLiteral("fromName")), QStringLiteral("Harbour"));
    type(flow->field(QStringLiteral("toName")), QStringLiteral("Kestrel Books"));
    // With one line at 250 and no quantity typed, 10 percent adds 25. The total of 275.00 is
    // checked once the template has been opened again.
    type(flow->field(QStringLiteral("taxPercent")), QStringLiteral("10"));
    type(flow->rows()[0]->description(), QStringLiteral("Proofreading"));
    type(flow->rows()[0]->price(), QStringLiteral("250"));
    // The first press leaves the details step for the look step, where the colour is picked, and
    // the second reaches the save step. The colour's key holds the same eight hex digits as the
    // accent compared later, 0xFF7A4FD0.
    click(flow->primaryButton());
    click(child(flow, QStringLiteral("tpl-colour-ff7a4fd0")));
    click(flow->primaryButton());
    ASSERT_EQ(flow->step(), TemplateStep::save);

    // Save as template: four switches, the customer off, the number notice.
    click(flow->saveTemplateButton());
    auto* save = waitForTop<SaveTemplateScreen>();
    ASSERT_NE(save, nullptr);
    // The suggestion is made of the business typed above and the kind. The name typed further down
    // has a small "i", so a suggestion stored by mistake would show.
    EXPECT_EQ(save->nameField()->text(), QStringLiteral("Harbour Invoice"));
    for (const char* part : {"details", "look", "terms", "customer"}) {
        auto* row = child<QAbstractButton>(save, QStringLiteral("tpl-keep-") + QLatin1String(part));
        ASSERT_NE(row, nullptr) << part;
        // Only the customer starts switched off. That is why its switch is pressed below, and why
        // finding "Kestrel Books" in the store shows that the press counted.
        EXPECT_EQ(row->isChecked(), QLatin1String(part) != QLatin1String("customer")) << part;
    }
    auto* notice = child(save, QStringLiteral("tpl-number-counts"));
    ASSERT_NE(notice, nullptr);
    shots(QStringLiteral("template_save_template"), true);
    // A name of spaces alone counts as no name and disables the button. The next one has spaces on
    // both sides and must be stored without them.
    type(save->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(save->primaryButton()->isEnabled());
    type(save->nameField(), QStringLiteral("  Harbour invoice  "));
    EXPECT_TRUE(save->primaryButton()->isEnabled());
    click(child(save, QStringLiteral("tpl-keep-customer")));
    // Pressing twice quickly stores one template.
    save->primaryButton()->click();
    // Pressed directly and not through click(), which settles the window after each press and
    // could let the screen finish saving before the second one arrives.
    save->primaryButton()->click();
    // The save screen must give way to the very same flow, with its step and contents, not to a
    // new one.
    ASSERT_TRUE(waitUntil([&] { return top<TemplateFlowScreen>() == flow; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Template saved"); }, 3000));
    ASSERT_EQ(services->templateStore()->items().size(), 1);
    // This is a copy, so later changes in the store do not show in it. From here on mainly its id
    // is used; uses, number and name are read from the store again.
    const SavedTemplate kept = services->templateStore()->items().first();
    EXPECT_EQ(kept.name, QStringLiteral("Harbour invoice"));
    EXPECT_TRUE(kept.keepsLook);
    EXPECT_EQ(kept.document.style.accent, 0xFF7A4FD0u);
    EXPECT_EQ(kept.document.data.field(QStringLiteral("toName")), QStringLiteral("Kestrel Books"));
    EXPECT_EQ(kept.document.data.field(QStringLiteral("number")), QStringLiteral("INV-0007"));
    // The date is left out although the details are kept, because a new document needs a date of
    // its own. The flow opened from the template is checked below to have one.
    EXPECT_TRUE(kept.document.data.field(QStringLiteral("date")).isEmpty());
    ASSERT_EQ(kept.document.data.items.size(), 1);

    // Back to the templates screen (with a saved PDF no question is asked).
    savePdf(flow);
    // A QPointer turns null when its object is destroyed. That is what proves the old flow is
    // gone, which comparing addresses could not.
    const QPointer<TemplateFlowScreen> filledIn(flow);
    for (int i = 0; i < 4; ++i) { // save, look, details, the sample
        runTask(navigator()->maybePop());
    }
    ASSERT_EQ(waitForTop<TemplatesScreen>(), screen);
    screen->setTab(TemplatesScreen::Tab::mine);
    QWidget* tile = nullptr;
    // The assignment inside the condition leaves the tile found last in the variable for the
    // checks that follow.
    ASSERT_TRUE(waitUntil([&] { return (tile = child(screen, QStringLiteral("tpl-saved-") + kept.id)) != nullptr; }, 3000));
    EXPECT_EQ(labelText(tile, QStringLiteral("tpl-saved-facts")), QStringLiteral("Invoice · Not used yet"));
    auto* glyph = tile->findChild<TemplateGlyph*>();
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->color(), 0xFF7A4FD0u);
    // Each theme change builds the tiles again, so tile and glyph must not be used after this
    // call; the tile is looked up anew for the click.
    shots(QStringLiteral("templates_mine"), true);

    // A click opens it filled in, with its number counted on and its own look.
    // (The frame was built anew for each theme.)
    click(child(screen, QStringLiteral("tpl-saved-") + kept.id));
    TemplateFlowScreen* again = waitForTop<TemplateFlowScreen>();
    ASSERT_NE(again, nullptr);
    // A new flow: the one filled in before has gone (its address may be taken again).
    ASSERT_TRUE(filledIn.isNull());
    ASSERT_NE(again, filledIn.data());
    // The stored INV-0007 is counted on by one with its leading zeros kept, giving INV-0008.
    EXPECT_EQ(again->field(QStringLiteral("number"))->text(), QStringLiteral("INV-0008"));
    EXPECT_EQ(again->field(QStringLiteral("fromName"))->text(), QStringLiteral("Harbour"));
    EXPECT_EQ(again->field(QStringLiteral("toName"))->text(), QStringLiteral("Kestrel Books"));
    EXPECT_EQ(again->field(QStringLiteral("taxPercent"))->text(), QStringLiteral("10"));
    EXPECT_FALSE(again->field(QStringLiteral("date"))->text().isEmpty());
    ASSERT_EQ(again->rows().size(), 1);
    EXPECT_EQ(again->rows()[0]->description()->text(), QStringLiteral("Proofreading"));
    EXPECT_EQ(again->rows()[0]->price()->text(), QStringLiteral("250"));
    EXPECT_EQ(again->style().accent, 0xFF7A4FD0u);
    // One line at 250 plus 10 percent tax, 25, makes 275.00, so price and rate were both kept as
    // working values and not just as text.
    EXPECT_EQ(labelText(again, QStringLiteral("tpl-total")), QStringLiteral("275.00"));
    // Making its PDF counts a use and keeps the number used.
    click(again->primaryButton());
    click(again->primaryButton());
    const QString pdf = savePdf(again);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(textOf(pdf).contains(QStringLiteral("INV-0008")));
    // The store is waited for before the use count and the number are read back from it.
    runTask(services->templateStore()->saved());
    // The template now holds the number that was used, INV-0008, and not the one after it, so the
    // next opening would count on to INV-0009.
    EXPECT_EQ(services->templateStore()->items().first().uses, 1);
    EXPECT_EQ(services->templateStore()->items().first().document.data.field(QStringLiteral("number")),
              QStringLiteral("INV-0008"));
    // Three pops here and not four: this flow was opened from a saved tile, so no sample screen
    // lies under its three steps.
    runTask(navigator()->maybePop());
    runTask(navigator()->maybePop());
    runTask(navigator()->maybePop());
    ASSERT_EQ(waitForTop<TemplatesScreen>(), screen);
    EXPECT_EQ(screen->tab(), TemplatesScreen::Tab::mine);
    // The label is looked up again on every try, since the tile may be built anew when the count
    // changes. With a single template saved, the first label with this key is the right one.
    ASSERT_TRUE(waitUntil([&] {
        return labelText(screen, QStringLiteral("tpl-saved-facts")) == QStringLiteral("Invoice · Used once");
    }, 3000));

    // A press held on the card opens the menu, and opens nothing else.
    QWidget* card = child(screen, QStringLiteral("tpl-saved-") + kept.id);
    ASSERT_NE(card, nullptr);
    // Press and release are sent apart so the button stays down while waitUntil() runs the event
    // loop. A mouseClick() would let go at once and count as a plain click.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(10, 10));
    // Held until the long press opens the menu.
    const bool openedWhileHeld = waitUntil([&] { return dialog() != nullptr; }, 10000);
    // Released before the result is asserted, so a failed wait does not leave the test with the
    // button still held.
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(openedWhileHeld) << "the held press opened no menu";
    // Asked again after the release, which must neither close the menu nor count as a click on the
    // card.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    EXPECT_EQ(dialog()->findChild<KitLabel*>(QStringLiteral("tpl-menu-name"))->text(), QStringLiteral("Harbour invoice"));
    shots(QStringLiteral("templates_menu"));
    popIfCurrent(dialog());
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }, 10000)) << "the menu stayed open";
    settleWindow();
    // Had the release also opened the template, a flow would be on top now.
    EXPECT_EQ(top<TemplatesScreen>(), screen);

    // Duplicate: the copy right below, unused.
    pick(screen, kept.id, QStringLiteral("duplicate"));
    ASSERT_TRUE(waitUntil([&] { return savedNames().size() == 2; }, 3000));
    // Comparing the whole list checks the order too: the copy stands right after its original.
    EXPECT_EQ(savedNames(), (QStringList{QStringLiteral("Harbour invoice"), QStringLiteral("Harbour invoice (copy)")}));
    // The original has one use by now, and the copy must not take that over.
    EXPECT_EQ(services->templateStore()->items()[1].uses, 0);
    const QString copyId = services->templateStore()->items()[1].id;
    ASSERT_TRUE(waitUntil([&] { return child(screen, QStringLiteral("tpl-saved-") + copyId) != nullptr; }, 3000));

    // Rename: spaces around the answer go; an answer of spaces changes nothing.
    pick(screen, kept.id, QStringLiteral("rename"));
    answerPrompt(QStringLiteral("  Kestrel monthly  "));
    // The renamed template is still first, so a new name does not move it.
    ASSERT_TRUE(waitUntil([&] { return savedNames().first() == QStringLiteral("Kestrel monthly"); }, 3000));

    // Delete, after the question; the PDFs made stay.
    const QStringList pdfs = libraryPdfs();
    pick(screen, copyId, QStringLiteral("delete"));
    // pick() may return in the moment between the menu closing and the question opening, so the
    // question is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    EXPECT_EQ(dialogText(), QStringLiteral("Delete this template?"));
    answer(QStringLiteral("Delete"));
    // The whole list is compared, so deleting the original in place of the copy would fail here.
    ASSERT_TRUE(waitUntil([&] { return savedNames() == QStringList{QStringLiteral("Kestrel monthly")}; }, 3000));
    pick(screen, kept.id, QStringLiteral("delete"));
    answer(QStringLiteral("Delete"));
    // With the last template gone, the tab has to show its empty state again.
    ASSERT_TRUE(waitUntil([&] { return child(screen, QStringLiteral("tpl-mine-empty")) != nullptr; }, 3000));
    EXPECT_TRUE(services->templateStore()->items().isEmpty());
    EXPECT_EQ(libraryPdfs(), pdfs);
    // Stored, not only in memory.
    runTask(services->templateStore()->saved());
    EXPECT_FALSE(services->templateStore()->saveFailed());
}

// Builds the screens directly instead of clicking through a flow, so the data and the style are
// known exactly when checking what is kept.
TEST_F(TemplatesScreenTest, TheSwitchesOfferedAndWhatTheyKeepFollowTheKind)
{
    struct Case {
        TemplateKind kind;
        QList<TemplateKeep> offered;
    };
    const QList<TemplateKeep> all{TemplateKeep::details, TemplateKeep::look, TemplateKeep::terms, TemplateKeep::customer};
    // The lists are compared in order, so the order of the switches is checked as well. Only the
    // resume goes without terms and customer.
    const QList<Case> cases{{TemplateKind::invoice, all},
                            {TemplateKind::resume, {TemplateKeep::details, TemplateKeep::look}},
                            {TemplateKind::coverLetter, all},
                            {TemplateKind::formalLetter, all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.kind).toStdString());
        EXPECT_EQ(SaveTemplateScreen::offered(c.kind), c.offered);
    }

    // A resume kept without its look starts the next flow in the kind's own look.
    TemplateData data = TemplateData().withField(QStringLiteral("name"), QStringLiteral("Ana Lee"));
    // Accent and paper both differ from the default style, so either of them slipping into the
    // template would show in the comparison below.
    auto* save = new SaveTemplateScreen(TemplateKind::resume, data,
                                        TemplateStyle().withAccent(0xFFD93A3F).withPaper(TemplatePaper::usLetter),
                                        QStringLiteral("Ana Lee Resume / CV"));
    // The task starts running at once and finishes with the screen's answer. It is held while the
    // screen is worked and only awaited after the save is pressed; awaiting it here would leave
    // nobody to press the button.
    QCoro::Task<QVariant> pushed = navigator()->pushAndWait(new Route(toolRouteName(ToolId::templates), save));
    ASSERT_EQ(waitForTop<SaveTemplateScreen>(), save);
    EXPECT_EQ(child(save, QStringLiteral("tpl-keep-terms")), nullptr);
    EXPECT_EQ(child(save, QStringLiteral("tpl-number-counts")), nullptr);
    // The look starts switched on, so this one press turns it off.
    click(child(save, QStringLiteral("tpl-keep-look")));
    click(save->primaryButton());
    const QVariant answer = runTask(std::move(pushed));
    EXPECT_TRUE(answer.toBool());
    ASSERT_EQ(services->templateStore()->items().size(), 1);
    const SavedTemplate kept = services->templateStore()->items().first();
    EXPECT_FALSE(kept.keepsLook);
    // The stored style is the plain default, with neither the red accent nor the US letter paper
    // from above.
    EXPECT_EQ(kept.document.style, TemplateStyle());

    auto* flow = new TemplateFlowScreen(TemplateKind::resume, kept);
    navigator()->push(new Route(toolRouteName(ToolId::templates), flow));
    ASSERT_EQ(waitForTop<TemplateFlowScreen>(), flow);
    // The default accent is not used as stored either: the flow puts the resume's own accent,
    // 0xFFFF5B1A, on the default style.
    EXPECT_EQ(flow->style(), TemplateStyle().withAccent(0xFFFF5B1A));
    EXPECT_EQ(flow->field(QStringLiteral("name"))->text(), QStringLiteral("Ana Lee"));
    // Leaving a flow that was not edited asks nothing.
    runTask(navigator()->maybePop());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(TemplatesScreenTest, Renders)
{
    TemplatesScreen* screen = openTemplates();
    ASSERT_NE(screen, nullptr);
    shots(QStringLiteral("templates_all"), true);
    // Each round goes from the templates screen to the sample and its flow and back again, so the
    // next kind starts from the same place.
    for (TemplateKind kind : {TemplateKind::invoice, TemplateKind::resume, TemplateKind::coverLetter,
                              TemplateKind::formalLetter}) {
        TemplateSampleScreen* sample = openSample(screen, kind);
        ASSERT_NE(sample, nullptr);
        // openSample() only waits until the pages are no longer pending, so that they were really
        // drawn is asked here.
        ASSERT_EQ(sample->pages()->state(), PendingPages::State::done) << toString(kind).toStdString();
        ASSERT_NE(sample->previewPages(), nullptr);
        EXPECT_FALSE(sample->previewPages()->pageViews().isEmpty());
        shots(QStringLiteral("template_sample_") + toString(kind), kind == TemplateKind::invoice);
        // The fill-in button opens an empty flow, never the sample's data.
        TemplateFlowScreen* flow = fillIn(sample);
        ASSERT_NE(flow, nullptr);
        EXPECT_FALSE(flow->hasContent());
        shots(QStringLiteral("template_flow_empty_") + toString(kind));
        // Two pops are enough, as the flow is still on its first step: one leaves the flow, the
        // other the sample.
        runTask(navigator()->maybePop());
        runTask(navigator()->maybePop());
        ASSERT_EQ(waitForTop<TemplatesScreen>(), screen);
    }
    screen->setTab(TemplatesScreen::Tab::mine);
    settleWindow();
    shots(QStringLiteral("templates_mine_empty"), true);

    // Narrow: the form in one column, the action in the bottom bar.
    scope->resize(560, 760);
    settleWindow();
    screen->setTab(TemplatesScreen::Tab::all);
    TemplateFlowScreen* flow = fillIn(openSample(screen, TemplateKind::invoice));
    ASSERT_NE(flow, nullptr);
    // The wait's result is not checked, because the comparison after it fails with the layout
    // actually found.
    waitUntil([&] { return flow->scaffold()->currentLayout() == ToolScaffold::Layout::narrow; }, 3000);
    EXPECT_EQ(flow->scaffold()->currentLayout(), ToolScaffold::Layout::narrow);
    shots(QStringLiteral("template_flow_narrow"));
    type(flow->field(QStringLiteral("toName")), QStringLiteral("Kestrel Books"));
    click(flow->primaryButton());
    click(flow->primaryButton());
    // Without this wait the picture could show the save step with its previews still pending.
    ASSERT_TRUE(previewsDrawn(flow));
    settleWindow();
    shots(QStringLiteral("template_flow_save_narrow"));
    scope->resize(1100, 760);
}

} // namespace
} // namespace templates_screen_test
