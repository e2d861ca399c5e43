// The program's pictures, end to end: contact sheets, progress on a
// terminal, and animations.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image.h"
#include "support/files.h"
#include "support/program.h"
#include "support/webp.h"

using Tessary::Render::Image;

namespace {

// Runs the program on a script with frames and a contact sheet; returns its
// exit status and, through `peakKiB`, the largest memory it held.
int renderSheet(const std::string& script, const std::filesystem::path& folder, long& peakKiB) {
    const auto file = folder / "script.sim";
    std::ofstream(file) << script;
    // Memory freed under AddressSanitizer waits in its quarantine; keep that
    // small, so that the peak shows what the program holds. Leaks are looked for
    // by the other picture tests: the leak checker at exit, among the renderer's
    // threads, is the one part of the run that can fail on its own.
    const std::string command =
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=4:detect_leaks=0\" " +
        skyvane::test::programPath() + " --no-config --frames " + (folder / "frames").string() +
        " --sheet " + (folder / "sheet.png").string() + " --trace " + file.string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", (command + " > /dev/null").c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ContactSheet, CellsAreAsLargeAsTheLargestFrameWhicheverCameFirst) {
    // A first frame of one pixel, then frames of other sizes: each shows
    // whole at a quarter of its size, in cells sized for the largest.
    const auto folder = skyvane::test::scratchFile("resized");
    std::filesystem::create_directories(folder);
    long peak = 0;
    ASSERT_EQ(renderSheet("canvas 1 1\nframe\ncanvas 320 180\nframe\ncanvas 640 360\nframe\n",
                          folder, peak),
              0);
    const auto sheet = Tessary::Render::readPng(folder / "sheet.png");
    ASSERT_EQ(sheet.error(), "");
    // Cells of 160 x 90 (the largest frame, four times smaller), 6 pixels apart.
    ASSERT_EQ(sheet->width, 4 * (160 + 6) + 6);
    // Each frame's pitch (its lower third, green) shows at the bottom of its
    // own thumbnail: 80 x 45 for the second, 160 x 90 for the third.
    for (const auto& [x, y] :
         {std::pair{6 + 166 + 40, 6 + 42}, std::pair{6 + 2 * 166 + 80, 6 + 85}}) {
        const std::uint8_t* pitch = sheet->at(x, y);
        EXPECT_GT(pitch[1], pitch[0]) << x;
        EXPECT_GT(pitch[1], pitch[2]) << x;
    }
    // Below the second frame's thumbnail, its cell is the sheet's background.
    const std::uint8_t* empty = sheet->at(6 + 166 + 40, 6 + 60);
    EXPECT_EQ(empty[0], 24);
    EXPECT_EQ(empty[1], 24);
}

TEST(ContactSheet, CellsAreLabelledAndTheColumnsAreTheUsers) {
    const auto folder = skyvane::test::scratchFile("labelled");
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.sim";
    std::ofstream(script) << "canvas 320 180\ntime 1.5\nframe 3 0.25\n";
    const std::string command = skyvane::test::programPath() + " --no-config --frames " +
                                (folder / "frames").string() + " --sheet " +
                                (folder / "sheet.png").string() + " --sheet-columns=2 --trace " +
                                script.string();
    const skyvane::test::Outcome run = skyvane::test::runCommand(command);
    ASSERT_EQ(run.status, 0) << run;
    const auto sheet = Tessary::Render::readPng(folder / "sheet.png");
    ASSERT_EQ(sheet.error(), "");
    // Two cells of 80 x 45 a row; under each a strip of 7 + 6 pixels for its label.
    EXPECT_EQ(sheet->width, 2 * (80 + 6) + 6);
    EXPECT_EQ(sheet->height, 2 * (45 + 13 + 6) + 6);
    // The labels, "#1  1.50 s" and "#3  2.00 s", written as the same font
    // writes them into a strip of their own.
    for (const auto& [cell, text] : {std::pair{0, "#1  1.50 s"}, std::pair{2, "#3  2.00 s"}}) {
        Image expected;
        expected.width = 80;
        expected.height = 7;
        expected.pixels.assign(80 * 7 * 4, 0);
        Tessary::Render::drawLabel(expected, 0, 0, text, 1);
        const int ox = 6 + (cell % 2) * 86;
        const int oy = 6 + (cell / 2) * 64 + 45 + 3;
        int lit = 0;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 80; ++x) {
                const bool want = expected.at(x, y)[3] != 0;
                EXPECT_EQ(sheet->at(ox + x, oy + y)[0] > 150, want) << text << " " << x << "," << y;
                lit += want ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 40) << text;
    }
    // A count of columns that cannot be is refused.
    for (const char* bad : {"0", "65", "two"}) {
        const std::string refused = std::string(SKYVANE_BIN_DIR) +
                                    "/tessary-sim --no-config --frames x --sheet y.png "
                                    "--sheet-columns " +
                                    bad + " --trace " + script.string() + " 2> /dev/null";
        const int status = std::system(refused.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
    }
}

TEST(ContactSheet, ThousandsOfFramesKeepOnlyThumbnails) {
    const auto folder = skyvane::test::scratchFile("many");
    std::filesystem::create_directories(folder);
    long few = 0;
    long many = 0;
    ASSERT_EQ(renderSheet("canvas 128 72\nframe 50\n", folder, few), 0);
    ASSERT_EQ(renderSheet("canvas 128 72\nframe 5000\n", folder, many), 0);
    // Whole frames would take 5000 x 36 KiB (180 MiB) before the sheet is even
    // made, and the sheet held whole beside its encoder's copy 60 MiB more;
    // the thumbnails take 11 MiB, and the sheet is written as it is made.
    EXPECT_LT(many - few, 24 * 1024) << "peak " << many << " KiB against " << few << " KiB";
}

TEST(Progress, LongRendersShowFramesWrittenOnATerminalOnly) {
    const auto folder = skyvane::test::scratchFile("progress");
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.sim";
    std::ofstream(script) << "canvas 64 36\nframe 5\n";
    const std::string program = skyvane::test::programPath();
    const std::string frames = (folder / "frames").string();
    // Standard error on a terminal: the count, rewritten in place, then cleared.
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "--no-config", "--frames", frames.c_str(),
                "--trace", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_NE(seen.find("\rwriting frames: 1/5 (frame-00001.png)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\rwriting frames: 5/5 (frame-00005.png)\r\033[K"), std::string::npos)
        << seen;
    // Standard error elsewhere: nothing extra.
    const auto err = folder / "err.txt";
    const std::string command = program + " --no-config --frames " + frames + " --trace " +
                                script.string() + " > /dev/null 2> " + err.string();
    const skyvane::test::Outcome run = skyvane::test::runCommand(command);
    ASSERT_EQ(run.status, 0) << run << skyvane::test::readFile(err);
    EXPECT_EQ(std::filesystem::file_size(err), 0u);
}

TEST(Animation, TheProgramWritesARunAsAnAnimation) {
    const auto folder = skyvane::test::scratchFile("animation");
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.sim";
    std::ofstream(script) << "canvas 160 90\ngame on\ncars 1\ntime 1\ncar 0 jumped 1\n"
                             "frame 8 0.25\n";
    const auto file = folder / "run.webp";
    const std::string program = skyvane::test::programPath() + " --no-config ";
    const skyvane::test::Outcome run = skyvane::test::runCommand(
        program + "--animation " + file.string() + " --trace " + script.string());
    ASSERT_EQ(run.status, 0) << run;
    const skyvane::test::DecodedWebP decoded = skyvane::test::decodeWebP(file);
    EXPECT_EQ(decoded.width, 160u);
    EXPECT_EQ(decoded.height, 90u);
    int total = 0;
    for (const int duration : decoded.durations) {
        total += duration;
    }
    EXPECT_EQ(total, 8 * 250); // eight frames, a quarter second each
    EXPECT_GE(decoded.durations.size(), 4u);

    // Another kind of file is refused before anything runs.
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (program + "--animation run.gif --trace " + script.string() + " > /dev/null 2>&1")
                      .c_str())),
              2);
}

