/*
 * Turns delimited text into rows of fields and back, so that a file can be rewritten in the shape
 * it was read in. The parser walks the text once, character by character, and records beside each
 * field whether it began with a quote. The writer takes those flags, with the delimiter, line
 * ending and final line break held in the same CsvData, to decide on quoting and separators. Both
 * fall back to a comma when the delimiter is empty.
 */
#include "services/sheets/csv_sheet.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/text_encoding.h"

namespace orvel {

CsvData parseCsv(const QString& text, const QString& delimiter)
{
    CsvData data;
    data.delimiter = delimiter.left(1);
    const QChar separator = delimiter.isEmpty() ? QLatin1Char(',') : delimiter.at(0);
    QString field;
    bool fieldQuoted = false;
    bool atFieldStart = true;
    bool inQuotes = false;
    // True once the current record holds something, even just a separator or an empty quoted
    // field. The line break that ends "a,b\n" therefore adds no empty second row.
    bool recordBegun = false;
    QStringList record;
    QList<bool> recordQuoted;
    int fieldCount = 0;
    int nonEmpty = 0;
    int quotedNonEmpty = 0;
    const auto endField = [&] {
        // The limit counts fields over the whole text, not per row.
        if (++fieldCount > csvLimits::fields) {
            throw DocEditException(DocEditCode::tooLarge);
        }
        if (!field.isEmpty()) {
            ++nonEmpty;
            if (fieldQuoted) {
                ++quotedNonEmpty;
            }
        }
        record.append(field);
        recordQuoted.append(fieldQuoted);
        field.clear();
        fieldQuoted = false;
        atFieldStart = true;
    };
    const auto endRecord = [&] {
        endField();
        data.rows.append(record);
        data.quoted.append(recordQuoted);
        record.clear();
        recordQuoted.clear();
        recordBegun = false;
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < size && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only as its first character; in ab"c it is plain text.
        // Characters after the closing quote are still appended, so "ab"cd reads as abcd.
        if (c == QLatin1Char('"') && atFieldStart) {
            fieldQuoted = true;
            inQuotes = true;
            atFieldStart = false;
            recordBegun = true;
        } else if (c == separator) {
            endField();
            recordBegun = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            // A blank line becomes a record too, with one empty field.
            endRecord();
        } else {
            field += c;
            atFieldStart = false;
            recordBegun = true;
        }
    }
    if (recordBegun || !field.isEmpty() || !record.isEmpty()) {
        endRecord();
    }
    data.trailingEol = text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));
    data.eol = detectEol(text);
    // Empty fields do not count, so "a",,"b" is fully quoted and "a",1 is not.
    data.allQuoted = nonEmpty > 0 && nonEmpty == quotedNonEmpty;
    return data;
}

QString csvText(const CsvData& data)
{
    const QChar separator = data.delimiter.isEmpty() ? QLatin1Char(',') : data.delimiter.at(0);
    QString out;
    for (qsizetype r = 0; r < data.rows.size(); ++r) {
        if (r > 0) {
            out += data.eol;
        }
        const QStringList& row = data.rows[r];
        const QList<bool> flags = r < data.quoted.size() ? data.quoted[r] : QList<bool>();
        for (qsizetype f = 0; f < row.size(); ++f) {
            if (f > 0) {
                out += separator;
            }
            const QString& text = row[f];
            // A field a"b is written as "a""b". An empty field gets quotes only through its own
            // flag, not through allQuoted.
            const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
                               || text.contains(QLatin1Char('\r')) || (f < flags.size() && flags[f])
                               || (data.allQuoted && !text.isEmpty());
            if (quote) {
                out += QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
            } else {
                out += text;
            }
        }
    }
    if (!data.rows.isEmpty() && data.trailingEol) {
        out += data.eol;
    }
    return out;
}

} // namespace orvel
