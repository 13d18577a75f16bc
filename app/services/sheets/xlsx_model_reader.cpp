#include "services/sheets/xlsx_model_reader.h"

#include "services/doc_edit/doc_edit_exception.h"
#include "services/doc_edit/edit_package.h"
#include "services/doc_edit/xml_util.h"
#include "services/office/sheet_number_format.h"
#include "services/office/spreadsheet_document.h"
#include "services/sheets/formula_refs.h"

#include <pugixml.hpp>

namespace orvel {

namespace {

// Visits every node below element in document order without recursion, so
// deep nesting costs no stack; visit(node) says whether to go below node.
template <typename Visit>
void walkBelow(const pugi::xml_node& element, Visit visit)
{
    for (pugi::xml_node node = element.first_child(); node;) {
        if (visit(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != element && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == element) {
            break;
        }
        node = node.next_sibling();
    }
}

QString textContent(const pugi::xml_node& element)
{
    QString text;
    walkBelow(element, [&](const pugi::xml_node& node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            text += QString::fromUtf8(node.value());
        }
        return true;
    });
    return text;
}

// The plain text of a shared or inline string: the t elements of every run,
// phonetic runs (rPh) left out.
QString plainStringText(const pugi::xml_node& element)
{
    QString text;
    walkBelow(element, [&](const pugi::xml_node& node) {
        if (node.type() != pugi::node_element) {
            return false;
        }
        if (hasLocalName(node, "t")) {
            text += textContent(node);
            return false;
        }
        return !hasLocalName(node, "rPh");
    });
    return text;
}

QString serialize(const pugi::xml_node& node)
{
    struct Writer : pugi::xml_writer {
        QByteArray bytes;
        void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), qsizetype(size)); }
    } writer;
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromUtf8(writer.bytes);
}

// The column of a cell reference whose letters lie past XFD, else none.
std::optional<int> columnPastGrid(const QString& ref)
{
    thread_local const QRegularExpression pattern(QStringLiteral("^\\s*\\$?([A-Za-z]+)\\$?\\d+\\s*$"));
    const QRegularExpressionMatch match = pattern.match(ref);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int column = match.capturedLength(1) > 3 ? sheetGrid::columns : columnIndexOf(match.captured(1));
    return column >= sheetGrid::columns ? std::optional<int>(sheetGrid::columns) : std::nullopt;
}

XAttrs attrsExcept(const pugi::xml_node& element, std::initializer_list<std::string_view> skipped)
{
    XAttrs attrs;
    for (const pugi::xml_attribute& attr : element.attributes()) {
        const std::string_view local = localNameOf(attr.name());
        if (std::find(skipped.begin(), skipped.end(), local) != skipped.end()) {
            continue;
        }
        attrs.append(QString::fromUtf8(attr.name()), QString::fromUtf8(attr.value()));
    }
    return attrs;
}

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
        sheet.tables.append({int(first->first), int(last->first), intOf(attrLocal(root, "headerRowCount").value()).value_or(1)});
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

bool isNameByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Where the sheetData tag whose name starts at name begins ('<' or "</"),
// with any prefix; -1 when name is not a tag name there.
qsizetype tagStart(QByteArrayView text, qsizetype name, bool closing)
{
    qsizetype at = name;
    if (at > 0 && text[at - 1] == ':') {
        qsizetype prefix = at - 1;
        while (prefix > 0 && isNameByte(text[prefix - 1])) {
            --prefix;
        }
        if (prefix == at - 1) {
            return -1;
        }
        at = prefix;
    }
    if (closing) {
        return at >= 2 && text[at - 2] == '<' && text[at - 1] == '/' ? at - 2 : -1;
    }
    return at >= 1 && text[at - 1] == '<' ? at - 1 : -1;
}

// The sheetData element of a worksheet as bytes, as sheetDataStart and
// sheetDataEnd find it in text: empty when self-closing or missing.
QByteArrayView sheetDataBytes(QByteArrayView text)
{
    static constexpr QByteArrayView name("sheetData");
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = text.indexOf(name, from);
        if (found < 0) {
            return {};
        }
        from = found + name.size();
        const qsizetype start = tagStart(text, found, false);
        if (start < 0 || (from < text.size() && (isNameByte(text[from]) && text[from] != '.' && text[from] != '-'))) {
            continue;
        }
        const qsizetype gt = text.indexOf('>', from);
        if (gt < 0) {
            return {};
        }
        if (text[gt - 1] == '/') {
            return {};
        }
        for (qsizetype end = text.indexOf(name, gt); end >= 0; end = text.indexOf(name, end + name.size())) {
            const qsizetype closeStart = tagStart(text, end, true);
            qsizetype after = end + name.size();
            while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' || text[after] == '\r')) {
                ++after;
            }
            if (closeStart >= 0 && after < text.size() && text[after] == '>') {
                return text.sliced(start, after + 1 - start);
            }
        }
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("sheetData not closed"));
    }
}

