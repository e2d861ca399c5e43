// Plugins as the program meets them: one that throws while loading, several
// from the command line, one checked against the contract or refused by it,
// one that crashes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::readFile;
using skyvane::test::runProgram;
using skyvane::test::scratchFile;
using skyvane::test::scratchFolder;
using skyvane::test::scratchScript;
using skyvane::test::writeFile;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kMeter = SKYVANE_METER_PATH;

} // namespace

TEST(ProgramPlugins, TheProgramReportsAPluginThatThrowsWhileLoading) {
    const std::string out = skyvane::test::scratchFile("hostile.out").string();
    const std::string err = skyvane::test::scratchFile("hostile.err").string();
    const std::string command = std::string("HOSTILE_PLUGIN=onLoad ") + SKYVANE_BIN_DIR +
                                "/tessary-sim --no-config --plugin " + SKYVANE_HOSTILE_PATH +
                                " --trace - < /dev/null > " + out + " 2> " + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream errors(err);
    const std::string text((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_THAT(text, HasSubstr(std::string("cannot load plugin ") + SKYVANE_HOSTILE_PATH +
                                ": onLoad threw: onLoad boom"));
    std::ifstream trace(out);
    const std::string traced((std::istreambuf_iterator<char>(trace)), {});
    EXPECT_EQ(traced, "console hostile loaded\nconsole hostile unloaded\n");
}

TEST(ProgramPlugins, FromTheCommandLineInTheOrderGiven) {
    const auto script = skyvane::test::scratchFile("two.sim");
    std::ofstream(script) << "plugin list\nframe\n";
    const auto out = skyvane::test::scratchFile("two.out");
    const auto err = skyvane::test::scratchFile("two.err");
    const auto run = [&](const std::string& plugins) {
        const std::string command = skyvane::test::programPath() + " --no-config " + plugins +
                                    " --trace " + script.string() + " > " + out.string() + " 2> " +
                                    err.string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("--plugin " + kMeter + " --plugin " + kSkyvane), 0) << readFile(err);
    EXPECT_EQ(readFile(out),
              "console Meter loaded\n"
              "console [Skyvane] Skyvane loaded\n"
              "console plugin Meter \"Meter page\" version 1.0 (" +
                  kMeter +
                  ")\n"
                  "console plugin Skyvane \"Skyvane indicator\" version " SKYVANE_VERSION " (" +
                  kSkyvane +
                  ")\n"
                  "frame 1\n" // no game: Skyvane draws nothing
                  "canvas [Meter] SetColor 0 0 255 255\n"
                  "canvas [Meter] SetPosition 10 10\n"
                  "canvas [Meter] FillBox 30 5\n"
                  // the last loaded unloads first
                  "console [Skyvane] Skyvane unloaded\n"
                  "console Meter unloaded\n");
    // The same plugin twice: refused, and the one loaded unloads in order.
    EXPECT_EQ(run("--plugin " + kSkyvane + " --plugin " + kSkyvane), 1);
    EXPECT_EQ(readFile(err), "tessary-sim: cannot load plugin " + kSkyvane +
                                 ": a plugin named \"Skyvane\" is loaded already\n");
    EXPECT_EQ(readFile(out), "console Skyvane loaded\nconsole Skyvane unloaded\n");
}

TEST(ProgramPlugins, CheckPluginPassesSkyvaneAndNamesWhatOthersBreak) {
    const std::string exported = SKYVANE_EXPORTED_PATH;
    const std::string swapped = SKYVANE_SWAPPED_PATH;
    struct Case {
        std::string library;
        int status;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {kSkyvane,
         0,
         {"  class name \"Skyvane\"\n", "  display name \"Skyvane indicator\"\n",
          "  version \"" SKYVANE_VERSION "\"\n", "shows the host: the contract only\n",
          "takes from the host: its SDK's classes only\n",
          "plugin object: begins with the plugin base class\n",
          "the library keeps the contract\n"}},
        {exported,
         1,
         {"symbols beyond the contract: ",
          "takes from the host what the host does not give: Dear ImGui (1 symbol, "
          "ImGui::TextUnformatted(char const*, char const*) first)\n",
          "the library breaks the contract\n"}},
        {swapped,
         1,
         {"shows the host: the contract only\n",
          "plugin object: its plugin object (class (anonymous namespace)::Swapped) does not "
          "begin with the plugin base class: a plugin class lists "
          "Tessary::Plugin::TessaryPlugin first among its bases\n",
          "the library breaks the contract\n"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runProgram("--check-plugin " + c.library, {}, false);
        EXPECT_EQ(outcome.status, c.status) << c.library << "\n" << outcome.out << outcome.err;
        for (const std::string& line : c.lines) {
            EXPECT_THAT(outcome.out, HasSubstr(line)) << c.library;
        }
    }
    const Outcome notALibrary = runProgram("--check-plugin /etc/passwd", {}, false);
    EXPECT_EQ(notALibrary.status, 1);
    EXPECT_THAT(notALibrary.err,
                HasSubstr("not a plugin: /etc/passwd (not a library of this system)"));
    // A device is never read: /dev/zero would never end.
    const Outcome device = runProgram("--check-plugin /dev/zero", {}, false);
    EXPECT_EQ(device.status, 1);
    EXPECT_THAT(
        device.err,
        HasSubstr("not a plugin: /dev/zero (cannot read /dev/zero: it is not a regular file)"));
    EXPECT_EQ(runProgram("--check-plugin " + kSkyvane + " --trace /dev/null").status, 2);
}

TEST(ProgramPlugins, APluginThatBreaksItIsRefusedAtLoadWithAMessage) {
    const std::string road = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";
    const std::string exported = SKYVANE_EXPORTED_PATH;
    const std::string swapped = SKYVANE_SWAPPED_PATH;
    const Outcome detached = runProgram("--plugin " + exported + " --trace " + road);
    EXPECT_EQ(detached.status, 1) << detached.err;
    EXPECT_THAT(detached.err, HasSubstr("cannot load plugin " + exported +
                                        ": it takes from the host what the host does not give: "
                                        "Dear ImGui"));
    const Outcome bases = runProgram("--plugin " + swapped + " --trace " + road);
    EXPECT_EQ(bases.status, 1) << bases.err;
    EXPECT_THAT(bases.err, HasSubstr("does not begin with the plugin base class: a plugin class "
                                     "lists Tessary::Plugin::TessaryPlugin first among its bases"));
    EXPECT_EQ(bases.out, "");
}

TEST(ProgramPlugins, NamesThePluginAndItsCallbackAndKeepsEveryLineWrittenBefore) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript(
        "crash.sim", "game on\ncars 1\nframe\nhostile_value 1\nsettings open\nframe\n");
    const auto out = scratchFile("crash.out");
    const auto err = scratchFile("crash.err");
    const auto events = scratchFile("crash.events");
    const auto record = scratchFile("crash.record");
    const auto run = [&](const std::string& environment) {
        std::filesystem::remove(record);
        return skyvane::test::shell("HOSTILE_MARK=1 " + environment + " " +
                                    skyvane::test::programPath() + " --no-config --plugin " +
                                    hostile + " --trace " + steps + " --events " + events.string() +
                                    " --record " + record.string() + " > " + out.string() + " 2> " +
                                    err.string());
    };
    ASSERT_EQ(run("HOSTILE_PLUGIN="), 0) << readFile(err);
    const std::string clean = readFile(out);
    struct Case {
        const char* where;
        const char* signal;
        int number;
        const char* callback;
        const char* lastLine; // the last line written before the crash
    };
    const Case cases[] = {
        // The lines the crashing call wrote itself, which wait for the call
        // to end before they are written, are written as the run ends.
        {"drawable", "SEGV", SIGSEGV, "drawable", "canvas SetPosition 9 9"},
        {"drawable", "ILL", SIGILL, "drawable", "canvas SetPosition 9 9"},
        {"drawable", "BUS", SIGBUS, "drawable", "canvas SetPosition 9 9"},
        {"handler", "FPE", SIGFPE, "value-change handler of hostile_value",
         "cvar hostile_value \"0\" -> \"1\""},
        {"page", "ABRT", SIGABRT, "settings page", "canvas SetPosition 0 1"},
        {"onLoad", "SEGV", SIGSEGV, "onLoad", "console hostile loaded"},
    };
    for (const Case& c : cases) {
        const std::string environment = std::string("HOSTILE_PLUGIN=crash HOSTILE_CRASH=") +
                                        c.where + " HOSTILE_SIGNAL=" + c.signal;
        EXPECT_EQ(run(environment), 128 + c.number) << environment << "\n" << readFile(err);
        EXPECT_THAT(readFile(err), HasSubstr(std::string("tessary-sim: plugin Hostile crashed in "
                                                         "its ") +
                                             c.callback + ": SIG" + c.signal + "\n"))
            << environment;
        // Every line written before the crash, to a file and to the events
        // file alike: the clean run's trace up to that point.
        const std::string traced = readFile(out);
        EXPECT_EQ(clean.compare(0, traced.size(), traced), 0) << environment << "\n" << traced;
        EXPECT_THAT(traced, testing::EndsWith(std::string(c.lastLine) + "\n")) << environment;
        EXPECT_EQ(readFile(events), traced) << environment;
        if (std::string_view(c.where) != "onLoad") { // the recording starts once it loaded
            EXPECT_THAT(readFile(record), HasSubstr("\nhostile_value 1\n")) << environment;
        }
    }
}

// A plugin that ends the process with exit(0) inside a call into it does
// not turn the run into a pass: named as a crash is, status 3, the trace
// written up to it kept.
TEST(ProgramPlugins, AnExitInsideAPluginsCallIsAFaultNeverAPass) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps =
        scratchScript("exits.sim", "game on\ncars 1\nframe\nhostile_value 1\nframe\n");
    struct Case {
        const char* where;
        const char* said;
        const char* lastLine;
    };
    const Case cases[] = {
        {"drawable", "in its drawable", "frame 2"},
        {"handler", "in its value-change handler of hostile_value",
         "cvar hostile_value \"0\" -> \"1\""},
        {"onLoad", "in its onLoad", "console hostile loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const Outcome ran = skyvane::test::runCommand(
            std::string("HOSTILE_PLUGIN=crash HOSTILE_SIGNAL=EXIT HOSTILE_CRASH=") + c.where + " " +
            skyvane::test::programPath() + " --no-config --plugin " + hostile + " --trace " +
            steps);
        EXPECT_EQ(ran.status, 3) << ran;
        EXPECT_THAT(ran.err, HasSubstr(std::string("tessary-sim: plugin Hostile called exit(0) ") +
                                       c.said + ": the run ended inside the plugin's code"))
            << ran;
        EXPECT_THAT(ran.out, testing::EndsWith(std::string(c.lastLine) + "\n")) << ran;
    }
    // A run that ends as the host ends it is no exit of the plugin's.
    const Outcome clean = skyvane::test::runCommand(
        skyvane::test::programPath() + " --no-config --plugin " + hostile + " --trace " + steps);
    EXPECT_EQ(clean.status, 0) << clean;
    EXPECT_THAT(clean.err, Not(HasSubstr("called exit"))) << clean;
}

// A plugin whose onLoad installs a crash reporter of its own (a SIGSEGV
// handler that calls _exit(0)) does not turn a crash into a pass: the host
// says it took the handler and puts its own back, and the crash is said as
// the plugin's.
TEST(ProgramPlugins, ACrashReporterOfThePluginsOwnIsSaidAndTheHostsHandlerKept) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps =
        scratchScript("reporter.sim", "game on\ncars 1\nframe\nhostile_value 1\nframe\n");
    const std::string environment =
        "HOSTILE_REPORTER=1 HOSTILE_PLUGIN=crash HOSTILE_CRASH=drawable HOSTILE_SIGNAL=SEGV ";
    const Outcome ran =
        skyvane::test::runCommand(environment + skyvane::test::programPath() +
                                  " --no-config --plugin " + hostile + " --trace " + steps);
    EXPECT_EQ(ran.status, 128 + SIGSEGV) << ran;
    EXPECT_THAT(ran.out, HasSubstr("console plugin Hostile: replaced the host's handler of "
                                   "SIGSEGV in its onLoad: its crashes would no longer be said "
                                   "as its own; the host put its handler back"))
        << ran;
    EXPECT_THAT(ran.err, HasSubstr("tessary-sim: plugin Hostile crashed in its drawable: SIGSEGV"))
        << ran;
    // Without a crash, a strict run fails for the handler taken.
    const Outcome strict = skyvane::test::runCommand(
        "HOSTILE_REPORTER=1 " + skyvane::test::programPath() + " --no-config --strict --plugin " +
        hostile + " --trace " + steps);
    EXPECT_EQ(strict.status, 3) << strict;
}

#if !defined(_WIN32)
// A crash in a plugin's code outside its callbacks (its globals' constructors
// and destructors, its atexit functions, a thread of its own, code left
// running past its unload) and a stack overflow anywhere are named as a
// callback's crash is, the plugin found by the faulting address, and what the
// run wrote is kept, in the trace and the events file alike.
TEST(ProgramPlugins, ACrashAnywhereInAPluginsCodeIsNamedAndTheOutputsKept) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps =
        scratchScript("anywhere.sim", "game on\ncars 1\nframe\nhostile_value 1\nframe 3\n");
    // Long enough after the unload for the spinning thread to be scheduled
    // again on a busy machine (the run ends at its fault, long before).
    const std::string unloading =
        scratchScript("unloading.sim", "game on\nframe\nplugin unload Hostile\nframe 1000000\n");
    const auto out = scratchFile("anywhere.out");
    const auto err = scratchFile("anywhere.err");
    const auto events = scratchFile("anywhere.events");
    struct Case {
        const char* environment;
        const std::string* script;
        std::string said;
        bool traced; // frames ran before the crash
    };
    const std::string library = "plugin " + hostile;
    const Case cases[] = {
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=constructor HOSTILE_SIGNAL=SEGV", &steps,
         library + " crashed in its constructors, as its library loaded: SIGSEGV", false},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=destructor HOSTILE_SIGNAL=SEGV", &steps,
         "plugin Hostile crashed in its destructors, as its library closed: SIGSEGV", true},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=atexit HOSTILE_SIGNAL=ILL", &steps,
         "plugin Hostile crashed in its destructors, as its library closed: SIGILL", true},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=thread HOSTILE_SIGNAL=SEGV", &steps,
         "plugin Hostile crashed on a thread of its own: SIGSEGV", true},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=thread HOSTILE_SIGNAL=ABRT", &steps,
         "plugin Hostile crashed on a thread of its own: SIGABRT", true},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=thread HOSTILE_SIGNAL=STACK", &steps,
         "plugin Hostile crashed on a thread of its own: SIGSEGV (a stack overflow)", true},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=drawable HOSTILE_SIGNAL=STACK", &steps,
         "plugin Hostile crashed in its drawable: SIGSEGV (a stack overflow)", true},
        {"HOSTILE_PLUGIN=spin", &unloading,
         "plugin Hostile crashed on a thread of its own, in its library closed before: SIGSEGV",
         true},
    };
    for (const Case& c : cases) {
        const int status = skyvane::test::shell(
            std::string(c.environment) + " " + skyvane::test::programPath() +
            " --no-config --plugin " + hostile + " --trace " + *c.script + " --events " +
            events.string() + " > " + out.string() + " 2> " + err.string());
        EXPECT_GT(status, 128) << c.environment;
        EXPECT_EQ(readFile(err), "tessary-sim: " + c.said + "\n") << c.environment;
        const std::string traced = readFile(out);
        EXPECT_EQ(traced.find("frame 1\n") != std::string::npos, c.traced) << c.environment;
        if (c.script == &unloading) {
            // The host's thread was writing when the plugin's thread crashed;
            // it is stopped wherever it was, so the line it wrote last may be
            // cut or written twice: everything before it is kept.
            const std::string before =
                "frame 1\ncanvas SetPosition 0 1\nconsole hostile unloaded\n";
            EXPECT_NE(readFile(events).find(before), std::string::npos);
            EXPECT_NE(traced.find(before), std::string::npos);
        } else {
            EXPECT_EQ(readFile(events), traced) << c.environment;
        }
    }
}

