// The corpus check's judgements of an operation's output against its source,
// apart from how the pages were read or drawn, so that they can be tried on
// pictures and texts of their own (corpus_judge_test.cpp).
#pragma once

#include <QImage>
#include <QString>

namespace pdf_corpus_ops {

// What a page drawn from an output lost of the same page of its source,
// drawn by the same reader at the same low resolution (a few dozen dots per
// inch): empty when it keeps its look. The pages are set side by side in
// cells of about 4 x 4 pixels, where the noise of a recompressed or
// resampled picture averages out, while an area drawn black (a fill whose
// colour space was lost, a picture whose samples no longer match its colour
// space) or left blank stands out. The sizes may differ by a pixel or two,
// and the output may lie a pixel off either way (a reader puts the fraction
// of a pixel of a turned page on the other side).
QString lostLook(const QImage& output, const QImage& source);

// Whether a stamped page drawn by a reader shows anything its source's page
// does not. The same content draws the same pixels, so a few that differ
// are the stamp; they differ little where a half-transparent grey stamp
// lies on a dark picture.
bool drawnUnlike(const QImage& stamped, const QImage& source);

// Whether the source's page is dark all over the corner a stamp goes to
// (the bottom right), where a dark stamp cannot show.
bool darkCorner(const QImage& source);

// How the text an output's page reads compares with its source's page.
struct TextJudgement {
    enum Verdict {
        same,
        readsBetter, // every word, or every letter in its place, and more
        lost,
    };
    Verdict verdict = same;
    QString why; // what is missing, when lost
};

// kept: the words should come in the source's order; free: a turned page,
// whose lines a reader lists in another order.
enum class WordOrder { kept, free };

// found and expected are page texts with whitespace simplified. A stamp the
// operation added is taken out of found first (its last occurrence: it may
// be glued to the word before or after it).
TextJudgement judgeText(const QString& found, const QString& expected, WordOrder order, const QString& stamp = {});

} // namespace pdf_corpus_ops
