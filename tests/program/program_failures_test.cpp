// The program never reports a failure as success: options that cannot take
// effect, scripts that cannot be read, a trace or pictures that cannot be
// written, a plugin that throws while loading all end the run with a clear
// message and a failing status; --strict, stored values, signals, --expect and
// several plugins from the command line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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
using skyvane::test::writeFile;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kMeter = SKYVANE_METER_PATH;

std::string script(const std::string& name, const std::string& text) {
    const auto file = scratchFile(name);
    std::ofstream(file) << text;
    return file.string();
}

// A folder at a path where a file should go.
std::string folderNamed(const std::string& name) {
    const auto folder = scratchFile(name);
    std::filesystem::create_directories(folder);
    return folder.string();
}

} // namespace

TEST(ProgramFailures, EndTheRunWithAMessageAndAFailingStatus) {
    const std::string road = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";
    const auto blocked = scratchFile("blocked-frames");
    std::filesystem::create_directories(blocked / "frame-00001.png"); // a folder where a frame goes
    struct Case {
        std::string arguments;
        std::string out;
        int status;
        std::string message;
    };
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
        {"--trace " + script("zero.sim", "exec /dev/zero\n"), "/dev/null", 2,
         "zero.sim:1: /dev/zero:1: line longer than 1048576 bytes"},
        {"--trace " + road, "/dev/full", 1, "cannot write the trace to standard output"},
        {"--frames " + blocked.string() + " --trace " + road, "/dev/null", 2,
         "frames: not replacing " + (blocked / "frame-00001.png").string() +
             ": it is not a regular file"},
        {"--trace " + script("shot.sim", "frame\nscreenshot /dev/full\n"), "/dev/null", 2,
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

TEST(ProgramFailures, AScreenshotBeforeAnyFrameShowsTheEmptyScreen) {
    const auto shot = scratchFile("first.png");
    const Outcome outcome =
        runProgram("--trace " + script("first.sim", "screenshot " + shot.string() + "\n"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST(ProgramStrict, ARefusedValueStopsTheRunAtItsLine) {
    const std::string refused = script("refused.sim", "frame\nskyvane_decaydir up\nframe\n");
    const Outcome lenient = runProgram("--trace " + refused);
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    const Outcome strict = runProgram("--strict --trace " + refused);
    EXPECT_EQ(strict.status, 2);
    EXPECT_THAT(strict.err, HasSubstr(refused + ":2: skyvane_decaydir: \"up\" refused; the "
                                                "value is \"left\""));
    const Outcome clean = runProgram("--strict --trace " + script("clean.sim", "skyvane_decaydir "
                                                                               "right\nframe\n"));
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST(ProgramConfig, StoredValuesThatAreRefusedOrUnclaimedAreReportedAtTheirLine) {
    const auto config = scratchFile("stored.cfg");
    std::ofstream(config) << "skyvane_fontsize \"30\"\n"
                             "skyvane_decaydir \"up\"\n"
                             "nobody_registers_this \"1\"\n"
                             "skyvane_barlen \"long\"\n"
                             "skyvane_positiony \"bottom\"\n";
    const std::string road = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";
    const auto out = scratchFile("stored.trace");
    const Outcome loaded =
        runProgram("--config " + config.string() + " --trace " + road, out.string(), false);
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    const std::string at = config.string() + ":";
    EXPECT_EQ(loaded.err,
              at + "4: skyvane_barlen: \"long\" is not a number; value kept\n" + at +
                  "2: skyvane_decaydir \"up\" is refused by the plugin: Value not saved. Please "
                  "enter one of [left|right]\n" +
                  at +
                  "3: no plugin registered nobody_registers_this; the value stays in the file\n");
    // The checks leave no trace and change nothing: the file's word stays.
    std::ifstream trace(out);
    const std::string text((std::istreambuf_iterator<char>(trace)), {});
    EXPECT_EQ(text.find("Value not saved"), std::string::npos) << text;
    EXPECT_EQ(text.find("cvar skyvane_decaydir"), std::string::npos) << text;

    const Outcome strict =
        runProgram("--strict --config " + config.string() + " --trace " + road, "/dev/null", false);
    EXPECT_EQ(strict.status, 2);
    EXPECT_THAT(strict.err, HasSubstr("--strict"));
}

TEST(ProgramSignals, SigtermDuringAScriptEndsInOrder) {
    // The script comes from a pipe that stays open: the program waits for its
    // next line when the signal comes.
    const auto out = scratchFile("signal.trace");
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[1]);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        const std::string program = std::string(SKYVANE_BIN_DIR) + "/tessary-sim";
        ::execl(program.c_str(), program.c_str(), "--no-config", "--trace", "-",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string lines = "frame\n";
    ASSERT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const auto read = [&] {
        std::ifstream trace(out);
        return std::string((std::istreambuf_iterator<char>(trace)), {});
    };
    // The trace is written as the script runs; wait for its frame.
    for (int tries = 0; tries < 1000 && read().find("frame 1") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(read().find("frame 1"), std::string::npos);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(input[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_THAT(read(), HasSubstr("console Skyvane unloaded"));
}

TEST(ProgramExpect, ComparesTheTraceAndShowsWhereItParts) {
    const std::string steps = script("steps.sim", "game on\ncars 1\nframe\nskyvane_fontsize 30\n"
                                                  "frame\n");
    const auto stored = scratchFile("steps.trace");
    std::filesystem::remove(stored);
    // Stored anew, then the same run matches it.
    const Outcome updated =
        runProgram("--trace " + steps + " --expect " + stored.string() + " --expect-update");
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_THAT(updated.err, HasSubstr("wrote " + stored.string()));
    const Outcome same = runProgram("--trace " + steps + " --expect=" + stored.string());
    EXPECT_EQ(same.status, 0) << same.err;

    // A change in the second frame: the first differing lines, with the
    // script line and the frame that wrote them.
    std::ifstream in(stored);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::size_t second = text.find("frame 2\n");
    ASSERT_NE(second, std::string::npos) << text;
    const std::size_t colour = text.find("canvas GetStringSize", second);
    ASSERT_NE(colour, std::string::npos) << text;
    text.insert(colour, "canvas an extra line\n");
    std::ofstream(stored) << text;
    const Outcome differs = runProgram("--trace " + steps + " --expect " + stored.string());
    EXPECT_EQ(differs.status, 1);
    EXPECT_THAT(differs.err, HasSubstr("(" + steps + ":5, frame 2)\n--- " + stored.string() +
                                       "\n+++ this run's trace\n@@ "));
    EXPECT_THAT(differs.err, HasSubstr("\n-canvas an extra line\n canvas GetStringSize"));
    EXPECT_THAT(differs.err, HasSubstr("\n1 differing line: 1 expected only, 0 in this run only"));

    const Outcome alone = runProgram("--expect " + stored.string());
    EXPECT_EQ(alone.status, 2);
    EXPECT_THAT(alone.err, HasSubstr("--expect compares the trace of a script"));
    const Outcome missing = runProgram("--trace " + steps + " --expect /nonexistent/x.trace");
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("cannot read the expected trace /nonexistent/x.trace: no "
                                       "such file (--expect-update stores this run's trace "
                                       "there)"));
}

TEST(ProgramExpect, ShowsEveryDifferenceWithItsCountAndPlacesTheClosingLines) {
    // Forty-two lines changed through the run, and the plugin's closing line.
    std::string text = "game on\ncars 1\n";
    for (int i = 0; i < 42; ++i) {
        text += "skyvane_barlen " + std::to_string(40 + i) + "\nframe\n";
    }
    const std::string steps = script("many.sim", text);
    const auto stored = scratchFile("many.trace");
    std::filesystem::remove(stored);
    ASSERT_EQ(
        runProgram("--trace " + steps + " --expect " + stored.string() + " --expect-update").status,
        0);
    std::string expected = readFile(stored);
    std::size_t changed = 0;
    for (std::size_t at = expected.find("DrawString"); at != std::string::npos;
         at = expected.find("DrawString", at + 1)) {
        expected.replace(at, 10, "DrawStrung");
        ++changed;
    }
    ASSERT_GT(changed, 0u);
    const std::size_t closing = expected.rfind("console Skyvane unloaded");
    ASSERT_NE(closing, std::string::npos);
    expected.replace(closing, 24, "console Skyvane went away");
    std::ofstream(stored) << expected;
    const Outcome differs = runProgram("--trace " + steps + " --expect " + stored.string());
    EXPECT_EQ(differs.status, 1);
    std::size_t minus = 0;
    std::size_t plus = 0;
    std::istringstream lines(differs.err);
    for (std::string line; std::getline(lines, line);) {
        minus += line.rfind("-canvas DrawStrung", 0) == 0 ? 1 : 0;
        plus += line.rfind("+canvas DrawString", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(minus, changed);
    EXPECT_EQ(plus, changed);
    EXPECT_THAT(differs.err, HasSubstr("\n-console Skyvane went away\n"));
    EXPECT_THAT(differs.err, HasSubstr("\n+console Skyvane unloaded\n"));
    EXPECT_THAT(differs.err,
                HasSubstr("\n" + std::to_string(2 * changed + 2) +
                          " differing lines: " + std::to_string(changed + 1) + " expected only, " +
                          std::to_string(changed + 1) + " in this run only"));

    // Only the closing line differs: it comes after the script.
    runProgram("--trace " + steps + " --expect " + stored.string() + " --expect-update");
    std::string closingOnly = readFile(stored);
    closingOnly.replace(closingOnly.rfind("console Skyvane unloaded"), 24, "console Skyvane gone");
    std::ofstream(stored) << closingOnly;
    const Outcome atTheEnd = runProgram("--trace " + steps + " --expect " + stored.string());
    EXPECT_EQ(atTheEnd.status, 1);
    EXPECT_THAT(atTheEnd.err, HasSubstr("(after the script, frame 42)"));
}

#if !defined(_WIN32) // through a POSIX shell
TEST(HostilePlugin, TheProgramReportsAPluginThatThrowsWhileLoading) {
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
#endif

#if !defined(_WIN32) // through a POSIX shell
TEST(SeveralPlugins, FromTheCommandLineInTheOrderGiven) {
    const auto script = skyvane::test::scratchFile("two.sim");
    std::ofstream(script) << "plugin list\nframe\n";
    const auto out = skyvane::test::scratchFile("two.out");
    const auto err = skyvane::test::scratchFile("two.err");
    const auto run = [&](const std::string& plugins) {
        const std::string command = std::string(SKYVANE_BIN_DIR) + "/tessary-sim --no-config " +
                                    plugins + " --trace " + script.string() + " > " + out.string() +
                                    " 2> " + err.string();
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
#endif

TEST(ProgramFailures, AFailingStartWithEveryOutputEndsClean) {
    // Every output the run keeps (the events file, the trace stored anew) is
    // given while the start fails at a different point; the plugin's
    // unloading still has somewhere to write, and nothing is reported by the
    // sanitizers in the sanitized build.
    const auto file = scratchFile("a-file");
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
            writeFile(scratchFile("stored.trace"), "");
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
            for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer"}) {
                EXPECT_THAT(outcome.err, Not(HasSubstr(report))) << arguments;
            }
        }
    }
}

TEST(ProgramFailures, AnOutputNeverWritesOverAnInputOrAnotherOutput) {
    // By file identity, not by name: a link to the script is the script.
    const std::string run = script("run.sim", "frame\n");
    const auto link = scratchFile("run-link.sim");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(run, link);
    const std::string config = script("kept.cfg", "skyvane_barlen \"30\"\n");
    const std::string other = scratchFile("other.out").string();
    struct Case {
        std::string arguments;
        std::string message;
    };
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
        const Outcome outcome = runProgram(c.arguments, "/dev/null", false);
        EXPECT_EQ(outcome.status, 2) << c.arguments << "\n" << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.arguments;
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
    writeFile(recording, "");
    std::filesystem::create_symlink(recording, link);
    const std::string run =
        script("runs-recording.sim", "skyvane_barlen 40\nexec " + link.string() + "\nframe\n");
    const Outcome outcome =
        runProgram("--record " + recording.string() + " --trace " + run, "/dev/null");
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("runs-recording.sim:2: exec: not reading " + link.string() +
                                       ": the session is being recorded into it"));
    EXPECT_THAT(readFile(recording), HasSubstr("\nskyvane_barlen 40\n"));
    EXPECT_LT(std::filesystem::file_size(recording), 2000u);
}

TEST(ProgramFailures, OptionsThatWouldBeDroppedAreRefused) {
    const std::string run = script("once.sim", "frame\n");
    const std::string other = script("twice.sim", "frame 2\n");
    struct Case {
        std::string arguments;
        std::string message;
    };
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
        EXPECT_EQ(outcome.err, "tessary-sim: " + c.message + "\ntry 'tessary-sim --help'\n")
            << c.arguments;
    }
}

namespace {

// The program reading a script from a pipe, with a disk that fills up once
// `fill` is called: a limit on the size of the files it writes from then on.
class FillingDisk {
public:
    explicit FillingDisk(std::vector<std::string> arguments) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        arguments.insert(arguments.begin(), {skyvane::test::programPath(), "--no-config"});
        arguments.insert(arguments.end(), {"--trace", "-"});
        child_ = ::fork();
        if (child_ == 0) {
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails, no more
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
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
        while (std::fgets(buffer, sizeof buffer, output_) != nullptr) {
            if (std::string(buffer).find(ran) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void fill() {
        const rlimit limit{4096, 4096};
        ::prlimit(child_, RLIMIT_FSIZE, &limit, nullptr);
    }

    // Ends the script; the exit status and what standard error said.
    Outcome finish(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(input_);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, output_) != nullptr) {
        }
        std::fclose(output_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", readFile(err_)};
    }

private:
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
        EXPECT_THAT(outcome.err, HasSubstr("File too large")) << c.line;
        EXPECT_TRUE(readFile(folder / "shot.png") == old) << c.line;
        EXPECT_TRUE(readFile(folder / "frames" / "frame-00002.png") == old) << c.line;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        }
    }
}

TEST(ProgramFailures, EveryEventIsOneLineWhateverAPluginWrites) {
    // A plugin that writes line feeds into what it logs, the commands it
    // issues and a variable's name cannot forge events, and the trace a run
    // stores is the one the same run is compared with.
    const std::string run = script("forge.sim", "hostile_value 3\nframe\n");
    const auto stored = scratchFile("forged.trace");
    const std::string arguments = std::string("--plugin ") + SKYVANE_HOSTILE_PATH + " --trace " +
                                  run + " --expect " + stored.string();
    const std::string forge = "HOSTILE_PLUGIN=forge ";
    ASSERT_EQ(skyvane::test::shell(forge + skyvane::test::programPath() + " --no-config " +
                                   arguments + " --expect-update > /dev/null 2>&1"),
              0);
    const Outcome again = runProgram(arguments + " > /dev/null", {}, true);
    EXPECT_NE(again.status, 0) << "not the forging plugin: the traces differ";
    EXPECT_EQ(skyvane::test::shell(forge + skyvane::test::programPath() + " --no-config " +
                                   arguments + " > /dev/null 2>&1"),
              0);
    const std::string trace = readFile(stored);
    for (std::size_t at = 0, end = 0; at < trace.size(); at = end + 1) {
        end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        const std::string kind = line.substr(0, line.find(' '));
        EXPECT_TRUE(kind == "console" || kind == "cvar" || kind == "command" || kind == "frame" ||
                    kind == "canvas" || kind == "toast")
            << line;
    }
    EXPECT_THAT(trace, HasSubstr("console forged\\nframe 99\\ncanvas FillBox 1 1\n"));
    EXPECT_THAT(trace, HasSubstr("command hostile_value 2\\nframe\n"));
    EXPECT_THAT(trace, HasSubstr("cvar forged\\nframe 98 \"1\" -> \"2\"\n"));
    EXPECT_EQ(trace.find("\nframe 99"), std::string::npos);
}

TEST(ProgramFailures, AVariableCannotTakeACommandsNameAndARecordingReplays) {
    // A variable named like a command could be neither set nor read at the
    // console, and a recording setting it would run the command instead.
    const std::string run = script("names.sim", "\"with blank\" 5\nframe\n");
    const auto recording = scratchFile("names-recorded.sim");
    const auto first = scratchFile("names-first.trace");
    const auto again = scratchFile("names-again.trace");
    const std::string program = "HOSTILE_PLUGIN=names " + skyvane::test::programPath() +
                                " --no-config --plugin " + SKYVANE_HOSTILE_PATH;
    ASSERT_EQ(skyvane::test::shell(program + " --record " + recording.string() + " --trace " + run +
                                   " > " + first.string()),
              0);
    const std::string trace = readFile(first);
    for (const char* name : {"quit", "exec", "cars", "frame", "plugin", "screenshot", "frames"}) {
        EXPECT_THAT(trace, HasSubstr(std::string("console a variable cannot be named \"") + name +
                                     "\": the console has a command of that name\n"));
        EXPECT_THAT(trace, HasSubstr(std::string("console no variable ") + name + "\n"));
    }
    EXPECT_THAT(trace, HasSubstr("cvar with blank \"0\" -> \"5\"\n"));
    EXPECT_THAT(readFile(recording), HasSubstr("\n\"with blank\" \"0\"\n"));
    ASSERT_EQ(
        skyvane::test::shell(program + " --trace " + recording.string() + " > " + again.string()),
        0);
    EXPECT_EQ(readFile(again), trace);
}

TEST(PluginContract, CheckPluginPassesSkyvaneAndNamesWhatOthersBreak) {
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

TEST(PluginContract, APluginThatBreaksItIsRefusedAtLoadWithAMessage) {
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

TEST(PluginCrash, NamesThePluginAndItsCallbackAndKeepsEveryLineWrittenBefore) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps =
        script("crash.sim", "game on\ncars 1\nframe\nhostile_value 1\nsettings open\nframe\n");
    const auto out = scratchFile("crash.out");
    const auto err = scratchFile("crash.err");
    const auto events = scratchFile("crash.events");
    const auto record = scratchFile("crash.record");
    const auto run = [&](const std::string& environment) {
        std::filesystem::remove(record);
        return skyvane::test::shell(environment + " " + skyvane::test::programPath() +
                                    " --no-config --plugin " + hostile + " --trace " + steps +
                                    " --events " + events.string() + " --record " +
                                    record.string() + " > " + out.string() + " 2> " + err.string());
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
        {"drawable", "SEGV", SIGSEGV, "drawable", "frame 2"},
        {"drawable", "ILL", SIGILL, "drawable", "frame 2"},
        {"drawable", "BUS", SIGBUS, "drawable", "frame 2"},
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

TEST(ProgramStrict, APluginThatThrowsFailsTheRunAndStoresNoTrace) {
    const std::string hostile = SKYVANE_HOSTILE_PATH;
    const std::string steps = script("throws.sim", "game on\ncars 1\nframe\nframe\n");
    const auto stored = scratchFile("throws.trace");
    std::filesystem::remove(stored);
    const auto run = [&](const std::string& options) {
        return skyvane::test::shell("HOSTILE_PLUGIN=drawable " + skyvane::test::programPath() +
                                    " --no-config --plugin " + hostile + " --trace " + steps + " " +
                                    options + " > /dev/null 2> " +
                                    scratchFile("throws.err").string());
    };
    // Lenient, the plugin is reported and unloaded and the run goes on.
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(run("--strict"), 3);
    EXPECT_THAT(readFile(scratchFile("throws.err")),
                HasSubstr("tessary-sim: a plugin faulted (--strict): plugin Hostile: drawable "
                          "threw: drawable boom\n"));
    EXPECT_EQ(run("--strict --expect " + stored.string() + " --expect-update"), 3);
    EXPECT_FALSE(std::filesystem::exists(stored));
}
