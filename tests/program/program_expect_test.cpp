// The run against what is expected of it: --expect compares the trace and
// shows where it parts; --strict stops at a refused value and fails a run
// whose plugin threw.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::readFile;
using skyvane::test::runProgram;
using skyvane::test::scratchFile;
using skyvane::test::scratchFolder;
using skyvane::test::scratchScript;
using skyvane::test::writeFile;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kMeter = SKYVANE_METER_PATH;

} // namespace

TEST(ProgramStrict, ARefusedValueStopsTheRunAtItsLine) {
    const std::string refused = scratchScript("refused.sim", "frame\nskyvane_decaydir up\nframe\n");
    const Outcome lenient = runProgram("--trace " + refused);
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    const Outcome strict = runProgram("--strict --trace " + refused);
    EXPECT_EQ(strict.status, 2);
    EXPECT_THAT(strict.err, HasSubstr(refused + ":2: skyvane_decaydir: \"up\" refused; the "
                                                "value is \"left\""));
    // The counterpart with an accepted value: it shows that the status of 2 above comes from the
    // refusal and not from --strict itself.
    const Outcome clean =
        runProgram("--strict --trace " + scratchScript("clean.sim", "skyvane_decaydir "
                                                                    "right\nframe\n"));
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST(ProgramExpect, ComparesTheTraceAndShowsWhereItParts) {
    const std::string steps =
        scratchScript("steps.sim", "game on\ncars 1\nframe\nskyvane_fontsize 30\n"
                                   "frame\n");
    const auto stored = scratchFile("steps.trace");
    // A trace left by an earlier run would let the first step pass without anything being stored.
    // Removing a path that does not exist is no error.
    std::filesystem::remove(stored);
    // Stored anew, then the same run matches it.
    const Outcome updated =
        runProgram("--trace " + steps + " --expect " + stored.string() + " --expect-update");
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_THAT(updated.err, HasSubstr("wrote " + stored.string()));
    // This run spells the option with "=", the others with a space, so both forms are exercised.
    const Outcome same = runProgram("--trace " + steps + " --expect=" + stored.string());
    EXPECT_EQ(same.status, 0) << same.err;

    // A change in the second frame: the first differing lines, with the
    // script line and the frame that wrote them.
    std::ifstream in(stored);
    // Stream iterators copy the file byte for byte, newlines included; the empty braces make the
    // end-of-stream iterator.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::size_t second = text.find("frame 2\n");
    ASSERT_NE(second, std::string::npos) << text;
    // The search starts at the "frame 2" marker, so the edit cannot land in an earlier frame. Both
    // positions are asserted first because inserting at npos would throw.
    const std::size_t colour = text.find("canvas GetStringSize", second);
    ASSERT_NE(colour, std::string::npos) << text;
    text.insert(colour, "canvas an extra line\n");
    // The temporary stream is flushed and closed at the end of this statement, so the next run
    // reads the complete file.
    std::ofstream(stored) << text;
    const Outcome differs = runProgram("--trace " + steps + " --expect " + stored.string());
    EXPECT_EQ(differs.status, 1);
    EXPECT_THAT(differs.err, HasSubstr("(" + steps + ":5, frame 2)\n--- " + stored.string() +
                                       "\n+++ this run's trace\n@@ "));
    // The added line exists in the stored trace alone, hence the minus; the line it was put in
    // front of is unchanged and follows as context, with a leading space.
    EXPECT_THAT(differs.err, HasSubstr("\n-canvas an extra line\n canvas GetStringSize"));
    EXPECT_THAT(differs.err, HasSubstr("\n1 differing line: 1 expected only, 0 in this run only"));

    // Status 2 marks a run that could not be compared at all, here for want of a script and below
    // for want of the file; status 1 is kept for traces that differ.
    const Outcome alone = runProgram("--expect " + stored.string());
    EXPECT_EQ(alone.status, 2);
    EXPECT_THAT(alone.err, HasSubstr("--expect compares the trace of a script"));
    const Outcome missing = runProgram("--trace " + steps + " --expect /nonexistent/x.trace");
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("cannot read the expected trace /nonexistent/x.trace: no "
                                       "such file (--expect-update stores this run's trace "
                                       "there)"));
}

