/*
 * Checks the data side of the templates: documents to and from JSON, amounts and invoice totals,
 * invoice numbers, form definitions, and the choice of fonts and scripts. Reading is tolerant,
 * with each bad member replaced by its own default, and numbers are brought into range before they
 * reach the arithmetic. Money is counted in whole cents as qint64 and saturates at the ends of
 * that type. Most tests are tables of input and expected result, so a new edge case is usually one
 * more row.
 */
#include "services/templates/invoice_totals.h"
#include "services/templates/template_document.h"
#include "services/templates/template_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvel;

namespace {

// Runs the same two steps as loading a stored document, so a test can hand over malformed members
// as plain text.
TemplateDocument documentOf(const char* json) { return TemplateDocument::fromJson(OrderedJson::parse(json)); }

} // namespace

TEST(TemplateDocumentJson, RoundTripKeepsOrderAndWritesFractions)
{
    TemplateDocument doc;
    doc.name = QStringLiteral("Acme");
    doc.kind = TemplateKind::coverLetter;
    // Setting zeta again changes its value but keeps its place, so it is still written before
    // alpha.
    doc.data = TemplateData{}.withField("zeta", "z").withField("alpha", " a ").withField("zeta", "Z");
    doc.data.items = {{"Work", 1, 2.5}};
    doc.style = TemplateStyle{}.withPaper(TemplatePaper::usLetter).withSizeStep(TemplateSizeStep::large);
    const QByteArray text = doc.toJson().serialize();
    // Quantities are written with a fraction (1.0), and " a " keeps its spaces in storage;
    // trimming happens in field(), as checked below.
    EXPECT_EQ(text, QByteArray(R"({"name":"Acme","kind":"coverLetter","data":{"fields":{"zeta":"Z","alpha":" a "},)"
                               R"("items":[{"description":"Work","qty":1.0,"unitPrice":2.5}]},)"
                               R"("style":{"fontFamily":"BricolageGrotesque","sizeStep":"large",)"
                               R"("accent":4280246207,"paper":"usLetter"}})"));
    EXPECT_EQ(TemplateDocument::fromJson(OrderedJson::parse(text)), doc);
    EXPECT_EQ(doc.data.field("alpha"), "a");
    EXPECT_EQ(doc.data.field("missing"), "");
}

TEST(TemplateDocumentJson, BadMembersReadAsTheirDefaults)
{
    // Not an object, wrong types, unknown names: each member falls back alone.
    EXPECT_EQ(documentOf("[1,2]"), TemplateDocument{});
    // Every member has the wrong type or an unknown name, so the result equals an empty document
    // instead of failing.
    EXPECT_EQ(documentOf(R"({"name":5,"kind":"poster","data":[],"style":"x"})"), TemplateDocument{});

    const TemplateDocument noStyle = documentOf(R"({"name":"n","kind":"resume","extra":1})");
    EXPECT_EQ(noStyle.kind, TemplateKind::resume);
    EXPECT_EQ(noStyle.style, TemplateStyle{});

    const TemplateStyle style = documentOf(R"({"style":{"fontFamily":"Comic","sizeStep":"huge","accent":"#fff",)"
                                           R"("paper":"a3"}})")
                                    .style;
    EXPECT_EQ(style, TemplateStyle{});
    struct AccentCase {
        const char* json;
        QRgb accent;
    } accents[] = {
        {R"({"accent":4278190335})", 0xFF0000FF},
        {R"({"accent":4278190335.0})", TemplateStyle::defaultAccent},
        {R"({"accent":-1})", TemplateStyle::defaultAccent},
        {R"({"accent":99999999999})", TemplateStyle::defaultAccent},
    };
    for (const AccentCase& c : accents) {
        EXPECT_EQ(TemplateStyle::fromJson(OrderedJson::parse(c.json)).accent, c.accent) << c.json;
    }
    EXPECT_EQ(TemplateStyle::fromJson(OrderedJson::parse(R"({"fontFamily":"JetBrainsMono"})")).fontFamily,
              "JetBrainsMono");

    // Non-string fields are dropped, and of the four items the bare 7 is dropped while the objects
    // stay. In those, a quantity of the wrong type reads as 1, a missing price as 0, a description
    // of 4 as empty, and 1e12 and -1e300 are clamped to plus and minus 10,000,000.
    const TemplateData data = TemplateData::fromJson(OrderedJson::parse(
        R"({"fields":{"a":1,"b":"two","c":null},"items":[{"description":"x","qty":"3"},7,)"
        R"({"qty":1e12,"unitPrice":-1e300},{"description":4,"qty":2}]})"));
    EXPECT_EQ(data.fields, (TemplateFields{{"b", "two"}}));
    ASSERT_EQ(data.items.size(), 3);
    EXPECT_EQ(data.items[0], (TemplateLineItem{"x", 1, 0}));
    EXPECT_EQ(data.items[1], (TemplateLineItem{"", 10'000'000, -10'000'000}));
    EXPECT_EQ(data.items[2], (TemplateLineItem{"", 2, 0}));
}

