/*
 * Tests the helpers that look up, change and split nodes of a pugixml tree, together with the
 * parser and writer around them. The editing tests parse a short text, apply a helper and compare
 * the written bytes, so any unintended change to the markup shows as well. Nodes are mere handles
 * into their document and must be fetched again once that document is replaced. The last two tests
 * work on plain strings, without a tree.
 */
#include "services/office/xml_util.h"

#include "office_edit_support.h"

#include <array>

namespace orvel {
namespace {

using testing::editCodeOf;

QByteArray written(const pugi::xml_document& document)
{
    return writeEditXml(document);
}

TEST(XmlUtil, ParseAndWriteGiveTheMarkupBack)
{
    // With its default options pugixml drops the declaration, comments and text made only of
    // whitespace. All three are in this input, so an equal result shows that they are kept.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                        "<w:document xmlns:w=\"urn:w\"><!-- note --><w:body>\n  <w:p><w:r><w:t xml:space=\"preserve\"> </w:t>"
                                        "<w:t>a &amp; b &lt;c&gt; \u00e9</w:t></w:r></w:p></w:body></w:document>");
    const auto document = parseEditXml(text);
    EXPECT_EQ(written(*document).toStdString(), text.toUtf8().toStdString());
    // Empty elements come back in the form they were written in.
    const QString empties = QStringLiteral("<a><b x=\"1>\"></b><c/><d> </d><![CDATA[<x></x>]]><!-- <y></y> --><e></e></a>");
    // A plain pugixml writer turns an empty "<b></b>" into "<b/>", so the written form has to
    // survive parsing. The ">" in the attribute and the tags inside CDATA and the comment must not
    // be taken for markup.
    auto parsed = parseEditXml(empties);
    EXPECT_EQ(written(*parsed).toStdString(), empties.toUtf8().toStdString());
    // However the open-and-close form is remembered, it must not appear to callers as a child
    // element.
    EXPECT_FALSE(firstChild(parsed->document_element(), "b").first_child().type() == pugi::node_element);
    QString detail;
    EXPECT_EQ(editCodeOf([] { parseEditXml(QStringLiteral("<a><b></a>")); }, &detail), DocEditCode::corrupt);
    EXPECT_FALSE(detail.isEmpty());
}

TEST(XmlUtil, LocalNamesAndAttributeLookups)
{
    EXPECT_EQ(localNameOf("w:val"), "val");
    // A colon in first place separates no prefix, so the whole name is the local name.
    EXPECT_EQ(localNameOf(":val"), ":val");
    EXPECT_EQ(localNameOf("val"), "val");
    EXPECT_EQ(prefixOf("text:span"), "text");
    const auto document = parseEditXml(QStringLiteral("<e :val=\"0\" w:val=\"1\" val=\"2\"><!--c-->text<x:b/><b/></e>"));
    const pugi::xml_node e = document->document_element();
    // The match is by local name in document order: ":val" does not count, and "w:val" comes
    // before "val". In the same way firstChild passes over the comment and the text and takes
    // "x:b" before "b".
    EXPECT_STREQ(attrLocal(e, "val").value(), "1");
    EXPECT_FALSE(attrLocal(e, "other"));
    EXPECT_STREQ(firstChild(e, "b").name(), "x:b");
    EXPECT_FALSE(firstChild(e, "c"));
}

TEST(XmlUtil, SetAttrKeepsTheWrittenNameOrAppends)
{
    auto document = parseEditXml(QStringLiteral("<e a=\"1\" val=\"old\"/>"));
    pugi::xml_node e = document->document_element();
    // "w:val" finds the existing "val" by its local name, so the value changes and the written
    // name stays. Nothing matches "w:color", so it is appended under the name given.
    setAttr(e, "w:val", "new");
    setAttr(e, "w:color", "FF0000");
    EXPECT_EQ(written(*document), QByteArray("<e a=\"1\" val=\"new\" w:color=\"FF0000\"/>"));
}

TEST(XmlUtil, InsertOrderedFollowsTheSchemaSequence)
{
    // The list holds local names without a prefix, which is why "w:u" finds its place after "sz".
    static constexpr std::array<std::string_view, 6> order{"rFonts", "b", "i", "color", "sz", "u"};
    auto document = parseEditXml(QStringLiteral("<rPr><b/><color/><sz/></rPr>"));
    pugi::xml_node rPr = document->document_element();
    insertOrdered(rPr, makeElement(rPr, "w:u"), order);
    EXPECT_EQ(written(*document), QByteArray("<rPr><b/><color/><sz/><w:u/></rPr>"));

    document = parseEditXml(QStringLiteral("<rPr><rFonts/><i/></rPr>"));
    // Assigning the new document above released the old tree, so the earlier handle is no longer
    // valid.
    rPr = document->document_element();
    // "b" ranks between "rFonts" and "i" and lands there, not at the end. A name that is not in
    // the list goes last.
    insertOrdered(rPr, makeElement(rPr, "b"), order);
    insertOrdered(rPr, makeElement(rPr, "unknown", {{"k", "v"}}), order);
    EXPECT_EQ(written(*document), QByteArray("<rPr><rFonts/><b/><i/><unknown k=\"v\"/></rPr>"));
}

// Callback for splitAtMarker that makes the second half of a split element. It copies the name and
// attributes but no children, since the split itself brings over those that follow the marker.
pugi::xml_node cloneNameAndAttributes(const pugi::xml_node& original, pugi::xml_node parent)
{
    pugi::xml_node copy = makeElement(parent, original.name());
    for (pugi::xml_attribute a = original.first_attribute(); a; a = a.next_attribute()) {
        copy.append_copy(a);
    }
    return copy;
}

TEST(XmlUtil, SplitAtMarkerSplitsEveryLevelBetween)
{
    auto document = parseEditXml(QStringLiteral("<body><p id=\"1\"><a/><b/><m/><c/><d/></p><q/></body>"));
    pugi::xml_node p = document->document_element().first_child();
    // The marker itself disappears: what stood before it stays in the first p, what followed goes
    // to the returned one, placed directly after and ahead of q. The copy repeats id="1".
    pugi::xml_node second = splitAtMarker(p, firstChild(p, "m"), cloneNameAndAttributes, cloneNameAndAttributes);
    EXPECT_EQ(second.previous_sibling(), p);
    EXPECT_EQ(written(*document), QByteArray("<body><p id=\"1\"><a/><b/></p><p id=\"1\"><c/><d/></p><q/></body>"));

    document = parseEditXml(QStringLiteral("<body><p><r k=\"x\"><t>ab</t><m/><t>cd</t></r><r><t>ef</t></r></p></body>"));
    p = document->document_element().first_child();
    // Here the marker sits one level deeper, so the run around it is split too and both halves
    // carry k="x". The run after it moves over whole.
    pugi::xml_node marker = p.first_child().child("m");
    splitAtMarker(p, marker, cloneNameAndAttributes, cloneNameAndAttributes);
    EXPECT_EQ(written(*document),
              QByteArray("<body><p><r k=\"x\"><t>ab</t></r></p><p><r k=\"x\"><t>cd</t></r><r><t>ef</t></r></p></body>"));
}

TEST(XmlUtil, XmlSafeDropsWhatXmlCannotHold)
{
    // U+0001, U+FFFE and the lone surrogate are dropped, while tab and line feed stay. The emoji
    // is a valid surrogate pair and must survive, so surrogates cannot be judged one unit at a
    // time.
    const QString text = QStringLiteral("a") + QChar(0x0001) + QStringLiteral("b") + QChar(0xFFFE) + QChar(0xD800)
                         + QStringLiteral("c\t\n") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(xmlSafe(text), QStringLiteral("abc\t\n") + QString::fromUcs4(U"\U0001F600"));
}

// An internal subset is found however the declaration before it is written;
// quoted identifiers hide neither "[" nor ">".
TEST(XmlUtil, DeclaresInternalSubsetFindsEverySubset)
{
    // A "<!DOCTYPE" inside a leading comment must not hide the real declaration after it. In the
    // last case the text breaks off inside an identifier, and the answer is true, as if a subset
    // were there.
    const struct {
        const char* text;
        bool subset;
    } cases[] = {
        {"<a/>", false},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", false},
        {"<!DOCTYPE a PUBLIC \"-//x\" 'in[side'><a>[</a>", false},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", true},
        {"<!DOCTYPE a SYSTEM \"x>y\" [<!ENTITY e \"x\">]><a/>", true},
        {"<!-- <!DOCTYPE --><!DOCTYPE a [<!ENTITY e \"x\">]><a/>", true},
        {"<!DOCTYPE a SYSTEM \"cut", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(declaresInternalSubset(QString::fromLatin1(c.text)), c.subset) << c.text;
    }
}

} // namespace
} // namespace orvel
