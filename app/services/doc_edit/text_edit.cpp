/*
 * Compares two versions of a paragraph and describes the change as edits on the old one. Both
 * texts are turned into code points, so that a surrogate pair is compared and replaced as one
 * character. The equal ends are cut off, the middle is aligned, and an offset table turns the code
 * point positions back into UTF-16 ones. The segment lookup serves the template in the header,
 * which applies the edits.
 */
#include "services/doc_edit/text_edit.h"

#include "core/longest_common_subsequence.h"

#include <QList>


namespace orvel {

namespace {

// A surrogate without its partner stays a point of its own, so textOf gives back the same code
// units.
QList<char32_t> codePointsOf(const QString& text)
{
    QList<char32_t> points;
    points.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            points.append(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            points.append(c);
        }
    }
    return points;
}

QString textOf(const QList<char32_t>& points, qsizetype from, qsizetype to)
{
    QString text;
    for (qsizetype i = from; i < to; ++i) {
        const char32_t p = points[i];
        if (p > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(p)));
            text.append(QChar(QChar::lowSurrogate(p)));
        } else {
            text.append(QChar(char16_t(p)));
        }
    }
    return text;
}

constexpr qint64 maxTable = 4000000;

} // namespace

namespace detail {

// The strict comparison skips a segment that begins at the edit, which leaves the boundary to the
// left one: with starts 0 and 3 and lengths 3 and 4, an edit at 3 gives segment 0 and an edit at 4
// gives segment 1. A position past the last segment falls back to the first.
qsizetype targetSegment(const QList<qsizetype>& starts, const QList<qsizetype>& lengths, int editStart)
{
    if (editStart == 0) {
        return 0;
    }
    for (qsizetype s = 0; s < starts.size(); ++s) {
        if (starts[s] < editStart && starts[s] + lengths[s] >= editStart) {
            return s;
        }
    }
    return 0;
}

} // namespace detail

QList<TextEdit> diffTextEdits(const QString& oldText, const QString& newText)
{
    QList<TextEdit> edits;
    if (oldText == newText) {
        return edits;
    }
    const QList<char32_t> a = codePointsOf(oldText);
    const QList<char32_t> b = codePointsOf(newText);
    qsizetype p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) {
        ++p;
    }
    // The suffix stops where the prefix ended, or the two would overlap: "aa" to "aaa" has p = 2
    // and s = 0, an insertion at 2.
    qsizetype s = 0;
    while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) {
        ++s;
    }
    // One entry more than there are code points, so that the end of the text has an offset too.
    QList<int> offsets(a.size() + 1, 0);
    for (qsizetype k = 0; k < a.size(); ++k) {
        offsets[k + 1] = offsets[k] + (a[k] > 0xFFFF ? 2 : 1);
    }
    const auto addEdit = [&](qsizetype oldFrom, qsizetype oldTo, qsizetype newFrom, qsizetype newTo) {
        edits.append(TextEdit{offsets[oldFrom], offsets[oldTo] - offsets[oldFrom], textOf(b, newFrom, newTo)});
    };
    const qsizetype n = a.size() - p - s;
    const qsizetype m = b.size() - p - s;
    // An empty side is a plain insertion or deletion and needs no alignment. The product is taken
    // in 64 bits; 2000 by 2000 is still aligned, 2001 by 2000 is not.
    if (n == 0 || m == 0 || qint64(n) * qint64(m) > maxTable) {
        addEdit(p, a.size() - s, p, b.size() - s);
        return edits;
    }
    // Each maximal run of steps that are not kept becomes one edit.
    bool pending = false;
    qsizetype i0 = 0;
    qsizetype j0 = 0;
    alignLongestCommonSubsequence(
        n, m, [&](qsizetype i, qsizetype j) { return a[p + i] == b[p + j]; },
        [&](LcsStep step, qsizetype i, qsizetype j) {
            if (step == LcsStep::same) {
                if (pending) {
                    addEdit(p + i0, p + i, p + j0, p + j);
                    pending = false;
                }
            } else if (!pending) {
                pending = true;
                i0 = i;
                j0 = j;
            }
        });
    // A run that reaches the end of the middle has no kept step after it to close it.
    if (pending) {
        addEdit(p + i0, p + n, p + j0, p + m);
    }
    return edits;
}

} // namespace orvel
