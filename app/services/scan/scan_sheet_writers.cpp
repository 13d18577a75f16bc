/*
 * Builds CSV text and single-sheet XLSX packages in memory from rows of QVariant cells. The type
 * of each value decides its form: numbers are written as numbers, invalid or null values as
 * blanks, and the rest as text. The CSV side goes from cell to line to whole table, and the line
 * step can also be used alone to extend an existing file. The XLSX side assembles the XML parts as
 * strings, with names and cell text passed through escaping, and then zips them. The parts refer
 * to each other by path, relationship id and style index, so these must be changed together.
 */
#include "services/scan/scan_sheet_writers.h"

#include "zip/zip_writer.h"

#include <QRegularExpression>

#include <cmath>
#include <span>

namespace orvel {

namespace {

const char* const scanXlsxDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const char* const scanXlsxMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const scanXlsxPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const scanXlsxOfficeRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Goes by the stored type, not the content: a QString holding "12" is text.
bool isSheetNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isSheetInteger(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong;
}

// The shortest text that reads back as value; a real keeps a point.
QString sheetNumberText(const QVariant& value)
{
    // Integers print without a point, so a quantity of 2 stays 2 while a price of 2 becomes 2.0.
    if (isSheetInteger(value)) {
        return value.toString();
    }
    QString text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // A point or an exponent already marks a real, and the letters n and i catch nan and inf. So
    // 12 becomes 12.0, while 3.5 and 1e+20 stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i'))) {
        text += QLatin1String(".0");
    }
    return text;
}

QString sheetWidthText(double width)
{
    return sheetNumberText(QVariant(width));
}

} // namespace

