/*
 * Checks how the recognised text lines of a business card become a BusinessCard, and how such a
 * card is written out as a table row, plain text and a vCard. The parsing cases go through
 * cardLines(), which gives each text a position and a height, because parseBusinessCard() weighs
 * height and neighbouring rows when it picks the name and the company. The output cases fill a
 * card by hand, so they do not depend on the parser. The helpers in card_parse and scan_parse are
 * also called directly, to pin down limits that are hard to reach through a whole card. The tests
 * share no state and can run in any order.
 */
#include "services/scan/business_card.h"

#include "services/scan/scan_parse.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// Lines as the recogniser gives them: text and a box height; the tops follow
// each other.
QList<OcrLine> cardLines(const QList<std::pair<QString, double>>& rows)
{
    // Lays the rows out from top to bottom with a gap of 8: a first row of height 30 at 10 puts
    // the second at 10 + 30 + 8 = 48. The other two numbers are the same for each line, so the
    // rows differ in text, height and vertical place alone.
    QList<OcrLine> lines;
    double top = 10;
    for (const auto& [text, height] : rows) {
        lines.append(OcrLine{text, 20, top, 300, height});
        top += height + 8;
    }
    return lines;
}

TEST(BusinessCardTest, ParsesACardLaidOutAsRealOnesAre)
{
    const BusinessCard card = parseBusinessCard(cardLines({
        {QStringLiteral("Northwind Traders Ltd"), 30},
        {QStringLiteral("Maria van der Berg"), 40},
        {QStringLiteral("Senior Sales Manager"), 22},
        {QStringLiteral("Tel: +44 20 7946 0958"), 18},
        {QStringLiteral("Fax +44 20 7946 0959"), 18},
        {QStringLiteral("maria.berg@northwind.co.uk | www.northwind.co.uk."), 18},
        {QStringLiteral("12 Harbour Street, London SW1A 1AA"), 18},
    }));
    // The name is the tallest row but stands second, so the first row must not be taken for the
    // person merely because of its place.
    EXPECT_EQ(card.name, QStringLiteral("Maria van der Berg"));
    EXPECT_EQ(card.title, QStringLiteral("Senior Sales Manager"));
    EXPECT_EQ(card.company, QStringLiteral("Northwind Traders Ltd"));
    // The fax number is missing here on purpose: it goes to the notes further down, where it
    // cannot be dialled as a phone by mistake.
    EXPECT_EQ(card.phones, QStringList{QStringLiteral("+44 20 7946 0958")});
    EXPECT_EQ(card.emails, QStringList{QStringLiteral("maria.berg@northwind.co.uk")});
    // The row holds a mail address and a website with a bar between them and a full stop at the
    // end; both are separated and the stop is not part of the address.
    EXPECT_EQ(card.websites, QStringList{QStringLiteral("www.northwind.co.uk")});
    EXPECT_EQ(card.address, QStringLiteral("12 Harbour Street, London SW1A 1AA"));
    EXPECT_EQ(card.notes, QStringLiteral("Fax: +44 20 7946 0959"));
    EXPECT_TRUE(card.hasContact());
}

