// A recording of a session: each line that moves the input makes the
// window's next frame write the whole input anew, so that a replay starts
// that frame where the window was.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "session_record.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

using namespace Tessary::Host;
using skyvane::test::readFile;
using skyvane::test::scratchFile;
using testing::HasSubstr;

// What the recording holds after `line` ran and the window's next frame,
// whose input did not change since the one before.
std::string recordedAfter(const std::string& line) {
    skyvane::test::SimHost sim;
    const auto file = scratchFile("recorded.sim");
    auto record = SessionRecord::open(file, sim.host, {});
    EXPECT_TRUE(record) << (record ? "" : record.error());
    ImGuiIO io;
    (*record)->input(io, true, true); // the window's input as a replay has it
    (*record)->frame(0.0f);
    const std::size_t before = readFile(file).size();
    (*record)->line(line);
    (*record)->input(io, true, true);
    (*record)->frame(0.0f);
    return readFile(file).substr(before);
}

TEST(SessionRecord, EveryLineThatMovesTheInputWritesItAllAnew) {
    const std::vector<std::string> moving{
        "mouse 10 20",  "press",     "release left", "click 10 20", "hover \"Font Size\"",
        "drag 1 2 3 4", "ctrl down", "type 12",      "key enter",   "input mouse away"};
    for (const std::string& line : moving) {
        const std::string after = recordedAfter(line);
        EXPECT_THAT(after, HasSubstr(line + "\ninput mouse")) << line;
        EXPECT_THAT(after, HasSubstr("input button left up\n")) << line;
    }
}

TEST(SessionRecord, OtherLinesLeaveTheInputAsItWas) {
    for (const std::string line : {"frame", "skyvane_fontsize 30", "canvas 320 240", "help"}) {
        EXPECT_EQ(recordedAfter(line).find("input "), std::string::npos) << line;
    }
}

TEST(SessionRecord, MovingTheInputIsSaidByTheCommandsOwnRecord) {
    skyvane::test::SimHost sim;
    std::vector<std::string> moving;
    for (const auto& [name, command] : sim.host.commands().all()) {
        if (command.movesInput) {
            moving.push_back(name);
        }
    }
    EXPECT_THAT(moving,
                testing::UnorderedElementsAre("mouse", "press", "release", "click", "hover", "drag",
                                              "set", "ctrl", "type", "key", "input"));
}

} // namespace
