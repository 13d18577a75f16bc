#include "convert/docx_pages.h"

#include "convert/external_tool.h"
#include "convert/office_package.h"
#include "convert/xml_tree.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <locale>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <vector>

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

constexpr double kEmuPerPoint = 12700;

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == 0xA0;
}

// The code points of UTF-8 text other than spaces; a broken sequence reads
// as U+FFFD, which no glyph matches.
std::vector<int> visibleCodePoints(const std::string& text)
{
    std::vector<int> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        int c = length == 1 ? b : length == 2 ? b & 31 : length == 3 ? b & 15 : b & 7;
        bool whole = length > 0 && i + length <= text.size();
        for (int k = 1; whole && k < length; k++) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next >> 6) == 2;
            c = (c << 6) | (next & 63);
        }
        if (!whole) {
            c = 0xFFFD;
            i++;
        } else {
            i += length;
        }
        if (!isSpace(c))
            out.push_back(c);
    }
    return out;
}

double middleOf(const PageGlyph* g)
{
    return (g->y0 + g->y1) / 2;
}

// Where the page draws the text wanted in the band from top to bottom, its
// first character at left: the right edge of its last character; none when
// the page's characters there are not that text. byMiddle holds the page's
// glyphs in the order of their height on the page.
std::optional<double> drawnRight(const std::vector<const PageGlyph*>& byMiddle, double left, double top, double bottom,
                                 const std::vector<int>& wanted)
{
    if (wanted.empty())
        return std::nullopt;
    auto from = std::lower_bound(byMiddle.begin(), byMiddle.end(), top,
                                 [](const PageGlyph* g, double y) { return middleOf(g) < y; });
    auto to =
        std::upper_bound(from, byMiddle.end(), bottom, [](double y, const PageGlyph* g) { return y < middleOf(g); });
    // Lines in the order of where they start, each in the page's reading
    // order: the parts of a ligature share one place.
    std::vector<const PageGlyph*> band(from, to);
    std::map<int, double> lineStart;
    for (const PageGlyph* g : band) {
        auto [at, fresh] = lineStart.emplace(g->line, g->x0);
        if (!fresh)
            at->second = std::min(at->second, g->x0);
    }
    // The glyphs are one vector in reading order, so their addresses are it.
    std::sort(band.begin(), band.end(), [&](const PageGlyph* a, const PageGlyph* b) {
        const double sa = lineStart[a->line], sb = lineStart[b->line];
        if (sa != sb)
            return sa < sb;
        return a->line != b->line ? a->line < b->line : std::less<const PageGlyph*>()(a, b);
    });
    const double tolerance = std::max(2.0, (bottom - top) / 2);
    std::optional<double> best;
    double bestOffset = tolerance;
    for (size_t i = 0; i + wanted.size() <= band.size(); i++) {
        const double offset = std::abs(band[i]->x0 - left);
        if (offset > bestOffset)
            continue;
        size_t n = 0;
        double right = band[i]->x1;
        while (n < wanted.size() && band[i + n]->c == wanted[n])
            right = std::max(right, band[i + n++]->x1);
        if (n == wanted.size()) {
            best = right;
            bestOffset = offset;
        }
    }
    return best;
}

pugi::xml_node firstBelow(pugi::xml_node root, const char* name)
{
    pugi::xml_node found;
    forEachNode(root, [&](const pugi::xml_node& n) {
        if (!found && n != root && std::string(n.name()) == name)
            found = n;
    });
    return found;
}

double pointsOf(const pugi::xml_node& emu)
{
    return emu.text().as_double() / kEmuPerPoint;
}

// A VML style with its width set to points.
std::string widthSet(const std::string& style, double points)
{
    const std::string key = ";width:";
    const size_t at = style.find(key);
    if (at == std::string::npos)
        return style;
    const size_t end = std::min(style.find(';', at + 1), style.size());
    std::ostringstream width;
    width.imbue(std::locale::classic());
    width << std::lround(points * 10) / 10.0 << "pt";
    return style.substr(0, at + key.size()) + width.str() + style.substr(end);
}