TEST(TemplateAmounts, FiniteOrAndParseAmount)
{
    EXPECT_EQ(finiteOr(std::nullopt, 1), 1);
    EXPECT_EQ(finiteOr(std::numeric_limits<double>::quiet_NaN(), 2), 2);
    // Infinity gives the fallback and is not clamped to the limit; finite values are clamped, as
    // the next two lines show.
    EXPECT_EQ(finiteOr(-std::numeric_limits<double>::infinity(), 3), 3);
    EXPECT_EQ(finiteOr(5e9, 0, 1000), 1000);
    EXPECT_EQ(finiteOr(-5e9, 0), -10'000'000);

    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"12,5", 12.5}, {" 7 ", 7}, {"-3.25", -3.25}, {".5", 0.5}, {"1,234.5", -1}, {"abc", -1},
        {"", -1},       {"1e3", 1000}, {"1e999", -1}, {"NaN", -1}, {"99999999999", 10'000'000}, {"--1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAmount(c.text, -1), c.value) << c.text;
    }
    EXPECT_EQ(parseAmount("5000", 0, 1000), 1000);
}

TEST(TemplateAmounts, CentsTotalsAndFormat)
{
    EXPECT_EQ((TemplateLineItem{"", 3, 19.99}).amountCents(), 5997);
    // 0.125 has an exact binary form, so this is a true half: 12.5 cents round away from zero, to
    // 13 or -13.
    EXPECT_EQ((TemplateLineItem{"", 1, 0.125}).amountCents(), 13);
    EXPECT_EQ((TemplateLineItem{"", -1, 0.125}).amountCents(), -13);
    // A quantity that isn't a number counts as 1, which leaves the price of 2.00.
    EXPECT_EQ((TemplateLineItem{"", std::nan(""), 2}).amountCents(), 200);
    // Both factors are clamped to 1e7 before multiplying: 1e7 * 1e7 * 100 = 1e16 cents.
    EXPECT_EQ((TemplateLineItem{"", 1e12, 1e12}).amountCents(), 10'000'000'000'000'000LL);

    const QList<TemplateLineItem> hundred{{"a", 1, 100}};
    EXPECT_EQ(InvoiceTotals::of(hundred, 7.5).subtotal, 10000);
    EXPECT_EQ(InvoiceTotals::of(hundred, 7.5).tax, 750);
    // The percentage is clamped to 1000, so 5000 gives ten times the subtotal; a negative rate is
    // allowed.
    EXPECT_EQ(InvoiceTotals::of(hundred, 5000).tax, 100000);
    EXPECT_EQ(InvoiceTotals::of(hundred, -5).tax, -500);
    EXPECT_EQ(InvoiceTotals::of({}, 10).tax, 0);

    // A thousand of the largest lines saturate instead of wrapping round.
    const QList<TemplateLineItem> huge(1000, TemplateLineItem{"", 1e7, 1e7});
    const InvoiceTotals saturated = InvoiceTotals::of(huge, 1000);
    // 1000 lines of 1e16 cents make 1e19, above the qint64 maximum of about 9.22e18.
    EXPECT_EQ(saturated.subtotal, std::numeric_limits<qint64>::max());
    EXPECT_EQ(saturated.tax, std::numeric_limits<qint64>::max());
    EXPECT_EQ(saturated.total(), std::numeric_limits<qint64>::max());
    const QList<TemplateLineItem> owed(1000, TemplateLineItem{"", -1e7, 1e7});
    EXPECT_EQ(InvoiceTotals::of(owed, 10).total(), std::numeric_limits<qint64>::min());

    struct Case {
        qint64 cents;
        const char* text;
    } cases[] = {
        {0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {123456, "1,234.56"}, {100000, "1,000.00"}, {99999, "999.99"},
        {-123456789, "-1,234,567.89"},
        {std::numeric_limits<qint64>::min(), "-92,233,720,368,547,758.08"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InvoiceTotals::format(c.cents), c.text) << c.cents;
    }
}

TEST(TemplateAmounts, NextInvoiceNumber)
{
    struct Case {
        const char* number;
        const char* next;
    } cases[] = {
        {"INV-0099", "INV-0100"}, {"A7", "A8"},     {"2024/999", "2024/1000"}, {"No. 12b", "No. 13b"},
        {"  INV-009 ", "INV-010"}, {"none", "none"}, {"", ""},                  {"9", "10"},
        {"12\n34x", "12\n35x"},
        {"99999999999999999999999", "100000000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextInvoiceNumber(c.number), c.next) << c.number;
    }
}

TEST(TemplateForms, FormsAndKeepOnly)
{
    QStringList invoiceKeys;
    for (const TemplateSection& section : templateForm(TemplateKind::invoice)) {
        invoiceKeys.append(section.key);
    }
    EXPECT_EQ(invoiceKeys, QStringList({"invoice", "from", "billTo", "items", "tax"}));
    // Sections and fields are addressed by position here, so moving one in the form breaks these
    // lines.
    EXPECT_TRUE(templateForm(TemplateKind::invoice)[4].fields[1].numeric);
    EXPECT_EQ(templateForm(TemplateKind::resume)[3].fields[0].hint, "entries");
    EXPECT_EQ(templateForm(TemplateKind::formalLetter)[1].fields.last().key, "reference");
    EXPECT_EQ(templateForm(TemplateKind::coverLetter)[1].fields.size(), 2);

    // One value for each thing keepOnly() has to tell apart: sender, customer, shared fields, a
    // blank field, a label and an item.
    TemplateData invoice = TemplateData{}
                               .withField("fromName", " Acme ")
                               .withField("fromAddress", "  ")
                               .withField("title", "Bill")
                               .withField("number", "INV-1")
                               .withField("toName", "Bob")
                               .withField("label.total", "Sum")
                               .withItems({{"x", 1, 1}});
    const TemplateData details = keepOnly(TemplateKind::invoice, invoice, {TemplateKeep::details});
    // Blank fields, labels, the customer's fields and the items go, while " Acme " is copied with
    // its spaces.
    EXPECT_EQ(details.fields, (TemplateFields{{"fromName", " Acme "}, {"title", "Bill"}, {"number", "INV-1"}}));
    EXPECT_TRUE(details.items.isEmpty());
    const TemplateData customer = keepOnly(TemplateKind::invoice, invoice, {TemplateKeep::customer});
    // The number is part of both choices, so it survives here as well.
    EXPECT_EQ(customer.fields, (TemplateFields{{"number", "INV-1"}, {"toName", "Bob"}}));
    EXPECT_EQ(customer.items.size(), 1);

    const TemplateData letter = TemplateData{}.withField("reference", "R1").withField("body", "B").withItems({{}});
    // What survives depends on the kind's own form: the formal letter has a reference field, the
    // cover letter doesn't, and neither keeps the items.
    EXPECT_EQ(keepOnly(TemplateKind::formalLetter, letter, {TemplateKeep::customer}).fields.size(), 2);
    const TemplateData cover = keepOnly(TemplateKind::coverLetter, letter, {TemplateKeep::customer});
    EXPECT_EQ(cover.fields, (TemplateFields{{"body", "B"}}));
    EXPECT_TRUE(cover.items.isEmpty());

    const QRegularExpression& filter = amountInputFilter();
    // A lone minus isn't a number yet, but the filter has to let it through or a negative amount
    // couldn't be typed.
    EXPECT_TRUE(filter.match("-").hasMatch());
    EXPECT_FALSE(filter.match("a").hasMatch());
}

TEST(TemplateFonts, FontsAndScripts)
{
    ASSERT_EQ(templateFonts().size(), 2);
    EXPECT_EQ(templateFonts()[1].label, "JetBrains Mono");
    EXPECT_FALSE(templateFontByFamily("Inter").has_value());

    EXPECT_EQ(scriptsOf("Hello"), QSet<FontScript>({FontScript::latin}));
    EXPECT_EQ(scriptsOf(QStringLiteral("مرحبا ١٢٣")), QSet<FontScript>({FontScript::arabic}));
    // Digits and punctuation alone ask for no script, not even the Arabic ones.
    EXPECT_TRUE(scriptsOf(QStringLiteral("١٢٣ ، ؟")).isEmpty());
    // Cyrillic is reported under latin, so the set names groups of letters and not exact
    // alphabets.
    EXPECT_EQ(scriptsOf(QStringLiteral("नमस्ते Привет")), QSet<FontScript>({FontScript::devanagari, FontScript::latin}));
    EXPECT_TRUE(scriptsOf(QStringLiteral("你好 123 \U0001F600")).isEmpty());
}
