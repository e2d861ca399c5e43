// tessary-sim --validate, run as a plugin developer runs it: plugins that
// keep the contract pass the whole catalogue; a plugin with one fault that no
// obvious script meets fails the test that meets it, with a shrunk script
// whose replay fails the same way; the reports, the seed and the options.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::PlantedFault;
using skyvane::test::programPath;
using skyvane::test::readFile;
using skyvane::test::runProgram;
using skyvane::test::scratchFolder;
using skyvane::test::scriptLines;
using skyvane::test::shell;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// These paths are compiled in as macros and go unquoted into command lines, so a path with a blank
// in it would be split into two arguments.
const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kMeter = SKYVANE_METER_PATH;
const std::string kFaulty = SKYVANE_FAULTY_PATH;
const std::string kSwapped = SKYVANE_SWAPPED_PATH;
const std::string kHostile = SKYVANE_HOSTILE_PATH;
const std::string kOddNames = SKYVANE_ODD_NAMES_PATH;

// The arguments follow --validate directly, so they have to begin with the library's path; the
// options come after it.
Outcome validate(const std::string& arguments) {
    return runProgram("--validate " + arguments, {}, /*noConfig=*/false);
}

// The catalogue's tests that a level runs, as --strictness-help lists them.
std::size_t testsUpTo(int level) {
    const Outcome help = runProgram("--strictness-help", {}, /*noConfig=*/false);
    const std::regex row(R"(^  ([a-z][a-z0-9-]*) +([0-9]+)  )");
    std::size_t count = 0;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, row) && std::stoi(found[2]) <= level) {
            ++count;
        }
    }
    EXPECT_GT(count, 0U) << help;
    return count;
}

// The text as a regular expression matches it, character for character.
std::string regexEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The arguments of the command a failure's "replay:" line gives, which
// names the program as it was run: by its path.
std::string replayOf(const std::string& out, const std::string& test) {
    const std::regex replay("FAIL " + test + ":[^\n]*\n(?:  [^\n]*\n)*?  replay: " +
                            regexEscaped(programPath()) + " ([^\n]*)");
    std::smatch found;
    if (!std::regex_search(out, found, replay)) {
        return {};
    }
    return found[1].str();
}

TEST(Validate, PluginsThatKeepTheContractPassAtStrictnessTen) {
    // Skyvane; the fixtures with no fault chosen; a second plugin with a page.
    for (const std::string& plugin : {kSkyvane, kFaulty, kHostile, kMeter}) {
        SCOPED_TRACE(plugin);
        // The plugin's file name goes into the folder and the report, so the four rounds do not
        // share files.
        const fs::path data = scratchFolder() / ("data-" + fs::path(plugin).stem().string());
        fs::create_directories(data);
        const fs::path report =
            scratchFolder() / ("report-" + fs::path(plugin).stem().string() + ".json");
        const Outcome run = validate(plugin + " --strictness 10 --seed 11 --data " + data.string() +
                                     " --report " + report.string());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr("at strictness 10, seed 11"));
        for (const char* test : {"contract", "load", "games", "variables", "canvases", "reload",
                                 "odd-values", "page-sizes", "page-items", "round-trip", "random-6",
                                 "determinism", "page-items-4k"}) {
            // The blank and bracket end the name. Without them "PASS page-items-4k (" would also
            // satisfy the search for page-items.
            EXPECT_THAT(run.out, HasSubstr(std::string("PASS ") + test + " (")) << test;
        }
        EXPECT_THAT(run.out, Not(HasSubstr("FAIL")));
        EXPECT_THAT(run.out, testing::ContainsRegex("[0-9]+ tests: [0-9]+ passed, 0 failed"));
        // No configuration written in the data folder the children were given.
        EXPECT_FALSE(fs::exists(data / "config.cfg"));
        // The two checks go together: some test is reported as passed, and none as failed.
        EXPECT_THAT(readFile(report), HasSubstr("\"status\": \"passed\""));
        EXPECT_THAT(readFile(report), Not(HasSubstr("\"status\": \"failed\"")));
    }
}

TEST(Validate, ACleanPluginPassesWithEveryCoreBusy) {
    // A spinning process a core, for the length of the run: the test of time
    // measures each call's own processor time, which the others do not take.
    const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
    std::vector<pid_t> spinners;
    for (unsigned i = 0; i < cores; ++i) {
        const pid_t spinner = ::fork();
        if (spinner == 0) {
            ::alarm(120); // never outlives a test that failed to end it
            for (;;) {
                asm volatile("");
            }
        }
        spinners.push_back(spinner);
    }
    const Outcome run = validate(kSkyvane + " --seed 3");
    for (const pid_t spinner : spinners) {
        ::kill(spinner, SIGKILL);
        ::waitpid(spinner, nullptr, 0);
    }
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_THAT(run.out, HasSubstr("PASS frame-time"));
}