TEST(BusinessCardTest, EdgeCasesOfParsing)
{
    // An empty list of lines is valid input and gives a blank card, not an error.
    EXPECT_TRUE(parseBusinessCard({}).isBlank());
    EXPECT_FALSE(parseBusinessCard({}).hasContact());

    // `expected` is filled by position: name, title, company, phones, two further lists, address
    // and notes. Inserting a field into BusinessCard would shift these values.
    struct Case {
        const char* what;
        QList<std::pair<QString, double>> rows;
        BusinessCard expected;
    };
    // Height decides when nothing else does: "123456" is too short for a phone, but at height 10
    // it is the tallest leftover and becomes the company, while the other rows become notes.
    // Position beats height for the name: Erik Olsen at 18 stands next to the title and wins over
    // Jonas Meyer at 20, who ends up as company. Phones are compared without their punctuation, so
    // "030 1234567" and "(030) 123-4567" are one number and the first spelling stays; fax notes
    // are not merged. Of seven extra rows the last is dropped.
    const Case cases[] = {
        {"blank and invisible lines are no rows",
         {{QStringLiteral("   "), 30}, {QString::fromUtf8("\u200B"), 30}, {QStringLiteral("Ann Lee"), 20},
          {QStringLiteral("Manager"), 10}},
         {QStringLiteral("Ann Lee"), QStringLiteral("Manager"), {}, {}, {}, {}, {}, {}}},
        {"a label alone leaves no row",
         {{QStringLiteral("Tel: 030 1234567"), 10}},
         {{}, {}, {}, {QStringLiteral("030 1234567")}, {}, {}, {}, {}}},
        {"a residue of one letter is dropped",
         {{QStringLiteral("T 030 1234567 x"), 10}},
         {{}, {}, {}, {QStringLiteral("030 1234567")}, {}, {}, {}, {}}},
        {"short, long and date-like numbers stay text",
         {{QStringLiteral("123456"), 10}, {QStringLiteral("1234567890123456"), 9}, {QStringLiteral("2024-05-01"), 8},
          {QString::fromUtf8("2019 \u2013 2024"), 7}},
         {{}, {}, QStringLiteral("123456"), {}, {}, {},  {}, 
          QString::fromUtf8("1234567890123456\n2024-05-01\n2019 \u2013 2024")}},
        {"a second number after Fax is a fax note",
         {{QStringLiteral("Phone 030 1234567 Fax 030 7654321"), 10}},
         {{}, {}, {}, {QStringLiteral("030 1234567")}, {}, {}, {}, QStringLiteral("Fax: 030 7654321")}},
        {"the same number twice is one phone, a fax twice two notes",
         {{QStringLiteral("Tel 030 1234567"), 10}, {QStringLiteral("Tel (030) 123-4567"), 10},
          {QStringLiteral("Fax 030 111 2222"), 10}, {QStringLiteral("Fax 030 111 2222"), 10}},
         {{}, {}, {}, {QStringLiteral("030 1234567")}, {}, {}, {},
          QStringLiteral("Fax: 030 111 2222\nFax: 030 111 2222")}},
        {"a short web match counts as found but is no website",
         {{QStringLiteral("www.."), 10}},
         {}},
        {"an address line is not searched for numbers without a label",
         {{QStringLiteral("Suite 1200 Main Street 5551234567"), 10}},
         {{}, {}, {}, {}, {}, {}, QStringLiteral("Suite 1200 Main Street 5551234567"), {}}},
        {"a second title row is a note; a long title-like line is another row",
         {{QStringLiteral("Lead Engineer"), 10}, {QStringLiteral("Chief Officer"), 10},
          {QStringLiteral("the manager of all things we do here every day"), 12}},
         {{}, QStringLiteral("Lead Engineer"), QStringLiteral("the manager of all things we do here every day"), {}, {},
          {}, {}, QStringLiteral("Chief Officer")}},
        {"a name next to the title row wins over a taller one",
         {{QStringLiteral("Jonas Meyer"), 20}, {QStringLiteral("Erik Olsen"), 18}, {QStringLiteral("Director"), 10}},
         {QStringLiteral("Erik Olsen"), QStringLiteral("Director"), QStringLiteral("Jonas Meyer"), {}, {}, {}, {}, {}}},
        {"without a title row the tallest name wins",
         {{QStringLiteral("Jonas Meyer"), 18}, {QStringLiteral("Erik Olsen"), 20}},
         {QStringLiteral("Erik Olsen"), {}, QStringLiteral("Jonas Meyer"), {}, {}, {}, {}, {}}},
        {"at most six extra note lines",
         {{QStringLiteral("Acme Inc"), 10}, {QStringLiteral("one 1"), 9}, {QStringLiteral("two 2"), 9},
          {QStringLiteral("three 3"), 9}, {QStringLiteral("four 4"), 9}, {QStringLiteral("five 5"), 9},
          {QStringLiteral("six 6"), 9}, {QStringLiteral("seven 7"), 9}},
         {{}, {}, QStringLiteral("Acme Inc"), {}, {}, {}, {},
          QStringLiteral("one 1\ntwo 2\nthree 3\nfour 4\nfive 5\nsix 6")}},
    };
    for (const Case& c : cases) {
        const BusinessCard card = parseBusinessCard(cardLines(c.rows));
        // Each message carries the description of the case, since all cases fail at the same
        // lines.
        EXPECT_EQ(card.name, c.expected.name) << c.what;
        EXPECT_EQ(card.title, c.expected.title) << c.what;
        EXPECT_EQ(card.company, c.expected.company) << c.what;
        EXPECT_EQ(card.phones, c.expected.phones) << c.what;
        EXPECT_EQ(card.websites, c.expected.websites) << c.what;
        EXPECT_EQ(card.address, c.expected.address) << c.what;
        EXPECT_EQ(card.notes, c.expected.notes) << c.what;
    }
}

