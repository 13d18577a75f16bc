#include "services/doc_edit/docx_flow.h"

#include "app/services/office/office_fixture.h"
#include "edit_test_support.h"

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::makeZip;
using testing::textChange;
using testing::with;
using testing::zipEntries;
using testing::zipPart;

const QByteArray ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

QByteArray documentXml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document " + ns + "><w:body>" + body
           + "<w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr></w:body></w:document>";
}

const QByteArray normalStyles = "<w:styles " + ns
                                + "><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
                                  "<w:style w:type=\"paragraph\" w:styleId=\"Berschrift1\"><w:name w:val=\"Heading 1\"/></w:style>"
                                  "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Title\"/></w:style></w:styles>";

QByteArray docx(const QByteArray& body, const std::optional<QByteArray>& styles = normalStyles)
{
    testing::ZipParts parts{{QStringLiteral("[Content_Types].xml"), "<Types/>"},
                            {QStringLiteral("word/document.xml"), documentXml(body)},
                            {QStringLiteral("word/media/image1.png"), QByteArray(5000, '\x42')}};
    if (styles) {
        parts.append({QStringLiteral("word/styles.xml"), *styles});
    }
    return makeZip(parts);
}

QByteArray docxBodyOf(const QByteArray& package)
{
    const QByteArray document = zipPart(package, QStringLiteral("word/document.xml"));
    const qsizetype from = document.indexOf("<w:body>") + 8;
    return document.mid(from, document.indexOf("<w:sectPr>") - from);
}

TEST(DocxFlow, ReadsTextFormattingAndLocks)
{
    const QByteArray source = docx(
        "<w:p><w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr><w:t>All</w:t></w:r>"
        "<w:r><w:rPr><w:b w:val=\"1\"/><w:color w:val=\"FF0000\"/></w:rPr><w:t xml:space=\"preserve\"> bold</w:t></w:r></w:p>"
        "<w:p><w:r><w:rPr><w:b/><w:color w:val=\"auto\"/></w:rPr><w:t>mixed</w:t></w:r><w:r><w:rPr><w:b w:val=\"0\"/></w:rPr>"
        "<w:t>plain</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Berschrift1\"/><w:jc w:val=\"both\"/><w:bidi/></w:pPr><w:r><w:t>a</w:t><w:tab/>"
        "<w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"page\"/><w:br w:type=\"column\"/><w:noBreakHyphen/><w:t>x\ny</w:t></w:r>"
        "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:sdt><w:sdtContent><w:p><w:r><w:t>control</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:p><w:r><w:drawing/></w:r><w:ins><w:r><w:t>pic</w:t></w:r></w:ins></w:p>"
        "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>noted</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Strong\"/></w:pPr></w:p>");
    const auto p = docxParagraphs(source);
    ASSERT_EQ(p.size(), 10);
    EXPECT_EQ(p[0].text, QStringLiteral("All bold"));
    EXPECT_EQ(p[0].bold, true);
    EXPECT_EQ(p[0].colorArgb, 0xFFFF0000u);
    EXPECT_EQ(p[1].bold, std::nullopt);
    EXPECT_EQ(p[1].colorArgb, std::nullopt);
    EXPECT_EQ(p[2].italic, true);
    EXPECT_EQ(p[2].colorArgb, std::nullopt);
    EXPECT_EQ(p[3].text, QStringLiteral("a\tb\u000bc\u000c\u000c\u2011x\u000by"));
    EXPECT_EQ(p[3].style, ParaStyle::heading1);
    EXPECT_EQ(p[3].align, ParaAlign::justify);
    EXPECT_TRUE(p[3].rtl);
    EXPECT_TRUE(p[4].inTable);
    EXPECT_FALSE(p[4].lock);
    EXPECT_EQ(p[5].lock, ParaLock::field);
    EXPECT_EQ(p[6].lock, ParaLock::drawing);
    EXPECT_EQ(p[7].lock, ParaLock::revision);
    EXPECT_EQ(p[8].style, ParaStyle::heading2); // by the id alone
    EXPECT_EQ(p[9].style, ParaStyle::body);     // a character style's name does not count
}