TEST(Validate, SkyvaneIsSkippedBesideItselfAndAnotherPluginRunsBesideIt) {
    const Outcome self = validate(kSkyvane + " --strictness 5 --seed 2");
    // A skipped test does not count as a failure, so the status stays 0.
    EXPECT_EQ(self.status, 0) << self.out;
    EXPECT_THAT(self.out, HasSubstr("SKIP beside-skyvane: the plugin is Skyvane"));
    const Outcome other = validate(kMeter + " --strictness 5 --seed 2 --disable random");
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_THAT(other.out, HasSubstr("PASS beside-skyvane"));
    // A disabled test leaves no trace in the output, not even a SKIP line.
    EXPECT_THAT(other.out, Not(HasSubstr("random")));
}

// One planted fault each: the test that meets it at the default strictness,
// what it says, and how its replay ends.
struct Planted {
    // Handed to PlantedFault, and also part of the output folder's name, so it has to differ from
    // row to row.
    const char* fault;
    // Looked for in the FAIL line and used as the script's file name: "variables" gives
    // variables.sim.
    const char* test;
    // A plain substring of the validation's output. It has to be in the replay's error output too,
    // except in a row whose replay ends with 1.
    const char* said;
    // A crash gives 128 plus the signal's number, so SIGFPE, signal 8, gives 136 and SIGSEGV,
    // signal 11, gives 139. A hang gives 124, a fault caught under --strict 3, an expectation not
    // met 2, and differing traces 1.
    int replayStatus;
};

const Planted kPlanted[] = {
    {"limit", "variables", "plugin Faulty crashed in its drawable: SIGFPE", 128 + 8},
    {"word", "odd-values", "value-change handler of faulty_mode threw", 3},
    // Words of the program's own, written by the plugin, are no verdict.
    {"liar", "round-trip", "expect: faulty_level reads \"5\"", 2},
    {"button", "page-items", "plugin Faulty hung in its settings page", 124},
    // Dear ImGui's own check of the page's stacks.
    {"unpopped", "variables", "plugin Faulty crashed in its settings page: SIGABRT", 128 + 6},
    {"small", "canvases", "plugin Faulty crashed in its drawable: SIGSEGV", 128 + 11},
    {"nan", "canvases",
     "plugin Faulty: drew a box larger than any canvas (beyond 65,536 pixels both ways) in its "
     "drawable",
     3},
    {"hitch", "frame-time", "plugin Faulty: drawable took ", 3},
    {"late", "long-play", "plugin Faulty crashed in its drawable: SIGSEGV", 128 + 11},
    {"nullcar", "load", "HasFlip on a null car in its drawable", 3},
    {"random", "determinism", "two runs of one script give different traces", 1},
    {"overwrite", "round-trip", "expect: faulty_level reads \"5\"", 2},
};