// A call on a null handle reads zero, as it always did, and is a fault: the
// host would read through a null object. Said once per plugin, call and rule,
// and fails a --strict run.
TEST(ProgramPlugins, ACallOnANullHandleIsAFault) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript("null.sim", "game on\ncars 1\nframe 3\n");
    setenv("HOSTILE_PLUGIN", "null", 1);
    const Outcome strict = runProgram("--plugin " + hostile + " --strict --trace " + steps);
    unsetenv("HOSTILE_PLUGIN");
    EXPECT_EQ(strict.status, 3) << strict.err;
    for (const char* said :
         {"getIntValue on a null variable", "HasFlip on a null car", "FillBox on a null canvas"}) {
        const std::string line = std::string("console plugin Hostile: ") + said +
                                 " in its drawable: the host would read through a null object\n";
        const std::size_t at = strict.out.find(line);
        EXPECT_NE(at, std::string::npos) << said << "\n" << strict.out;
        EXPECT_EQ(strict.out.find(line, at + 1), std::string::npos) << said; // once
    }
    EXPECT_THAT(strict.err, HasSubstr("getIntValue on a null variable"));
}

// A canvas call that makes no sense on any canvas is a fault of the plugin's,
// said once per call and rule, and not done; one far coordinate is not.
TEST(ProgramPlugins, DrawingThatMakesNoSenseIsAFault) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript("senseless.sim", "game on\ncars 1\nframe 3\n");
    setenv("HOSTILE_PLUGIN", "senseless", 1);
    const Outcome strict = runProgram("--plugin " + hostile + " --strict --trace " + steps);
    unsetenv("HOSTILE_PLUGIN");
    EXPECT_EQ(strict.status, 3) << strict;
    const char* const said[] = {
        "gave the canvas a colour channel that is not a finite number in its drawable: the "
        "colour is not changed",
        "gave the canvas a text scale that is not a finite number in its drawable: it reads zero",
        "set the canvas position far outside any canvas (beyond 65,536 pixels both ways) in its "
        "drawable: the position is not changed",
        "drew a box larger than any canvas (beyond 65,536 pixels both ways) in its drawable: "
        "nothing is drawn",
    };
    for (const char* rule : said) {
        const std::string line = std::string("console plugin Hostile: ") + rule + "\n";
        const std::size_t at = strict.out.find(line);
        EXPECT_NE(at, std::string::npos) << rule << "\n" << strict.out;
        EXPECT_EQ(strict.out.find(line, at + 1), std::string::npos) << rule; // once
    }
    // The far position of one coordinate is taken and its box drawn.
    EXPECT_THAT(strict.out, HasSubstr("canvas SetPosition 90000 10\ncanvas FillBox -89000 5\n"));
    EXPECT_THAT(strict.out, Not(HasSubstr("90000 10 in its")));
}

