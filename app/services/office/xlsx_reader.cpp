// The XLSX reader: the workbook, its relationships, shared strings and cell
// formats, then each shown worksheet streamed under the cell budget. Cached
// values are shown; formulas are not evaluated, and one without a cached
// value is an empty pending cell that the suite's recalculation fills.
#include "services/office/office_zip.h"
#include "services/office/sheet_number_format.h"
#include "services/office/spreadsheet_document.h"
#include "services/office/xml_byte_scanner.h"
#include "services/office/xml_util.h"
#include "services/office/xml_walk.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <memory>

namespace orvel {

namespace {

// One cell format with its font and fill already looked up, so that a cell needs a single index to
// find all it shows.
struct Xf {
    SheetNumberFormat numberFormat;
    bool bold = false;
    // The eight hex digits of the colour as one number, "FFFFFF00" being 0xFFFFFF00; unset without
    // a solid fill.
    std::optional<quint32> fill;
};

// The position in xfs is the number a cell's s attribute names, so entries must stay in file order
// with none left out.
struct XlsxStyles {
    QList<Xf> xfs;
    const Xf* at(std::optional<qint64> index) const
    {
        // Null for a missing or out-of-range index; parseSheet then uses the general format, no
        // bold and no fill. The pointer holds only while xfs is unchanged.
        if (!index || *index < 0 || *index >= xfs.size()) {
            return nullptr;
        }
        return &xfs[qsizetype(*index)];
    }
};

// Null when the XML cannot be parsed, with the reason in error if the caller passed one.
// load_buffer copies its input, so the tree does not depend on utf8 after the return.
std::unique_ptr<pugi::xml_document> parseWhole(const QString& text, QString* error)
{
    auto document = std::make_unique<pugi::xml_document>();
    const QByteArray utf8 = text.toUtf8();
    const auto result = document->load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        if (error) {
            *error = QString::fromUtf8(result.description());
        }
        return nullptr;
    }
    return document;
}

// Every element, for visitors that never stop early.
template <typename Visit>
void forEachElement(const pugi::xml_node& root, Visit visit)
{
    forEachXmlElement(root, [&](const pugi::xml_node& node) {
        visit(node);
        return true;
    });
}

// The namespace the element's prefix (or the default) is bound to; empty
// when nothing declares it, as in hand-written parts.
std::string_view xlsxNamespaceOf(const pugi::xml_node& node)
{
    // For "x:sheet" the search is for "xmlns:x", for a plain "sheet" it is for "xmlns". The
    // nearest declaration going up from the element wins.
    const std::string_view prefix = prefixOf(node.name());
    const std::string declaration = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node at = node; at && at.type() == pugi::node_element; at = at.parent()) {
        if (const pugi::xml_attribute bound = at.attribute(declaration.c_str())) {
            // A view into the document's own memory, valid only as long as the tree lives.
            return bound.value();
        }
    }
    return {};
}

// Whether the element is SpreadsheetML's (transitional or strict) of this
// local name. Writers differ in prefixes, not in namespaces, so the prefix
// as written means nothing.
bool isSheetMl(const pugi::xml_node& node, std::string_view local)
{
    if (!hasLocalName(node, local)) {
        return false;
    }
    const std::string_view uri = xlsxNamespaceOf(node);
    // An undeclared namespace is let through, so that a part without any xmlns still reads.
    return uri.empty() || uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
        || uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}

bool isPackageRelationship(const pugi::xml_node& node)
{
    if (!hasLocalName(node, "Relationship")) {
        return false;
    }
    const std::string_view uri = xlsxNamespaceOf(node);
    return uri.empty() || uri == "http://schemas.openxmlformats.org/package/2006/relationships"
        || uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

// Looks at direct children only. The null node returned for no match answers attribute queries
// with empty values, so callers may chain on it.
pugi::xml_node sheetMlChild(const pugi::xml_node& parent, std::string_view local)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (isSheetMl(child, local)) {
            return child;
        }
    }
    return {};
}

pugi::xml_node firstNamed(const pugi::xml_node& root, const char* name)
{
    pugi::xml_node found;
    forEachXmlElement(root, [&](const pugi::xml_node& node) {
        if (isSheetMl(node, name)) {
            found = node;
            // Returning false ends the walk at the first match.
            return false;
        }
        return true;
    });
    return found;
}

