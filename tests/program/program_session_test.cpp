// The session around the script: stored values checked at their line, a
// stop signal ending the run in order.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
using skyvane::test::writeFile;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kMeter = SKYVANE_METER_PATH;

} // namespace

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
        const std::string program = skyvane::test::programPath();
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

// Where the system refuses memory files that run code, each plugin is
// loaded from a copy in a folder of the temporary folder: the copy goes once
// it is loaded, the folder when the run ends, crashed or not, and a folder a
// process that no longer runs left behind is swept at the next start.
TEST(ProgramSession, FolderCopiesLeaveNothingBehind) {
    const auto temporary = scratchFile("copies-tmp");
    const auto err = scratchFile("copies.err");
    const std::string steps = skyvane::test::scratchScript(
        "copies.sim", "game on\ncars 1\nframe\nhostile_value 1\nframe\n");
    const auto inNamespace = [&](const std::string& environment) {
        // A namespace of its own, where memory files may not run code.
        return skyvane::test::shell(
            "unshare --pid --fork --mount-proc sh -c 'echo 2 > /proc/sys/vm/memfd_noexec && "
            "TMPDIR=" +
            temporary.string() + " " + environment + " exec " + skyvane::test::programPath() +
            " --no-config --plugin " + SKYVANE_HOSTILE_PATH + " --trace " + steps +
            "' > /dev/null 2> " + err.string());
    };
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime cannot start in a fresh process namespace";
#endif
    if (skyvane::test::shell("unshare --pid --fork --mount-proc sh -c 'echo 2 > "
                             "/proc/sys/vm/memfd_noexec' 2> /dev/null") != 0) {
        GTEST_SKIP() << "no process namespace here to refuse memory files in";
    }
    const auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary)) {
            names.push_back(entry.path().lexically_relative(temporary).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    std::filesystem::remove_all(temporary);
    std::filesystem::create_directories(temporary / "tessary-sim-999999-0000abcd" / "1");
    writeFile(temporary / "tessary-sim-999999-0000abcd" / "1" / "libold.so", "old");
    std::filesystem::create_directories(temporary / "tessary-sim-1-0000abcd"); // its init runs
    std::filesystem::create_directories(temporary / "unrelated");
    struct Case {
        const char* environment;
        int status;
    };
    const Case cases[] = {
        {"HOSTILE_PLUGIN=", 0},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=drawable HOSTILE_SIGNAL=SEGV", 128 + SIGSEGV},
        {"HOSTILE_PLUGIN=crash HOSTILE_CRASH=constructor HOSTILE_SIGNAL=SEGV", 128 + SIGSEGV},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inNamespace(c.environment), c.status) << c.environment << readFile(err);
        EXPECT_EQ(left(), (std::vector<std::string>{"tessary-sim-1-0000abcd", "unrelated"}))
            << c.environment << "\n"
            << readFile(err);
    }
}

// Without /proc the program still knows its own folder (from what the system
// started it from), and never takes the current folder for it: a library
// there named as the default plugin is not loaded.
// Runs in process namespaces of their own share TMPDIR: a run's sweep of the
// folders dead runs left does not see the other's process, and must leave
// its folder alone as long as it holds the folder's lock; and it sweeps only
// the user's own folders.
TEST(ProgramSession, TheSweepLeavesALiveRunsFolderAndAnotherUsersAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime cannot start in a fresh process namespace";
#endif
    if (skyvane::test::shell("unshare --pid --fork --mount-proc sh -c 'echo 2 > "
                             "/proc/sys/vm/memfd_noexec' 2> /dev/null") != 0) {
        GTEST_SKIP() << "no process namespace here to refuse memory files in";
    }
    const auto temporary = scratchFile("shared-tmp");
    std::filesystem::remove_all(temporary);
    std::filesystem::create_directories(temporary);
    // A dead run's folder of another user's.
    const auto others = temporary / "tessary-sim-999998-0000abcd";
    std::filesystem::create_directories(others);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    const std::string quick = skyvane::test::scratchScript("sweep-quick.sim", "frame\n");
    const std::string program = skyvane::test::programPath();
    const auto inNamespace = [&](const std::string& run) {
        // Where memory files may not run code, so that copies go to TMPDIR.
        return "unshare --pid --fork --mount-proc sh -c 'echo 2 > /proc/sys/vm/memfd_noexec && " +
               run + "'";
    };
    // The first loads its plugin and waits; the second starts once the
    // first's folder of copies is there, its process numbers past the
    // first's; then the first reloads its plugin from that folder.
    const std::string done = scratchFile("sweep-second-done").string();
    const std::string folders = "ls " + temporary.string() + " | grep -c '^tessary-sim-'";
    const Outcome both = skyvane::test::runCommand(
        inNamespace("(until [ -e " + done +
                    " ]; do sleep 0.05; done; echo \"plugin reload\"; "
                    "echo frame) | TMPDIR=" +
                    temporary.string() + " " + program + " --no-config --trace -") +
        " & first=$!; until [ \"$(" + folders + ")\" -ge 2 ]; do sleep 0.05; done; " +
        inNamespace("/bin/true; /bin/true; /bin/true; /bin/true; TMPDIR=" + temporary.string() +
                    " " + program + " --no-config --trace " + quick + " > /dev/null") +
        "; second=$?; touch " + done + "; wait $first && exit $second");
    EXPECT_EQ(both.status, 0) << both;
    EXPECT_THAT(both.out, HasSubstr("console Skyvane unloaded\nconsole Skyvane loaded\nframe 1\n"))
        << both;
    EXPECT_TRUE(std::filesystem::exists(others)) << "another user's folder was swept";
}

TEST(ProgramSession, WithoutProcTheCurrentFolderIsNeverTheProgramsOwn) {
    const auto here = scratchFile("no-proc");
    std::filesystem::create_directories(here);
    std::filesystem::copy_file(SKYVANE_METER_PATH, here / "libskyvane.so",
                               std::filesystem::copy_options::overwrite_existing);
    writeFile(here / "run.sim", "frame\n");
    const auto out = scratchFile("no-proc.out");
    const auto err = scratchFile("no-proc.err");
    const auto inNamespace = [&](const std::string& arguments) {
        return skyvane::test::shell(
            "unshare --mount --fork sh -c 'mount -t tmpfs none /proc && cd " + here.string() +
            // The loader finds the program's libraries by its own folder,
            // which it cannot tell without /proc either: told here.
            " && LD_LIBRARY_PATH=" +
            std::filesystem::path(skyvane::test::programPath()).parent_path().string() + " exec " +
            skyvane::test::programPath() + " --no-config " + arguments + "' > " + out.string() +
            " 2> " + err.string());
    };
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime cannot start without /proc";
#endif
    if (skyvane::test::shell("unshare --mount --fork sh -c 'mount -t tmpfs none /proc' "
                             "2> /dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace here to hide /proc in";
    }
    EXPECT_EQ(inNamespace("--trace run.sim"), 0) << readFile(err);
    EXPECT_THAT(readFile(out), HasSubstr("console Skyvane loaded\n"));
    EXPECT_THAT(readFile(out), Not(HasSubstr("meter")));
}
