#include "convert/external_links.h"

#include "convert/external_tool.h"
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

enum class PartKind { relationships, wordXml, connections, odfXml, other };

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

PartKind kindOf(std::string_view name)
{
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
            root.remove_child(rel);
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

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The part without its links, or nothing when it has none.
std::optional<std::string> cleanPart(PartKind kind, const std::string& bytes, int& removed)
{
    // Most parts name no link at all; those are not parsed.
    if ((kind == PartKind::wordXml && bytes.find("instr") == std::string::npos)
        || (kind == PartKind::odfXml && bytes.find("href") == std::string::npos))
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
        count = cleanOdfLinks(doc);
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

using Replacements = std::map<std::uint64_t, std::string>;

Replacements cleanedParts(const ZipArchive& archive, int depth, int& removed);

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
Replacements cleanedParts(const ZipArchive& archive, int depth, int& removed)
{
    Replacements replaced;
    const std::uint64_t count = archive.entryCount();
    for (std::uint64_t i = 0; i < count; i++) {
        const std::optional<ZipEntryInfo> entry = archive.entry(i);
        if (!entry)
            throw ToolError("The document's package cannot be read");
        const PartKind kind = kindOf(entry->name);
        if (kind != PartKind::other) {
            if (auto cleaned = cleanPart(kind, readPart(archive, i, entry->name), removed))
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
        const Replacements inner = cleanedParts(*nested, depth + 1, removed);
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

int removeExternalLinks(const std::string& zipPath)
{
    std::optional<ZipArchive> archive;
    try {
        archive = ZipArchive::fromFile(zipPath);
    } catch (const ZipError&) {
        throw ToolError("The document's package cannot be read");
    }
    int removed = 0;
    const Replacements replaced = cleanedParts(*archive, 0, removed);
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

} // namespace orvel::engine
