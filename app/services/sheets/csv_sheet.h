#pragma once
// Delimited text as rows of fields, with what is needed to write it back in
// its own shape: delimiter, line ending, final line break and which fields
// were quoted. Pure functions; parsing runs in a background worker.
#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

namespace csvLimits {
inline constexpr int fields = 200000;
} // namespace csvLimits

struct CsvData {
    QList<QStringList> rows;
    QList<QList<bool>> quoted; // parallel to rows
    QString delimiter = QStringLiteral(",");
    QString eol = QStringLiteral("\n");
    bool trailingEol = false;
    bool allQuoted = false; // every non-empty field was quoted (and one exists)
};

// "tooLarge" (DocEditException) above 200,000 fields. Only the first
// character of delimiter counts.
CsvData parseCsv(const QString& text, const QString& delimiter);

// The text of the rows: fields quoted when they need it, were quoted, or the
// file quoted every field; eol between records and once more at the end when
// the file ended with a line break.
QString csvText(const CsvData& data);

} // namespace orvel