namespace {

// The frames of a run of `script` checked against (or with `--expect-update`,
// stored in) the folder `expected`.
skyvane::test::Outcome runFrames(const std::filesystem::path& folder, const std::string& script,
                                 const std::string& more) {
    const auto file = folder / "script.sim";
    skyvane::test::writeFile(file, script);
    return skyvane::test::runProgram("--frames " + (folder / "frames").string() +
                                     " --expect-frames " + (folder / "expected").string() + " " +
                                     more + " --trace " + file.string());
}

int redPixels(const Image& image) {
    int red = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* px = image.at(x, y);
            red += px[0] == 255 && px[1] == 0 && px[2] == 0 ? 1 : 0;
        }
    }
    return red;
}

} // namespace

TEST(FrameExpectations, AOneStepColourChangeIsCaughtAndShownWhereItIs) {
    const auto folder = skyvane::test::scratchFile("expect-frames");
    std::filesystem::create_directories(folder);
    const std::string scene = "canvas 320 180\ngame on\ncars 1\n";
    const auto frames = folder / "frames";
    const auto expected = folder / "expected";

    // Stored, then passed as they are.
    auto stored = runFrames(folder, scene + "frame 2\n", "--expect-update");
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_TRUE(std::filesystem::exists(expected / "frame-00001.png"));
    EXPECT_TRUE(std::filesystem::exists(expected / "frame-00002.png"));
    auto same = runFrames(folder, scene + "frame 2\n", "");
    EXPECT_EQ(same.status, 0) << same.err;

    // "FLIP" one step less green: both frames differ, each has a picture of
    // where, and the red of that picture covers exactly the pixels changed.
    auto changed = runFrames(folder, scene + "skyvane_color_fliptext \"#00FE00FF\"\nframe 2\n", "");
    EXPECT_EQ(changed.status, 1);
    EXPECT_THAT(changed.err,
                testing::HasSubstr((frames / "frame-00001.png").string() + " differs from " +
                                   (expected / "frame-00001.png").string()));
    EXPECT_THAT(changed.err, testing::HasSubstr("off by up to 1; where: " +
                                                (frames / "frame-00002.diff.png").string()));
    EXPECT_THAT(changed.err, testing::HasSubstr("2 frames differ from the expected frames in"));
    const auto made = Tessary::Render::readPng(frames / "frame-00002.png");
    const auto wanted = Tessary::Render::readPng(expected / "frame-00002.png");
    const auto where = Tessary::Render::readPng(frames / "frame-00002.diff.png");
    ASSERT_EQ(where.error(), "");
    ASSERT_EQ(made.error(), "");
    ASSERT_EQ(wanted.error(), "");
    int differing = 0;
    for (std::size_t i = 0; i < made->pixels.size(); i += 4) {
        differing += std::equal(&made->pixels[i], &made->pixels[i] + 4, &wanted->pixels[i]) ? 0 : 1;
    }
    EXPECT_GT(differing, 0);
    EXPECT_EQ(redPixels(*where), differing);

    // Allowed one step per channel, they pass, and the pictures of the last
    // run's differences go.
    auto tolerated = runFrames(folder, scene + "skyvane_color_fliptext \"#00FE00FF\"\nframe 2\n",
                               "--frame-tolerance 1");
    EXPECT_EQ(tolerated.status, 0) << tolerated.err;
    EXPECT_FALSE(std::filesystem::exists(frames / "frame-00002.diff.png"));

    // A frame more than stored, then a frame fewer: each is named.
    auto more = runFrames(folder, scene + "frame 3\n", "");
    EXPECT_EQ(more.status, 1);
    EXPECT_THAT(more.err,
                testing::HasSubstr("no expected frame " + (expected / "frame-00003.png").string() +
                                   " (--expect-update stores this run's frames there)"));
    auto fewer = runFrames(folder, scene + "frame 1\n", "");
    EXPECT_EQ(fewer.status, 1);
    EXPECT_THAT(fewer.err, testing::HasSubstr((expected / "frame-00002.png").string() +
                                              " was expected; this run wrote no frame-00002.png"));

    // Stored anew with fewer frames, the folder holds this run's frames only.
    auto restored = runFrames(folder, scene + "frame 1\n", "--expect-update");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_FALSE(std::filesystem::exists(expected / "frame-00002.png"));

    // A line may not write pictures among the expected frames: they would be
    // compared with themselves.
    const std::string storedFrame = skyvane::test::readFile(expected / "frame-00001.png");
    for (const std::string& line : {"frames " + expected.string() + "/.",
                                    "screenshot " + (expected / "frame-00001.png").string()}) {
        auto intruding = runFrames(folder, scene + "frame\n" + line + "\nframe\n", "");
        EXPECT_EQ(intruding.status, 2) << line;
        EXPECT_THAT(intruding.err, testing::HasSubstr("is the folder of the expected frames"))
            << line;
        EXPECT_EQ(skyvane::test::readFile(expected / "frame-00001.png"), storedFrame) << line;
        EXPECT_FALSE(std::filesystem::exists(expected / "frame-00002.png")) << line;
    }

    // An expected frame that is a device is refused, not read without end.
    std::filesystem::remove(expected / "frame-00001.png");
    std::filesystem::create_symlink("/dev/zero", expected / "frame-00001.png");
    auto device = runFrames(folder, scene + "frame 1\n", "");
    EXPECT_EQ(device.status, 1);
    EXPECT_THAT(device.err, testing::HasSubstr("frame-00001.png: it is not a regular file"));
}

