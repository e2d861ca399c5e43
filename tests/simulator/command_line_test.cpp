// Console lines split into words: blanks, quotes with their escapes, and
// comments that never swallow a hex value.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessary_sim/command_line.h"

using namespace Tessary::Host;

// Splits a table of console lines and compares both the words and whether the split failed. Quotes
// keep blanks and join with the text around them, so ab"c d"e is one word, abc de. A hash begins a
// comment unless quotes surround it or the rest of its word is hex digits, as in #FF0000.
TEST(CommandLineSplitting, WordsQuotesAndComments) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
        bool error;
    };
    const std::vector<Case> cases{
        {"frame 3 0.1", {"frame", "3", "0.1"}, false},
        {"  \tgame   on  ", {"game", "on"}, false},
        {"# a comment", {}, false},
        {"frame # comment", {"frame"}, false},
        {"frame #comment", {"frame"}, false},
        {"skyvane_color_fliptext #FF0000FF # red", {"skyvane_color_fliptext", "#FF0000FF"}, false},
        {"skyvane_color_fliptext #FF0000", {"skyvane_color_fliptext", "#FF0000"}, false},
        {"skyvane_positionx \"left \"", {"skyvane_positionx", "left "}, false},
        {"x \"a \\\"b\\\" \\\\ c\"", {"x", "a \"b\" \\ c"}, false},
        {"x \"\"", {"x", ""}, false},
        {"x ab\"c d\"e", {"x", "abc de"}, false},
        {"x \"# not a comment\"", {"x", "# not a comment"}, false},
        {"x back\\slash", {"x", "back\\slash"}, false},
        {"x \"open", {}, true},
    };
    for (const Case& c : cases) {
        const Result<Words> split = splitCommandLine(c.line);
        // A failed split has no words to read, so an empty list takes their place.
        EXPECT_EQ(split.ok() ? *split : Words{}, c.words) << c.line;
        EXPECT_EQ(!split.ok(), c.error) << c.line;
    }
}
