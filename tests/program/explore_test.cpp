// --explore through the real program: a plugin built for exploring, whose
// faults a run meets only through the right steps (a tag read byte by byte,
// six presses in order, a game of three cars with two values set), has each
// found, shrunk to a short script that replays it; the clean plugin explored
// ends with status 0; a library built without coverage is explored blind and
// says so; the corpus is kept and read again; the report names the plugin's
// functions; options it cannot take are refused.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::readFile;
using skyvane::test::runProgram;
using skyvane::test::scratchFile;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

namespace {

namespace fs = std::filesystem;

const std::string kDeep = SKYVANE_DEEP_PATH;
const std::string kBlind = SKYVANE_DEEP_BLIND_PATH;

// The fixture's fault for the programs run while the object lives.
class Fault {
public:
    explicit Fault(const std::string& fault) { ::setenv("DEEP_FAULT", fault.c_str(), 1); }
    ~Fault() { ::unsetenv("DEEP_FAULT"); }
    Fault(const Fault&) = delete;
    Fault& operator=(const Fault&) = delete;
};

// The program run with `arguments` as they are (no --no-config added).
Outcome run(const std::string& arguments) {
    return runProgram(arguments, {}, /*noConfig=*/false);
}

// Runs the program with `arguments`, its outputs thrown away, and kills it
// with SIGKILL as soon as `reached` holds: its exit status.
int killedOnce(const std::string& arguments, const std::function<bool()>& reached) {
    return skyvane::test::signalledWhen("exec " + skyvane::test::programPath() + " " + arguments +
                                            " > /dev/null 2>&1",
                                        SIGKILL, reached);
}

// The program's last line of standard output.
std::string lastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);
}

const std::regex kLastLine(R"(explored (\d+) runs in [0-9.]+ s \((\d+) runs/s\): (\d+) of (\d+) )"
                           R"(edges reached, corpus (\d+) scripts, (\d+) failures)");

} // namespace

// A fault, and a seed: with one job a seed explores the same way each time
// (the runs laid out alike in memory), so that the test finds each fault
// after the same runs on any machine (200 to 3,600 of them; under the
// sanitizers, whose build has other edges, 400 to 5,100). The time given is
// far past what that takes on a slow machine: the exploring ends at the
// finding.
struct Planted {
    const char* fault;
    const char* seed;
};

class DeepFault : public testing::TestWithParam<Planted> {};

TEST_P(DeepFault, IsFoundByExploringAndShrunkToAScriptThatReplaysIt) {
    // The validator's catalogue meets none of them, at its highest level.
    const Fault fault(GetParam().fault);
    const Outcome validated = run("--validate " + kDeep + " --strictness 10 --seed 1");
    EXPECT_EQ(validated.status, 0) << validated;

    const fs::path out = scratchFile(std::string("explore-out-") + GetParam().fault);
    const Outcome explored = run("--explore 600 " + kDeep + " --jobs 1 --seed " + GetParam().seed +
                                 " --validate-out " + out.string());
    ASSERT_EQ(explored.status, 1) << explored;
    EXPECT_THAT(explored.out, HasSubstr("FAIL explore-1: plugin Deep crashed in its")) << explored;
    std::smatch figures;
    const std::string last = lastLine(explored.out);
    ASSERT_TRUE(std::regex_match(last, figures, kLastLine)) << explored;
    EXPECT_EQ(figures[6], "1");
    EXPECT_GT(std::stoi(figures[3]), 0);

    // A short script, whose replay command, run as printed, crashes again.
    const fs::path script = out / "explore-1.sim";
    const std::string text = readFile(script);
    std::size_t lines = 0;
    std::string replay;
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("# replay: ", 0) == 0) {
            replay = line.substr(10);
        } else if (!line.empty() && line[0] != '#') {
            ++lines;
            // A value cut to the bytes the fault needs.
            EXPECT_LE(line.size(), 60U) << text;
        }
    }
    EXPECT_LE(lines, 12U) << text;
    ASSERT_THAT(replay, HasSubstr("--trace")) << text;
    const std::string arguments = replay.substr(replay.find(" --plugin"));
    const Outcome replayed = run(arguments);
    EXPECT_EQ(replayed.status, 128 + 11) << replayed;
    EXPECT_THAT(replayed.err, HasSubstr("plugin Deep crashed")) << replayed;
}

