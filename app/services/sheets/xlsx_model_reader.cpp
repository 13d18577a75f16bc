#include "services/sheets/xlsx_model_reader.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_package.h"
#include "services/office/xml_util.h"
#include "services/office/sheet_number_format.h"
#include "services/office/spreadsheet_document.h"
#include "services/office/xml_byte_scanner.h"
#include "services/sheets/formula_refs.h"
#include "services/sheets/sheet_data_span.h"

#include <QFuture>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace orvel {

namespace {

std::optional<int> intOf(const char* text)
{
    bool ok = false;
    const int value = QByteArrayView(text).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void readDateStyles(XlsxModel& model, const QString& text)
{
    pugi::xml_document document;
    const QByteArray utf8 = text.toUtf8();
    if (!document.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8)) {
        return; // a damaged styles part only costs the date display
    }
    const pugi::xml_node root = document.document_element();
    QHash<int, QString> custom;
    QList<pugi::xml_node> xfs;
    for (const pugi::xml_node& child : root.children()) {
        if (hasLocalName(child, "numFmts")) {
            for (const pugi::xml_node& format : child.children()) {
                const auto id = intOf(attrLocal(format, "numFmtId").value());
                const pugi::xml_attribute code = attrLocal(format, "formatCode");
                if (format.type() == pugi::node_element && id && code) {
                    custom.insert(*id, QString::fromUtf8(code.value()));
                }
            }
        } else if (hasLocalName(child, "cellXfs")) {
            for (const pugi::xml_node& xf : child.children()) {
                if (hasLocalName(xf, "xf")) {
                    xfs.append(xf);
                }
            }
        }
    }
    QHash<int, std::optional<XDateKind>> byId;
    for (int i = 0; i < xfs.size(); ++i) {
        const int id = intOf(attrLocal(xfs[i], "numFmtId").value()).value_or(0);
        auto it = byId.find(id);
        if (it == byId.end()) {
            const auto code = custom.contains(id) ? std::optional<QString>(custom.value(id)) : std::nullopt;
            it = byId.insert(id, dateKindOf(SheetNumberFormat::forId(id, code)));
        }
        if (*it) {
            model.dateStyles.insert(i, **it);
        }
    }
}

QString xmlAttrEscaped(QString text)
{
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return text;
}

void inspectParts(const EditPackage& package, XSheet& sheet)
{
    static const char* const lockingTypes[] = {"/pivotTable", "/comments", "/vmlDrawing", "/threadedComment",
                                               "/ctrlProp", "/slicer", "/queryTable", "/timeline"};
    for (const auto& [type, target] : partRels(package, sheet.path)) {
        for (const char* locking : lockingTypes) {
            if (type.endsWith(QLatin1String(locking))) {
                sheet.rowLock = QStringLiteral("unsupported");
            }
        }
        if (!type.endsWith(QLatin1String("/table"))) {
            continue;
        }
        const auto text = zipText(package, target);
        if (!text) {
            continue;
        }
        const auto document = parseEditXml(stripBom(*text));
        const pugi::xml_node root = document->document_element();
        const pugi::xml_attribute ref = attrLocal(root, "ref");
        if (!ref) {
            continue;
        }
        const QStringList pieces = QString::fromUtf8(ref.value()).split(QLatin1Char(':'));
        const auto first = parseCellRef(pieces.first());
        const auto last = parseCellRef(pieces.last());
        if (!first || !last) {
            continue;
        }
        sheet.tables.append({int(first->first), int(last->first),
                             intOf(attrLocal(root, "headerRowCount").value()).value_or(1), first->second,
                             last->second});
    }
    const QString needle = QStringLiteral("sheet=\"") + xmlAttrEscaped(sheet.name) + QLatin1Char('"');
    for (const OfficeZipEntry& entry : package.entries().files()) {
        if (!entry.name.startsWith(QLatin1String("xl/pivotCache/pivotCacheDefinition"))) {
            continue;
        }
        const auto bytes = package.entries().boundedBytes(entry, officeLimits::xmlPartBytes);
        if (bytes && QString::fromUtf8(*bytes).contains(needle)) {
            sheet.rowLock = QStringLiteral("unsupported");
        }
    }
}

} // namespace

const QRegularExpression& sheetDataStart()
{
    thread_local const QRegularExpression pattern(QStringLiteral("<(?:[A-Za-z0-9_.-]+:)?sheetData\\b[^>]*?(/?)>"));
    return pattern;
}