TEST(Validate, EachPlantedFaultFailsItsTestWithAShrunkScriptThatReplaysIt) {
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.fault);
        const PlantedFault fault(planted.fault);
        const fs::path out = scratchFolder() / (std::string("out-") + planted.fault);
        const Outcome run =
            validate(kFaulty + " --seed 5 --callback-timeout 1 --validate-out " + out.string());
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr(std::string("FAIL ") + planted.test + ": "));
        EXPECT_THAT(run.out, HasSubstr(planted.said));
        // Each test runs in a process of its own: one test's crash or hang
        // loses none of the others.
        EXPECT_THAT(run.out, HasSubstr("PASS contract"));
        EXPECT_THAT(run.out, testing::ContainsRegex(std::to_string(testsUpTo(5)) +
                                                    " tests: [0-9]+ passed, [1-9] failed"));

        const fs::path script = out / (std::string(planted.test) + ".sim");
        const std::string text = readFile(script);
        EXPECT_THAT(text, HasSubstr(std::string("# tessary-sim --validate: test ") + planted.test +
                                    ", seed 5"));
        EXPECT_THAT(text, HasSubstr("# failed: "));
        // Shrunk: a few lines of the tens or hundreds the test ran.
        const std::vector<std::string> lines = scriptLines(script);
        EXPECT_GE(lines.size(), 1U);
        EXPECT_LE(lines.size(), 4U) << text;

        const std::string replay = replayOf(run.out, planted.test);
        ASSERT_FALSE(replay.empty()) << run.out;
        EXPECT_THAT(replay, HasSubstr("--strict --callback-timeout 1 "));
        EXPECT_THAT(replay, HasSubstr(" --trace " + script.string()));
        const Outcome again = runProgram(replay, {}, /*noConfig=*/false);
        EXPECT_EQ(again.status, planted.replayStatus) << again.err;
        // The line as printed, run by a shell whose PATH has no tessary-sim.
        const Outcome asPrinted =
            skyvane::test::runCommand("cd / && PATH=/usr/bin:/bin " + programPath() + " " + replay);
        EXPECT_EQ(asPrinted.status, planted.replayStatus) << asPrinted;
        if (planted.replayStatus != 1) {
            EXPECT_THAT(again.err, HasSubstr(planted.said));
        } else {
            EXPECT_THAT(again.out + again.err, HasSubstr("differ"));
        }

        // No line of the shrunk script can go while the failure stays (the
        // round trip's reload, what it checks, stays whatever).
        for (std::size_t drop = 0; drop < lines.size() && lines.size() > 1; ++drop) {
            if (lines[drop].rfind("plugin reload", 0) == 0) {
                continue;
            }
            // Nor the value an `expect` after the reload reads back: without
            // it the expect fails on any plugin.
            if (lines[drop].rfind("try ", 0) == 0) {
                const std::string name = lines[drop].substr(4, lines[drop].find(' ', 4) - 4);
                if (std::find(lines.begin(), lines.end(),
                              "expect " + name + lines[drop].substr(4 + name.size())) !=
                    lines.end()) {
                    continue;
                }
            }
            std::string fewer;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                fewer += i == drop ? "" : lines[i] + "\n";
            }
            const fs::path shorter = out / "shorter.sim";
            skyvane::test::writeFile(shorter, fewer);
            std::string command = replay;
            for (std::size_t at = command.find(script.string()); at != std::string::npos;
                 at = command.find(script.string(), at + shorter.string().size())) {
                command.replace(at, script.string().size(), shorter.string());
            }
            const Outcome without = runProgram(command, {}, /*noConfig=*/false);
            const bool same =
                without.status == planted.replayStatus &&
                (planted.replayStatus == 1 || without.err.find(planted.said) != std::string::npos);
            EXPECT_FALSE(same) << "line " << drop + 1 << " could go: " << lines[drop];
        }
        // And it passes on the plugin without its fault: the script is the
        // fault's, not a failure of any plugin's.
        const PlantedFault mended("none");
        const Outcome clean = runProgram(replay, {}, /*noConfig=*/false);
        EXPECT_EQ(clean.status, 0) << clean;
    }
}

TEST(Validate, ALibraryThatCannotLoadFailsTheContractAndTheLoadAndRunsNothingElse) {
    const fs::path out = scratchFolder() / "swapped";
    const Outcome run = validate(kSwapped + " --seed 1 --validate-out " + out.string());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr("FAIL contract: the library breaks the host's contract\n"
                                   "  | plugin library "));
    EXPECT_THAT(run.out, HasSubstr("  replay: " + programPath() + " --check-plugin " + kSwapped));
    EXPECT_THAT(run.out,
                HasSubstr("FAIL load: cannot load plugin " + kSwapped + ": its plugin object"));
    EXPECT_THAT(run.out, HasSubstr("SKIP games: not run: the plugin does not load on its own "
                                   "(see load)"));
    const std::size_t all = testsUpTo(5);
    EXPECT_THAT(run.out,
                HasSubstr(fmt::format("{} tests: 0 passed, 2 failed, {} skipped", all, all - 2)));
    EXPECT_EQ(scriptLines(out / "load.sim"), std::vector<std::string>{"frame"});
    // The report names the library where the plugin gave no name.
    const fs::path xml = scratchFolder() / "swapped.xml";
    const Outcome reported = validate(kSwapped + " --seed 1 --validate-out " + out.string() +
                                      " --report " + xml.string());
    EXPECT_EQ(reported.status, 1) << reported;
    EXPECT_THAT(readFile(xml), HasSubstr("<testsuite name=\"validate " +
                                         fs::path(kSwapped).stem().string() + "\" tests="));
}

TEST(Validate, APluginWhoseNameCannotBeTypedIsNotRunBesideSkyvane) {
    const Outcome run = validate(kOddNames + " --seed 1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out,
                HasSubstr("SKIP beside-skyvane: the plugin's name cannot be typed at the console"));
}

