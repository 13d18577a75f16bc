#include "convert/docx_pages.h"

#include "convert/external_tool.h"
#include "convert/office_package.h"
#include "convert/xml_tree.h"

#include <cmath>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>

namespace orvel::engine {

namespace {

constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;

std::string partText(const std::string& zipPath, const std::string& part)
{
    auto bytes = readPackagePart(zipPath, part);
    if (!bytes)
        throw ToolError("The converted page lacks its part " + part);
    return *bytes;
}

pugi::xml_document parsed(const std::string& zipPath, const std::string& part)
{
    const std::string xml = partText(zipPath, part);
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), kParse))
        throw ToolError("The converted page's part " + part + " is not XML");
    return doc;
}

// Parts a page need not have; false when this one does not.
bool loaded(pugi::xml_document& doc, const std::string& zipPath, const std::string& part)
{
    const auto xml = readPackagePart(zipPath, part);
    return xml && doc.load_buffer(xml->data(), xml->size(), kParse);
}

std::string serialized(const pugi::xml_document& doc)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

bool isMedia(const pugi::xml_node& rel)
{
    return std::string(rel.attribute("Target").value()).rfind("media/", 0) == 0;
}

bool isExternal(const pugi::xml_node& rel)
{
    return std::string(rel.attribute("TargetMode").value()) == "External";
}

void renameReferences(pugi::xml_node node, const std::map<std::string, std::string>& ids)
{
    forEachNode(node, [&](const pugi::xml_node& n) {
        for (pugi::xml_attribute a : n.attributes())
            if (std::string(a.name()).rfind("r:", 0) == 0)
                if (auto it = ids.find(a.value()); it != ids.end())
                    a.set_value(it->second.c_str());
    });
}

// The office suite writes the boxes' page coordinates but names the column
// and the paragraph as their origin; the page is what they are measured from.
void placeOnPage(pugi::xml_node node)
{
    forEachNode(node, [](const pugi::xml_node& n) {
        const std::string name = n.name();
        if (name == "wp:positionH" || name == "wp:positionV") {
            const std::string from = n.attribute("relativeFrom").value();
            if (from == "column" || from == "paragraph")
                n.attribute("relativeFrom").set_value("page");
        } else if (name == "v:shape" || name == "v:rect") {
            pugi::xml_attribute style = n.attribute("style");
            const std::string s = style.value();
            if (s.find("position:absolute") != std::string::npos
                && s.find("mso-position-horizontal-relative") == std::string::npos)
                style.set_value(
                    (s + ";mso-position-horizontal-relative:page;mso-position-vertical-relative:page").c_str());
        }
    });
}

std::string twips(double points)
{
    return std::to_string(static_cast<long>(std::lround(points * 20)));
}

// A section of the page's size without margins: the boxes carry the layout.
void writeSection(pugi::xml_node sectPr, const DocxPage& page)
{
    sectPr.append_child("w:type").append_attribute("w:val") = "nextPage";
    pugi::xml_node size = sectPr.append_child("w:pgSz");
    const double width = page.width > 1 ? page.width : 612, height = page.height > 1 ? page.height : 792;
    size.append_attribute("w:w") = twips(width).c_str();
    size.append_attribute("w:h") = twips(height).c_str();
    if (width > height)
        size.append_attribute("w:orient") = "landscape";
    pugi::xml_node margins = sectPr.append_child("w:pgMar");
    for (const char* side : {"w:top", "w:right", "w:bottom", "w:left", "w:header", "w:footer", "w:gutter"})
        margins.append_attribute(side) = "0";
}

// Adds the entries of from's children named element that into does not hold
// yet, told apart by key.
void mergeEntries(pugi::xml_node into, const pugi::xml_node& from, const char* element, const char* key)
{
    std::set<std::string> have;
    for (pugi::xml_node n : into.children(element))
        have.insert(n.attribute(key).value());
    for (pugi::xml_node n : from.children(element))
        if (have.insert(n.attribute(key).value()).second)
            into.append_copy(n);
}

} // namespace