// A text box of an imported page, in points from the page's top left, with
// the width the page drew its text at when the page's glyphs tell.
struct TextBox {
    pugi::xml_node node;
    pugi::xml_node extent;
    pugi::xml_node xfrm;
    double left = 0, top = 0, width = 0, height = 0;
    std::optional<double> drawn;
    bool leftAligned = true;
};

// The page-placed, upright boxes below node that hold one paragraph of text.
std::vector<TextBox> textBoxes(pugi::xml_node node, const std::vector<const PageGlyph*>& byMiddle)
{
    std::vector<pugi::xml_node> found;
    forEachNode(node, [&](const pugi::xml_node& n) {
        if (std::string(n.name()) == "mc:AlternateContent")
            found.push_back(n);
    });
    std::vector<TextBox> boxes;
    for (pugi::xml_node n : found) {
        TextBox box;
        box.node = n;
        pugi::xml_node anchor = firstBelow(n.child("mc:Choice"), "wp:anchor");
        pugi::xml_node text = firstBelow(anchor, "w:txbxContent");
        box.xfrm = firstBelow(anchor, "a:xfrm");
        box.extent = anchor.child("wp:extent");
        pugi::xml_node h = anchor.child("wp:positionH"), v = anchor.child("wp:positionV");
        if (!text || !box.extent || std::string(h.attribute("relativeFrom").value()) != "page"
            || std::string(v.attribute("relativeFrom").value()) != "page" || (box.xfrm && box.xfrm.attribute("rot")))
            continue;
        int paragraphs = 0;
        std::string content;
        forEachNode(text, [&](const pugi::xml_node& t) {
            const std::string name = t.name();
            if (name == "w:p") {
                paragraphs++;
            } else if (name == "w:t") {
                content += t.child_value();
            } else if (name == "w:jc") {
                const std::string to = t.attribute("w:val").value();
                box.leftAligned = to == "left" || to == "start" || to == "both";
            }
        });
        if (paragraphs != 1)
            continue;
        box.left = pointsOf(h.child("wp:posOffset"));
        box.top = pointsOf(v.child("wp:posOffset"));
        box.width = box.extent.attribute("cx").as_double() / kEmuPerPoint;
        box.height = box.extent.attribute("cy").as_double() / kEmuPerPoint;
        if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.width)
            || !std::isfinite(box.height) || box.width <= 0 || box.height <= 0)
            continue;
        const std::optional<double> right =
            drawnRight(byMiddle, box.left, box.top, box.top + box.height, visibleCodePoints(content));
        if (right && *right > box.left)
            box.drawn = *right - box.left;
        boxes.push_back(box);
    }
    return boxes;
}

// Whether the text of box, as wide as the box, would leave the page or run
// into a box that the page draws after it on the same line.
bool crowded(const TextBox& box, const std::vector<TextBox>& boxes, double pageWidth)
{
    const double end = box.left + box.width;
    if (end > pageWidth)
        return true;
    for (const TextBox& other : boxes) {
        const double shared = std::min(box.top + box.height, other.top + other.height) - std::max(box.top, other.top);
        if (&other != &box && shared > std::min(box.height, other.height) / 2 && other.left < end
            && other.left >= box.left + *box.drawn - 1)
            return true;
    }
    return false;
}

