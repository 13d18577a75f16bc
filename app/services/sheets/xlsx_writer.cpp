/*
 * Writes the edited model back into the package it was opened from. writeXlsx regenerates
 * sheetData from the model and replays the recorded row operations on what the model does not
 * hold: the rest of each worksheet, its tables and drawings, the charts and the workbook's defined
 * names. The model has already moved its own rows, so the operations must not be applied to it
 * again. ByteSink collects the sheet data, and PartChanges gathers the new parts, so a later
 * operation builds on the result of an earlier one, until encodeZip takes them all.
 */
#include "services/sheets/xlsx_writer.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_package.h"
#include "services/office/xml_util.h"
#include "services/office/spreadsheet_document.h"
#include "services/sheets/formula_feeds.h"
#include "services/sheets/sheet_data_span.h"
#include "services/sheets/xlsx_model_reader.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <cstring>

namespace orvel {

namespace {

// Keeps the place of sheetData while the rest of the worksheet goes through the XML parser, so the
// cells never become a document tree. rewriteWorksheet finds it again in the output and also
// searches for a spelling with a space, which has to change along with this one.
constexpr QByteArrayView placeholder("<orvel-sheetdata/>");

// A growing UTF-8 buffer written through a raw pointer: each piece asks for
// room once with an upper bound, then its bytes go in unchecked. The sheet
// data of a large sheet is millions of small pieces; QByteArray::append would
// check and maybe detach on every one.
class ByteSink {
public:
    // The byte array's size is the room available and _at is the part in use, so the array is
    // resized up front and not merely reserved.
    explicit ByteSink(qsizetype capacity) { _bytes.resize(qMax<qsizetype>(capacity, 256)); }

    void room(qsizetype n)
    {
        // Doubling keeps the number of reallocations low. With 250 of 256 bytes used, asking for
        // 21 needs 271, so the buffer grows to 512.
        if (_at + n > _bytes.size()) {
            _bytes.resize(qMax(_bytes.size() * 2, _at + n));
        }
    }
    void raw(QByteArrayView bytes)
    {
        room(bytes.size());
        put(bytes);
    }
    // The unchecked forms, after room().
    void put(QByteArrayView bytes)
    {
        if (bytes.isEmpty()) {
            return; // an empty view may have no data pointer at all
        }
        std::memcpy(_bytes.data() + _at, bytes.data(), size_t(bytes.size()));
        _at += bytes.size();
    }
    // Has no bounds check: each call must be covered by an earlier room() that counted this byte.
    void put(char c) { _bytes.data()[_at++] = c; }
    void putNumber(qint64 n) // at most 20 bytes
    {
        char digits[24];
        int count = 0;
        const bool negative = n < 0;
        // Negating in unsigned arithmetic also holds for the lowest 64-bit value, whose positive
        // counterpart does not fit in qint64.
        quint64 value = negative ? quint64(0) - quint64(n) : quint64(n);
        do {
            // Digits come out lowest first and are put in reverse below; the do loop gives 0 its
            // one digit.
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        if (negative) {
            put('-');
        }
        while (count) {
            put(digits[--count]);
        }
    }
    void putColumn(int column) // at most 7 bytes
    {
        char letters[8];
        int count = 0;
        // Columns are zero-based and their letters have no zero digit, so 1 is taken off before
        // each remainder and division. Column 27 starts with n = 28: the remainder 1 gives B, 27 /
        // 26 leaves 1, which gives A, and reversed that is AB. Column 25 ends after Z, because 25
        // / 26 is 0.
        for (qint64 n = qint64(column) + 1; n >= 1 && count < 8; n = (n - 1) / 26) {
            letters[count++] = char('A' + (n - 1) % 26);
        }
        while (count) {
            put(letters[--count]);
        }
    }

    // none is for names and for pieces that are XML already; escaping those would turn their
    // markup into text.
    enum class Escape { none, text, attr };
    // UTF-16 text as UTF-8, escaped for character data or for an attribute
    // in double quotes as escapeXmlText and escapeXmlAttr do.
    void text(QStringView text, Escape escape)
    {
        // The bound covers the unescaped forms too: a lone unit takes at most 3 bytes in UTF-8 and
        // a surrogate pair 4 for its two units. That is why the loop can use the unchecked puts
        // throughout.
        room(text.size() * 6); // "&quot;" is the longest form of one unit
        const char16_t* units = text.utf16();
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = units[i];
            if (c < 0x80) {
                if (escape != Escape::none) {
                    switch (c) {
                    case u'&':
                        put("&amp;");
                        continue;
                    case u'<':
                        put("&lt;");
                        continue;
                    case u'>':
                        put("&gt;");
                        continue;
                    default:
                        break;
                    }
                    if (escape == Escape::attr) {
                        switch (c) {
                        case u'"':
                            put("&quot;");
                            continue;
                        // Written as character references because an XML parser turns a literal
                        // line break or tab in an attribute value into a space.
                        case u'\n':
                            put("&#10;");
                            continue;
                        case u'\r':
                            put("&#13;");
                            continue;
                        case u'\t':
                            put("&#9;");
                            continue;
                        default:
                            break;
                        }
                    }
                }
                put(char(c));
            } else if (c < 0x800) {
                // Two bytes, the upper five bits and then the lower six: U+00E9 becomes C3 A9.
                put(char(0xC0 | (c >> 6)));
                put(char(0x80 | (c & 0x3F)));
            } else if (!QChar::isSurrogate(c)) {
                // Three bytes of four, six and six bits: U+20AC becomes E2 82 AC.
                put(char(0xE0 | (c >> 12)));
                put(char(0x80 | ((c >> 6) & 0x3F)));
                put(char(0x80 | (c & 0x3F)));
            } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
                const char32_t point = QChar::surrogateToUcs4(c, units[i + 1]);
                // The pair is one character, so its second unit is skipped here: U+1F600 is two
                // units and becomes the four bytes F0 9F 98 80.
                ++i;
                put(char(0xF0 | (point >> 18)));
                put(char(0x80 | ((point >> 12) & 0x3F)));
                put(char(0x80 | ((point >> 6) & 0x3F)));
                put(char(0x80 | (point & 0x3F)));
            } else {
                put(QStringView(units + i, 1).toUtf8()); // a lone half, as Qt writes it
            }
        }
    }

