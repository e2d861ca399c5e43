// The shrinker driven by made-up failures: no child process, no plugin.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script_line.h"
#include "shrink.h"

namespace {

using Tessary::Host::readScriptLine;
using Tessary::Host::ScriptLines;
using Tessary::Host::ShrinkRules;
using Tessary::Host::shrinkScript;
using testing::ElementsAre;

bool has(const ScriptLines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Where `line` first stands; the end when it does not.
std::size_t at(const ScriptLines& lines, const std::string& line) {
    // A missing line gives lines.size(), which is not a valid index, so a caller compares the
    // result with the size first.
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// A script of `size` filler lines with `planted` put at the places given.
ScriptLines scriptWith(std::size_t size,
                       const std::vector<std::pair<std::size_t, std::string>>& planted) {
    ScriptLines lines;
    for (std::size_t i = 0; i < size; ++i) {
        lines.push_back("frame 1 0." + std::to_string(i % 10));
    }
    // Each insertion goes into the script as already grown by the ones before it, so places given
    // in ascending order are the final indexes: size 80 with lines put at 3 and 70 makes 82 lines,
    // the two at just those places.
    for (const auto& [where, line] : planted) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), line);
    }
    return lines;
}

// Whether `shorter` is `longer` with lines taken out, the rest in order.
bool isSubsequence(const ScriptLines& shorter, const ScriptLines& longer) {
    std::size_t next = 0;
    for (const std::string& line : longer) {
        // Taking the earliest match is enough, as it leaves the most of `longer` for the rest. The
        // size check comes first because `next` reaches shorter.size() once all is matched; an
        // empty `shorter` always passes.
        if (next < shorter.size() && shorter[next] == line) {
            ++next;
        }
    }
    return next == shorter.size();
}

struct MadeUpFailure {
    const char* what;
    ScriptLines script;
    std::function<bool(const ScriptLines&)> fails;
    ScriptLines shrunk; // what the shrink must end with
};

TEST(Shrink, EachMadeUpFailureShrinksToTheLinesItNeeds) {
    const MadeUpFailure cases[] = {
        {"one line alone",
         scriptWith(60, {{17, "boom"}}),
         [](const ScriptLines& s) { return has(s, "boom"); },
         {"boom"}},
        {"two lines together, far apart",
         scriptWith(80, {{3, "set a"}, {70, "set b"}}),
         [](const ScriptLines& s) { return has(s, "set a") && has(s, "set b"); },
         {"set a", "set b"}},
        {"two lines in one order only",
         scriptWith(40, {{2, "second"}, {10, "first"}, {30, "second"}}),
         [](const ScriptLines& s) {
             // The search for "second" starts at "first", so the "second" planted at 2 does not
             // help and the one at 30 has to be kept.
             const std::size_t first = at(s, "first");
             return first < s.size() && std::find(s.begin() + static_cast<std::ptrdiff_t>(first),
                                                  s.end(), "second") != s.end();
         },
         {"first", "second"}},
        {"a count of frames",
         {"game on", "frame 500 0.1", "settings open"},
         [](const ScriptLines& s) {
             for (const std::string& line : s) {
                 // rfind with position 0 tests for the prefix, and stol stops at the blank after
                 // the count: "frame 500 0.1" reads as 500. Counts from 130 up fail, so the shrink
                 // has to lower 500 to exactly 130 and keep the step.
                 if (line.rfind("frame ", 0) == 0 && std::stol(line.substr(6)) >= 130) {
                     return true;
                 }
             }
             return false;
         },
         {"frame 130 0.1"}},
        {"frames after try, the explorer's lines",
         {"try game on", "try frame 6 0.1", "try set x 1"},
         [](const ScriptLines& s) {
             return std::any_of(s.begin(), s.end(), [](const std::string& line) {
                 return readScriptLine(line).tried && readScriptLine(line).frames();
             });
         },
         {"try frame 1 0.1"}},
        {"a count of frames spread over lines of one step",
         {"frame 40 0.1", "click \"a\"", "frame 60 0.1", "frame 2", "frame 50 0.1"},
         [](const ScriptLines& s) {
             long total = 0;
             for (const std::string& line : s) {
                 const auto frames = readScriptLine(line).frames();
                 // The lines of step 0.1 give 40 + 60 + 50 = 150, while "frame 2" has no step and
                 // adds nothing. No line alone reaches 120, so the single line expected comes from
                 // joining the three counts and then lowering the sum.
                 total += frames && frames->step == "0.1" ? frames->count : 0;
             }
             return total >= 120;
         },
         {"frame 120 0.1"}},
        {"a frame a click took, needed; the click not",
         {"settings open", "click \"a\"", "click \"b\"", "frame 3", "boom"},
         [](const ScriptLines& s) {
             // Fails once five frames ran before "boom": each line but a
             // comment is one frame, a frame line its count.
             long frames = 0;
             // The whole script gives 1 + 1 + 1 + 3 = 6 frames before "boom". Dropping the first
             // three lines outright leaves 3, too few, so frames have to take their place for the
             // shrink to reach "frame 5".
             for (const std::string& line : s) {
                 if (line == "boom") {
                     return frames >= 5;
                 }
                 const auto counted = readScriptLine(line).frames();
                 frames += counted ? counted->count : 1;
             }
             return false;
         },
         {"frame 5", "boom"}},
    };
    for (const MadeUpFailure& failure : cases) {
        SCOPED_TRACE(failure.what);
        // A shrink starts from a script that fails; a case whose own script passed would say
        // nothing about the shrinker.
        ASSERT_TRUE(failure.fails(failure.script));
        const auto shrunk = shrinkScript(failure.script, {.stillFails = failure.fails});
        EXPECT_EQ(shrunk.lines, failure.shrunk);
        EXPECT_FALSE(shrunk.cutShort);
        EXPECT_TRUE(failure.fails(shrunk.lines));
        EXPECT_GT(shrunk.runs, 0);
    }
}

