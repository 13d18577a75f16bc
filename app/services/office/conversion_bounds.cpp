/*
 * Estimates how much layout work an office package asks for by scanning its XML, so that a
 * conversion can be turned down with a reason before it starts. The path goes from the ZIP archive
 * to a reader that chooses parts, inflates them under a byte limit and hands each text to a
 * scanner for worksheets, ODF content or nested tables. The scanners share one forward-only tag
 * reader and do not build a tree. Their results gather in a single claims object: areas add up,
 * nesting keeps the deepest value. Once a part goes over a byte limit its name is recorded and no
 * further part is read, so the other claims are then partial.
 */
#include "services/office/conversion_bounds.h"

#include "services/office/office_zip.h"
#include "services/office/spreadsheet_document.h"

#include "zip/zip_archive.h"
#include "zip/zip_error.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

namespace {

// Caps for the positions and counts read from the XML. A 0-based row therefore ends at 1048575.
constexpr qint64 gridRows = 1048576;
constexpr qint64 gridColumns = sheetColumnLimit;

// Both views point into the XML text given to nextTag, so a Tag must not outlive that text.
struct Tag {
    std::string_view local;
    std::string_view attributes; // between the name and '>'
    bool closing = false;
    bool empty = false; // <name/>
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view localOf(std::string_view name)
{
    // Prefixes are dropped because a document may bind any prefix to a namespace: "w:tbl" and
    // "tbl" both give "tbl".
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The next element tag from pos on, skipping comments, CDATA, processing
// instructions and declarations; false at the end or where the text is cut.
bool nextTag(std::string_view xml, size_t& pos, Tag& tag)
{
    // pos moves past whatever was consumed on each round, so repeated calls walk the text once
    // from front to back.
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
        // Markup inside a comment or CDATA section must not count as elements. One that is never
        // closed ends the scan, since nothing after it can be told apart from its content.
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
        // A '>' inside a quoted value does not end the tag, so the search for the end keeps track
        // of the open quote. An apostrophe within double quotes is plain text, and the other way
        // round.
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
        // The name stops at '/', so the slash of a self-closing tag stays at the end of the
        // attributes: "<v/>" leaves "/" and '<row r="1"/>' leaves ' r="1"/'.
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
        // Skipping '/' keeps the slash of a self-closing tag from being taken for an attribute
        // name.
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
        // A value without quotes ends the search, so attributes after it are not found either.
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
            return std::nullopt;
        }
        const char quote = text[at++];
        const size_t valueEnd = text.find(quote, at);
        if (valueEnd == std::string_view::npos) {
            return std::nullopt;
        }
        // Names are compared without their prefix, and the first match wins.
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
            // One character that is not a digit, a sign or a space included, makes the whole count
            // 1.
            return 1;
        }
        // Capping at each digit, not at the end, keeps a long run of digits from overflowing: with
        // most at 1048576, "99999999999" reaches the cap at the seventh digit and stays there.
        value = std::min(most, value * 10 + (c - '0'));
    }
    // A written "0" counts as 1, so a repeat moves the position on by at least one.
    return std::max<qint64>(1, value);
}

// Either half may be missing: "B" names only a column and "7" only a row.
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
            // Letters are base 26 digits running from 1 to 26, and | 0x20 folds capitals to small
            // letters. "AB" gives 1, then 1 * 26 + 2 = 28, which is stored as 0-based column 27.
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
    // Rows are written from 1, so "7" becomes 6, and a row of 0 counts as no row at all.
    if (digits && row > 0) {
        corner.row = row - 1;
    }
    return corner;
}

// The furthest filled position of one sheet or table, with -1 meaning nothing reached yet. The
// block is measured from the first cell of the grid, so a single value far out claims everything
// before it.
struct Extent {
    qint64 lastRow = -1;
    qint64 lastColumn = -1;

    void reach(qint64 row, qint64 column)
    {
        // The current value is the lower bound, so an extent only grows, and the upper bound keeps
        // positions past the grid on its last row or column.
        lastRow = std::clamp(row, lastRow, gridRows - 1);
        lastColumn = std::clamp(column, lastColumn, gridColumns - 1);
    }
    // Both ends of a range reference ("A1:XFD1048576", "C3").
    void reachRange(std::string_view ref)
    {
        size_t start = 0;
        // The <= lets the last end through: for "A1:C3" start is 0, then 3, then 6, which is past
        // the size of 5 and stops the loop.
        while (start <= ref.size()) {
            const size_t colon = std::min(ref.find(':', start), ref.size());
            const Corner corner = cornerOf(ref.substr(start, colon - start));
            // An end that lacks its row or its column, as in "B:B", is passed over.
            if (corner.row && corner.column) {
                reach(*corner.row, *corner.column);
            }
            start = colon + 1;
        }
    }
    // Indexes are 0-based, hence the + 1: reaching only C3 gives (2 + 1) * (2 + 1) = 9 cells.
    qint64 area() const { return lastRow < 0 || lastColumn < 0 ? 0 : (lastRow + 1) * (lastColumn + 1); }
};