    qsizetype size() const { return _at; }
    QByteArray take()
    {
        // Cuts off the room that was asked for but not used; without this the part would end in
        // stray bytes.
        _bytes.truncate(_at);
        _at = 0;
        return std::move(_bytes);
    }

private:
    QByteArray _bytes;
    qsizetype _at = 0;
};

// New part contents in the order set; setting a name again replaces it.
class PartChanges {
public:
    void set(const QString& name, std::optional<QByteArray> bytes)
    {
        // The index holds positions in the list, which stay right because entries are replaced in
        // place and none is removed. A name set to no bytes marks the part for removal, as
        // writeXlsx does with the calculation chain.
        const auto it = _index.constFind(name);
        if (it != _index.cend()) {
            _list[*it].second = std::move(bytes);
            return;
        }
        _index.insert(name, _list.size());
        _list.append({name, std::move(bytes)});
    }
    std::optional<QString> text(const EditPackage& package, const QString& name) const
    {
        // A pending change wins over the package, so the second row operation on a table or
        // drawing starts from the text the first one left. A part marked for removal reads as
        // absent.
        const auto it = _index.constFind(name);
        if (it != _index.cend()) {
            const auto& bytes = _list[*it].second;
            return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
        }
        return zipText(package, name);
    }
    const ZipReplacements& list() const { return _list; }

private:
    ZipReplacements _list;
    QHash<QString, qsizetype> _index;
};

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString qtext(const char* text)
{
    return QString::fromUtf8(text);
}

QString textOf(const pugi::xml_node& element)
{
    // Joins text and CDATA in document order, going down into nested elements; comments and
    // processing instructions add nothing.
    QString text;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += qtext(child.value());
        } else if (child.type() == pugi::node_element) {
            text += textOf(child);
        }
    }
    return text;
}

void replaceText(pugi::xml_node element, const QString& text)
{
    // Every child goes, nested elements and comments included, so the element ends up with a
    // single text node, or with none for an empty text.
    while (element.first_child()) {
        element.remove_child(element.first_child());
    }
    if (!text.isEmpty()) {
        element.append_child(pugi::node_pcdata).set_value(utf8(text).c_str());
    }
}

void setAttrText(pugi::xml_node element, std::string_view name, const QString& value)
{
    const std::string text = utf8(value);
    setAttr(element, name, text);
}

std::optional<QString> attrText(const pugi::xml_node& element, std::string_view local)
{
    // A missing attribute gives no value and an empty one gives an empty string; callers rely on
    // the difference.
    const pugi::xml_attribute attr = attrLocal(element, local);
    return attr ? std::optional<QString>(qtext(attr.value())) : std::nullopt;
}

QList<pugi::xml_node> childElements(const pugi::xml_node& parent)
{
    // A snapshot of the handles, so callers can remove a child while they go through the list.
    QList<pugi::xml_node> children;
    for (const pugi::xml_node& child : parent.children()) {
        if (child.type() == pugi::node_element) {
            children.append(child);
        }
    }
    return children;
}

