// The console language as the whole host runs it: commands, their errors, help,
// exec, and the settings screen driven by scripted input.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "tessary_sim/help.h"

using skyvane::test::LoadedHost;
using skyvane::test::scratchFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Every malformed `input` line gets this one text, whichever of its parts is wrong, so the table
// below names it once.
const std::string kInputUsage =
    "usage: input mouse X Y|mouse away|button left|right|middle down|up|wheel LINES|key NAME "
    "down|up|ctrl|shift|alt down|up|text TEXT";

TEST(HostCommands, ReportEveryBadLineClearly) {
    struct Case {
        std::string line;
        std::string error; // empty: the line is fine
    };
    // One host runs the cases in order, and some lean on earlier ones: "cars 2" has to succeed
    // before "car 5" can be refused with "the game has 2" and before car 0 is used.
    const std::vector<Case> cases {
        {"", ""}, {"# only a comment", ""}, {"frame 2 0.5", ""},
            {"bogus", "unknown command or variable \"bogus\""},
            {"bogus 1", "unknown command or variable \"bogus\""},
            {"canvas 100", "usage: canvas WIDTH HEIGHT"},
            {"canvas 100 -5", "canvas height: \"-5\" is not a valid number"},
            {"canvas 1e3 100", "canvas width: \"1e3\" is not a valid number"},
            {"game maybe", "game: expected on or off, not \"maybe\""},
            {"cars -1", "cars: \"-1\" is not a count from 0 to 64"}, {"cars 2", ""},
            {"car 5 flip 0", "car: no car 5 (the game has 2)"},
            {"car 0 flip", "usage: car INDEX [flip N] [jumped N]"},
            {"car 0 flop 1", "car: expected flip or jumped, not \"flop\""},
            {"car 0 flip 1 flip 0", "car: flip given twice"},
            {"car 0 jumped x", "car jumped: \"x\" is not 0 or 1"},
            {"time soon", "time: \"soon\" is not a valid number"},
            {"time inf", "time: \"inf\" is not a valid number"},
            {"frame -1", "frame: \"-1\" is not a frame count from 0 to 10000000"},
            {"frame 1 nan", "frame time step: \"nan\" is not a valid number"},
            {"frame 1 2 3", "usage: frame [COUNT] [DT]"},
            {"skyvane_fontsize 1 2",
             "too many arguments for skyvane_fontsize (quote a value that has blanks)"},
            {"skyvane_positionx \"left", "unterminated quote"},
            {"writeconfig now", "writeconfig takes no argument"},
            {"settings ajar", "usage: settings open [PLUGIN]|close"},
            {"settings close Skyvane", "usage: settings open [PLUGIN]|close"},
            {"settings open Nobody",
             "settings: no loaded plugin named \"Nobody\" has a page (pages: \"Skyvane\")"},
            {"mouse 1", "usage: mouse X Y"}, {"input", kInputUsage}, {"input mouse 1", kInputUsage},
            {"input mouse nan 1", kInputUsage}, {"input button left sideways", kInputUsage},
            {"input key f13 down", kInputUsage}, {"input shift", kInputUsage},
            {"input wheel inf", kInputUsage}, {"input text a b", kInputUsage},
            {"click 1 2 sideways", "usage: click X Y [left|right|middle]"},
            {"drag 1 2 3", "usage: drag X1 Y1 X2 Y2 [STEPS from 1 to 1000]"},
            {"ctrl maybe", "usage: ctrl down|up"},
            {"type", "usage: type TEXT (quote text with blanks)"},
            {"key hyperspace",
             "usage: key "
             "a|backspace|c|delete|down|end|enter|escape|home|insert|keypadenter|left|pagedown|"
             "pageup|right|space|tab|up|v|x|y|z"},
            {"press thumb", "usage: press [left|right|middle]"},
            {"exec /nonexistent/script.sim",
             "exec: cannot read /nonexistent/script.sim: No such file or directory"},
            {"help nosuch", "help: no command or variable \"nosuch\""},
            // One rule each, as the README states it.
            {"cars +-0", "cars: \"+-0\" is not a count from 0 to 64"},
            {"car 0 flip 2", "car flip: \"2\" is not 0 or 1"},
            {"car 0 jumped 7", "car jumped: \"7\" is not 0 or 1"}, {"time 3e38", ""},
            {"frame 3 3e38",
             "frame: the game time would pass the largest float after frame 3; stopped there"},
            {"time 0", ""},
#if !defined(_WIN32) // the system's own files and limits
            {"exec /", "exec: cannot read /: it is a folder"},
            {"exec /dev/zero", "/dev/zero:1: line longer than 1048576 bytes"},
            {"exec /proc/self/mem", "cannot read /proc/self/mem: Input/output error"},
            {"exec " + std::string(5000, 'a'),
             "exec: cannot read " + std::string(5000, 'a') + ": File name too long"},
#endif
    };
    // The overflow case depends on two earlier lines. "time 3e38" leaves no room for a step of
    // 3e38, since a float ends near 3.4e38, so the first frame of "frame 3 3e38" already stops the
    // run. The message calls it frame 3 because "frame 2 0.5" rendered two before it.
    LoadedHost fixture;
    fixture.load();
    for (const Case& c : cases) {
        // A line that succeeds has an empty error, so the good lines and the bad ones go through
        // the same comparison. EXPECT rather than ASSERT lets the rest of the table run after a
        // mismatch.
        EXPECT_EQ(fixture.host.run(c.line).error(), c.error) << c.line;
    }
}