// A page of many vertices (a plot of 16,400 lines) draws: the host renders
// a list in parts past 65,536 vertices, as a real host's renderer does.
TEST(ProgramPlugins, APageOfManyVerticesDraws) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const auto shot = scratchFile("plot.png");
    const std::string steps = scratchScript("plot.sim", "settings open\nframe 3\nscreenshot " +
                                                            shot.string() + "\nframe\n");
    setenv("HOSTILE_PLUGIN", "plot", 1);
    const Outcome drawn = runProgram("--plugin " + hostile + " --strict --trace " + steps);
    unsetenv("HOSTILE_PLUGIN");
    EXPECT_EQ(drawn.status, 0) << drawn;
    EXPECT_THAT(drawn.out, testing::HasSubstr("console wrote " + shot.string())) << drawn;
    EXPECT_GT(std::filesystem::file_size(shot), 0U);
}

// A window of the page's own, beside the page the host gives it, is a
// fault: shown, and said, never passed in silence; a strict run fails, and
// so does the validator's load.
TEST(ProgramPlugins, AWindowOfThePagesOwnIsAFault) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps =
        scratchScript("own-window.sim", "settings open\nframe 3\nsettings close\nframe\n");
    struct Case {
        const char* mode;
        const char* window;
    };
    for (const Case& c : {Case{"ownWindow", "Hostile tools"}, Case{"demo", "Dear ImGui Demo"},
                          Case{"ownWindowUntitled", "##tools"}}) {
        SCOPED_TRACE(c.mode);
        setenv("HOSTILE_PLUGIN", c.mode, 1);
        const Outcome strict = runProgram("--plugin " + hostile + " --strict --trace " + steps);
        const Outcome validated =
            runProgram("--validate " + hostile +
                           " --strictness 1 --seed 1 --disable games,long-play "
                           "--validate-out " +
                           (scratchFolder() / c.mode).string(),
                       {}, /*noConfig=*/false);
        unsetenv("HOSTILE_PLUGIN");
        EXPECT_EQ(strict.status, 3) << strict;
        const std::string line =
            std::string("console plugin Hostile: opened a window of its own, \"") + c.window +
            "\", in its settings page: the host shows a plugin's "
            "settings in its page alone, and no test reaches the "
            "window\n";
        const std::size_t at = strict.out.find(line);
        EXPECT_NE(at, std::string::npos) << strict.out;
        EXPECT_EQ(strict.out.find(line, at + 1), std::string::npos); // once
        EXPECT_EQ(validated.status, 1) << validated;
        EXPECT_THAT(validated.out,
                    HasSubstr(std::string("FAIL load: a plugin faulted (--strict): plugin Hostile: "
                                          "opened a window of its own, \"") +
                              c.window + "\", in its settings page"));
    }
    // A page that keeps to its page is no fault.
    const Outcome kept = runProgram("--plugin " + hostile + " --strict --trace " + steps);
    EXPECT_EQ(kept.status, 0) << kept;
}