// The office suite sizes each text box of an imported page for its text in
// the font it has. Where the PDF's font is not on this machine, a wider
// substitute makes the text run past the page's edge or into the next box
// on its line, or wrap its last word onto a line the box has no height to
// show. Such a box is widened, which shows nothing of it, so no word wraps;
// where its text would leave the page or meet the next box, its characters
// are also narrowed to the width the page drew the text at. Boxes whose
// text the page's glyphs do not match where the box stands, and boxes the
// suite measured no wider than the page drew them, stay as they are.
void fitTextBoxes(pugi::xml_node node, const DocxPage& page)
{
    if (page.glyphs.empty())
        return;
    std::vector<const PageGlyph*> byMiddle;
    for (const PageGlyph& g : page.glyphs)
        if (std::isfinite(middleOf(&g)) && std::isfinite(g.x0) && std::isfinite(g.x1))
            byMiddle.push_back(&g);
    std::sort(byMiddle.begin(), byMiddle.end(),
              [](const PageGlyph* a, const PageGlyph* b) { return middleOf(a) < middleOf(b); });
    const std::vector<TextBox> boxes = textBoxes(node, byMiddle);
    const double pageWidth = page.width > 1 ? page.width : 612;
    for (const TextBox& box : boxes) {
        if (!box.drawn || !box.leftAligned || box.width <= *box.drawn * 1.02)
            continue;
        double shown = box.width;
        if (crowded(box, boxes, pageWidth)) {
            const int scale = std::clamp(static_cast<int>(100 * *box.drawn / box.width), 1, 100);
            std::vector<pugi::xml_node> runs;
            forEachNode(box.node, [&](const pugi::xml_node& n) {
                if (std::string(n.name()) == "w:r")
                    runs.push_back(n);
            });
            for (pugi::xml_node run : runs) {
                pugi::xml_node props = run.child("w:rPr");
                if (!props)
                    props = run.prepend_child("w:rPr");
                if (pugi::xml_node old = props.child("w:w"))
                    removeNode(old);
                props.append_child("w:w").append_attribute("w:val") = scale;
            }
            shown = *box.drawn;
        }
        const double roomy = std::max(box.width, shown * 1.1);
        const long emu = std::lround(roomy * kEmuPerPoint);
        box.extent.attribute("cx").set_value(emu);
        if (pugi::xml_node ext = box.xfrm.child("a:ext"))
            ext.attribute("cx").set_value(emu);
        if (pugi::xml_node shape = firstBelow(box.node.child("mc:Fallback"), "v:shape"))
            shape.attribute("style").set_value(widthSet(shape.attribute("style").value(), roomy).c_str());
    }
}

// The property children of a paragraph that follow its spacing and indents.
bool followsIndents(const std::string& name)
{
    static const std::set<std::string> after{"w:contextualSpacing",
                                             "w:mirrorIndents",
                                             "w:suppressOverlap",
                                             "w:jc",
                                             "w:textDirection",
                                             "w:textAlignment",
                                             "w:textboxTightWrap",
                                             "w:outlineLvl",
                                             "w:divId",
                                             "w:cnfStyle",
                                             "w:rPr",
                                             "w:sectPr",
                                             "w:pPrChange"};
    return after.count(name) > 0;
}

// Gives paragraph p an exact line height, the space above it and its
// indents from either side of its box, all in twips.
void placeParagraph(pugi::xml_node p, long before, long line, long left, long right)
{
    pugi::xml_node props = p.child("w:pPr");
    if (!props)
        props = p.prepend_child("w:pPr");
    for (const char* name : {"w:spacing", "w:ind"})
        while (pugi::xml_node old = props.child(name))
            removeNode(old);
    pugi::xml_node next = props.first_child();
    while (next && !followsIndents(next.name()))
        next = next.next_sibling();
    pugi::xml_node spacing = next ? props.insert_child_before("w:spacing", next) : props.append_child("w:spacing");
    spacing.append_attribute("w:before") = before;
    spacing.append_attribute("w:after") = 0;
    spacing.append_attribute("w:line") = line;
    spacing.append_attribute("w:lineRule") = "exact";
    pugi::xml_node ind = props.insert_child_after("w:ind", spacing);
    ind.append_attribute("w:left") = left;
    ind.append_attribute("w:right") = right;
    ind.append_attribute("w:firstLine") = 0;
}

// A line of text as the office suite imports it: the boxes of its pieces,
// left to right (a justified line comes in several), and where they lie.
struct TextRow {
    std::vector<const TextBox*> pieces;
    double left = 0, top = 0, right = 0, height = 0;
};

// The share of the narrower of two rows that both cover across the page.
double sharedAcross(const TextRow& a, const TextRow& b)
{
    const double shared = std::min(a.right, b.right) - std::max(a.left, b.left);
    return shared / std::max(1e-3, std::min(a.right - a.left, b.right - b.left));
}