TEST(HostCommands, VariableLinesPrintValueAndHelp) {
    LoadedHost fixture;
    fixture.load();
    // Loading the plugin writes trace lines of its own, such as "console Skyvane loaded", which
    // the exact match below would trip over.
    fixture.trace.lines.clear();
    // A variable's bare name prints its value and help text; `help` before the name adds the
    // default and the limits. For a command, `help` shows the usage, with the defaults of left-out
    // arguments in parentheses: 1 frame and 0 seconds.
    ASSERT_EQ(fixture.host.run("skyvane_fontsize").error(), "");
    ASSERT_EQ(fixture.host.run("help skyvane_decaydir").error(), "");
    ASSERT_EQ(fixture.host.run("help frame").error(), "");
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console skyvane_fontsize \"20\"  # Change fontsize (1-100).",
                            "console skyvane_decaydir = \"left\" (default \"left\", left or "
                            "right): Change direction of gauge bar decay [left|right]",
                            "console frame [COUNT] [DT]: renders COUNT frames (1), the game time "
                            "moving DT seconds (0) after each"));
}

TEST(HostCommands, ExecRunsAScriptAndNamesItsBadLine) {
    const auto script = scratchFile("exec.sim");
    {
        // The stream lives only in this block, so it is flushed and closed before exec opens the
        // script.
        std::ofstream file(script);
        file << "skyvane_barlen 30\n# fine so far\nskyvane_barlen 31 32\n";
    }
    LoadedHost fixture;
    fixture.load();
    // The comment line counts as a line of the file, so the bad one is number 3. The error carries
    // the script's path and line in front of the text the same line would give at the console.
    EXPECT_EQ(fixture.host.run("exec " + script.string()).error(),
              script.string() + ":3: too many arguments for skyvane_barlen (quote a value that has "
                                "blanks)");
    // What ran before the bad line stays in effect: the script is not undone as a whole.
    EXPECT_EQ(fixture.host.variables().find("skyvane_barlen")->value.text, "30");
    std::filesystem::remove(script);
}

TEST(HostCommands, QuitStopsAScript) {
    LoadedHost fixture;
    fixture.load();
    // The line after `quit` would set 40, so a value of 30 at the end shows that it never ran.
    // Quitting is not a failure: runScript returns an empty error, and the request is seen through
    // quitRequested().
    std::istringstream script("skyvane_barlen 30\nquit\nskyvane_barlen 40\n");
    EXPECT_EQ(fixture.host.runScript(script, "script").error(), "");
    EXPECT_TRUE(fixture.host.commands().quitRequested());
    EXPECT_EQ(fixture.host.variables().find("skyvane_barlen")->value.text, "30");
}

TEST(HostCommands, NamesCompleteCommandsAndVariables) {
    LoadedHost fixture;
    fixture.load();
    const std::vector<std::string> names =
        Tessary::Host::names(fixture.host.commands(), fixture.host.variables());
    for (const char* name : {"frame", "settings", "click", "exec", "help", "quit", "writeconfig",
                             "skyvane_color_gaugebar", "skyvane_positiony"}) {
        // Each name is looked for by itself, so a failure tells which one is missing.
        EXPECT_THAT(names, testing::Contains(name));
    }
}

