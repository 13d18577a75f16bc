#include "convert/external_links.h"

#include "convert/external_tool.h"
#include "convert/xml_tree.h"
#include "zip/zip_archive.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

namespace orvel::engine {

namespace {

// Parts larger than this are not read; where such a part may hold links the
// package is refused.
constexpr std::uint64_t kPartLimit = 64u * 1024 * 1024;
// Packages inside packages inside the document, and no deeper.
constexpr int kNestingLimit = 3;

enum class PartKind { relationships, wordXml, connections, odfXml, svg, sheetXml, other };

// removeExternalLinks alone, or with removeLocalReferences.
enum class Depth { links, localReferences };

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); i++)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

PartKind kindOf(std::string_view name, Depth depth)
{
    if (depth == Depth::localReferences) {
        if (endsWithNoCase(name, ".svg"))
            return PartKind::svg;
        if ((name.rfind("xl/worksheets/", 0) == 0 || name == "xl/workbook.xml") && endsWith(name, ".xml"))
            return PartKind::sheetXml;
    }
    if (endsWith(name, ".rels"))
        return PartKind::relationships;
    if (name.rfind("word/", 0) == 0 && endsWith(name, ".xml"))
        return PartKind::wordXml;
    if (name == "xl/connections.xml")
        return PartKind::connections;
    // Also the parts of the objects an ODF package holds in folders.
    if (name == "content.xml" || name == "styles.xml" || endsWith(name, "/content.xml")
        || endsWith(name, "/styles.xml"))
        return PartKind::odfXml;
    return PartKind::other;
}

// Names compare without their namespace prefix: a hostile file may bind the
// namespaces to prefixes of its own.
std::string_view localName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_attribute attributeNamed(const pugi::xml_node& node, std::string_view name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (localName(a.name()) == name)
            return a;
    return {};
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    return s;
}

// A URL with a scheme (file:, http:, smb:, a drive letter) or a network
// share: somewhere other than the package.
bool namesElsewhere(std::string_view target)
{
    target = trimmed(target);
    if (target.rfind("//", 0) == 0 || target.rfind("\\", 0) == 0)
        return true;
    size_t i = 0;
    while (i < target.size()
        && (std::isalnum(static_cast<unsigned char>(target[i])) || target[i] == '+' || target[i] == '-'
            || target[i] == '.'))
        i++;
    return i > 0 && i < target.size() && target[i] == ':' && std::isalpha(static_cast<unsigned char>(target[0]));
}

// ODF resolves a relative link against the package's own place, so a path
// that climbs out of it or starts at the root is a file beside it.
bool odfLinkLeavesPackage(std::string_view href)
{
    href = trimmed(href);
    if (namesElsewhere(href) || href.rfind("/", 0) == 0)
        return true;
    int depth = 0;
    size_t start = 0;
    while (start <= href.size()) {
        size_t end = std::min(href.find_first_of("/\\", start), href.size());
        std::string_view segment = href.substr(start, end - start);
        if (segment == "..")
            depth--;
        else if (!segment.empty() && segment != ".")
            depth++;
        if (depth < 0)
            return true;
        start = end + 1;
    }
    return false;
}

int cleanRelationships(pugi::xml_document& doc)
{
    int removed = 0;
    for (pugi::xml_node root = doc.first_child(); root; root = root.next_sibling()) {
        std::vector<pugi::xml_node> outside;
        for (pugi::xml_node rel = root.first_child(); rel; rel = rel.next_sibling()) {
            if (rel.type() != pugi::node_element || localName(rel.name()) != "Relationship")
                continue;
            const pugi::xml_attribute mode = attributeNamed(rel, "TargetMode");
            const bool external = (mode && std::string_view(mode.value()) != "Internal")
                || namesElsewhere(attributeNamed(rel, "Target").value());
            if (external && !endsWith(attributeNamed(rel, "Type").value(), "/hyperlink"))
                outside.push_back(rel);
        }
        for (pugi::xml_node& rel : outside)
            removeNode(rel);
        removed += static_cast<int>(outside.size());
    }
    return removed;
}

// Fields that show another file's contents or a live link to another program.
bool isLinkedField(std::string_view code)
{
    code = trimmed(code);
    std::string word;
    for (char c : code) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const char* linked : {"INCLUDEPICTURE", "INCLUDETEXT", "INCLUDE", "IMPORT", "LINK", "DDE", "DDEAUTO"})
        if (word == linked)
            return true;
    return false;
}