TEST(BusinessCardTest, RowsAndPlainText)
{
    BusinessCard card;
    card.name = QStringLiteral("Ann Lee");
    card.phones = {QStringLiteral("1"), QStringLiteral("2")};
    // An address of spaces shows how the two outputs differ: the row keeps it as it is, because
    // each column must stay in its place, while the plain text leaves the line out.
    card.address = QStringLiteral("  ");
    card.notes = QStringLiteral("a\n  b");
    // In the row, lists and line breaks are joined with "; ", so each field stays on one line:
    // "a\n  b" becomes "a; b", with the indent gone. Plain text puts each phone on its own line
    // and keeps the notes untouched.
    EXPECT_EQ(card.toRow(), (QStringList{QStringLiteral("Ann Lee"), {}, {}, QStringLiteral("1; 2"), {}, {}, QStringLiteral("  "),
                                          QStringLiteral("a; b")}));
    EXPECT_EQ(card.toPlainText(), QStringLiteral("Ann Lee\n1\n2\na\n  b"));
}

TEST(BusinessCardTest, VcardNamesEscapingAndFolding)
{
    // A single word goes into the first part of N, the family name, and FN repeats it. The whole
    // text is compared, which also fixes the CRLF endings and that empty fields write no line.
    BusinessCard solo;
    solo.name = QStringLiteral("Solo");
    EXPECT_EQ(solo.toVcard(), QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Solo;;;;\r\nFN:Solo\r\nEND:VCARD\r\n"));

    BusinessCard three;
    // The last word is taken as the family name, and all words before it as the given name.
    three.name = QStringLiteral("First Middle Last");
    EXPECT_TRUE(three.toVcard().contains(QStringLiteral("\r\nN:Last;First Middle;;;\r\n")));

    // With no name on the card N stays empty and FN falls back to the mail address. The comma is
    // escaped in FN but left alone in the EMAIL line.
    BusinessCard mailOnly;
    mailOnly.emails = {QStringLiteral("a,b@x.org")};
    const QString mail = mailOnly.toVcard();
    EXPECT_TRUE(mail.contains(QStringLiteral("\r\nN:;;;;\r\nFN:a\\,b@x.org\r\n"))) << mail.toStdString();
    EXPECT_TRUE(mail.contains(QStringLiteral("\r\nEMAIL;TYPE=INTERNET:a,b@x.org\r\n")));

    // Commas and semicolons separate values in a vCard, so inside a company name they need a
    // backslash. A line break in the notes becomes the two characters backslash and n, as a real
    // one would end the property.
    BusinessCard company;
    company.company = QStringLiteral("North, South; West");
    company.notes = QStringLiteral("line one\nline two");
    const QString org = company.toVcard();
    EXPECT_TRUE(org.contains(QStringLiteral("\r\nORG:North\\, South\\; West\r\n")));
    EXPECT_TRUE(org.contains(QStringLiteral("\r\nNOTE:line one\\nline two\r\n")));

    // Text is cut at 500 characters, so 600 come back as 500.
    EXPECT_EQ(card_parse::vText(QString(600, QLatin1Char('a'))).size(), 500);
    // The backslash of the input is doubled, but the one written for the line break is not, so
    // escaping must treat backslashes before line breaks. CR and LF together give a single break.
    EXPECT_EQ(card_parse::vText(QStringLiteral("a\\b\r\nc")), QStringLiteral("a\\\\b\\nc"));

    // A line may hold exactly 75 octets; with one more, the rest moves to a new line that starts
    // with a space.
    const QString exact(75, QLatin1Char('x'));
    EXPECT_EQ(card_parse::fold(exact), exact);
    EXPECT_EQ(card_parse::fold(exact + QLatin1Char('y')), exact + QStringLiteral("\r\n y"));
    // A two-octet character that does not fit moves whole.
    const QString wide = QString(74, QLatin1Char('x')) + QString::fromUtf8("é");
    // Length is counted in UTF-8 octets, not characters: 74 letters and an "é" are 75 characters
    // but 76 octets. Splitting at 75 would tear the "é" apart.
    EXPECT_EQ(card_parse::fold(wide), QString(74, QLatin1Char('x')) + QString::fromUtf8("\r\n é"));
    // Later lines hold 74 octets after their space.
    const QString folded = card_parse::fold(QString(75 + 74 + 1, QLatin1Char('z')));
    EXPECT_EQ(folded, QString(75, QLatin1Char('z')) + QStringLiteral("\r\n ") + QString(74, QLatin1Char('z'))
                          + QStringLiteral("\r\n z"));
}

TEST(BusinessCardTest, ShapeTests)
{
    // Lower-case words such as "van der" are accepted between capitalised ones. One word alone,
    // words all in lower case or a digit within a word rule a name out.
    EXPECT_TRUE(card_parse::nameShaped(QStringLiteral("Maria van der Berg")));
    EXPECT_FALSE(card_parse::nameShaped(QStringLiteral("Maria")));
    EXPECT_FALSE(card_parse::nameShaped(QStringLiteral("maria berg")));
    EXPECT_FALSE(card_parse::nameShaped(QStringLiteral("Ann L3e")));
    EXPECT_FALSE(card_parse::nameShaped(QStringLiteral("Al B")));
    EXPECT_TRUE(card_parse::looksLikeAddress(QStringLiteral("PO Box 12")));
    EXPECT_TRUE(card_parse::looksLikeAddress(QStringLiteral("10115 Berlin")));
    // A street word without a number is not enough for an address, whereas a postcode followed by
    // a town is.
    EXPECT_FALSE(card_parse::looksLikeAddress(QStringLiteral("Main Street")));
    // Punctuation and a stray single letter count as remains of a label, so such a row can be
    // dropped; "office hours" is real text and must survive.
    EXPECT_TRUE(card_parse::onlyLabels(QStringLiteral("Tel.: | e")));
    EXPECT_FALSE(card_parse::onlyLabels(QStringLiteral("Tel office hours")));
    // Control and zero-width characters vanish, while a run of spaces, tabs and no-break spaces
    // becomes one space and the ends are trimmed.
    EXPECT_EQ(scan_parse::clean(QString::fromUtf8("  a\u0001\u200B \t b\u00A0 c ")), QStringLiteral("a b c"));
}

} // namespace