// After a page's crash the host says what its own context shows: a page
// whose Dear ImGui drew nothing into it and read through a null pointer has
// no context; one that drew into it took it, and is not told to.
TEST(ProgramPlugins, APageCrashIsExplainedByWhatTheHostsContextShows) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript(
        "page-crash.sim", "game on\ncars 1\nframe\nhostile_value 1\nsettings open\nframe\n");
    const auto err = scratchFile("page-crash.err");
    struct Case {
        const char* environment;
        const char* hint; // empty for none
    };
    const Case cases[] = {
        {"HOSTILE_PLUGIN=nocontext",
         "(the page had drawn nothing into the host's context and touched address 0x"},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=page HOSTILE_SIGNAL=SEGV",
         "(the page's Dear ImGui had drawn into the host's context: it took it)\n"},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=page HOSTILE_SIGNAL=ABRT",
         "(the page's Dear ImGui had drawn into the host's context: it took it; the abort's"},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=drawable HOSTILE_SIGNAL=SEGV", ""},
    };
    for (const Case& c : cases) {
        skyvane::test::shell(std::string(c.environment) + " " + skyvane::test::programPath() +
                             " --no-config --plugin " + hostile + " --trace " + steps +
                             " > /dev/null 2> " + err.string());
        const std::string said = readFile(err);
        if (*c.hint == '\0') {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        } else {
            EXPECT_THAT(said, HasSubstr(c.hint)) << c.environment;
        }
        EXPECT_EQ(said.find("AttachGuiContext") != std::string::npos,
                  std::string_view(c.environment) == "HOSTILE_PLUGIN=nocontext")
            << said;
    }
}

