// The console's commands as the whole host runs them: every bad line said
// clearly, variables shown and set, scripts and exec, quit, commands from a
// plugin, frames never nested, refusals counted and --strict.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/cvar.h"
#include "support/fixtures.h"
#include "tessary_sim/screen.h"

using namespace Tessary::Host;
using skyvane::test::LoadedHost;
using skyvane::test::scratchFile;
using skyvane::test::SimHost;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Eight rows of the table below expect this one text. A missing number, `nan` or `inf`, an unknown
// key, a bad direction and an unquoted blank in a text all get the whole usage, not a message of
// their own.
const std::string kInputUsage =
    "usage: input mouse X Y|mouse away|button left|right|middle down|up|wheel LINES|key NAME "
    "down|up|ctrl|shift|alt down|up|text TEXT";

namespace {

// A host with one word variable, and a plugin's manager on it.
struct PluginCommands : testing::Test {
    PluginCommands() : cvars(&sim.host.console(), 7) {}
    // Registers only when called, so a test decides when the variable exists. It starts as "left",
    // the old value that the change line in the trace shows.
    CVarWrapper word() { return cvars.registerCvar("word", "left", "a word"); }

    // Must stay declared before `cvars`: members are built in order of declaration, and the
    // constructor hands this host's console to the manager. Destruction runs the other way round,
    // so the manager goes first.
    SimHost sim;
    CVarManagerWrapper cvars;
};

} // namespace

// All rows run in order on one host, so a row may rest on what an earlier one left behind. `cars
// 2` is why "car 5" is answered with "the game has 2", and why the later rows on car 0 get as far
// as their own mistakes.
TEST(Commands, ReportEveryBadLineClearly) {
    struct Case {
        std::string line;
        std::string error; // empty: the line is fine
    };
    // The order counts most for the overflow row. `time 3e38` is still a float (the largest is
    // about 3.4e38), but one step of 3e38 more would make 6e38. So the first frame of `frame 3
    // 3e38` is already the last, and the message calls it frame 3 because `frame 2 0.5` near the
    // top had rendered two. `time 0` then takes the game time back.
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
            {"settings ajar", "usage: settings open [PLUGIN]|close|reset"},
            {"settings close Skyvane", "usage: settings open [PLUGIN]|close|reset"},
            {"settings open Nobody",
             "settings: no loaded plugin named \"Nobody\" has a page (pages: \"Skyvane\")"},
            {"mouse 1", "usage: mouse X Y"}, {"input", kInputUsage}, {"input mouse 1", kInputUsage},
            {"input mouse nan 1", kInputUsage}, {"input button left sideways", kInputUsage},
            {"input key f13 down", kInputUsage}, {"input shift", kInputUsage},
            {"input wheel inf", kInputUsage}, {"input text a b", kInputUsage},
            {"click 1 2 sideways", "usage: click X Y|LABEL [N] [left|right|middle]"},
            {"drag 1 2 3", "usage: drag X1 Y1 X2 Y2 [STEPS from 1 to 1000]|LABEL DX DY [N]"},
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
            {"exec /dev/zero", "exec: cannot read /dev/zero: it is not a regular file"},
            {"exec /proc/self/mem", "cannot read /proc/self/mem: Input/output error"},
            {"exec " + std::string(5000, 'a'),
             "exec: cannot read " + std::string(5000, 'a') + ": File name too long"},
#endif
    };
    LoadedHost fixture;
    fixture.load();
    for (const Case& c : cases) {
        // An expectation, not an assertion, so that one wrong message does not hide the rows after
        // it. The line is printed because the error alone would not tell which row failed.
        EXPECT_EQ(fixture.host.run(c.line).error(), c.error) << c.line;
    }
}