INSTANTIATE_TEST_SUITE_P(Explore, DeepFault,
                         testing::Values(Planted{"tag", "1"}, Planted{"presses", "1"},
                                         Planted{"game", "2"}),
                         [](const testing::TestParamInfo<Planted>& planted) {
                             return std::string(planted.param.fault);
                         });

TEST(Explore, TheCleanPluginExploredEndsWithStatusZeroAndItsFigures) {
    const Outcome explored = run("--explore 8 " + kDeep + " --jobs 2 --seed 3");
    ASSERT_EQ(explored.status, 0) << explored;
    std::smatch figures;
    const std::string last = lastLine(explored.out);
    ASSERT_TRUE(std::regex_match(last, figures, kLastLine)) << explored;
    EXPECT_GT(std::stoi(figures[1]), 100) << "runs";
    EXPECT_GT(std::stoi(figures[3]), 50) << "edges reached";
    EXPECT_GE(std::stoi(figures[4]), std::stoi(figures[3])) << "edges in all";
    EXPECT_GT(std::stoi(figures[5]), 5) << "corpus";
    EXPECT_EQ(figures[6], "0");
    // A progress line a second on standard error.
    EXPECT_THAT(explored.err,
                testing::ContainsRegex(R"(explore: [0-9]+ runs \([0-9]+/s\), [0-9]+ of )"
                                       R"([0-9]+ edges, corpus [0-9]+, 0 failures)"));
}

TEST(Explore, ALibraryBuiltWithoutCoverageIsExploredBlindAndSaysSo) {
    const Fault fault("presses");
    const Outcome explored = run("--explore 4 " + kBlind + " --seed 3");
    EXPECT_THAT(explored.err, HasSubstr("was built without coverage (TESSARY_COVERAGE=ON): "
                                        "guidance is off, exploring blind"))
        << explored;
    std::smatch figures;
    const std::string last = lastLine(explored.out);
    ASSERT_TRUE(std::regex_match(last, figures, kLastLine)) << explored;
    EXPECT_EQ(figures[4], "0") << "no edges to count";
}

TEST(Explore, TheCorpusIsWrittenAtTheEndAndReadAtTheStart) {
    const fs::path corpus = scratchFile("corpus");
    fs::create_directories(corpus);
    // A script of the user's own stays as it is, and is read as the others.
    const fs::path own = corpus / "mine.sim";
    skyvane::test::writeFile(own, "try deep_tag \"MAG\"\nframe\n");
    const Outcome first =
        run("--explore 4 " + kDeep + " --seed 5 --explore-corpus " + corpus.string());
    ASSERT_EQ(first.status, 0) << first;
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        kept += entry.path().extension() == ".sim" ? 1 : 0;
    }
    EXPECT_GT(kept, 5U);
    EXPECT_EQ(readFile(own), "try deep_tag \"MAG\"\nframe\n");
    const Outcome second =
        run("--explore 2 " + kDeep + " --seed 6 --explore-corpus " + corpus.string());
    ASSERT_EQ(second.status, 0) << second;
    EXPECT_THAT(second.err, HasSubstr(std::to_string(kept) + " scripts read from")) << second;
}

TEST(Explore, AScriptIsWrittenToTheCorpusAsItIsKeptSoThatAKillLosesNone) {
    const fs::path corpus = scratchFile("corpus-killed");
    fs::remove_all(corpus);
    // Killed outright once the corpus holds a few scripts, long before the
    // exploring's end: what it kept is there, whole.
    const auto kept = [&corpus] {
        std::size_t count = 0;
        std::error_code error;
        for (fs::directory_iterator entry(corpus, error), end; !error && entry != end;
             entry.increment(error)) {
            count += entry->path().extension() == ".sim" ? 1 : 0;
        }
        return count;
    };
    const int status =
        killedOnce("--explore 3600 " + kDeep + " --seed 2 --explore-corpus " + corpus.string(),
                   [&kept] { return kept() > 5; });
    ASSERT_EQ(status, 128 + SIGKILL) << "the exploring ended by itself before its corpus grew";
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() == ".sim") {
            EXPECT_THAT(readFile(entry.path()), testing::EndsWith("\n")) << entry.path();
        }
    }
    EXPECT_GT(kept(), 5U);
}

