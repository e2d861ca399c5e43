// Sessions recorded with --record and replayed with --trace: a script's lines
// (those of `exec` in its place), and a real window driven by synthetic mouse
// and keyboard under a virtual X server, replayed headless to the same trace.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::readFile;
using skyvane::test::shell;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string& kProgram = skyvane::test::programPath();

} // namespace

TEST(RecordReplay, AScriptSessionReplaysToTheSameTrace) {
    const auto dir = skyvane::test::scratchFolder() / "record-script";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "inner.sim") << "skyvane_decaydir right\nframe 3 0.25\n";
    std::ofstream(dir / "outer.sim") << "game on\ncars 1\ncanvas 800 600\nframe 2 0.5\n"
                                        "exec "
                                     << (dir / "inner.sim").string()
                                     << "\ncanvas 1920 1080\nsettings open\nclick 260 524\n"
                                        "car 0 jumped 1\nframe 4 0.1\nsettings close\nframe\n";
    const std::string common = kProgram + " --no-config --trace ";
    ASSERT_EQ(shell(common + (dir / "outer.sim").string() + " --record " +
                    (dir / "rec.sim").string() + " > " + (dir / "first.trace").string()),
              0);
    ASSERT_EQ(shell(common + (dir / "rec.sim").string() + " > " + (dir / "again.trace").string()),
              0)
        << readFile(dir / "rec.sim");
    const std::string first = readFile(dir / "first.trace");
    EXPECT_THAT(first, HasSubstr("cvar skyvane_decaydir \"left\" -> \"right\""));
    // LEFT clicked on the page.
    EXPECT_THAT(first, HasSubstr("cvar skyvane_decaydir \"right\" -> \"left\""));
    EXPECT_EQ(readFile(dir / "again.trace"), first);
    // The recording holds the lines of the file `exec` ran, not the `exec`.
    const std::string recording = readFile(dir / "rec.sim");
    EXPECT_THAT(recording, Not(HasSubstr("exec ")));
    EXPECT_THAT(recording, HasSubstr("\nskyvane_decaydir right\nframe 3 0.25\ncanvas 1920 1080\n"));
}

TEST(RecordReplay, TheRecordingsReplayLineRunsAsWrittenWhateverThePluginsPath) {
    // A plugin in a folder whose name has a blank and a quote in it.
    const auto dir = skyvane::test::scratchFolder() / "record-quoted";
    const auto plugins = dir / "the user's plugins";
    std::filesystem::create_directories(plugins);
    const auto plugin = plugins / "libskyvane.so";
    std::filesystem::copy_file(SKYVANE_PLUGIN_PATH, plugin);
    std::ofstream(dir / "run.sim") << "game on\ncars 1\nskyvane_barlen 40\nframe 2 0.5\n";
    const std::string quoted = skyvane::test::shellQuoted(plugin.string());
    const skyvane::test::Outcome recorded = skyvane::test::runCommand(
        "cd " + skyvane::test::shellQuoted(dir.string()) + " && " + kProgram +
        " --no-config --plugin " + quoted + " --trace run.sim --record rec.sim");
    ASSERT_EQ(recorded.status, 0) << recorded;
    // "#   tessary-sim --plugin ... --trace rec.sim", run as it stands.
    const std::string recording = readFile(dir / "rec.sim");
    const std::string mark = "#   tessary-sim ";
    const std::size_t at = recording.find(mark);
    ASSERT_NE(at, std::string::npos) << recording;
    const std::string line =
        recording.substr(at + mark.size(), recording.find('\n', at) - at - mark.size());
    const skyvane::test::Outcome replayed =
        skyvane::test::runCommand("cd " + skyvane::test::shellQuoted(dir.string()) + " && " +
                                  kProgram + " --no-config " + line);
    ASSERT_EQ(replayed.status, 0) << line << "\n" << replayed;
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_THAT(replayed.out, HasSubstr("skyvane_barlen \"20\" -> \"40\""));
}