// One XLSX worksheet: every cell that holds a value, a formula or inline
// text, and every merge. Its declared dimension is not counted: the suite
// lays out what is filled, and a real workbook may declare the whole grid.
qint64 worksheetArea(std::string_view xml)
{
    Extent extent;
    // Both start one before the first position, so a row or cell without a reference lands on
    // index 0 when 1 is added.
    qint64 row = -1;
    qint64 column = -1;
    bool inCell = false;
    size_t pos = 0;
    Tag tag;
    while (nextTag(xml, pos, tag)) {
        if (tag.closing) {
            if (tag.local == "c") {
                inCell = false;
            }
            continue;
        }
        if (tag.local == "row") {
            const auto r = attribute(tag, "r");
            const Corner corner = r ? cornerOf(*r) : Corner{};
            // The r attribute may be left out, in which case the row follows the previous one. The
            // same holds for the column of a cell below.
            row = corner.row ? *corner.row : std::min(gridRows - 1, row + 1);
            column = -1;
            inCell = false;
        } else if (tag.local == "c") {
            const auto r = attribute(tag, "r");
            const Corner corner = r ? cornerOf(*r) : Corner{};
            // A full reference on the cell, such as "C5", overrides the row taken from the
            // enclosing element, and cells after it without a reference carry on from there.
            if (corner.row) {
                row = *corner.row;
            }
            column = corner.column ? *corner.column : std::min(gridColumns - 1, column + 1);
            // A self-closing cell carries at most a style, so it moves the column on but claims
            // nothing.
            inCell = !tag.empty;
        } else if (inCell && (tag.local == "v" || tag.local == "f" || tag.local == "is")) {
            // The maximum covers a cell that stands before any row, where row is still -1.
            // Clearing inCell afterwards makes a cell with both a formula and a value count once.
            extent.reach(std::max<qint64>(row, 0), column);
            inCell = false;
        } else if (tag.local == "mergeCell") {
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
    // Counts the tables open at this point. Rows and cells are followed only at depth 1, so a
    // nested table adds to the nesting but leaves the position in the outer table untouched.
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
                    // The outermost table has just closed, so its extent is final and joins the
                    // sum.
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
                // The row advances only at its closing tag, since its cells need the index it
                // starts at. A self-closing row has no closing tag and advances at once below.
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
            // Blank cells are often written as one self-closing cell with a huge repeat that fills
            // up the sheet. They only move the column on, while a cell with content reaches its
            // last repetition: at row 0 repeated 3 times and column 1 repeated twice, that is row
            // 2, column 2.
            if (!tag.empty) {
                extent.reach(row + rowRepeat - 1, column + repeat - 1);
            }
            if (spanColumns > 1 || spanRows > 1) {
                // A span claims its block even when the cell is blank. The rows are counted from
                // the last repetition of the row: row 0, not repeated, with 3 rows spanned reaches
                // row 2.
                extent.reach(row + rowRepeat - 1 + spanRows - 1, column + spanColumns - 1);
            }
            column = std::min(gridColumns, column + repeat);
        }
    }
    if (depth > 0) {
        // A text that ends early never reaches the closing tag that adds the extent, so what was
        // seen so far is added here.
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
        // A self-closing table has no closing tag to undo it, so counting it would leave the depth
        // one too high for the rest of the part.
        if (tag.local != "tbl" || tag.empty) {
            continue;
        }
        // A stray closing tag is held at 0, as a negative depth would hide the nesting that
        // follows.
        depth = tag.closing ? std::max(0, depth - 1) : depth + 1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A part name as the suite compares it: without case, leading "/", "." and
// ".." steps resolved, %XX decoded.
std::string normalizedPart(std::string_view name)
{
    std::string decoded;
    for (size_t at = 0; at < name.size(); ++at) {
        // Decoding comes before the split into steps, so an escaped dot takes part in "." and ".."
        // as well. A '%' without two hex digits after it stays as written.
        if (name[at] == '%' && at + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[at + 1])) != 0
            && std::isxdigit(static_cast<unsigned char>(name[at + 2])) != 0) {
            decoded += char(std::stoi(std::string(name.substr(at + 1, 2)), nullptr, 16));
            at += 2;
        } else {
            decoded += name[at] == '\\' ? '/' : name[at];
        }
    }
    std::vector<std::string> steps;
    size_t start = 0;
    while (start <= decoded.size()) {
        const size_t slash = std::min(decoded.find('/', start), decoded.size());
        const std::string step = decoded.substr(start, slash - start);
        if (step == "..") {
            // A ".." at the top has nothing to remove and is dropped. In full,
            // "/xl/./worksheets/../Sheet%31.xml" becomes "xl/sheet1.xml".
            if (!steps.empty()) {
                steps.pop_back();
            }
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& step : steps) {
        out += (out.empty() ? "" : "/") + step;
    }
    return lowered(out);
}

// The trailing slash is kept, so callers can append a name directly: "xl/workbook.xml" gives
// "xl/", and a part at the top gives an empty string.
std::string folderOf(const std::string& part)
{
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The targets of a relationships part that lie inside the package,
// resolved against the folder of the part they belong to.
std::vector<std::string> relationshipTargets(std::string_view xml, const std::string& folder)
{
    std::vector<std::string> targets;
    size_t pos = 0;
    Tag tag;
    while (nextTag(xml, pos, tag)) {
        if (tag.closing || tag.local != "Relationship") {
            continue;
        }
        const auto mode = attribute(tag, "TargetMode");
        const auto target = attribute(tag, "Target");
        // An external target, such as a web link, is no part of the archive and has nothing to
        // measure.
        if (!target || (mode && lowered(*mode) == "external")) {
            continue;
        }
        // A target with a leading slash counts from the package root, any other from the folder:
        // "../customXml/item1.xml" in "xl/" becomes "customxml/item1.xml".
        targets.push_back(normalizedPart(target->starts_with("/") ? *target : folder + std::string(*target)));
    }
    return targets;
}

// The relationships part of a part: "a/b.xml" has "a/_rels/b.xml.rels", the
// package itself ("") has "_rels/.rels".
std::string relationshipsOf(const std::string& part)
{
    const std::string folder = folderOf(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

// Picks the parts of one archive and collects their claims. It keeps a reference to the archive,
// which must outlive it.
class ClaimReader {
public:
    explicit ClaimReader(const ZipArchive& archive) : _archive(archive)
    {
        const std::uint64_t count = archive.entryCount();
        for (std::uint64_t index = 0; index < count; ++index) {
            if (const std::optional<std::string> name = archive.name(index)) {
                // Several entries may normalise to the same part name. All their indexes are kept,
                // so each of them is measured whichever one a consumer would open.
                _byPart[normalizedPart(*name)].push_back(index);
                _names.push_back({index, *name});
            }
        }
    }

    // The ODF pass has to come first: an entry is measured once, by the pass that gets to it
    // first, and the passes after it would look at content.xml only for sheet data and nested tbl
    // elements.
    PackageClaims read()
    {
        // ODF content, also of the objects the package holds in folders.
        for (const auto& [index, name] : _names) {
            const std::string part = normalizedPart(name);
            if (!_claims.unreadablePart
                && (part == "content.xml" || part == "styles.xml" || part.ends_with("/content.xml"))) {
                measureOdf(index, name);
            }
        }
        if (_byPart.count("_rels/.rels")) {
            followRelationships();
        } else {
            // No relationships to follow: every XML part may be one.
            for (const auto& [index, name] : _names) {
                if (!_claims.unreadablePart && lowered(name).ends_with(".xml")) {
                    measure(index, name);
                }
            }
        }
        return _claims;
    }

private:
    // From the package's relationships to every part they reach, as the
    // suite opens them: each part once, whatever its name or folder.
    void followRelationships()
    {
        // The empty name stands for the package itself, whose relationships are the starting
        // point. It has no bytes of its own to measure.
        std::vector<std::string> queue{""};
        std::set<std::string> seen{""};
        while (!queue.empty() && !_claims.unreadablePart) {
            const std::string part = queue.back();
            // Parts are taken from the back, so the walk goes depth first. The order does not
            // change the sums, only which part is named when a limit is passed.
            queue.pop_back();
            if (!part.empty()) {
                for (const std::uint64_t index : indexesOf(part)) {
                    measure(index, part);
                }
            }
            const std::vector<std::uint64_t> rels = indexesOf(relationshipsOf(part));
            for (const std::uint64_t index : rels) {
                // Relationships parts go through bytesOf too, so they count towards the package's
                // inflated total.
                const std::optional<std::string> bytes = bytesOf(index, relationshipsOf(part));
                if (!bytes) {
                    continue;
                }
                for (const std::string& target : relationshipTargets(*bytes, folderOf(part))) {
                    // A name is marked when it is queued, not when it is read, so parts that refer
                    // to each other cannot keep the loop running.
                    if (seen.insert(target).second) {
                        queue.push_back(target);
                    }
                }
            }
        }
    }

    std::vector<std::uint64_t> indexesOf(const std::string& part) const
    {
        const auto found = _byPart.find(part);
        // A target that names no entry gives an empty list, and the walk passes over it.
        return found == _byPart.end() ? std::vector<std::uint64_t>{} : found->second;
    }

    std::optional<std::string> bytesOf(std::uint64_t index, const std::string& name)
    {
        // After the first part over a limit nothing more is inflated, which also keeps that part's
        // name from being replaced by a later one.
        if (_claims.unreadablePart) {
            return std::nullopt;
        }
        std::string bytes;
        try {
            // The limit is passed into the read itself, and going over it comes back as an
            // overLimit error.
            bytes = _archive.read(index, std::uint64_t(conversionBounds::partBytes));
        } catch (const ZipError& error) {
            if (error.reason() == ZipError::Reason::overLimit) {
                _claims.unreadablePart = QString::fromStdString(name);
            }
            return std::nullopt; // a part libzip cannot inflate is no claim
        }
        _inflated += qint64(bytes.size());
        // The second limit is on the sum of all parts read so far, since many parts that each fit
        // could still add up to a great deal.
        if (_inflated > officeLimits::packageBytes) {
            _claims.unreadablePart = QString::fromStdString(name);
            return std::nullopt;
        }
        return bytes;
    }

    // A part by what it holds: sheet data is a worksheet, tables nest.
    void measure(std::uint64_t index, const std::string& name)
    {
        // Keyed by entry index, not by name, so entries that share a name are each measured, but
        // none twice.
        if (!_measured.insert(index).second) {
            return;
        }
        const std::optional<std::string> bytes = bytesOf(index, name);
        if (!bytes) {
            return;
        }
        // The content decides, not the part's name or declared type. A part that mentions the word
        // but has no filled cells or merges adds 0.
        if (bytes->find("sheetData") != std::string::npos) {
            _claims.area += worksheetArea(*bytes);
        }
        _claims.tableNesting = std::max(_claims.tableNesting, docxNesting(*bytes));
    }

    void measureOdf(std::uint64_t index, const std::string& name)
    {
        if (_measured.count(index)) {
            return;
        }
        _measured.insert(index);
        if (const std::optional<std::string> bytes = bytesOf(index, name)) {
            odfClaims(*bytes, _claims);
        }
    }

    const ZipArchive& _archive;
    std::map<std::string, std::vector<std::uint64_t>> _byPart;
    std::vector<std::pair<std::uint64_t, std::string>> _names;
    std::set<std::uint64_t> _measured;
    qint64 _inflated = 0;
    PackageClaims _claims;
};

} // namespace

// No value means that the archive could not be opened, which differs from claims of zero for a
// package with nothing to count.
std::optional<PackageClaims> packageClaims(const QString& path)
{
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(ZipArchive::fromFile(QFile::encodeName(path).toStdString()));
    } catch (const ZipError&) {
        return std::nullopt;
    }
    return ClaimReader(*archive).read();
}

// Gives the reason a conversion should be turned down. No value means either that the claims are
// within bounds or that the file could not be opened as an archive, so a caller cannot tell these
// two apart from the result.
std::optional<QString> overConversionBounds(const QString& path)
{
    const std::optional<PackageClaims> claims = packageClaims(path);
    if (!claims) {
        return std::nullopt;
    }
    // Checked first because reading stopped at that part, so the area and nesting below may be too
    // low to judge by.
    if (claims->unreadablePart) {
        return QStringLiteral("the part %1 inflates to more than the %2 bytes a conversion for viewing measures")
            .arg(*claims->unreadablePart)
            .arg(conversionBounds::partBytes);
    }
    // The limits themselves are still allowed: only a claim above them gives a reason, and the
    // area is reported before the nesting when both are over.
    if (claims->area > sheetLimits::convertedArea) {
        return QStringLiteral("the sheets claim %1 cells with values, formulas or merges, more than the %2 a "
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