QList<pugi::xml_node> descendants(const pugi::xml_node& root)
{
    QList<pugi::xml_node> found;
    // Lists the elements below root in document order, without root itself. The stack is popped
    // from its end, so children go on in reverse: for a with children b and c, followed by d, the
    // result is a, b, c, d. An explicit stack keeps deep nesting off the call stack. Handles below
    // a removed element are no longer valid.
    QList<pugi::xml_node> stack = childElements(root);
    std::reverse(stack.begin(), stack.end());
    while (!stack.isEmpty()) {
        const pugi::xml_node node = stack.takeLast();
        found.append(node);
        QList<pugi::xml_node> children = childElements(node);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.append(*it);
        }
    }
    return found;
}

// Shifts a list-of-ranges attribute; false when nothing remains (the
// attribute is then left as it was).
bool shiftRangeAttr(pugi::xml_node element, std::string_view name, const RowOp& op)
{
    const auto value = attrText(element, name);
    if (!value) {
        // An element without the attribute has no range to lose, so it counts as remaining and
        // callers keep it.
        return true;
    }
    const auto shifted = shiftSqref(*value, op.row, op.insert);
    if (!shifted) {
        return false;
    }
    if (*shifted != *value) {
        setAttrText(element, name, *shifted);
    }
    return true;
}

// Removes the children for which keep is false; the number left.
template <typename Keep>
int filterChildren(pugi::xml_node parent, Keep keep)
{
    int left = 0;
    // Works on a snapshot, since removing a child while iterating over the live list would break
    // the iteration. The callback may change the child it is given.
    for (pugi::xml_node child : childElements(parent)) {
        if (keep(child)) {
            ++left;
        } else {
            parent.remove_child(child);
        }
    }
    return left;
}

void setCount(pugi::xml_node element, int count)
{
    setAttrText(element, "count", QString::number(count));
}

