#pragma once
// Parsing, writing and small surgical operations on pugixml trees that leave
// all other markup as it was. Names are compared by their local part: the
// text after the first colon of the qualified name when that colon is not its
// first character, else the whole name; comparisons are exact. pugixml nodes
// cannot float free, so new elements are made inside a parent and moved from
// there. Synchronous; used inside the edit sessions' background workers.
#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace orvel {

// The local part of a qualified name.
std::string_view localNameOf(std::string_view qualified);
// The written prefix ("" when none) by the same rule.
std::string_view prefixOf(std::string_view qualified);
inline bool hasLocalName(const pugi::xml_node& node, std::string_view local)
{
    return node.type() == pugi::node_element && localNameOf(node.name()) == local;
}

// Whether a document type declaration in text opens an internal subset
// ("<!DOCTYPE x [...]>", also one cut short or inside a comment): where the
// entities a parser such as QXmlStreamReader expands are declared. The
// readers refuse such parts, as the editors refuse references to them.
bool declaresInternalSubset(QStringView text);

// The text parsed with everything kept that the writer needs to give it back
// (white-space text, declaration, comments, processing instructions);
// "corrupt" with the parser's message for malformed XML.
std::unique_ptr<pugi::xml_document> parseEditXml(const QString& text);
// UTF-8 text parsed with the same flags but without the marks that keep
// "<a></a>" apart from "<a/>": for readers that never write the tree back.
std::unique_ptr<pugi::xml_document> parseReadXml(QByteArrayView utf8);
// The tree written back as UTF-8, without indentation or an added declaration.
QByteArray writeEditXml(const pugi::xml_document& document);

// The first attribute with this local name; empty when none.
pugi::xml_attribute attrLocal(const pugi::xml_node& element, std::string_view local);
// The first child element with this local name; empty when none.
pugi::xml_node firstChild(const pugi::xml_node& element, std::string_view local);

using XmlAttrs = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// A new element appended as the last child of parent, with attrs in order.
pugi::xml_node makeElement(pugi::xml_node parent, std::string_view qualified, XmlAttrs attrs = {});
// Sets the first attribute whose local name is that of qualified (after its
// last colon), keeping that attribute's name; else appends qualified.
void setAttr(pugi::xml_node element, std::string_view qualified, std::string_view value);
// Moves child (anywhere in parent's document) into parent before the first
// child element whose local name stands later in order; at the end when none
// does or when child's own name is not in order.
void insertOrdered(pugi::xml_node parent, pugi::xml_node child, std::span<const std::string_view> order);

// Makes the second half of original: a new element appended to parent,
// carrying what the second half inherits.
using XmlCloner = std::function<pugi::xml_node(const pugi::xml_node& original, pugi::xml_node parent)>;
// Splits container at marker (somewhere below it, removed): container keeps
// what came before, the new sibling right after it (returned) holds what came
// after, and every element between them is split alike.
pugi::xml_node splitAtMarker(pugi::xml_node container, pugi::xml_node marker, const XmlCloner& cloneInner,
                             const XmlCloner& cloneContainer);

// text without the characters XML 1.0 forbids (controls but tab, LF, CR;
// U+FFFE, U+FFFF; unpaired surrogates).
QString xmlSafe(QStringView text);

// UTF-8 for pugixml and back.
inline std::string toXmlString(QStringView text)
{
    return text.toUtf8().toStdString();
}
inline QString fromXml(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace orvel