// A card of each Latin-script language of the catalogue: its job title goes
// into the title, and its labels ("Tél.", "Telefon:", "Cep") are no notes.
TEST(BusinessCardTest, TitlesAndLabelsOfTheCataloguesLanguages)
{
    // `language` appears in failure messages only and is not given to the parser, which has to
    // recognise titles and labels without being told the language.
    struct Case {
        const char* language;
        QString title;
        QString phoneLabel;
        QString mailLabel;
    };
    const Case cases[] = {
        {"fr", QStringLiteral("Directrice commerciale"), QString::fromUtf8("Tél."), QStringLiteral("Courriel :")},
        {"fr", QStringLiteral("Chargée de clientèle"), QStringLiteral("Portable"), QString::fromUtf8("Mél.")},
        {"de", QString::fromUtf8("Geschäftsführerin"), QStringLiteral("Telefon:"), QStringLiteral("E-Mail:")},
        {"de", QStringLiteral("Leiterin Vertrieb"), QStringLiteral("Mobil"), QStringLiteral("Mail")},
        {"es", QStringLiteral("Directora de ventas"), QString::fromUtf8("Teléfono:"), QStringLiteral("Correo:")},
        {"it", QStringLiteral("Responsabile commerciale"), QStringLiteral("Cellulare"), QStringLiteral("E-mail")},
        {"nl", QStringLiteral("Bedrijfsleider"), QStringLiteral("Telefoon"), QStringLiteral("E-mail")},
        {"pt", QStringLiteral("Diretora comercial"), QString::fromUtf8("Telemóvel"), QStringLiteral("Email")},
        {"pl", QStringLiteral("Kierownik sprzedaży"), QStringLiteral("Tel. kom."), QStringLiteral("E-mail")},
        {"cs", QString::fromUtf8("Obchodní ředitelka"), QStringLiteral("Mobil:"), QStringLiteral("E-mail:")},
        {"ro", QStringLiteral("Director vânzări"), QStringLiteral("Telefon"), QStringLiteral("Email")},
        {"sv", QString::fromUtf8("Försäljningschef"), QStringLiteral("Telefon"), QStringLiteral("E-post")},
        {"tr", QString::fromUtf8("Satış Müdürü"), QStringLiteral("Cep"), QStringLiteral("E-posta:")},
    };
    for (const Case& c : cases) {
        // Name, company, number and mail address are the same on each card, so a difference in the
        // result comes from the title or the labels. The title stands between two taller rows and
        // has to be recognised by its words.
        const BusinessCard card = parseBusinessCard(cardLines({
            {QStringLiteral("Claire Dubois"), 40},
            {c.title, 22},
            {QStringLiteral("Exemplar SARL"), 30},
            {c.phoneLabel + QStringLiteral(" +33 1 23 45 67 89"), 18},
            {c.mailLabel + QStringLiteral(" claire@exemplar.fr"), 18},
        }));
        EXPECT_EQ(card.title, c.title) << c.language;
        EXPECT_EQ(card.name, QStringLiteral("Claire Dubois")) << c.language;
        EXPECT_EQ(card.phones, QStringList{QStringLiteral("+33 1 23 45 67 89")}) << c.language;
        EXPECT_EQ(card.emails, QStringList{QStringLiteral("claire@exemplar.fr")}) << c.language;
        // This is the check that catches an unknown label: once the number or mail address is
        // taken out of the row, its word would remain as text.
        EXPECT_EQ(card.notes, QString()) << c.language;
    }
    // A fax in its French and Polish words is a fax note.
    const BusinessCard fax = parseBusinessCard(
        cardLines({{QString::fromUtf8("Télécopie 01 23 45 67 90"), 18}, {QStringLiteral("Faks 22 123 45 67"), 18}}));
    // The note begins with "Fax: " whatever word the card used, and the numbers must not turn up
    // among the phones as well.
    EXPECT_EQ(fax.notes, QString::fromUtf8("Fax: 01 23 45 67 90\nFax: 22 123 45 67"));
    EXPECT_TRUE(fax.phones.isEmpty());
}