void replayOnSheet(pugi::xml_node root, const XSheet& sheet, const QList<RowOp>& ops)
{
    // Operations run in recorded order because each row number refers to the sheet as the earlier
    // ones left it. Take a range on zero-based row 4, an insertion at 2 and then a deletion at 5:
    // the range moves to 5 and is deleted, while in the reverse order it would survive on row 5.
    for (const RowOp& op : ops) {
        const auto shiftFormula = [&](const QString& formula) {
            // The sheet is passed both as the one the formula stands on and as the one that moves,
            // so references without a sheet name follow too.
            return shiftFormulaRows(formula, op.row, sheet.name, op.insert, sheet.name);
        };
        const auto shiftText = [&](pugi::xml_node element) {
            const QString text = textOf(element);
            const QString shifted = shiftFormula(text);
            if (shifted != text) {
                replaceText(element, shifted);
            }
        };
        for (pugi::xml_node element : childElements(root)) {
            const std::string_view local = localNameOf(element.name());
            if (local == "mergeCells") {
                const int left = filterChildren(element, [&](pugi::xml_node merge) {
                    const auto ref = attrText(merge, "ref");
                    if (!ref) {
                        return true;
                    }
                    const auto shifted = shiftSqref(*ref, op.row, op.insert);
                    if (!shifted) {
                        return false;
                    }
                    QStringList ends = shifted->split(QLatin1Char(':'));
                    // A merge needs two different cells. If A3:A4 loses a row, both ends name the
                    // same cell and the merge is dropped. Dollar signs and case are ignored for
                    // the comparison, but the shifted text is what gets written.
                    if (ends.size() != 2 || ends[0].remove(QLatin1Char('$')).toUpper() == ends[1].remove(QLatin1Char('$')).toUpper()) {
                        return false;
                    }
                    setAttrText(merge, "ref", *shifted);
                    return true;
                });
                // The schema requires at least one child in this element, so an empty one is
                // removed instead of being written with a count of 0. The same holds for the
                // validations, hyperlinks and ignored errors below.
                if (left == 0) {
                    root.remove_child(element);
                } else {
                    setCount(element, left);
                }
            } else if (local == "conditionalFormatting") {
                if (!attrLocal(element, "sqref")) {
                    continue;
                }
                // When the whole range is deleted the rules go with it; the continue matters
                // because the element's handle is dead after the removal.
                if (!shiftRangeAttr(element, "sqref", op)) {
                    root.remove_child(element);
                    continue;
                }
                // Rules stand between this element and their formulas, so the search has to go
                // below the direct children.
                for (pugi::xml_node formula : descendants(element)) {
                    if (localNameOf(formula.name()) == "formula") {
                        shiftText(formula);
                    }
                }
            } else if (local == "dataValidations") {
                const int left = filterChildren(element, [&](pugi::xml_node validation) {
                    if (!attrLocal(validation, "sqref")) {
                        return true;
                    }
                    if (!shiftRangeAttr(validation, "sqref", op)) {
                        return false;
                    }
                    for (pugi::xml_node child : childElements(validation)) {
                        // The prefix test takes in both formula1 and formula2.
                        if (localNameOf(child.name()).starts_with("formula")) {
                            shiftText(child);
                        }
                    }
                    return true;
                });
                if (left == 0) {
                    root.remove_child(element);
                } else {
                    setCount(element, left);
                }
            } else if (local == "hyperlinks") {
                const int left = filterChildren(element, [&](pugi::xml_node link) {
                    if (!shiftRangeAttr(link, "ref", op)) {
                        return false;
                    }
                    // A link into the workbook keeps its target as a reference, which has to
                    // follow the rows just as a formula does.
                    if (const auto location = attrText(link, "location")) {
                        const QString shifted = shiftFormula(*location);
                        if (shifted != *location) {
                            setAttrText(link, "location", shifted);
                        }
                    }
                    return true;
                });
                if (left == 0) {
                    root.remove_child(element);
                }
            } else if (local == "autoFilter") {
                if (!shiftRangeAttr(element, "ref", op)) {
                    root.remove_child(element);
                    continue;
                }
                // The sort state and its conditions carry ranges of their own inside the filter.
                for (pugi::xml_node child : descendants(element)) {
                    const std::string_view name = localNameOf(child.name());
                    if (name == "sortState" || name == "sortCondition") {
                        shiftRangeAttr(child, "ref", op);
                    }
                }
            } else if (local == "sortState") {
                if (!shiftRangeAttr(element, "ref", op)) {
                    root.remove_child(element);
                }
            } else if (local == "ignoredErrors") {
                const int left = filterChildren(element, [&](pugi::xml_node child) {
                    return shiftRangeAttr(child, "sqref", op);
                });
                if (left == 0) {
                    root.remove_child(element);
                }
            } else if (local == "extLst") {
                // Removals wait until the walk is done: a removed node's
                // handle would dangle in the snapshot.
                QList<pugi::xml_node> gone;
                // Climbs from the node to the extLst element to see whether it or a parent is
                // already due for removal. Nodes in such a subtree are skipped, so one rule is not
                // queued twice.
                const auto insideGone = [&](pugi::xml_node node) {
                    for (pugi::xml_node up = node; up && up != element; up = up.parent()) {
                        if (gone.contains(up)) {
                            return true;
                        }
                    }
                    return false;
                };
                for (pugi::xml_node node : descendants(element)) {
                    if (insideGone(node)) {
                        continue;
                    }
                    const std::string_view name = node.name();
                    // Extension elements keep ranges and formulas as element text and not as
                    // attributes, so they are shifted through textOf and replaceText.
                    if (name == "xm:sqref") {
                        const QString text = textOf(node);
                        const auto shifted = shiftSqref(text, op.row, op.insert);
                        if (!shifted) {
                            // A rule or validation without a range has no meaning, so the nearest
                            // one around the node goes as a whole; where there is none, just the
                            // range element is dropped.
                            pugi::xml_node drop = node;
                            for (pugi::xml_node up = node.parent(); up && up != element; up = up.parent()) {
                                const std::string_view upName = localNameOf(up.name());
                                if (upName == "conditionalFormatting" || upName == "dataValidation") {
                                    drop = up;
                                    break;
                                }
                            }
                            gone.append(drop);
                        } else if (*shifted != text) {
                            replaceText(node, *shifted);
                        }
                    } else if (name == "xm:f") {
                        shiftText(node);
                    }
                }
                for (pugi::xml_node node : gone) {
                    node.parent().remove_child(node);
                }
            }
        }
    }
}

} // namespace