TEST(Commands, VariableLinesPrintValueAndHelp) {
    LoadedHost fixture;
    fixture.load();
    // The list is matched whole below, so anything traced during loading has to go first.
    fixture.trace.lines.clear();
    // Three ways of asking, three forms of answer: a bare name prints the value and the help text,
    // `help` on a variable adds its default and the words it takes, and `help` on a command prints
    // its usage and what it does.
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

TEST(Commands, ExecRunsAScriptAndNamesItsBadLine) {
    const auto script = scratchFile("exec.sim");
    {
        // The inner scope closes the file, which writes out its buffer before `exec` reads it.
        std::ofstream file(script);
        // The comment counts as a line of the script, so the bad line is reported as `:3:`, not
        // `:2:`.
        file << "skyvane_barlen 30\n# fine so far\nskyvane_barlen 31 32\n";
    }
    LoadedHost fixture;
    fixture.load();
    EXPECT_EQ(fixture.host.run("exec " + script.string()).error(),
              script.string() + ":3: too many arguments for skyvane_barlen (quote a value that has "
                                "blanks)");
    // The script's first line keeps its effect though a later one fails: nothing is rolled back,
    // and the refused "31 32" leaves the 30 alone.
    EXPECT_EQ(fixture.host.variables().find("skyvane_barlen")->value.text, "30");
    std::filesystem::remove(script);
}

TEST(Commands, QuitStopsAScript) {
    LoadedHost fixture;
    fixture.load();
    std::istringstream script("skyvane_barlen 30\nquit\nskyvane_barlen 40\n");
    // Quitting is no failure: the script ends with an empty error, and the request is left as a
    // flag to be read afterwards.
    EXPECT_EQ(fixture.host.runScript(script, "script").error(), "");
    EXPECT_TRUE(fixture.host.commands().quitRequested());
    // Still 30, so the line after `quit` never ran.
    EXPECT_EQ(fixture.host.variables().find("skyvane_barlen")->value.text, "30");
}

TEST(Commands, CommandsThatRunFramesRefuseInsideAFrame) {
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
    // Counts every call of the drawable, so a frame run from inside another would push it past the
    // two asked for.
    int calls = 0;
    game.RegisterDrawable([&](CanvasWrapper) {
        // Only the first call issues the commands; a second round would add its own lines to the
        // trace matched below.
        if (calls++ == 0) {
            // `exec` itself is not refused: it reads the script, and the `frame 2` in there is, so
            // that error carries the script's name and line. `settings open` is the one that runs
            // no frame.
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
    // Each refused, and a fault of the plugin's, said once for each command.
    const auto fault = [](const std::string& command) {
        return "console plugin (not known by its thread): ran the console line \"" + command +
               "\", which runs frames, in its drawable: the host runs no frame inside a call "
               "into a plugin";
    };
    // The script's `frame 2` brings only its error, with no fault before it, since the fault for
    // `frame` was already said for the first command.
    EXPECT_THAT(fixture.trace.starting("console"),
                ElementsAre(fault("frame"), "console frame: not while the host is calling a plugin",
                            fault("click"), "console click: not while the host is calling a plugin",
                            fault("key"), "console key: not while the host is calling a plugin",
                            fault("drag"), "console drag: not while the host is calling a plugin",
                            "console " + script.string() +
                                ":1: frame: not while the host is calling a plugin"));
    EXPECT_TRUE(host.screen().settingsOpen()); // a command that runs no frame still works
    // The drawable holds references to `calls`, `cvars` and `script`, locals that are gone before
    // the fixture is, so it is taken off the game while they still live.
    host.game().removeOwner(99);
    std::filesystem::remove(script);
}

TEST(Commands, AHashWordOfHexDigitsIsAValueNotAComment) {
    LoadedHost fixture;
    fixture.load();
    fixture.trace.lines.clear();
    // The refusal quotes "#fff", which shows that the word reached the variable. Read as a
    // comment, it would have left a bare name, and the value would have been printed instead. The
    // run returns no error: a refused value is only traced.
    ASSERT_EQ(fixture.host.run("skyvane_color_fliptext #fff").error(), "");
    ASSERT_EQ(fixture.host.run("skyvane_color_fliptext #cafe # a comment").error(), "");
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console skyvane_color_fliptext: \"#fff\" is not a colour "
                            "(#RRGGBBAA, #RRGGBB or (R, G, B, A)); value kept",
                            "console skyvane_color_fliptext: \"#cafe\" is not a colour "
                            "(#RRGGBBAA, #RRGGBB or (R, G, B, A)); value kept"));
}

TEST(Commands, RefusalsAreCountedWhoeverRefuses) {
    // The host refuses what a variable cannot hold; the plugin's handler
    // refuses a word it does not take by putting the old value back.
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Variables& variables = fixture.host.variables();
    const struct {
        const char* line;
        bool refused;
        // Compared only for refused rows, so the accepted ones leave it empty.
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
        // The count only grows over the rows, so each row is judged by whether it moved, not by
        // its total.
        const std::uint64_t before = variables.refusals();
        ASSERT_EQ(fixture.host.run(c.line).error(), "");
        EXPECT_EQ(variables.refusals() != before, c.refused) << c.line;
        if (c.refused) {
            EXPECT_EQ(variables.lastRefusal(), c.last) << c.line;
        }
    }
}

TEST(Commands, StrictScriptsStopAtTheRefusedLine) {
    LoadedHost fixture;
    fixture.load();
    // Without this a refused value is traced and the script goes on; with it the refusal becomes
    // the script's error.
    fixture.host.commands().setStrict(true);
    std::istringstream script("skyvane_fontsize 30\nframe\nskyvane_positionx west\nframe\n");
    EXPECT_EQ(fixture.host.runScript(script, "run.sim").error(),
              "run.sim:3: skyvane_positionx: \"west\" refused; the value is \"middle\"");
    // One frame: the `frame` before the refused line ran, the one after it did not.
    EXPECT_EQ(fixture.host.frames().frameCount(), 1);
}

TEST_F(PluginCommands, AreTracedAndRun) {
    // Without the variable, "word right" would be an unknown command too. Registering it adds no
    // line to the trace.
    word();
    cvars.executeCommand("word right", false);
    // The call hands back no error here, so the unknown name is looked for in the trace, after the
    // line that records the command itself.
    cvars.executeCommand("nosuchthing", false);
    EXPECT_THAT(sim.trace.lines,
                ElementsAre("command word right", "cvar word \"left\" -> \"right\"",
                            "command nosuchthing",
                            "console unknown command or variable \"nosuchthing\""));
}