// A call into a plugin that never returns ends the run: after
// --callback-timeout with status 124, or a second after a stop signal with
// 128 + the signal; the plugin and the call named, every output kept, the
// recording with the line that hung.
TEST(ProgramPlugins, AHungCallbackEndsTheRunWithEveryOutputKept) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps =
        scratchScript("hang.sim", "game on\ncars 1\nframe\nhostile_value 1\nframe\n");
    const auto out = scratchFile("hang.out");
    const auto err = scratchFile("hang.err");
    const auto events = scratchFile("hang.events");
    const auto record = scratchFile("hang.record");
    const auto hung = scratchFile("hang.began");
    const std::string run = "HOSTILE_PLUGIN=hang HOSTILE_HUNG=" + hung.string() + " " +
                            skyvane::test::programPath() + " --no-config --plugin " + hostile +
                            " --trace " + steps + " --events " + events.string() + " --record " +
                            record.string();
    // The outer timeout only keeps a failing test from hanging the suite.
    struct Case {
        std::string command;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {run + " --callback-timeout 0.5", 124,
         "tessary-sim: plugin Hostile hung in its drawable: no return in 0.5 s\n"},
        {"(" + run + " & until [ -e " + hung.string() +
             " ]; do sleep 0.05; done; kill -TERM $!; wait $!)",
         128 + SIGTERM,
         "tessary-sim: plugin Hostile hung in its drawable: no return 1 s after SIGTERM\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(hung);
        EXPECT_EQ(skyvane::test::shell("timeout -s KILL 600 sh -c '" + c.command + "' > " +
                                       out.string() + " 2> " + err.string()),
                  c.status);
        EXPECT_EQ(readFile(err), c.said);
        EXPECT_THAT(readFile(out),
                    testing::EndsWith("cvar hostile_value \"0\" -> \"1\"\nframe 2\n"));
        EXPECT_EQ(readFile(events), readFile(out));
        EXPECT_THAT(readFile(record), testing::EndsWith("hostile_value 1\nframe\n"));
    }
}

// The library's own code outside every call (its globals' constructors and
// destructors, what it gives atexit) is watched as a call is: a hang there
// ends in the timeout, named, with every output kept; a stop signal ends it
// a second later.
TEST(ProgramPlugins, AHangAsTheLibraryOpensOrClosesEndsInTheTimeout) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string script = scratchScript("five-frames.sim", "game on\ncars 1\nframe 5\n");
    const auto events = scratchFile("library-hang.events");
    struct Case {
        const char* where;
        const char* said;
        bool framesRan; // the hang comes after the frames, at the close
    };
    const Case cases[] = {
        {"constructor", "hung while its library was opened: no return in 1 s", false},
        {"getPlugin", "plugin Hostile hung in its getPlugin: no return in 1 s", false},
        {"destructor", "plugin Hostile hung while its library was closed: no return in 1 s", true},
        {"atexit", "plugin Hostile hung while its library was closed: no return in 1 s", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The outer timeout only keeps a failing test from hanging the suite.
        const Outcome run = skyvane::test::runCommand(
            std::string("HOSTILE_PLUGIN=crash HOSTILE_SIGNAL=HANG HOSTILE_CRASH=") + c.where +
            " timeout -s KILL 60 " + skyvane::test::programPath() +
            " --no-config --callback-timeout 1 --plugin " + hostile + " --events " +
            events.string() + " --trace " + script);
        EXPECT_EQ(run.status, 124) << run;
        EXPECT_THAT(run.err, HasSubstr(c.said)) << run;
        if (c.framesRan) {
            EXPECT_THAT(run.out, HasSubstr("\nframe 5\n")) << run;
            EXPECT_EQ(readFile(events), run.out);
        }
    }
    const auto hung = scratchFile("library-hang.began");
    const Outcome stopped = skyvane::test::runCommand(
        "HOSTILE_PLUGIN=crash HOSTILE_SIGNAL=HANG HOSTILE_CRASH=constructor HOSTILE_HUNG=" +
        hung.string() + " timeout -s KILL 600 sh -c '" + skyvane::test::programPath() +
        " --no-config --plugin " + hostile + " --trace " + script + " & until [ -e " +
        hung.string() + " ]; do sleep 0.05; done; kill -TERM $!; wait $!'");
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped;
    EXPECT_THAT(stopped.err,
                HasSubstr("hung while its library was opened: no return 1 s after SIGTERM"))
        << stopped;
}