// The boxes of one line: the same top and height, each starting less than
// one and a half line heights after the one before ends.
std::vector<TextRow> textRows(const std::vector<TextBox>& boxes)
{
    std::vector<const TextBox*> order;
    for (const TextBox& box : boxes)
        order.push_back(&box);
    std::stable_sort(order.begin(), order.end(), [](const TextBox* a, const TextBox* b) {
        return a->top != b->top ? a->top < b->top : a->left < b->left;
    });
    std::vector<TextRow> rows;
    for (const TextBox* box : order) {
        TextRow* row = nullptr;
        for (size_t i = rows.size(); i-- > 0 && !row;) {
            TextRow& r = rows[i];
            if (r.top < box->top - r.height)
                break;
            const TextBox& end = *r.pieces.back();
            if (std::abs(r.top - box->top) < r.height / 4 && std::abs(r.height - box->height) < r.height / 4
                && box->left >= end.left + end.width - 1 && box->left - r.right < 1.5 * r.height)
                row = &r;
        }
        if (row) {
            row->pieces.push_back(box);
            row->right = std::max(row->right, box->left + box->width);
        } else {
            rows.push_back(TextRow{{box}, box->left, box->top, box->left + box->width, box->height});
        }
    }
    return rows;
}

// Lines of one column or block: each starts below the middle of the one
// before, at most about a line's height under it, and covers across the
// page at least half of what the narrower of the two covers.
std::vector<std::vector<const TextRow*>> textBlocks(const std::vector<TextRow>& rows)
{
    std::vector<const TextRow*> byTop;
    for (const TextRow& row : rows)
        byTop.push_back(&row);
    std::stable_sort(byTop.begin(), byTop.end(), [](const TextRow* a, const TextRow* b) { return a->top < b->top; });
    std::vector<std::vector<const TextRow*>> blocks;
    for (const TextRow* row : byTop) {
        std::vector<const TextRow*>* best = nullptr;
        double bestGap = 0;
        for (auto& block : blocks) {
            const TextRow* last = block.back();
            const double gap = row->top - (last->top + last->height);
            if (row->top < last->top + last->height / 2 || gap > std::max(last->height, row->height)
                || sharedAcross(*row, *last) < 0.5)
                continue;
            if (!best || gap < bestGap) {
                best = &block;
                bestGap = gap;
            }
        }
        if (best)
            best->push_back(row);
        else
            blocks.push_back({row});
    }
    return blocks;
}

pugi::xml_node boxParagraph(const TextBox& box)
{
    return firstBelow(firstBelow(box.node.child("mc:Choice"), "w:txbxContent"), "w:p");
}

// The paragraph of a row in a box whose left edge is at left (points): the
// first piece's paragraph, and each further piece's runs after a tab to
// where that piece starts.
pugi::xml_node rowParagraph(pugi::xml_node content, const TextRow& row, double left)
{
    pugi::xml_node p = content.append_copy(boxParagraph(*row.pieces.front()));
    if (row.pieces.size() < 2)
        return p;
    pugi::xml_node props = p.child("w:pPr");
    if (!props)
        props = p.prepend_child("w:pPr");
    while (pugi::xml_node old = props.child("w:tabs"))
        removeNode(old);
    while (pugi::xml_node old = props.child("w:jc"))
        removeNode(old);
    // Tabs follow the paragraph's style, numbering, borders and shading.
    pugi::xml_node after;
    for (pugi::xml_node n = props.first_child(); n; n = n.next_sibling()) {
        const std::string name = n.name();
        if (name == "w:pStyle" || name == "w:keepNext" || name == "w:keepLines" || name == "w:pageBreakBefore"
            || name == "w:framePr" || name == "w:widowControl" || name == "w:numPr" || name == "w:suppressLineNumbers"
            || name == "w:pBdr" || name == "w:shd")
            after = n;
    }
    pugi::xml_node tabs = after ? props.insert_child_after("w:tabs", after) : props.prepend_child("w:tabs");
    for (size_t i = 1; i < row.pieces.size(); i++) {
        const TextBox& piece = *row.pieces[i];
        pugi::xml_node tab = tabs.append_child("w:tab");
        tab.append_attribute("w:val") = "left";
        tab.append_attribute("w:pos") = static_cast<long long>(std::lround((piece.left - left) * 20));
        pugi::xml_node from = boxParagraph(piece);
        pugi::xml_node firstRun = from.child("w:r");
        pugi::xml_node run = p.append_child("w:r");
        if (pugi::xml_node runProps = firstRun.child("w:rPr"))
            run.append_copy(runProps);
        run.append_child("w:tab");
        for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling())
            if (n.name() != std::string("w:pPr"))
                p.append_copy(n);
    }
    return p;
}