const QRegularExpression& sheetDataEnd()
{
    thread_local const QRegularExpression pattern(QStringLiteral("</(?:[A-Za-z0-9_.-]+:)?sheetData\\s*>"));
    return pattern;
}

QString stripBom(QString text)
{
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

QString resolvePart(const QString& source, const QString& target)
{
    if (target.startsWith(QLatin1Char('/'))) {
        return target.mid(1);
    }
    QStringList segments = source.split(QLatin1Char('/'));
    segments.removeLast();
    for (const QString& segment : target.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty()) {
                segments.removeLast();
            }
        } else if (!segment.isEmpty() && segment != QLatin1String(".")) {
            segments.append(segment);
        }
    }
    return segments.join(QLatin1Char('/'));
}

XlsxRels partRels(const EditPackage& package, const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString relsPart = part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    XlsxRels rels;
    const auto text = zipText(package, relsPart);
    if (!text) {
        return rels;
    }
    const auto document = parseEditXml(stripBom(*text));
    for (const pugi::xml_node& child : document->document_element().children()) {
        if (!hasLocalName(child, "Relationship")) {
            continue;
        }
        const pugi::xml_attribute id = attrLocal(child, "Id");
        const pugi::xml_attribute target = attrLocal(child, "Target");
        if (!id || !target) {
            continue;
        }
        const QString targetText = QString::fromUtf8(target.value());
        const bool external = QLatin1String(attrLocal(child, "TargetMode").value()) == QLatin1String("External");
        rels.insert(QString::fromUtf8(id.value()),
                    {QString::fromUtf8(attrLocal(child, "Type").value()), external ? targetText : resolvePart(part, targetText)});
    }
    return rels;
}

namespace {

// The sheetData element of a worksheet as bytes: empty when self-closing or
// missing.
QByteArrayView sheetDataBytes(QByteArrayView text)
{
    const auto span = sheetDataSpan(text);
    if (!span || span->selfClosing) {
        return {};
    }
    return text.sliced(span->start, span->end - span->start);
}

using XmlToken = XmlByteScanner::Token;

// The next token; a format error ends the read as "corrupt".
XmlToken nextToken(XmlByteScanner& xml)
{
    const XmlToken token = xml.next();
    if (token == XmlToken::error) {
        throw DocEditException(DocEditCode::corrupt, QString::fromUtf8(xml.errorText()));
    }
    return token;
}

// Moves to the next child element of the element being read; false at that
// element's end.
bool nextChild(XmlByteScanner& xml)
{
    for (;;) {
        const XmlToken token = nextToken(xml);
        if (token == XmlToken::startElement) {
            return true;
        }
        if (token == XmlToken::endElement || token == XmlToken::end) {
            return false;
        }
    }
}

// Consumes the rest of the element whose start tag was the last token,
// showing visit each token below it with its depth (1 for the element's own
// children and their end tags).
template <typename Visit>
void readRest(XmlByteScanner& xml, Visit visit)
{
    for (int open = 1; open > 0;) {
        const XmlToken token = nextToken(xml);
        if (token == XmlToken::end) {
            return;
        }
        if (token == XmlToken::startElement) {
            ++open;
            visit(token, open - 1);
        } else if (token == XmlToken::endElement) {
            if (--open > 0) {
                visit(token, open);
            }
        } else {
            visit(token, open - 1);
        }
    }
}

void skipElement(XmlByteScanner& xml)
{
    readRest(xml, [](XmlToken, int) {});
}

// The text of the rest of the element (all text below it), as pugixml's
// parse gives it: line ends normalised, references replaced.
QString elementText(XmlByteScanner& xml, QByteArray& buffer)
{
    buffer.resize(0);
    readRest(xml, [&](XmlToken token, int) {
        if (token == XmlToken::text) {
            xml.appendText(buffer);
        }
    });
    return buffer.isEmpty() ? QString() : QString::fromUtf8(buffer);
}

// The plain text of the rest of a shared or inline string element: the t
// elements of every run, phonetic runs (rPh) left out.
QString plainText(XmlByteScanner& xml, QByteArray& buffer)
{
    buffer.resize(0);
    int textDepth = 0; // depth of the t element being read, else 0
    int skipDepth = 0; // depth of the rPh element being skipped, else 0
    readRest(xml, [&](XmlToken token, int depth) {
        if (token == XmlToken::startElement && !textDepth && !skipDepth) {
            textDepth = xml.isNamed("t") ? depth : 0;
            skipDepth = xml.isNamed("rPh") ? depth : 0;
        } else if (token == XmlToken::endElement) {
            textDepth = textDepth == depth ? 0 : textDepth;
            skipDepth = skipDepth == depth ? 0 : skipDepth;
        } else if (token == XmlToken::text && textDepth) {
            xml.appendText(buffer);
        }
    });
    return buffer.isEmpty() ? QString() : QString::fromUtf8(buffer);
}

// An attribute value as pugixml gives it: white space characters become
// spaces (a CR LF pair one space), then references are replaced.
QByteArrayView attributeValue(QByteArrayView raw, QByteArray& buffer)
{
    bool plain = true;
    for (const char c : raw) {
        if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
            plain = false;
            break;
        }
    }
    if (plain) {
        return raw;
    }
    QByteArray spaced;
    spaced.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            ++i;
        }
        spaced += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    buffer.resize(0);
    XmlByteScanner::appendDecoded(spaced, buffer);
    return buffer;
}