TEST(ScriptedSettings, ResetAllThenOkRestoresEveryDefault) {
    LoadedHost fixture;
    fixture.load();
    std::ifstream script(std::string(SKYVANE_SOURCE_DIR) + "/scenarios/settings_reset_all.sim");
    ASSERT_TRUE(script);
    ASSERT_EQ(fixture.host.runScript(script, "settings_reset_all.sim").error(), "");

    std::vector<std::string> events;
    for (const std::string& line : fixture.trace.lines) {
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        // Lines that begin with "canvas" or "frame" are dropped, and what is left is the messages,
        // variable changes, toasts and commands.
        if (line.rfind("canvas", 0) != 0 && line.rfind("frame", 0) != 0) {
            events.push_back(line);
        }
    }
    // The order is part of the check. Four variables change, are put back in the reverse order,
    // and only then come the toast and the writeconfig. A variable the script never changed has no
    // line here, as its value is the default already.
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
    // The empty braces make the end-of-stream iterator, so the string takes the file from start to
    // end.
    const std::string text((std::istreambuf_iterator<char>(stored)), {});
    EXPECT_THAT(text, HasSubstr("skyvane_fontsize \"20\"\n"));
    EXPECT_THAT(text, HasSubstr("skyvane_positionx \"middle\"\n"));
}

TEST(ScriptedSettings, ToastsShowForTheirTimeOnTheHostClock) {
    LoadedHost fixture;
    fixture.load();
    ASSERT_EQ(fixture.host.run("settings open").error(), "");
    // The page has to be drawn before the click can land on its button, as the click goes by
    // position and not by name.
    ASSERT_EQ(fixture.host.run("frame 2").error(), "");
    ASSERT_EQ(fixture.host.run("click 88 259").error(), ""); // SAVE ALL
    ASSERT_EQ(fixture.host.game().toasts().size(), 1u);
    // Copied out now, since the toast may no longer be in the list after the frames below.
    const double shown = fixture.host.game().toasts().front().shownAt;
    ASSERT_EQ(fixture.host.run("frame 300").error(), "");
    // Host time moves 1/60 second a frame, although `frame 300` gives no time step for the game.
    // The count is 301 and not 300 because one more step passes between the toast's appearance and
    // the return of `click`: about 5.017 seconds.
    EXPECT_NEAR(fixture.host.game().hostTime() - shown, 301.0 / 60.0, 1e-6);
}

TEST(HostCommands, CommandsThatRunFramesRefuseInsideAFrame) {
    const auto script = scratchFile("frames.sim");
    {
        std::ofstream file(script);
        file << "frame 2\n";
    }
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Simulator& host = fixture.host;
    // Something drawn every frame that issues commands, as a plugin may.
    CVarManagerWrapper cvars(&host.console(), 99);
    GameWrapper game(&host.game(), 99);
    int calls = 0;
    game.RegisterDrawable([&](CanvasWrapper) {
        // The lines are issued in the first call only. Without this the second frame would issue
        // them again and double the refusals expected below.
        if (calls++ == 0) {
            const std::vector<std::string> lines{"frame",
                                                 "click 10 10",
                                                 "key enter",
                                                 "drag 1 1 2 2",
                                                 "exec " + script.string(),
                                                 "settings open"};
            for (const std::string& line : lines) {
                cvars.executeCommand(line, false);
            }
        }
    });
    fixture.trace.lines.clear();
    ASSERT_EQ(host.run("frame 2").error(), "");
    EXPECT_EQ(calls, 2); // the two frames asked for, no more
    EXPECT_THAT(fixture.trace.starting("console"),
                ElementsAre("console frame: not while a frame is being drawn",
                            "console click: not while a frame is being drawn",
                            "console key: not while a frame is being drawn",
                            "console drag: not while a frame is being drawn",
                            "console " + script.string() +
                                ":1: frame: not while a frame is being "
                                "drawn"));
    EXPECT_TRUE(host.screen().settingsOpen()); // a command that runs no frame still works
    // The drawable holds references to `calls` and `script`, locals of this test that are
    // destroyed before the fixture, so it is removed while they still exist.
    host.game().removeOwner(99);
    std::filesystem::remove(script);
}