// A field's code may be spread over runs and hold fields of its own, so the
// code is gathered between its begin and separate (or end) marks and judged
// whole. A linked field loses its code and keeps its last result.
class FieldCleaner {
public:
    int removed = 0;

    // In document order, without recursion: a hostile part may nest deeply.
    void walk(const pugi::xml_document& doc)
    {
        pugi::xml_node n = doc.first_child();
        while (n) {
            if (n.type() == pugi::node_element)
                visit(n);
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && !n.next_sibling())
                n = n.parent();
            if (n)
                n = n.next_sibling();
        }
    }

private:
    void visit(pugi::xml_node n)
    {
        const std::string_view name = localName(n.name());
        if (name == "fldChar") {
            mark(attributeNamed(n, "fldCharType").value());
        } else if ((name == "instrText" || name == "delInstrText") && !open_.empty() && !open_.back().judged) {
            open_.back().code += n.text().get();
            open_.back().instructions.push_back(n);
        } else if (name == "fldSimple") {
            pugi::xml_attribute instr = attributeNamed(n, "instr");
            if (isLinkedField(instr.value())) {
                instr.set_value("");
                removed++;
            }
        }
    }

    struct Field {
        std::string code;
        std::vector<pugi::xml_node> instructions;
        bool judged = false;
    };

    void mark(std::string_view type)
    {
        if (type == "begin") {
            open_.emplace_back();
        } else if (!open_.empty() && (type == "separate" || type == "end")) {
            judge(open_.back());
            if (type == "end")
                open_.pop_back();
        }
    }

    void judge(Field& field)
    {
        if (field.judged)
            return;
        field.judged = true;
        if (!isLinkedField(field.code))
            return;
        for (pugi::xml_node& n : field.instructions)
            n.text().set("");
        removed++;
    }

    std::vector<Field> open_;
};

int cleanConnections(pugi::xml_document& doc)
{
    int removed = 0;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        for (const char* source : {"url", "sourceFile", "odcFile", "connection"})
            if (pugi::xml_attribute a = attributeNamed(node, source)) {
                node.remove_attribute(a);
                removed++;
            }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back(child);
    }
    return removed;
}

int cleanOdfLinks(pugi::xml_document& doc)
{
    int removed = 0;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        // Hyperlinks stay: they are only followed when clicked.
        if (localName(node.name()) != "a")
            if (pugi::xml_attribute href = attributeNamed(node, "href"); href && odfLinkLeavesPackage(href.value())) {
                node.remove_attribute(href);
                removed++;
            }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back(child);
    }
    return removed;
}

// Whether text contains word (letters compared without case) followed by an
// opening parenthesis, outside string literals.
bool callsFunction(std::string_view formula, std::string_view word)
{
    bool quoted = false;
    for (size_t i = 0; i < formula.size(); i++) {
        if (formula[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || i + word.size() > formula.size())
            continue;
        if (i > 0 && (std::isalnum(static_cast<unsigned char>(formula[i - 1])) || formula[i - 1] == '_'))
            continue;
        size_t j = 0;
        while (j < word.size() && std::toupper(static_cast<unsigned char>(formula[i + j])) == word[j])
            j++;
        if (j < word.size())
            continue;
        size_t k = i + j;
        while (k < formula.size() && std::isspace(static_cast<unsigned char>(formula[k])))
            k++;
        if (k < formula.size() && formula[k] == '(')
            return true;
    }
    return false;
}

// A formula that may read another file: INDIRECT and DDE take their target
// as text made at run time, a file: URL or an Excel reference
// ([book]Sheet!A1, also as INDIRECT's text) names one.
bool formulaReachesOutside(std::string_view formula)
{
    std::string lower;
    for (char c : formula)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("file:") != std::string::npos || callsFunction(formula, "INDIRECT") || callsFunction(formula, "DDE"))
        return true;
    // "[...]Sheet!": a workbook in brackets before a sheet name; a table's
    // column in brackets is never followed by "!".
    for (size_t open = formula.find('['); open != std::string_view::npos; open = formula.find('[', open + 1)) {
        const size_t close = formula.find(']', open);
        if (close == std::string_view::npos)
            break;
        const size_t bang = formula.find_first_of("![]", close + 1);
        if (bang != std::string_view::npos && formula[bang] == '!')
            return true;
    }
    return false;
}

