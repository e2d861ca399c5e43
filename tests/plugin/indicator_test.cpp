// The drawable: which component a frame shows, where, and the gauge bar's fill.
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "skyvane.h"
#include "support/fixtures.h"

using InProcessPlugin = skyvane::test::InProcess<Skyvane>;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// The canvas calls of the last frame rendered.
std::vector<std::string> lastFrame(const std::vector<std::string>& lines) {
    // Walks the whole trace and starts over at each "frame " line, so what is left at the end
    // belongs to the last frame. A last frame that drew nothing gives an empty list, even if
    // earlier ones drew.
    std::vector<std::string> frame;
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (line.rfind("frame ", 0) == 0) {
            frame.clear();
        } else if (line.rfind("canvas ", 0) == 0) {
            // Cuts the seven characters of "canvas ", so "canvas DrawBox 200 50" is kept as
            // "DrawBox 200 50".
            frame.push_back(line.substr(7));
        }
    }
    return frame;
}

// The numbers for a 1920 by 1080 canvas and the default font size 20: the scale 3.84 is 20 * 1920
// / 10000, x is (1920 - 107.52) / 2 = 906.24 cut to 906, and y is a tenth of the height.
const std::vector<std::string> kFlipAtTopMiddle{
    "GetSize -> 1920 1080",          "GetStringSize \"FLIP\" 3.84 3.84 -> 107.52 49.92",
    "SetColor 0 255 0 255",          "SetPosition 906 108",
    "DrawString \"FLIP\" 3.84 3.84",
};
// The wider text moves the start to the left: (1920 - 188.16) / 2 = 865.92. The expected 865 shows
// that pixels are cut, not rounded.
const std::vector<std::string> kNoFlipAtTopMiddle{
    "GetSize -> 1920 1080",
    "GetStringSize \"NO FLIP\" 3.84 3.84 -> 188.15999 49.92",
    "SetColor 255 0 0 255",
    "SetPosition 865 108",
    "DrawString \"NO FLIP\" 3.84 3.84",
};

// One script with the canvas calls its last frame must make. An empty canvas list means that this
// frame draws nothing.
struct Case {
    const char* name;
    std::vector<std::string> lines; // script; the last frame is checked
    int preview;                    // set before the last frame
    std::vector<std::string> canvas;
    // The skyvane::lastFlipTime expected after the script. A frame that shows FLIP sets it to the
    // current time, also when the preview forces it; the bar and NO FLIP leave it alone.
    float lastFlipTime;
};

} // namespace