// --check-plugin watches the calls it makes: a library that never finishes
// loading, or whose getPlugin never returns, ends the check in its timeout.
TEST(ProgramPlugins, CheckPluginEndsAHangInItsTimeout) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    for (const std::string where : {"constructor", "getPlugin"}) {
        SCOPED_TRACE(where);
        const Outcome check = skyvane::test::runCommand(
            "HOSTILE_PLUGIN=crash HOSTILE_SIGNAL=HANG HOSTILE_CRASH=" + where +
            " timeout -s KILL 60 " + skyvane::test::programPath() + " --check-plugin " + hostile +
            " --callback-timeout 1");
        EXPECT_EQ(check.status, 124) << check;
        EXPECT_THAT(check.err, HasSubstr("no return in 1 s")) << check;
    }
}

// --check-plugin runs the plugin's constructors and destructors as a load
// does: a crash there is named, what the check wrote so far kept.
TEST(ProgramPlugins, CheckPluginNamesACrashInTheLibrarysConstructorsOrDestructors) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const auto out = scratchFile("check-globals.out");
    const auto err = scratchFile("check-globals.err");
    for (const std::string where : {"constructor", "destructor"}) {
        EXPECT_EQ(
            skyvane::test::shell("HOSTILE_PLUGIN=crash HOSTILE_SIGNAL=SEGV HOSTILE_CRASH=" + where +
                                 " " + skyvane::test::programPath() + " --check-plugin " + hostile +
                                 " > " + out.string() + " 2> " + err.string()),
            128 + SIGSEGV);
        EXPECT_THAT(readFile(err), HasSubstr("crashed in its " + where + "s, as its library "))
            << readFile(err);
    }
    EXPECT_THAT(readFile(out), HasSubstr("the library keeps the contract"));
}
#endif

TEST(ProgramPlugins, ControlCharactersOfAPluginsNamesAreNeverWrittenAsTheyAre) {
    const std::string odd = SKYVANE_ODD_NAMES_PATH;
    const std::string steps = scratchScript("odd.sim", "plugin list\ngame on\ncars 1\nframe\n");
    const std::vector<Outcome> outcomes{
        runProgram("--plugin " + odd + " --plugin " + kSkyvane + " --trace " + steps),
        runProgram("--check-plugin " + odd, {}, false),
    };
    const auto raw = [](const std::string& text) {
        return std::find_if(text.begin(), text.end(), [](char c) {
                   const auto byte = static_cast<unsigned char>(c);
                   return c != '\n' && (byte < 0x20 || byte == 0x7F);
               }) != text.end();
    };
    for (const Outcome& outcome : outcomes) {
        EXPECT_FALSE(raw(outcome.out)) << outcome.out;
        EXPECT_FALSE(raw(outcome.err)) << outcome.err;
    }
    EXPECT_EQ(outcomes[0].status, 0) << outcomes[0].err;
    EXPECT_THAT(outcomes[0].out, HasSubstr("Odd\\x1B[31mName\\x07"));
    EXPECT_THAT(outcomes[0].out, HasSubstr("Odd\\x0Ddisplay\\x7F"));
    EXPECT_THAT(outcomes[0].out, HasSubstr("1.0\\n2"));
    EXPECT_THAT(outcomes[1].out, HasSubstr("class name \"Odd\\x1B[31mName\\x07\"\n"));
    EXPECT_THAT(outcomes[1].out, HasSubstr("version \"1.0\\n2\"\n"));
}

// --check-plugin makes the object as a load does, under the guard: a throw in
// getPlugin is reported, a crash named as in any run, the report so far kept.
TEST(ProgramPlugins, CheckPluginNamesAThrowOrACrashInGetPlugin) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const auto out = scratchFile("check.out");
    const auto err = scratchFile("check.err");
    const auto check = [&](const std::string& environment) {
        return skyvane::test::shell(environment + " " + skyvane::test::programPath() +
                                    " --check-plugin " + hostile + " > " + out.string() + " 2> " +
                                    err.string());
    };
    EXPECT_EQ(check("HOSTILE_PLUGIN=getPlugin"), 1);
    EXPECT_THAT(readFile(out), HasSubstr("plugin object: getPlugin threw: getPlugin boom\n"));
    EXPECT_EQ(check("HOSTILE_PLUGIN=crash HOSTILE_CRASH=getPlugin HOSTILE_SIGNAL=SEGV"),
              128 + SIGSEGV);
    EXPECT_EQ(readFile(err), "tessary-sim: plugin Hostile crashed in its getPlugin: SIGSEGV\n");
    EXPECT_THAT(readFile(out), HasSubstr("takes from the host: its SDK's classes only\n"));
}