TEST(RecordReplay, RefusesToWriteOverItsOwnScriptOrIntoAFolder) {
    const auto dir = skyvane::test::scratchFolder() / "record-refused";
    std::filesystem::create_directories(dir / "folder");
    std::ofstream(dir / "run.sim") << "frame\n";
    const auto err = dir / "err.txt";
    const std::string run = kProgram + " --no-config --trace " + (dir / "run.sim").string();
    EXPECT_EQ(shell(run + " --record " + (dir / "run.sim").string() + " 2> " + err.string()), 2);
    EXPECT_THAT(readFile(err), HasSubstr("not the file of --trace"));
    EXPECT_EQ(readFile(dir / "run.sim"), "frame\n");
    EXPECT_EQ(
        shell(run + " --record " + (dir / "folder").string() + " > /dev/null 2> " + err.string()),
        1);
    EXPECT_THAT(readFile(err), HasSubstr("it is a folder"));
    // A full disk: the run says so and fails.
    EXPECT_EQ(shell(run + " --record /dev/full > /dev/null 2> " + err.string()), 1);
    EXPECT_THAT(readFile(err), HasSubstr("cannot write /dev/full"));
}

TEST(RecordReplay, AWindowSessionReplaysHeadlessToTheSameTrace) {
    // Under a virtual X server: F1, the pointer resting on a colour row (the
    // page previews the bar), a click on RIGHT, a slider dragged over several
    // frames, Space (the car jumps), a click in the location grid, a line
    // typed into the window's console, Esc. Keys are held 150 ms: Dear ImGui
    // 1.86 reads a key's state once a frame.
    const auto dir = skyvane::test::scratchFolder() / "record-window";
    std::filesystem::create_directories(dir);
    const auto recording = dir / "window.sim";
    const auto events = dir / "window.trace";
    const std::string session =
        kProgram + " --no-config --window --record " + recording.string() + " --events " +
        events.string() + " > " + (dir / "log.txt").string() +
        " 2>&1 & program=$!; "
        "xdotool search --sync --name 'Tessary host' windowfocus --sync >/dev/null; sleep 0.5; "
        "xdotool keydown F1 sleep 0.15 keyup F1 sleep 0.3 "
        "mousemove 400 201 sleep 0.3 mousemove 370 334 sleep 0.2 click 1 sleep 0.3 "
        "mousemove 277 265 sleep 0.2 mousedown 1 sleep 0.1 mousemove 300 265 sleep 0.1 "
        "mousemove 350 265 sleep 0.1 mousemove 400 265 sleep 0.1 mouseup 1 sleep 0.3 "
        "keydown space sleep 0.15 keyup space sleep 0.3 "
        "mousemove 178 521 sleep 0.2 click 1 sleep 0.3 "
        "mousemove 1100 688 click 1 sleep 0.3 type --delay 100 'skyvane_barlen 30'; "
        "xdotool keydown Return sleep 0.15 keyup Return sleep 0.3 "
        "mousemove 1100 100 click 1 sleep 0.3 keydown Escape sleep 0.15 keyup Escape; "
        "wait $program";
    const skyvane::test::Outcome run =
        skyvane::test::runCommand(skyvane::test::onVirtualDisplay(session));
    ASSERT_EQ(run.status, 0) << run << readFile(dir / "log.txt");
    const std::string window = readFile(events);
    // The session did what the input asked, as the window's trace shows.
    for (const char* line :
         {"cvar skyvane_decaydir \"left\" -> \"right\"", "cvar skyvane_fontsize \"20\" -> ",
          "cvar skyvane_positiony \"top\" -> \"bottom\"", "cvar skyvane_barlen \"20\" -> \"30\"",
          "canvas DrawBox"}) {
        EXPECT_THAT(window, HasSubstr(line)) << readFile(recording);
    }
    const std::string recorded = readFile(recording);
    EXPECT_THAT(recorded, HasSubstr("\ncar 0 flip 1 jumped 1\n"));
    EXPECT_THAT(recorded, HasSubstr("\nskyvane_barlen 30\n"));
    EXPECT_THAT(recorded, HasSubstr("\ninput button left down\n"));

    // Headless, from the recording alone: the same trace, byte for byte.
    const auto replayed = dir / "replay.trace";
    ASSERT_EQ(
        shell(kProgram + " --no-config --trace " + recording.string() + " > " + replayed.string()),
        0);
    EXPECT_EQ(readFile(replayed), window);
}
