// The names of frame files, written by one function and read by another.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "frame_files.h"

namespace {

using namespace Tessary::Host;

// Checks that frameNumberOf undoes frameFileName and gives nothing for names of another form.
// Numbers are padded to five digits, as 7 becomes 00007, while 123456 keeps all six.
TEST(FrameFiles, NamesAreReadBackAsTheirFrame) {
    for (const int frame : {0, 1, 42, 99999, 123456}) {
        EXPECT_EQ(frameNumberOf(frameFileName(frame)), frame) << frameFileName(frame);
    }
    EXPECT_EQ(frameFileName(7), "frame-00007.png");
    EXPECT_EQ(frameDiffFileOf("out/frame-00007.png"), "out/frame-00007.diff.png");
}

TEST(FrameFiles, OtherNamesAreNoFrames) {
    // The signed names matter because number parsers often accept a sign; the last name has digits
    // only, but too many for an int.
    for (const std::string name :
         {"frame-.png", "frame-00007.diff.png", "frame-0000x.png", "frame--0001.png",
          "frame-+0001.png", "Frame-00001.png", "frame-00001.PNG", "frame-00001.png.tmp",
          "x-00001.png", "frame-99999999999999999999.png"}) {
        EXPECT_EQ(frameNumberOf(name), std::nullopt) << name;
    }
}

} // namespace
