// The interactive console on a terminal: line editing, completion, errors that
// do not end it, history kept between sessions.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"
#include "support/terminal.h"

using skyvane::test::Terminal;

namespace {} // namespace

TEST(InteractiveConsole, EditsCompletesReportsAndRemembers) {
    const auto& home = skyvane::test::scratchFolder();
    {
        Terminal terminal(home);
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.send("skyvane_fontsize 33\n");
        ASSERT_TRUE(terminal.waitFor("cvar skyvane_fontsize \"20\" -> \"33\"")) << terminal.seen();
        terminal.send("bogus\n");
        ASSERT_TRUE(terminal.waitFor("error: unknown command or variable \"bogus\""))
            << terminal.seen();
        // Tab completes the variable's name; the console goes on after the error.
        terminal.send("skyvane_fonts\t\n");
        ASSERT_TRUE(terminal.waitFor("console skyvane_fontsize \"33\"  # Change fontsize (1-100)."))
            << terminal.seen();
        terminal.send("frame 3\n");
        terminal.send("quit\n");
        EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
        // Frames are not echoed on a terminal: their canvas calls would drown it.
        EXPECT_EQ(terminal.seen().find("canvas GetSize"), std::string::npos);
    }
    std::ifstream history(home / ".tessary_sim_history");
    const std::string saved((std::istreambuf_iterator<char>(history)), {});
    // One typed line a line, the last one last.
    EXPECT_NE(saved.find("skyvane_fontsize 33\nbogus\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("quit\n"), std::string::npos) << saved;
}

TEST(InteractiveConsole, CtrlCDropsTheLineAndGivesAFreshPrompt) {
    Terminal terminal(skyvane::test::scratchFolder() / "ctrl-c");
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.send("skyvane_fontsize 44");
    // Ctrl+C once the editor shows the line: the terminal throws away what
    // it holds unread when Ctrl+C comes, as it would for a person's keys.
    ASSERT_TRUE(terminal.waitFor("skyvane_fontsize 44")) << terminal.seen();
    terminal.sendToEditor("\x03");
    ASSERT_TRUE(terminal.waitFor("^C")) << terminal.seen();
    terminal.send("skyvane_fontsize\n");
    ASSERT_TRUE(terminal.waitFor("console skyvane_fontsize \"20\"")) << terminal.seen();
    // A command that runs long stops at Ctrl+C, and the console goes on. The
    // script says when its long frame command has begun.
    const auto slow = skyvane::test::scratchFolder() / "slow.sim";
    std::ofstream(slow) << "skyvane_barlen 21\nframe 10000000\n";
    terminal.send("exec " + slow.string() + "\n");
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_barlen \"20\" -> \"21\"")) << terminal.seen();
    terminal.send("\x03");
    // Stopped before its next line or its next frame, as the signal falls.
    ASSERT_TRUE(terminal.waitFor("interrupted")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.send("quit\n");
    ASSERT_TRUE(terminal.waitFor("Skyvane unloaded")) << terminal.seen();
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    EXPECT_EQ(terminal.seen().find("cvar skyvane_fontsize"), std::string::npos) << terminal.seen();
}

TEST(InteractiveConsole, TabCompletesByPosition) {
    const auto home = skyvane::test::scratchFolder() / "completion";
    std::filesystem::create_directories(home / "scripts");
    std::ofstream(home / "scripts" / "jump.sim") << "skyvane_barlen 77\n";
    Terminal terminal(home);
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    // After a variable, its words; after exec, file names.
    terminal.send("skyvane_decaydir r\t\n");
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_decaydir \"left\" -> \"right\"")) << terminal.seen();
    terminal.send("exec " + (home / "scr").string() + "\t");
    terminal.send("ju\t\n");
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_barlen \"20\" -> \"77\"")) << terminal.seen();
    // A name with blanks or quotes goes in quoted, a folder left open for
    // its entries.
    std::filesystem::create_directories(home / "my scripts");
    std::ofstream(home / "my scripts" / "say \"hi\".sim") << "skyvane_barlen 78\n";
    terminal.send("exec " + (home / "my").string() + "\t");
    terminal.send("s\t\n");
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_barlen \"77\" -> \"78\"")) << terminal.seen();
    // Typed text is UTF-8, shown and passed on whole.
    terminal.send("skyvane_decaydir \xC3\xA9\n");
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_decaydir \"right\" -> \"\xC3\xA9\""))
        << terminal.seen();
    terminal.send("quit\n");
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
}

