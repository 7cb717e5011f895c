#pragma once
// Aligns two sequences in linear time: equal elements pair up, and past a mismatch the nearest
// point where both run equal again is found within a small window, so that one element inserted or
// removed leaves everything after it paired as before.

#include <algorithm>
#include <cstdint>
#include <vector>

// One step of an alignment: the positions paired, -1 on the side that has no element there.
struct TAlignStep {
    int64_t A = -1;
    int64_t B = -1;
};

// Steps in order, each handed to emit, for sequences of n and m elements; same(i, j) tells whether
// element i of the first may stand for element j of the second. Elements that differ where neither
// side skips stay paired (a changed element); a skip is taken only where the sequences then agree for
// run elements (or to both their ends), the fewest unpaired elements first.
template <typename TSame, typename TEmit>
void AlignSequencesTo(int64_t n, int64_t m, TSame&& same, TEmit&& emit, int window = 16, int run = 4) {
    const auto agree = [&](int64_t i, int64_t j) {
        if (i > n || j > m) return false;
        for (int k = 0; k < run; ++k) {
            const bool moreA = i + k < n, moreB = j + k < m;
            if (!moreA || !moreB) return !moreA && !moreB;
            if (!same(i + k, j + k)) return false;
        }
        return true;
    };
    int64_t i = 0, j = 0;
    while (i < n && j < m) {
        if (same(i, j)) {
            emit(TAlignStep{i++, j++});
            continue;
        }
        int64_t di = 1, dj = 1;
        bool found = false;
        // Skips of c elements at most, the pairs that changed (di == dj) before any unpaired one.
        for (int c = 1; c <= window && !found; ++c)
            for (int d = 0; d <= c && !found; ++d) {
                if (agree(i + c, j + c - d)) {
                    di = c, dj = c - d, found = true;
                } else if (d > 0 && agree(i + c - d, j + c)) {
                    di = c - d, dj = c, found = true;
                }
            }
        const int64_t paired = std::min(di, dj);
        for (int64_t k = 0; k < paired; ++k) emit(TAlignStep{i + k, j + k});
        for (int64_t k = paired; k < di; ++k) emit(TAlignStep{i + k, -1});
        for (int64_t k = paired; k < dj; ++k) emit(TAlignStep{-1, j + k});
        i += di;
        j += dj;
    }
    for (; i < n; ++i) emit(TAlignStep{i, -1});
    for (; j < m; ++j) emit(TAlignStep{-1, j});
}

// The same, the steps appended to out.
template <typename TSame>
void AlignSequences(int64_t n, int64_t m, TSame&& same, std::vector<TAlignStep>& out, int window = 16, int run = 4) {
    AlignSequencesTo(
        n, m, same, [&out](const TAlignStep& s) { out.push_back(s); }, window, run);
}