// The office suite imports each line of a PDF page as a text box of its
// own, a justified line as several, thousands to a paper, which other
// suites take minutes to lay out. The lines of one column or block become
// the paragraphs of one box, each kept where the page had it by the space
// above it, an exact line height, its indents in the box and tabs to where
// its pieces start. The box takes the highest stacking order of its lines,
// so nothing painted before any of them covers it.
void joinTextLines(pugi::xml_node node)
{
    const std::vector<TextBox> lines = textBoxes(node, {});
    const std::vector<TextRow> rows = textRows(lines);
    for (const std::vector<const TextRow*>& block : textBlocks(rows)) {
        if (block.size() < 2 && block.front()->pieces.size() < 2)
            continue;
        double left = block.front()->left, right = block.front()->right;
        const double top = block.front()->top;
        const TextRow* last = block.back();
        long long height = 0;
        for (const TextRow* row : block) {
            left = std::min(left, row->left);
            right = std::max(right, row->right);
            for (const TextBox* piece : row->pieces) {
                pugi::xml_node anchor = firstBelow(piece->node.child("mc:Choice"), "wp:anchor");
                height = std::max(height, anchor.attribute("relativeHeight").as_llong());
            }
        }
        const TextBox& head = *block.front()->pieces.front();
        pugi::xml_node anchor = firstBelow(head.node.child("mc:Choice"), "wp:anchor");
        pugi::xml_node content = firstBelow(anchor, "w:txbxContent");
        // Each row's paragraph in the box, in the order the page reads down.
        std::vector<pugi::xml_node> paragraphs;
        for (const TextRow* row : block)
            paragraphs.push_back(rowParagraph(content, *row, left));
        while (content.first_child() != paragraphs.front())
            removeNode(content.first_child());
        const long origin = std::lround(top * 20);
        long cursor = origin;
        for (size_t i = 0; i < block.size(); i++) {
            const TextRow& row = *block[i];
            const long at = std::max(cursor, std::lround(row.top * 20));
            long exact = std::max(1L, std::lround(row.height * 20));
            if (i + 1 < block.size())
                exact = std::clamp(std::lround(block[i + 1]->top * 20) - at, 1L, exact);
            placeParagraph(paragraphs[i], at - cursor, exact, std::lround((row.left - left) * 20),
                           std::max(0L, std::lround((right - row.right) * 20)));
            cursor = at + exact;
        }
        const double bottom = std::max(last->top + last->height, (cursor - origin) / 20.0 + top);
        anchor.child("wp:positionH").child("wp:posOffset").text().set(std::llround(left * kEmuPerPoint));
        anchor.child("wp:positionV").child("wp:posOffset").text().set(std::llround(top * kEmuPerPoint));
        const long long cx = std::llround((right - left) * kEmuPerPoint),
                        cy = std::llround((bottom - top) * kEmuPerPoint);
        head.extent.attribute("cx").set_value(cx);
        head.extent.attribute("cy").set_value(cy);
        if (pugi::xml_node ext = head.xfrm.child("a:ext")) {
            ext.attribute("cx").set_value(cx);
            ext.attribute("cy").set_value(cy);
        }
        anchor.attribute("relativeHeight").set_value(height);
        for (const TextRow* row : block)
            for (const TextBox* piece : row->pieces) {
                if (piece == &head)
                    continue;
                pugi::xml_node run = piece->node.parent();
                removeNode(piece->node);
                if (std::string(run.name()) == "w:r" && !firstBelow(run, "mc:AlternateContent")
                    && !firstBelow(run, "w:t") && !firstBelow(run, "w:drawing") && !firstBelow(run, "w:pict"))
                    removeNode(run);
            }
    }
}

