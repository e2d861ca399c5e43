// The ten settings variables and the handlers that keep the words valid.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings_table.h"
#include "settings_values.h"
#include "skyvane.h"
#include "support/fixtures.h"

using InProcessPlugin = skyvane::test::InProcess<Skyvane>;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// What one variable must look like after registration. The limits are compared even where their
// flag is false, so an absent limit has to be written as 0 here.
struct Expected {
    const char* name;
    const char* defaultValue;
    const char* help;
    bool hasMin;
    float min;
    bool hasMax;
    float max;
};

// Written out again on purpose: the table in the plugin must say exactly this.
const std::vector<Expected> kExpected{
    {"skyvane_enabled", "1", "1 = enable | 0 = disable", true, 0, true, 1},
    {"skyvane_color_fliptext", "#00FF00FF", "Change \"Flip\" text color with hexcode.", false, 0,
     false, 0},
    {"skyvane_color_nofliptext", "#FF0000FF", "Change \"No Flip\" text color with hexcode.", false,
     0, false, 0},
    {"skyvane_color_gaugebar", "#00FF00FF", "Change gauge bar color with hexcode.", true, 0, false,
     0},
    {"skyvane_fontsize", "20", "Change fontsize (1-100).", true, 1, true, 100},
    {"skyvane_barlen", "20", "Change gauge bar length [1-100].", true, 1, true, 100},
    {"skyvane_barheight", "5", "Change gauge bar height [1-25].", true, 1, true, 25},
    {"skyvane_decaydir", "left", "Change direction of gauge bar decay [left|right]", false, 0,
     false, 0},
    {"skyvane_positionx", "middle", "Change horizontal position [left|middle|right].", false, 0,
     false, 0},
    {"skyvane_positiony", "top", "Change vertical position [top|middle|bottom].", false, 0, false,
     0},
};

} // namespace

// The table's order is part of the check: row i must match entry i of kSettings. The size is
// asserted first because the loop uses the same index for both tables.
TEST(SettingsVariables, RegistersTheTenWithDefaultsLimitsAndHelp) {
    InProcessPlugin host;
    ASSERT_EQ(host.variables.all().size(), kExpected.size());
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        const Expected& e = kExpected[i];
        EXPECT_EQ(skyvane::kSettings[i].name, e.name) << "registration order";
        const auto* variable = host.variables.find(e.name);
        ASSERT_NE(variable, nullptr) << e.name;
        EXPECT_EQ(variable->defaultValue, e.defaultValue) << e.name;
        // The current value must equal the default text too, so registering must not leave a
        // changed value behind.
        EXPECT_EQ(variable->value.text, e.defaultValue) << e.name;
        EXPECT_EQ(variable->description, e.help) << e.name;
        // The flags are checked apart from the numbers, since a minimum of 0 and no minimum both
        // store 0. The gauge bar's colour has such a minimum, the two text colours have none.
        EXPECT_EQ(variable->hasMin, e.hasMin) << e.name;
        EXPECT_EQ(variable->min, e.min) << e.name;
        EXPECT_EQ(variable->hasMax, e.hasMax) << e.name;
        EXPECT_EQ(variable->max, e.max) << e.name;
        EXPECT_TRUE(variable->saveToConfig) << e.name;
    }
    // The exact list also shows that registering ten variables traces no change of value.
    EXPECT_THAT(host.trace.lines, ElementsAre("console Skyvane loaded"));
}

// Defaults exist twice, as the registered texts and as numbers in DefaultSettings, and must agree.
// Colours are floats from 0 to 255: "#00FF00FF" gives R 0, G 255 and A 255.
TEST(SettingsVariables, DefaultValuesMatchTheRegisteredTexts) {
    InProcessPlugin host;
    const skyvane::SettingsValues current = skyvane::readCurrentSettings(*host.plugin->cvars);
    const skyvane::SettingsValues& d = skyvane::DefaultSettings;
    EXPECT_EQ(current.flipTextColor.G, 255.0f);
    EXPECT_EQ(d.flipTextColor.R, 0.0f);
    EXPECT_EQ(d.flipTextColor.G, 255.0f);
    EXPECT_EQ(d.flipTextColor.A, 255.0f);
    EXPECT_EQ(d.noFlipTextColor.R, 255.0f);
    EXPECT_EQ(d.noFlipTextColor.G, 0.0f);
    EXPECT_EQ(d.gaugeBarColor.G, current.gaugeBarColor.G);
    EXPECT_EQ(d.fontSize, 20.0f);
    EXPECT_EQ(d.barLen, 20.0f);
    EXPECT_EQ(d.barHeight, 5.0f);
    EXPECT_EQ(d.decayDir, "left");
    EXPECT_EQ(d.positionX, "middle");
    EXPECT_EQ(d.positionY, "top");
    EXPECT_EQ(current.positionY, d.positionY);
}