namespace sheet_writers {

QString sheetName(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    static const QRegularExpression apostrophes(QStringLiteral("^'+|'+$"));
    QString out = name;
    out.replace(forbidden, QStringLiteral("_"));
    out.remove(apostrophes);
    out = out.trimmed();
    if (out.size() > 31) {
        // The cut can fall just after a space, hence the second trim.
        out = out.left(31).trimmed();
    }
    return out.isEmpty() ? QStringLiteral("Sheet1") : out;
}

// Limits text to 32767 units, the most an Excel cell holds, drops what XML 1.0 does not allow and
// escapes the markup characters.
QString xmlText(const QString& text)
{
    const QString cut = text.size() > 32767 ? text.left(32767) : text;
    QString out;
    out.reserve(cut.size());
    for (qsizetype i = 0; i < cut.size(); ++i) {
        const QChar c = cut.at(i);
        // A surrogate pair is copied whole. A lone half, such as one left by the cut above, falls
        // outside the allowed ranges below and is dropped.
        if (c.isHighSurrogate() && i + 1 < cut.size() && cut.at(i + 1).isLowSurrogate()) {
            out += c;
            out += cut.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0xD7FF)
            || (u >= 0xE000 && u <= 0xFFFD);
        if (!allowed) {
            continue;
        }
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

// Columns count from 1, and there is no zero digit, hence the column - 1 in both steps. For 28, 27
// % 26 = 1 gives B and 27 / 26 = 1 gives A, so the result is AB. Zero or less gives an empty
// string.
QString columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

} // namespace sheet_writers

QString csvCell(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // Numbers return before the apostrophe step, so a negative amount such as -3.5 stays a number.
    if (value.typeId() != QMetaType::QString) {
        return isSheetNumber(value) ? sheetNumberText(value) : value.toString();
    }
    QString s = value.toString();
    if (!s.isEmpty()) {
        const QChar first = s.front();
        static const QRegularExpression safeSecond(QStringLiteral("^[0-9\\s(.]"));
        // A leading apostrophe keeps a spreadsheet from reading text such as =A1 as a formula.
        if (first == QLatin1Char('=') || first == QLatin1Char('@') || first == QLatin1Char('\t')
            || first == QLatin1Char('\r')) {
            s.prepend(QLatin1Char('\''));
        } else if ((first == QLatin1Char('+') || first == QLatin1Char('-')) && s.size() > 1
                   && !safeSecond.match(s.mid(1, 1)).hasMatch()) {
            // After a plus or minus the second character decides: +49 begins like a phone number
            // and is left alone, while -x becomes '-x. A single sign is unchanged.
            s.prepend(QLatin1Char('\''));
        }
    }
    // Quoting comes last, so an added apostrophe ends up inside the quotes. Inner quotes are
    // doubled: a"b becomes "a""b".
    static const QRegularExpression needsQuotes(QStringLiteral("[,\"\\n\\r]"));
    if (needsQuotes.match(s).hasMatch()) {
        s.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// Adds no line break; buildCsv and the appending caller put it on themselves.
QString csvLine(const SheetRow& row)
{
    QStringList cells;
    for (const QVariant& value : row) {
        cells.append(csvCell(value));
    }
    return cells.join(QLatin1Char(','));
}

// The last row is ended too, so a row appended later starts on its own line. Without rows the
// result is a single line break.
QString buildCsv(const QList<SheetRow>& rows)
{
    QString out;
    for (const SheetRow& row : rows) {
        out += csvLine(row) + QStringLiteral("\r\n");
    }
    if (rows.isEmpty()) {
        out = QStringLiteral("\r\n");
    }
    return out;
}

// boldRows holds zero-based row indexes, and columnWidths may be empty, in which case no column
// element is written. Text is stored inline in the cells, so the package needs no shared strings
// part.
QByteArray buildXlsx(const QList<SheetRow>& rows, const QList<double>& columnWidths, const QString& sheetName,
                     const QSet<int>& boldRows)
{
    using sheet_writers::xmlText;
    const QString declaration = QString::fromLatin1(scanXlsxDeclaration);
    const QString main = QString::fromLatin1(scanXlsxMain);
    const QString relationships = QString::fromLatin1(scanXlsxPackageRels);
    const QString office = QString::fromLatin1(scanXlsxOfficeRels);

    // A package must declare the content type of its parts: the .rels files are covered by their
    // extension, the three main parts by name.
    const QString contentTypes = declaration
        + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                         "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                         "</Types>");
    const QString rootRels = declaration + QStringLiteral("<Relationships xmlns=\"") + relationships
        + QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + office
        + QStringLiteral("/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // The r:id of the sheet must match the Id that workbookRels gives to sheet1.xml.
    const QString workbook = declaration + QStringLiteral("<workbook xmlns=\"") + main + QStringLiteral("\" xmlns:r=\"")
        + office + QStringLiteral("\"><sheets><sheet name=\"") + xmlText(sheet_writers::sheetName(sheetName))
        + QStringLiteral("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    const QString workbookRels = declaration + QStringLiteral("<Relationships xmlns=\"") + relationships
        + QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + office
        + QStringLiteral("/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"") + office
        + QStringLiteral("/styles\" Target=\"styles.xml\"/></Relationships>");
    // Cells refer to cellXfs by position: entry 0 is plain and entry 1 uses the bold font. The
    // fills none and gray125 are the two that Excel expects first.
    const QString styles = declaration + QStringLiteral("<styleSheet xmlns=\"") + main
        + QStringLiteral("\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
                         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                         "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
                         "</styleSheet>");

    QString sheet = declaration + QStringLiteral("<worksheet xmlns=\"") + main + QStringLiteral("\">");
    if (!columnWidths.isEmpty()) {
        sheet += QStringLiteral("<cols>");
        for (qsizetype i = 0; i < columnWidths.size(); ++i) {
            const QString n = QString::number(i + 1);
            sheet += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>")
                         .arg(n, sheetWidthText(columnWidths.at(i)));
        }
        sheet += QStringLiteral("</cols>");
    }
    sheet += QStringLiteral("<sheetData>");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString number = QString::number(r + 1);
        // Style 1 is the bold entry in styles. The index is zero-based while the row number in the
        // XML starts at 1, so bold index 3 is row 4.
        const QString bold = boldRows.contains(int(r)) ? QStringLiteral(" s=\"1\"") : QString();
        sheet += QStringLiteral("<row r=\"") + number + QStringLiteral("\">");
        const SheetRow& row = rows.at(r);
        // 16384 is the number of columns in an Excel sheet; further cells are left out.
        for (qsizetype c = 0; c < row.size() && c < 16384; ++c) {
            const QVariant& value = row.at(c);
            // Blank cells can be skipped because each written cell names its own position: a total
            // row with an empty quantity holds only its A and C cells.
            if (!value.isValid() || value.isNull()) {
                continue;
            }
            const QString reference = sheet_writers::columnLetters(int(c + 1)) + number;
            // XLSX has no number form for nan or infinity, so such values go to the text branch.
            if (isSheetNumber(value) && std::isfinite(value.toDouble())) {
                sheet += QStringLiteral("<c r=\"") + reference + QLatin1Char('"') + bold + QStringLiteral("><v>")
                    + sheetNumberText(value) + QStringLiteral("</v></c>");
            } else {
                sheet += QStringLiteral("<c r=\"") + reference + QLatin1Char('"') + bold
                    + QStringLiteral(" t=\"inlineStr\"><is><t xml:space=\"preserve\">") + xmlText(value.toString())
                    + QStringLiteral("</t></is></c>");
            }
        }
        sheet += QStringLiteral("</row>");
    }
    sheet += QStringLiteral("</sheetData></worksheet>");

    const QList<std::pair<const char*, QByteArray>> parts = {
        {"[Content_Types].xml", contentTypes.toUtf8()}, {"_rels/.rels", rootRels.toUtf8()},
        {"xl/workbook.xml", workbook.toUtf8()},        {"xl/_rels/workbook.xml.rels", workbookRels.toUtf8()},
        {"xl/styles.xml", styles.toUtf8()},            {"xl/worksheets/sheet1.xml", sheet.toUtf8()},
    };
    ZipWriter zip = ZipWriter::toBytes();
    for (const auto& [name, bytes] : parts) {
        zip.addBytes(name, std::span<const char>(bytes.constData(), size_t(bytes.size())));
    }
    // Closed before the bytes are taken, since a ZIP archive ends with its central directory.
    zip.close();
    const std::string written = zip.writtenBytes();
    // This constructor copies the bytes, so the result does not depend on the local string.
    return QByteArray(written.data(), qsizetype(written.size()));
}

} // namespace orvel