TEST(Indicator, ChoosesAndLaysOutTheComponent) {
    // The live fill is the part left of a 1.5 second window, times the bar's 200 pixels. A flip at
    // 99.25 seen at 100 leaves 0.75, so 100 pixels; one at 98 leaves -0.5, so -66; a last flip at
    // 100 seen at 99 leaves 2.5, so 333. With decay to the right the fill starts at the bar's x
    // plus 200 minus the fill: 860 - 133.3 gives 726. Text is centred on the bar's box: on 1280 by
    // 720 at size 50, y is 72 + (50 - 83.2) / 2 = 55.4, cut to 55.
    const std::vector<Case> cases{
        {"flip available, no jump",
         {"game on", "cars 2", "time 100", "frame"},
         0,
         kFlipAtTopMiddle,
         100.0f},
        {"only the first car counts",
         {"game on", "cars 2", "car 1 flip 0 jumped 1", "time 100", "frame"},
         0,
         kFlipAtTopMiddle,
         100.0f},
        {"flip gone",
         {"game on", "cars 1", "car 0 flip 0 jumped 1", "time 100", "frame"},
         0,
         kNoFlipAtTopMiddle,
         0.0f},
        {"disabled", {"skyvane_enabled 0", "game on", "cars 1", "time 100", "frame"}, 0, {}, 0.0f},
        {"not in a game", {"cars 1", "time 100", "frame"}, 0, {}, 0.0f},
        {"no cars", {"game on", "time 100", "frame"}, 0, {}, 0.0f},
        {"preview FLIP without a flip",
         {"game on", "cars 1", "car 0 flip 0", "time 100", "frame"},
         1,
         kFlipAtTopMiddle,
         100.0f},
        {"preview NO FLIP with a flip",
         {"game on", "cars 1", "time 100", "frame"},
         2,
         kNoFlipAtTopMiddle,
         0.0f},
        {"preview half bar, decay left",
         {"game on", "cars 1", "time 100", "frame"},
         3,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108", "DrawBox 200 50",
          "FillBox 100 50"},
         0.0f},
        {"preview half bar, decay right",
         {"skyvane_decaydir right", "game on", "cars 1", "car 0 flip 0", "time 100", "frame"},
         3,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108", "DrawBox 200 50",
          "SetPosition 960 108", "FillBox 100 50"},
         0.0f},
        {"other preview values act as none",
         {"game on", "cars 1", "time 100", "frame"},
         7,
         kFlipAtTopMiddle,
         100.0f},
        {"live fill half way, decay left",
         {"game on", "cars 1", "time 99.25", "frame", "car 0 jumped 1", "time 100", "frame"},
         0,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108", "DrawBox 200 50",
          "FillBox 100 50"},
         99.25f},
        {"live fill half way, decay right",
         {"skyvane_decaydir right", "game on", "cars 1", "time 99.25", "frame", "car 0 jumped 1",
          "time 100", "frame"},
         0,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108", "DrawBox 200 50",
          "SetPosition 960 108", "FillBox 100 50"},
         99.25f},
        {"right bottom sits at 0.8 of the width",
         {"skyvane_positiony bottom", "skyvane_positionx right", "game on", "cars 1",
          "car 0 jumped 1", "frame"},
         3,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 1336 922", "DrawBox 200 50",
          "FillBox 100 50"},
         0.0f},
        {"window over, decay left",
         {"skyvane_positionx left", "skyvane_positiony middle", "game on", "cars 1", "time 98",
          "frame", "car 0 jumped 1", "time 100", "frame"},
         0,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 96 515", "DrawBox 200 50",
          "FillBox -66 50"},
         98.0f},
        {"window over, decay right",
         {"skyvane_positionx left", "skyvane_positiony middle", "skyvane_decaydir right", "game on",
          "cars 1", "time 98", "frame", "car 0 jumped 1", "time 100", "frame"},
         0,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 96 515", "DrawBox 200 50",
          "SetPosition 362 515", "FillBox -66 50"},
         98.0f},
        {"a share just below zero is no width",
         {"game on", "cars 1", "car 0 jumped 1", "time 1.505", "frame"},
         0,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108", "DrawBox 200 50",
          "FillBox 0 50"},
         0.0f},
        {"now before the last flip overfills",
         {"skyvane_decaydir right", "game on", "cars 1", "time 100", "frame", "car 0 jumped 1",
          "time 99", "frame"},
         0,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108", "DrawBox 200 50",
          "SetPosition 726 108", "FillBox 333 50"},
         100.0f},
        {"text at left bottom",
         {"skyvane_positionx left", "skyvane_positiony bottom", "game on", "cars 1", "car 0 flip 0",
          "frame"},
         0,
         {"GetSize -> 1920 1080", "GetStringSize \"NO FLIP\" 3.84 3.84 -> 188.15999 49.92",
          "SetColor 255 0 0 255", "SetPosition 101 922", "DrawString \"NO FLIP\" 3.84 3.84"},
         0.0f},
        {"font size and canvas scale the text",
         {"canvas 1280 720", "skyvane_fontsize 50", "game on", "cars 1", "frame"},
         0,
         {"GetSize -> 1280 720", "GetStringSize \"FLIP\" 6.4 6.4 -> 179.2 83.200005",
          "SetColor 0 255 0 255", "SetPosition 550 55", "DrawString \"FLIP\" 6.4 6.4"},
         0.0f},
        {"bar size follows its settings",
         {"skyvane_barlen 35.5", "skyvane_barheight 2.25", "game on", "cars 1", "frame"},
         3,
         {"GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 782 108", "DrawBox 355 22",
          "FillBox 177 22"},
         0.0f},
    };
    for (const Case& c : cases) {
        InProcessPlugin host;
        // The last line is held back so that the preview is set just before the checked frame;
        // earlier frames in the script run without it.
        std::vector<std::string> setup(c.lines.begin(), c.lines.end() - 1);
        host.runAll(setup);
        skyvane::previewComponent.store(c.preview);
        ASSERT_EQ(host.run(c.lines.back()).error(), "");
        EXPECT_THAT(lastFrame(host.trace.lines), ElementsAreArray(c.canvas)) << c.name;
        // The comparison is exact. It holds because the times used, such as 99.25, have exact
        // float values.
        EXPECT_EQ(skyvane::lastFlipTime, c.lastFlipTime) << c.name;
        // Both variables live outside the host object and would carry over into the next case: a
        // leftover preview would choose its component, and a leftover time would change its fill.
        skyvane::previewComponent.store(0);
        skyvane::lastFlipTime = 0.0f;
    }
}