TEST(Validate, TheSameSeedRunsTheSameTestsAndFailsTheSameWay) {
    const PlantedFault fault("limit");
    std::vector<std::string> scripts[2];
    std::vector<std::string> verdicts[2];
    for (int run = 0; run < 2; ++run) {
        // Each run has a folder of its own, so the second cannot be compared with scripts left by
        // the first.
        const fs::path out = scratchFolder() / ("seeded-" + std::to_string(run));
        const Outcome validated =
            validate(kFaulty +
                     " --strictness 7 --seed 99 --disable variables,odd-values,page-items,"
                     "page-items-small --validate-out " +
                     out.string());
        EXPECT_EQ(validated.status, 1);
        for (const char* random : {"random-1.sim", "random-2.sim", "random-3.sim"}) {
            // The lines of the three scripts are joined in a fixed order, so a difference in any
            // of them shows in one comparison. The comments are left out of it.
            for (const std::string& line : scriptLines(out / random)) {
                scripts[run].push_back(line);
            }
        }
        // The verdicts, without their times.
        std::istringstream text(validated.out);
        for (std::string line; std::getline(text, line);) {
            if (line.rfind("PASS ", 0) == 0 || line.rfind("FAIL ", 0) == 0) {
                // The line is cut at the first " (", so "PASS load (" and what follows becomes
                // "PASS load". A line without it stays whole, since substr takes npos as the end.
                // A message with a bracket of its own is cut there in both runs alike.
                verdicts[run].push_back(line.substr(0, line.find(" (")));
            }
        }
    }
    // Two empty lists would be equal too, so this makes sure that there was something to compare.
    EXPECT_FALSE(scripts[0].empty());
    EXPECT_EQ(scripts[0], scripts[1]);
    EXPECT_EQ(verdicts[0], verdicts[1]);
    EXPECT_THAT(verdicts[0],
                testing::Contains("FAIL random-1: plugin Faulty crashed in its drawable: SIGFPE"));
}

TEST(Validate, RepeatRunsTheCatalogueAgainUnderNamesOfItsOwn) {
    const Outcome run = validate(kMeter + " --strictness 4 --seed 8 --repeat 2 --disable reload");
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* name :
         {"PASS load-run1 (", "PASS load-run2 (", "PASS random-run1 (", "PASS random-run2 ("}) {
        EXPECT_THAT(run.out, HasSubstr(name));
    }
    EXPECT_THAT(run.out, Not(HasSubstr("reload")));
    // Each test of level 4 but the one disabled, twice.
    const std::size_t runs = 2 * (testsUpTo(4) - 1);
    EXPECT_THAT(run.out, HasSubstr(fmt::format("{} tests: {} passed, 0 failed", runs, runs)));
}

TEST(Validate, ReportsAreJUnitXmlAndJson) {
    const PlantedFault fault("nullcar");
    const fs::path xml = scratchFolder() / "validate.xml";
    const fs::path json = scratchFolder() / "validate.json";
    const fs::path out = scratchFolder() / "reported";
    for (const fs::path& report : {xml, json}) {
        const Outcome run = validate(kFaulty + " --strictness 1 --seed 4 --validate-out " +
                                     out.string() + " --report " + report.string());
        EXPECT_EQ(run.status, 1) << run.out;
    }
    const std::string junit = readFile(xml);
    EXPECT_THAT(junit, HasSubstr("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_THAT(junit, HasSubstr("<testsuite name=\"validate Faulty\" tests=\"4\" failures=\"2\""));
    EXPECT_THAT(junit, HasSubstr("<testcase classname=\"validate.Faulty\" name=\"contract\""));
    EXPECT_THAT(junit, HasSubstr("<failure message=\"a plugin faulted (--strict): plugin Faulty: "
                                 "HasFlip on a null car in its drawable"));
    EXPECT_THAT(junit, HasSubstr("# tessary-sim --validate: test load, seed 4"));
    EXPECT_THAT(junit, HasSubstr("<property name=\"seed\" value=\"4\"/>"));
    // The failing run's own words on standard error, for a CI to show.
    EXPECT_THAT(junit, testing::ContainsRegex("</failure><system-err>[^<]*tessary-sim: a plugin "
                                              "faulted \\(--strict\\): plugin Faulty: HasFlip"));

    const std::string report = readFile(json);
    EXPECT_THAT(report, HasSubstr("{\"plugin\": \"Faulty\", "));
    EXPECT_THAT(report, HasSubstr("\"strictness\": 1, \"seed\": 4"));
    EXPECT_THAT(report, HasSubstr("{\"name\": \"contract\", \"status\": \"passed\""));
    EXPECT_THAT(report, HasSubstr("{\"name\": \"load\", \"status\": \"failed\""));
    EXPECT_THAT(
        report,
        HasSubstr(
            "\"script_text\": \"# tessary-sim --validate: test load, seed 4, strictness 1\\n"));
    EXPECT_THAT(report, HasSubstr("\"replay\": \"" + programPath() + " --plugin "));
    EXPECT_THAT(report, HasSubstr("\"stderr\": \"tessary-sim: a plugin faulted (--strict): "));
}