std::optional<int> intAttr(std::optional<QByteArrayView> raw)
{
    if (!raw) {
        return std::nullopt;
    }
    QByteArray buffer;
    bool ok = false;
    const int value = attributeValue(*raw, buffer).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The column of a cell reference whose letters lie past XFD, else none.
std::optional<int> columnPastGrid(QByteArrayView ref)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    qsizetype at = 0;
    const qsizetype n = ref.size();
    const auto skip = [&](auto what) {
        const qsizetype from = at;
        while (at < n && what(ref[at])) {
            ++at;
        }
        return at - from;
    };
    skip(space);
    at += at < n && ref[at] == '$';
    const qsizetype lettersAt = at;
    const qsizetype letters = skip(letter);
    at += at < n && ref[at] == '$';
    const qsizetype digits = skip([](char c) { return c >= '0' && c <= '9'; });
    skip(space);
    if (!letters || !digits || at != n) {
        return std::nullopt;
    }
    const int column = letters > 3 ? sheetGrid::columns : columnIndexOf(QString::fromLatin1(ref.sliced(lettersAt, letters)));
    return column >= sheetGrid::columns ? std::optional<int>(sheetGrid::columns) : std::nullopt;
}

// Attribute lists as written, the skipped local names left out. Cells of a
// sheet mostly repeat a few lists (style and type), so the last few are kept
// and shared: equal lists cost one copy, not one per cell.
class AttrsReader {
public:
    XAttrs read(const XmlByteScanner& xml, std::initializer_list<QByteArrayView> skipped)
    {
        _key.resize(0);
        const auto keyPart = [&](QByteArrayView part) {
            const qsizetype size = part.size(); // sized, so no two lists share a key
            _key.append(reinterpret_cast<const char*>(&size), sizeof size);
            _key += part;
        };
        for (const auto& attribute : xml.attributes()) {
            if (std::find(skipped.begin(), skipped.end(), attribute.local) == skipped.end()) {
                keyPart(attribute.qualified);
                keyPart(attribute.value);
            }
        }
        if (_key.isEmpty()) {
            return XAttrs();
        }
        for (const Entry& entry : _recent) {
            if (entry.key == _key) {
                return entry.attrs;
            }
        }
        XAttrs attrs;
        for (const auto& attribute : xml.attributes()) {
            if (std::find(skipped.begin(), skipped.end(), attribute.local) == skipped.end()) {
                attrs.append(name(attribute.qualified), QString::fromUtf8(attributeValue(attribute.value, _value)));
            }
        }
        Entry& slot = _recent[_next];
        _next = (_next + 1) % _recent.size();
        slot.key = _key;
        slot.attrs = attrs;
        return attrs;
    }

private:
    // One string per attribute name; names repeat on every cell.
    QString name(QByteArrayView qualified)
    {
        for (const auto& [bytes, known] : _names) {
            if (bytes == qualified) {
                return known;
            }
        }
        QString added = QString::fromUtf8(qualified);
        if (_names.size() < 64) {
            _names.append({qualified.toByteArray(), added});
        }
        return added;
    }

    struct Entry {
        QByteArray key;
        XAttrs attrs;
    };
    std::array<Entry, 16> _recent;
    size_t _next = 0;
    QByteArray _key;
    QByteArray _value;
    QList<std::pair<QByteArray, QString>> _names;
};

