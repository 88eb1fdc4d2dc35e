#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

// "Did you mean": the known word closest to an unknown one, for the checker's
// messages on keys, names of rooms and, in time, anything else an author
// spells.

namespace tarnwick::authoring {

// The word with letter case and the separators '_', '-' and ' ' dropped.
std::string fold(const std::string& s);

// Edit distance with transpositions of neighbours counted as one edit.
std::size_t edit_distance(const std::string& a, const std::string& b);

// The known word that an unknown one most likely meant: the same word in
// another letter case or spelling of its separators ("firstRoom", "Left"), a
// shortening or lengthening of it ("action", "back"), or one or two typing
// slips away. Nothing when no known word is that close.
template <typename Words>
std::optional<std::string> near_miss(const std::string& word, const Words& known) {
    const std::string w = fold(word);
    if (w.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    std::size_t best_score = 3;
    for (const auto& candidate : known) {
        const std::string k = fold(candidate);
        std::size_t score = 3;
        if (w == k) {
            score = 0;
        } else if (std::min(w.size(), k.size()) >= 3 &&
                   (k.compare(0, w.size(), w) == 0 || w.compare(0, k.size(), k) == 0)) {
            score = 1;
        } else {
            const std::size_t limit = std::min(w.size(), k.size()) <= 4 ? 1 : 2;
            const std::size_t dist = edit_distance(w, k);
            if (dist <= limit) {
                score = dist;
            }
        }
        if (score < best_score) {
            best_score = score;
            best = std::string(candidate);
        }
    }
    return best;
}

}  // namespace tarnwick::authoring
