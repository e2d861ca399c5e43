// The program from the command line: what it refuses to load, its options
// read the usual way, its version, a script on standard input, pictures.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::runProgram;
using skyvane::test::scratchFile;

namespace {

// The program accepts this script, so in the tests that name a bad plugin beside it, the plugin is
// the only thing left to refuse.
const std::string kRoad = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";

// Whether `text` matches the pattern somewhere, as a search does.
bool matches(const std::string& text, const std::string& pattern) {
    // In the default ECMAScript grammar .* stops at a line end, so both halves of a message have
    // to stand on one line. An unescaped dot, as in no-such.so, matches any one character.
    return std::regex_search(text, std::regex(pattern));
}

} // namespace

TEST(Program, RefusesAMissingPlugin) {
    const Outcome outcome =
        runProgram("--plugin " + std::string(SKYVANE_BIN_DIR) + "/../no-such.so --trace " + kRoad);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_TRUE(matches(outcome.err, "cannot load plugin .*no-such.so: no such file"))
        << outcome.err;
}

TEST(Program, RefusesALibraryWithoutDescriptor) {
    const Outcome outcome = runProgram("--plugin " + std::string(SKYVANE_BIN_DIR) +
                                       "/libpluginsdk.so --trace " + kRoad);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // This library exists, so the refusal has to come from the descriptor looked up in it, not
    // from the path as in the test above.
    EXPECT_TRUE(matches(outcome.err,
                        "not a plugin: .*libpluginsdk.so has no plugin descriptor \"exports\""))
        << outcome.err;
}

TEST(Program, RefusesAnotherInterfaceRevision) {
    const Outcome outcome =
        runProgram("--plugin " + std::string(SKYVANE_WRONG_REVISION_PATH) + " --trace " + kRoad);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // Both revisions are written out, so a change of the host's revision needs this text changed
    // too.
    EXPECT_TRUE(matches(outcome.err, "built for interface revision 94, this host speaks 95"))
        << outcome.err;
}

TEST(Program, RefusesUnknownOptions) {
    const Outcome outcome = runProgram("--frobnicate", {}, false);
    // A wrong command line ends with 2, a refused plugin with 1.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "tessary-sim: unknown option --frobnicate\ntry 'tessary-sim --help'\n");
}

TEST(Program, RefusesAnOptionWithoutItsValue) {
    const Outcome outcome = runProgram("--trace");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "tessary-sim: option --trace needs a value\ntry 'tessary-sim --help'\n");
}

TEST(Program, PrintsItsVersion) {
    const Outcome outcome = runProgram("--version", {}, false);
    EXPECT_EQ(outcome.status, 0);
    // SKYVANE_VERSION has to be a string literal, since the compiler joins it to its neighbours.
    EXPECT_EQ(outcome.out, "tessary-sim " SKYVANE_VERSION "\n");
}

TEST(Program, TakesAnOptionJoinedToItsValue) {
    const Outcome outcome = runProgram("--trace=" + kRoad);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Text drawn by the plugin shows that the script after the equals sign was played, not just
    // that the option was accepted.
    EXPECT_TRUE(matches(outcome.out, "canvas DrawString \"FLIP\"")) << outcome.out;
}

TEST(Program, ReadsAScriptFromStandardInput) {
    const Outcome outcome = runProgram("--trace - < /dev/null");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // /dev/null ends at once, so the script is empty and only the plugin's loading and unloading
    // are left to print.
    EXPECT_EQ(outcome.out, "console Skyvane loaded\nconsole Skyvane unloaded\n");
}

TEST(Program, WritesFramesAndAContactSheet) {
    const auto frames = scratchFile("program-frames");
    const Outcome outcome = runProgram("--frames " + frames.string() + " --sheet " +
                                       (frames / "sheet.png").string() + " --trace " + kRoad);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The line end in the pattern keeps "frame 10" from passing for frame 1.
    EXPECT_TRUE(matches(outcome.out, "frame 1\n")) << outcome.out;
}
