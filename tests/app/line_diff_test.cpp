// Unified diffs of traces: the hunks' form, and on random texts that the diff
// is a shortest one and turns the first text into the second.
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "line_diff.h"

using Tessary::Host::unifiedDiff;

namespace {

// Checks unifiedDiff against exact hunks for small fixed texts and by its properties on random and
// very different ones. patch replays a diff over the first text and must arrive at the second,
// which tests the line numbers in the hunk headers too. longestCommon finds by a separate method
// how many lines can be kept, and so how short a diff can be.
std::vector<std::string_view> lines(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::string hunks; // after the two name lines
};

// Applies the diff's hunks to `before`: a diff that names its lines wrongly
// gives another text.
std::vector<std::string> patch(const std::vector<std::string>& before, const std::string& diff) {
    std::istringstream in(diff);
    std::string line;
    std::getline(in, line); // ---
    std::getline(in, line); // +++
    std::vector<std::string> result;
    std::size_t next = 0; // the next line of `before` to copy
    while (std::getline(in, line)) {
        if (line.rfind("@@ -", 0) == 0) {
            // stoul stops at the first character that is no digit, so "@@ -2,7 +2,7 @@" gives 2.
            std::size_t start = std::stoul(line.substr(4));
            const std::size_t comma = line.find(',');
            const std::size_t plus = line.find(" +");
            // A comma counts only before the plus, as one behind it belongs to the second range.
            // "@@ -0,0 +1 @@" has an empty first range; a range without a comma has one line.
            const bool empty = comma < plus && std::stoul(line.substr(comma + 1)) == 0;
            // For "-2,7" start becomes 1, so one line is copied before the hunk. For "-3,0" it
            // stays 3, as the added lines come after the third.
            start = empty ? start : start - 1; // an empty range names the line before
            while (next < start) {
                result.push_back(before[next++]);
            }
        } else if (line[0] == ' ') {
            // at throws when a hunk runs past the end of the text, which fails the test instead of
            // reading beyond it.
            EXPECT_EQ(before.at(next), line.substr(1));
            result.push_back(before[next++]);
        } else if (line[0] == '-') {
            EXPECT_EQ(before.at(next), line.substr(1));
            ++next;
        } else if (line[0] == '+') {
            result.push_back(line.substr(1));
        }
    }
    // Copies what follows the last hunk; for equal texts, whose diff has no hunks, that is the
    // whole text.
    while (next < before.size()) {
        result.push_back(before[next++]);
    }
    return result;
}

// Entry [i][j] is the most lines the first i of a and the first j of b have in common, in order;
// row and column 0 stay 0 for an empty text.
std::size_t longestCommon(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::vector<std::size_t>> table(a.size() + 1,
                                                std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                               : std::max(table[i - 1][j], table[i][j - 1]);
        }
    }
    return table[a.size()][b.size()];
}

} // namespace

TEST(LineDiff, HunksNameTheirLinesAndKeepThreeLinesOfContext) {
    const std::vector<std::string> ten{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    std::vector<std::string> fifth = ten;
    fifth[4] = "five";
    std::vector<std::string> ends = ten;
    ends.front() = "one";
    ends.back() = "ten";
    std::vector<std::string> near = ten;
    near[3] = "four";
    near[8] = "nine";
    const Case cases[] = {
        {"the same", ten, ten, ""},
        {"one line changed", ten, fifth, "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"changes far apart", ten, ends,
         "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+ten\n"},
        {"changes close together", ten, near,
         "@@ -1,10 +1,10 @@\n 1\n 2\n 3\n-4\n+four\n 5\n 6\n 7\n 8\n-9\n+nine\n 10\n"},
        {"a line added first", {"x", "y"}, {"new", "x", "y"}, "@@ -1,2 +1,3 @@\n+new\n x\n y\n"},
        {"everything removed", {"a", "b"}, {}, "@@ -1,2 +0,0 @@\n-a\n-b\n"},
        {"from nothing", {}, {"a"}, "@@ -0,0 +1 @@\n+a\n"},
        {"the end cut off", {"a", "b", "c"}, {"a"}, "@@ -1,3 +1 @@\n a\n-b\n-c\n"},
    };
    for (const Case& c : cases) {
        const auto diff = unifiedDiff(lines(c.before), lines(c.after), "expected", "actual");
        EXPECT_EQ(diff.text, "--- expected\n+++ actual\n" + c.hunks) << c.name;
        EXPECT_EQ(patch(c.before, diff.text), c.after) << c.name;
    }
}

TEST(LineDiff, RandomTextsGetAShortestDiffThatTurnsOneIntoTheOther) {
    // The fixed seed gives the same 500 pairs in every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 500; ++round) {
        // Up to 39 lines out of only four letters: many lines repeat, so there are many ways to
        // align two texts. Empty texts come up as well.
        const auto text = [&random] {
            std::vector<std::string> made(random() % 40);
            for (std::string& line : made) {
                line = std::string(1, static_cast<char>('a' + random() % 4));
            }
            return made;
        };
        // The texts need names of their own, because lines returns views into them that must stay
        // valid during the diff.
        const std::vector<std::string> before = text();
        const std::vector<std::string> after = text();
        const auto diff = unifiedDiff(lines(before), lines(after), "a", "b",
                                      static_cast<std::size_t>(random() % 4));
        ASSERT_EQ(patch(before, diff.text), after) << diff.text;
        // Each line not kept is counted once. Three lines against one, with one in common, give 3
        // + 1 - 2 = 2.
        EXPECT_EQ(diff.removed + diff.added,
                  before.size() + after.size() - 2 * longestCommon(before, after))
            << diff.text;
    }
}

TEST(LineDiff, TextsTooFarApartToSearchShowTheRestReplaced) {
    std::vector<std::string> before;
    std::vector<std::string> after{"same"};
    before.push_back("same");
    for (int i = 0; i < 800; ++i) {
        before.push_back("old " + std::to_string(i));
        after.push_back("new " + std::to_string(i));
    }
    const auto diff = unifiedDiff(lines(before), lines(after), "a", "b");
    // No old line equals a new one, so 800 and 800 are the smallest counts possible here. The
    // shared first line must still be kept, or both would be 801.
    EXPECT_EQ(diff.removed, 800u);
    EXPECT_EQ(diff.added, 800u);
    EXPECT_EQ(patch(before, diff.text), after);
}