void joinDocxPages(const std::vector<DocxPage>& pages, const std::string& zipPath)
{
    if (pages.empty())
        throw ToolError("There are no pages to write");
    const std::string& base = pages.front().package;
    std::map<std::string, std::string> parts;
    for (const std::string& name : packagePartNames(base))
        if (name.rfind("word/media/", 0) != 0)
            parts[name] = readPackagePart(base, name).value_or("");

    pugi::xml_document document = parsed(base, "word/document.xml");
    pugi::xml_node body = document.document_element().child("w:body");
    if (!body)
        throw ToolError("The converted page has no body");
    while (body.first_child())
        removeNode(body.first_child());

    pugi::xml_document rels = parsed(base, "word/_rels/document.xml.rels");
    pugi::xml_node relRoot = rels.document_element();
    for (pugi::xml_node r = relRoot.first_child(); r;) {
        pugi::xml_node next = r.next_sibling();
        if (isMedia(r) || isExternal(r))
            removeNode(r);
        r = next;
    }
    pugi::xml_document types = parsed(base, "[Content_Types].xml");
    pugi::xml_document fonts, styles;
    const bool haveFonts = loaded(fonts, base, "word/fontTable.xml");
    const bool haveStyles = loaded(styles, base, "word/styles.xml");

    for (size_t i = 0; i < pages.size(); i++) {
        const DocxPage& page = pages[i];
        const std::string prefix = "page" + std::to_string(i + 1) + "-";
        std::map<std::string, std::string> ids;
        pugi::xml_document pageRels = parsed(page.package, "word/_rels/document.xml.rels");
        for (pugi::xml_node r : pageRels.document_element().children("Relationship")) {
            if (!isMedia(r) && !isExternal(r))
                continue;
            const std::string id = "rId" + std::to_string(i + 1) + "x" + std::to_string(ids.size() + 1);
            ids[r.attribute("Id").value()] = id;
            pugi::xml_node copy = relRoot.append_copy(r);
            copy.attribute("Id").set_value(id.c_str());
            if (isMedia(r)) {
                const std::string target = r.attribute("Target").value();
                const std::string renamed = "media/" + prefix + target.substr(6);
                copy.attribute("Target").set_value(renamed.c_str());
                parts["word/" + renamed] = partText(page.package, "word/" + target);
            }
        }

        pugi::xml_document pageDoc = parsed(page.package, "word/document.xml");
        pugi::xml_node pageBody = pageDoc.document_element().child("w:body");
        // Namespaces the page declares and the first page does not.
        for (pugi::xml_attribute a : pageDoc.document_element().attributes())
            if (std::string(a.name()).rfind("xmlns:", 0) == 0 && !document.document_element().attribute(a.name()))
                document.document_element().append_attribute(a.name()) = a.value();
        pugi::xml_node last;
        for (pugi::xml_node n : pageBody.children()) {
            if (std::string(n.name()) == "w:sectPr")
                continue;
            last = body.append_copy(n);
            renameReferences(last, ids);
            placeOnPage(last);
        }
        if (i + 1 == pages.size()) {
            writeSection(body.append_child("w:sectPr"), page);
        } else {
            // A section ends with the paragraph whose properties hold it.
            if (!last || std::string(last.name()) != "w:p")
                last = body.append_child("w:p");
            pugi::xml_node props = last.child("w:pPr");
            if (!props)
                props = last.prepend_child("w:pPr");
            if (pugi::xml_node old = props.child("w:sectPr"))
                removeNode(old);
            writeSection(props.append_child("w:sectPr"), page);
        }

        if (i > 0) {
            pugi::xml_document pageTypes = parsed(page.package, "[Content_Types].xml");
            mergeEntries(types.document_element(), pageTypes.document_element(), "Default", "Extension");
            pugi::xml_document pageFonts, pageStyles;
            if (haveFonts && loaded(pageFonts, page.package, "word/fontTable.xml"))
                mergeEntries(fonts.document_element(), pageFonts.document_element(), "w:font", "w:name");
            if (haveStyles && loaded(pageStyles, page.package, "word/styles.xml"))
                mergeEntries(styles.document_element(), pageStyles.document_element(), "w:style", "w:styleId");
        }
    }

    // Drawing ids must be unique in the document; each page counted from 1.
    unsigned drawing = 0;
    for (pugi::xpath_node n : document.select_nodes("//wp:docPr"))
        n.node().attribute("id").set_value(++drawing);

    parts["word/document.xml"] = serialized(document);
    parts["word/_rels/document.xml.rels"] = serialized(rels);
    parts["[Content_Types].xml"] = serialized(types);
    if (haveFonts)
        parts["word/fontTable.xml"] = serialized(fonts);
    if (haveStyles)
        parts["word/styles.xml"] = serialized(styles);
    writePackage(zipPath, parts);
}

} // namespace orvel::engine