TEST(FrameBench, ARunScriptSetsTheGameUpAndTheWordsFitAnyPlugin) {
    const std::string setup = skyvane::test::scratchScript(
        "bench-setup.sim", "game on\ncars 2\ntime 5\ncar 0 flip 1 jumped 1\n");
    const auto run = skyvane::test::runProgram("--bench-frames 3 --run " + setup);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_THAT(run.out, testing::HasSubstr("with the plugins' drawables: "));
    EXPECT_THAT(run.out, testing::HasSubstr("without them: "));
    EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("indicator")));
    // A line of the setup that cannot run stops the bench, said.
    const std::string bad =
        skyvane::test::scratchScript("bench-bad.sim", "game on\nno-such-command\n");
    const auto stopped = skyvane::test::runProgram("--bench-frames 3 --run " + bad);
    EXPECT_NE(stopped.status, 0) << stopped;
    EXPECT_THAT(stopped.err, testing::HasSubstr("no-such-command"));
}

TEST(FrameExpectations, OptionsThatCannotTakeEffectAreRefused) {
    const auto folder = skyvane::test::scratchFile("expect-frames-options");
    std::filesystem::create_directories(folder / "frames");
    const std::string script = (folder / "script.sim").string();
    skyvane::test::writeFile(script, "frame\n");
    const std::string frames = (folder / "frames").string();
    const struct {
        std::string arguments;
        const char* says;
    } cases[] = {
        {"--expect-frames " + frames, "it needs --frames DIR"},
        {"--frames " + frames + " --expect-frames " + frames + "/.", "name one folder"},
        {"--frames " + frames + " --expect-frames x --frame-tolerance 255", "from 0 to 254"},
        {"--frames " + frames + " --expect-frames x --frame-tolerance -1", "from 0 to 254"},
        {"--frames " + frames + " --frame-tolerance 2", "needs --expect-frames DIR"},
        {"--expect-update", "needs --expect FILE or --expect-frames DIR"},
    };
    for (const auto& c : cases) {
        const auto outcome = skyvane::test::runProgram(c.arguments + " --trace " + script);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_THAT(outcome.err, testing::HasSubstr(c.says)) << c.arguments;
    }
}