// Reads the cell whose start tag was the last token into cell; whether it
// has content.
bool readCell(XmlByteScanner& xml, XCell& cell, AttrsReader& attrsReader, QByteArray& buffer)
{
    cell.attrs = attrsReader.read(xml, {"r"});
    while (nextChild(xml)) {
        if (xml.isNamed("f")) {
            cell.formulaAttrs = attrsReader.read(xml, {});
            cell.formula = elementText(xml, buffer);
        } else if (xml.isNamed("v")) {
            cell.value = elementText(xml, buffer);
        } else {
            const char* begin = xml.tokenBegin();
            const bool inlineString = xml.isNamed("is");
            if (inlineString) {
                cell.inlineText = plainText(xml, buffer);
            } else {
                skipElement(xml);
            }
            const QString written = QString::fromUtf8(QByteArrayView(begin, xml.tokenEnd() - begin));
            if (inlineString) {
                cell.inlineXml = written;
            } else {
                cell.extraXml = cell.extraXml.value_or(QString()) + written;
            }
        }
    }
    return cell.hasContent();
}

// The cells counted against the sheet's limits, shared by the pieces of a
// sheet read in parallel.
struct CellCount {
    std::atomic<int> stored = 0;
    std::atomic<int> nonEmpty = 0;

    void add(int storedCells, int nonEmptyCells)
    {
        if (stored.fetch_add(storedCells) + storedCells > xlsxLimits::sheetStoredCells
            || nonEmpty.fetch_add(nonEmptyCells) + nonEmptyCells > xlsxLimits::sheetNonEmptyCells) {
            throw DocEditException(DocEditCode::tooLarge);
        }
    }
};

// Reads the rows that follow in xml into rows until the end of the element
// that holds them (or of the input). With piece set the rows are one piece
// of a sheetData element: false, and nothing more read, when a row before
// the first numbered one would need the rows before the piece to be placed.
bool readRows(XmlByteScanner& xml, std::map<int, XRow>& rows, CellCount& count, bool piece)
{
    AttrsReader attrsReader;
    QByteArray buffer;
    int rowCounter = 0;
    bool placed = !piece;
    while (nextChild(xml)) {
        if (!xml.isNamed("row")) {
            skipElement(xml);
            continue;
        }
        const auto r = intAttr(xml.attribute("r"));
        if (!r && !placed) {
            return false;
        }
        placed = true;
        const int index = r ? *r - 1 : rowCounter;
        rowCounter = index + 1;
        if (index < 0 || index >= sheetGrid::rows) {
            skipElement(xml);
            continue;
        }
        auto [rowIt, newRow] = rows.try_emplace(index);
        if (!newRow) {
            rowIt->second = XRow(); // a repeated row replaces the earlier one
        }
        XRow& row = rowIt->second;
        row.attrs = attrsReader.read(xml, {"r", "spans"});
        int columnCounter = 0;
        int stored = 0;
        int nonEmpty = 0;
        while (nextChild(xml)) {
            if (!xml.isNamed("c")) {
                skipElement(xml);
                continue;
            }
            int column = columnCounter;
            if (const auto ref = xml.attribute("r")) {
                const QByteArrayView refText = attributeValue(*ref, buffer);
                if (const auto parsed = parseCellRef(refText)) {
                    column = parsed->second;
                } else if (const auto past = columnPastGrid(refText)) {
                    // "XFE1" names a column the grid does not have; taking
                    // the next free column would move the cell.
                    column = *past;
                }
            }
            columnCounter = column + 1;
            if (column >= sheetGrid::columns) {
                skipElement(xml);
                continue;
            }
            auto [cellIt, newCell] = row.cells.try_emplace(column);
            if (!newCell) {
                cellIt->second = XCell();
            }
            XCell& cell = cellIt->second;
            cell.col = column;
            nonEmpty += readCell(xml, cell, attrsReader, buffer) ? 1 : 0;
            ++stored;
        }
        count.add(stored, nonEmpty); // a row holds at most one grid width
    }
    return true;
}