TEST(Validate, AStopSignalKillsTheTestRunningAndEndsTheRunInOrder) {
    // A copy of its own, so that its children are told from any other run's.
    const fs::path library = scratchFolder() / "stopped_plugin.so";
    // The copy's name is also what the pgrep at the end looks for. In that pattern [p] matches a
    // plain p, so it finds the children but not the shell whose own command line holds the
    // brackets.
    fs::copy_file(kFaulty, library, fs::copy_options::overwrite_existing);
    const fs::path report = scratchFolder() / "stopped.json";
    const PlantedFault fault("button"); // the page-items test hangs for the whole timeout
    const fs::path out = scratchFolder() / "stopped.out";
    const int status =
        shell("timeout --preserve-status -s TERM 3 " + programPath() + " --validate " +
              library.string() + " --seed 1 --callback-timeout 60 --report " + report.string() +
              " > " + out.string() + " 2>&1");
    EXPECT_EQ(status, 128 + 15);
    const std::string said = readFile(out);
    EXPECT_THAT(said, HasSubstr("tessary-sim: stopped by signal 15 before the tests were over"));
    EXPECT_THAT(said, testing::ContainsRegex("[0-9]+ tests: [0-9]+ passed, 0 failed"));
    // The test that was cut short gets no failure: the signal ended it, not the plugin.
    EXPECT_THAT(said, Not(HasSubstr("FAIL page-items")));
    // The report is written even though the run was stopped.
    EXPECT_THAT(readFile(report), HasSubstr("\"tests\": ["));
    // No child of the run is left running.
    EXPECT_NE(shell("pgrep -f 'stopped_[p]lugin' > /dev/null"), 0);
}

TEST(Validate, AValidatorKilledOutrightTakesItsChildWithIt) {
    // Killed as a CI's timeout kills it, while a test's child hangs: nothing
    // is there to kill the child, which must die with its parent.
    const fs::path library = scratchFolder() / "killed_plugin.so";
    fs::copy_file(kFaulty, library, fs::copy_options::overwrite_existing);
    const PlantedFault fault("button"); // the page-items test hangs for the whole timeout
    // Killed once it validates and a child of its runs (the validator and a
    // child both name the library).
    const fs::path out = scratchFolder() / "killed-validator.out";
    const int status = skyvane::test::signalledWhen(
        "exec " + programPath() + " --validate " + library.string() +
            " --seed 1 --callback-timeout 60 > " + out.string() + " 2>&1",
        SIGKILL, [&out] {
            return readFile(out).find("validating ") != std::string::npos &&
                   std::atoi(
                       skyvane::test::runCommand("pgrep -c -f 'killed_[p]lugin'").out.c_str()) >= 2;
        });
    EXPECT_EQ(status, 128 + SIGKILL) << readFile(out);
    EXPECT_THAT(readFile(out), HasSubstr("validating ")) << readFile(out);
    // The child goes at once; the system ends it a moment later. The limit
    // is far above that.
    bool gone = false;
    for (int tries = 0; tries < 600 && !gone; ++tries) {
        gone = shell("pgrep -f 'killed_[p]lugin' > /dev/null") != 0;
        if (!gone) {
            shell("sleep 0.1");
        }
    }
    EXPECT_TRUE(gone) << "a child of the killed validator still runs";
    shell("pkill -KILL -f 'killed_[p]lugin'");
}