TEST(ScriptLine, ReadsTryTheCommandItsWordsAndFrames) {
    struct Case {
        const char* line;
        bool tried;
        const char* command;
        const char* arguments;
        long frames; // 0: not a frame line
        const char* step;
    };
    // The edges of the reading: a bare "frame" counts as one, a carriage return at the end is
    // dropped, and "try" counts only as a word of its own at the start, not inside quotes or run
    // together with the command.
    const Case cases[] = {
        {"frame", false, "frame", "", 1, ""},
        {"try frame 6 0.1", true, "frame", "6 0.1", 6, "0.1"},
        {"frame 65535", false, "frame", "65535", 65535, ""},
        {"frame 0", false, "frame", "0", 0, ""},
        {"frame -3", false, "frame", "-3", 0, ""},
        {"frame 2x", false, "frame", "2x", 0, ""},
        {"frames out", false, "frames", "out", 0, ""},
        {"try click \"frame\"", true, "click", "\"frame\"", 0, ""},
        {"set x \"try \"", false, "set", "x \"try \"", 0, ""},
        {"frame 3 0.5\r", false, "frame", "3 0.5", 3, "0.5"},
        {"tryframe", false, "tryframe", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto read = readScriptLine(c.line);
        EXPECT_EQ(read.tried, c.tried);
        EXPECT_EQ(read.command, c.command);
        EXPECT_EQ(read.arguments, c.arguments);
        const auto frames = read.frames();
        // No value is folded to 0 to match the table: "frame 0", "frame -3" and "frame 2x" keep
        // the command "frame" yet are no frame lines.
        EXPECT_EQ(frames ? frames->count : 0, c.frames);
        if (frames) {
            EXPECT_EQ(frames->step, c.step);
        }
    }
    EXPECT_TRUE(readScriptLine("# frame 5").comment);
    EXPECT_EQ(Tessary::Host::frameLine(true, 1, {}), "try frame");
    EXPECT_EQ(Tessary::Host::frameLine(false, 7, "0.1"), "frame 7 0.1");
}

TEST(Shrink, APinnedLineStaysThoughTheFailureNeedsItNot) {
    // The failure looks only at the "expect" line, so the pin alone keeps the reload in.
    const ScriptLines script = scriptWith(30, {{5, "plugin reload"}, {20, "expect x \"1\""}});
    const auto shrunk = shrinkScript(
        script, {.stillFails = [](const ScriptLines& s) { return has(s, "expect x \"1\""); },
                 .pinned = [](std::string_view line) { return line == "plugin reload"; }});
    EXPECT_THAT(shrunk.lines, ElementsAre("plugin reload", "expect x \"1\""));
}

TEST(Shrink, AFailureThatComesOnlySometimesEndsInAScriptThatFailed) {
    // Fails with "flaky" in the script on every third try only.
    int tries = 0;
    std::vector<ScriptLines> failed;
    const auto fails = [&](const ScriptLines& s) {
        // The && keeps scripts without "flaky" from advancing `tries`, so the 3rd, 6th and 9th
        // script that holds it fail and those between pass. The count and the list are captured by
        // reference, so copies of the lambda share them.
        const bool now = has(s, "flaky") && ++tries % 3 == 0;
        if (now) {
            failed.push_back(s);
        }
        return now;
    };
    const ScriptLines script = scriptWith(50, {{25, "flaky"}});
    const auto shrunk = shrinkScript(script, {.stillFails = fails});
    EXPECT_TRUE(isSubsequence(shrunk.lines, script));
    EXPECT_TRUE(has(shrunk.lines, "flaky"));
    EXPECT_LT(shrunk.lines.size(), script.size());
    // What it keeps is a script that did fail, never one that only passed.
    ASSERT_FALSE(failed.empty());
    // Had the shrinker gone on from a script that passed, its result would differ from the last
    // one recorded as failing. The assertion above keeps back() off an empty list.
    EXPECT_EQ(shrunk.lines, failed.back());
}

TEST(Shrink, ASpentShrinkStopsAndSaysSo) {
    const ScriptLines script = scriptWith(200, {{150, "boom"}});
    const auto shrunk =
        shrinkScript(script, {.stillFails = [](const ScriptLines& s) { return has(s, "boom"); },
                              .spent = [](int runs) { return runs >= 3; }});
    EXPECT_TRUE(shrunk.cutShort);
    // The limit is exact: `spent` turns true at 3 runs and no fourth is made.
    EXPECT_EQ(shrunk.runs, 3);
    EXPECT_TRUE(has(shrunk.lines, "boom"));
    EXPECT_TRUE(isSubsequence(shrunk.lines, script));
}

} // namespace