TEST(InteractiveConsole, QuitWithUnsavedChangesAsksOnce) {
    const auto home = skyvane::test::scratchFolder() / "unsaved";
    std::filesystem::create_directories(home);
    const std::string config = (home / "host.cfg").string();
    {
        Terminal terminal(home, config);
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.send("skyvane_barlen 50\n");
        terminal.send("quit\n");
        ASSERT_TRUE(terminal.waitFor("'quit' again leaves without saving")) << terminal.seen();
        terminal.send("writeconfig\n");
        ASSERT_TRUE(terminal.waitFor("wrote " + config)) << terminal.seen();
        terminal.send("quit\n"); // saved: it leaves at once
        EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    }
    {
        Terminal terminal(home, config);
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.send("skyvane_barlen 60\n");
        ASSERT_TRUE(terminal.waitFor("-> \"60\"")) << terminal.seen();
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.sendToEditor("\x04"); // Ctrl+D on an empty line asks too
        ASSERT_TRUE(terminal.waitFor("'quit' again leaves without saving")) << terminal.seen();
        // Ctrl+D is an end of input only at a prompt that reads it.
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.sendToEditor("\x04");
        EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    }
    std::ifstream saved(config);
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(text.find("skyvane_barlen \"50\""), std::string::npos) << text;
}

TEST(InteractiveConsole, SigtermEndsInOrder) {
    const auto home = skyvane::test::scratchFolder() / "sigterm";
    std::filesystem::create_directories(home);
    // A history written by an older version is read, then written anew.
    std::ofstream(home / ".tessary_sim_history") << "_HiStOrY_V2_\nskyvane_barlen\04031\n";
    Terminal terminal(home);
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.sendToEditor("\x1b[A\n"); // Up: the line from the old file
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_barlen \"20\" -> \"31\"")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    // At the prompt: the editor has taken the terminal and waits for a key.
    terminal.waitForCanonical(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    terminal.signal(SIGTERM);
    ASSERT_TRUE(terminal.waitFor("Skyvane unloaded")) << terminal.seen();
    EXPECT_EQ(terminal.exitStatus(), 128 + SIGTERM) << terminal.seen();
    std::ifstream history(home / ".tessary_sim_history");
    const std::string saved((std::istreambuf_iterator<char>(history)), {});
    EXPECT_EQ(saved, "skyvane_barlen 31\n");
}

TEST(InteractiveConsole, HistoryKeepsTheLastThousandLinesAndSkipsMonsters) {
    const auto home = skyvane::test::scratchFolder() / "long-history";
    std::filesystem::create_directories(home);
    {
        std::ofstream file(home / ".tessary_sim_history");
        file << std::string(200 * 1024, 'x') << "\n";
        for (int i = 0; i < 1500; ++i) {
            file << "skyvane_barlen " << (i % 90 + 1) << "\n";
        }
    }
    Terminal terminal(home);
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.sendToEditor("\x1b[A\n"); // the last line: skyvane_barlen 60 (1499 % 90 + 1)
    ASSERT_TRUE(terminal.waitFor("cvar skyvane_barlen \"20\" -> \"60\"")) << terminal.seen();
    terminal.send("quit\n");
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    std::ifstream history(home / ".tessary_sim_history");
    std::string line;
    int lines = 0;
    std::size_t longest = 0;
    while (std::getline(history, line)) {
        ++lines;
        longest = std::max(longest, line.size());
    }
    EXPECT_EQ(lines, 1000);
    EXPECT_LT(longest, 100u);
}