// Cell formulas lose their formula and keep their cached value (a shared
// formula with every cell that shares it), defined names and the formulas of
// conditional formats and validations lose their text.
int cleanSheetFormulas(pugi::xml_document& doc)
{
    std::vector<pugi::xml_node> elements;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) {
                elements.push_back(child);
                stack.push_back(child);
            }
    }
    std::vector<std::string> sharedGone;
    std::vector<pugi::xml_node> gone;
    int removed = 0;
    for (pugi::xml_node& n : elements) {
        const std::string_view name = localName(n.name());
        if (name != "f" && name != "definedName" && name != "formula" && name != "formula1" && name != "formula2")
            continue;
        if (!formulaReachesOutside(n.text().get()))
            continue;
        removed++;
        if (name == "f" || name == "definedName") {
            if (std::string_view(attributeNamed(n, "t").value()) == "shared" && attributeNamed(n, "si"))
                sharedGone.emplace_back(attributeNamed(n, "si").value());
            gone.push_back(n);
        } else {
            n.text().set("");
        }
    }
    for (pugi::xml_node& n : elements)
        if (localName(n.name()) == "f" && std::string_view(attributeNamed(n, "t").value()) == "shared"
            && std::find(sharedGone.begin(), sharedGone.end(), attributeNamed(n, "si").value()) != sharedGone.end()
            && std::find(gone.begin(), gone.end(), n) == gone.end())
            gone.push_back(n);
    // Inner ones first: a formula element may hold another, which goes with it.
    const std::set<pugi::xml_node> going(gone.begin(), gone.end());
    for (auto n = elements.rbegin(); n != elements.rend(); ++n)
        if (going.count(*n))
            removeNode(*n);
    return removed;
}

// ODF cells keep their value without the formula.
int cleanOdfFormulas(pugi::xml_document& doc)
{
    int removed = 0;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        if (pugi::xml_attribute formula = attributeNamed(node, "formula");
            formula && formulaReachesOutside(formula.value())) {
            node.remove_attribute(formula);
            removed++;
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back(child);
    }
    return removed;
}

// An SVG may draw other files (image, use, feImage, pattern and the like
// name them by href or xlink:href); it keeps its links to its own parts
// ("#id") and data: URLs.
int cleanSvgLinks(pugi::xml_document& doc)
{
    int removed = 0;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        std::vector<pugi::xml_attribute> outside;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            if (localName(a.name()) != "href")
                continue;
            const std::string_view target = trimmed(a.value());
            std::string scheme;
            for (size_t i = 0; i < target.size() && i < 5; i++)
                scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(target[i])));
            if (target.rfind("#", 0) != 0 && scheme != "data:")
                outside.push_back(a);
        }
        for (pugi::xml_attribute& a : outside)
            node.remove_attribute(a);
        removed += static_cast<int>(outside.size());
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back(child);
    }
    return removed;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The part without its links, or nothing when it has none.
std::optional<std::string> cleanPart(PartKind kind, const std::string& bytes, Depth depth, int& removed)
{
    const bool formulas = depth == Depth::localReferences;
    // Most parts name no link at all; those are not parsed.
    if ((kind == PartKind::wordXml && bytes.find("instr") == std::string::npos)
        || (kind == PartKind::odfXml && bytes.find("href") == std::string::npos
            && (!formulas || bytes.find("formula") == std::string::npos))
        || (kind == PartKind::svg && bytes.find("href") == std::string::npos)
        || (kind == PartKind::sheetXml && bytes.find("<f") == std::string::npos && bytes.find(":f") == std::string::npos
            && bytes.find("definedName") == std::string::npos))
        return std::nullopt;
    pugi::xml_document doc;
    // Whitespace-only text is content in a document (a run of spaces).
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), options);
    if (!parsed)
        return std::nullopt; // the suite cannot read it either
    int count = 0;
    switch (kind) {
    case PartKind::relationships:
        count = cleanRelationships(doc);
        break;
    case PartKind::wordXml: {
        FieldCleaner fields;
        fields.walk(doc);
        count = fields.removed;
        break;
    }
    case PartKind::connections:
        count = cleanConnections(doc);
        break;
    case PartKind::odfXml:
        count = cleanOdfLinks(doc) + (formulas ? cleanOdfFormulas(doc) : 0);
        break;
    case PartKind::svg:
        count = cleanSvgLinks(doc);
        break;
    case PartKind::sheetXml:
        count = cleanSheetFormulas(doc);
        break;
    case PartKind::other:
        break;
    }
    if (count == 0)
        return std::nullopt;
    removed += count;
    StringWriter out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, parsed.encoding);
    return std::move(out.text);
}

std::string readPart(const ZipArchive& archive, std::uint64_t index, const std::string& name)
{
    try {
        return archive.read(index, kPartLimit);
    } catch (const ZipError&) {
        throw ToolError("The document's part " + name + " cannot be read or is too large to check for links");
    }
}

