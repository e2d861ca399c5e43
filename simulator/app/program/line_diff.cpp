// A unified diff of two texts' lines.
#include "line_diff.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace Tessary::Host {
namespace {

// Compares two lists of lines and writes the result as a unified diff with counts. unifiedDiff
// first strips the equal lines at both ends, then has shortestEdit find the edits for the middle,
// and puts the equal ends back as Same edits. The resulting list covers both texts in full; a
// single pass over it groups the changes into hunks, keeping a line position in each text in step
// with the edit index.
enum class Edit : std::uint8_t { Same, Remove, Add };

// The edits turning before[b0, b1) into after[a0, a1): Myers' greedy search.
// Each round's furthest points on its diagonals (-d..d) are kept to walk the
// path back.
std::vector<Edit> shortestEdit(const std::vector<std::string_view>& before,
                               const std::vector<std::string_view>& after, std::size_t b0,
                               std::size_t b1, std::size_t a0, std::size_t a1) {
    const auto n = static_cast<std::int64_t>(b1 - b0);
    const auto m = static_cast<std::int64_t>(a1 - a0);
    // n + m edits are enough for any two texts. The cap bounds the work and the memory, as the
    // kept rounds grow with the square of d: rounds 0 to d hold (d + 1) * (d + 1) entries.
    const std::int64_t most = std::min<std::int64_t>(n + m, kLongestSearch);
    const auto same = [&](std::int64_t x, std::int64_t y) {
        return before[b0 + static_cast<std::size_t>(x)] == after[a0 + static_cast<std::size_t>(y)];
    };
    // rounds[d][k + d]: the furthest x on diagonal k after d edits.
    std::vector<std::vector<std::int64_t>> rounds;
    // Diagonal k is x - y and runs from -d to d, so adding d gives an index from 0.
    const auto at = [&rounds](std::int64_t d, std::int64_t k) {
        return rounds[static_cast<std::size_t>(d)][static_cast<std::size_t>(k + d)];
    };
    const auto fromBelow = [&](std::int64_t d, std::int64_t k) { // came by an added line
        // An edge diagonal has one neighbour to come from; elsewhere the neighbour further along
        // wins. The search and the walk back both ask this function, and must get the same answer
        // for the path to hold together.
        return k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1));
    };
    std::int64_t found = -1;
    for (std::int64_t d = 0; d <= most && found < 0; ++d) {
        rounds.emplace_back(static_cast<std::size_t>(2 * d + 1), 0);
        // One edit moves to a neighbouring diagonal, so after d edits only those with d's parity
        // can be reached; the entries between stay 0 and are not read.
        for (std::int64_t k = -d; k <= d; k += 2) {
            std::int64_t x = 0;
            if (d > 0) {
                // An added line moves y alone and leaves x; a removed one moves x by one.
                x = fromBelow(d, k) ? at(d - 1, k + 1) : at(d - 1, k - 1) + 1;
            }
            std::int64_t y = x - k;
            // Equal lines cost no edit, so the path follows them as far as they go.
            while (x < n && y < m && same(x, y)) {
                ++x;
                ++y;
            }
            rounds.back()[static_cast<std::size_t>(k + d)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    std::vector<Edit> edits;
    if (found < 0) { // too far apart to search: all of one, then all of the other
        edits.assign(static_cast<std::size_t>(n), Edit::Remove);
        edits.insert(edits.end(), static_cast<std::size_t>(m), Edit::Add);
        return edits;
    }
    // Walks back from the end, one edit a round. For a, b into b, c the search ends at d = 2; the
    // walk yields Add c, Same b, Remove a, and the reversal below puts them in order.
    std::int64_t x = n;
    std::int64_t y = m;
    for (std::int64_t d = found; d > 0; --d) {
        const std::int64_t k = x - y;
        const bool added = fromBelow(d, k);
        const std::int64_t previousK = added ? k + 1 : k - 1;
        const std::int64_t previousX = at(d - 1, previousK);
        // Where x stood right after this round's edit; the steps from there to x were equal lines.
        const std::int64_t snakeStart = added ? previousX : previousX + 1;
        for (; x > snakeStart; --x, --y) {
            edits.push_back(Edit::Same);
        }
        edits.push_back(added ? Edit::Add : Edit::Remove);
        x = previousX;
        y = previousX - previousK;
    }
    // What is left is round 0: equal lines before the first edit.
    for (; x > 0; --x) {
        edits.push_back(Edit::Same);
    }
    std::reverse(edits.begin(), edits.end());
    return edits;
}

std::string range(std::size_t start, std::size_t count) {
    // A unified diff numbers lines from 1; an empty range names the line
    // before it.
    if (count == 1) {
        return fmt::format("{}", start + 1);
    }
    // With start 4, a count of 3 gives 5,3 and a count of 0 gives 4,0; a count of 1 gave plain 5
    // above.
    return fmt::format("{},{}", count == 0 ? start : start + 1, count);
}

} // namespace

LineDiff unifiedDiff(const std::vector<std::string_view>& before,
                     const std::vector<std::string_view>& after, std::string_view beforeName,
                     std::string_view afterName, std::size_t context) {
    std::size_t start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start]) {
        ++start;
    }
    std::size_t beforeEnd = before.size();
    std::size_t afterEnd = after.size();
    // Stopping at start keeps a line from being counted in both ends: for a against a, a the first
    // pair matches and one added line remains.
    while (beforeEnd > start && afterEnd > start && before[beforeEnd - 1] == after[afterEnd - 1]) {
        --beforeEnd;
        --afterEnd;
    }
    std::vector<Edit> edits(start, Edit::Same);
    const std::vector<Edit> middle = shortestEdit(before, after, start, beforeEnd, start, afterEnd);
    edits.insert(edits.end(), middle.begin(), middle.end());
    edits.insert(edits.end(), before.size() - beforeEnd, Edit::Same);

    LineDiff diff;
    // Equal texts give these two lines and no hunk.
    diff.text = fmt::format("--- {}\n+++ {}\n", beforeName, afterName);
    // Hunks: runs of changes closer than twice the context go together.
    std::size_t i = 0;
    std::size_t b = 0; // line of `before` at edit i
    std::size_t a = 0; // line of `after` at edit i
    // A removed line exists in before alone and an added one in after alone; a Same moves both
    // positions.
    const auto advance = [&](std::size_t& at, std::size_t& bLine, std::size_t& aLine) {
        if (edits[at] != Edit::Add) {
            ++bLine;
        }
        if (edits[at] != Edit::Remove) {
            ++aLine;
        }
        ++at;
    };
    while (i < edits.size()) {
        if (edits[i] == Edit::Same) {
            advance(i, b, a);
            continue;
        }
        // A change at i: back up over the context before it.
        const std::size_t lead = std::min({context, b, a});
        std::size_t first = i - lead;
        std::size_t hunkB = b - lead;
        std::size_t hunkA = a - lead;
        // Forward to where `2 * context` same lines follow the last change.
        std::size_t last = i;
        std::size_t end = i;
        while (end < edits.size()) {
            if (edits[end] != Edit::Same) {
                last = end;
                ++end;
                continue;
            }
            std::size_t run = end;
            while (run < edits.size() && edits[run] == Edit::Same) {
                ++run;
            }
            // With a context of 3, a gap of 6 equal lines joins two changes, while 7 splits them:
            // three close one hunk, three open the next and one is left out. Equal lines up to the
            // end close the hunk as well.
            if (run == edits.size() || run - end > 2 * context) {
                break;
            }
            end = run;
        }
        // Counted from the last change, not from end, and cut at the end of the texts.
        const std::size_t stop = std::min(edits.size(), last + 1 + context);
        std::string body;
        std::size_t bCount = 0;
        std::size_t aCount = 0;
        std::size_t bLine = hunkB;
        std::size_t aLine = hunkA;
        for (std::size_t e = first; e < stop; ++e) {
            switch (edits[e]) {
            case Edit::Same:
                body += fmt::format(" {}\n", before[bLine]);
                ++bLine;
                ++aLine;
                ++bCount;
                ++aCount;
                break;
            case Edit::Remove:
                body += fmt::format("-{}\n", before[bLine]);
                ++bLine;
                ++bCount;
                ++diff.removed;
                break;
            case Edit::Add:
                body += fmt::format("+{}\n", after[aLine]);
                ++aLine;
                ++aCount;
                ++diff.added;
                break;
            }
        }
        // The header needs both counts, so the body is built first.
        diff.text += fmt::format("@@ -{} +{} @@\n", range(hunkB, bCount), range(hunkA, aCount));
        diff.text += body;
        // All three move past the hunk together; if one lagged, later hunks would show wrong lines
        // and numbers.
        i = stop;
        b = bLine;
        a = aLine;
    }
    return diff;
}

} // namespace Tessary::Host
