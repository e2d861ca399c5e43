// The program never reports a failure as success: options that cannot take
// effect, scripts that cannot be read, a trace or pictures that cannot be
// written end the run with a clear message and a failing status; outputs
// never write over inputs or one another.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

// A folder at a path where a file should go.
std::string folderNamed(const std::string& name) {
    // The animation case calls this twice with one name, once for the argument and once for the
    // expected message. That works because create_directories accepts a folder that is already
    // there.
    const auto folder = scratchFile(name);
    std::filesystem::create_directories(folder);
    return folder.string();
}

} // namespace

// Each row is one run of the program, checked for its exact exit status and for a piece of its
// message. Most rows expect 2; the taken animation path, the full standard output and the plugin
// that is not found expect 1, so a failure reported under the other status fails the test as well.
TEST(ProgramFailures, EndTheRunWithAMessageAndAFailingStatus) {
    const std::string road = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";
    const auto blocked = scratchFile("blocked-frames");
    // Taking the name of the first frame's picture makes --frames fail on a file inside a folder
    // that is itself usable. The --window row only needs the folder as an argument.
    std::filesystem::create_directories(blocked / "frame-00001.png"); // a folder where a frame goes
    struct Case {
        std::string arguments;
        // Where standard output goes. Only the row about the trace itself uses /dev/full, where
        // every write fails for lack of space; the others discard the trace.
        std::string out;
        int status;
        std::string message;
    };
    // The special files fail in different ways: /proc/self/mem opens but cannot be read at its
    // start, while /dev/zero never ends and holds no line feed, so only the limit on a line's
    // length stops the read. The plugin row gives a bare name that the system loader could find by
    // its own search; the message shows it was looked for as ./libc.so.6 instead.
    const std::vector<Case> cases{
        {"--run " + road, "/dev/null", 2, "--run needs --window"},
        {"--bench-frames 3 --trace " + road, "/dev/null", 2, "--bench-frames runs on its own"},
        {"--window --frames " + blocked.string(), "/dev/null", 2,
         "--frames writes headless pictures, not the window's"},
        {"--sheet x.png --trace " + road, "/dev/null", 2, "--sheet needs --frames DIR"},
        {"--sheet-columns 3 --trace " + road, "/dev/null", 2, "--sheet-columns needs --sheet"},
        {"--animation " + folderNamed("taken.webp") + " --trace " + road, "/dev/null", 1,
         "animation: not replacing " + folderNamed("taken.webp") + ": it is not a regular file"},
        {"--trace " + scratchFolder().string(), "/dev/null", 2, "it is a folder"},
        {"--trace /proc/self/mem", "/dev/null", 2,
         "cannot read /proc/self/mem: Input/output error"},
        {"--trace /dev/zero", "/dev/null", 2, "/dev/zero:1: line longer than 1048576 bytes"},
        {"--trace " + scratchScript("zero.sim", "exec /dev/zero\n"), "/dev/null", 2,
         "zero.sim:1: exec: cannot read /dev/zero: it is not a regular file"},
        {"--trace " + road, "/dev/full", 1, "cannot write the trace to standard output"},
        {"--frames " + blocked.string() + " --trace " + road, "/dev/null", 2,
         "frames: not replacing " + (blocked / "frame-00001.png").string() +
             ": it is not a regular file"},
        {"--trace " + scratchScript("shot.sim", "frame\nscreenshot /dev/full\n"), "/dev/null", 2,
         "shot.sim:2: not replacing /dev/full: it is not a regular file"},
        {"--plugin libc.so.6 --trace " + road, "/dev/null", 1,
         "cannot load plugin ./libc.so.6: no such file"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runProgram(c.arguments, c.out);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.arguments;
    }
}

#if defined(__linux__)
// A module of the program's cut short (a broken install, a full disk) is
// checked as a plugin is before it is mapped: said, not a fault of the
// program at its first use.
TEST(ProgramFailures, ADamagedModuleIsSaidBeforeItIsMapped) {
    // The program is run from a copy of its folder, so the damage done below never touches the
    // built files other tests use.
    const std::filesystem::path built =
        std::filesystem::path(skyvane::test::programPath()).parent_path();
    const auto folder = scratchFile("damaged-module");
    std::filesystem::create_directories(folder);
    for (const char* file : {"tessary-sim", "libtessary-sim-app.so", "libpluginsdk.so",
                             "libtessary-sim-screen.so", "libskyvane.so"}) {
        // Overwriting matters on a second run: the folder may still hold the halved module, and
        // copy_file would otherwise fail on a file that exists.
        std::filesystem::copy_file(built / file, folder / file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const auto module = folder / "libtessary-sim-screen.so";
    if (!std::filesystem::exists(built / "libtessary-sim-screen.so")) {
        GTEST_SKIP() << "built without the screen features";
    }
    // Half the file keeps the headers at its start, so it still looks like a library, but they
    // describe contents past its end. Touching a mapped page beyond the end of a file raises a
    // signal, which is why the check has to come before the mapping.
    std::filesystem::resize_file(module, std::filesystem::file_size(module) / 2);
    const auto err = scratchFile("damaged-module.err");
    // Run through the shell rather than runProgram, since it must be the copied program that
    // starts. Only the binaries were copied, so --data points back at the built folder.
    const int status = skyvane::test::shell(
        (folder / "tessary-sim").string() + " --no-config --data " + (built / "data").string() +
        " --trace " +
        scratchScript("damaged.sim", "frame\nscreenshot " + (folder / "shot.png").string() + "\n") +
        " > /dev/null 2> " + err.string());
    EXPECT_EQ(status, 2) << readFile(err); // the script's command fails
    // The message must name the module in the scratch folder, which also proves that the copied
    // program looked at its own damaged module and not at the built one.
    EXPECT_THAT(readFile(err), HasSubstr(module.string() + " is damaged (truncated: its headers "
                                                           "need "));
}
#endif

TEST(ProgramFailures, AScreenshotBeforeAnyFrameShowsTheEmptyScreen) {
    const auto shot = scratchFile("first.png");
    const Outcome outcome =
        runProgram("--trace " + scratchScript("first.sim", "screenshot " + shot.string() + "\n"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Only the size is checked, enough to rule out an empty file. If no picture was written,
    // file_size throws and the test fails too.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

// Six failing starts, each with and without --expect-update, less the one combination skipped
// below, make eleven runs.
TEST(ProgramFailures, AFailingStartWithEveryOutputEndsClean) {
    // Every output the run keeps (the events file, the trace stored anew) is
    // given while the start fails at a different point; the plugin's
    // unloading still has somewhere to write, and nothing is reported by the
    // sanitizers in the sanitized build.
    const auto file = scratchFile("a-file");
    // Nothing can be created below a regular file, whatever rights the user has, so these failures
    // do not depend on who runs the tests.
    writeFile(file, "x\n");
    const std::string under = (file / "below").string(); // a path under a regular file
    const std::string road = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases{
        {"--frames " + under + " --trace " + road, 2, "frames: cannot make"},
        {"--animation " + under + ".webp --trace " + road, 1, "Not a directory"},
        {"--frames " + scratchFile("sheet-frames").string() + " --sheet " + under +
             ".png --trace " + road,
         1, "Not a directory"},
        {"--record " + under + " --trace " + road, 1, "cannot record"},
        {"--trace /nonexistent/script.sim", 2, "cannot read /nonexistent/script.sim"},
        {"--trace " + road + " --expect " + under + ".trace", 2, "cannot read the expected trace"},
    };
    for (const Case& c : cases) {
        for (const char* update : {"", " --expect-update"}) {
            // Emptied before each run, so nothing an earlier --expect-update run may have stored
            // carries over.
            writeFile(scratchFile("stored.trace"), "");
            // The blank after --expect in the search keeps it from matching --expect-update. A row
            // with its own --expect gets only the update suffix, since giving the option twice
            // would be refused before the failure under test is reached.
            const std::string expect =
                c.arguments.find("--expect ") == std::string::npos
                    ? " --expect " + scratchFile("stored.trace").string() + update
                    : update;
            if (c.message == "cannot read the expected trace" && *update != '\0') {
                continue; // storing the trace anew reads none
            }
            const std::string arguments =
                c.arguments + expect + " --events " + scratchFile("events.trace").string();
            const Outcome outcome = runProgram(arguments);
            EXPECT_EQ(outcome.status, c.status) << arguments << "\n" << outcome.err;
            EXPECT_THAT(outcome.err, HasSubstr(c.message)) << arguments;
            // Words from the reports of the undefined-behaviour, address and leak sanitizers.
            // Status and message alone could look right while one of them had reported something.
            for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer"}) {
                EXPECT_THAT(outcome.err, Not(HasSubstr(report))) << arguments;
            }
        }
    }
}

TEST(ProgramFailures, AnOutputNeverWritesOverAnInputOrAnotherOutput) {
    // By file identity, not by name: a link to the script is the script.
    const std::string run = scratchScript("run.sim", "frame\n");
    const auto link = scratchFile("run-link.sim");
    // create_symlink fails if the path exists, as it does after an earlier run. Removing a link
    // deletes the link itself, not the script it points to.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(run, link);
    const std::string config = scratchScript("kept.cfg", "skyvane_barlen \"30\"\n");
    const std::string other = scratchFile("other.out").string();
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The rows pair an output with the script, with another output, with the file the shell
    // redirects to standard input, and with the configuration. Three of them go through the link,
    // so comparing path names would not catch them.
    const std::vector<Case> cases{
        {"--trace " + run + " --expect " + link.string() + " --expect-update",
         "--expect writes its file anew: not the file of --trace"},
        {"--trace " + run + " --record " + other + " --events " + other,
         "--record and --events name one file: each writes its own"},
        {"--trace " + run + " --record " + other + " --expect " + other + " --expect-update",
         "--record and --expect name one file"},
        {"--trace " + run + " --events " + link.string(),
         "--events writes its file anew: not the file of --trace"},
        {"--trace - --record " + run + " < " + run,
         "--record writes its file anew: not the file standard input reads"},
        {"--record " + run + " < " + link.string(),
         "--record writes its file anew: not the file standard input reads"},
        {"--config " + config + " --record " + config + " --trace " + run,
         "--record writes its file anew: not the file of --config"},
    };
    for (const Case& c : cases) {
        // The last argument keeps runProgram from adding --no-config, which the --config row could
        // not be combined with.
        const Outcome outcome = runProgram(c.arguments, "/dev/null", false);
        EXPECT_EQ(outcome.status, 2) << c.arguments << "\n" << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.arguments;
        // A refusal that came after the output was opened for writing would still give status 2
        // but leave the input emptied, so both inputs are read back after every run.
        EXPECT_EQ(readFile(run), "frame\n") << c.arguments;
        EXPECT_EQ(readFile(config), "skyvane_barlen \"30\"\n") << c.arguments;
    }
}

TEST(ProgramFailures, ExecNeverReadsTheRecordingBeingWritten) {
    // A script that runs the recording (by another name), and a console that
    // types it: each line read would be recorded into what is read, without
    // end.
    const auto recording = scratchFile("recording.sim");
    const auto link = scratchFile("recording-link.sim");
    std::filesystem::remove(link);
    // Emptied first, so the contents and size checked at the end come from this run alone.
    writeFile(recording, "");
    std::filesystem::create_symlink(recording, link);
    const std::string run = scratchScript("runs-recording.sim",
                                          "skyvane_barlen 40\nexec " + link.string() + "\nframe\n");
    const Outcome outcome =
        runProgram("--record " + recording.string() + " --trace " + run, "/dev/null");
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("runs-recording.sim:2: exec: not reading " + link.string() +
                                       ": the session is being recorded into it"));
    EXPECT_THAT(readFile(recording), HasSubstr("\nskyvane_barlen 40\n"));
    // A bound that a loop would break: the recorded setting takes 18 bytes with its line feed, so
    // little more than a hundred repeats pass 2000.
    EXPECT_LT(std::filesystem::file_size(recording), 2000u);
}

TEST(ProgramFailures, OptionsThatWouldBeDroppedAreRefused) {
    const std::string run = scratchScript("once.sim", "frame\n");
    const std::string other = scratchScript("twice.sim", "frame 2\n");
    struct Case {
        std::string arguments;
        std::string message;
    };
    // Both spellings, "--events FILE" and "--events=FILE", must count as the same option. The
    // quoted '' reaches the program as an empty argument, and "--record=" gives an empty value in
    // the other spelling.
    const std::vector<Case> cases{
        {"--trace " + run + " --trace " + other, "--trace is given twice"},
        {"--trace " + run + " --events a.trace --events=b.trace", "--events is given twice"},
        {"--config x.cfg --no-config --trace " + run,
         "--config and --no-config do not go together"},
        {"--trace ''", "--trace needs a value, not an empty one"},
        {"--trace " + run + " --record=", "--record needs a value, not an empty one"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runProgram(c.arguments, "/dev/null", false);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        // The whole of standard error is compared, so a second message or a warning beside the
        // refusal fails the test.
        EXPECT_EQ(outcome.err, "tessary-sim: " + c.message + "\ntry 'tessary-sim --help'\n")
            << c.arguments;
    }
}

namespace {

// The program reading a script from a pipe, with a disk that fills up once
// `fill` is called: a limit on the size of the files it writes from then on.
class FillingDisk {
public:
    // Starts the program at once, its standard input and output on pipes held here and its
    // standard error in a file. If a pipe cannot be made, input_ stays -1, so the first run()
    // fails to write and returns false before output_ is touched.
    explicit FillingDisk(std::vector<std::string> arguments) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        // The program's path goes first, as argv[0], and "--trace -" last, so the script comes
        // from the pipe and the test can act between two of its lines.
        arguments.insert(arguments.begin(), {skyvane::test::programPath(), "--no-config"});
        arguments.insert(arguments.end(), {"--trace", "-"});
        child_ = ::fork();
        if (child_ == 0) {
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails, no more
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // O_TRUNC drops what an earlier object left, as every FillingDisk uses the same file
            // name.
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            // Taken by reference: argv holds pointers into these strings, which must stay alive
            // until execv has copied them.
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent has just closed its copies of the child's ends. With the write end of the
        // output still open here, the reads in finish() would never see the end of the file.
        input_ = in[1];
        output_ = ::fdopen(out[0], "r");
    }

    // Sends a line and waits for the trace line that says it ran.
    bool run(const std::string& line, const std::string& ran) {
        const std::string text = line + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return false;
        }
        char buffer[4096];
        // Blocks until the awaited line comes or the program closes its output, so it relies on
        // the trace reaching the pipe while the script is still open. Lines read on the way are
        // dropped.
        while (std::fgets(buffer, sizeof buffer, output_) != nullptr) {
            if (std::string(buffer).find(ran) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void fill() {
        // Both limits are 4096 bytes and apply to the running child. A write that would take a
        // regular file past that size fails with "File too large", because the ignored SIGXFSZ
        // stays ignored across execv. Pipes are not limited, so the trace still arrives, but the
        // standard error file is, so messages must fit.
        const rlimit limit{4096, 4096};
        ::prlimit(child_, RLIMIT_FSIZE, &limit, nullptr);
    }

    // Ends the script; the exit status and what standard error said.
    Outcome finish(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(input_);
        char buffer[4096];
        // Reads the rest of the trace before waiting: a child blocked on a full pipe would never
        // exit, and waitpid would never return.
        while (std::fgets(buffer, sizeof buffer, output_) != nullptr) {
        }
        std::fclose(output_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        // A program ended by a signal gives -1, which no expected status matches. The error file
        // is read only once the child is gone, when it is complete.
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", readFile(err_)};
    }

private:
    // Set before the constructor's body runs, which the child needs to open it.
    std::filesystem::path err_ = scratchFile("filling.err");
    pid_t child_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

} // namespace

TEST(ProgramFailures, APictureThatCannotBeWrittenLeavesTheOldOneWhole) {
    // A disk that fills up while the program runs: the picture that was there
    // stays as it was, never torn, and nothing is left beside it.
    const auto folder = scratchFile("full-disk");
    std::filesystem::create_directories(folder / "frames");
    const std::string old = "an older picture\n";
    writeFile(folder / "shot.png", old);
    writeFile(folder / "frames" / "frame-00002.png", old);
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
        std::string message;
    };
    const std::vector<Case> cases{
        {{}, "screenshot " + (folder / "shot.png").string(), "<stdin>:2: cannot write"},
        {{"--frames", (folder / "frames").string()}, "frame", "<stdin>:2: frames: cannot write"},
    };
    for (const Case& c : cases) {
        FillingDisk program(c.arguments);
        ASSERT_TRUE(program.run("frame", "frame 1")) << c.line;
        program.fill();
        const Outcome outcome = program.finish(c.line);
        EXPECT_EQ(outcome.status, 2) << c.line << "\n" << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.line;
        // The system's text for a write past the size limit, showing the picture failed for the
        // full disk and not for some other reason.
        EXPECT_THAT(outcome.err, HasSubstr("File too large")) << c.line;
        EXPECT_TRUE(readFile(folder / "shot.png") == old) << c.line;
        EXPECT_TRUE(readFile(folder / "frames" / "frame-00002.png") == old) << c.line;
        // A name that begins with a dot is taken for an unfinished file. Entries are not counted,
        // because the --frames case rightly leaves frame-00001.png behind.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        }
    }
}

TEST(ProgramFailures, EveryEventIsOneLineWhateverAPluginWrites) {
    // A plugin that writes line feeds into what it logs, the commands it
    // issues and a variable's name cannot forge events, and the trace a run
    // stores is the one the same run is compared with.
    const std::string run = scratchScript("forge.sim", "hostile_value 3\nframe\n");
    const auto stored = scratchFile("forged.trace");
    // All three runs share these arguments, so only the plugin's mode and --expect-update differ
    // between them.
    const std::string arguments = std::string("--plugin ") + SKYVANE_HOSTILE_PATH + " --trace " +
                                  run + " --expect " + stored.string();
    const std::string forge = "HOSTILE_PLUGIN=forge ";
    ASSERT_EQ(skyvane::test::shell(forge + skyvane::test::programPath() + " --no-config " +
                                   arguments + " --expect-update > /dev/null 2>&1"),
              0);
    // The control run: without HOSTILE_PLUGIN=forge the same command must not match the stored
    // trace. If it did, the stored trace would hold nothing of the forging and the checks below
    // would prove little.
    const Outcome again = runProgram(arguments + " > /dev/null", {}, true);
    EXPECT_NE(again.status, 0) << "not the forging plugin: the traces differ";
    EXPECT_EQ(skyvane::test::shell(forge + skyvane::test::programPath() + " --no-config " +
                                   arguments + " > /dev/null 2>&1"),
              0);
    const std::string trace = readFile(stored);
    for (std::size_t at = 0, end = 0; at < trace.size(); at = end + 1) {
        end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        // The first word of a line is its kind. This catches a forged line of an unknown kind, but
        // a forged "frame 99" would pass as a frame, so that one is looked for separately at the
        // end.
        const std::string kind = line.substr(0, line.find(' '));
        EXPECT_TRUE(kind == "console" || kind == "cvar" || kind == "command" || kind == "frame" ||
                    kind == "canvas" || kind == "toast")
            << line;
    }
    // The doubled backslash stands for a backslash and an n in the trace: the plugin's line feeds
    // are written out as two characters, and only the last one here is a real line end.
    EXPECT_THAT(trace, HasSubstr("console forged\\nframe 99\\ncanvas FillBox 1 1\n"));
    EXPECT_THAT(trace, HasSubstr("command hostile_value 2\\nframe\n"));
    EXPECT_THAT(trace, HasSubstr("cvar forged\\nframe 98 \"1\" -> \"2\"\n"));
    EXPECT_EQ(trace.find("\nframe 99"), std::string::npos);
}

TEST(ProgramFailures, AVariableCannotTakeACommandsNameAndARecordingReplays) {
    // A variable named like a command could be neither set nor read at the
    // console, and a recording setting it would run the command instead.
    const std::string run = scratchScript("names.sim", "\"with blank\" 5\nframe\n");
    const auto recording = scratchFile("names-recorded.sim");
    const auto first = scratchFile("names-first.trace");
    const auto again = scratchFile("names-again.trace");
    const std::string program = "HOSTILE_PLUGIN=names " + skyvane::test::programPath() +
                                " --no-config --plugin " + SKYVANE_HOSTILE_PATH;
    // The first run traces and records at once. The second takes the recording as its script, with
    // the same plugin in the same mode, or the traces could not agree.
    ASSERT_EQ(skyvane::test::shell(program + " --record " + recording.string() + " --trace " + run +
                                   " > " + first.string()),
              0);
    const std::string trace = readFile(first);
    // Each name must give two lines: the refusal to register it, and "no variable" when it is then
    // looked up, showing that nothing was registered under it.
    for (const char* name : {"quit", "exec", "cars", "frame", "plugin", "screenshot", "frames"}) {
        EXPECT_THAT(trace, HasSubstr(std::string("console a variable cannot be named \"") + name +
                                     "\": the console has a command of that name\n"));
        EXPECT_THAT(trace, HasSubstr(std::string("console no variable ") + name + "\n"));
    }
    EXPECT_THAT(trace, HasSubstr("cvar with blank \"0\" -> \"5\"\n"));
    // The recording holds the value from before the script's change, "0" and not "5", so a replay
    // starts where the first run did. The quotes keep the name with a blank one word when it is
    // read back.
    EXPECT_THAT(readFile(recording), HasSubstr("\n\"with blank\" \"0\"\n"));
    ASSERT_EQ(
        skyvane::test::shell(program + " --trace " + recording.string() + " > " + again.string()),
        0);
    // The whole trace is compared, so the replay must repeat the refusals and the change from "0"
    // to "5" in the same order.
    EXPECT_EQ(readFile(again), trace);
}
