/*
 * Turns both texts into lists of word ids, finds the edits between the two lists, and joins
 * neighbouring edits of one kind into spans. One Differ serves both texts, because ids can be
 * compared, and turned back into words, only within the table that gave them out. Its diff strips
 * the common start and end, then hands a small middle to an exact table and a large one to
 * anchors, which call diff again on each stretch between them. Every step appends to the same edit
 * list in text order, so the spans need no sorting.
 */
#include "services/pdf/text_diff.h"

#include "core/longest_common_subsequence.h"
#include <QCoroFuture>
#include "core/run_on_worker.h"
#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace orvel {

namespace {

// Above this product of the two middles' lengths the table would be too big.
constexpr qint64 tableLimit = 4'000'000;

// White space as ECMAScript's \s defines it.
bool isSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

struct Edit {
    DiffKind kind;
    int word; // id into the shared word table
};

// Words are compared by id: equal ids, equal words (code unit by code unit).
class Differ {
public:
    // Empty text or nothing but white space gives an empty list. On a fresh table " a b  a" gives
    // 0, 1, 0.
    QList<int> split(const QString& text)
    {
        QList<int> out;
        const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            while (i < n && isSpace(data[i])) {
                ++i;
            }
            const qsizetype start = i;
            while (i < n && !isSpace(data[i])) {
                ++i;
            }
            if (i > start) {
                out.append(idOf(text.mid(start, i - start)));
            }
        }
        return out;
    }

    const QString& word(int id) const { return _words.at(id); }

    // Ranges are half-open. For old "x a b y" and new "x c y" the common start is 1 word and the
    // common end 1, which leaves "a b" against "c" for the middle.
    void diff(const QList<int>& a, int a0, int a1, const QList<int>& b, int b0, int b1, std::vector<Edit>& out)
    {
        int k = 0;
        while (a0 + k < a1 && b0 + k < b1 && a[a0 + k] == b[b0 + k]) {
            out.push_back({DiffKind::same, a[a0 + k]});
            ++k;
        }
        const int i = a0 + k;
        const int j = b0 + k;
        int l = 0;
        // Bounded by i and j, not by a0 and b0, so that no word counts in both the common start
        // and the common end. Old "a a" against new "a" matches one word at the start and none at
        // the end, and the second "a" is removed.
        while (i < a1 - l && j < b1 - l && a[a1 - l - 1] == b[b1 - l - 1]) {
            ++l;
        }
        const int ae = a1 - l;
        const int be = b1 - l;
        // With one middle empty there is nothing to align, and at most one of the two loops runs.
        if (i == ae || j == be) {
            for (int x = i; x < ae; ++x) {
                out.push_back({DiffKind::removed, a[x]});
            }
            for (int y = j; y < be; ++y) {
                out.push_back({DiffKind::added, b[y]});
            }
        } else if (qint64(ae - i) * qint64(be - j) > tableLimit) {
            // The product is taken in 64 bits, since two middles of 50,000 words would overflow an
            // int. Middles of 2,000 words each come to exactly the limit and still get the table.
            anchorDiff(a, i, ae, b, j, be, out);
        } else {
            lcsDiff(a, i, ae, b, j, be, out);
        }
        for (int x = ae; x < a1; ++x) {
            out.push_back({DiffKind::same, a[x]});
        }
    }

private:
    int idOf(const QString& word)
    {
        const auto found = _ids.constFind(word);
        if (found != _ids.cend()) {
            return found.value();
        }
        // The id is the word's index in _words, so it is taken before the append, and both
        // containers must grow together.
        const int id = int(_words.size());
        _words.append(word);
        _ids.insert(word, id);
        return id;
    }

