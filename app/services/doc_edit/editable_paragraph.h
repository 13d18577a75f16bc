#pragma once
// One paragraph of a flow document (DOCX, ODT, RTF, text, Markdown) as the
// editor sees it. An immutable value: shared freely between the session, the
// editor and its undo stacks, and copied into the background workers.
//
// Inside text, U+0009 is a tab, U+000B a line break within the paragraph and
// U+000A asks the format's writer to split the paragraph there; the DOCX flow
// also reads U+000C as a page break and U+2011 as a non-breaking hyphen.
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

// What copyWith replaces; a field left empty keeps the paragraph's value.
struct ParagraphChanges {
    std::optional<QString> text;
    std::optional<ParaStyle> style;
    std::optional<ParaAlign> align;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<std::uint32_t> colorArgb;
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

    // index, rtl, inTable and lock are always kept.
    EditableParagraph copyWith(const ParagraphChanges& changes) const;

    // The paragraph a session inserts: index -1, empty, body, start.
    static EditableParagraph blank() { return EditableParagraph{}; }

    friend bool operator==(const EditableParagraph&, const EditableParagraph&) = default;
};

} // namespace orvel