int readRowsOf(XSheet& sheet, const pugi::xml_document& parsed)
{
    const auto document = &parsed;
    int stored = 0;
    int nonEmpty = 0;
    int rowCounter = 0;
    for (const pugi::xml_node& rowNode : document->document_element().children()) {
        if (!hasLocalName(rowNode, "row")) {
            continue;
        }
        const auto r = intOf(attrLocal(rowNode, "r").value());
        const int index = r ? *r - 1 : rowCounter;
        rowCounter = index + 1;
        if (index < 0 || index >= sheetGrid::rows) {
            continue;
        }
        XRow row;
        row.attrs = attrsExcept(rowNode, {"r", "spans"});
        int columnCounter = 0;
        for (const pugi::xml_node& cellNode : rowNode.children()) {
            if (!hasLocalName(cellNode, "c")) {
                continue;
            }
            int column = columnCounter;
            if (const pugi::xml_attribute ref = attrLocal(cellNode, "r")) {
                if (const auto parsed = parseCellRef(QByteArrayView(ref.value()))) {
                    column = parsed->second;
                } else if (const auto past = columnPastGrid(QString::fromUtf8(ref.value()))) {
                    // "XFE1" names a column the grid does not have; taking
                    // the next free column would move the cell.
                    column = *past;
                }
            }
            columnCounter = column + 1;
            if (column >= sheetGrid::columns) {
                continue;
            }
            XCell cell;
            cell.col = column;
            cell.attrs = attrsExcept(cellNode, {"r"});
            for (const pugi::xml_node& child : cellNode.children()) {
                if (child.type() != pugi::node_element) {
                    continue;
                }
                if (hasLocalName(child, "f")) {
                    cell.formula = textContent(child);
                    cell.formulaAttrs = attrsExcept(child, {});
                } else if (hasLocalName(child, "v")) {
                    cell.value = textContent(child);
                } else if (hasLocalName(child, "is")) {
                    cell.inlineXml = serialize(child);
                    cell.inlineText = plainStringText(child);
                } else {
                    cell.extraXml = cell.extraXml.value_or(QString()) + serialize(child);
                }
            }
            if (cell.hasContent()) {
                ++nonEmpty;
            }
            ++stored;
            row.cells.insert_or_assign(column, std::move(cell));
        }
        if (nonEmpty > xlsxLimits::sheetNonEmptyCells || stored > xlsxLimits::sheetStoredCells) {
            throw DocEditException(DocEditCode::tooLarge);
        }
        sheet.rows.insert_or_assign(index, std::move(row));
    }
    return nonEmpty;
}


} // namespace

int readSheetRows(XSheet& sheet, const QString& worksheet)
{
    const QRegularExpressionMatch start = sheetDataStart().match(worksheet);
    if (!start.hasMatch() || start.captured(1) == QLatin1String("/")) {
        return 0;
    }
    const QRegularExpressionMatch end = sheetDataEnd().match(worksheet, start.capturedEnd(0));
    if (!end.hasMatch()) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("sheetData not closed"));
    }
    return readRowsOf(sheet, *parseEditXml(worksheet.mid(start.capturedStart(0), end.capturedEnd(0) - start.capturedStart(0))));
}

int readSheetRows(XSheet& sheet, QByteArrayView worksheet)
{
    const QByteArrayView data = sheetDataBytes(worksheet);
    return data.isEmpty() ? 0 : readRowsOf(sheet, *parseReadXml(data));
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
    if (const auto shared = zipText(package, QStringLiteral("xl/sharedStrings.xml"))) {
        const auto document = parseEditXml(stripBom(*shared));
        for (const pugi::xml_node& si : document->document_element().children()) {
            if (hasLocalName(si, "si")) {
                model.sharedStrings.append(plainStringText(si));
            }
        }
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
        // The bytes as stored when they are sound UTF-8: no decoding of the
        // whole part, no second encoding for the parser.
        const auto found = package.entries().entry(part);
        std::optional<QByteArray> raw;
        try {
            raw = found ? package.entries().boundedBytes(*found, officeLimits::xmlPartBytes) : std::nullopt;
        } catch (const std::exception&) {
            raw.reset(); // zipText reports it as it always has
        }
        if (raw && !raw->isEmpty() && QUtf8StringView(*raw).isValidUtf8()) {
            QByteArrayView view(*raw);
            if (view.startsWith("\xEF\xBB\xBF")) {
                view = view.sliced(3);
            }
            total += readSheetRows(sheet, view);
        } else {
            const auto text = zipText(package, part);
            if (!text) {
                continue;
            }
            total += readSheetRows(sheet, stripBom(*text));
        }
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