// A shape of an imported page that only draws lines and curves, placed on
// the page upright: its box in EMU from the page's top left, its paint
// order and what it draws with (its outline, fill and style, as written).
struct Drawing {
    pugi::xml_node node, anchor, spPr, geometry, xfrm;
    long long x = 0, y = 0, cx = 0, cy = 0;
    std::string look;
};

std::string written(const pugi::xml_node& n)
{
    std::ostringstream out;
    n.print(out, "", pugi::format_raw);
    return out.str();
}

// Whether a custom geometry has only the segments merging can move.
bool movableGeometry(const pugi::xml_node& geometry)
{
    if (std::string(geometry.name()) == "a:prstGeom")
        return std::string(geometry.attribute("prst").value()) == "line";
    pugi::xml_node paths = geometry.child("a:pathLst");
    if (!paths || geometry.child("a:gdLst").first_child() || geometry.child("a:avLst").first_child())
        return false;
    bool movable = true;
    for (pugi::xml_node path : paths.children("a:path"))
        for (pugi::xml_node segment : path.children()) {
            const std::string name = segment.name();
            movable = movable
                && (name == "a:moveTo" || name == "a:lnTo" || name == "a:cubicBezTo" || name == "a:quadBezTo"
                    || name == "a:close");
        }
    return movable;
}

std::optional<Drawing> drawingOf(pugi::xml_node node)
{
    Drawing d;
    d.node = node;
    d.anchor = firstBelow(node.child("mc:Choice"), "wp:anchor");
    pugi::xml_node shape = firstBelow(d.anchor, "wps:wsp");
    if (!shape || shape.child("wps:txbx") || firstBelow(d.anchor, "pic:pic"))
        return std::nullopt;
    d.spPr = shape.child("wps:spPr");
    d.xfrm = d.spPr.child("a:xfrm");
    d.geometry = d.spPr.child("a:prstGeom") ? d.spPr.child("a:prstGeom") : d.spPr.child("a:custGeom");
    pugi::xml_node h = d.anchor.child("wp:positionH"), v = d.anchor.child("wp:positionV");
    pugi::xml_node extent = d.anchor.child("wp:extent");
    if (!d.xfrm || d.xfrm.attribute("rot") || !d.geometry || !movableGeometry(d.geometry) || !extent
        || std::string(h.attribute("relativeFrom").value()) != "page"
        || std::string(v.attribute("relativeFrom").value()) != "page")
        return std::nullopt;
    d.x = h.child("wp:posOffset").text().as_llong();
    d.y = v.child("wp:posOffset").text().as_llong();
    d.cx = extent.attribute("cx").as_llong();
    d.cy = extent.attribute("cy").as_llong();
    if (d.cx < 0 || d.cy < 0 || d.cx > (1LL << 40) || d.cy > (1LL << 40) || std::llabs(d.x) > (1LL << 40)
        || std::llabs(d.y) > (1LL << 40))
        return std::nullopt;
    for (pugi::xml_node n : d.spPr.children())
        if (n != d.xfrm && n != d.geometry)
            d.look += written(n);
    d.look += "|" + written(shape.child("wps:style")) + "|" + written(shape.child("wps:bodyPr"));
    return d;
}