// A canvas kept past the drawable call it was passed to, drawn on from a
// value-change handler: a fault named once, nothing drawn, status 3 under
// --strict.
TEST(ProgramPlugins, ACanvasUsedOutsideItsDrawableCallIsAFault) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript(
        "kept-canvas.sim", "game on\ncars 1\nframe\nhostile_value 2\nhostile_value 3\n");
    const auto out = scratchFile("kept-canvas.out");
    const auto err = scratchFile("kept-canvas.err");
    const auto run = [&](const std::string& options) {
        return skyvane::test::shell("HOSTILE_PLUGIN=keepcanvas " + skyvane::test::programPath() +
                                    " --no-config --plugin " + hostile + " --trace " + steps + " " +
                                    options + " > " + out.string() + " 2> " + err.string());
    };
    EXPECT_EQ(run(""), 0) << readFile(err);
    const std::string trace = readFile(out);
    const std::string fault =
        "console plugin Hostile: used a canvas outside the drawable call it "
        "was passed to in its value-change handler of hostile_value: the host "
        "would crash\n";
    EXPECT_THAT(trace, HasSubstr(fault));
    EXPECT_EQ(trace.find(fault), trace.rfind(fault)) << "said once";
    EXPECT_THAT(trace, Not(HasSubstr("FillBox")));
    EXPECT_EQ(run("--strict"), 3);
    EXPECT_THAT(readFile(err), HasSubstr("a plugin faulted (--strict): plugin Hostile: used a "
                                         "canvas outside the drawable call"));
}

// A plugin's own thread calling the host: said once per plugin and call on
// the host's thread, nothing of it done (its lines would make the trace
// differ run to run), status 3 under --strict.
TEST(ProgramPlugins, ACallIntoTheHostFromAPluginsOwnThreadIsAFault) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = scratchScript("thread.sim", "game on\ncars 1\nframe\n");
    const auto out = scratchFile("thread.out");
    const auto err = scratchFile("thread.err");
    const auto run = [&](const std::string& options) {
        return skyvane::test::shell("HOSTILE_PLUGIN=thread " + skyvane::test::programPath() +
                                    " --no-config --plugin " + hostile + " --trace " + steps + " " +
                                    options + " > " + out.string() + " 2> " + err.string());
    };
    EXPECT_EQ(run(""), 0) << readFile(err);
    const std::string trace = readFile(out);
    EXPECT_THAT(trace, HasSubstr("console plugin Hostile: called the host (log) from a thread of "
                                 "its own: the host would crash\n"));
    EXPECT_THAT(trace, HasSubstr("console plugin Hostile: called the host (setValue) from a "
                                 "thread of its own: the host would crash\n"));
    // The canvas knows no owner; the one plugin loaded is named all the same.
    EXPECT_THAT(trace, HasSubstr("console plugin Hostile: called the host (the canvas) from a "
                                 "thread of its own: the host would crash\n"));
    EXPECT_THAT(trace, Not(HasSubstr("FillBox")));
    EXPECT_THAT(trace, Not(HasSubstr("from a thread\n")));
    EXPECT_THAT(trace, Not(HasSubstr("\"5\"")));
    EXPECT_EQ(run("--strict"), 3);
}

// The descriptor's reserved fields are the contract's to give a meaning
// later: a library that sets them is refused at load, and the check says so.
TEST(ProgramPlugins, ADescriptorWithItsReservedFieldsSetIsRefused) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string said = "its descriptor's reserved fields hold 1 and 2: the contract keeps "
                             "them zero";
    const Outcome load = skyvane::test::runCommand(
        "HOSTILE_PLUGIN=reserved " + skyvane::test::programPath() + " --no-config --plugin " +
        hostile + " --trace " + scratchScript("reserved.sim", "frame\n"));
    EXPECT_EQ(load.status, 1) << load;
    EXPECT_THAT(load.err, HasSubstr("cannot load plugin " + hostile + ": " + said)) << load;
    const Outcome check = skyvane::test::runCommand(
        "HOSTILE_PLUGIN=reserved " + skyvane::test::programPath() + " --check-plugin " + hostile);
    EXPECT_EQ(check.status, 1) << check;
    EXPECT_THAT(check.out + check.err, HasSubstr(said)) << check;
}

// Reads race the host's thread as writes do: a plugin's thread that reads a
// variable and the game state is said and fails a strict run.
TEST(ProgramPlugins, AReadOfTheHostFromAPluginsOwnThreadIsAFault) {
    const std::string steps = scratchScript("read-thread.sim", "game on\ncars 1\nframe\n");
    const Outcome run = skyvane::test::runCommand(
        "HOSTILE_PLUGIN=readThread " + skyvane::test::programPath() + " --no-config --strict " +
        "--plugin " + std::string(SKYVANE_HOSTILE_PATH) + " --trace " + steps);
    EXPECT_EQ(run.status, 3) << run;
    for (const char* call : {"getCvar", "IsInGame"}) {
        EXPECT_THAT(run.out, HasSubstr(std::string("console plugin Hostile: called the host (") +
                                       call + ") from a thread of its own"))
            << run;
    }
}