// Where the body of a large sheetData element can be cut into pieces of
// whole rows to read in parallel: the starts of row tags near even splits.
// None when the body holds markup (comments, character data, processing
// instructions) in which a row tag's text need not be a tag.
QList<qsizetype> pieceStarts(QByteArrayView body)
{
    static constexpr qsizetype pieceBytes = 1 << 20;
    const int pieces = int(std::min<qsizetype>({4, qsizetype(QThread::idealThreadCount()), body.size() / pieceBytes}));
    if (pieces < 2 || body.contains("<!") || body.contains("<?")) {
        return {};
    }
    QList<qsizetype> starts{0};
    for (int i = 1; i < pieces; ++i) {
        for (qsizetype at = body.indexOf("row", std::max(starts.last() + 1, body.size() / pieces * i)); at >= 0;
             at = body.indexOf("row", at + 3)) {
            const qsizetype start = xmlTagStart(body, at, false);
            const char after = at + 3 < body.size() ? body[at + 3] : '\0';
            if (start > starts.last() && (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' || after == '\r')) {
                starts.append(start);
                break;
            }
        }
    }
    return starts.size() > 1 ? starts : QList<qsizetype>();
}

// Reads the pieces of body in parallel into rows; false (rows untouched)
// when a piece cannot stand alone or fails, so that the whole element is
// read again in order and fails or succeeds exactly as that read does.
bool readPieces(QByteArrayView body, const QList<qsizetype>& starts, std::map<int, XRow>& rows, int& nonEmpty)
{
    struct Piece {
        std::map<int, XRow> rows;
        bool read = false;
    };
    std::vector<Piece> pieces(size_t(starts.size()));
    CellCount count;
    const auto readPiece = [&](qsizetype i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : body.size();
        try {
            XmlByteScanner xml(body.sliced(starts[i], end - starts[i]));
            pieces[size_t(i)].read = readRows(xml, pieces[size_t(i)].rows, count, i > 0);
        } catch (...) {
            pieces[size_t(i)].read = false; // read again in order, which reports it
        }
    };
    {
        QList<QFuture<void>> running;
        running.reserve(starts.size());
        // The pieces use this frame: waited for however the block is left.
        const auto waitForAll = qScopeGuard([&] {
            for (QFuture<void>& future : running) {
                future.waitForFinished();
            }
        });
        for (qsizetype i = 1; i < starts.size(); ++i) {
            running.append(QtConcurrent::run(readPiece, i));
        }
        readPiece(0);
    }
    if (!std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.read; })) {
        return false;
    }
    for (Piece& piece : pieces) {
        while (!piece.rows.empty()) {
            auto node = piece.rows.extract(piece.rows.begin());
            const auto at = rows.insert(rows.end(), std::move(node));
            if (node) {
                at->second = std::move(node.mapped()); // a later repeat wins
            }
        }
    }
    nonEmpty = count.nonEmpty;
    return true;
}

// Streams the rows of a sheetData element (as bytes) into the sheet; a large
// element is read in pieces in parallel when it can be cut safely.
int readRowsOf(XSheet& sheet, QByteArrayView data)
{
    XmlByteScanner xml(data);
    if (nextToken(xml) != XmlToken::startElement) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no root element"));
    }
    const qsizetype bodyStart = xml.tokenEnd() - data.data();
    const qsizetype bodyEnd = data.lastIndexOf("</");
    if (sheet.rows.empty() && bodyEnd > bodyStart) {
        const QByteArrayView body = data.sliced(bodyStart, bodyEnd - bodyStart);
        int nonEmpty = 0;
        if (const QList<qsizetype> starts = pieceStarts(body); !starts.isEmpty() && readPieces(body, starts, sheet.rows, nonEmpty)) {
            return nonEmpty;
        }
    }
    CellCount count;
    readRows(xml, sheet.rows, count, false);
    return count.nonEmpty;
}

void readSharedStrings(XlsxModel& model, QByteArrayView part)
{
    XmlByteScanner xml(part);
    if (nextToken(xml) != XmlToken::startElement) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no root element"));
    }
    QByteArray buffer;
    while (nextChild(xml)) {
        if (xml.isNamed("si")) {
            model.sharedStrings.append(plainText(xml, buffer));
        } else {
            skipElement(xml);
        }
    }
}

// A part's bytes as UTF-8: as stored when they are sound, so the large parts
// are neither decoded whole nor encoded again for the parser; else through
// zipText, which also reports a part it cannot give. None when missing or
// empty.
std::optional<QByteArray> utf8Part(const EditPackage& package, const QString& part)
{
    std::optional<QByteArray> raw;
    try {
        const auto found = package.entries().entry(part);
        raw = found ? package.entries().boundedBytes(*found, officeLimits::xmlPartBytes) : std::nullopt;
    } catch (const std::exception&) {
        raw.reset();
    }
    if (raw && QUtf8StringView(*raw).isValidUtf8()) {
        return raw;
    }
    const auto text = zipText(package, part);
    return text ? std::optional<QByteArray>(stripBom(*text).toUtf8()) : std::nullopt;
}

} // namespace

