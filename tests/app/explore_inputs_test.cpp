// The explorer's changes to scripts, as the console reads their lines: a
// script made to run is bounded in the frames it draws, each line tried.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "explore_inputs.h"
#include "script_line.h"

namespace {

using Tessary::Host::kMostRunFrames;
using Tessary::Host::readScriptLine;
using Tessary::Host::ScriptMutator;

long framesOf(const std::vector<std::string>& lines) {
    long frames = 0;
    for (const std::string& line : lines) {
        if (const auto counted = readScriptLine(line).frames()) {
            frames += counted->count;
        }
    }
    return frames;
}

TEST(ExploreInputs, AFinishedScriptDrawsNoMoreFramesThanARunHasTimeFor) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        long frames;
    };
    const Case cases[] = {
        {"one line past the bound", {"frame 65535 0.5"}, kMostRunFrames},
        {"lines that pass it together",
         {"try frame 2000", "set x 1", "frame 2000 0.1", "frame 9"},
         kMostRunFrames + 1}, // each line keeps one frame at least
        {"within it", {"frame 10", "click \"a\"", "frame"}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = c.lines;
        ScriptMutator::finishScript(lines);
        EXPECT_EQ(framesOf(lines), c.frames) << testing::PrintToString(lines);
        for (const std::string& line : lines) {
            EXPECT_TRUE(readScriptLine(line).tried) << line;
        }
        EXPECT_TRUE(readScriptLine(lines.back()).frames()) << "a last frame draws what was set";
    }
}

} // namespace