// A child that ends by itself with no verdict (a plugin's exit(0) or
// _exit(0), where the status reads as a pass) fails its test.
TEST(Validate, AChildThatExitsInsideThePluginFailsItsTestNeverPasses) {
    struct Case {
        const char* where;
        const char* how;
        const char* said;
    };
    const Case cases[] = {
        {"onLoad", "QUICKEXIT", "FAIL load: the run ended with exit status 0 and no verdict"},
        {"drawable", "QUICKEXIT", "the run ended with exit status 0 and no verdict"},
        {"drawable", "EXIT", "plugin Hostile called exit(0) in its drawable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.how);
        ::setenv("HOSTILE_PLUGIN", "crash", 1);
        ::setenv("HOSTILE_CRASH", c.where, 1);
        ::setenv("HOSTILE_SIGNAL", c.how, 1);
        const Outcome validated =
            validate(kHostile + " --seed 1 --validate-out " +
                     (scratchFolder() / (std::string("exits-") + c.where + c.how)).string());
        ::unsetenv("HOSTILE_PLUGIN");
        ::unsetenv("HOSTILE_CRASH");
        ::unsetenv("HOSTILE_SIGNAL");
        EXPECT_EQ(validated.status, 1) << validated;
        EXPECT_THAT(validated.out, HasSubstr(c.said)) << validated;
        EXPECT_THAT(validated.out,
                    testing::ContainsRegex("tests: [0-9]+ passed, [1-9][0-9]* failed"))
            << validated;
    }
}

TEST(Validate, NothingAPluginStartsOutlivesTheValidation) {
    // A plugin whose onLoad starts a helper process that sleeps, in the
    // child's group or out of its session: none is left once the run is over.
    for (const std::string mode : {"fork", "forkAway"}) {
        SCOPED_TRACE(mode);
        const fs::path library = scratchFolder() / ("forking_" + mode + "_plugin.so");
        fs::copy_file(kHostile, library, fs::copy_options::overwrite_existing);
        const Outcome run = skyvane::test::runCommand(
            "HOSTILE_PLUGIN=" + mode + " " + programPath() + " --validate " + library.string() +
            " --strictness 1 --seed 1");
        EXPECT_EQ(run.status, 0) << run;
        const std::string marker = "'forking_" + mode + "_[p]lugin'";
        EXPECT_NE(shell("pgrep -f " + marker + " > /dev/null"), 0)
            << "a helper the plugin started outlived the validation";
        shell("pkill -KILL -f " + marker);
    }
}

TEST(Validate, APluginThatWritesMegabytesAFrameIsReadInBoundedMemory) {
    // 32 MiB a frame on standard output: the validator keeps the first and
    // last MiB of each run's, a digest of the rest, and says how much.
    const std::string determinismAlone =
        " --seed 1 --disable contract,load,games,long-play,variables,canvases,reload,odd-values,"
        "page-sizes,page-items,round-trip,random,frame-time,beside-skyvane --validate-out " +
        (scratchFolder() / "flood").string();
    const Outcome same =
        skyvane::test::runCommand("HOSTILE_PLUGIN=flood HOSTILE_FLOOD=32 " + programPath() +
                                  " --validate " + kHostile + determinismAlone);
    EXPECT_EQ(same.status, 0) << same;
    EXPECT_THAT(same.out,
                testing::ContainsRegex("PASS determinism \\([0-9.]+ s; its run wrote [0-9]{3}\\.0 "
                                       "MiB on standard output, of which the first and the last "
                                       "MiB were read\\)"))
        << same;
    // The validator and its children at their largest, each: far below the
    // hundreds of MiB each run wrote.
    struct rusage used {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &used), 0);
    EXPECT_LT(used.ru_maxrss, 200L * 1024) << "KiB at the most resident";
    // Two runs that differ only past what was kept still differ.
    const Outcome differ = skyvane::test::runCommand(
        "HOSTILE_PLUGIN=flood HOSTILE_FLOOD=4 HOSTILE_FLOOD_ENDS=random " + programPath() +
        " --validate " + kHostile + determinismAlone);
    EXPECT_EQ(differ.status, 1) << differ;
    EXPECT_THAT(differ.out, HasSubstr("FAIL determinism: two runs of one script give different "
                                      "traces ("))
        << differ;
    EXPECT_THAT(differ.out, HasSubstr("bytes): past the first 1048576 bytes kept of each"))
        << differ;
    // No stored trace for a replay to be held to: it was not kept whole.
    EXPECT_FALSE(fs::exists(scratchFolder() / "flood" / "determinism.trace"));
    // A long match at 8 MiB a frame passes --most-output 64 within a few
    // frames: the run is stopped, the test fails, the disk is spared.
    const Outcome flooded = skyvane::test::runCommand(
        "HOSTILE_PLUGIN=flood HOSTILE_FLOOD=8 " + programPath() + " --validate " + kHostile +
        " --most-output 64 --strictness 1 --seed 1 --disable contract,load,games --validate-out " +
        (scratchFolder() / "flooded").string());
    EXPECT_EQ(flooded.status, 1) << flooded;
    EXPECT_THAT(flooded.out, HasSubstr("FAIL long-play: the run wrote more than 64 MiB on its "
                                       "standard output or error (the plugin's own prints) and "
                                       "was stopped (--most-output)"))
        << flooded;
}

