// The settings screen driven by what it reads: click, hover and drag on
// labels, through the program, at two screen sizes and on two plugins' pages;
// a label the screen does not show, and a coordinate click on nothing.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::runProgram;
using skyvane::test::scratchFile;
using skyvane::test::writeFile;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kPlugins =
    std::string("--plugin ") + SKYVANE_PLUGIN_PATH + " --plugin " + SKYVANE_METER_PATH;

Outcome runScript(const std::string& name, const std::string& text,
                  const std::string& options = "") {
    const auto file = scratchFile(name);
    writeFile(file, text);
    return runProgram(options + " --trace " + file.string());
}

} // namespace

TEST(PageLabels, FindTheSameItemsAtEitherScreenSizeOnEitherPage) {
    for (const char* size : {"1920 1080", "1280 720"}) {
        const Outcome run = runScript("labels.sim",
                                      std::string("canvas ") + size +
                                          "\ngame on\ncars 1\nsettings open Skyvane\n"
                                          "click \"RIGHT\"\n"
                                          "click \"Enable Plugin\"\n"
                                          "drag \"Font Size\" 60 0\n"
                                          "drag \"G:255\" -80 0 2\n"
                                          "click \"SAVE ALL\"\n"
                                          "click \"Meter\"\n"
                                          "hover \"Raise\"\n"
                                          "click \"Raise\"\n",
                                      kPlugins);
        ASSERT_EQ(run.status, 0) << size << "\n" << run.err;
        EXPECT_EQ(run.err, "") << size;
        // Each label reached its own item: the row's choice, the check box,
        // the slider right of its label, the gauge bar's green (the second
        // "G:255", not the first), the button, the list of plugins beside the
        // page and the other plugin's button.
        EXPECT_THAT(run.out, HasSubstr("cvar skyvane_decaydir \"left\" -> \"right\"")) << size;
        EXPECT_THAT(run.out, HasSubstr("cvar skyvane_enabled \"1\" -> \"0\"")) << size;
        EXPECT_THAT(run.out, HasSubstr("cvar skyvane_fontsize \"20\" -> \"")) << size;
        EXPECT_THAT(run.out, HasSubstr("cvar skyvane_color_gaugebar \"#00FF00FF\" -> \"#00"))
            << size;
        EXPECT_THAT(run.out, Not(HasSubstr("cvar skyvane_color_fliptext"))) << size;
        EXPECT_THAT(run.out, HasSubstr("toast \"SETTINGS \\nSAVED\"")) << size;
        EXPECT_THAT(run.out, HasSubstr("cvar meter_level \"3\" -> \"4\"")) << size;
    }
}

TEST(PageLabels, ALabelTheScreenDoesNotShowStopsTheScriptAtItsLine) {
    const struct {
        const char* lines;
        const char* says;
    } cases[] = {
        {"settings open\nclick \"Nope\"\n",
         ":5: click: no \"Nope\" on the settings screen (it shows \"Skyvane\", \"Enable Plugin\", "
         "\"SAVE ALL\""},
        {"settings open\ndrag \"G:255\" 10 0 3\n",
         ":5: drag: the settings screen shows \"G:255\" 2 times, not 3"},
        {"click \"SAVE ALL\"\n", ":4: click \"SAVE ALL\": the settings screen is closed"},
    };
    for (const auto& c : cases) {
        const Outcome run =
            runScript("missing.sim", std::string("canvas 1280 720\ngame on\ncars 1\n") + c.lines);
        EXPECT_EQ(run.status, 2) << c.lines;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.lines;
        EXPECT_THAT(run.out, HasSubstr("console Skyvane unloaded")) << c.lines;
    }
}

TEST(PageLabels, ACoordinateClickOnNoItemIsSaidAndStopsAStrictRun) {
    // At 1280 x 720 "SAVE ALL" is at (88, 69); at 1920 x 1080 the page sits
    // lower and the same click lands on the game view.
    const std::string lines = "game on\ncars 1\nsettings open\nclick 88 69\n";
    const Outcome hit = runScript("hit.sim", "canvas 1280 720\n" + lines, "--strict");
    EXPECT_EQ(hit.status, 0) << hit.err;
    EXPECT_THAT(hit.out, HasSubstr("toast \"SETTINGS \\nSAVED\""));

    const Outcome missed = runScript("missed.sim", "canvas 1920 1080\n" + lines);
    EXPECT_EQ(missed.status, 0) << missed.err;
    EXPECT_THAT(missed.err, HasSubstr("missed.sim:5: click 88 69 lands on no item of the screen"));

    const Outcome strict = runScript("missed.sim", "canvas 1920 1080\n" + lines, "--strict");
    EXPECT_EQ(strict.status, 2);
    EXPECT_THAT(strict.err,
                HasSubstr("missed.sim:5: click 88 69 lands on no item of the screen (--strict)"));
    EXPECT_THAT(strict.out, Not(HasSubstr("toast")));
}