TEST(HostCommands, AHashWordOfHexDigitsIsAValueNotAComment) {
    LoadedHost fixture;
    fixture.load();
    fixture.trace.lines.clear();
    // The refusal is the proof: had "#fff" been read as a comment, the line would only have
    // printed the variable. In the next line "#cafe" is still the value, while the lone "#" with
    // the words after it is dropped. Neither makes the line itself fail, so both errors are empty.
    ASSERT_EQ(fixture.host.run("skyvane_color_fliptext #fff").error(), "");
    ASSERT_EQ(fixture.host.run("skyvane_color_fliptext #cafe # a comment").error(), "");
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console skyvane_color_fliptext: \"#fff\" is not a colour "
                            "(#RRGGBBAA, #RRGGBB or (R, G, B, A)); value kept",
                            "console skyvane_color_fliptext: \"#cafe\" is not a colour "
                            "(#RRGGBBAA, #RRGGBB or (R, G, B, A)); value kept"));
}

TEST(HostCommands, ColoursTheHostHoldsReadBackFromTheConsoleAndTheFile) {
    // A channel the page's entry can write (-140) or beyond 255: the console
    // takes what the host holds, and the file keeps it exactly.
    LoadedHost fixture;
    fixture.load();
    CVarManagerWrapper cvars(&fixture.host.console(), 99);
    // Hex notation has two digits for each channel and cannot hold -140, 300 or a fraction, so
    // such a colour is written as a list in parentheses.
    cvars.getCvar("skyvane_color_gaugebar").setValue(LinearColor{-140.0f, 300.0f, 0.5f, 255.0f});
    ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
    // The list has blanks, so it must be quoted to reach the variable as one argument.
    ASSERT_EQ(fixture.host.run("skyvane_color_fliptext \"(300, 0, -140, 255)\"").error(), "");
    EXPECT_EQ(fixture.host.variables().find("skyvane_color_fliptext")->value.text,
              "(300, 0, -140, 255)");
    fixture.host.plugins().unloadAll(); // a library is loaded once at a time

    LoadedHost second(fixture.configFile);
    // The stored values are read before the plugin is loaded, and its variable still ends up with
    // the stored colour and not with its default.
    ASSERT_TRUE(second.host.config().load().ok());
    second.load();
    EXPECT_EQ(second.host.variables().find("skyvane_color_gaugebar")->value.text,
              "(-140, 300, 0.5, 255)");
    // Both fixtures were given the same configuration file. With this path emptied, only the first
    // still names it when the two are destroyed.
    second.configFile.clear();
}

TEST(HostCommands, HelpForAVariableTellsValueDefaultLimitsAndHelp) {
    LoadedHost fixture;
    fixture.load();
    ASSERT_EQ(fixture.host.run("skyvane_fontsize 33").error(), "");
    // fontsize is the one variable here that was moved off its default; the others show the same
    // value twice, once as current and once as default.
    const std::pair<const char*, const char*> cases[] = {
        {"skyvane_fontsize",
         "skyvane_fontsize = \"33\" (default \"20\", 1 to 100): Change fontsize (1-100)."},
        {"skyvane_enabled", "skyvane_enabled = \"1\" (default \"1\", 0 to 1): 1 = enable | 0 = "
                            "disable"},
        {"skyvane_color_gaugebar", "skyvane_color_gaugebar = \"#00FF00FF\" (default "
                                   "\"#00FF00FF\", at least 0): Change gauge bar color with "
                                   "hexcode."},
        {"skyvane_positionx", "skyvane_positionx = \"middle\" (default \"middle\", left, middle or "
                              "right): Change horizontal position [left|middle|right]."},
        {"skyvane_color_fliptext", "skyvane_color_fliptext = \"#00FF00FF\" (default "
                                   "\"#00FF00FF\"): Change \"Flip\" text color with hexcode."},
    };
    for (const auto& [name, said] : cases) {
        // Each case must see only its own line, since the match below covers the whole trace.
        fixture.trace.lines.clear();
        ASSERT_EQ(fixture.host.run(std::string("help ") + name).error(), "");
        EXPECT_THAT(fixture.trace.lines, ElementsAre(std::string("console ") + said));
    }
}