TEST(Explore, AFailureIsWrittenAsFoundSoThatAKillBeforeTheEndLosesNone) {
    const Fault fault("tag");
    const fs::path out = scratchFile("found-killed");
    fs::remove_all(out);
    // Killed outright once the failure's script is there, as it was found:
    // the exploring goes on (--keep-going) and shrinks only at its end.
    const fs::path found = out / "explore-1.sim";
    const int status =
        killedOnce("--explore 3600 " + kDeep + " --jobs 1 --seed 1 --keep-going --validate-out " +
                       out.string(),
                   [&found] {
                       std::error_code error;
                       return fs::exists(found, error) &&
                              readFile(found).find("# replay: ") != std::string::npos;
                   });
    ASSERT_EQ(status, 128 + SIGKILL) << "the exploring ended by itself before a failure";
    const std::string text = readFile(found);
    EXPECT_THAT(text, HasSubstr("as found, not shrunk yet")) << text;
    const std::size_t at = text.find("# replay: ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string replay = text.substr(at + 10, text.find('\n', at) - at - 10);
    const Outcome replayed = run(replay.substr(replay.find(" --plugin")));
    EXPECT_EQ(replayed.status, 128 + SIGSEGV) << replayed;
}

// A plugin that starts a helper out of its session, as it loads (in the
// fork server's one load and in each run's reload) or as it draws (once a
// run): none is left once the exploring is over.
TEST(Explore, NothingAPluginStartsOutlivesTheExploring) {
    for (const std::string mode : {"forkAway", "forkAwayDraw"}) {
        SCOPED_TRACE(mode);
        const fs::path library = scratchFile("exploring_" + mode + "_plugin.so");
        fs::copy_file(SKYVANE_HOSTILE_PATH, library, fs::copy_options::overwrite_existing);
        ::setenv("HOSTILE_PLUGIN", mode.c_str(), 1);
        const Outcome explored = run("--explore 2 " + library.string() + " --jobs 2 --seed 1");
        ::unsetenv("HOSTILE_PLUGIN");
        EXPECT_EQ(explored.status, 0) << explored;
        EXPECT_THAT(explored.out, HasSubstr("explored ")) << explored;
        const std::string marker = "'exploring_" + mode + "_[p]lugin'";
        const Outcome left = skyvane::test::runCommand("pgrep -c -f " + marker);
        EXPECT_EQ(left.out, "0\n") << "helpers the plugin started outlived the exploring";
        skyvane::test::shell("pkill -KILL -f " + marker);
    }
}

// A correct plugin is never failed by how the runs are made: one whose load
// starts a worker thread that its drawable waits on has each run in a
// process of its own (a run forked from one load has no worker), and says
// so once.
TEST(Explore, APluginWhoseLoadStartsAThreadIsExploredInRunsOfTheirOwn) {
    ::setenv("HOSTILE_PLUGIN", "worker", 1);
    const Outcome plain = runProgram("--plugin " + std::string(SKYVANE_HOSTILE_PATH) + " --trace " +
                                     skyvane::test::scratchScript("worker.sim", "game on\n"
                                                                                "cars 1\n"
                                                                                "frame 5\n"));
    const Outcome explored =
        run("--explore 3 " + std::string(SKYVANE_HOSTILE_PATH) + " --jobs 2 --seed 1");
    ::unsetenv("HOSTILE_PLUGIN");
    ASSERT_EQ(plain.status, 0) << plain;
    EXPECT_EQ(explored.status, 0) << explored;
    EXPECT_THAT(explored.out, HasSubstr(", 0 failures")) << explored;
    const std::string said = "the plugin's load leaves a thread of its own running";
    const std::size_t at = explored.err.find(said);
    EXPECT_NE(at, std::string::npos) << explored;
    EXPECT_EQ(explored.err.find(said, at + 1), std::string::npos) << "said once\n" << explored;
}

// A corpus is inputs, as a CI's cache or a pull request hands it over: a
// line of it that would write a file or load a library is left out and
// said, and a link in it is not followed.
TEST(Explore, ACorpusIsReadAsInputsThatWriteNoFileAndLoadNoLibrary) {
    const fs::path folder = scratchFile("hostile-corpus");
    fs::remove_all(folder);
    const fs::path corpus = folder / "corpus";
    fs::create_directories(corpus);
    const fs::path shot = folder / "beside.png";
    const fs::path frames = folder / "frames";
    const fs::path linked = folder / "elsewhere.sim";
    const fs::path linkedShot = folder / "through-link.png";
    skyvane::test::writeFile(corpus / "0000000000000001.sim",
                             "frame\nscreenshot " + shot.string() + "\ntry frames " +
                                 frames.string() + "\nplugin load " + kBlind +
                                 "\ntry writeconfig\nframe 2\n");
    skyvane::test::writeFile(linked, "screenshot " + linkedShot.string() + "\nframe\n");
    fs::create_symlink(linked, corpus / "0000000000000002.sim");
    const Outcome explored =
        run("--explore 2 " + kDeep + " --seed 2 --explore-corpus " + corpus.string());
    EXPECT_EQ(explored.status, 0) << explored;
    EXPECT_THAT(explored.err, HasSubstr("4 lines of the corpus left out: a corpus's scripts "
                                        "write no file and load no library"))
        << explored;
    EXPECT_THAT(explored.err, HasSubstr("1 scripts read from")) << explored;
    EXPECT_FALSE(fs::exists(shot)) << explored;
    EXPECT_FALSE(fs::exists(frames)) << explored;
    EXPECT_FALSE(fs::exists(linkedShot)) << explored;
}

// Two explorings at once into one folder: each failure's script is one of
// its own, none written over by the other's.
TEST(Explore, TwoExploringsIntoOneFolderKeepEachOthersScripts) {
    const Fault fault("tag");
    const fs::path out = scratchFile("shared-out");
    fs::remove_all(out);
    const std::string each = skyvane::test::programPath() + " --explore 600 " + kDeep +
                             " --jobs 1 --validate-out " + out.string();
    const fs::path first = scratchFile("shared-first.out");
    const fs::path second = scratchFile("shared-second.out");
    const Outcome both = skyvane::test::runCommand(
        each + " --seed 1 > " + first.string() + " 2>&1 & " + each + " --seed 2 > " +
        second.string() + " 2>&1; a=$?; wait $!; b=$?; echo $a $b");
    EXPECT_EQ(both.out, "1 1\n") << both << readFile(first) << readFile(second);
    const std::regex said(R"(  script: ([^ ]+\.sim) )");
    std::smatch one;
    std::smatch two;
    const std::string firstOut = readFile(first);
    const std::string secondOut = readFile(second);
    ASSERT_TRUE(std::regex_search(firstOut, one, said)) << firstOut;
    ASSERT_TRUE(std::regex_search(secondOut, two, said)) << secondOut;
    EXPECT_NE(one[1], two[1]) << firstOut << secondOut;
    // Each script is its own exploring's: the seed its header names.
    EXPECT_THAT(readFile(one[1].str()), HasSubstr(", seed 1\n"));
    EXPECT_THAT(readFile(two[1].str()), HasSubstr(", seed 2\n"));
}

// A stop while the failures are shrunk leaves each script as it was found,
// never rewritten as one whose failure "did not recur". The failure is a
// hang (the fault fixture's "Wait" button), each of whose shrink's runs
// lasts the call's timeout: the shrink lasts seconds, and the stop, sent
// once the explorer says it shrinks, comes during it.
TEST(Explore, AStopWhileAFailureIsShrunkLeavesItsScriptAsFound) {
    const skyvane::test::PlantedFault planted("button");
    const fs::path out = scratchFile("stopped-shrink");
    fs::remove_all(out);
    const fs::path found = out / "explore-1.sim";
    const fs::path said = scratchFile("stopped-shrink.err");
    const int status = skyvane::test::signalledWhen(
        "exec " + skyvane::test::programPath() + " --explore 3600 " +
            std::string(SKYVANE_FAULTY_PATH) + " --seed 1 --callback-timeout 0.5 --validate-out " +
            out.string() + " > /dev/null 2> " + said.string(),
        SIGINT,
        [&said] { return readFile(said).find("shrinking explore-1") != std::string::npos; });
    EXPECT_EQ(status, 128 + SIGINT) << readFile(said);
    const std::string text = readFile(found);
    EXPECT_THAT(text, HasSubstr("as found, not shrunk yet")) << text;
    EXPECT_THAT(text, Not(HasSubstr("did not recur"))) << text;
}

TEST(Explore, TheReportGivesEachFunctionItsEdgesReached) {
    const fs::path report = scratchFile("report") / "coverage.txt";
    fs::create_directories(report.parent_path());
    const Outcome explored = run("--explore 3 " + kDeep + " --seed 2 --report " + report.string());
    ASSERT_EQ(explored.status, 0) << explored;
    const std::string text = readFile(report);
    EXPECT_THAT(text, testing::ContainsRegex(R"(coverage of .*: [0-9]+ of [0-9]+ edges reached)"))
        << text;
    // The page's function, by its name, with some of its edges reached.
    EXPECT_THAT(
        text, testing::ContainsRegex(R"( +[1-9][0-9]* +[0-9]+ +[0-9]+%  .*Deep::DrawSettings\(\))"))
        << text;
    const fs::path json = report.parent_path() / "coverage.json";
    ASSERT_EQ(run("--explore 2 " + kDeep + " --seed 2 --report " + json.string()).status, 0);
    EXPECT_THAT(readFile(json), HasSubstr("\"function\": ")) << readFile(json);
}

TEST(Explore, AnInstrumentedLibraryKeepsTheContract) {
    const Outcome checked = run("--check-plugin " + kDeep);
    EXPECT_EQ(checked.status, 0) << checked;
}

TEST(Explore, RefusesWhatItCannotTake) {
    struct Case {
        std::string arguments;
        std::string refusal;
    };
    const Case cases[] = {
        {"--explore 10", "--explore takes SECONDS and a plugin LIBRARY"},
        {"--explore ten " + kDeep, "--explore takes seconds above 0"},
        {"--explore 0 " + kDeep, "--explore takes seconds above 0"},
        {"--explore 10 " + kDeep + " --jobs 0", "--jobs takes a count from 1 to 256"},
        {"--explore 10 " + kDeep + " --strictness 3", "--strictness needs --validate"},
        {"--jobs 2 --trace x.sim", "--jobs needs --explore SECONDS LIBRARY"},
        {"--explore 10 " + kDeep + " --frames out", "--explore runs scripts of its own"},
        {"--explore 10 /nowhere/libnone.so", "--explore: no plugin library /nowhere/libnone.so"},
        {"--explore 10 " + kDeep + " --report " + kDeep, "--report names the plugin's library"},
    };
    for (const Case& c : cases) {
        const Outcome refused = run(c.arguments);
        EXPECT_EQ(refused.status, 2) << c.arguments << "\n" << refused;
        EXPECT_THAT(refused.err, HasSubstr(c.refusal)) << c.arguments << "\n" << refused;
    }
}

TEST(Explore, ARunThatHangsIsEndedAndTheHangIsTheFinding) {
    // A plugin built without coverage, explored blind: the page's "Wait"
    // button never returns. Each run is ended at the call's timeout; the
    // hang is the failure found, shrunk to the click.
    const skyvane::test::PlantedFault planted("button");
    const fs::path out = scratchFile("hang-out");
    const Outcome explored = run("--explore 120 " + std::string(SKYVANE_FAULTY_PATH) +
                                 " --seed 1 --callback-timeout 0.5 --validate-out " + out.string());
    ASSERT_EQ(explored.status, 1) << explored;
    EXPECT_THAT(explored.out, HasSubstr("hung in its settings page")) << explored;
    EXPECT_THAT(readFile(out / "explore-1.sim"), HasSubstr("click \"Wait\"")) << explored;
}

TEST(Explore, AStopEndsTheRunsKeepsTheCorpusAndLeavesNoProcessBehind) {
    // A copy of the library of its own, to tell this run's processes from
    // those of any other test.
    const fs::path folder = scratchFile("stopped");
    fs::create_directories(folder);
    const fs::path library = folder / "libdeep.so";
    fs::copy_file(kDeep, library);
    const fs::path corpus = folder / "corpus";
    // The explorer stopped, not its fork servers (which name the library
    // after --plugin).
    // Once its fork servers run, and a second more.
    const std::string command = "for i in $(seq 600); do pgrep -f -- '--plugin " +
                                library.string() +
                                " .*--fork-server' > /dev/null && break; sleep 0.1; done; "
                                "sleep 1; pkill -TERM -f -- '^[^ ]*tessary-sim --explore 60 " +
                                library.string() + "'";
    const pid_t killer = ::fork();
    if (killer == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const Outcome stopped = run("--explore 60 " + library.string() +
                                " --jobs 2 --seed 1 --explore-corpus " + corpus.string());
    int waited = 0;
    ::waitpid(killer, &waited, 0);
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped;
    EXPECT_THAT(stopped.out, testing::ContainsRegex("explored [0-9]+ runs")) << stopped;
    EXPECT_FALSE(fs::is_empty(corpus)) << stopped;
    // No fork server, and no run, outlives it.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = readFile(entry.path() / "cmdline");
        EXPECT_EQ(cmdline.find(library.string()), std::string::npos)
            << entry.path() << ": " << cmdline;
    }
}

TEST(Explore, AnInstrumentedLibraryGivenAMapTooShortRunsAsAPlainOne) {
    // A map file shorter than the map (a stale or hostile name) is not
    // mapped: counting into it would fault past its end.
    const fs::path map = scratchFile("short.map");
    skyvane::test::writeFile(map, "TSCOVER1");
    const fs::path script = scratchFile("short.sim");
    skyvane::test::writeFile(script, "try deep_tag \"MAG1\"\ngame on\ncars 3\nframe 3\n");
    const Outcome ran = run("--no-config --strict --plugin " + kDeep + " --coverage-map " +
                            map.string() + " --trace " + script.string());
    EXPECT_EQ(ran.status, 0) << ran;
    EXPECT_EQ(readFile(map), "TSCOVER1");
}

TEST(Explore, AFailuresTextNotInUtf8IsShownInUtf8OnOneLine) {
    // The plugin throws a message in Latin-1 with stray bytes, from a class
    // named in Latin-1 too.
    const skyvane::test::PlantedFault planted("latin1");
    const fs::path out = scratchFile("latin1-out");
    const Outcome explored = run("--explore 60 " + std::string(SKYVANE_FAULTY_PATH) +
                                 " --seed 1 --validate-out " + out.string());
    ASSERT_EQ(explored.status, 1) << explored;
    const std::size_t at = explored.out.find("FAIL explore-1: ");
    ASSERT_NE(at, std::string::npos) << explored;
    const std::string line = explored.out.substr(at, explored.out.find('\n', at) - at);
    EXPECT_THAT(line, HasSubstr("threw")) << line;
    for (const char c : line) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    }
    // Each byte that is not UTF-8 shown as U+FFFD.
    EXPECT_EQ(line.find('\xFF'), std::string::npos) << line;
    EXPECT_THAT(line, HasSubstr("\xEF\xBF\xBD")) << line;
}

