#pragma once
// The display model of a word-processing document (FlowDocument: paragraphs
// of styled spans, tables and images) and of a presentation (SlideDeck of
// FlowSlides). Plain values, immutable once a reader has built them, so they
// cross from the reader's background worker by copy. The readers keep only
// what the viewers and the PDF export use; colours, fonts and layout are
// dropped.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace orvel {

// True for the whitespace this subsystem trims and tests: U+0009-U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF.
bool isFlowWhitespace(char16_t c);
bool isBlankText(QStringView text);
QString trimFlowWhitespace(QStringView text);

struct FlowSpan {
    QString text; // may hold "\n" (line break) and "\t"
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::optional<double> size; // points

    FlowSpan copyWith(QString newText) const { return FlowSpan{std::move(newText), bold, italic, underline, size}; }
    bool sameLook(const FlowSpan& other) const
    {
        return bold == other.bold && italic == other.italic && underline == other.underline && size == other.size;
    }
    friend bool operator==(const FlowSpan&, const FlowSpan&) = default;
};

enum class FlowListKind { none, bullet, number };

struct FlowParagraph {
    QList<FlowSpan> spans;
    int heading = 0; // 0 body, 1..6 heading level
    FlowListKind kind = FlowListKind::none;
    int level = 0;
    std::optional<QString> marker; // "•", "–", "3." on an item's first paragraph
    std::optional<bool> rightToLeft;
    bool centered = false;

    bool isEmpty() const;
    QString plainText() const;
    friend bool operator==(const FlowParagraph&, const FlowParagraph&) = default;
};

struct FlowTableCell {
    QList<FlowParagraph> paragraphs;
    int span = 1;

    QString plainText() const;
    friend bool operator==(const FlowTableCell&, const FlowTableCell&) = default;
};

struct FlowTable {
    QList<QList<FlowTableCell>> rows;
    std::optional<bool> rightToLeft;

    QString plainText() const;
    int columnCount() const;
    friend bool operator==(const FlowTable&, const FlowTable&) = default;
};

struct FlowImage {
    QByteArray bytes;           // the encoded image file as stored
    std::optional<double> width; // display pixels at 96 per inch

    friend bool operator==(const FlowImage&, const FlowImage&) = default;
};

// Consumers tell the kinds apart with std::get_if / std::visit.
using FlowBlock = std::variant<FlowParagraph, FlowTable, FlowImage>;

bool isEmptyParagraph(const FlowBlock& block);

struct FlowDocument {
    QList<FlowBlock> blocks;
    bool truncated = false; // a reader limit cut the content

    bool isEmpty() const;
};

struct FlowSlide {
    std::optional<FlowParagraph> title;
    QList<FlowBlock> body; // at most 200 blocks
};

struct SlideDeck {
    QList<FlowSlide> slides;
    bool truncated = false;
};

} // namespace orvel