// Words must match exactly, so "Left" and "left " with a space are refused. A middle is refused
// when the other position is already middle: from left and middle, "skyvane_positionx middle" ends
// at left again, with the pair message.
TEST(SettingsVariables, HandlersRefuseWordsAndMiddlePairs) {
    struct Case {
        std::vector<const char*> setup; // accepted lines run first
        const char* line;
        const char* finalX;
        const char* finalY;
        const char* finalDecay;
        // An empty list means that the line is accepted silently.
        std::vector<std::string> console; // lines logged by the tested line
    };
    // The texts carry the "console " prefix that the trace puts before each logged line.
    const char* notHorizontal = "console Value not saved. Please enter one of [left|middle|right]";
    const char* notVertical = "console Value not saved. Please enter one of [top|middle|bottom]";
    const char* notDecay = "console Value not saved. Please enter one of [left|right]";
    const char* bothX = "console Horizontal position not saved. Both positions can't be middle.";
    const char* bothY = "console Vertical position not saved. Both positions can't be middle.";
    const std::vector<Case> cases{
        {{"skyvane_positionx left"},
         "skyvane_positionx Left",
         "left",
         "top",
         "left",
         {notHorizontal}},
        {{"skyvane_positionx left"},
         "skyvane_positionx \"left \"",
         "left",
         "top",
         "left",
         {notHorizontal}},
        {{}, "skyvane_positionx \"\"", "middle", "top", "left", {notHorizontal}},
        {{"skyvane_positionx left", "skyvane_positiony middle"},
         "skyvane_positionx middle",
         "left",
         "middle",
         "left",
         {bothX}},
        {{}, "skyvane_positiony middle", "middle", "top", "left", {bothY}},
        {{}, "skyvane_positiony Top", "middle", "top", "left", {notVertical}},
        {{"skyvane_positiony middle"}, "skyvane_positionx right", "right", "top", "left", {}},
        {{"skyvane_positionx left", "skyvane_positiony middle"},
         "skyvane_positionx right",
         "right",
         "middle",
         "left",
         {}},
        {{"skyvane_positiony bottom"}, "skyvane_positionx middle", "middle", "bottom", "left", {}},
        {{}, "skyvane_decaydir middle", "middle", "top", "left", {notDecay}},
        {{}, "skyvane_decaydir right", "middle", "top", "right", {}},
        {{}, "skyvane_decaydir RIGHT", "middle", "top", "left", {notDecay}},
    };
    for (const Case& c : cases) {
        InProcessPlugin host;
        // A refused value is not a command error, so this check passes for it too. That matters
        // for the setup "skyvane_positiony middle": X is still middle, the handler puts "top"
        // back, and the case therefore ends at right and top.
        for (const char* line : c.setup) {
            ASSERT_EQ(host.run(line).error(), "");
        }
        // Drops the loading message and whatever the setup logged, so that the console lines
        // compared below come from the tested line alone.
        host.trace.lines.clear();
        ASSERT_EQ(host.run(c.line).error(), "");
        EXPECT_EQ(host.variables.find("skyvane_positionx")->value.text, c.finalX) << c.line;
        EXPECT_EQ(host.variables.find("skyvane_positiony")->value.text, c.finalY) << c.line;
        EXPECT_EQ(host.variables.find("skyvane_decaydir")->value.text, c.finalDecay) << c.line;
        EXPECT_EQ(host.trace.starting("console"), c.console) << c.line;
    }
}

// The handler writes the old value back first and logs afterwards, so both changes stand before
// the message. The write back runs the handlers again; they accept "top" and add nothing.
TEST(SettingsVariables, RestoreComesBeforeTheMessage) {
    InProcessPlugin host;
    host.trace.lines.clear();
    ASSERT_EQ(host.run("skyvane_positiony middle").error(), "");
    EXPECT_THAT(
        host.trace.lines,
        ElementsAre("cvar skyvane_positiony \"top\" -> \"middle\"",
                    "cvar skyvane_positiony \"middle\" -> \"top\"",
                    "console Vertical position not saved. Both positions can't be middle."));
}

