#include "services/office/conversion_bounds.h"

#include "services/office/office_zip.h"
#include "services/office/spreadsheet_document.h"

#include "zip/zip_archive.h"
#include "zip/zip_error.h"

#include <QFile>

#include <algorithm>
#include <string>
#include <string_view>

namespace orvel {

namespace {

constexpr qint64 gridRows = 1048576;
constexpr qint64 gridColumns = sheetColumnLimit;

struct Tag {
    std::string_view local;
    std::string_view attributes; // between the name and '>'
    bool closing = false;
    bool empty = false; // <name/>
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view localOf(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The next element tag from pos on, skipping comments, CDATA, processing
// instructions and declarations; false at the end or where the text is cut.
bool nextTag(std::string_view xml, size_t& pos, Tag& tag)
{
    while (true) {
        const size_t open = xml.find('<', pos);
        if (open == std::string_view::npos || open + 1 >= xml.size()) {
            return false;
        }
        size_t at = open + 1;
        const std::string_view rest = xml.substr(at);
        std::string_view skipTo;
        if (rest.starts_with("!--")) {
            skipTo = "-->";
        } else if (rest.starts_with("![CDATA[")) {
            skipTo = "]]>";
        } else if (rest.starts_with("?")) {
            skipTo = "?>";
        } else if (rest.starts_with("!")) {
            skipTo = ">";
        }
        if (!skipTo.empty()) {
            const size_t end = xml.find(skipTo, at);
            if (end == std::string_view::npos) {
                return false;
            }
            pos = end + skipTo.size();
            continue;
        }
        tag.closing = xml[at] == '/';
        if (tag.closing) {
            ++at;
        }
        const size_t nameStart = at;
        while (at < xml.size() && !isSpace(xml[at]) && xml[at] != '>' && xml[at] != '/') {
            ++at;
        }
        tag.local = localOf(xml.substr(nameStart, at - nameStart));
        char quote = 0;
        size_t end = at;
        for (; end < xml.size(); ++end) {
            const char c = xml[end];
            if (quote) {
                if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= xml.size()) {
            return false;
        }
        tag.attributes = xml.substr(at, end - at);
        tag.empty = !tag.closing && !tag.attributes.empty() && tag.attributes.back() == '/';
        pos = end + 1;
        if (tag.local.empty()) {
            continue;
        }
        return true;
    }
}

// The value of the attribute with this local name, as written.
std::optional<std::string_view> attribute(const Tag& tag, std::string_view local)
{
    const std::string_view text = tag.attributes;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (isSpace(text[at]) || text[at] == '/')) {
            ++at;
        }
        const size_t nameStart = at;
        while (at < text.size() && text[at] != '=' && !isSpace(text[at])) {
            ++at;
        }
        const std::string_view name = text.substr(nameStart, at - nameStart);
        while (at < text.size() && (isSpace(text[at]) || text[at] == '=')) {
            ++at;
        }
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
            return std::nullopt;
        }
        const char quote = text[at++];
        const size_t valueEnd = text.find(quote, at);
        if (valueEnd == std::string_view::npos) {
            return std::nullopt;
        }
        if (!name.empty() && localOf(name) == local) {
            return text.substr(at, valueEnd - at);
        }
        at = valueEnd + 1;
    }
    return std::nullopt;
}

// A count as written (number-rows-repeated and its kin), 1 when absent or
// unreadable, held to the grid.
qint64 countOf(const Tag& tag, std::string_view local, qint64 most)
{
    const auto text = attribute(tag, local);
    if (!text || text->empty()) {
        return 1;
    }
    qint64 value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') {
            return 1;
        }
        value = std::min(most, value * 10 + (c - '0'));
    }
    return std::max<qint64>(1, value);
}

struct Corner {
    std::optional<qint64> row;    // 0-based
    std::optional<qint64> column; // 0-based
};