    static void lcsDiff(const QList<int>& a, int a0, int a1, const QList<int>& b, int b0, int b1,
                        std::vector<Edit>& out)
    {
        // The alignment counts from 0 within each range, so a0 and b0 are added back on every
        // access.
        alignLongestCommonSubsequence(
            a1 - a0, b1 - b0, [&](qsizetype i, qsizetype j) { return a[a0 + i] == b[b0 + j]; },
            [&](LcsStep step, qsizetype i, qsizetype j) {
                switch (step) {
                case LcsStep::same:
                    out.push_back({DiffKind::same, a[a0 + i]});
                    break;
                case LcsStep::removed:
                    out.push_back({DiffKind::removed, a[a0 + i]});
                    break;
                case LcsStep::added:
                    out.push_back({DiffKind::added, b[b0 + j]});
                    break;
                }
            });
    }

    struct Candidate {
        int oldAt;
        int newAt;
    };

    // Patience method: the longest chain of candidates whose new positions increase.
    static std::vector<Candidate> increasing(const std::vector<Candidate>& candidates)
    {
        // tails[n] is the candidate that ends a chain of n + 1 with the smallest new position so
        // far, and previous links each candidate to the one before it. New positions 5, 2, 3, 9, 4
        // leave tails at 2, 3, 4, which is also the chain. Candidates must come in rising old
        // position, as only the new one is compared here.
        std::vector<int> tails;
        std::vector<int> previous(candidates.size(), -1);
        for (int t = 0; t < int(candidates.size()); ++t) {
            size_t lo = 0;
            size_t hi = tails.size();
            while (lo < hi) {
                const size_t mid = (lo + hi) / 2;
                if (candidates[size_t(tails[mid])].newAt < candidates[size_t(t)].newAt) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            if (lo > 0) {
                previous[size_t(t)] = tails[lo - 1];
            }
            if (lo == tails.size()) {
                tails.push_back(t);
            } else {
                // Replacing a tail breaks no chain, because chains are followed through previous
                // and not through tails.
                tails[lo] = t;
            }
        }
        std::vector<Candidate> chain;
        for (int at = tails.empty() ? -1 : tails.back(); at != -1; at = previous[size_t(at)]) {
            chain.push_back(candidates[size_t(at)]);
        }
        std::reverse(chain.begin(), chain.end());
        return chain;
    }

    // Without a word found once on each side (a long text of a small
    // vocabulary), a word found as often on both sides pairs its k-th use in
    // the old text with its k-th use in the new one; the increasing chain of
    // those pairs anchors the rest. Without it such a text came out as wholly
    // removed and wholly added.
    static std::vector<Candidate> pairedInOrder(const QList<int>& a, int a0, int a1, const QList<int>& b, int b0,
                                                int b1, const QHash<int, int>& oldCount,
                                                const QHash<int, int>& newCount)
    {
        // Holds only words used equally often on both sides, in rising position. Both counts must
        // cover these same ranges, or k below could run past the list.
        QHash<int, std::vector<int>> newPlaces;
        for (int j = b0; j < b1; ++j) {
            if (oldCount.value(b[j]) == newCount.value(b[j])) {
                newPlaces[b[j]].push_back(j);
            }
        }
        QHash<int, int> used;
        std::vector<Candidate> candidates;
        for (int i = a0; i < a1; ++i) {
            const auto places = newPlaces.constFind(a[i]);
            if (places == newPlaces.cend()) {
                continue;
            }
            int& k = used[a[i]];
            candidates.push_back({i, places.value()[size_t(k)]});
            ++k;
        }
        return candidates;
    }

    void anchorDiff(const QList<int>& a, int a0, int a1, const QList<int>& b, int b0, int b1, std::vector<Edit>& out)
    {
        QHash<int, int> oldCount;
        QHash<int, int> newCount;
        QHash<int, int> newAt;
        for (int i = a0; i < a1; ++i) {
            ++oldCount[a[i]];
        }
        for (int j = b0; j < b1; ++j) {
            ++newCount[b[j]];
            // Keeps the last position, which is the only one for the words that use it below, as
            // they occur once.
            newAt[b[j]] = j;
        }
        std::vector<Candidate> candidates;
        for (int i = a0; i < a1; ++i) {
            if (oldCount.value(a[i]) == 1 && newCount.value(a[i]) == 1) {
                candidates.push_back({i, newAt.value(a[i])});
            }
        }
        if (candidates.empty()) {
            candidates = pairedInOrder(a, a0, a1, b, b0, b1, oldCount, newCount);
        }
        const std::vector<Candidate> anchors = increasing(candidates);
        // Calling diff on these same ranges would come straight back here without end, so the
        // whole stretch is written out.
        if (anchors.empty()) {
            for (int i = a0; i < a1; ++i) {
                out.push_back({DiffKind::removed, a[i]});
            }
            for (int j = b0; j < b1; ++j) {
                out.push_back({DiffKind::added, b[j]});
            }
            return;
        }
        // Anchors rise in both lists, so the stretches never overlap. Each leaves out at least one
        // anchor word, so every nested call gets a smaller range and the recursion ends.
        int oldCursor = a0;
        int newCursor = b0;
        for (const Candidate& anchor : anchors) {
            diff(a, oldCursor, anchor.oldAt, b, newCursor, anchor.newAt, out);
            out.push_back({DiffKind::same, a[anchor.oldAt]});
            oldCursor = anchor.oldAt + 1;
            newCursor = anchor.newAt + 1;
        }
        diff(a, oldCursor, a1, b, newCursor, b1, out);
    }

    QList<QString> _words;
    QHash<QString, int> _ids;
};

} // namespace