// Lines that run frames, or load and unload plugins, from inside a call into
// a plugin (its onLoad) are refused and are a fault of the plugin's.
TEST(ProgramPlugins, ALineThatRunsFramesInsideACallIntoAPluginIsAFault) {
    const std::string steps = scratchScript("in-call.sim", "game on\ncars 1\nframe 3\n");
    for (const std::string line : {"frame 2", "plugin reload"}) {
        SCOPED_TRACE(line);
        const Outcome run = skyvane::test::runCommand(
            "HOSTILE_PLUGIN=loadLine HOSTILE_LINE='" + line + "' " + skyvane::test::programPath() +
            " --no-config --strict --plugin " + std::string(SKYVANE_HOSTILE_PATH) + " --trace " +
            steps);
        EXPECT_EQ(run.status, 3) << run;
        EXPECT_THAT(run.out, HasSubstr("not while the host is calling a plugin")) << run;
        EXPECT_THAT(run.err, HasSubstr("a plugin faulted (--strict): plugin Hostile: ran the "
                                       "console line"))
            << run;
        // The drawable was never called inside onLoad: the first frame is the script's.
        EXPECT_LT(run.out.find("command " + line), run.out.find("frame 1")) << run;
    }
}

// A library whose symbol table names no table of names: refused before the
// loader reads it, with the reason --check-plugin gives for the same file.
TEST(ProgramPlugins, ABrokenSymbolTableIsRefusedAtLoadAsByTheCheck) {
    std::string bytes = readFile(SKYVANE_METER_PATH);
    const auto read = [&](std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes.data() + at, size);
        return value;
    };
    const std::uint64_t sections = read(0x28, 8);
    const std::uint64_t count = read(0x3C, 2);
    bool patched = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t header = sections + i * 64;
        if (read(header + 4, 4) == 11) {          // the dynamic symbol table
            const std::uint32_t nowhere = 0xFFFF; // its names' section
            std::memcpy(bytes.data() + header + 0x28, &nowhere, sizeof nowhere);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    const auto broken = scratchFile("libbroken.so");
    writeFile(broken, bytes);
    const std::string reason = "its symbol tables are broken: the dynamic symbol table";
    const Outcome check = runProgram("--check-plugin " + broken.string(), {}, false);
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.err, HasSubstr(reason));
    const Outcome load =
        runProgram("--plugin " + broken.string() + " --trace " + scratchScript("b.sim", "frame\n"));
    EXPECT_EQ(load.status, 1);
    EXPECT_THAT(load.err, HasSubstr("not a plugin: " + broken.string() + " (" + reason + ")"));
}

// A plugin with its own Dear ImGui built with default visibility shows the
// host its Dear ImGui: refused at load with the reason, said by the check.
TEST(ProgramPlugins, APluginThatShowsItsDearImGuiIsRefusedAtLoad) {
    const std::string shown = SKYVANE_IMGUI_SHOWN_PATH;
    const Outcome load =
        runProgram("--plugin " + shown + " --trace " + scratchScript("shown.sim", "frame\n"));
    EXPECT_EQ(load.status, 1);
    EXPECT_THAT(load.err, HasSubstr("cannot load plugin " + shown +
                                    ": it shows the host Dear "
                                    "ImGui's symbols ("));
    EXPECT_THAT(load.err, HasSubstr("build it with hidden visibility"));
    const Outcome check = runProgram("--check-plugin " + shown, {}, false);
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr(": its Dear ImGui calls would reach the host's copy\n"));
}

// --keep-plugins-mapped: a plugin loaded from its own file, never closed, so
// that a leak the sanitizers find at the end names the plugin's function.
TEST(ProgramPlugins, KeptMappedAPluginsLeakIsNamedAtTheEnd) {
    const std::string faulty = SKYVANE_FAULTY_PATH;
    const std::string script =
        skyvane::test::scratchScript("kept.sim", "frame\nplugin reload\nframe\n");
    const skyvane::test::Outcome kept = skyvane::test::runProgram(
        "--keep-plugins-mapped --plugin " + faulty + " --trace " + script);
#if defined(__SANITIZE_ADDRESS__)
    const skyvane::test::PlantedFault fault("leak");
    const skyvane::test::Outcome leaking = skyvane::test::runProgram(
        "--keep-plugins-mapped --plugin " + faulty + " --trace " + script);
    EXPECT_NE(leaking.status, 0);
    EXPECT_THAT(leaking.err, testing::ContainsRegex("in onLoad [^\n]*faulty_plugin.cpp:[0-9]+"));
    const skyvane::test::Outcome copied =
        skyvane::test::runProgram("--plugin " + faulty + " --trace " + script);
    EXPECT_NE(copied.status, 0);
    EXPECT_THAT(copied.err, testing::HasSubstr("<unknown module>"));
    EXPECT_THAT(copied.err, testing::Not(testing::HasSubstr("faulty_plugin.cpp")));
#endif
    // Loaded from the file itself, which stays where it is, reloaded in place.
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_THAT(kept.out, testing::HasSubstr("frame 2"));
    EXPECT_TRUE(std::filesystem::exists(faulty));
    const skyvane::test::Outcome watched = skyvane::test::runProgram(
        "--keep-plugins-mapped --watch --plugin " + faulty + " --trace " + script);
    EXPECT_EQ(watched.status, 2);
}