TEST(HostCommands, CompletionFollowsThePositionInTheLine) {
    LoadedHost fixture;
    fixture.load();
    const auto folder = skyvane::test::scratchFolder() / "completion";
    std::filesystem::create_directories(folder / "scripts");
    std::ofstream(folder / "start.sim") << "frame\n";
    std::ofstream(folder / ".hidden") << "\n";
    // The trailing slash makes a completion look inside the folder; without it the folder's own
    // name would be the word to complete.
    const std::string at = folder.string() + "/";
    struct Case {
        std::string line;
        std::vector<std::string> candidates;
    };
    const Case cases[] = {
        {"skyvane_decay", {"skyvane_decaydir"}},
        {"wri", {"writeconfig"}},
        {"skyvane_decaydir r", {"right"}},
        {"skyvane_decaydir ", {"left", "right"}},
        {"skyvane_positiony ", {"top", "middle", "bottom"}},
        {"skyvane_enabled ", {"0", "1"}},
        {"skyvane_fontsize ", {"20"}},
        {"skyvane_color_gaugebar #", {"#00FF00FF"}},
        {"skyvane_decaydir left ", {}},
        {"help skyvane_bar", {"skyvane_barheight", "skyvane_barlen"}},
        {"exec " + at, {at + "scripts/", at + "start.sim"}},
        {"exec " + at + "s", {at + "scripts/", at + "start.sim"}},
        {"exec " + at + "st", {at + "start.sim"}},
        {"exec " + at + ".h", {at + ".hidden"}},
        {"frame ", {}},
        {"nothing ", {}},
        {"skyvane_decaydir \"r", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Tessary::Host::complete(c.line, fixture.host.commands(), fixture.host.variables()),
            c.candidates)
            << c.line;
    }
}

TEST(HostCommands, WriteconfigSaysWhatItWroteButNotForAPlugin) {
    LoadedHost fixture;
    fixture.load();
    fixture.trace.lines.clear();
    // The same command goes in twice, first as typed by a user and then as sent by a plugin. The
    // first leaves "console wrote" with the path, the second only a record of the command, so the
    // trace holds two lines and not four.
    ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
    fixture.host.commands().executeFromPlugin("writeconfig");
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console wrote " + fixture.configFile.string(), "command writeconfig"));
}

TEST(HostCommands, RefusalsAreCountedWhoeverRefuses) {
    // The host refuses what a variable cannot hold; the plugin's handler
    // refuses a word it does not take by putting the old value back.
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Variables& variables = fixture.host.variables();
    // The wording tells who refused: "value kept" comes from the host's own check of numbers and
    // colours, while "refused; the value is" reports what the plugin's handler put back.
    const struct {
        const char* line;
        bool refused;
        const char* last;
    } cases[] = {
        {"skyvane_fontsize 500", false, ""}, // clamped, not refused
        {"skyvane_fontsize big", true, "skyvane_fontsize: \"big\" is not a number; value kept"},
        {"skyvane_decaydir up", true, "skyvane_decaydir: \"up\" refused; the value is \"left\""},
        {"skyvane_decaydir right", false, ""},
        {"skyvane_color_fliptext red", true,
         "skyvane_color_fliptext: \"red\" is not a colour (#RRGGBBAA, #RRGGBB or (R, G, B, A)); "
         "value kept"},
    };
    for (const auto& c : cases) {
        // The count runs on over the whole life of the host, so each case compares it with its own
        // starting point rather than with a fixed number.
        const std::uint64_t before = variables.refusals();
        // A refused value is no error of the line while strict mode is off, so this holds for
        // refused and accepted cases alike.
        ASSERT_EQ(fixture.host.run(c.line).error(), "");
        EXPECT_EQ(variables.refusals() != before, c.refused) << c.line;
        if (c.refused) {
            EXPECT_EQ(variables.lastRefusal(), c.last) << c.line;
        }
    }
}

TEST(HostCommands, InputLinesChangeTheInputAndRunNoFrame) {
    // A press and its release a frame apart, as a recording of a window has
    // them: LEFT on the page, clicked without a `click`.
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Simulator& host = fixture.host;
    // The variable starts at "right", so that only a click that really lands on LEFT can turn it
    // to "left". The frame draws the page before the pointer is put on it.
    fixture.runAll({"skyvane_decaydir right", "settings open", "frame"});
    const int frames = host.frames().frameCount();
    fixture.runAll({"input mouse 260 524", "input button left down", "input ctrl down",
                    "input ctrl up", "input key tab down", "input key tab up", "input text \"\""});
    // Seven input lines have run and the count has not moved: they only change the state that the
    // next frame will read.
    EXPECT_EQ(host.frames().frameCount(), frames);
    // The button is down for one frame and up for the next, so the page sees a press and then a
    // release. Without the frame between them, no frame would ever see the button held.
    fixture.runAll({"frame", "input button left up", "frame"});
    EXPECT_EQ(fixture.host.variables().find("skyvane_decaydir")->value.text, "left");
    // The pointer away: nothing is hovered or clicked.
    fixture.runAll({"skyvane_decaydir right", "input mouse away", "input button left down", "frame",
                    "input button left up", "frame"});
    EXPECT_EQ(fixture.host.variables().find("skyvane_decaydir")->value.text, "right");
}