TEST(Validate, AFullTemporaryFolderStopsTheRunAndSaysNothingOfThePlugin) {
    // TMPDIR on a small file system of its own, full.
    const fs::path full = scratchFolder() / "full-tmp";
    fs::create_directories(full);
    const std::string inNamespace =
        "unshare --mount --fork sh -c 'mount -t tmpfs -o size=1m none " + full.string() +
        " && { dd if=/dev/zero of=" + full.string() + "/fill bs=64k 2> /dev/null; true; }";
    if (shell(inNamespace + "' 2> /dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace here for a small file system";
    }
    const Outcome run =
        skyvane::test::runCommand(inNamespace + " && TMPDIR=" + full.string() + " exec " +
                                  programPath() + " --validate " + kFaulty + " --seed 1'");
    EXPECT_EQ(run.status, 2) << run;
    EXPECT_THAT(run.err, HasSubstr("cannot write its scratch files in " + full.string() + ": "))
        << run;
    EXPECT_THAT(run.err, HasSubstr("No space left on device")) << run;
    EXPECT_THAT(run.out, Not(HasSubstr("FAIL"))) << run;
}

TEST(Validate, TextThatIsNotUtf8IsMendedInEveryReport) {
    // The plugin's class name and the message it throws are Latin-1, with
    // stray 0xFF and 0xFE bytes: a real XML and a real JSON reader take the
    // reports whole, the failing script reads as UTF-8, and the bytes that
    // were none are U+FFFD.
    const PlantedFault fault("latin1");
    const fs::path folder = scratchFolder() / "latin1";
    fs::create_directories(folder);
    const std::string common = programPath() + " --validate " + kFaulty +
                               " --seed 5 --strictness 3 --validate-out " +
                               (folder / "out").string();
    const Outcome xml =
        skyvane::test::runCommand(common + " --report " + (folder / "report.xml").string());
    EXPECT_EQ(xml.status, 1) << xml;
    const Outcome json =
        skyvane::test::runCommand(common + " --report " + (folder / "report.json").string() +
                                  " --profile-json " + (folder / "profile.json").string());
    EXPECT_EQ(json.status, 1) << json;
    for (const std::string& check :
         {"xmllint --noout " + (folder / "report.xml").string(),
          "jq . " + (folder / "report.json").string(), "jq . " + (folder / "profile.json").string(),
          "iconv -f UTF-8 -t UTF-8 " + (folder / "out" / "odd-values.sim").string()}) {
        const Outcome read = skyvane::test::runCommand(check);
        EXPECT_EQ(read.status, 0) << check << "\n" << read;
    }
    const std::string mended = "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD no mode";
    EXPECT_THAT(readFile(folder / "report.xml"), HasSubstr(mended));
    EXPECT_THAT(readFile(folder / "report.xml"), HasSubstr("Faulty\xEF\xBF\xBD"));
    EXPECT_THAT(readFile(folder / "report.json"), HasSubstr(mended));
    EXPECT_THAT(readFile(folder / "profile.json"), HasSubstr("Faulty\xEF\xBF\xBD"));
}

TEST(Validate, ALinkInTheOutputFolderIsNeverWrittenThrough) {
    const PlantedFault fault("random"); // determinism fails and stores its trace
    const fs::path folder = scratchFolder() / "linked-out";
    const fs::path out = folder / "out";
    fs::create_directories(out);
    const std::string validate = programPath() + " --validate " + kFaulty +
                                 " --seed 5 --strictness 5 --disable random --validate-out " +
                                 out.string();
    const fs::path trace = out / "determinism.trace";
    // A link that names nothing: no file is made where it points.
    fs::create_symlink("../made.txt", trace);
    Outcome run = skyvane::test::runCommand(validate);
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_FALSE(fs::exists(folder / "made.txt")) << run;
    // A link to a file of the user's, where a test of ours has its script:
    // the link is replaced, the file stays as it was.
    fs::remove(trace);
    run = skyvane::test::runCommand(validate);
    ASSERT_TRUE(fs::exists(out / "determinism.sim")) << run;
    fs::remove(trace);
    skyvane::test::writeFile(folder / "notes.txt", "mine\n");
    fs::create_symlink("../notes.txt", trace);
    run = skyvane::test::runCommand(validate);
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_EQ(readFile(folder / "notes.txt"), "mine\n");
    EXPECT_FALSE(fs::is_symlink(trace));
    EXPECT_THAT(readFile(trace), HasSubstr("canvas "));
}

TEST(Validate, ScriptsOfTheUsersInTheOutputFolderAreNeverRemovedOrWrittenOver) {
    const PlantedFault fault("nullcar"); // fails load and games; variables passes
    const fs::path out = scratchFolder() / "users-scripts";
    fs::create_directories(out);
    // The first line is not the header --validate writes, which marks this file as the user's. The
    // load test fails and would want to write here.
    skyvane::test::writeFile(out / "load.sim", "# mine\nframe\n");
    // This test passes, so the file is at risk of being removed rather than written over.
    skyvane::test::writeFile(out / "variables.sim", "# mine too\nframe 2\n");
    // The games test fails and would write through the link into variables.sim, so the link has to
    // be refused as well as plain files.
    fs::create_symlink(out / "variables.sim", out / "games.sim");
    // One of its own from an earlier run, for a test that passes now.
    skyvane::test::writeFile(
        out / "canvases.sim",
        "# tessary-sim --validate: test canvases, seed 9, strictness 2\nframe\n");
    const Outcome run =
        validate(kFaulty + " --strictness 2 --seed 1 --validate-out " + out.string());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr("FAIL load: "));
    EXPECT_THAT(run.out, HasSubstr("  script: not written: " + (out / "load.sim").string() +
                                   " is a file --validate did not write"));
    EXPECT_THAT(run.out, HasSubstr("PASS variables"));
    // The whole text is compared, so a line added at either end would show as well.
    EXPECT_EQ(readFile(out / "load.sim"), "# mine\nframe\n");
    EXPECT_EQ(readFile(out / "variables.sim"), "# mine too\nframe 2\n");
    EXPECT_TRUE(fs::is_symlink(out / "games.sim"));
    EXPECT_THAT(run.out, HasSubstr("  script: not written: " + (out / "games.sim").string()));
    // Its own it removes once the test passes.
    EXPECT_THAT(run.out, HasSubstr("PASS canvases"));
    // Left in place, the old script would look like a failure of this run.
    EXPECT_FALSE(fs::exists(out / "canvases.sim"));
}

