#pragma once
// The display model of plain text, Markdown, JSON, CSV and TSV files: display
// lines (at most 2,000 code units each) or, for delimited files, rows of
// fields. Reads at most the first 2 MiB. The decoder, the legacy-encoding
// test, the delimiter guess and the direction test are shared with the
// editors and behave exactly alike for them.
#include "core/document_type.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orvel {

namespace textLimits {
inline constexpr qint64 readBytes = 2097152;
inline constexpr int lineUnits = 2000;
inline constexpr int delimiterScan = 8192;
inline constexpr int rows = 5000;
} // namespace textLimits

struct TextDocument {
    QStringList lines;
    DocumentType type = DocumentType::text;
    bool partial = false;
    std::optional<QList<QStringList>> rows;
    bool rowsCut = false;
};

enum class TextDirection { leftToRight, rightToLeft };

// UTF-16 by byte-order mark, else strict UTF-8 (mark skipped; with partial an
// incomplete last sequence is dropped), else Latin-1.
QString decodeTextBytes(const QByteArray& bytes, bool partial = false);
bool isLegacyEncodedText(const QByteArray& bytes);
// ",", ";", "\t" or "|"; extension with its dot (".tsv").
QString detectDelimiter(const QString& text, const QString& extension);
std::pair<QList<QStringList>, bool> parseDelimited(const QString& text, const QString& delimiter);
QStringList splitTextLines(const QString& text);
QString markdownToPlainText(const QString& text);
// Two-space indented, members in file order; none when not valid JSON.
std::optional<QString> prettyJson(const QString& text);
// The first strong character decides; none without one.
std::optional<TextDirection> directionOfText(QStringView text);
bool usesMonospace(DocumentType type, const QString& path);

TextDocument buildTextDocument(const QByteArray& bytes, const QString& path, qint64 fileLength);
// Reads min(length, 2 MiB) bytes; file-system errors pass unchanged.
TextDocument readTextDocument(const QString& path);

} // namespace orvel
