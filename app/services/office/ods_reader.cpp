// The ODS reader: content.xml in one streaming pass (QXmlStreamReader), the
// automatic styles first, then each top-level table as one sheet.
#include "services/office/odf_reader.h"
#include "services/office/sheet_number_format.h"
#include "services/office/xml_util.h"

#include <QSet>
#include <QXmlStreamReader>

namespace orvel {

namespace {

// Drops the prefix, so "table:table-cell" is compared as "table-cell". A name without a colon, or
// with one only in first place, comes back whole.
QStringView localOf(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon > 0 ? qualified.mid(colon + 1) : qualified;
}

// Empty, malformed or overflowing text gives nullopt, so each caller picks its own default with
// value_or.
std::optional<qint64> intOf(QStringView text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Holds the state of one pass over content.xml: start() and end() move the row and column
// counters, storeCell() gathers a row's cells, commitRow() writes them out and finishSheet()
// closes the sheet. Counters that span the workbook are never reset, so one reader serves one
// document.
class OdsReader {
public:
    SpreadsheetDocument read(const QString& content);

private:
    // A cell waiting for its row to close; it has no row number because a repeated row writes it
    // at several.
    struct PendingCell {
        int column;
        SheetCell cell;
    };

    // Matches the qualified name as written, prefix included. A missing attribute and an empty one
    // look alike here, so callers that must tell them apart ask hasAttr first. The result is a
    // view into the attributes; copy it with toString to keep it past the current element.
    QStringView attr(const QXmlStreamAttributes& attributes, QLatin1String name) const
    {
        for (const auto& attribute : attributes) {
            if (attribute.qualifiedName() == name) {
                return attribute.value();
            }
        }
        return {};
    }
    bool hasAttr(const QXmlStreamAttributes& attributes, QLatin1String name) const
    {
        for (const auto& attribute : attributes) {
            if (attribute.qualifiedName() == name) {
                return true;
            }
        }
        return false;
    }
    // Missing, unreadable, zero and negative counts all become 1. There is no upper bound, so
    // loops over the result need their own limit.
    qint64 repeatOf(const QXmlStreamAttributes& attributes, QLatin1String name) const
    {
        return std::max<qint64>(1, intOf(attr(attributes, name)).value_or(1));
    }

    void start(QStringView name, const QXmlStreamAttributes& attributes);
    void end(QStringView name);
    void storeCell();
    void commitRow();
    void finishSheet();

    // Filled while no table is open and looked up when a table or column starts, which works
    // because the automatic styles precede the sheets.
    QSet<QString> _rtlStyles;
    QHash<QString, double> _columnStyleWidths;
    // Set between a named style's start and end tags; properties found outside one have no style
    // to belong to and are ignored.
    std::optional<QString> _currentStyle;
    QList<SheetData> _sheets;
    // Cells the workbook may still store; each finished sheet subtracts its own.
    qint64 _budget = sheetLimits::workbookCells;
    // 0 outside tables, 1 in a sheet, 2 or more in a table nested in a cell, whose content is
    // skipped.
    int _tableDepth = 0;
    bool _inCell = false;
    bool _inParagraph = false;
    int _annotationDepth = 0;

    // sheet
    SheetData _sheet;
    bool _cut = false;
    // Zero-based row at which the current table-row begins, counting the repeats of the rows
    // before it.
    qint64 _row = 0;
    qint64 _columnDefinition = 0;
    // Last row and column that hold a stored cell, -1 while there are none; they decide the
    // sheet's size.
    qint64 _highestRow = -1;
    int _highestColumn = -1;
    qint64 _storedBefore = 0; // budget at the sheet's start
    // row
    qint64 _rowRepeat = 1;
    QList<PendingCell> _pendingCells;
    QList<MergedRange> _pendingMerges;
    qint64 _column = 0;
    // cell
    qint64 _columnRepeat = 1;
    qint64 _columnsSpanned = 1;
    qint64 _rowsSpanned = 1;
    QString _valueType;
    std::optional<QString> _value;
    QString _text;
    int _paragraphs = 0;
    // Restarts with each sheet, whereas the workbook's count runs on.
    qint64 _sheetChars = 0;
    qint64 _workbookChars = 0;

    void countText(qint64 cellSize, qint64 added);
    void addText(QStringView text);
};

// Text grows only within sheetLimits: entities are refused, but repeated
// spaces still build much text from few bytes.
void OdsReader::countText(qint64 cellSize, qint64 added)
{
    // Both totals grow before the check. Passing a limit throws and ends the whole load, unlike
    // the cell limit in commitRow, which only cuts the sheet.
    _sheetChars += added;
    _workbookChars += added;
    if (cellSize > sheetLimits::cellChars || _sheetChars > sheetLimits::sheetChars
        || _workbookChars > sheetLimits::workbookChars) {
        throw OfficePreviewException(OfficePreviewProblem::tooLarge,
                                     QStringLiteral("a cell's or a sheet's text is longer than a preview shows"));
    }
}

void OdsReader::addText(QStringView text)
{
    // Counted before appending, so the text never grows past the limit.
    countText(_text.size() + text.size(), text.size());
    _text += text;
}

void OdsReader::start(QStringView name, const QXmlStreamAttributes& attributes)
{
    if (_tableDepth == 0) {
        if (name == QLatin1String("style")) {
            if (hasAttr(attributes, QLatin1String("style:name"))) {
                _currentStyle = attr(attributes, QLatin1String("style:name")).toString();
            } else {
                _currentStyle.reset();
            }
        } else if (name == QLatin1String("table-properties")) {
            // Matches by prefix, so "rl-tb" and plain "rl" both count as right to left.
            if (_currentStyle && attr(attributes, QLatin1String("style:writing-mode")).startsWith(QLatin1String("rl"))) {
                _rtlStyles.insert(*_currentStyle);
            }
        } else if (name == QLatin1String("table-column-properties")) {
            if (const auto width = odfLengthToPx(attr(attributes, QLatin1String("style:column-width"))); width && _currentStyle) {
                _columnStyleWidths.insert(*_currentStyle, *width);
            }
        } else if (name == QLatin1String("table")) {
            _tableDepth = 1;
            _sheet = SheetData{};
            _sheet.name = hasAttr(attributes, QLatin1String("table:name"))
                ? attr(attributes, QLatin1String("table:name")).toString()
                : QStringLiteral("Sheet") + QString::number(_sheets.size() + 1);
            _sheet.rightToLeft = _rtlStyles.contains(attr(attributes, QLatin1String("table:style-name")).toString());
            _cut = false;
            _row = 0;
            _columnDefinition = 0;
            _highestRow = -1;
            _highestColumn = -1;
            // The budget stays unchanged until finishSheet, so this is what the whole sheet may
            // use.
            _storedBefore = _budget;
            _sheetChars = 0;
        }
        return;
    }
    if (name == QLatin1String("table")) {
        // Nested tables are counted so that their end tags do not finish the sheet around them.
        ++_tableDepth;
        return;
    }
    if (_tableDepth >= 2) {
        return;
    }
    if (name == QLatin1String("table-column")) {
        // Capped at the column limit but not from below; a zero or negative count sets no width
        // and moves nothing.
        const qint64 count = std::min<qint64>(intOf(attr(attributes, QLatin1String("table:number-columns-repeated"))).value_or(1), sheetColumnLimit);
        const auto width = _columnStyleWidths.constFind(attr(attributes, QLatin1String("table:style-name")).toString());
        if (width != _columnStyleWidths.cend() && hasAttr(attributes, QLatin1String("table:style-name"))) {
            for (qint64 i = 0; i < count && _columnDefinition + i < sheetColumnLimit; ++i) {
                // Turns pixels into the sheet's width unit: a "1in" column is 96 px, so (96 - 5) /
                // 7 = 13. Columns narrower than 5 px become 0.
                _sheet.columnWidths.insert(int(_columnDefinition + i), std::max(0.0, (*width - 5) / 7));
            }
        }
        // Advances even for columns without a known width, so later definitions land on the right
        // column.
        _columnDefinition += std::max<qint64>(count, 0);
    } else if (name == QLatin1String("table-row")) {
        _rowRepeat = repeatOf(attributes, QLatin1String("table:number-rows-repeated"));
        _pendingCells.clear();
        _pendingMerges.clear();
        _column = 0;
    } else if (name == QLatin1String("covered-table-cell")) {
        // A covered cell lies under a merge: it takes up its columns, but its text is not read.
        _column += repeatOf(attributes, QLatin1String("table:number-columns-repeated"));
        _inCell = false;
    } else if (name == QLatin1String("table-cell")) {
        _columnRepeat = repeatOf(attributes, QLatin1String("table:number-columns-repeated"));
        _inCell = true;
        _columnsSpanned = repeatOf(attributes, QLatin1String("table:number-columns-spanned"));
        _rowsSpanned = repeatOf(attributes, QLatin1String("table:number-rows-spanned"));
        _valueType = attr(attributes, QLatin1String("office:value-type")).toString();
        _value.reset();
        // The first attribute present wins. Its length counts towards the text limits even if
        // storeCell ends up using the paragraphs instead.
        for (const char* key : {"office:value", "office:date-value", "office:time-value", "office:string-value", "office:boolean-value"}) {
            if (hasAttr(attributes, QLatin1String(key))) {
                _value = attr(attributes, QLatin1String(key)).toString();
                countText(_value->size(), _value->size());
                break;
            }
        }
        _text.clear();
        _paragraphs = 0;
    } else if (name == QLatin1String("p")) {
        if (_inCell && _annotationDepth == 0) {
            // Paragraphs are joined by a line break, so "a" and "b" give "a\nb". An empty first
            // paragraph counts too and leaves a leading break.
            if (_paragraphs > 0) {
                addText(u"\n");
            }
            ++_paragraphs;
            _inParagraph = true;
        }
    } else if (name == QLatin1String("annotation") || name == QLatin1String("ruby-text")) {
        // Comments are not the cell's text; a ruby's reading is not either (its base is).
        ++_annotationDepth;
    } else if (_inParagraph && _annotationDepth == 0 && _inCell) {
        if (name == QLatin1String("s")) {
            // A missing count means one space; the clamp keeps a tiny element from producing a
            // huge run.
            const qint64 count = std::clamp<qint64>(intOf(attr(attributes, QLatin1String("text:c"))).value_or(1), 0, 200);
            addText(QString(qsizetype(count), QLatin1Char(' ')));
        } else if (name == QLatin1String("tab")) {
            addText(u"\t");
        } else if (name == QLatin1String("line-break")) {
            addText(u"\n");
        }
    }
}

void OdsReader::end(QStringView name)
{
    if (_tableDepth == 0) {
        if (name == QLatin1String("style")) {
            _currentStyle.reset();
        }
        return;
    }
    if (name == QLatin1String("table")) {
        // Only the outermost end tag closes the sheet.
        if (--_tableDepth == 0) {
            finishSheet();
        }
        return;
    }
    if (_tableDepth >= 2) {
        return;
    }
    if (name == QLatin1String("p")) {
        _inParagraph = false;
    } else if (name == QLatin1String("annotation") || name == QLatin1String("ruby-text")) {
        _annotationDepth = std::max(0, _annotationDepth - 1);
    } else if (name == QLatin1String("table-cell")) {
        if (_inCell) {
            _inCell = false;
            _inParagraph = false;
            storeCell();
        }
    } else if (name == QLatin1String("table-row")) {
        // commitRow reads _row as the first row to write, so it must run before the counter moves
        // on.
        commitRow();
        _row += _rowRepeat;
    }
}

// The paragraphs' text is preferred, since it is the value as the document displays it; the typed
// value is formatted only when there is none.
void OdsReader::storeCell()
{
    QString text = _text;
    bool numeric = false;
    const QString& type = _valueType;
    if (type == QLatin1String("float") || type == QLatin1String("currency")) {
        numeric = true;
        if (text.isEmpty() && _value) {
            text = formatGeneral(_value->toDouble());
        }
    } else if (type == QLatin1String("percentage")) {
        numeric = true;
        if (text.isEmpty() && _value) {
            // A stored 0.25 is shown as 25 followed by the percent sign.
            text = formatGeneral(_value->toDouble() * 100) + QLatin1Char('%');
        }
    } else if (type == QLatin1String("date") || type == QLatin1String("time")) {
        numeric = true;
        if (text.isEmpty() && _value) {
            text = *_value;
            // Drops a midnight time, nine characters long: "2024-03-05T00:00:00" becomes
            // "2024-03-05". Other times stay as written.
            const qsizetype at = text.indexOf(QLatin1String("T00:00:00"));
            if (at >= 0) {
                text.remove(at, 9);
            }
        }
    } else if (type == QLatin1String("boolean")) {
        if (text.isEmpty() && _value) {
            text = *_value == QLatin1String("true") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        }
    } else if (text.isEmpty() && _value) {
        text = *_value;
    }
    // Empty cells are not stored, nor are their merges, so long runs of blank cells cost nothing
    // and do not widen the sheet.
    if (!text.isEmpty()) {
        const SheetCell cell{text, numeric, false, std::nullopt};
        for (qint64 i = 0; i < _columnRepeat && _column + i < sheetColumnLimit; ++i) {
            _pendingCells.append(PendingCell{int(_column + i), cell});
        }
        if ((_columnsSpanned > 1 || _rowsSpanned > 1) && _column < sheetColumnLimit) {
            // Rows are relative to the cell's own row until commitRow adds _row: a span of 3 is
            // stored as 0 to 2 and, in row 4, becomes 4 to 6.
            _pendingMerges.append(MergedRange{0, int(_column), _rowsSpanned - 1,
                                              int(std::min<qint64>(_column + _columnsSpanned - 1, sheetColumnLimit - 1))});
        }
    }
    // Moves on for empty cells too, so the cells after them keep their place.
    _column += _columnRepeat;
}

void OdsReader::commitRow()
{
    // A blank row stores nothing however often it repeats; end() still advances _row past it.
    if (_pendingCells.isEmpty()) {
        return;
    }
    const qint64 cap = std::min(sheetLimits::sheetCells, _storedBefore);
    for (qint64 i = 0; i < _rowRepeat; ++i) {
        // Rows are written whole or not at all. With a cap of 100, 95 cells stored and a row of 3
        // repeated 4 times, the first copy makes 98, the second would make 101, so copying stops
        // there and the sheet is marked cut.
        if (cap < _sheet.cells.size() + _pendingCells.size()) {
            _cut = true;
            break;
        }
        const qint64 row = _row + i;
        for (const auto& pending : _pendingCells) {
            _sheet.cells.insert(cellKey(row, pending.column), pending.cell);
            _highestColumn = std::max(_highestColumn, pending.column);
        }
        _highestRow = row;
        // Merges belong to the first copy only; repeats of the row get the cells without them.
        if (i == 0) {
            for (auto merge : _pendingMerges) {
                merge.firstRow += _row;
                merge.lastRow += _row;
                _sheet.merges.append(merge);
            }
        }
    }
}

void OdsReader::finishSheet()
{
    // A cut sheet may lack rows that its merges reach into, so it keeps none.
    _sheet.merges = _cut ? QList<MergedRange>{} : shownMerges(_sheet.merges, _highestRow, _highestColumn);
    // A sheet without stored cells ends up with 0 rows and 0 columns, from the initial -1.
    _sheet.rowCount = _highestRow + 1;
    _sheet.columnCount = _highestColumn + 1;
    _sheet.truncated = _cut;
    // Cannot go below zero, as commitRow holds the sheet to the budget it started with.
    _budget -= _sheet.cells.size();
    _sheets.append(std::move(_sheet));
    _sheet = SheetData{};
}

SpreadsheetDocument OdsReader::read(const QString& content)
{
    // QXmlStreamReader expands what an internal subset declares: one short
    // entity referenced many times is a cell of gigabytes.
    if (declaresInternalSubset(content)) {
        throw OfficePreviewException(OfficePreviewProblem::failed, QStringLiteral("declared entities are not read"));
    }
    QXmlStreamReader xml(content);
    // Leaves prefixes as plain text, which is what attr() and localOf() compare against.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            start(localOf(xml.qualifiedName()), xml.attributes());
        } else if (token == QXmlStreamReader::EndElement) {
            end(localOf(xml.qualifiedName()));
        } else if (token == QXmlStreamReader::Characters) {
            // Text outside a paragraph, such as indentation between elements, is dropped. The
            // parser may deliver one paragraph in several pieces, hence appending.
            if (_tableDepth == 1 && _inCell && _inParagraph && _annotationDepth == 0) {
                addText(xml.text());
            }
        }
    }
    // Sheets completed before the error are still returned; the one being read when it struck is
    // not among them.
    if (xml.hasError()) {
        if (_sheets.isEmpty() && _sheet.cells.isEmpty()) {
            throw OfficePreviewException(OfficePreviewProblem::corrupt, xml.errorString());
        }
    }
    // Reached when the content has no top-level table, or breaks off inside the first one.
    if (_sheets.isEmpty()) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    return SpreadsheetDocument{std::move(_sheets)};
}

} // namespace

SpreadsheetDocument parseOds(const QByteArray& bytes)
{
    const OfficeZipEntries package = openOdfPackage(bytes);
    const auto content = package.textOf(QStringLiteral("content.xml"));
    if (!content) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    OdsReader reader;
    return reader.read(*content);
}

} // namespace orvel