TEST(InteractiveConsole, WatchReloadsThePluginWhenItsLibraryIsReplaced) {
    const auto folder = skyvane::test::scratchFolder() / "watched";
    std::filesystem::create_directories(folder);
    const auto library = folder / "libskyvane.so";
    std::filesystem::copy_file(SKYVANE_PLUGIN_PATH, library);
    Terminal terminal(folder, "--watch --plugin " + library.string());
    ASSERT_TRUE(terminal.waitFor("Skyvane loaded")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.send("skyvane_barlen 33\n");
    ASSERT_TRUE(terminal.waitFor("-> \"33\"")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.waitForCanonical(false);
    // A rebuild: the new library written beside it, then renamed into place.
    std::filesystem::copy_file(SKYVANE_PLUGIN_PATH, folder / "libskyvane.so.new");
    std::filesystem::rename(folder / "libskyvane.so.new", library);
    ASSERT_TRUE(terminal.waitFor(library.string() + " changed: reloading")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("Skyvane unloaded")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("Skyvane loaded")) << terminal.seen();
    terminal.send("skyvane_barlen\n");
    ASSERT_TRUE(terminal.waitFor("console skyvane_barlen \"33\"")) << terminal.seen();
    terminal.send("quit\n");
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    EXPECT_EQ(terminal.seen().find("stays in memory"), std::string::npos) << terminal.seen();
}

TEST(InteractiveConsole, ALineThatFailedAfterChangingTheSessionIsRecordedAndReplays) {
    // Frames run, then the time passes the largest float: the line changed
    // the session before it failed, and a replay must do the same.
    const auto home = skyvane::test::scratchFolder() / "failed-lines";
    std::filesystem::create_directories(home);
    const auto recording = home / "session.sim";
    const auto events = home / "session.trace";
    {
        Terminal terminal(home, "--record " + recording.string() + " --events " + events.string());
        for (const char* line : {"game on\n", "time 2e38\n", "frame 3 1e38\n", "canvas 1\n",
                                 "skyvane_barlen 33\n", "frame\n"}) {
            ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
            terminal.sendToEditor(line);
        }
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.sendToEditor("quit\n");
        ASSERT_EQ(terminal.exitStatus(), 0) << terminal.seen();
        EXPECT_NE(terminal.seen().find("the largest float"), std::string::npos);
    }
    const std::string recorded = skyvane::test::readFile(recording);
    EXPECT_THAT(recorded, testing::HasSubstr("\ntry frame 3 1e38\nskyvane_barlen 33\n"));
    // A line that failed before it changed anything is not recorded.
    EXPECT_THAT(recorded, testing::Not(testing::HasSubstr("canvas 1\n")));
    const auto replayed = home / "replayed.trace";
    const auto err = home / "replay.err";
    EXPECT_EQ(skyvane::test::shell(skyvane::test::programPath() + " --no-config --trace " +
                                   recording.string() + " > " + replayed.string() + " 2> " +
                                   err.string()),
              0);
    EXPECT_EQ(skyvane::test::readFile(replayed), skyvane::test::readFile(events));
    EXPECT_THAT(skyvane::test::readFile(err), testing::HasSubstr("the largest float"));

    // A reload whose load fails after the unload is recorded the same way.
    const auto library = home / "libskyvane.so";
    std::filesystem::copy_file(SKYVANE_PLUGIN_PATH, library);
    Terminal terminal(home, "--plugin " + library.string() + " --record " + recording.string());
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    std::filesystem::remove(library);
    terminal.sendToEditor("plugin reload\n");
    ASSERT_TRUE(terminal.waitFor("no such file")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.sendToEditor("quit\n");
    ASSERT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    EXPECT_THAT(skyvane::test::readFile(recording), testing::HasSubstr("\ntry plugin reload\n"));
}

TEST(InteractiveConsole, AHistoryThatCannotBeReadIsNeverWrittenOver) {
    // Readable by no one but root: the console runs as nobody.
    const auto home = skyvane::test::scratchFolder() / "closed-history";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(skyvane::test::scratchFolder(), std::filesystem::perms::all);
    std::filesystem::permissions(home, std::filesystem::perms::all);
    const auto file = home / ".tessary_sim_history";
    skyvane::test::writeFile(file, "skyvane_barlen 44\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    if (const std::string why = skyvane::test::unreachableForNobody(home); !why.empty()) {
        GTEST_SKIP() << why;
    }
    {
        Terminal terminal(home, {}, true);
        ASSERT_TRUE(terminal.waitFor("cannot read the history")) << terminal.seen();
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.sendToEditor("skyvane_barlen 45\n");
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.sendToEditor("quit\n");
        EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    EXPECT_EQ(skyvane::test::readFile(file), "skyvane_barlen 44\n");
}

TEST(InteractiveConsole, WatchFollowsALinkAndAFileMadeAgain) {
    // The plugin through a symbolic link: its target rebuilt; then the link
    // removed and made again, symbolic and hard.
    const auto folder = skyvane::test::scratchFolder() / "watched-link";
    std::filesystem::create_directories(folder / "build");
    const auto target = folder / "build" / "libskyvane.so";
    const auto link = folder / "libskyvane.so";
    std::filesystem::copy_file(SKYVANE_PLUGIN_PATH, target);
    std::filesystem::create_symlink(target, link);
    Terminal terminal(folder, "--watch --plugin " + link.string());
    ASSERT_TRUE(terminal.waitFor("Skyvane loaded")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.waitForCanonical(false);
    const auto reloaded = [&](const char* how) {
        EXPECT_TRUE(terminal.waitFor(link.string() + " changed: reloading")) << how << "\n"
                                                                             << terminal.seen();
        EXPECT_TRUE(terminal.waitFor("Skyvane loaded")) << how << "\n" << terminal.seen();
        EXPECT_TRUE(terminal.waitFor("] ")) << how;
        terminal.waitForCanonical(false);
    };
    // A rebuild of the target: written beside it, renamed into place.
    std::filesystem::copy_file(SKYVANE_PLUGIN_PATH, folder / "build" / "new.so");
    std::filesystem::rename(folder / "build" / "new.so", target);
    reloaded("the target rebuilt");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    reloaded("the link made again");
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(target, link);
    reloaded("a hard link made");
    terminal.send("quit\n");
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
}

TEST(InteractiveConsole, WithoutAHomeTheHistoryStaysInTheCurrentFolderAndSaysSo) {
    const auto folder = skyvane::test::scratchFolder() / "homeless";
    std::filesystem::create_directories(folder);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder); // the child starts here
    Terminal terminal({});
    std::filesystem::current_path(before);
    ASSERT_TRUE(terminal.waitFor("HOME is not set: the history is kept in the current folder"))
        << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.sendToEditor("skyvane_barlen 45\n");
    ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
    terminal.sendToEditor("quit\n");
    ASSERT_EQ(terminal.exitStatus(), 0) << terminal.seen();
    EXPECT_EQ(skyvane::test::readFile(folder / ".tessary_sim_history"),
              "skyvane_barlen 45\nquit\n");
}