// One end of an A1 reference ("$B$7", "B", "7"), held to the grid.
Corner cornerOf(std::string_view text)
{
    Corner corner;
    size_t at = 0;
    qint64 column = 0;
    bool letters = false;
    while (at < text.size() && (text[at] == '$' || (text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z'))) {
        if (text[at] != '$') {
            column = std::min(gridColumns, column * 26 + ((text[at] | 0x20) - 'a' + 1));
            letters = true;
        }
        ++at;
    }
    qint64 row = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        row = std::min(gridRows, row * 10 + (text[at] - '0'));
        digits = true;
    }
    if (letters && column > 0) {
        corner.column = column - 1;
    }
    if (digits && row > 0) {
        corner.row = row - 1;
    }
    return corner;
}

struct Extent {
    qint64 lastRow = -1;
    qint64 lastColumn = -1;

    void reach(qint64 row, qint64 column)
    {
        lastRow = std::clamp(row, lastRow, gridRows - 1);
        lastColumn = std::clamp(column, lastColumn, gridColumns - 1);
    }
    // Both ends of a range reference ("A1:XFD1048576", "C3").
    void reachRange(std::string_view ref)
    {
        size_t start = 0;
        while (start <= ref.size()) {
            const size_t colon = std::min(ref.find(':', start), ref.size());
            const Corner corner = cornerOf(ref.substr(start, colon - start));
            if (corner.row && corner.column) {
                reach(*corner.row, *corner.column);
            }
            start = colon + 1;
        }
    }
    qint64 area() const { return lastRow < 0 || lastColumn < 0 ? 0 : (lastRow + 1) * (lastColumn + 1); }
};

// One XLSX worksheet: its declared dimension, every cell with content (an
// empty <c/> holds only a style) and every merge.
qint64 worksheetArea(std::string_view xml)
{
    Extent extent;
    qint64 row = -1;
    qint64 column = -1;
    size_t pos = 0;
    Tag tag;
    while (nextTag(xml, pos, tag)) {
        if (tag.closing) {
            continue;
        }
        if (tag.local == "row") {
            const auto r = attribute(tag, "r");
            const Corner corner = r ? cornerOf(*r) : Corner{};
            row = corner.row ? *corner.row : std::min(gridRows - 1, row + 1);
            column = -1;
        } else if (tag.local == "c") {
            const auto r = attribute(tag, "r");
            const Corner corner = r ? cornerOf(*r) : Corner{};
            if (corner.row) {
                row = *corner.row;
            }
            column = corner.column ? *corner.column : std::min(gridColumns - 1, column + 1);
            if (!tag.empty) {
                extent.reach(std::max<qint64>(row, 0), column);
            }
        } else if (tag.local == "dimension" || tag.local == "mergeCell") {
            if (const auto ref = attribute(tag, "ref")) {
                extent.reachRange(*ref);
            }
        }
    }
    return extent.area();
}

// An ODF content part: each top-level table's block to its furthest cell
// with content or span (repeated rows and cells counted), summed, and how
// deeply tables nest.
void odfClaims(std::string_view xml, PackageClaims& claims)
{
    int depth = 0;
    Extent extent;
    qint64 row = 0;
    qint64 rowRepeat = 1;
    qint64 column = 0;
    size_t pos = 0;
    Tag tag;
    while (nextTag(xml, pos, tag)) {
        if (tag.local == "table") {
            if (tag.closing) {
                depth = std::max(0, depth - 1);
                if (depth == 0) {
                    claims.area += extent.area();
                }
            } else if (!tag.empty) {
                if (++depth == 1) {
                    extent = Extent();
                    row = 0;
                }
                claims.tableNesting = std::max(claims.tableNesting, depth);
            }
            continue;
        }
        if (depth != 1) {
            continue;
        }
        if (tag.local == "table-row") {
            if (tag.closing) {
                row = std::min(gridRows, row + rowRepeat);
            } else {
                rowRepeat = countOf(tag, "number-rows-repeated", gridRows);
                column = 0;
                if (tag.empty) {
                    row = std::min(gridRows, row + rowRepeat);
                }
            }
        } else if (!tag.closing && (tag.local == "table-cell" || tag.local == "covered-table-cell")) {
            const qint64 repeat = countOf(tag, "number-columns-repeated", gridColumns);
            const qint64 spanColumns = countOf(tag, "number-columns-spanned", gridColumns);
            const qint64 spanRows = countOf(tag, "number-rows-spanned", gridRows);
            if (!tag.empty) {
                extent.reach(row + rowRepeat - 1, column + repeat - 1);
            }
            if (spanColumns > 1 || spanRows > 1) {
                extent.reach(row + rowRepeat - 1 + spanRows - 1, column + spanColumns - 1);
            }
            column = std::min(gridColumns, column + repeat);
        }
    }
    if (depth > 0) {
        claims.area += extent.area(); // cut inside a table
    }
}

// How deeply <w:tbl> nest in a WordprocessingML part.
int docxNesting(std::string_view xml)
{
    int depth = 0;
    int deepest = 0;
    size_t pos = 0;
    Tag tag;
    while (nextTag(xml, pos, tag)) {
        if (tag.local != "tbl" || tag.empty) {
            continue;
        }
        depth = tag.closing ? std::max(0, depth - 1) : depth + 1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

bool isXmlUnder(const std::string& name, std::string_view folder)
{
    return name.starts_with(folder) && name.ends_with(".xml") && name.find("/_rels/") == std::string::npos;
}

} // namespace

std::optional<PackageClaims> packageClaims(const QString& path)
{
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(ZipArchive::fromFile(QFile::encodeName(path).toStdString()));
    } catch (const ZipError&) {
        return std::nullopt;
    }
    PackageClaims claims;
    qint64 inflated = 0;
    const std::uint64_t count = archive->entryCount();
    for (std::uint64_t index = 0; index < count && !claims.unreadablePart; ++index) {
        const std::optional<std::string> name = archive->name(index);
        if (!name) {
            continue;
        }
        // Worksheets are wherever the workbook's relationships put them.
        const bool workbookPart = isXmlUnder(*name, "xl/");
        const bool wordPart = isXmlUnder(*name, "word/");
        const bool odfPart = *name == "content.xml" || *name == "styles.xml";
        if (!workbookPart && !wordPart && !odfPart) {
            continue;
        }
        std::string bytes;
        try {
            bytes = archive->read(index, std::uint64_t(conversionBounds::partBytes));
        } catch (const ZipError& error) {
            if (error.reason() == ZipError::Reason::overLimit) {
                claims.unreadablePart = QString::fromStdString(*name);
            }
            continue; // a part libzip cannot inflate is no claim
        }
        inflated += qint64(bytes.size());
        if (inflated > officeLimits::packageBytes) {
            claims.unreadablePart = QString::fromStdString(*name);
            break;
        }
        if (workbookPart) {
            if (bytes.find("sheetData") != std::string::npos) {
                claims.area += worksheetArea(bytes);
            }
        } else if (wordPart) {
            claims.tableNesting = std::max(claims.tableNesting, docxNesting(bytes));
        } else {
            odfClaims(bytes, claims);
        }
    }
    return claims;
}

std::optional<QString> overConversionBounds(const QString& path)
{
    const std::optional<PackageClaims> claims = packageClaims(path);
    if (!claims) {
        return std::nullopt;
    }
    if (claims->unreadablePart) {
        return QStringLiteral("the part %1 inflates to more than the %2 bytes a conversion for viewing measures")
            .arg(*claims->unreadablePart)
            .arg(conversionBounds::partBytes);
    }
    if (claims->area > sheetLimits::convertedArea) {
        return QStringLiteral("the sheets claim %1 cells with values, merges or their declared size, more than the %2 a "
                              "conversion for viewing or printing lays out")
            .arg(claims->area)
            .arg(sheetLimits::convertedArea);
    }
    if (claims->tableNesting > conversionBounds::tableNesting) {
        return QStringLiteral("tables nest %1 deep, more than the %2 a conversion for viewing or printing lays out")
            .arg(claims->tableNesting)
            .arg(conversionBounds::tableNesting);
    }
    return std::nullopt;
}

} // namespace orvel