int readSheetRows(XSheet& sheet, const QString& worksheet)
{
    return readSheetRows(sheet, QByteArrayView(worksheet.toUtf8()));
}

int readSheetRows(XSheet& sheet, QByteArrayView worksheet)
{
    const QByteArrayView data = sheetDataBytes(worksheet);
    return data.isEmpty() ? 0 : readRowsOf(sheet, data);
}

XlsxModel readXlsx(const QByteArray& bytes)
{
    const EditPackage package = openEditZip(bytes);
    const auto workbookText = zipText(package, QStringLiteral("xl/workbook.xml"));
    if (!workbookText) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no xl/workbook.xml"));
    }
    const auto workbook = parseEditXml(stripBom(*workbookText));
    const pugi::xml_node root = workbook->document_element();
    const QString workbookPart = QStringLiteral("xl/workbook.xml");
    const XlsxRels rels = partRels(package, workbookPart);

    XlsxModel model;
    const QString date1904 = QString::fromUtf8(attrLocal(firstChild(root, "workbookPr"), "date1904").value());
    model.date1904 = date1904 == QLatin1String("1") || date1904 == QLatin1String("true");

    QString stylesPart = QStringLiteral("xl/styles.xml");
    for (const auto& [type, target] : rels) {
        if (type.endsWith(QLatin1String("/styles"))) {
            stylesPart = target;
            break;
        }
    }
    if (const auto styles = zipText(package, stylesPart)) {
        readDateStyles(model, stripBom(*styles));
    }
    if (const auto shared = utf8Part(package, QStringLiteral("xl/sharedStrings.xml"))) {
        readSharedStrings(model, *shared);
    }
    for (const pugi::xml_node& node : firstChild(root, "definedNames").children()) {
        if (!hasLocalName(node, "definedName")) {
            continue;
        }
        XDefinedName defined;
        defined.name = QString::fromUtf8(attrLocal(node, "name").value());
        if (const pugi::xml_attribute local = attrLocal(node, "localSheetId")) {
            bool ok = false;
            const int id = QString::fromUtf8(local.value()).trimmed().toInt(&ok);
            if (ok) {
                defined.localSheetId = id;
            }
        }
        for (const pugi::xml_node& piece : node.children()) {
            if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) {
                defined.text += QString::fromUtf8(piece.value());
            }
        }
        model.definedNames.append(std::move(defined));
    }
    const pugi::xml_node sheets = firstChild(root, "sheets");
    if (!sheets) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no sheets"));
    }
    int position = 0;
    int total = 0;
    for (const pugi::xml_node& sheetNode : sheets.children()) {
        if (!hasLocalName(sheetNode, "sheet")) {
            continue;
        }
        const int p = position++;
        const auto rel = rels.constFind(QString::fromUtf8(attrLocal(sheetNode, "id").value()));
        const QString part = rel != rels.cend() ? rel->second : QStringLiteral("xl/worksheets/sheet%1.xml").arg(p + 1);
        if ((rel != rels.cend() && (rel->first.endsWith(QLatin1String("/chartsheet")) || rel->first.endsWith(QLatin1String("/dialogsheet"))))
            || part.contains(QLatin1String("/chartsheets/")) || part.contains(QLatin1String("/dialogsheets/"))) {
            continue;
        }
        XSheet sheet;
        const pugi::xml_attribute name = attrLocal(sheetNode, "name");
        sheet.name = name ? QString::fromUtf8(name.value()) : QStringLiteral("Sheet%1").arg(p + 1);
        const QString state = QString::fromUtf8(attrLocal(sheetNode, "state").value());
        sheet.hidden = state == QLatin1String("hidden") || state == QLatin1String("veryHidden");
        sheet.index = p;
        sheet.path = part;
        const auto worksheet = utf8Part(package, part);
        if (!worksheet) {
            continue;
        }
        total += readSheetRows(sheet, QByteArrayView(*worksheet));
        if (total > xlsxLimits::workbookNonEmptyCells) {
            throw DocEditException(DocEditCode::tooLarge);
        }
        inspectParts(package, sheet);
        model.sheets.append(std::move(sheet));
    }
    if (model.sheets.isEmpty()) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no worksheets"));
    }
    return model;
}

} // namespace orvel
