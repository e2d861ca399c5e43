// The shrinker driven by made-up failures: no child process, no plugin.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shrink.h"

namespace {

using Tessary::Host::ScriptLines;
using Tessary::Host::ShrinkRules;
using Tessary::Host::shrinkScript;
using testing::ElementsAre;

bool has(const ScriptLines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Where `line` first stands; the end when it does not.
std::size_t at(const ScriptLines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// A script of `size` filler lines with `planted` put at the places given.
ScriptLines scriptWith(std::size_t size,
                       const std::vector<std::pair<std::size_t, std::string>>& planted) {
    ScriptLines lines;
    for (std::size_t i = 0; i < size; ++i) {
        lines.push_back("frame 1 0." + std::to_string(i % 10));
    }
    for (const auto& [where, line] : planted) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), line);
    }
    return lines;
}

// Whether `shorter` is `longer` with lines taken out, the rest in order.
bool isSubsequence(const ScriptLines& shorter, const ScriptLines& longer) {
    std::size_t next = 0;
    for (const std::string& line : longer) {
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
             const std::size_t first = at(s, "first");
             return first < s.size() && std::find(s.begin() + static_cast<std::ptrdiff_t>(first),
                                                  s.end(), "second") != s.end();
         },
         {"first", "second"}},
        {"a count of frames",
         {"game on", "frame 500 0.1", "settings open"},
         [](const ScriptLines& s) {
             for (const std::string& line : s) {
                 if (line.rfind("frame ", 0) == 0 && std::stol(line.substr(6)) >= 130) {
                     return true;
                 }
             }
             return false;
         },
         {"frame 130 0.1"}},
    };
    for (const MadeUpFailure& failure : cases) {
        SCOPED_TRACE(failure.what);
        ASSERT_TRUE(failure.fails(failure.script));
        const auto shrunk = shrinkScript(failure.script, {.stillFails = failure.fails});
        EXPECT_EQ(shrunk.lines, failure.shrunk);
        EXPECT_FALSE(shrunk.cutShort);
        EXPECT_TRUE(failure.fails(shrunk.lines));
        EXPECT_GT(shrunk.runs, 0);
    }
}

TEST(Shrink, APinnedLineStaysThoughTheFailureNeedsItNot) {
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
    EXPECT_EQ(shrunk.lines, failed.back());
}

TEST(Shrink, ASpentShrinkStopsAndSaysSo) {
    const ScriptLines script = scriptWith(200, {{150, "boom"}});
    const auto shrunk =
        shrinkScript(script, {.stillFails = [](const ScriptLines& s) { return has(s, "boom"); },
                              .spent = [](int runs) { return runs >= 3; }});
    EXPECT_TRUE(shrunk.cutShort);
    EXPECT_EQ(shrunk.runs, 3);
    EXPECT_TRUE(has(shrunk.lines, "boom"));
    EXPECT_TRUE(isSubsequence(shrunk.lines, script));
}

} // namespace
