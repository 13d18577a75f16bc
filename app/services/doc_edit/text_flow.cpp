/*
 * Reads a text file as one paragraph per line and builds the bytes of the edited file. Saving
 * decodes the opened bytes again and takes the line ending, the final break, the byte-order mark
 * and the encoding from them, so the caller must pass the file as it was opened, not an earlier
 * result.
 */
#include "services/doc_edit/text_flow.h"

#include "services/office/text_encoding.h"
#include "services/office/text_document.h"

#include <QStringList>

namespace orvel {

namespace {

// Split at CR LF, lone CR and lone LF; the empty piece after a final break
// is no line.
QStringList linesOf(const QString& text, bool dropLastEmpty)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(from, i - from));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            from = i + 1;
        }
    }
    // With the flag, "a\n" gives one line, without it "a" and an empty one. An empty text gives
    // one empty line either way.
    if (!(dropLastEmpty && from == text.size() && !lines.isEmpty())) {
        lines.append(text.mid(from));
    }
    return lines;
}

// The length is passed because fromRawData wraps the bytes without copying or measuring them.
bool startsWithMark(const QByteArray& bytes, const char* mark, int length)
{
    return bytes.size() >= length && bytes.startsWith(QByteArray::fromRawData(mark, length));
}

} // namespace

QList<EditableParagraph> textParagraphs(const QByteArray& bytes)
{
    const QString text = decodeTextBytes(bytes);
    QList<EditableParagraph> paragraphs;
    if (text.isEmpty()) {
        return paragraphs;
    }
    const QStringList lines = linesOf(text, true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EditableParagraph paragraph;
        paragraph.index = int(i);
        paragraph.text = lines[i];
        paragraph.rtl = directionOfText(lines[i]) == TextDirection::rightToLeft;
        paragraphs.append(paragraph);
    }
    return paragraphs;
}

QByteArray textSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs)
{
    const QString source = decodeTextBytes(bytes);
    const QString eol = detectEol(source);
    const bool endsWithNewline = source.endsWith(u'\n') || source.endsWith(u'\r');

    QStringList lines;
    for (const EditableParagraph& paragraph : paragraphs) {
        // A paragraph that holds line breaks becomes several lines, all joined with the file's own
        // ending. A trailing empty line is kept here, since it is part of the edited text.
        lines.append(linesOf(paragraph.text, false));
    }
    QString text = lines.join(eol);
    // With no paragraphs nothing is added, so the text stays empty even if the old file ended in a
    // break.
    if (!lines.isEmpty() && endsWithNewline) {
        text += eol;
    }

    // UTF-16 is written unit by unit after the file's own two-byte mark: "A" becomes 41 00 in
    // little-endian order and 00 41 in big-endian order. Surrogate pairs pass through as two
    // units.
    if (startsWithMark(bytes, "\xFF\xFE", 2) || startsWithMark(bytes, "\xFE\xFF", 2)) {
        const bool little = bytes.at(0) == '\xFF';
        QByteArray out = bytes.left(2);
        out.reserve(2 + text.size() * 2);
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xFF);
            out.append(little ? low : high);
            out.append(little ? high : low);
        }
        return out;
    }
    if (isLegacyEncodedText(bytes)) {
        return encodeLegacyText(text);
    }
    // A UTF-8 mark is put back only if the file had one.
    QByteArray out = startsWithMark(bytes, "\xEF\xBB\xBF", 3) ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    return out + text.toUtf8();
}

} // namespace orvel