// Spans same, removed, added, same, added give 2.
int TextDiff::changes() const
{
    int count = 0;
    bool inChange = false;
    for (const DiffSpan& span : spans) {
        const bool changed = span.kind != DiffKind::same;
        if (changed && !inChange) {
            ++count;
        }
        inChange = changed;
    }
    return count;
}

int TextDiff::words(DiffKind kind) const
{
    int count = 0;
    for (const DiffSpan& span : spans) {
        if (span.kind == kind && !span.text.isEmpty()) {
            // Words hold no space themselves, so "a b c" with its two spaces counts as 3.
            count += int(span.text.count(QLatin1Char(' '))) + 1;
        }
    }
    return count;
}

TextDiff diffText(const QString& oldText, const QString& newText)
{
    Differ differ;
    const QList<int> a = differ.split(oldText);
    const QList<int> b = differ.split(newText);
    std::vector<Edit> edits;
    // A lower bound: each word of the longer text gets an edit, and texts with nothing in common
    // need the sum of both lengths.
    edits.reserve(size_t(std::max(a.size(), b.size())));
    differ.diff(a, 0, int(a.size()), b, 0, int(b.size()), edits);

    TextDiff result;
    // The starting kind is harmless when the first edit differs, since closing an empty buffer
    // adds no span.
    DiffKind current = DiffKind::same;
    QStringList buffer;
    auto close = [&] {
        if (!buffer.isEmpty()) {
            result.spans.append(DiffSpan{current, buffer.join(QLatin1Char(' '))});
            buffer.clear();
        }
    };
    for (const Edit& edit : edits) {
        if (edit.kind != current) {
            close();
        }
        buffer.append(differ.word(edit.word));
        current = edit.kind;
    }
    // The last run has no change of kind after it to close it. Two empty texts reach this with an
    // empty buffer and give no spans.
    close();
    return result;
}

// Takes the strings by value, so they live in the coroutine and not with a caller that may be gone
// before it resumes.
QCoro::Task<TextDiff> diffTextInBackground(QString oldText, QString newText)
{
    QCoro::Task<TextDiff> diffing = runOnWorker(QThreadPool::globalInstance(), &diffText, oldText, newText);
    TextDiff diff = co_await std::move(diffing);
    co_return diff;
}

} // namespace orvel