TEST(HostCommands, StrictScriptsStopAtTheRefusedLine) {
    LoadedHost fixture;
    fixture.load();
    // Strict mode turns a refused value, otherwise only reported, into an error that ends the
    // script.
    fixture.host.commands().setStrict(true);
    std::istringstream script("skyvane_fontsize 30\nframe\nskyvane_positionx west\nframe\n");
    EXPECT_EQ(fixture.host.runScript(script, "run.sim").error(),
              "run.sim:3: skyvane_positionx: \"west\" refused; the value is \"middle\"");
    // The script has two `frame` lines, one on each side of the refused one. A count of 1 shows
    // that the last line did not run.
    EXPECT_EQ(fixture.host.frames().frameCount(), 1);
}

TEST(HostCommands, PluginCommandsUnloadReloadAndList) {
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Simulator& host = fixture.host;
    const std::string path = SKYVANE_PLUGIN_PATH;
    // A value other than the default, so that the later print can show it outlived the plugin's
    // reload.
    ASSERT_EQ(host.run("skyvane_barlen 40").error(), "");
    const struct {
        const char* line;
        std::string error;
    } cases[] = {
        {"plugin", "usage: plugin load PATH|unload [NAME]|reload [NAME]|list"},
        {"plugin list extra", "usage: plugin load PATH|unload [NAME]|reload [NAME]|list"},
        {"plugin fly", "usage: plugin load PATH|unload [NAME]|reload [NAME]|list"},
        {"plugin unload Other",
         "plugin unload: no plugin named \"Other\" is loaded (\"Skyvane\" is)"},
#if defined(_WIN32)
        {"plugin load /x/lib.so", "cannot load plugin /x/lib.so: no such file"},
#else
        {"plugin load /x/lib.so", "cannot load plugin /x/lib.so: /x/lib.so: cannot open shared "
                                  "object file: No such file or directory"},
#endif
    };
    // None of these lines may change what is loaded: the steps below count on Skyvane still being
    // the only plugin.
    for (const auto& c : cases) {
        EXPECT_EQ(host.run(c.line).error(), c.error) << c.line;
    }
    // The same library again is refused before any of its code runs.
    fixture.trace.lines.clear();
    EXPECT_EQ(host.run("plugin load " + path).error(),
              "cannot load plugin " + path + ": a plugin named \"Skyvane\" is loaded already");
    EXPECT_THAT(fixture.trace.lines, ElementsAre());
    // The refused second load left no entry behind.
    ASSERT_EQ(host.plugins().all().size(), 1U);
    ASSERT_EQ(host.run("plugin list").error(), "");
    ASSERT_EQ(host.run("plugin reload Skyvane").error(), "");
    ASSERT_EQ(host.run("skyvane_barlen").error(), "");
    // With no name given, the command takes the plugin that is loaded. Once none is left, `reload`
    // fails, while `list` succeeds and says so.
    ASSERT_EQ(host.run("plugin unload").error(), "");
    ASSERT_EQ(host.run("plugin list").error(), "");
    EXPECT_EQ(host.run("plugin reload").error(), "plugin reload: no plugin is loaded");
    ASSERT_EQ(host.run("plugin load " + path).error(), "");
    // The lines follow the commands in order. A reload shows as two, "unloaded" and then "loaded",
    // and the failed `plugin reload` adds none, as its error goes back to the caller of run().
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console plugin Skyvane (" + path + ")", "console Skyvane unloaded",
                            "console Skyvane loaded",
                            // the value the host kept is the plugin's again
                            "console skyvane_barlen \"40\"  # Change gauge bar length [1-100].",
                            "console Skyvane unloaded", "console no plugin is loaded",
                            "console Skyvane loaded"));
    // From inside a frame the plugin's code is on the stack: refused.
    Tessary::Host::Status fromFrame;
    // The status is kept in a variable outside the lambda because the frame does not pass it on:
    // `frame` itself succeeds although the command inside it is refused.
    host.game().addDrawable(0, [&](CanvasWrapper) { fromFrame = host.run("plugin unload"); });
    ASSERT_EQ(host.run("frame").error(), "");
    EXPECT_EQ(fromFrame.error(), "plugin unload: not while the host is calling a plugin");
    // The refused unload took nothing away: a plugin is still there after the frame.
    EXPECT_NE(host.plugins().front(), nullptr);
}
