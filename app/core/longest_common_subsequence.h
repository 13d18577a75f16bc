#pragma once
// The exact longest-common-subsequence alignment of two sequences, shared by
// the word diff and the character diff. It fills an (n+1) x (m+1) table, so
// callers cut common ends first and cap n x m. Pure computation; safe in any
// thread.
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvel {

enum class LcsStep { same, removed, added };

namespace detail {

template <typename Cell, typename Equal, typename Step>
void alignWith(qsizetype n, qsizetype m, Equal& equal, Step& step)
{
    // at(i, j): the length of the longest common subsequence of a[i..] and b[j..].
    const std::size_t width = std::size_t(m) + 1;
    std::vector<Cell> table((std::size_t(n) + 1) * width, 0);
    const auto at = [&](qsizetype i, qsizetype j) -> Cell& { return table[std::size_t(i) * width + std::size_t(j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            at(i, j) = equal(i, j) ? Cell(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && equal(i, j)) {
            step(LcsStep::same, i, j);
            ++i;
            ++j;
        } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
            // On a tie the removal comes first.
            step(LcsStep::removed, i, j);
            ++i;
        } else {
            step(LcsStep::added, i, j);
            ++j;
        }
    }
}

} // namespace detail

// Walks one longest common subsequence of a[0..n) and b[0..m) from the
// start: equal(i, j) says whether a[i] equals b[j]; step(kind, i, j) is
// called for each step at old position i and new position j (same: a[i] and
// b[j] are kept; removed: a[i] goes; added: b[j] comes). Where equal elements
// meet, they are kept; else the removal goes first unless the addition keeps
// a longer subsequence.
template <typename Equal, typename Step>
void alignLongestCommonSubsequence(qsizetype n, qsizetype m, Equal equal, Step step)
{
    // No subsequence is longer than the shorter side, so small tables take
    // narrow cells.
    if (std::min(n, m) < std::numeric_limits<std::uint16_t>::max()) {
        detail::alignWith<std::uint16_t>(n, m, equal, step);
    } else {
        detail::alignWith<std::uint32_t>(n, m, equal, step);
    }
}

} // namespace orvel
