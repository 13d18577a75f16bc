#pragma once
// Character edits that turn a paragraph's old text into its new one, keeping
// a longest common subsequence, and their application to the paragraph's
// formatted pieces, so that every untouched character keeps its run or span.
// Positions are UTF-16 code units of the old text; code points are compared.
#include <QList>
#include <QString>

namespace orvel {

struct TextEdit {
    int start = 0;  // in the old text
    int length = 0; // old code units replaced (0: insertion)
    QString text;   // what takes their place (empty: deletion)

    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The base of a writer's text piece (a DOCX run's text, an ODT span's text).
struct TextSeg {
    QString text;
    bool changed = false;
};

// Non-overlapping edits in ascending order, all in old-text positions. The
// common prefix and suffix are cut first; a middle of more than 4,000,000
// code-point pairs is replaced whole.
QList<TextEdit> diffTextEdits(const QString& oldText, const QString& newText);

// Applies edits (of the joined texts of segments) from the last to the
// first; an insertion at the boundary of two segments goes to the left one,
// a replacement over several segments leaves its text in the first. False
// only when there are no segments and some edit inserts text.
template <typename Seg>
bool applyEditsToSegments(QList<Seg>& segments, const QList<TextEdit>& edits);

namespace detail {
// The start of the segment that takes an edit's text, by recorded ranges.
qsizetype targetSegment(const QList<qsizetype>& starts, const QList<qsizetype>& lengths, int editStart);
} // namespace detail

template <typename Seg>
bool applyEditsToSegments(QList<Seg>& segments, const QList<TextEdit>& edits)
{
    if (segments.isEmpty()) {
        for (const TextEdit& edit : edits) {
            if (!edit.text.isEmpty()) {
                return false;
            }
        }
        return true;
    }
    QList<qsizetype> starts;
    QList<qsizetype> lengths;
    qsizetype at = 0;
    for (const Seg& segment : segments) {
        starts.append(at);
        lengths.append(segment.text.size());
        at += segment.text.size();
    }
    for (qsizetype e = edits.size() - 1; e >= 0; --e) {
        const TextEdit& edit = edits[e];
        const qsizetype target = detail::targetSegment(starts, lengths, edit.start);
        const qsizetype from = edit.start;
        const qsizetype to = qsizetype(edit.start) + edit.length;
        for (qsizetype s = segments.size() - 1; s >= 0; --s) {
            const qsizetype cutFrom = std::max(from, starts[s]);
            const qsizetype cutTo = std::min(to, starts[s] + lengths[s]);
            if (cutTo > cutFrom) {
                segments[s].text.remove(cutFrom - starts[s], cutTo - cutFrom);
                segments[s].changed = true;
            }
        }
        if (!edit.text.isEmpty()) {
            Seg& segment = segments[target];
            const qsizetype offset = std::clamp<qsizetype>(edit.start - starts[target], 0, segment.text.size());
            segment.text.insert(offset, edit.text);
            segment.changed = true;
        }
    }
    return true;
}

} // namespace orvel