namespace {

// The requests for a script server: each script with its output, errors
// and verdict files, named by its tag.
std::string serverRequests(const fs::path& folder,
                           const std::vector<std::pair<std::string, std::string>>& runs) {
    std::string text;
    for (const auto& [script, tag] : runs) {
        text += "run\t" + (folder / script).string() + "\t" + (folder / (tag + ".out")).string() +
                "\t" + (folder / (tag + ".err")).string() + "\t" +
                (folder / (tag + ".verdict")).string() + "\n";
    }
    return text;
}

} // namespace

TEST(ScriptServer, RunsEachScriptInASessionOfItsOwnAndACrashEndsItWithTheRunsStatus) {
    const Fault fault("tag");
    const fs::path folder = scratchFile("script-server");
    fs::create_directories(folder);
    skyvane::test::writeFile(folder / "set.sim", "deep_tag \"MAG12\"\nframe\n");
    skyvane::test::writeFile(folder / "crash.sim", "deep_tag \"MAG1234\"\nframe\n");
    // The second run's verdict at the first one's path: each run's is its own.
    skyvane::test::writeFile(folder / "requests", serverRequests(folder, {{"set.sim", "first"},
                                                                          {"set.sim", "first"},
                                                                          {"set.sim", "second"},
                                                                          {"crash.sim", "third"},
                                                                          {"set.sim", "fourth"}}));
    const Outcome served = run("--no-config --strict --plugin " + kDeep + " --script-server < " +
                               (folder / "requests").string());
    EXPECT_EQ(served.status, 128 + SIGSEGV) << served;
    EXPECT_THAT(served.out, MatchesRegex("ready\n(started [0-9]+\nended 0\n){3}started [0-9]+\n"))
        << served;
    // Each run found the variable at its default: a session of its own.
    for (const char* tag : {"first", "second"}) {
        EXPECT_EQ(readFile(folder / (std::string(tag) + ".out")),
                  "cvar deep_tag \"none\" -> \"MAG12\"\nframe 1\n")
            << tag;
        EXPECT_THAT(readFile(folder / (std::string(tag) + ".verdict")),
                    HasSubstr("kind passed\nstatus 0\n"))
            << tag;
    }
    EXPECT_THAT(readFile(folder / "third.err"), HasSubstr("plugin Deep crashed in its value-change "
                                                          "handler of deep_tag: SIGSEGV"));
    const std::string crashed = readFile(folder / "third.verdict");
    EXPECT_THAT(crashed, HasSubstr("kind crashed\nstatus 139\nsignal SIGSEGV\n")) << crashed;
    EXPECT_FALSE(fs::exists(folder / "fourth.out"));
}
