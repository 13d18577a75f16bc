#include "convert/office_package.h"

#include "convert/external_tool.h"
#include "convert/xml_tree.h"
#include "zip/zip_archive.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <list>
#include <mutex>
#include <pugixml.hpp>
#include <set>

namespace orvel::engine {

namespace {

// The package, or nothing when it cannot be opened.
std::optional<ZipArchive> openPackage(const std::string& path)
{
    try {
        return ZipArchive::fromFile(path);
    } catch (const ZipError&) {
        return std::nullopt;
    }
}

std::string normalizeFamily(std::string name)
{
    // "Carlito-Bold", "Calibri,Bold" and "Times New Roman" compare by family.
    size_t cut = name.find_first_of(",-");
    if (cut != std::string::npos && cut > 0)
        name = name.substr(0, cut);
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool sameFamily(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    return shorter.size() >= 4 && longer.compare(0, shorter.size(), shorter) == 0;
}

// What fontconfig (which the office suite follows on this system) puts in
// place of a family.
std::string substituteFamily(const std::string& family)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static bool ready = FcInit();
    if (!ready)
        return {};
    std::string result;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern)
        return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            result = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

void addFont(std::vector<std::string>& out, std::set<std::string>& seen, const std::string& name)
{
    if (name.empty() || name[0] == '+')
        return;
    if (seen.insert(name).second)
        out.push_back(name);
}

void collect(const pugi::xml_document& doc, const std::vector<std::pair<std::string, std::string>>& wanted,
    std::vector<std::string>& out, std::set<std::string>& seen, bool& usesTheme)
{
    forEachNode(doc, [&](const pugi::xml_node& n) {
        if (n.type() != pugi::node_element)
            return;
        for (const auto& [element, attr] : wanted)
            if (element == n.name())
                addFont(out, seen, n.attribute(attr.c_str()).value());
        if (n.attribute("w:asciiTheme") || n.attribute("w:hAnsiTheme"))
            usesTheme = true;
    });
}

void themeFonts(const std::string& xml, std::vector<std::string>& out, std::set<std::string>& seen)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
        return;
    for (const char* which : {"a:minorFont", "a:majorFont"}) {
        pugi::xpath_node n = doc.select_node((std::string("//") + which + "/a:latin").c_str());
        if (n)
            addFont(out, seen, n.node().attribute("typeface").value());
    }
}

std::string xmlEscape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters other than tab and line breaks are not XML.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                continue;
            out += c;
        }
    }
    return out;
}