QString escapeXmlText(QString text)
{
    const auto special = [](QChar c) { return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>'); };
    if (std::none_of(text.cbegin(), text.cend(), special)) {
        return text; // the common case: nothing to escape, nothing to scan again
    }
    // The ampersand goes first. After the others it would hit the entities they had just put in,
    // and "<" would end up as "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

QString escapeXmlAttr(QString text)
{
    const auto special = [](QChar c) {
        return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"')
               || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t');
    };
    if (std::none_of(text.cbegin(), text.cend(), special)) {
        return text;
    }
    // Runs before the replacements below so that the ampersands they add are not escaped again.
    text = escapeXmlText(std::move(text));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    text.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    text.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    text.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    return text;
}

QString unescapeXml(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand comes last, so "&amp;lt;" yields the text "&lt;" and not "<". Numeric
    // character references are left as they are.
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString sheetDimension(const XSheet& sheet)
{
    // Rows come in ascending order, so the first one with cells gives the top and the last one the
    // bottom, while left and right have to be compared row by row. Cells in B2 and D7 give B2:D7,
    // a single cell gives just its name, and a sheet without cells gives A1. Cells with nothing
    // but a style count as well.
    int top = -1, bottom = -1, left = -1, right = -1;
    for (const auto& [index, row] : sheet.rows) {
        if (row.cells.empty()) {
            continue;
        }
        if (top < 0) {
            top = index;
        }
        bottom = index;
        const int first = row.cells.begin()->first;
        const int last = row.cells.rbegin()->first;
        left = left < 0 ? first : qMin(left, first);
        right = qMax(right, last);
    }
    if (top < 0) {
        return QStringLiteral("A1");
    }
    const QString a = cellName(top, left);
    const QString b = cellName(bottom, right);
    return a == b ? a : a + QLatin1Char(':') + b;
}

namespace {

using Escape = ByteSink::Escape;

bool isResultType(const QString& value)
{
    static const QStringList types = {QStringLiteral("str"), QStringLiteral("b"), QStringLiteral("e"),
                                      QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("inlineStr")};
    return types.contains(value);
}

void writeAttrs(ByteSink& out, const XAttrs& attrs, bool dropResultType)
{
    for (const auto& [name, value] : attrs.items()) {
        // These types describe the cached value, so they must go when that value is not written.
        // Any other value of t is kept.
        if (dropResultType && name == QLatin1String("t") && isResultType(value)) {
            continue;
        }
        out.raw(" ");
        out.text(name, Escape::none);
        out.raw("=\"");
        out.text(value, Escape::attr);
        out.raw("\"");
    }
}

// "<" or "</", the prefix and the name.
void writeTag(ByteSink& out, QByteArrayView opening, QByteArrayView prefix, QByteArrayView name)
{
    // Room is asked for once for all three pieces. Callers put the closing bracket, or the start
    // of an attribute, into name.
    out.room(opening.size() + prefix.size() + name.size());
    out.put(opening);
    out.put(prefix);
    out.put(name);
}

// Formula cells keep their cached value and its type unless stale names
// them: a formula an edit may have changed is written without a value, so
// that no reader takes the old one for current, but for one nothing here
// can compute.
void writeSheetData(ByteSink& out, const XSheet& sheet, QByteArrayView p, const StaleFormulas& stale, int sheetIndex)
{
    writeTag(out, "<", p, "sheetData>");
    for (const auto& [index, row] : sheet.rows) {
        // The row number comes from the map key, which shiftRows renumbers, so moved rows and
        // their cells get the right references without any stored text being changed.
        writeTag(out, "<", p, "row r=\"");
        // Twenty bytes for the number and one for the quote.
        out.room(21);
        out.putNumber(qint64(index) + 1);
        out.put('"');
        writeAttrs(out, row.attrs, false);
        if (row.cells.empty()) {
            out.raw("/>");
            continue;
        }
        out.raw(">");
        for (const auto& [col, cell] : row.cells) {
            writeTag(out, "<", p, "c r=\"");
            // Covers 7 column letters, 20 digits and the quote, 28 bytes in all.
            out.room(30);
            out.putColumn(col);
            out.putNumber(qint64(index) + 1);
            out.put('"');
            // One that cannot be recomputed here keeps the value the file
            // held (the suite asked to recalculate on load still does).
            const bool staleFormula = cell.formula && stale.contains(sheetIndex, index, col)
                && !stale.cannotRecompute(sheetIndex, index, col);
            // An empty cached value means none, but for a text result.
            const bool keptValue = cell.formula && !staleFormula && cell.value
                && (!cell.value->isEmpty() || cell.attrs.value(QStringLiteral("t")) == QLatin1String("str"));
            // A plain cell keeps its type. A formula cell keeps it only together with its value,
            // since a type such as "s" or "b" would have nothing left to describe.
            writeAttrs(out, cell.attrs, cell.formula && !keptValue);
            // A cell that merely carries a style ends here, as a self-closing element.
            if (!cell.hasContent() && !cell.extraXml) {
                out.raw("/>");
                continue;
            }
            out.raw(">");
            // The formula is tested first because value then means its cached result; in the
            // branches below it is the cell's own content.
            if (cell.formula) {
                writeTag(out, "<", p, "f");
                if (cell.formulaAttrs) {
                    writeAttrs(out, *cell.formulaAttrs, false);
                }
                // A cell that takes part in a shared formula may have no text of its own; its
                // attributes alone tie it to the group, so the element is written empty.
                if (cell.formula->isEmpty()) {
                    out.raw("/>");
                } else {
                    out.raw(">");
                    out.text(*cell.formula, Escape::text);
                    writeTag(out, "</", p, "f>");
                }
                if (keptValue) {
                    writeTag(out, "<", p, "v>");
                    out.text(*cell.value, Escape::text);
                    writeTag(out, "</", p, "v>");
                }
            } else if (cell.inlineXml) {
                // This text is markup already, so it goes out unescaped; the same applies to
                // extraXml below.
                out.text(*cell.inlineXml, Escape::none);
            } else if (cell.inlineText) {
                // The "<" of the inner tag is written at the end of the outer one so that the
                // prefix can follow it: with the prefix "x:" this gives <x:is><x:t ...>. The space
                // attribute keeps leading and trailing blanks from being dropped by readers.
                writeTag(out, "<", p, "is><");
                writeTag(out, "", p, "t xml:space=\"preserve\">");
                out.text(xmlSafe(*cell.inlineText), Escape::text);
                writeTag(out, "</", p, "t></");
                writeTag(out, "", p, "is>");
            } else if (cell.value) {
                writeTag(out, "<", p, "v>");
                out.text(*cell.value, Escape::text);
                writeTag(out, "</", p, "v>");
            }
            if (cell.extraXml) {
                out.text(*cell.extraXml, Escape::none);
            }
            writeTag(out, "</", p, "c>");
        }
        writeTag(out, "</", p, "row>");
    }
    writeTag(out, "</", p, "sheetData>");
}

// The worksheet part with a new sheetData element and the row operations
// replayed on the rest. Only the text around sheetData is decoded and
// parsed; the old sheet data is skipped as bytes.
QByteArray rewriteWorksheet(QByteArrayView stored, const XSheet& sheet, const QList<RowOp>& ops, const StaleFormulas& stale,
                            int sheetIndex)
{
    static constexpr QByteArrayView bom("\xEF\xBB\xBF");
    // Removed before the span is taken, so that its offsets and the decoded head refer to the same
    // bytes.
    if (stored.startsWith(bom)) {
        stored = stored.sliced(bom.size());
    }
    const auto span = sheetDataSpan(stored);
    if (!span) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("worksheet without sheetData"));
    }
    // Both ends of the span are ASCII, so decoding the two sides apart reads
    // them as decoding the whole would.
    const QString head = QString::fromUtf8(stored.first(span->start));
    const QString tail = QString::fromUtf8(stored.sliced(span->end));
    thread_local const QRegularExpression worksheetPrefix(QStringLiteral("<([A-Za-z0-9_.-]+:)?worksheet\\b"));
    QRegularExpressionMatch root = worksheetPrefix.match(head);
    if (!root.hasMatch()) {
        root = worksheetPrefix.match(tail);
    }
    // Holds the colon as well ("x:"), or is empty for an unprefixed worksheet, so writeSheetData
    // can put it straight before each name.
    const QByteArray prefix = root.captured(1).toUtf8();
    const auto document = parseEditXml(head + QString::fromLatin1(placeholder) + tail);
    replayOnSheet(document->document_element(), sheet, ops);
    // Computed from the model and not shifted, because cell edits can change the used area as well
    // as row operations.
    if (pugi::xml_node dimension = firstChild(document->document_element(), "dimension")) {
        setAttrText(dimension, "ref", sheetDimension(sheet));
    }
    const QByteArray written = writeEditXml(*document);
    qsizetype at = written.indexOf(placeholder);
    qsizetype length = placeholder.size();
    // The serializer may put a space before the slash, which makes the element one byte longer;
    // length has to match what was found, or a stray ">" would remain.
    if (at < 0) {
        at = written.indexOf("<orvel-sheetdata />");
        length = placeholder.size() + 1;
    }
    if (at < 0) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("sheetData placeholder lost"));
    }
    // The old sheet data's size is a fair guess of the new one's.
    const qsizetype oldSize = span->end - span->start;
    // An eighth is added for growth, so 8 MB of old sheet data reserves 9 MB on top of the
    // remaining text. A wrong guess costs a reallocation and nothing else.
    ByteSink out(written.size() + oldSize + oldSize / 8);
    out.raw(QByteArrayView(written).first(at));
    writeSheetData(out, sheet, prefix, stale, sheetIndex);
    out.raw(QByteArrayView(written).sliced(at + length));
    return out.take();
}

} // namespace