TEST(Validate, TheStrictnessHelpListsEachLevelsTests) {
    const Outcome all = runProgram("--strictness-help", {}, false);
    EXPECT_EQ(all.status, 0);
    EXPECT_THAT(all.out, HasSubstr("page-items-4k"));
    EXPECT_THAT(all.out, HasSubstr("round-trip"));
    const Outcome three = runProgram("--strictness-help 3", {}, false);
    EXPECT_EQ(three.status, 0);
    EXPECT_THAT(three.out, HasSubstr("--validate --strictness 3 runs:"));
    // The blank after the name keeps page-items-4k from standing in for page-items.
    EXPECT_THAT(three.out, HasSubstr("page-items "));
    EXPECT_THAT(three.out, Not(HasSubstr("determinism")));
}

TEST(Validate, OptionsThatCannotTakeEffectAreRefused) {
    const fs::path sameAsLibrary = kFaulty;
    struct Case {
        std::string arguments;
        const char* said;
    };
    // The levels 0 and 11 lie just outside the range. The seed of twenty nines is larger than
    // 18446744073709551615, the most that 64 bits hold, and has to be refused rather than wrapped
    // round. In ",load" the first name is empty.
    const Case cases[] = {
        {"--validate " + kFaulty + " --strictness 0", "--strictness takes a level from 1 to 10"},
        {"--validate " + kFaulty + " --strictness 11", "--strictness takes a level from 1 to 10"},
        {"--validate " + kFaulty + " --seed -1", "--seed takes a whole number"},
        {"--validate " + kFaulty + " --seed 99999999999999999999", "--seed takes a whole number"},
        {"--validate " + kFaulty + " --repeat 0", "--repeat takes a count from 1 to 1000"},
        {"--validate " + kFaulty + " --disable nosuch", "no test named \"nosuch\""},
        {"--validate " + kFaulty + " --disable ,load", "--disable takes test names"},
        {"--strictness 5", "--strictness needs --validate LIBRARY"},
        {"--report r.xml --trace x.sim", "--report needs --validate LIBRARY"},
        {"--validate " + kFaulty + " --trace x.sim", "--validate runs tests of its own"},
        {"--validate " + kFaulty + " --strict", "--validate runs tests of its own"},
        {"--validate " + kFaulty + " --check-plugin " + kFaulty, "--check-plugin runs on its own"},
        {"--validate " + scratchFolder().string() + "/none.so", "no plugin library"},
        {"--validate " + kFaulty + " --report " + sameAsLibrary.string(),
         "--report writes its file anew: not the file of --validate"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.arguments);
        const Outcome run = runProgram(refused.arguments, {}, false);
        // Status 2 sets a refused command line apart from a validation that ran and found
        // failures, which ends with 1.
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_THAT(run.err, HasSubstr(refused.said));
    }
    // The library is left whole.
    EXPECT_GT(fs::file_size(kFaulty), 1000U);
}

} // namespace