std::string columnName(int index)
{
    std::string name;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

bool looksNumeric(const std::string& s)
{
    if (s.empty() || s.size() > 15)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < s.size(); i++) {
        if (std::isdigit(static_cast<unsigned char>(s[i])))
            digits = true;
        else if (s[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    // "007" stays text: leading zeros mean a code, not a number.
    size_t first = s[0] == '-' ? 1 : 0;
    if (s.size() > first + 1 && s[first] == '0' && s[first + 1] != '.')
        return false;
    return digits;
}

struct Band {
    double left;
    double right;
};

// The text columns of a table: the stretches of x that cells of rows with
// two or more cells cover, merged where they overlap. A number set flush
// right under its left-aligned heading, or a cell drawn in several runs,
// falls inside one stretch and so in one column. Lines standing alone
// (titles, prose) say nothing about columns and are left out.
std::vector<Band> textColumns(const std::vector<std::pair<int, TextCell>>& cells)
{
    std::map<int, int> perRow;
    for (const auto& [row, cell] : cells)
        perRow[row]++;
    std::vector<Band> spans;
    for (const auto& [row, cell] : cells)
        if (perRow[row] > 1)
            spans.push_back(Band{cell.x, std::max(cell.x, cell.right)});
    std::sort(spans.begin(), spans.end(), [](const Band& a, const Band& b) { return a.left < b.left; });
    std::vector<Band> bands;
    for (const Band& s : spans) {
        if (!bands.empty() && s.left < bands.back().right)
            bands.back().right = std::max(bands.back().right, s.right);
        else
            bands.push_back(s);
    }
    return bands;
}

// The column of a cell: the band its left edge falls in, else the last band
// left of it.
int columnOf(const std::vector<Band>& bands, double x)
{
    int col = 0;
    for (size_t i = 0; i < bands.size(); i++)
        if (bands[i].left <= x + 0.5)
            col = static_cast<int>(i);
    return col;
}

// Rows from the cells' vertical positions, columns from the text columns.
std::string sheetXml(const std::vector<const TextPage*>& pages)
{
    std::vector<std::pair<int, TextCell>> placed;
    int rowBase = 0;
    for (const TextPage* page : pages) {
        std::vector<TextCell> cells = page->cells;
        std::stable_sort(cells.begin(), cells.end(), [](const TextCell& a, const TextCell& b) { return a.y < b.y; });
        int row = -1;
        double rowY = -1e9;
        for (const TextCell& c : cells) {
            if (c.y - rowY > 3.0) {
                row++;
                rowY = c.y;
            }
            placed.emplace_back(rowBase + row, c);
        }
        // A blank row between pages on a shared sheet.
        rowBase += row + 2;
    }
    // Left to right within a row, so a cell drawn in runs joins up in order.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.x < b.second.x;
    });
    const std::vector<Band> bands = textColumns(placed);
    std::map<int, std::map<int, std::string>> grid;
    for (const auto& [row, c] : placed) {
        std::string& cell = grid[row][columnOf(bands, c.x)];
        cell += cell.empty() ? c.text : " " + c.text;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (const auto& [row, cols] : grid) {
        xml += "<row r=\"" + std::to_string(row + 1) + "\">";
        for (const auto& [col, text] : cols) {
            std::string ref = columnName(col) + std::to_string(row + 1);
            if (looksNumeric(text))
                xml += "<c r=\"" + ref + "\"><v>" + text + "</v></c>";
            else
                xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlEscape(text)
                    + "</t></is></c>";
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

} // namespace

std::optional<std::string> readPackagePart(const std::string& zipPath, const std::string& part)
{
    const auto archive = openPackage(zipPath);
    if (!archive)
        return std::nullopt;
    const auto index = archive->find(part);
    if (!index)
        return std::nullopt;
    const auto entry = archive->entry(*index);
    if (!entry || !entry->size)
        return std::nullopt;
    // Parts this large are not font tables or styles; skip rather than load.
    if (*entry->size > 64u * 1024 * 1024)
        return std::nullopt;
    try {
        return archive->readFirst(*index, *entry->size);
    } catch (const ZipError&) {
        return std::nullopt;
    }
}

std::vector<std::string> packagePartNames(const std::string& zipPath)
{
    std::vector<std::string> names;
    const auto archive = openPackage(zipPath);
    if (!archive)
        return names;
    const std::uint64_t n = archive->entryCount();
    for (std::uint64_t i = 0; i < n; i++)
        if (auto name = archive->name(i))
            names.push_back(std::move(*name));
    return names;
}

void writePackage(const std::string& zipPath, const std::map<std::string, std::string>& parts)
{
    std::optional<ZipWriter> zip;
    try {
        zip = ZipWriter::toFile(zipPath);
    } catch (const ZipError&) {
        throw ToolError("Cannot create the office package");
    }
    try {
        for (const auto& [name, data] : parts)
            zip->addBytes(name, data);
        // The buffers live in parts until the archive is closed here.
        zip->close();
    } catch (const ZipError&) {
        throw ToolError("Cannot write the office package");
    }
}

std::vector<std::string> requestedFonts(const std::string& zipPath, const std::string& format)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    bool usesTheme = false;
    auto scan = [&](const std::string& part, const std::vector<std::pair<std::string, std::string>>& wanted) {
        auto xml = readPackagePart(zipPath, part);
        if (!xml)
            return;
        pugi::xml_document doc;
        if (doc.load_buffer(xml->data(), xml->size()))
            collect(doc, wanted, out, seen, usesTheme);
    };
    if (format == "docx") {
        const std::vector<std::pair<std::string, std::string>> wanted{{"w:rFonts", "w:ascii"}, {"w:rFonts", "w:hAnsi"}};
        scan("word/document.xml", wanted);
        scan("word/styles.xml", wanted);
        if (usesTheme)
            if (auto theme = readPackagePart(zipPath, "word/theme/theme1.xml"))
                themeFonts(*theme, out, seen);
    } else if (format == "pptx") {
        for (const std::string& name : packagePartNames(zipPath))
            if (name.rfind("ppt/slides/slide", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
                scan(name, {{"a:latin", "typeface"}});
        for (const std::string& name : packagePartNames(zipPath))
            if (name.rfind("ppt/theme/theme", 0) == 0)
                if (auto theme = readPackagePart(zipPath, name))
                    themeFonts(*theme, out, seen);
    } else if (format == "xlsx") {
        scan("xl/styles.xml", {{"name", "val"}});
    }
    return out;
}

std::vector<std::string> fontWarnings(const std::vector<std::string>& requested,
    const std::vector<std::string>& pdfFonts)
{
    std::vector<std::string> used;
    for (const std::string& f : pdfFonts)
        used.push_back(normalizeFamily(f));
    auto isUsed = [&](const std::string& family) {
        std::string n = normalizeFamily(family);
        return std::any_of(used.begin(), used.end(), [&](const std::string& u) { return sameFamily(u, n); });
    };
    std::vector<std::string> warnings;
    for (const std::string& family : requested) {
        if (isUsed(family))
            continue;
        std::string substitute = substituteFamily(family);
        if (substitute.empty() || sameFamily(normalizeFamily(substitute), normalizeFamily(family)))
            continue;
        if (isUsed(substitute))
            warnings.push_back("font_substituted|" + family + " -> " + substitute);
    }
    return warnings;
}

void writeXlsx(const std::string& zipPath, const std::vector<TextPage>& pages, bool onePerPage)
{
    std::vector<std::vector<const TextPage*>> sheets;
    if (onePerPage) {
        for (const TextPage& p : pages)
            sheets.push_back({&p});
    } else {
        std::vector<const TextPage*> all;
        for (const TextPage& p : pages)
            all.push_back(&p);
        sheets.push_back(all);
    }
    if (sheets.empty())
        sheets.push_back({});
    std::map<std::string, std::string> parts;
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 0; i < sheets.size(); i++) {
        std::string n = std::to_string(i + 1);
        std::string name = onePerPage ? "Page " + n : "Text";
        parts["xl/worksheets/sheet" + n + ".xml"] = sheetXml(sheets[i]);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet name=\"" + name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    types += "</Types>";
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    parts["[Content_Types].xml"] = types;
    parts["xl/workbook.xml"] = workbook;
    parts["xl/_rels/workbook.xml.rels"] = rels;
    parts["_rels/.rels"] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    writePackage(zipPath, parts);
}

} // namespace orvel::engine
