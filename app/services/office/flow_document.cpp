/*
 * Answers questions about the display model: what counts as white space, whether text, a paragraph
 * or a document is blank, and how content reads as plain text. The emptiness tests build on one
 * another, from character to span to paragraph to block, so the set in isFlowWhitespace decides
 * them.
 */
#include "services/office/flow_document.h"

#include <QStringList>

namespace orvel {

bool isFlowWhitespace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isBlankText(QStringView text)
{
    for (const QChar c : text) {
        if (!isFlowWhitespace(c.unicode())) {
            return false;
        }
    }
    return true;
}

QString trimFlowWhitespace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isFlowWhitespace(text[start].unicode())) {
        ++start;
    }
    while (end > start && isFlowWhitespace(text[end - 1].unicode())) {
        --end;
    }
    return text.mid(start, end - start).toString();
}

bool FlowParagraph::isEmpty() const
{
    for (const auto& span : spans) {
        if (!isBlankText(span.text)) {
            return false;
        }
    }
    return true;
}

QString FlowParagraph::plainText() const
{
    QString text;
    for (const auto& span : spans) {
        text += span.text;
    }
    return text;
}

QString FlowTableCell::plainText() const
{
    QStringList texts;
    for (const auto& paragraph : paragraphs) {
        texts << paragraph.plainText();
    }
    return texts.join(QLatin1Char('\n'));
}

QString FlowTable::plainText() const
{
    QStringList lines;
    for (const auto& row : rows) {
        QStringList cells;
        for (const auto& cell : row) {
            cells << cell.plainText();
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The widest row in grid columns, counting cells by their span: a row with spans 2 and 1 gives 3,
// even beside a row of two plain cells. Without rows it is 0.
int FlowTable::columnCount() const
{
    int most = 0;
    for (const auto& row : rows) {
        int sum = 0;
        for (const auto& cell : row) {
            sum += cell.span;
        }
        most = std::max(most, sum);
    }
    return most;
}

// A table or an image is never an empty paragraph, whatever it holds, so one of them is enough to
// make a document non-empty.
bool isEmptyParagraph(const FlowBlock& block)
{
    const auto* paragraph = std::get_if<FlowParagraph>(&block);
    return paragraph && paragraph->isEmpty();
}

bool FlowDocument::isEmpty() const
{
    for (const auto& block : blocks) {
        if (!isEmptyParagraph(block)) {
            return false;
        }
    }
    return true;
}

} // namespace orvel