// The paths of a drawing moved into a shape whose box starts at (x, y).
void appendPaths(pugi::xml_node into, const Drawing& d, long long x, long long y)
{
    const long long dx = d.x - x, dy = d.y - y;
    auto point = [](pugi::xml_node segment, long long px, long long py) {
        pugi::xml_node pt = segment.append_child("a:pt");
        pt.append_attribute("x") = px;
        pt.append_attribute("y") = py;
    };
    if (std::string(d.geometry.name()) == "a:prstGeom") {
        const bool flipH = d.xfrm.attribute("flipH").as_bool(), flipV = d.xfrm.attribute("flipV").as_bool();
        pugi::xml_node path = into.append_child("a:path");
        path.append_attribute("fill") = "none";
        point(path.append_child("a:moveTo"), dx + (flipH ? d.cx : 0), dy + (flipV ? d.cy : 0));
        point(path.append_child("a:lnTo"), dx + (flipH ? 0 : d.cx), dy + (flipV ? 0 : d.cy));
        return;
    }
    for (pugi::xml_node from : d.geometry.child("a:pathLst").children("a:path")) {
        const double w = from.attribute("w").as_double(), h = from.attribute("h").as_double();
        const double sx = w > 0 ? d.cx / w : 1, sy = h > 0 ? d.cy / h : 1;
        pugi::xml_node path = into.append_copy(from);
        path.remove_attribute("w");
        path.remove_attribute("h");
        for (pugi::xml_node segment : path.children())
            for (pugi::xml_node pt : segment.children("a:pt")) {
                pt.attribute("x").set_value(dx + std::llround(pt.attribute("x").as_double() * sx));
                pt.attribute("y").set_value(dy + std::llround(pt.attribute("y").as_double() * sy));
            }
    }
}

// Replaces the drawings from the first on with one shape of the first's
// look that draws all their paths, placed over all of them.
void mergeDrawings(const std::vector<Drawing>& run)
{
    long long x0 = run.front().x, y0 = run.front().y, x1 = x0 + run.front().cx, y1 = y0 + run.front().cy;
    for (const Drawing& d : run) {
        x0 = std::min(x0, d.x);
        y0 = std::min(y0, d.y);
        x1 = std::max(x1, d.x + d.cx);
        y1 = std::max(y1, d.y + d.cy);
    }
    // Handles to the first shape's nodes, which it changes.
    Drawing head = run.front();
    pugi::xml_document paths;
    pugi::xml_node list = paths.append_child("a:pathLst");
    for (const Drawing& d : run)
        appendPaths(list, d, x0, y0);
    for (pugi::xml_node path : list.children("a:path")) {
        path.append_attribute("w") = std::max(1LL, x1 - x0);
        path.append_attribute("h") = std::max(1LL, y1 - y0);
    }
    pugi::xml_node geometry = head.spPr.insert_child_before("a:custGeom", head.geometry);
    for (const char* name : {"a:avLst", "a:gdLst", "a:ahLst"})
        geometry.append_child(name);
    pugi::xml_node rect = geometry.append_child("a:rect");
    for (const auto& [side, value] : {std::pair{"l", "0"}, {"t", "0"}, {"r", "r"}, {"b", "b"}})
        rect.append_attribute(side) = value;
    geometry.append_copy(list);
    removeNode(head.geometry);
    head.xfrm.remove_attribute("flipH");
    head.xfrm.remove_attribute("flipV");
    head.xfrm.child("a:ext").attribute("cx").set_value(x1 - x0);
    head.xfrm.child("a:ext").attribute("cy").set_value(y1 - y0);
    head.anchor.child("wp:positionH").child("wp:posOffset").text().set(x0);
    head.anchor.child("wp:positionV").child("wp:posOffset").text().set(y0);
    head.anchor.child("wp:extent").attribute("cx").set_value(x1 - x0);
    head.anchor.child("wp:extent").attribute("cy").set_value(y1 - y0);
    for (size_t i = 1; i < run.size(); i++) {
        pugi::xml_node holder = run[i].node.parent();
        removeNode(run[i].node);
        if (std::string(holder.name()) == "w:r" && !firstBelow(holder, "mc:AlternateContent")
            && !firstBelow(holder, "w:t") && !firstBelow(holder, "w:drawing") && !firstBelow(holder, "w:pict"))
            removeNode(holder);
    }
}

