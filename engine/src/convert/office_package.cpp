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

// Values within this many points of each other are one rule's place.
constexpr double kRuleSlack = 2.0;

// Sorted places with those within kRuleSlack of the one before merged.
std::vector<double> distinctPlaces(std::vector<double> places)
{
    std::sort(places.begin(), places.end());
    std::vector<double> out;
    for (double p : places)
        if (out.empty() || p - out.back() > kRuleSlack)
            out.push_back(p);
    return out;
}

// A table the page rules: the places of its rules across (ys) and down
// (xs), whether a rule runs along each side of each of its grid's cells,
// and where each ruled cell lies in the sheet.
struct RuledTable {
    std::vector<double> xs, ys;
    // across[r][c]: a rule runs along the top of grid cell (r, c), r up to
    // ys.size() - 1; down[r][c]: along its left, c up to xs.size() - 1.
    std::vector<std::vector<bool>> across, down;
    // The grid cell each grid cell's ruled cell starts at.
    std::vector<std::vector<std::pair<int, int>>> owner;

    bool holds(double x, double y) const { return x > xs.front() && x < xs.back() && y > ys.front() && y < ys.back(); }
    std::pair<int, int> gridCell(double x, double y) const
    {
        const int c = static_cast<int>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
        const int r = static_cast<int>(std::upper_bound(ys.begin(), ys.end(), y) - ys.begin()) - 1;
        return {std::clamp(r, 0, static_cast<int>(ys.size()) - 2), std::clamp(c, 0, static_cast<int>(xs.size()) - 2)};
    }
};

bool covers(const Ruling& rule, double along, double at, bool acrossRule)
{
    if (acrossRule)
        return std::abs(rule.y0 - at) <= kRuleSlack && rule.x0 - kRuleSlack <= along && along <= rule.x1 + kRuleSlack;
    return std::abs(rule.x0 - at) <= kRuleSlack && rule.y0 - kRuleSlack <= along && along <= rule.y1 + kRuleSlack;
}

// The tables a page rules: rules across and down that meet, in groups
// that meet each other, with at least two of each kind.
std::vector<RuledTable> ruledTables(const std::vector<Ruling>& rulings)
{
    const size_t n = rulings.size();
    // Beyond this many a page is a drawing rather than a form; each pair is
    // compared.
    if (n < 4 || n > 4000)
        return {};
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; i++)
        group[i] = i;
    auto root = [&](size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    auto acrossRule = [&](size_t i) { return rulings[i].y0 == rulings[i].y1; };
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
            if (acrossRule(i) && !acrossRule(j) && covers(rulings[i], rulings[j].x0, rulings[i].y0, true)
                && covers(rulings[j], rulings[i].y0, rulings[j].x0, false))
                group[root(i)] = root(j);
    std::map<size_t, std::vector<size_t>> groups;
    for (size_t i = 0; i < n; i++)
        groups[root(i)].push_back(i);
    std::vector<RuledTable> tables;
    for (const auto& [key, members] : groups) {
        std::vector<double> xs, ys;
        for (size_t i : members)
            (acrossRule(i) ? ys : xs).push_back(acrossRule(i) ? rulings[i].y0 : rulings[i].x0);
        RuledTable t;
        t.xs = distinctPlaces(xs);
        t.ys = distinctPlaces(ys);
        // Two rows and two columns at least: a frame around a page, or a
        // rule under its heading, is no table.
        if (t.xs.size() < 3 || t.ys.size() < 3)
            continue;
        const size_t rows = t.ys.size() - 1, cols = t.xs.size() - 1;
        t.across.assign(rows + 1, std::vector<bool>(cols, false));
        t.down.assign(rows, std::vector<bool>(cols + 1, false));
        for (size_t i : members) {
            for (size_t r = 0; r <= rows; r++)
                for (size_t c = 0; c < cols; c++)
                    if (acrossRule(i) && covers(rulings[i], (t.xs[c] + t.xs[c + 1]) / 2, t.ys[r], true))
                        t.across[r][c] = true;
            for (size_t r = 0; r < rows; r++)
                for (size_t c = 0; c <= cols; c++)
                    if (!acrossRule(i) && covers(rulings[i], (t.ys[r] + t.ys[r + 1]) / 2, t.xs[c], false))
                        t.down[r][c] = true;
        }
        // A grid cell whose top or left lacks its rule belongs to the ruled
        // cell above or left of it.
        t.owner.assign(rows, std::vector<std::pair<int, int>>(cols));
        for (size_t r = 0; r < rows; r++)
            for (size_t c = 0; c < cols; c++) {
                std::pair<int, int> own{static_cast<int>(r), static_cast<int>(c)};
                if (c > 0 && !t.down[r][c])
                    own = t.owner[r][c - 1];
                else if (r > 0 && !t.across[r][c])
                    own = t.owner[r - 1][c];
                t.owner[r][c] = own;
            }
        tables.push_back(std::move(t));
    }
    return tables;
}

// A cell placed by a table's rules: its sheet row and column, counted on
// the page, and how many rows and columns it spans.
struct RuledCell {
    double y = 0;
    int row = 0, col = 0, rows = 1, cols = 1;
    std::string text;
};