// Because each handler restores before it logs, the nested runs finish their changes first: the
// four value lines come before any message, and the inner run's message about the pair stands
// above the outer run's message about the word.
TEST(SettingsVariables, BrokenStoredPairsDoNotMakeHandlersLoop) {
    // Both positions "middle", as only values stored before the handlers were
    // attached can make them.
    InProcessPlugin host;
    // Assigning the text directly runs no handler and traces nothing; as a command this pair would
    // be refused.
    host.variables.find("skyvane_positiony")->value.text = "middle";
    host.trace.lines.clear();
    ASSERT_EQ(host.run("skyvane_positionx Nowhere").error(), "");
    // The word is refused; the handler, run for the restored "middle", refuses
    // the pair and puts the word back. The handlers already ran for that word
    // in this change: they disagree, and the host ends the exchange at the
    // value from before the change, not at the refused word.
    EXPECT_THAT(host.trace.lines,
                ElementsAre("cvar skyvane_positionx \"middle\" -> \"Nowhere\"",
                            "cvar skyvane_positionx \"Nowhere\" -> \"middle\"",
                            "cvar skyvane_positionx \"middle\" -> \"Nowhere\"",
                            "cvar skyvane_positionx \"Nowhere\" -> \"middle\"",
                            "console Horizontal position not saved. Both positions can't be "
                            "middle.",
                            "console Value not saved. Please enter one of [left|middle|right]",
                            "console Horizontal position not saved. Both positions can't be "
                            "middle."));
    EXPECT_EQ(host.variables.find("skyvane_positionx")->value.text, "middle");
    // A valid word still gets through after the exchange, so a broken pair can be mended by an
    // ordinary command.
    ASSERT_EQ(host.run("skyvane_positionx left").error(), "");
    EXPECT_EQ(host.variables.find("skyvane_positionx")->value.text, "left");
}

// Calls onUnload on the plugin itself, without the host's unloading. The object is still alive, so
// the handler still refuses "up" and the drawable stays registered; removing those is left to the
// host, as the library test checks with unloadAll.
TEST(SettingsVariables, AfterUnloadVariablesStayAndHandlersStayAttached) {
    InProcessPlugin host;
    host.plugin->onUnload();
    EXPECT_EQ(host.variables.all().size(), 10u);
    ASSERT_EQ(host.run("skyvane_decaydir up").error(), "");
    EXPECT_EQ(host.variables.find("skyvane_decaydir")->value.text, "left");
    EXPECT_EQ(host.game.drawableCount(), 1u);
}

// The fixture has already loaded the plugin once. Variables are found by name, so the count stays
// at ten, while handlers and drawables are added to lists and double.
TEST(SettingsVariables, SecondLoadRepeatsRegistrationsWithoutDuplicates) {
    InProcessPlugin host;
    host.plugin->onLoad();
    EXPECT_EQ(host.variables.all().size(), 10u);
    EXPECT_EQ(host.game.drawableCount(), 2u);
    EXPECT_EQ(host.variables.find("skyvane_positionx")->handlers.size(), 2u);
    EXPECT_THAT(host.trace.starting("console"),
                ElementsAre("console Skyvane loaded", "console Skyvane loaded"));
    // The font size has no handler even after two loads; the words are what the handlers guard,
    // and this number has its limits of 1 and 100 from registration.
    EXPECT_THAT(host.variables.find("skyvane_fontsize")->handlers, IsEmpty());
}

// When the restored value is refused as well, the variable must end at what it held before the
// command. From bogus and middle, "skyvane_positionx middle" is refused for the pair, "bogus" is
// refused as a word, and X ends at "bogus", the old value and not the refused one.
TEST(SettingsVariables, HandlersThatDisagreeNeverLeaveARefusedValue) {
    // Stored pairs that no write of the handlers could make (a file may hold
    // any words), and a write that makes the handlers refuse each other.
    struct Case {
        const char* x;
        const char* y;
        const char* line;
        const char* endX;
        const char* endY;
    };
    // The last rows are the counterpart: a valid write is kept although the stored words are bad.
    // Only the variable written is judged, so with bogus and bogus X becomes middle, since Y is
    // not middle, and Y keeps its bad word.
    const std::vector<Case> cases{
        {"bogus", "middle", "skyvane_positionx middle", "bogus", "middle"},
        {"middle", "middle", "skyvane_positionx Nowhere", "middle", "middle"},
        {"middle", "middle", "skyvane_positiony Nowhere", "middle", "middle"},
        {"middle", "bogus", "skyvane_positiony middle", "middle", "bogus"},
        {"bogus", "middle", "skyvane_positionx left", "left", "middle"},
        {"middle", "bogus", "skyvane_positiony top", "middle", "top"},
        {"bogus", "bogus", "skyvane_positionx middle", "middle", "bogus"},
    };
    for (const Case& c : cases) {
        InProcessPlugin host;
        // Both words go straight into the store after loading, when the handlers are attached but
        // do not run for such an assignment. The command below is therefore the first thing they
        // see.
        host.variables.find("skyvane_positionx")->value.text = c.x;
        host.variables.find("skyvane_positiony")->value.text = c.y;
        ASSERT_EQ(host.run(c.line).error(), "") << c.line;
        EXPECT_EQ(host.variables.find("skyvane_positionx")->value.text, c.endX)
            << c.x << "/" << c.y << ": " << c.line;
        // The other position is checked as well, because a handler must settle the conflict on its
        // own variable and not by changing its partner.
        EXPECT_EQ(host.variables.find("skyvane_positiony")->value.text, c.endY)
            << c.x << "/" << c.y << ": " << c.line;
    }
}