// Unset for a missing attribute and also for one that is not wholly a number, such as "12a", so
// callers choose one default for both.
std::optional<qint64> pugiInt(const pugi::xml_node& node, const char* name)
{
    const auto attribute = node.attribute(name);
    if (!attribute) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = QByteArray(attribute.value()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Turns a relationship target into a package path, relative to the xl folder:
// "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../data/a.xml" gives "data/a.xml" and
// "/xl/a.xml" gives "xl/a.xml".
QString resolvePart(const QString& target)
{
    if (target.startsWith(QLatin1Char('/'))) {
        return target.mid(1);
    }
    QStringList folders{QStringLiteral("xl")};
    for (const QString& segment : target.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) {
            // A ".." above the package root is ignored.
            if (!folders.isEmpty()) {
                folders.removeLast();
            }
        } else if (!segment.isEmpty() && segment != QLatin1String(".")) {
            folders.append(segment);
        }
    }
    return folders.join(QLatin1Char('/'));
}

// Characters XML cannot carry are written as _xHHHH_ (a CR as _x000D_);
// _x005F_ stands for the underscore, so "_x005F_x000D_" reads "_x000D_".
QString decodeXlsxEscapes(const QByteArray& utf8)
{
    QString text = QString::fromUtf8(utf8);
    // Most strings hold no escape and skip the copy below.
    if (!text.contains(QLatin1String("_x"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so i + 6 is its closing underscore and must still
        // lie inside the text.
        if (text[i] == QLatin1Char('_') && i + 6 < text.size() && text[i + 1] == QLatin1Char('x') && text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            // toUInt accepts a leading sign, so "_x+00D_" would otherwise pass for an escape.
            if (ok && text[i + 2] != QLatin1Char('+') && text[i + 2] != QLatin1Char('-')) {
                out += QChar(char16_t(code));
                // Now on the closing underscore, which the loop steps past. In "_x005F_x000D_" the
                // scan goes on at the second "x", so the rest is copied as it stands.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The shared string table; cut when a format error ended it early, so that
// cells past its end lost their text rather than naming no string.
struct SharedStrings {
    // Cells name a string by its position here.
    QStringList strings;
    bool cut = false;
};

// Gives one string per si element. Rich text spreads an item over several t elements, whose texts
// are joined: "ab" and "c" become "abc". A missing part gives an empty table that does not count
// as cut.
SharedStrings parseSharedStrings(const std::optional<QByteArray>& bytes)
{
    SharedStrings table;
    QStringList& strings = table.strings;
    if (!bytes) {
        return table;
    }
    XmlByteScanner xml(*bytes);
    bool inItem = false, inText = false;
    // Depth inside rPh elements, which carry a phonetic reading of the text; their t elements must
    // not be mixed into the string.
    int phonetic = 0;
    QByteArray buffer;
    while (true) {
        const auto token = xml.next();
        if (token == XmlByteScanner::Token::error) {
            table.cut = true; // a format error ends the table where it stands
            break;
        }
        if (token == XmlByteScanner::Token::end) {
            break;
        }
        if (token == XmlByteScanner::Token::startElement) {
            if (xml.isNamed("si")) {
                buffer.clear();
                inItem = true;
            } else if (xml.isNamed("t")) {
                inText = true;
            } else if (xml.isNamed("rPh")) {
                ++phonetic;
            }
        } else if (token == XmlByteScanner::Token::endElement) {
            if (xml.isNamed("si")) {
                // Appended even when empty, since a skipped item would shift the index of each
                // later string. Escapes are decoded once the item is complete, as its text arrives
                // in pieces.
                strings.append(decodeXlsxEscapes(buffer));
                inItem = false;
            } else if (xml.isNamed("t")) {
                inText = false;
            } else if (xml.isNamed("rPh")) {
                --phonetic;
            }
        } else if (inItem && inText && phonetic == 0) {
            xml.appendText(buffer);
        }
    }
    return table;
}

// Styles are optional: a missing or unparsable part gives an empty table, and the cells are then
// shown in the general format.
XlsxStyles parseStyles(const std::optional<QString>& text)
{
    XlsxStyles styles;
    if (!text) {
        return styles;
    }
    const auto document = parseWhole(*text, nullptr);
    if (!document) {
        return styles;
    }
    // Filled in one walk and used afterwards, because an xf refers to its number format, font and
    // fill by number. Fonts and fills are numbered by their order.
    QHash<qint64, QString> custom;
    QList<bool> fonts;
    QList<std::optional<quint32>> fills;
    forEachElement(*document, [&](const pugi::xml_node& node) {
        if (isSheetMl(node, "numFmt")) {
            const auto id = pugiInt(node, "numFmtId");
            const auto code = node.attribute("formatCode");
            if (id && code) {
                custom.insert(*id, QString::fromUtf8(code.value()));
            }
        } else if (isSheetMl(node, "font") && isSheetMl(node.parent(), "fonts")) {
            // The parent test in this branch matters: a font element elsewhere, as in a
            // conditional format, would shift the numbers of the fonts after it.
            const pugi::xml_node b = sheetMlChild(node, "b");
            bool bold = false;
            if (b) {
                const auto val = b.attribute("val");
                // A bare b element means bold; only a val of "0" or "false" turns it off.
                bold = !val || (std::strcmp(val.value(), "0") != 0 && std::strcmp(val.value(), "false") != 0);
            }
            fonts.append(bold);
        } else if (isSheetMl(node, "fill") && isSheetMl(node.parent(), "fills")) {
            std::optional<quint32> fill;
            const pugi::xml_node pattern = sheetMlChild(node, "patternFill");
            // In a solid pattern the foreground colour is the one that covers the cell; other
            // patterns give no fill.
            if (pattern && std::strcmp(pattern.attribute("patternType").value(), "solid") == 0) {
                const pugi::xml_node color = sheetMlChild(pattern, "fgColor");
                const QByteArray rgb(color.attribute("rgb").value());
                bool ok = false;
                const quint32 value = rgb.toUInt(&ok, 16);
                // A colour given by theme or index has no rgb attribute, so the text is empty and
                // the fill stays unset.
                if (rgb.size() == 8 && ok) {
                    fill = value;
                }
            }
            // Unset fills are added too, to keep the numbering.
            fills.append(fill);
        }
    });
    // Formats by number format id, so that each code is prepared once however many xfs share it.
    QHash<qint64, SheetNumberFormat> formats;
    // Other lists in the part, such as cellStyleXfs, hold xf elements too; a cell's index counts
    // only those in cellXfs.
    const pugi::xml_node cellXfs = firstNamed(*document, "cellXfs");
    for (pugi::xml_node xf = cellXfs.first_child(); xf; xf = xf.next_sibling()) {
        if (!isSheetMl(xf, "xf")) {
            continue;
        }
        const qint64 numFmtId = pugiInt(xf, "numFmtId").value_or(0);
        const qint64 fontId = pugiInt(xf, "fontId").value_or(0);
        const qint64 fillId = pugiInt(xf, "fillId").value_or(0);
        auto format = formats.constFind(numFmtId);
        if (format == formats.cend()) {
            const auto customCode = custom.constFind(numFmtId);
            // A code defined in the file goes before the built-in one. The clamp comes before the
            // narrowing to int, where an id of 4294967296 would otherwise turn into 0.
            const std::optional<QString> code = customCode != custom.cend()
                ? std::optional<QString>(*customCode)
                : SheetNumberFormat::builtInCode(int(std::clamp<qint64>(numFmtId, -1, INT32_MAX)));
            format = formats.insert(numFmtId, SheetNumberFormat::forId(0, code.value_or(QString())));
        }
        Xf entry;
        entry.numberFormat = *format;
        // A font number outside the list means not bold.
        entry.bold = fontId >= 0 && fontId < fonts.size() && fonts[qsizetype(fontId)];
        if (fillId >= 0 && fillId < fills.size()) {
            entry.fill = fills[qsizetype(fillId)];
        }
        styles.xfs.append(std::move(entry));
    }
    return styles;
}

// Like pugiInt, for the byte scanner's attributes and values: unset when missing, blank or not
// wholly a number.
std::optional<qint64> intOf(std::optional<QByteArrayView> text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> realOf(std::optional<QByteArrayView> text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The two spellings XML Schema allows for a true boolean.
bool isTrue(std::optional<QByteArrayView> text) { return text && (*text == "1" || *text == "true"); }

// The worksheet is scanned as UTF-8 bytes: it is the one large part, and
// decoding it whole to UTF-16 for a streaming reader cost more than reading
// its cells.
SheetData parseSheet(const QString& name, const QByteArray& text, const SharedStrings& shared, const XlsxStyles& styles,
                     bool date1904, qint64 budget, bool cut)
{
    SheetData sheet;
    sheet.name = name;
    // Both count from zero. -1 stands before the first row or column, so a cell or row without a
    // reference can simply take the next number.
    qint64 row = -1;
    qint64 column = -1;
    QByteArrayView type;
    std::optional<qint64> style;
    bool inCell = false, inValue = false, inInline = false, inInlineText = false;
    // A formula without a cached value (a workbook saved by a program that
    // computes nothing, or after an edit that fed it) is kept as a pending
    // cell, never shown as its formula text.
    bool hasFormula = false;
    // Counted as in parseSharedStrings, here for inline strings.
    int phonetic = 0;
    QByteArray value, inlineText;
    qint64 highestRow = -1;
    int highestColumn = -1;
    // The sheet's own limit or what the earlier sheets left of the workbook's, whichever is
    // smaller. At 0 the first cell worth storing ends the sheet.
    const qint64 cap = std::min(sheetLimits::sheetCells, budget);
    // Ends the scan, and after it says that the sheet is incomplete.
    bool stop = false;
    bool lostText = false; // a cell named a string that the damaged table lost
    QList<MergedRange> merges;

    // Runs at a cell's end tag, when its type, style, value and inline text have all been
    // collected.
    auto store = [&]() {
        // A cell outside the grid is dropped, and the scan goes on.
        if (column < 0 || column >= sheetColumnLimit || row < 0) {
            return;
        }
        const Xf* xf = styles.at(style);
        const QByteArrayView v = QByteArrayView(value).trimmed();
        QString shown;
        bool numeric = false;
        bool pending = false;
        if (type == "s") {
            // The value is a position in the shared table. One past the end leaves the cell
            // without text, and counts as lost text only when the table was cut.
            const auto index = intOf(v);
            if (index && *index >= 0 && *index < shared.strings.size()) {
                shown = shared.strings[qsizetype(*index)];
            } else if (index && *index >= 0 && shared.cut) {
                lostText = true;
            }
        } else if (type == "inlineStr") {
            shown = decodeXlsxEscapes(inlineText);
        } else if (hasFormula && v.isEmpty() && type != "str") {
            // Type "str" is kept out of this branch: there the formula's result is text, and an
            // empty value is a real, empty result.
            pending = true;
        } else if (type == "str" || type == "e") {
            shown = QString::fromUtf8(value);
        } else if (type == "b") {
            shown = v == "1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == "d") {
            shown = QString::fromUtf8(v);
        } else if (!v.isEmpty()) {
            bool ok = false;
            const double number = v.toDouble(&ok);
            if (!ok) {
                // Text that is no number is shown as written rather than dropped.
                shown = QString::fromUtf8(v);
            } else {
                numeric = true;
                // The format also needs the date system, as a date is stored as a day count from
                // one of two starting days.
                shown = (xf ? xf->numberFormat : SheetNumberFormat::general()).format(date1904, number);
            }
        }
        const std::optional<quint32> fill = xf ? xf->fill : std::nullopt;
        // A cell with nothing but bold or a number format would show nothing, so it is left out
        // and uses up no budget. A fill is visible and keeps an empty cell.
        if (shown.isEmpty() && !fill && !pending) {
            return;
        }
        // Tested after the blank cells are gone, so that a sheet of exactly cap cells followed by
        // blank ones is not called truncated.
        if (sheet.cells.size() >= cap) {
            stop = true;
            return;
        }
        // A cell position given twice keeps the later cell.
        sheet.cells.insert(cellKey(row, int(column)), SheetCell{shown, numeric, xf && xf->bold, fill, pending});
        // Only stored cells widen the extent, so trailing blank cells add no rows or columns.
        highestRow = std::max(highestRow, row);
        highestColumn = std::max(highestColumn, int(column));
    };

    XmlByteScanner xml(text);
    bool failed = false;
    while (!stop) {
        const auto token = xml.next();
        if (token == XmlByteScanner::Token::end) {
            break;
        }
        if (token == XmlByteScanner::Token::error) {
            failed = true;
            break;
        }
        if (token == XmlByteScanner::Token::startElement) {
            if (xml.isNamed("c")) {
                const auto ref = xml.attribute("r");
                const auto parsed = ref ? parseCellRef(*ref) : std::nullopt;
                // The reference is optional. Without one the cell follows the one before it: after
                // C5, in column 2, comes column 3, and the first cell of a row gets column 0.
                if (parsed) {
                    row = parsed->first;
                    column = parsed->second;
                } else {
                    ++column;
                }
                // An empty type is the usual number.
                type = xml.attribute("t").value_or(QByteArrayView());
                style = intOf(xml.attribute("s"));
                inCell = true;
                // Cleared for each cell, so that one without a value does not take over its
                // neighbour's.
                value.clear();
                inlineText.clear();
                hasFormula = false;
            } else if (xml.isNamed("v")) {
                if (inCell) {
                    inValue = true;
                }
            } else if (xml.isNamed("f")) {
                if (inCell) {
                    // Only the presence of a formula is noted; its text is not collected, since
                    // inValue stays false.
                    hasFormula = true;
                }
            } else if (xml.isNamed("is")) {
                inInline = true;
            } else if (xml.isNamed("t")) {
                if (inInline) {
                    inInlineText = true;
                }
            } else if (xml.isNamed("rPh")) {
                ++phonetic;
            } else if (xml.isNamed("row")) {
                const auto r = intOf(xml.attribute("r"));
                // Row numbers in the file start at 1: r="5" gives row 4, and a following row
                // without r gives row 5.
                row = r ? *r - 1 : row + 1;
                column = -1;
            } else if (xml.isNamed("pane")) {
                const auto state = xml.attribute("state");
                // A pane that is merely split does not freeze anything; its split values are not
                // cell counts.
                if (state && (*state == "frozen" || *state == "frozenSplit")) {
                    auto split = [&](QByteArrayView key, int high) {
                        const auto number = realOf(xml.attribute(key));
                        if (!number || !std::isfinite(*number)) {
                            return 0;
                        }
                        // Whole columns or rows within bounds: for xSplit 2.7 gives 2, -3 gives 0
                        // and 900 gives 50.
                        return int(std::clamp(std::floor(*number), 0.0, double(high)));
                    };
                    sheet.frozenColumns = split("xSplit", 50);
                    sheet.frozenRows = split("ySplit", 200);
                }
            } else if (xml.isNamed("sheetView")) {
                if (isTrue(xml.attribute("rightToLeft"))) {
                    sheet.rightToLeft = true;
                }
            } else if (xml.isNamed("col")) {
                const auto min = intOf(xml.attribute("min"));
                const auto max = intOf(xml.attribute("max"));
                const auto width = realOf(xml.attribute("width"));
                const bool hidden = isTrue(xml.attribute("hidden"));
                // An entry with neither a width nor the hidden mark says nothing to keep, and the
                // width is read below only when one of the two holds.
                if (min && max && (hidden || width)) {
                    // min and max count from 1 and are both included: 2 to 4 fills columns 1, 2
                    // and 3. The upper bound keeps a huge max from running the loop far past the
                    // grid.
                    const qint64 last = std::min<qint64>(*max, sheetColumnLimit) - 1;
                    for (qint64 c = std::max<qint64>(*min - 1, 0); c <= last; ++c) {
                        sheet.columnWidths.insert(int(c), hidden ? 0.0 : *width);
                    }
                }
            } else if (xml.isNamed("dimension") && sheet.cells.isEmpty()) {
                // Growing the table cell by cell rehashes it a dozen times;
                // the declared extent is only trusted as far as the part's
                // size could hold that many cells.
                const QByteArrayView ref = xml.attribute("ref").value_or(QByteArrayView());
                // "A1:C10" is split at the colon. Without a colon the start is empty and the end
                // is the whole reference.
                const auto from = parseCellRef(ref.first(std::max<qsizetype>(ref.indexOf(':'), 0)));
                const auto to = parseCellRef(ref.sliced(ref.lastIndexOf(':') + 1));
                if (from && to && to->first >= from->first && to->second >= from->second) {
                    // A1:C10 declares 10 rows by 3 columns, so 30 cells. In a part of 160 bytes
                    // the reservation still stops at 10.
                    const qint64 declared = (to->first - from->first + 1) * (to->second - from->second + 1);
                    sheet.cells.reserve(std::min({declared, cap, qint64(text.size() / 16)}));
                }
            } else if (xml.isNamed("sheetData") && sheet.cells.capacity() == 0) {
                // Without a declared extent, as many cells as a part this
                // size would hold at a typical size per cell.
                sheet.cells.reserve(std::min(cap, qint64(text.size() / 48)));
            } else if (xml.isNamed("mergeCell")) {
                const QByteArrayView ref = xml.attribute("ref").value_or(QByteArrayView());
                const qsizetype colon = ref.indexOf(':');
                const auto from = parseCellRef(colon < 0 ? ref : ref.first(colon));
                const auto to = parseCellRef(colon < 0 ? ref : ref.sliced(ref.lastIndexOf(':') + 1));
                // A merge of one cell with itself, or a reference without a colon, changes nothing
                // and is left out.
                if (from && to && *from != *to) {
                    // Kept aside until the scan is over, because the final extent is needed to
                    // settle which merges are shown.
                    merges.append(MergedRange{from->first, from->second, to->first, to->second});
                }
            }
        } else if (token == XmlByteScanner::Token::endElement) {
            if (xml.isNamed("v")) {
                inValue = false;
            } else if (xml.isNamed("t")) {
                inInlineText = false;
            } else if (xml.isNamed("is")) {
                inInline = false;
            } else if (xml.isNamed("rPh")) {
                --phonetic;
            } else if (xml.isNamed("c")) {
                if (inCell) {
                    inCell = false;
                    // The cell is complete only here; cells left open by an error or a cut are not
                    // stored.
                    store();
                }
            }
        } else if (token == XmlByteScanner::Token::text) {
            // Text outside a value or an inline string, such as that of a formula, is passed over.
            if (inValue) {
                xml.appendText(value);
            } else if (inInlineText && phonetic == 0) {
                xml.appendText(inlineText);
            }
        }
    }
    // A format error after some cells keeps those cells and marks the sheet truncated; with no
    // cell read, an uncut part is reported as corrupt.
    if (!stop && failed) {
        // A part cut at the size bound ends mid-element: that is a truncated
        // sheet, also when its first bytes held no cell, not a damaged one.
        if (sheet.cells.isEmpty() && !cut) {
            throw OfficePreviewException(OfficePreviewProblem::corrupt, QString::fromLatin1(xml.errorText()));
        }
        stop = true;
    }
    if (cut || lostText) {
        // The scan may have reached its end and still lack content, so the sheet is marked as
        // well.
        stop = true;
    }
    // A truncated sheet gets no merges, as the scan may have ended before all cells or merges were
    // read.
    if (!stop) {
        sheet.merges = shownMerges(merges, highestRow, highestColumn);
    }
    // Both highest values start at -1, so a sheet without stored cells has 0 rows and 0 columns.
    sheet.rowCount = highestRow + 1;
    sheet.columnCount = highestColumn + 1;
    sheet.truncated = stop;
    return sheet;
}

// A sheet as the workbook lists it, before its part is opened.
struct SheetEntry {
    QString name;
    QString path;
    bool hidden = false;
};

} // namespace

// Only workbook.xml is required here; without it, or when it does not parse, the file is corrupt.
// The relationships come next, as they give the sheets their paths, then the shared strings and
// styles, which parseSheet needs in full before it reads a cell. The sheets follow in workbook
// order and draw on one common cell budget.
SpreadsheetDocument parseXlsx(const QByteArray& bytes)
{
    const OfficeZipEntries package = openOfficeZip(bytes);
    const auto workbookText = package.textOf(QStringLiteral("xl/workbook.xml"));
    if (!workbookText) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    QString error;
    const auto workbook = parseWhole(*workbookText, &error);
    if (!workbook) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt, error);
    }
    // The element may be missing; the null node then gives an empty text, and date1904 is false.
    const pugi::xml_node workbookPr = firstNamed(*workbook, "workbookPr");
    const QByteArray date1904Text(workbookPr.attribute("date1904").value());
    const bool date1904 = date1904Text == "1" || date1904Text == "true";

    // Relationship id to package path. Left empty when the part is missing or does not parse, and
    // the sheets then fall back on their position.
    QHash<QString, QString> targets;
    if (const auto rels = package.textOf(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        if (const auto document = parseWhole(*rels, nullptr)) {
            forEachElement(*document, [&](const pugi::xml_node& node) {
                if (isPackageRelationship(node) && node.attribute("Id") && node.attribute("Target")) {
                    targets.insert(QString::fromUtf8(node.attribute("Id").value()),
                                   resolvePart(QString::fromUtf8(node.attribute("Target").value())));
                }
            });
        }
    }

    QList<SheetEntry> entries;
    int position = 0;
    forEachElement(*workbook, [&](const pugi::xml_node& node) {
        if (!isSheetMl(node, "sheet")) {
            return;
        }
        // Counts hidden sheets too, so that the name and path made up from it follow the
        // workbook's own numbering.
        ++position;
        SheetEntry entry;
        const auto name = node.attribute("name");
        entry.name = name ? QString::fromUtf8(name.value()) : QStringLiteral("Sheet") + QString::number(position);
        std::optional<QString> id;
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
            const char* attributeName = attribute.name();
            const char* colon = std::strchr(attributeName, ':');
            // The id usually reads "r:id", but the prefix is the writer's choice, so only the part
            // after the colon is compared. The separate sheetId attribute does not match.
            const char* local = colon && colon != attributeName ? colon + 1 : attributeName;
            if (std::strcmp(local, "id") == 0) {
                id = QString::fromUtf8(attribute.value());
            }
        }
        // Without a known relationship the third sheet is looked for at
        // "xl/worksheets/sheet3.xml".
        entry.path = id && targets.contains(*id) ? targets.value(*id)
                                                  : QStringLiteral("xl/worksheets/sheet") + QString::number(position) + QStringLiteral(".xml");
        const QByteArray state(node.attribute("state").value());
        entry.hidden = state == "hidden" || state == "veryHidden";
        entries.append(entry);
    });
    QList<SheetEntry> shown;
    for (const auto& entry : entries) {
        if (!entry.hidden) {
            shown.append(entry);
        }
    }
    // When each sheet is hidden, all are shown rather than none.
    if (shown.isEmpty()) {
        shown = entries;
    }

    const auto sharedEntry = package.entry(QStringLiteral("xl/sharedStrings.xml"));
    const SharedStrings shared =
        parseSharedStrings(sharedEntry ? package.boundedBytes(*sharedEntry, officeLimits::xmlPartBytes) : std::nullopt);
    const XlsxStyles styles = parseStyles(package.textOf(QStringLiteral("xl/styles.xml")));

    SpreadsheetDocument document;
    qint64 budget = sheetLimits::workbookCells;
    for (const auto& entry : shown) {
        // Chart and dialog sheets hold no grid of cells.
        if (entry.path.contains(QLatin1String("/chartsheets/")) || entry.path.contains(QLatin1String("/dialogsheets/"))) {
            continue;
        }
        const auto text = package.bytesPrefixOf(entry.path);
        // A listed sheet whose part cannot be had is skipped, so the others can still be shown.
        if (!text) {
            continue;
        }
        // The second member tells whether the bytes were cut at the size bound; parseSheet then
        // expects an end in mid-element.
        SheetData sheet = parseSheet(entry.name, text->first, shared, styles, date1904, budget, text->second);
        // Cells stored here are no longer available to later sheets. Once the budget is used up, a
        // later sheet with content comes out empty and truncated.
        budget -= sheet.cells.size();
        document.sheets.append(std::move(sheet));
    }
    // Sheets were listed but none could be read. A workbook that lists no sheets at all passes and
    // gives an empty document.
    if (document.sheets.isEmpty() && !shown.isEmpty()) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    return document;
}

} // namespace orvel