// The import writes each stroke and fill of a page as a shape of its own,
// thousands in a paper's figures and tables. Shapes painted one after the
// other with the same outline, fill and style become one shape drawing
// all their paths; a picture, or a shape of another look, painted between
// them keeps them apart, and text boxes, which fill nothing, do not.
void mergeAdjacentDrawings(pugi::xml_node node)
{
    struct Painted {
        long long order;
        std::optional<Drawing> drawing;
        bool textBox;
    };
    std::vector<Painted> painted;
    std::vector<pugi::xml_node> found;
    forEachNode(node, [&](const pugi::xml_node& n) {
        if (std::string(n.name()) == "mc:AlternateContent")
            found.push_back(n);
    });
    for (pugi::xml_node n : found) {
        pugi::xml_node anchor = firstBelow(n.child("mc:Choice"), "wp:anchor");
        if (!anchor)
            continue;
        painted.push_back(
            Painted{anchor.attribute("relativeHeight").as_llong(), drawingOf(n), bool(firstBelow(anchor, "wps:txbx"))});
    }
    std::stable_sort(painted.begin(), painted.end(),
                     [](const Painted& a, const Painted& b) { return a.order < b.order; });
    constexpr size_t kMostPerShape = 1000;
    std::vector<Drawing> run;
    auto flush = [&] {
        if (run.size() > 1)
            mergeDrawings(run);
        run.clear();
    };
    for (const Painted& p : painted) {
        if (p.textBox)
            continue;
        if (!p.drawing || (!run.empty() && (p.drawing->look != run.front().look || run.size() >= kMostPerShape)))
            flush();
        if (p.drawing)
            run.push_back(*p.drawing);
    }
    flush();
}

// Word 2007's copies of the boxes and shapes in VML, which every later
// suite reads in their DrawingML form instead; they doubled the document.
void dropFallbacks(pugi::xml_node node)
{
    std::vector<pugi::xml_node> fallbacks;
    forEachNode(node, [&](const pugi::xml_node& n) {
        if (std::string(n.name()) == "mc:Fallback" && n.previous_sibling("mc:Choice"))
            fallbacks.push_back(n);
    });
    for (pugi::xml_node n : fallbacks)
        removeNode(n);
}

// The shapes the office suite writes in VML alone (the page's filled
// paths, as a page's background) carry no stacking order, and reading the
// document again puts them above the boxes painted after them on the PDF
// page, which a page's background then hides. Each gets the order of the
// box painted next, less one, or of the last box before it, plus one.
void stackLooseShapes(pugi::xml_node node)
{
    // A box's order, or none for a loose shape.
    struct Shape {
        pugi::xml_node node;
        std::optional<long long> height;
    };
    std::vector<Shape> shapes;
    // Document order without going into the fallbacks of boxes, whose VML
    // copies the boxes' own order stands for.
    forEachNodeEntering(
        node,
        [&](const pugi::xml_node& n) {
            const std::string name = n.name();
            const std::string style = n.attribute("style").value();
            if (name == "wp:anchor" && n.attribute("relativeHeight"))
                shapes.push_back(Shape{n, std::clamp(n.attribute("relativeHeight").as_llong(), 0LL, 1LL << 32)});
            else if (std::string(n.parent().name()) == "w:pict" && name.rfind("v:", 0) == 0
                     && style.find("position:absolute") != std::string::npos
                     && style.find("z-index") == std::string::npos)
                shapes.push_back(Shape{n, std::nullopt});
        },
        [](const pugi::xml_node& n) { return std::string(n.name()) != "mc:Fallback"; });
    std::vector<std::optional<long long>> order(shapes.size());
    std::optional<long long> next;
    for (size_t i = shapes.size(); i-- > 0;) {
        if (shapes[i].height)
            next = std::max(0LL, *shapes[i].height - 1);
        order[i] = next;
    }
    std::optional<long long> previous;
    for (size_t i = 0; i < shapes.size(); i++) {
        if (shapes[i].height) {
            previous = *shapes[i].height + 1;
            continue;
        }
        const std::optional<long long> z = order[i] ? order[i] : previous;
        if (!z)
            continue;
        pugi::xml_attribute style = shapes[i].node.attribute("style");
        std::string value = style.value();
        const std::string key = "position:absolute";
        value.insert(value.find(key) + key.size(), ";z-index:" + std::to_string(*z));
        style.set_value(value.c_str());
    }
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
            fitTextBoxes(last, page);
            stackLooseShapes(last);
            joinTextLines(last);
            dropFallbacks(last);
            mergeAdjacentDrawings(last);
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