// The first half stores a word that is none of the three, the second the pair middle and middle.
// Both are written straight into the store, because the handlers would refuse them as commands.
TEST(Indicator, UnknownWordsPlaceTheBarAsLeftAndMiddlePairsCentre) {
    InProcessPlugin host;
    host.runAll({"game on", "cars 1", "car 0 jumped 1"});
    // Values that only a store made before the handlers can produce.
    host.variables.find("skyvane_positionx")->value.text = "Centre";
    // The half bar makes the placing visible: its left edge lies at 960, half of 1920, while
    // "middle" would also take off half the bar and give 860.
    skyvane::previewComponent.store(3);
    ASSERT_EQ(host.run("frame").error(), "");
    EXPECT_THAT(lastFrame(host.trace.lines),
                ElementsAre("GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 960 108",
                            "DrawBox 200 50", "FillBox 100 50"));

    host.variables.find("skyvane_positionx")->value.text = "middle";
    host.variables.find("skyvane_positiony")->value.text = "middle";
    skyvane::previewComponent.store(0);
    // Taking the jump back makes the flip available again, so the frame shows the text, with y at
    // (1080 - 49.92) / 2 = 515.04, cut to 515.
    host.runAll({"car 0 jumped 0"});
    ASSERT_EQ(host.run("frame").error(), "");
    EXPECT_THAT(lastFrame(host.trace.lines),
                ElementsAre("GetSize -> 1920 1080",
                            "GetStringSize \"FLIP\" 3.84 3.84 -> 107.52 49.92",
                            "SetColor 0 255 0 255", "SetPosition 906 515",
                            "DrawString \"FLIP\" 3.84 3.84"));
}

// The first frame of each script, drawn with the flip available, records the extreme time; the
// jump then switches to the bar, which computes with it. Here -3e38 - 3e38 is beyond float's range
// of about 3.4e38, so the time left becomes plus infinity and the start position minus infinity.
TEST(Indicator, PixelValuesBeyondTheIntRangeSaturate) {
    InProcessPlugin host;
    host.runAll({"skyvane_decaydir right", "game on", "cars 1", "time 3e38", "frame",
                 "car 0 jumped 1", "time -3e38", "frame"});
    // remaining and elapsed overflow to infinities: the widths saturate instead
    // of converting out of range.
    EXPECT_THAT(lastFrame(host.trace.lines),
                ElementsAre("GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108",
                            "DrawBox 200 50", "SetPosition " + std::to_string(INT_MIN) + " 108",
                            "FillBox " + std::to_string(INT_MAX) + " 50"));

    // The same with the signs swapped. The jump has to be undone first, or the frame at -3e38
    // would show the bar and not record its time.
    host.runAll({"car 0 jumped 0", "time -3e38", "frame", "car 0 jumped 1", "time 3e38", "frame"});
    EXPECT_THAT(lastFrame(host.trace.lines),
                ElementsAre("GetSize -> 1920 1080", "SetColor 0 255 0 255", "SetPosition 860 108",
                            "DrawBox 200 50", "SetPosition " + std::to_string(INT_MAX) + " 108",
                            "FillBox " + std::to_string(INT_MIN) + " 50"));
}

// The time moves on to 9 before the plugin is disabled for a frame, so a frame that wrongly
// recorded would leave 9, and one that cleared would leave 0. The later frames, without a game and
// then without cars, must keep the 5 as well.
TEST(Indicator, LastFlipTimeSurvivesDisablingAndGamesEnding) {
    InProcessPlugin host;
    host.runAll({"game on", "cars 1", "time 5", "frame", "skyvane_enabled 0", "time 9", "frame",
                 "skyvane_enabled 1", "game off", "frame", "game on", "cars 0", "frame"});
    EXPECT_EQ(skyvane::lastFlipTime, 5.0f);
    EXPECT_THAT(lastFrame(host.trace.lines), IsEmpty());
}
