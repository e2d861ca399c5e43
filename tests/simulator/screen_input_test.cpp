// The screen driven by console lines: scripted clicks on the settings page,
// toasts on the host's clock, and frame-less input lines.
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"

using skyvane::test::LoadedHost;
using testing::ElementsAre;
using testing::HasSubstr;

// Drives a loaded host through console lines and looks at what comes out: trace lines, stored
// text, the toast list, the frame count and variable values. Each test builds its own LoadedHost,
// so no setting carries over from one to the next. Order matters in the scripts, because the page
// must be opened and drawn by a frame before a click can land on it.
TEST(ScriptedSettings, ResetAllThenOkRestoresEveryDefault) {
    LoadedHost fixture;
    fixture.load();
    std::ifstream script(std::string(SKYVANE_SOURCE_DIR) + "/scenarios/settings_reset_all.sim");
    ASSERT_TRUE(script);
    ASSERT_EQ(fixture.host.runScript(script, "settings_reset_all.sim").error(), "");

    std::vector<std::string> events;
    // Canvas and frame lines tell of drawing only; without them the list holds just the effects of
    // the script.
    for (const std::string& line : fixture.trace.lines) {
        if (line.rfind("canvas", 0) != 0 && line.rfind("frame", 0) != 0) {
            events.push_back(line);
        }
    }
    // ElementsAre wants exactly these lines in this order. The four changed variables go back in
    // the reverse order of their change, each with one line, and only then come the toast and the
    // write of the configuration.
    EXPECT_THAT(events, ElementsAre("console Skyvane loaded",
                                    "cvar skyvane_positionx \"middle\" -> \"left\"",
                                    "cvar skyvane_positiony \"top\" -> \"middle\"",
                                    "cvar skyvane_fontsize \"20\" -> \"42\"",
                                    "cvar skyvane_color_gaugebar \"#00FF00FF\" -> \"#FFFF00FF\"",
                                    "cvar skyvane_color_gaugebar \"#FFFF00FF\" -> \"#00FF00FF\"",
                                    "cvar skyvane_fontsize \"42\" -> \"20\"",
                                    "cvar skyvane_positiony \"middle\" -> \"top\"",
                                    "cvar skyvane_positionx \"left\" -> \"middle\"",
                                    "toast \"ALL SETTINGS RESET \\nTO DEFAULT\" \"\" \"sv_logo\"",
                                    "command writeconfig"));
    // The configuration file holds the defaults.
    std::ifstream stored(fixture.configFile);
    const std::string text((std::istreambuf_iterator<char>(stored)), {});
    // The line feed in the pattern makes sure that nothing follows the value on its line.
    EXPECT_THAT(text, HasSubstr("skyvane_fontsize \"20\"\n"));
    EXPECT_THAT(text, HasSubstr("skyvane_positionx \"middle\"\n"));
}

TEST(ScriptedSettings, ToastsShowForTheirTimeOnTheHostClock) {
    LoadedHost fixture;
    fixture.load();
    ASSERT_EQ(fixture.host.run("settings open").error(), "");
    ASSERT_EQ(fixture.host.run("frame 2").error(), "");
    ASSERT_EQ(fixture.host.run("click 88 259").error(), ""); // SAVE ALL
    // This has to stop the test on an empty list, since front() is called on it next.
    ASSERT_EQ(fixture.host.game().toasts().size(), 1u);
    // The time is copied out now, so the check after 300 more frames does not need the toast to be
    // in the list still.
    const double shown = fixture.host.game().toasts().front().shownAt;
    ASSERT_EQ(fixture.host.run("frame 300").error(), "");
    // At 60 frames a second, the 300 frames make 5 s; the one further frame passes within the
    // click, after the toast was shown, giving about 5.017 s.
    EXPECT_NEAR(fixture.host.game().hostTime() - shown, 301.0 / 60.0, 1e-6);
}

TEST(ScreenInput, InputLinesChangeTheInputAndRunNoFrame) {
    // A press and its release a frame apart, as a recording of a window has
    // them: LEFT on the page, clicked without a `click`.
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Simulator& host = fixture.host;
    // The variable starts at "right" so that a click on LEFT has a visible effect.
    fixture.runAll({"skyvane_decaydir right", "settings open", "frame"});
    const int frames = host.frames().frameCount();
    fixture.runAll({"input mouse 260 524", "input button left down", "input ctrl down",
                    "input ctrl up", "input key tab down", "input key tab up", "input text \"\""});
    EXPECT_EQ(host.frames().frameCount(), frames);
    // The button went down in the lines above; the first frame sees it pressed and the second sees
    // it released, which completes the click.
    fixture.runAll({"frame", "input button left up", "frame"});
    EXPECT_EQ(fixture.host.variables().find("skyvane_decaydir")->value.text, "left");
    // The pointer away: nothing is hovered or clicked.
    fixture.runAll({"skyvane_decaydir right", "input mouse away", "input button left down", "frame",
                    "input button left up", "frame"});
    EXPECT_EQ(fixture.host.variables().find("skyvane_decaydir")->value.text, "right");
}