// Rows from the cells' vertical positions, columns from the text columns;
// a ruled table's cells by its rules.
std::string sheetXml(const std::vector<const TextPage*>& pages)
{
    std::vector<std::pair<int, TextCell>> placed;
    std::vector<std::pair<RuledCell, double>> ruled;
    int rowBase = 0;
    for (const TextPage* page : pages) {
        std::vector<RuledTable> tables = ruledTables(page->rulings);
        // Prose the page frames and divides (a box of running text) is no
        // table: a ruled cell holding more pieces of text than a form's
        // longest entry leaves its table to the text columns.
        constexpr int kMostPiecesPerCell = 12;
        std::vector<std::map<std::pair<int, int>, int>> pieces(tables.size());
        std::vector<bool> prose(tables.size(), false);
        for (const TextCell& c : page->cells) {
            const double middle = (c.x + std::max(c.x, c.right)) / 2;
            for (size_t t = 0; t < tables.size(); t++)
                if (tables[t].holds(middle, c.y)) {
                    const auto [r, col] = tables[t].gridCell(middle, c.y);
                    if (++pieces[t][tables[t].owner[r][col]] > kMostPiecesPerCell)
                        prose[t] = true;
                    break;
                }
        }
        for (size_t t = tables.size(); t-- > 0;)
            if (prose[t])
                tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(t));
        std::vector<TextCell> cells;
        std::vector<std::map<std::pair<int, int>, std::string>> held(tables.size());
        for (const TextCell& c : page->cells) {
            const double middle = (c.x + std::max(c.x, c.right)) / 2;
            size_t t = 0;
            while (t < tables.size() && !tables[t].holds(middle, c.y))
                t++;
            if (t == tables.size()) {
                cells.push_back(c);
                continue;
            }
            const auto [r, col] = tables[t].gridCell(middle, c.y);
            std::string& text = held[t][tables[t].owner[r][col]];
            text += text.empty() ? c.text : " " + c.text;
        }
        std::stable_sort(cells.begin(), cells.end(), [](const TextCell& a, const TextCell& b) { return a.y < b.y; });
        // The page's rows, top down: each row of the loose text where it
        // starts, each grid row of a table at its top rule.
        struct Start {
            double y;
            size_t table;
            int index;
        };
        std::vector<Start> starts;
        std::vector<int> rowOfCell;
        double rowY = -1e9;
        for (const TextCell& c : cells) {
            if (c.y - rowY > 3.0) {
                rowY = c.y;
                starts.push_back(Start{c.y, tables.size(), static_cast<int>(starts.size())});
            }
            rowOfCell.push_back(static_cast<int>(starts.size()) - 1);
        }
        for (size_t t = 0; t < tables.size(); t++)
            for (size_t r = 0; r + 1 < tables[t].ys.size(); r++)
                starts.push_back(Start{tables[t].ys[r], t, static_cast<int>(r)});
        std::vector<size_t> order(starts.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return starts[a].y < starts[b].y; });
        std::map<int, int> looseRow;
        std::map<std::pair<size_t, int>, int> tableRow;
        for (size_t k = 0; k < order.size(); k++) {
            const Start& start = starts[order[k]];
            if (start.table == tables.size())
                looseRow[start.index] = static_cast<int>(k);
            else
                tableRow[{start.table, start.index}] = static_cast<int>(k);
        }
        for (size_t i = 0; i < cells.size(); i++)
            placed.emplace_back(rowBase + looseRow[rowOfCell[i]], cells[i]);
        for (size_t t = 0; t < tables.size(); t++) {
            const RuledTable& table = tables[t];
            std::map<std::pair<int, int>, std::pair<int, int>> last;
            for (size_t r = 0; r < table.owner.size(); r++)
                for (size_t c = 0; c < table.owner[r].size(); c++) {
                    auto& end = last[table.owner[r][c]];
                    end.first = std::max(end.first, static_cast<int>(r));
                    end.second = std::max(end.second, static_cast<int>(c));
                }
            for (const auto& [cell, end] : last) {
                RuledCell placedCell;
                placedCell.row = rowBase + tableRow[{t, cell.first}];
                placedCell.rows = tableRow[{t, end.first}] - tableRow[{t, cell.first}] + 1;
                placedCell.col = cell.second;
                placedCell.cols = end.second - cell.second + 1;
                if (auto text = held[t].find(cell); text != held[t].end())
                    placedCell.text = text->second;
                ruled.emplace_back(std::move(placedCell), table.xs.front());
            }
        }
        // A blank row between pages on a shared sheet.
        rowBase += static_cast<int>(starts.size()) + 1;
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
    std::vector<std::string> merged;
    for (const auto& [cell, left] : ruled) {
        const int col = cell.col + columnOf(bands, left);
        if (!cell.text.empty())
            grid[cell.row][col] = cell.text;
        if (cell.rows > 1 || cell.cols > 1)
            merged.push_back(columnName(col) + std::to_string(cell.row + 1) + ":" + columnName(col + cell.cols - 1)
                             + std::to_string(cell.row + cell.rows));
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
    xml += "</sheetData>";
    if (!merged.empty()) {
        xml += "<mergeCells count=\"" + std::to_string(merged.size()) + "\">";
        for (const std::string& ref : merged)
            xml += "<mergeCell ref=\"" + ref + "\"/>";
        xml += "</mergeCells>";
    }
    xml += "</worksheet>";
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
