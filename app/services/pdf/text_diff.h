#pragma once
// Word-level difference of two plain texts: the new text as runs of words
// that are the same in both, added in the new one or removed from the old one.
// An exact longest-common-subsequence diff on words, which above a fixed size
// aligns the texts on words that occur once in each and diffs the stretches
// between them. Pure computation; safe in any thread.
#include <QCoroTask>
#include <QList>
#include <QString>

namespace orvel {

enum class DiffKind { same, added, removed };

struct DiffSpan {
    DiffKind kind = DiffKind::same;
    QString text; // the run's words joined by single spaces
    bool operator==(const DiffSpan&) const = default;
};

struct TextDiff {
    QList<DiffSpan> spans; // in text order; neighbours never share a kind

    // Maximal runs of spans that are not the same; a removal directly
    // followed by an addition is one change.
    int changes() const;
    bool identical() const { return changes() == 0; }
    int addedWords() const { return words(DiffKind::added); }
    int removedWords() const { return words(DiffKind::removed); }

private:
    int words(DiffKind kind) const;
};

// Never fails.
TextDiff diffText(const QString& oldText, const QString& newText);

// diffText in a background worker, so long texts never hold up the main thread.
QCoro::Task<TextDiff> diffTextInBackground(QString oldText, QString newText);

} // namespace orvel