TEST(ProgramExpect, ShowsEveryDifferenceWithItsCountAndPlacesTheClosingLines) {
    // Forty-two lines changed through the run, and the plugin's closing line.
    std::string text = "game on\ncars 1\n";
    // Each pass sets a different length, 40 up to 81, and draws one frame, so the run ends at
    // frame 42. The last assertion of this test relies on that number.
    for (int i = 0; i < 42; ++i) {
        text += "skyvane_barlen " + std::to_string(40 + i) + "\nframe\n";
    }
    const std::string steps = scratchScript("many.sim", text);
    const auto stored = scratchFile("many.trace");
    std::filesystem::remove(stored);
    ASSERT_EQ(
        runProgram("--trace " + steps + " --expect " + stored.string() + " --expect-update").status,
        0);
    std::string expected = readFile(stored);
    std::size_t changed = 0;
    for (std::size_t at = expected.find("DrawString"); at != std::string::npos;
         at = expected.find("DrawString", at + 1)) {
        // Both words have ten characters, so later offsets stay valid, and the altered word no
        // longer matches the search.
        expected.replace(at, 10, "DrawStrung");
        ++changed;
    }
    // With nothing changed, the counts compared below would agree at zero and prove nothing.
    ASSERT_GT(changed, 0u);
    const std::size_t closing = expected.rfind("console Skyvane unloaded");
    ASSERT_NE(closing, std::string::npos);
    // 24 is the length of "console Skyvane unloaded"; the replacement may be longer, since nothing
    // after it is looked up by offset.
    expected.replace(closing, 24, "console Skyvane went away");
    std::ofstream(stored) << expected;
    const Outcome differs = runProgram("--trace " + steps + " --expect " + stored.string());
    EXPECT_EQ(differs.status, 1);
    std::size_t minus = 0;
    std::size_t plus = 0;
    std::istringstream lines(differs.err);
    for (std::string line; std::getline(lines, line);) {
        // Calling rfind with position 0 tests for a prefix. Counting whole-line prefixes shows
        // that no difference was left out of the report, however many there are.
        minus += line.rfind("-canvas DrawStrung", 0) == 0 ? 1 : 0;
        plus += line.rfind("+canvas DrawString", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(minus, changed);
    EXPECT_EQ(plus, changed);
    EXPECT_THAT(differs.err, HasSubstr("\n-console Skyvane went away\n"));
    EXPECT_THAT(differs.err, HasSubstr("\n+console Skyvane unloaded\n"));
    // An altered line counts twice, once per side, and the closing line adds one more pair: 42
    // altered lines would give 86 differing, 43 on each side.
    EXPECT_THAT(differs.err,
                HasSubstr("\n" + std::to_string(2 * changed + 2) +
                          " differing lines: " + std::to_string(changed + 1) + " expected only, " +
                          std::to_string(changed + 1) + " in this run only"));

    // Only the closing line differs: it comes after the script.
    runProgram("--trace " + steps + " --expect " + stored.string() + " --expect-update");
    std::string closingOnly = readFile(stored);
    closingOnly.replace(closingOnly.rfind("console Skyvane unloaded"), 24, "console Skyvane gone");
    std::ofstream(stored) << closingOnly;
    const Outcome atTheEnd = runProgram("--trace " + steps + " --expect " + stored.string());
    EXPECT_EQ(atTheEnd.status, 1);
    // The closing line is written once the script has ended, so the report has no script line to
    // name and gives the last frame instead.
    EXPECT_THAT(atTheEnd.err, HasSubstr("(after the script, frame 42)"));
}

TEST(ProgramExpect, AnUpdateNeverStoresTheTraceOfARunThatStopped) {
    // A stored trace; then scripts that stop at a line they cannot run, or
    // at a value refused under --strict: it stays as it was.
    const auto stored = scratchFile("kept.trace");
    const std::string whole = scratchScript("kept.sim", "game on\ncars 1\nframe 2\n");
    ASSERT_EQ(
        runProgram("--trace " + whole + " --expect " + stored.string() + " --expect-update").status,
        0);
    const std::string before = readFile(stored);
    struct Case {
        std::string script;
        std::string options;
        int status;
    };
    const Case cases[] = {
        {"game on\ncars 1\nframe\nno-such-command\nframe\n", "", 2},
        {"game on\ncars 1\nframe\nskyvane_fontsize abc\nframe\n", "--strict ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome stopped =
            runProgram(c.options + "--trace " + scratchScript("stops.sim", c.script) +
                       " --expect " + stored.string() + " --expect-update");
        EXPECT_EQ(stopped.status, c.status) << stopped.err;
        EXPECT_THAT(stopped.err, HasSubstr("--expect-update: " + stored.string() +
                                           " left as it was: the run stopped with status"));
        EXPECT_EQ(readFile(stored), before);
    }
}

TEST(ProgramStrict, APluginThatThrowsFailsTheRunAndStoresNoTrace) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript("throws.sim", "game on\ncars 1\nframe\nframe\n");
    const auto stored = scratchFile("throws.trace");
    std::filesystem::remove(stored);
    // The variable is set for this one command and selects how the plugin misbehaves. Standard
    // error is truncated by each call, so a read of the file sees the latest run alone.
    const auto run = [&](const std::string& options) {
        return skyvane::test::shell("HOSTILE_PLUGIN=drawable " + skyvane::test::programPath() +
                                    " --no-config --plugin " + hostile + " --trace " + steps + " " +
                                    options + " > /dev/null 2> " +
                                    scratchFile("throws.err").string());
    };
    // Lenient, the plugin is reported and unloaded and the run goes on.
    EXPECT_EQ(run(""), 0);
    // Status 3 sets a plugin fault apart from a differing trace (1) and a refused script or option
    // (2).
    EXPECT_EQ(run("--strict"), 3);
    EXPECT_THAT(readFile(scratchFile("throws.err")),
                HasSubstr("tessary-sim: a plugin faulted (--strict): plugin Hostile: drawable "
                          "threw: drawable boom\n"));
    // Even when asked to update, a faulted run must not become the trace that later runs are held
    // to; the file was removed at the start, so its absence proves this.
    EXPECT_EQ(run("--strict --expect " + stored.string() + " --expect-update"), 3);
    EXPECT_FALSE(std::filesystem::exists(stored));
}

// A fault is named whatever stops the run later, and under --strict its
// status stands over the stop.
TEST(ProgramStrict, AFaultIsNamedAndStandsOverALaterStopOfTheScript) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript(
        "throws-then-clicks.sim", "game on\ncars 1\nframe\nsettings open Hostile\nframe\n");
    const auto err = scratchFile("throws-then-clicks.err");
    const auto run = [&](const std::string& options) {
        return skyvane::test::shell("HOSTILE_PLUGIN=drawable " + skyvane::test::programPath() +
                                    " --no-config --plugin " + hostile + " --trace " + steps + " " +
                                    options + " > /dev/null 2> " + err.string());
    };
    EXPECT_EQ(run("--strict"), 3);
    EXPECT_THAT(readFile(err), HasSubstr("a plugin faulted (--strict): plugin Hostile: drawable "
                                         "threw: drawable boom\n"));
    EXPECT_THAT(readFile(err), HasSubstr(":4: settings: no loaded plugin named \"Hostile\""));
    // Without --strict the stop's own status stands, and the fault is still reported, worded as
    // having come first.
    EXPECT_EQ(run(""), 2);
    EXPECT_THAT(readFile(err), HasSubstr("a plugin faulted first: plugin Hostile: drawable "
                                         "threw: drawable boom\n"));
}
