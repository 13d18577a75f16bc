// The shared texts of the template screens and the arithmetic of the item
// rows, checked against the catalogue's English texts.
#include "templates_fixture.h"

#include "l10n/app_localizations.h"
#include "screens/templates/template_labels.h"

using namespace orvel;
using namespace orvel::testing;

namespace template_labels_test {
namespace {

// Checks the small functions that turn kinds, colours, sections and field keys into texts, then
// the reading of numbers typed into item rows and the totals built from them. Most checks are
// tables of input and expected output, where the odd rows pin down the fallbacks. Rows parse their
// own texts, and the items editor adds them up and applies the currency and tax rate given to it.
// The app is needed for its localizations and as the editors' last argument.
class TemplateLabelsTest : public TemplatesTest {};

TEST_F(TemplateLabelsTest, ColoursSectionsAndFieldsAreNamedFromTheCatalogue)
{
    const AppLocalizations& l10n = l10nOf(app);
    // A colour is matched exactly: 0xFF2F55E9 is one step of blue away from Blue and is already
    // named Black, the answer for any colour not in the palette.
    const QList<QPair<QRgb, QString>> colours{
        {0xFF2F55E8, QStringLiteral("Blue")},   {0xFFFF5B1A, QStringLiteral("Orange")},
        {0xFF1F6B45, QStringLiteral("Green")},  {0xFF7A4FD0, QStringLiteral("Purple")},
        {0xFFD93A3F, QStringLiteral("Red")},    {0xFF111111, QStringLiteral("Black")},
        {0xFF2F55E9, QStringLiteral("Black")},  {0xFF1F5FBF, QStringLiteral("Black")},
    };
    for (const auto& [colour, name] : colours) {
        EXPECT_EQ(templateColourName(l10n, colour), name) << std::hex << colour;
    }
    EXPECT_EQ(templateKindColor(TemplateKind::formalLetter), 0xFF111111u);
    EXPECT_EQ(templateAccentColours().size(), 6);

    // The label depends on the kind as well as the key: "title" is a job title in a resume and a
    // plain title in an invoice. An unknown key is returned as it is, so a missing label shows up
    // as its key instead of an empty text.
    const QList<std::tuple<TemplateKind, QString, QString>> labels{
        {TemplateKind::resume, QStringLiteral("title"), QStringLiteral("Job title")},
        {TemplateKind::invoice, QStringLiteral("title"), QStringLiteral("Title")},
        {TemplateKind::invoice, QStringLiteral("taxPercent"), QStringLiteral("Tax rate (%)")},
        {TemplateKind::coverLetter, QStringLiteral("signature"), QStringLiteral("Name under the signature")},
        {TemplateKind::invoice, QStringLiteral("nonsense"), QStringLiteral("nonsense")},
    };
    for (const auto& [kind, key, label] : labels) {
        EXPECT_EQ(templateFieldLabel(l10n, kind, key), label) << key.toStdString();
    }
    EXPECT_EQ(templateSectionTitle(l10n, QStringLiteral("billTo")), QStringLiteral("Bill to"));
    EXPECT_EQ(templateSectionTitle(l10n, QStringLiteral("odd")), QStringLiteral("odd"));
    EXPECT_EQ(templateKindName(l10n, TemplateKind::resume), QStringLiteral("Resume / CV"));
    EXPECT_EQ(templateKindHint(l10n, TemplateKind::invoice), QStringLiteral("Items, tax and total"));
}

TEST_F(TemplateLabelsTest, TheSampleTextIsTheFirstNameLikeLineOrItem)
{
    struct Case {
        TemplateData data;
        QString sample;
    };
    // The cases fix the order of choice. Only the first line of a name is used, and fromName wins
    // over subject even though subject was set first. A name of blanks is skipped in favour of the
    // item's trimmed description, and empty data gives the fallback passed in.
    const QList<Case> cases{
        {TemplateData().withField(QStringLiteral("name"), QStringLiteral("Ana Lee\nSecond line")), QStringLiteral("Ana Lee")},
        {TemplateData()
             .withField(QStringLiteral("subject"), QStringLiteral("A subject"))
             .withField(QStringLiteral("fromName"), QStringLiteral("Shop")),
         QStringLiteral("Shop")},
        {TemplateData().withField(QStringLiteral("name"), QStringLiteral("   ")).withItems({{QStringLiteral("  Design  "), 1, 5}}),
         QStringLiteral("Design")},
        {TemplateData(), QStringLiteral("Invoice")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(templateSampleText(c.data, QStringLiteral("Invoice")), c.sample);
    }
}

TEST_F(TemplateLabelsTest, ItemRowsAndTotalsReadTheTypedNumbers)
{
    struct Case {
        QString description, qty, price;
        std::optional<TemplateLineItem> item;
    };
    // A comma works as the decimal sign and descriptions are trimmed. A price alone makes an item,
    // but a quantity alone does not, since a new row already has one. With a description present,
    // an empty quantity becomes 1 and an unreadable price becomes 0.
    const QList<Case> cases{
        {QStringLiteral(" Design "), QStringLiteral("2"), QStringLiteral("12,5"), TemplateLineItem{QStringLiteral("Design"), 2, 12.5}},
        {QString(), QStringLiteral("3"), QStringLiteral("40"), TemplateLineItem{QString(), 3, 40}},
        {QString(), QStringLiteral("3"), QString(), std::nullopt},
        {QStringLiteral("Fee"), QString(), QStringLiteral("x"), TemplateLineItem{QStringLiteral("Fee"), 1, 0}},
    };
    for (const Case& c : cases) {
        TemplateItemRow row(c.description, c.qty, c.price);
        EXPECT_EQ(row.item(), c.item) << c.description.toStdString() << "|" << c.price.toStdString();
    }

    // Whole numbers lose their decimal point and others keep all the digits needed to read back
    // the same double, so 0.1 + 0.2 is not tidied to 0.3.
    const QList<QPair<double, QString>> numbers{{2, QStringLiteral("2")}, {400, QStringLiteral("400")},
                                                {2.5, QStringLiteral("2.5")}, {0.75, QStringLiteral("0.75")},
                                                {0.1 + 0.2, QStringLiteral("0.30000000000000004")}};
    for (const auto& [value, text] : numbers) {
        EXPECT_EQ(TemplateItemsEditor::_percent(value), text);
    }

    // The sample's numbers; then no tax, then a rate over the limit.
    TemplateItemRow first(QStringLiteral("Design"), QStringLiteral("1"), QStringLiteral("400"));
    TemplateItemRow second(QStringLiteral("Cards"), QStringLiteral("2"), QStringLiteral("75"));
    TemplateItemsEditor editor({&first, &second}, QStringLiteral("$"), QStringLiteral("10"), {}, {}, {}, app);
    // 1 x 400 + 2 x 75 = 550, tax at 10 % is 55, and together 605.
    EXPECT_EQ(editor.subtotalText(), QStringLiteral("$ 550.00"));
    EXPECT_EQ(editor.taxText(), QStringLiteral("$ 55.00"));
    EXPECT_EQ(editor.totalText(), QStringLiteral("$ 605.00"));
    // Both terms are emptied: without a rate the tax text is empty, not a zero amount, and the
    // total equals the subtotal. Without a currency the amount also loses the space that followed
    // the sign.
    editor.setTerms(QString(), QString());
    EXPECT_EQ(editor.taxText(), QString());
    EXPECT_EQ(editor.totalText(), QStringLiteral("550.00"));
    // Rates are capped at 1000, so 5000 is cut down, not rejected. The next call shows that a
    // comma is accepted in a rate as well.
    editor.setTerms(QString(), QStringLiteral("5000"));
    EXPECT_EQ(editor.rate(), 1000);
    editor.setTerms(QString(), QStringLiteral("2,5"));
    EXPECT_EQ(editor.rate(), 2.5);
    TemplateItemRow big(QStringLiteral("Big"), QStringLiteral("1"), QStringLiteral("1234567.5"));
    TemplateItemsEditor large({&big}, QString(), QString(), {}, {}, {}, app);
    // Thousands are grouped at each step, and 1234567.5 is filled up to two decimals.
    EXPECT_EQ(large.totalText(), QStringLiteral("1,234,567.50"));
}

} // namespace
} // namespace template_labels_test