// A part whose first kilobyte holds an <svg element.
bool looksLikeSvg(const ZipArchive& archive, std::uint64_t index)
{
    std::string head;
    try {
        head = archive.readFirst(index, 1024);
    } catch (const ZipError&) {
        return false;
    }
    const size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return start != std::string::npos && head[start] == '<' && head.find("<svg") != std::string::npos;
}

using Replacements = std::map<std::uint64_t, std::string>;

Replacements cleanedParts(const ZipArchive& archive, Depth what, int depth, int& removed);

// Copies the archive with the replaced entries' new bytes, in the same order
// and with the same compression (an ODF package's first entry must stay
// stored).
void rewrite(const ZipArchive& archive, const Replacements& replaced, ZipWriter& out)
{
    const std::uint64_t count = archive.entryCount();
    for (std::uint64_t i = 0; i < count; i++) {
        const std::optional<ZipEntryInfo> entry = archive.entry(i);
        if (!entry)
            throw ToolError("The document's package cannot be read");
        const auto part = replaced.find(i);
        if (part == replaced.end()) {
            out.addCopy(entry->name, archive, i, true);
            continue;
        }
        const std::uint64_t added = out.addBytes(entry->name, part->second);
        if (entry->method == zipFormat::methodStore)
            out.setCompression(added, zipFormat::methodStore, 0);
    }
    out.close();
}

// The entries of the archive that change, by index, with their new bytes.
Replacements cleanedParts(const ZipArchive& archive, Depth what, int depth, int& removed)
{
    Replacements replaced;
    const std::uint64_t count = archive.entryCount();
    for (std::uint64_t i = 0; i < count; i++) {
        const std::optional<ZipEntryInfo> entry = archive.entry(i);
        if (!entry)
            throw ToolError("The document's package cannot be read");
        PartKind kind = kindOf(entry->name, what);
        // The suite knows a picture by its content, not its name.
        if (kind == PartKind::other && what == Depth::localReferences && looksLikeSvg(archive, i))
            kind = PartKind::svg;
        if (kind != PartKind::other) {
            if (auto cleaned = cleanPart(kind, readPart(archive, i, entry->name), what, removed))
                replaced[i] = std::move(*cleaned);
            continue;
        }
        // An embedded document (a workbook in a slide, an ODF object) is a
        // package of its own, whatever it is named.
        std::string head;
        try {
            head = archive.readFirst(i, 4);
        } catch (const ZipError&) {
            continue; // what cannot be inflated, the suite cannot open either
        }
        if (head != std::string("PK\x03\x04", 4) || depth >= kNestingLimit)
            continue;
        const std::string bytes = readPart(archive, i, entry->name);
        std::optional<ZipArchive> nested;
        try {
            nested = ZipArchive::fromBytes(bytes);
        } catch (const ZipError&) {
            continue;
        }
        const Replacements inner = cleanedParts(*nested, what, depth + 1, removed);
        if (inner.empty())
            continue;
        try {
            ZipWriter out = ZipWriter::toBytes();
            rewrite(*nested, inner, out);
            replaced[i] = out.writtenBytes();
        } catch (const ZipError& e) {
            throw ToolError(std::string("Cannot write the document without its links: ") + e.what());
        }
    }
    return replaced;
}

} // namespace

namespace {

int cleanPackage(const std::string& zipPath, Depth what)
{
    std::optional<ZipArchive> archive;
    try {
        archive = ZipArchive::fromFile(zipPath);
    } catch (const ZipError&) {
        throw ToolError("The document's package cannot be read");
    }
    int removed = 0;
    const Replacements replaced = cleanedParts(*archive, what, 0, removed);
    if (replaced.empty())
        return 0;
    const std::string staging = zipPath + ".clean";
    try {
        ZipWriter out = ZipWriter::toFile(staging);
        rewrite(*archive, replaced, out);
    } catch (const ZipError& e) {
        std::remove(staging.c_str());
        throw ToolError(std::string("Cannot write the document without its links: ") + e.what());
    }
    archive.reset();
    if (std::rename(staging.c_str(), zipPath.c_str()) != 0) {
        std::remove(staging.c_str());
        throw ToolError("Cannot write the document without its links");
    }
    return removed;
}

} // namespace

int removeExternalLinks(const std::string& zipPath)
{
    return cleanPackage(zipPath, Depth::links);
}

int removeLocalReferences(const std::string& zipPath)
{
    return cleanPackage(zipPath, Depth::localReferences);
}

} // namespace orvel::engine