// Ruby base text and symbol-font characters read in the paragraph, which
// stays as it is: the editor cannot write them back.
TEST(DocxFlow, RubyBaseTextAndSymbolsReadButLock)
{
    const QByteArray source = docx(
        "<w:p><w:r><w:t>Read </w:t></w:r><w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>\xe3\x81\x8b\xe3\x82\x93\xe3\x81\x98</w:t></w:r></w:rt>"
        "<w:rubyBase><w:r><w:t>\xe6\xbc\xa2\xe5\xad\x97</w:t></w:r></w:rubyBase></w:ruby></w:r><w:r><w:t> here</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>Go </w:t><w:sym w:font=\"Wingdings\" w:char=\"F0E0\"/><w:t> on</w:t><w:sym w:char=\"zz\"/></w:r></w:p>");
    const auto p = docxParagraphs(source);
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].text, QStringLiteral("Read \u6f22\u5b57 here"));
    EXPECT_EQ(p[0].lock, ParaLock::field);
    EXPECT_EQ(p[1].text, QStringLiteral("Go \uf0e0 on"));
    EXPECT_EQ(p[1].lock, ParaLock::field);
}

TEST(DocxFlow, BadPackagesAreCoded)
{
    QString detail;
    EXPECT_EQ(editCodeOf([] { docxParagraphs(makeZip({{QStringLiteral("other.xml"), "<a/>"}})); }, &detail),
              DocEditCode::corrupt);
    EXPECT_EQ(detail, QStringLiteral("no word/document.xml"));
    EXPECT_EQ(editCodeOf([] { docxParagraphs(makeZip({{QStringLiteral("word/document.xml"), "<w:document><w:p>"}})); }),
              DocEditCode::corrupt);
    EXPECT_EQ(editCodeOf([] { docxParagraphs(makeZip({{QStringLiteral("word/document.xml"), "<w:document/>"}})); }, &detail),
              DocEditCode::corrupt);
    EXPECT_EQ(detail, QStringLiteral("no w:body"));
    EXPECT_EQ(editCodeOf([] {
                  docxParagraphs(makeZip({{QStringLiteral("word/document.xml"), QByteArray(11 * 1024 * 1024, ' ')}}));
              }),
              DocEditCode::tooLarge);
    // A default namespace: new elements carry no prefix.
    const QByteArray plain = makeZip({{QStringLiteral("word/document.xml"),
                                       "<document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                       "<body><p><r><t>x</t></r></p></body></document>"}});
    auto paragraphs = docxParagraphs(plain);
    ParagraphChanges centre;
    centre.align = ParaAlign::center;
    EXPECT_TRUE(zipPart(docxSave(plain, {with(paragraphs[0], centre)}), QStringLiteral("word/document.xml"))
                    .contains("<p><pPr><jc val=\"center\"/></pPr><r><t>x</t></r></p>"));
}

// A document type declaration is never used: a part that refers to one of
// its entities cannot be written back as it reads, so it is refused rather
// than saved with the reference turned into text ("&amp;e;").
TEST(DocxFlow, DeclaredEntitiesAreRefusedNeverExpanded)
{
    const QByteArray declared = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY e \"expanded\">]><w:document " + ns
                                + "><w:body><w:p><w:r><w:t>a &e; b</w:t></w:r></w:p></w:body></w:document>";
    QString detail;
    EXPECT_EQ(editCodeOf([&] { docxParagraphs(makeZip({{QStringLiteral("word/document.xml"), declared}})); }, &detail),
              DocEditCode::unsupported);
    EXPECT_EQ(detail, QStringLiteral("entity reference to a document type declaration"));
    // Without a reference to it the declaration is harmless and stays.
    const QByteArray harmless = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY e \"x\">]><w:document " + ns
                                + "><w:body><w:p><w:r><w:t>a &amp;e; b</w:t></w:r></w:p></w:body></w:document>";
    const QByteArray source = makeZip({{QStringLiteral("word/document.xml"), harmless}});
    auto paragraphs = docxParagraphs(source);
    ASSERT_EQ(paragraphs.size(), 1);
    EXPECT_EQ(paragraphs[0].text, QStringLiteral("a &e; b"));
    paragraphs[0] = with(paragraphs[0], textChange(QStringLiteral("a &e; c")));
    const QByteArray saved = zipPart(docxSave(source, paragraphs), QStringLiteral("word/document.xml"));
    EXPECT_TRUE(saved.contains("<!DOCTYPE w:document [<!ENTITY e \"x\">]>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("a &amp;e; c")) << saved.toStdString();
}

TEST(DocxFlow, ChangingOneWordRebuildsOnlyItsRun)
{
    const QByteArray first = "<w:p w:rsidR=\"00A1\"><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">One </w:t></w:r>"
                             "<w:r><w:rPr><w:i/></w:rPr><w:t>two</w:t></w:r>"
                             "<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\"> three</w:t></w:r></w:p>";
    const QByteArray second = "<w:p><w:r><w:t>Untouched &amp; kept</w:t></w:r></w:p>";
    const QByteArray source = docx(first + second);
    auto paragraphs = docxParagraphs(source);
    paragraphs[0] = with(paragraphs[0], textChange(QStringLiteral("One twice three")));
    const QByteArray saved = docxSave(source, paragraphs);
    EXPECT_EQ(docxBodyOf(saved).toStdString(),
              QByteArray("<w:p w:rsidR=\"00A1\"><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">One </w:t></w:r>"
              "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">twice</w:t></w:r>"
              "<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\"> three</w:t></w:r></w:p>"
                  + second).toStdString());
    // Every other part is the same, and the declaration survives.
    const auto before = zipEntries(source);
    const auto after = zipEntries(saved);
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        EXPECT_EQ(after[k].name, before[k].name);
        if (before[k].name != QStringLiteral("word/document.xml")) {
            EXPECT_EQ(after[k].content, before[k].content) << before[k].name.toStdString();
        }
    }
    EXPECT_TRUE(zipPart(saved, QStringLiteral("word/document.xml")).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    // Back to the old text: the paragraph is left exactly as it was.
    paragraphs = docxParagraphs(source);
    EXPECT_EQ(docxBodyOf(docxSave(source, paragraphs)), first + second);
}

TEST(DocxFlow, ALineFeedSplitsTheParagraphAndTheRun)
{
    const QByteArray source = docx("<w:p><w:pPr><w:jc w:val=\"center\"/><w:sectPr/></w:pPr>"
                                   "<w:r><w:rPr><w:b/></w:rPr><w:t>boldtext</w:t></w:r></w:p>");
    auto paragraphs = docxParagraphs(source);
    paragraphs[0] = with(paragraphs[0], textChange(QStringLiteral("bold\ntext\tx\u000by")));
    EXPECT_EQ(docxBodyOf(docxSave(source, paragraphs)),
              QByteArray("<w:p><w:pPr><w:jc w:val=\"center\"/><w:sectPr/></w:pPr>"
                         "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">bold</w:t></w:r></w:p>"
                         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
                         "<w:t xml:space=\"preserve\">text</w:t><w:tab/><w:t xml:space=\"preserve\">x</w:t><w:br/>"
                         "<w:t xml:space=\"preserve\">y</w:t></w:r></w:p>"));
}

TEST(DocxFlow, NewParagraphsLandNextToTheirNeighbours)
{
    const QByteArray source = docx(
        "<w:p><w:pPr><w:pStyle w:val=\"Berschrift1\"/></w:pPr><w:r><w:t>Head</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr><w:ind w:left=\"720\"/></w:pPr><w:r><w:t>item</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p><w:p><w:r><w:t>c2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>end</w:t></w:r></w:p>");
    const auto p = docxParagraphs(source);
    const auto added = [](const char* text) {
        EditableParagraph n = EditableParagraph::blank();
        n.text = QString::fromLatin1(text);
        return n;
    };
    const QByteArray body =
        docxBodyOf(docxSave(source, {added("top"), p[0], added("afterHead"), p[1], added("afterItem"), p[2], added("inCell"),
                                 p[3], added("afterTable"), p[4]}));
    const auto t = [](const char* text) {
        return QByteArray("<w:r><w:t xml:space=\"preserve\">") + text + "</w:t></w:r>";
    };
    EXPECT_EQ(body,
              "<w:p>" + t("top")
                  + "</w:p>"
                    "<w:p><w:pPr><w:pStyle w:val=\"Berschrift1\"/></w:pPr><w:r><w:t>Head</w:t></w:r></w:p>"
                    "<w:p>"
                  + t("afterHead")
                  + "</w:p>"
                    "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr><w:ind "
                    "w:left=\"720\"/></w:pPr><w:r><w:t>item</w:t></w:r></w:p>"
                    "<w:p>"
                  + t("afterItem")
                  + "</w:p>" // the indentation goes with the number
                    "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p><w:p>"
                  + t("inCell")
                  + "</w:p>"
                    "<w:p><w:r><w:t>c2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                    "<w:p>"
                  + t("afterTable") + "</w:p><w:p><w:r><w:t>end</w:t></w:r></w:p>")
        << body.toStdString();
    // Removing keeps table paragraphs; removing the last body paragraph works.
    const QByteArray fewer = docxBodyOf(docxSave(source, {p[0]}));
    EXPECT_EQ(fewer, "<w:p><w:pPr><w:pStyle w:val=\"Berschrift1\"/></w:pPr><w:r><w:t>Head</w:t></w:r></w:p>"
                     "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p><w:p><w:r><w:t>c2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>");
}

TEST(DocxFlow, HeadingStylesAreReusedOrAdded)
{
    const QByteArray body = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    ParagraphChanges h1;
    h1.style = ParaStyle::heading1;
    ParagraphChanges h2;
    h2.style = ParaStyle::heading2;

    // Reused by name: styles.xml keeps its bytes.
    QByteArray source = docx(body);
    QByteArray saved = docxSave(source, {with(docxParagraphs(source)[0], h1)});
    EXPECT_TRUE(docxBodyOf(saved).contains("<w:pStyle w:val=\"Berschrift1\"/>"));
    EXPECT_EQ(zipPart(saved, QStringLiteral("word/styles.xml")), normalStyles);

    // Added, with the id taken by a style of another name.
    const QByteArray taken = "<w:styles " + ns
                             + "><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
                               "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"Something\"/></w:style></w:styles>";
    source = docx(body, taken);
    saved = docxSave(source, {with(docxParagraphs(source)[0], h2)});
    EXPECT_TRUE(docxBodyOf(saved).contains("<w:pStyle w:val=\"Heading2Orvel\"/>"));
    const QByteArray styles = zipPart(saved, QStringLiteral("word/styles.xml"));
    EXPECT_TRUE(styles.endsWith("<w:style w:type=\"paragraph\" w:styleId=\"Heading2Orvel\"><w:name w:val=\"heading 2\"/>"
                                "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
                                "<w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
                                "<w:rPr><w:b/><w:sz w:val=\"26\"/></w:rPr></w:style></w:styles>"))
        << styles.toStdString();
    EXPECT_EQ(docxParagraphs(saved)[0].style, ParaStyle::heading2);

    // No styles part: the id alone, and no part is added.
    source = docx(body, std::nullopt);
    saved = docxSave(source, {with(docxParagraphs(source)[0], h1)});
    EXPECT_TRUE(docxBodyOf(saved).contains("<w:pStyle w:val=\"Heading1\"/>"));
    EXPECT_EQ(zipEntries(saved).size(), zipEntries(source).size());
}

TEST(DocxFlow, RunPropertiesAreSetOnEveryRun)
{
    const QByteArray source = docx("<w:p><w:r><w:rPr><w:b/><w:color w:val=\"000000\" w:themeColor=\"text1\"/></w:rPr><w:t>a</w:t></w:r>"
                                   "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\"/><w:b/><w:sz w:val=\"20\"/></w:rPr><w:t>b</w:t></w:r></w:p>");
    ParagraphChanges change;
    change.bold = false;
    change.colorArgb = 0xFF336699u;
    change.underline = true;
    const QByteArray body = docxBodyOf(docxSave(source, {with(docxParagraphs(source)[0], change)}));
    EXPECT_EQ(body, QByteArray("<w:p><w:r><w:rPr><w:b w:val=\"0\"/><w:bCs w:val=\"0\"/><w:color w:val=\"336699\"/>"
                               "<w:u w:val=\"single\"/></w:rPr><w:t>a</w:t></w:r>"
                               "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\"/><w:b w:val=\"0\"/><w:bCs w:val=\"0\"/>"
                               "<w:color w:val=\"336699\"/><w:sz w:val=\"20\"/><w:u w:val=\"single\"/></w:rPr><w:t>b</w:t></w:r></w:p>"));
}

TEST(DocxFlow, LockedParagraphsStayAsTheyWere)
{
    const QByteArray locked = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
                              "<w:r><w:t>1</w:t></w:r></w:p>";
    const QByteArray source = docx(locked);
    auto paragraphs = docxParagraphs(source);
    ASSERT_EQ(paragraphs[0].lock, ParaLock::field);
    EXPECT_EQ(docxBodyOf(docxSave(source, {with(paragraphs[0], textChange(QStringLiteral("changed")))})), locked);
    EXPECT_EQ(docxBodyOf(docxSave(source, {})), locked); // and cannot be removed
}

} // namespace
} // namespace orvel