QString sheetDataXml(const XSheet& sheet, const QString& prefix)
{
    // Sixty-four bytes a row is just a starting size, which the sink outgrows as needed. The
    // prefix must include its colon.
    ByteSink out(qsizetype(sheet.rows.size()) * 64);
    writeSheetData(out, sheet, prefix.toUtf8(), StaleFormulas(), 0);
    return QString::fromUtf8(out.take());
}

QByteArray writeXlsx(const QByteArray& opened, const XlsxModel& model, const QList<RowOp>& ops)
{
    const EditPackage package = openEditZip(opened);
    PartChanges changes;
    // Worked out once over the whole model, since an edit on one sheet can affect formulas on
    // another.
    const StaleFormulas stale = staleFormulas(model);

    // 1. Worksheets.
    for (int i = 0; i < model.sheets.size(); ++i) {
        const XSheet& sheet = model.sheets[i];
        QList<RowOp> sheetOps;
        for (const RowOp& op : ops) {
            if (op.sheet == i) {
                sheetOps.append(op);
            }
        }
        // A sheet nobody edited is still rewritten if it has formulas, because their cached values
        // may depend on cells changed elsewhere.
        if (!sheet.changed && sheetOps.isEmpty() && !sheet.hasFormulas()) {
            continue;
        }
        const auto stored = zipBytes(package, sheet.path);
        if (!stored) {
            throw DocEditException(DocEditCode::corrupt, QStringLiteral("worksheet part missing"));
        }
        changes.set(sheet.path, rewriteWorksheet(*stored, sheet, sheetOps, stale, i));
    }

    // 2. Parts related to the moved rows.
    thread_local const QRegularExpression anchorRow(
        QStringLiteral("(<(?:[A-Za-z0-9_.-]+:)?row>)(\\d+)(</(?:[A-Za-z0-9_.-]+:)?row>)"));
    thread_local const QRegularExpression chartFormula(
        QStringLiteral("(<(?:[A-Za-z0-9_.-]+:)?f>)([^<]*)(</(?:[A-Za-z0-9_.-]+:)?f>)"));
    // Takes the charts' own parts, such as xl/charts/chart1.xml, and not those in folders below,
    // such as the relationships.
    thread_local const QRegularExpression chartPart(QStringLiteral("^xl/charts/chart[^/]*\\.xml$"));
    QStringList charts;
    for (const OfficeZipEntry& entry : package.entries().files()) {
        if (chartPart.match(entry.name).hasMatch()) {
            charts.append(entry.name);
        }
    }
    const auto replaceMatches = [](const QString& text, const QRegularExpression& pattern, auto replacement) {
        QString out;
        qsizetype copied = 0;
        auto it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            const std::optional<QString> replaced = replacement(match);
            // A match without a replacement is not copied here; it stays in the gap that the next
            // replacement or the end copies over unchanged.
            if (!replaced) {
                continue;
            }
            out += QStringView(text).mid(copied, match.capturedStart(0) - copied);
            out += *replaced;
            copied = match.capturedEnd(0);
        }
        // A replaced match ends beyond position 0, so 0 means nothing was replaced and the
        // original text is returned.
        if (copied == 0) {
            return text;
        }
        out += QStringView(text).mid(copied);
        return out;
    };
    // The operations are the outer loop, so each one finds all parts as the previous ones left
    // them; changes.text supplies that state.
    for (const RowOp& op : ops) {
        const XSheet& sheet = model.sheets[op.sheet];
        for (const auto& [type, target] : partRels(package, sheet.path)) {
            if (type.endsWith(QLatin1String("/table"))) {
                const auto text = changes.text(package, target);
                if (!text) {
                    continue;
                }
                const auto document = parseEditXml(stripBom(*text));
                pugi::xml_node root = document->document_element();
                shiftRangeAttr(root, "ref", op);
                // The table's filter repeats the range in an attribute of its own, which has to
                // move with the table's.
                for (pugi::xml_node node : descendants(root)) {
                    if (localNameOf(node.name()) == "autoFilter") {
                        shiftRangeAttr(node, "ref", op);
                    }
                }
                changes.set(target, writeEditXml(*document));
            } else if (type.endsWith(QLatin1String("/drawing"))) {
                const auto text = changes.text(package, target);
                if (!text) {
                    continue;
                }
                const QString shifted = replaceMatches(*text, anchorRow, [&](const QRegularExpressionMatch& match) -> std::optional<QString> {
                    bool ok = false;
                    const qint64 n = match.captured(2).toLongLong(&ok);
                    if (!ok) {
                        return std::nullopt;
                    }
                    qint64 moved = n;
                    // Drawing anchors count rows from zero, as the operations do. Inserting at 3
                    // moves an anchor on 3 to 4 and leaves one on 2. Deleting 3 moves 4 to 3,
                    // while an anchor on 3 keeps its number and so sits on the row that takes the
                    // deleted one's place.
                    if (op.insert && n >= op.row) {
                        moved = n + 1;
                    } else if (!op.insert && n > op.row) {
                        moved = n - 1;
                    }
                    if (moved == n) {
                        return std::nullopt;
                    }
                    return match.captured(1) + QString::number(moved) + match.captured(3);
                });
                // An unchanged drawing is not recorded as a change.
                if (shifted != *text) {
                    changes.set(target, shifted.toUtf8());
                }
            }
        }
        // Any chart in the workbook may plot the moved sheet, wherever it is shown, so all are
        // searched for each operation.
        for (const QString& chart : charts) {
            const auto text = changes.text(package, chart);
            if (!text) {
                continue;
            }
            const QString shifted = replaceMatches(*text, chartFormula, [&](const QRegularExpressionMatch& match) -> std::optional<QString> {
                // The formula is shifted as plain text, since a sheet name such as R&D is stored
                // with an entity; it is escaped again when put back.
                const QString formula = unescapeXml(match.captured(2));
                // A chart formula stands on no sheet, so there is no current one to give for
                // references without a sheet name.
                const QString moved = shiftFormulaRows(formula, op.row, std::nullopt, op.insert, sheet.name);
                if (moved == formula) {
                    return std::nullopt;
                }
                return match.captured(1) + escapeXmlText(moved) + match.captured(3);
            });
            if (shifted != *text) {
                changes.set(chart, shifted.toUtf8());
            }
        }
    }

    // 3. The workbook: defined names follow, and a recalculation on load.
    const QString workbookPart = QStringLiteral("xl/workbook.xml");
    const auto workbookText = zipText(package, workbookPart);
    if (!workbookText) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no xl/workbook.xml"));
    }
    const auto workbook = parseEditXml(stripBom(*workbookText));
    pugi::xml_node root = workbook->document_element();
    // The handles are collected once and stay valid through all operations, because replaceText
    // changes what is inside a name and not the name itself.
    if (!ops.isEmpty()) {
        QList<pugi::xml_node> names;
        for (pugi::xml_node node : descendants(root)) {
            if (localNameOf(node.name()) == "definedName") {
                names.append(node);
            }
        }
        for (const RowOp& op : ops) {
            const QString target = model.sheets[op.sheet].name;
            for (pugi::xml_node name : names) {
                std::optional<QString> current;
                if (const auto local = attrText(name, "localSheetId")) {
                    bool ok = false;
                    const int id = local->trimmed().toInt(&ok);
                    for (const XSheet& sheet : model.sheets) {
                        // The attribute is compared with the sheet's own index and not with its
                        // place in the model. A value that is no number leaves the name without a
                        // current sheet.
                        if (ok && sheet.index == id) {
                            current = sheet.name;
                        }
                    }
                }
                const QString text = textOf(name);
                const QString shifted = shiftFormulaRows(text, op.row, current, op.insert, target);
                if (shifted != text) {
                    replaceText(name, shifted);
                }
            }
        }
    }
    // Stale formulas are written without values, so the application that opens the workbook is
    // told to calculate them on load.
    if (pugi::xml_node calc = firstChild(root, "calcPr")) {
        setAttr(calc, "fullCalcOnLoad", "1");
    } else {
        // The order of the workbook's children is fixed by the schema, and a calcPr in the wrong
        // place would make the part invalid.
        static constexpr std::array<std::string_view, 13> order = {
            "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
            "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches"};
        // The new element takes the root's prefix so that it lands in the same namespace.
        const std::string prefix(prefixOf(root.name()));
        const std::string qualified = prefix.empty() ? std::string("calcPr") : prefix + ":calcPr";
        pugi::xml_node created = makeElement(root, qualified, {{"fullCalcOnLoad", "1"}});
        // extLst comes last in a workbook, so a new calcPr goes before it.
        if (pugi::xml_node ext = firstChild(root, "extLst"); ext && !firstChild(root, "oleSize")
            && !firstChild(root, "customWorkbookViews") && !firstChild(root, "pivotCaches")) {
            root.insert_move_before(created, ext);
        } else {
            insertOrdered(root, created, order);
        }
    }
    changes.set(workbookPart, writeEditXml(*workbook));

    // 4. The calculation chain is stale after any edit; it goes.
    if (const auto chain = package.entries().entry(QStringLiteral("xl/calcChain.xml"))) {
        // Setting no bytes removes the part. Its content type and its relationship from the
        // workbook have to go too, or the package would declare a part that it does not contain.
        changes.set(chain->name, std::nullopt);
        // Part names in a package are compared without regard to case, so the pattern ignores it
        // as well.
        thread_local const QRegularExpression override(
            QStringLiteral("<(?:[A-Za-z0-9_.-]+:)?Override\\b[^>]*PartName=\"/xl/calcChain\\.xml\"[^>]*/>"),
            QRegularExpression::CaseInsensitiveOption);
        thread_local const QRegularExpression relationship(
            QStringLiteral("<(?:[A-Za-z0-9_.-]+:)?Relationship\\b[^>]*relationships/calcChain\"[^>]*/>"));
        if (const auto types = zipText(package, QStringLiteral("[Content_Types].xml"))) {
            changes.set(QStringLiteral("[Content_Types].xml"), QString(*types).remove(override).toUtf8());
        }
        if (const auto rels = changes.text(package, QStringLiteral("xl/_rels/workbook.xml.rels"))) {
            changes.set(QStringLiteral("xl/_rels/workbook.xml.rels"), QString(*rels).remove(relationship).toUtf8());
        }
    }
    // The new parts are mostly regenerated sheet data: the fastest level
    // costs a few percent of size and saves most of the time.
    return encodeZip(package, changes.list(), false, 1);
}

} // namespace orvel
