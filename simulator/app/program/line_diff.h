// The differences between two texts as a unified diff, line by line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Tessary::Host {

struct LineDiff {
    std::string text;        // "--- " and "+++ " names, then "@@" hunks
    std::size_t removed = 0; // lines only in the first text
    std::size_t added = 0;   // lines only in the second
};

// A shortest edit between `before` and `after` (Myers' algorithm on what lies
// between their common start and end); past `kLongestSearch` edits it stops
// looking for lines in common and shows the rest of both as replaced.
// `context` same lines surround each change.
LineDiff unifiedDiff(const std::vector<std::string_view>& before,
                     const std::vector<std::string_view>& after, std::string_view beforeName,
                     std::string_view afterName, std::size_t context = 3);

inline constexpr std::size_t kLongestSearch = 1000;

} // namespace Tessary::Host
