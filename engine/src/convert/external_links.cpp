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
#include <pugixml.hpp>
#include <set>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace orvel::engine {

namespace {

// Parts larger than this are not read; where such a part may hold links the
// package is refused.
constexpr std::uint64_t kPartLimit = 64u * 1024 * 1024;
// Packages inside packages inside the document, and no deeper.
constexpr int kNestingLimit = 3;

enum class PartKind { relationships, officeXml, connections, odfXml, other };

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

std::string lowered(std::string_view s)
{
    std::string out;
    for (char c : s)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The suite finds parts through relationships and content types, with ZIP
// names matched without case, so a part is judged by what it is, not where
// it lies: every XML part is searched for fields and formulas.
PartKind kindOf(std::string_view name, bool xmlContent)
{
    if (endsWithNoCase(name, ".rels"))
        return PartKind::relationships;
    if (endsWithNoCase(name, "connections.xml"))
        return PartKind::connections;
    // Also the parts of the objects an ODF package holds in folders.
    if (name == "content.xml" || name == "styles.xml" || endsWith(name, "/content.xml")
        || endsWith(name, "/styles.xml"))
        return PartKind::odfXml;
    if (endsWithNoCase(name, ".xml") || xmlContent)
        return PartKind::officeXml;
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
// opening parenthesis, anywhere: inside a string literal too, since quotes
// in sheet names ('a"b'!A1) make telling literals apart a parser's work.
bool callsFunction(std::string_view formula, std::string_view word)
{
    for (size_t i = 0; i + word.size() <= formula.size(); i++) {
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
// as text made at run time, WEBSERVICE and RTD fetch from elsewhere, a file:
// URL or an Excel reference ([book]Sheet!A1, also as INDIRECT's text) names
// one.
bool formulaReachesOutside(std::string_view formula)
{
    if (lowered(formula).find("file:") != std::string::npos)
        return true;
    for (const char* reaching : {"INDIRECT", "DDE", "WEBSERVICE", "RTD"})
        if (callsFunction(formula, reaching))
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

// ODF cells keep their value without the formula; conditions, validations
// and named expressions lose theirs. Any attribute but a link is judged, as
// formulas sit in attributes of many names.
int cleanOdfFormulas(pugi::xml_document& doc)
{
    int removed = 0;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        std::vector<pugi::xml_attribute> reaching;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            if (localName(a.name()) != "href" && formulaReachesOutside(a.value()))
                reaching.push_back(a);
        for (pugi::xml_attribute& a : reaching)
            node.remove_attribute(a);
        removed += static_cast<int>(reaching.size());
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back(child);
    }
    return removed;
}

int hexDigit(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The first most bytes of base64 text (white space and other characters
// skipped, as decoders do).
std::string base64Head(std::string_view data, size_t most)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 0; i < data.size() && out.size() < most; i++) {
        const char c = data[i];
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        if (v < 0)
            continue;
        bits = ((bits << 6) | unsigned(v)) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The first most bytes a data: URL carries, base64 or percent-encoded.
std::string dataUrlPayload(std::string_view url, size_t most)
{
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return {};
    const std::string_view data = url.substr(comma + 1);
    if (lowered(url.substr(0, comma)).find(";base64") != std::string::npos)
        return base64Head(data, most);
    std::string out;
    for (size_t i = 0; i < data.size() && out.size() < most; i++) {
        if (data[i] == '%' && i + 2 < data.size() && std::isxdigit(static_cast<unsigned char>(data[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(data[i + 2]))) {
            out += static_cast<char>(hexDigit(data[i + 1]) * 16 + hexDigit(data[i + 2]));
            i += 2;
        } else {
            out += data[i];
        }
    }
    return out;
}

// Whether bytes begin as a raster picture does (PNG, JPEG, GIF, BMP, TIFF,
// WebP): the suite reads a picture by its content, whatever type it is
// given, and an SVG could link files of its own.
bool isRaster(std::string_view head)
{
    const auto starts = [&](std::string_view magic) { return head.compare(0, magic.size(), magic) == 0; };
    return starts("\x89PNG") || starts("\xFF\xD8\xFF") || starts("GIF8") || starts("BM") || starts("II*")
        || starts(std::string_view("MM\0*", 4))
        || (starts("RIFF") && head.size() >= 12 && head.compare(8, 4, "WEBP") == 0);
}

bool dataUrlIsRaster(std::string_view url)
{
    return isRaster(dataUrlPayload(url, 16));
}

// A picture an ODF part carries inline (office:binary-data, base64, in one
// or more pieces of text) keeps its bytes only when they are a raster
// picture.
int cleanInlinePictures(pugi::xml_document& doc)
{
    int removed = 0;
    forEachNode(doc, [&](pugi::xml_node n) {
        if (n.type() != pugi::node_element || localName(n.name()) != "binary-data")
            return;
        std::string data;
        for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
            if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata)
                data += t.value();
        if (data.empty() || isRaster(base64Head(data, 16)))
            return;
        // Only the text changes, so the walk goes on as it was.
        for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
            if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata)
                t.set_value("");
        removed++;
    });
    return removed;
}

// An SVG may draw other files (image, use, feImage, pattern and the like
// name them by href or xlink:href); it keeps its links to its own parts
// ("#id") and data: URLs of raster pictures.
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
            const bool data = lowered(target.substr(0, 5)) == "data:";
            if (target.rfind("#", 0) != 0 && !(data && dataUrlIsRaster(target)))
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

// What an SVG that cannot be checked becomes: a picture of nothing.
constexpr const char* kEmptySvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// Whether needle occurs in bytes, or bytes may be UTF-16 or UTF-32 (which
// hide ASCII needles between zero bytes): such a part is always parsed.
bool mayHold(const std::string& bytes, std::string_view needle)
{
    return bytes.find(needle) != std::string::npos || bytes.find('\0') != std::string::npos;
}

// The part without its links, or nothing when it has none. An SVG part is
// always written anew from what was parsed, as UTF-8 without its document
// type declaration: the suite then reads only what was checked, no entity
// (pugixml expands none, so a reference stays text) and no encoding pugixml
// does not know.
std::optional<std::string> cleanPart(PartKind kind, bool svg, const std::string& bytes, Depth depth, int& removed)
{
    const bool formulas = depth == Depth::localReferences;
    // Most parts name no link at all; those are not parsed.
    const bool mayLink = kind == PartKind::relationships || kind == PartKind::connections
        || (kind == PartKind::officeXml
            && (mayHold(bytes, "instr")
                || (formulas
                    && (mayHold(bytes, "<f") || mayHold(bytes, ":f") || mayHold(bytes, "definedName")
                        || mayHold(bytes, "formula") || mayHold(bytes, "binary-data")))))
        || (kind == PartKind::odfXml && (formulas || mayHold(bytes, "href")));
    if (!svg && !mayLink)
        return std::nullopt;
    pugi::xml_document doc;
    // Whitespace-only text is content in a document (a run of spaces).
    const unsigned options =
        pugi::parse_default | pugi::parse_ws_pcdata | (svg ? 0u : unsigned(pugi::parse_declaration));
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), options);
    if (!parsed) {
        if (!svg)
            return std::nullopt; // the suite cannot read it either
        removed++;
        return std::string(kEmptySvg);
    }
    int count = 0;
    switch (kind) {
    case PartKind::relationships:
        count = cleanRelationships(doc);
        break;
    case PartKind::officeXml: {
        FieldCleaner fields;
        fields.walk(doc);
        count = fields.removed + (formulas ? cleanSheetFormulas(doc) + cleanInlinePictures(doc) : 0);
        break;
    }
    case PartKind::connections:
        count = cleanConnections(doc);
        break;
    case PartKind::odfXml:
        count = cleanOdfLinks(doc) + (formulas ? cleanOdfFormulas(doc) + cleanInlinePictures(doc) : 0);
        break;
    case PartKind::other:
        break;
    }
    if (svg)
        count += cleanSvgLinks(doc);
    if (count == 0 && !svg)
        return std::nullopt;
    removed += count;
    StringWriter out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, svg ? pugi::encoding_utf8 : parsed.encoding);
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

bool isGzip(std::string_view head)
{
    return head.size() >= 2 && head[0] == '\x1F' && head[1] == '\x8B';
}

// gzip inflated (an svgz); nothing when it is no gzip or grows past the
// part limit.
std::optional<std::string> gunzipped(const std::string& bytes)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    std::string out;
    std::vector<char> buffer(65536);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
        if (out.size() > kPartLimit)
            status = Z_MEM_ERROR;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// The text without zero bytes, so that UTF-16 reads as its ASCII letters.
std::string withoutZeros(std::string_view bytes)
{
    std::string out;
    for (char c : bytes)
        if (c != '\0')
            out += c;
    return out;
}

// Markup from its first character on (after a byte order mark, white space
// or the zero bytes of UTF-16): XML, whatever its name.
bool looksLikeXml(std::string_view head)
{
    const std::string text = withoutZeros(head);
    const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF\xFF\xFE");
    return start != std::string::npos && text[start] == '<';
}

// An <svg> element (prefixed or not) anywhere, or a declaration of an svg
// document type near the start: what the suite takes for an SVG picture.
bool holdsSvg(std::string_view bytes)
{
    const std::string text = withoutZeros(bytes);
    for (size_t at = text.find("svg"); at != std::string::npos; at = text.find("svg", at + 1)) {
        const size_t after = at + 3;
        if (after < text.size() && !std::isspace(static_cast<unsigned char>(text[after])) && text[after] != '>'
            && text[after] != '/')
            continue;
        size_t before = at;
        if (before > 0 && text[before - 1] == ':') {
            before--;
            while (before > 0
                   && (std::isalnum(static_cast<unsigned char>(text[before - 1])) || text[before - 1] == '_'
                       || text[before - 1] == '-' || text[before - 1] == '.'))
                before--;
        }
        if (before > 0 && text[before - 1] == '<')
            return true;
    }
    const std::string head = text.substr(0, 2048);
    return head.find("DOCTYPE") != std::string::npos && lowered(head).find("svg") != std::string::npos;
}

// The parts a package declares as SVG pictures: by [Content_Types].xml
// (extensions and part names) and by an ODF manifest's media types, names
// compared without case.
struct SvgTypes {
    std::set<std::string> extensions;
    std::set<std::string> parts;

    bool claims(std::string_view name) const
    {
        const std::string part = partName(name);
        const size_t dot = part.rfind('.');
        return parts.count(part) || (dot != std::string::npos && extensions.count(part.substr(dot + 1)));
    }

    static std::string partName(std::string_view name)
    {
        std::string part = lowered(name);
        while (!part.empty() && part.front() == '/')
            part.erase(0, 1);
        return part;
    }
};

SvgTypes svgTypesOf(const ZipArchive& archive)
{
    SvgTypes types;
    const std::uint64_t count = archive.entryCount();
    for (std::uint64_t i = 0; i < count; i++) {
        const std::optional<std::string> name = archive.name(i);
        if (!name)
            continue;
        const std::string part = SvgTypes::partName(*name);
        const bool contentTypes = part == "[content_types].xml";
        if (!contentTypes && part != "meta-inf/manifest.xml")
            continue;
        const std::string bytes = readPart(archive, i, *name);
        pugi::xml_document doc;
        if (!doc.load_buffer(bytes.data(), bytes.size()))
            continue;
        forEachNode(doc, [&](const pugi::xml_node& n) {
            if (n.type() != pugi::node_element)
                return;
            const std::string type = lowered(attributeNamed(n, contentTypes ? "ContentType" : "media-type").value());
            if (type.find("svg") == std::string::npos)
                return;
            if (contentTypes && localName(n.name()) == "Default")
                types.extensions.insert(lowered(attributeNamed(n, "Extension").value()));
            else
                types.parts.insert(
                    SvgTypes::partName(attributeNamed(n, contentTypes ? "PartName" : "full-path").value()));
        });
    }
    return types;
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
    const bool local = what == Depth::localReferences;
    const SvgTypes svgTypes = local ? svgTypesOf(archive) : SvgTypes{};
    const std::uint64_t count = archive.entryCount();
    for (std::uint64_t i = 0; i < count; i++) {
        const std::optional<ZipEntryInfo> entry = archive.entry(i);
        if (!entry)
            throw ToolError("The document's package cannot be read");
        std::string head;
        try {
            head = archive.readFirst(i, 4096);
        } catch (const ZipError&) {
            head.clear(); // what cannot be inflated, the suite cannot open either
        }
        const bool xml = looksLikeXml(head);
        const PartKind kind = kindOf(entry->name, xml);
        // The suite knows a picture by its content (gzip inflated first),
        // by its name and by the type the package gives it.
        const bool gzip = local && isGzip(head);
        bool svg = local
            && (svgTypes.claims(entry->name) || endsWithNoCase(entry->name, ".svg")
                || endsWithNoCase(entry->name, ".svgz") || holdsSvg(head.substr(0, 2048)));
        if (kind != PartKind::other || xml || svg || gzip) {
            // With the sandbox a field's target is out of the suite's reach
            // anyway: a large XML part that is no text document's (a big
            // worksheet) is then left unread rather than refused.
            const bool mustRead = local || kind != PartKind::officeXml || lowered(entry->name).rfind("word/", 0) == 0;
            std::string bytes;
            try {
                bytes = archive.read(i, kPartLimit);
            } catch (const ZipError&) {
                if (!mustRead)
                    continue;
                throw ToolError("The document's part " + entry->name
                                + " cannot be read or is too large to check for links");
            }
            if (gzip) {
                std::optional<std::string> inflated = gunzipped(bytes);
                if (!svg && !(inflated && holdsSvg(*inflated)))
                    continue;
                if (!inflated) {
                    removed++;
                    replaced[i] = kEmptySvg;
                    continue;
                }
                // An svgz becomes the plain SVG it holds, cleaned.
                svg = true;
                bytes = std::move(*inflated);
            } else if (local && xml && !svg) {
                svg = holdsSvg(bytes);
            }
            if (auto cleaned = cleanPart(kind, svg, bytes, what, removed))
                replaced[i] = std::move(*cleaned);
            continue;
        }
        // An embedded document (a workbook in a slide, an ODF object) is a
        // package of its own, whatever it is named.
        if (head.compare(0, 4, std::string("PK\x03\x04", 4)) != 0 || depth >= kNestingLimit)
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
