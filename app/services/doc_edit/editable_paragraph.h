#pragma once
// One paragraph of a flow document (DOCX, ODT, RTF, text, Markdown) as the
// editor sees it. An immutable value: shared freely between the session, the
// editor and its undo stacks, and copied into the background workers.
//
// Inside text, U+0009 is a tab, U+000B a line break within the paragraph and
// U+000A asks the format's writer to split the paragraph there; the DOCX flow
// also reads U+000C as a page break and U+2011 as a non-breaking hyphen.
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvel {

// Declaration order is the order of the editor's menus.
enum class ParaStyle { title, heading1, heading2, body };
enum class ParaAlign { start, center, end, justify };
// drawing: a picture, chart, object or text box; field: a field, page number
// or content control; revision: tracked changes or comments.
enum class ParaLock { drawing, field, revision };

QString toString(ParaStyle style);
QString toString(ParaAlign align);
QString toString(ParaLock lock);
std::optional<ParaStyle> paraStyleFromString(const QString& name);
std::optional<ParaAlign> paraAlignFromString(const QString& name);
std::optional<ParaLock> paraLockFromString(const QString& name);

// A stretch of a paragraph's text with one character formatting. A mark
// left empty says nothing of its own: the paragraph's style decides.
struct TextRun {
    int length = 0; // UTF-16 code units
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;

    bool sameMarks(const TextRun& other) const
    {
        return bold == other.bold && italic == other.italic && underline == other.underline;
    }
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// What copyWith replaces; a field left empty keeps the paragraph's value.
struct ParagraphChanges {
    std::optional<QString> text;
    std::optional<ParaStyle> style;
    std::optional<ParaAlign> align;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<std::uint32_t> colorArgb;
    std::optional<QList<TextRun>> runs;
};

struct EditableParagraph {
    int index = -1; // position in the source as its reader met it; -1 when added in the editor
    QString text;
    ParaStyle style = ParaStyle::body;
    ParaAlign align = ParaAlign::start;
    std::optional<bool> bold;      // none: mixed, or the format has no such property
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<std::uint32_t> colorArgb; // 0xAARRGGBB when every part has the same explicit colour
    bool rtl = false;
    bool inTable = false; // editable, never removable
    std::optional<ParaLock> lock; // none: editable
    // The stretches of the text whose bold, italic or underline differ, in
    // order, covering the text; empty while one formatting, that of bold,
    // italic and underline above, covers it all. bold, italic and underline
    // hold what all runs share (none where they differ).
    QList<TextRun> runs;

    // index, rtl, inTable and lock are always kept. A new text without new
    // runs carries the runs over (see runsAfterTextEdit); a mark given sets
    // it on the whole text; runs given replace them.
    EditableParagraph copyWith(const ParagraphChanges& changes) const;
    // A copy whose characters from start to end (code units, clamped to the
    // text) take each mark given.
    EditableParagraph withMarks(int start, int end, std::optional<bool> bold, std::optional<bool> italic,
                                std::optional<bool> underline) const;
    // The runs, or one run of the paragraph's marks over the whole text
    // (none for an empty text).
    QList<TextRun> runsOrWhole() const;

    // The paragraph a session inserts: index -1, empty, body, start.
    static EditableParagraph blank() { return EditableParagraph{}; }

    friend bool operator==(const EditableParagraph&, const EditableParagraph&) = default;

private:
    // Merges, drops empty runs, fits them to the text and sets the shared
    // marks; a single run left becomes the paragraph's marks.
    void settleRuns(QList<TextRun> given);
};

// Carries runs over from oldText to newText, character by character through
// diffTextEdits: a kept character keeps its run; inserted text takes the
// marks of the character before it (of the first one at the very start),
// text that replaces characters those of the first one it replaces. Empty
// when runs or oldText are.
QList<TextRun> runsAfterTextEdit(const QString& oldText, const QList<TextRun>& runs, const QString& newText);

// The marks of each code unit of a text that runs cover.
QList<TextRun> marksPerUnit(const QList<TextRun>& runs);

} // namespace orvel
