// The window under a virtual X server: it opens, shows the game view, the
// indicator and the settings screen, and a script inside it takes a screenshot.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image.h"
#include "support/files.h"
#include "support/program.h"

namespace {

bool isGreen(const std::uint8_t* px) {
    return px[1] > 200 && px[0] < 80 && px[2] < 80;
}

} // namespace

TEST(Window, ShowsTheGameViewIndicatorAndSettingsScreen) {
    const auto& dir = skyvane::test::scratchFolder();
    const auto shot = dir / "window.png";
    {
        std::ofstream script(dir / "window.sim");
        script << "frame 5 0.1\nsettings open\nframe 5\nscreenshot " << shot.string() << "\nquit\n";
    }
    const skyvane::test::Outcome run = skyvane::test::runCommand(skyvane::test::onVirtualDisplay(
        skyvane::test::programPath() + " --no-config --window --run " +
        (dir / "window.sim").string()));
    ASSERT_EQ(run.status, 0) << run;

    const auto read = Tessary::Render::readPng(shot);
    ASSERT_EQ(read.error(), "");
    const Tessary::Render::Image& image = *read;
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    // Sky in the top right corner, pitch in the bottom right.
    const std::uint8_t* sky = image.at(1270, 10);
    EXPECT_GT(sky[2], sky[1]);
    EXPECT_GT(sky[2], 90);
    const std::uint8_t* pitch = image.at(1270, 710);
    EXPECT_GT(pitch[1], pitch[0]);
    EXPECT_GT(pitch[1], pitch[2]);
    // The indicator in green at the top middle: "FLIP", or the bar it previews
    // while the pointer rests on the gauge bar's colour row.
    int green = 0;
    for (int y = 40; y < 140; ++y) {
        for (int x = 560; x < 720; ++x) {
            green += isGreen(image.at(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(green, 100);
    // The settings screen: its dark window where the sky would be.
    const std::uint8_t* page = image.at(700, 230);
    EXPECT_LT(page[0] + page[1] + page[2], 120);
}

namespace {

// The light pixels of a text in the strip above the keys' line, where the
// game view shows its ground, in a window run's screenshot after 40 frames.
struct ProfiledWindow {
    int lightPixels = 0;
    std::string log;
};

ProfiledWindow runWindowFor40Frames(const std::string& name, const std::string& options) {
    const auto& dir = skyvane::test::scratchFolder();
    const auto shot = dir / (name + ".png");
    const auto log = dir / (name + ".txt");
    const auto script = dir / (name + ".sim");
    std::ofstream(script) << "frame 40 0.1\nscreenshot " << shot.string() << "\nquit\n";
    const skyvane::test::Outcome program =
        skyvane::test::runCommand(skyvane::test::onVirtualDisplay(
            skyvane::test::programPath() + " --no-config " + options + " --window --run " +
            script.string() + " > " + log.string() + " 2>&1"));
    ProfiledWindow run;
    run.log = skyvane::test::readFile(log);
    EXPECT_EQ(program.status, 0) << program << run.log;
    const auto read = Tessary::Render::readPng(shot);
    EXPECT_EQ(read.error(), "");
    if (!read) {
        return run;
    }
    for (int y = 640; y < 690; ++y) {
        for (int x = 10; x < 600; ++x) {
            const std::uint8_t* px = read->at(x, y);
            run.lightPixels += px[0] > 170 && px[1] > 170 && px[2] > 170 ? 1 : 0;
        }
    }
    return run;
}

} // namespace

TEST(Window, WithProfileTheFramesCostIsShownUnderTheGameView) {
    const ProfiledWindow plain = runWindowFor40Frames("plain", "");
    const ProfiledWindow profiled = runWindowFor40Frames("profiled", "--profile");
    // Nothing but the ground there without --profile; the figures' text with it.
    EXPECT_LT(plain.lightPixels, 20);
    EXPECT_GT(profiled.lightPixels, 400);
    // And the whole table at the end, as in every run.
    EXPECT_THAT(profiled.log, testing::ContainsRegex("Skyvane +drawable +30 "));
    EXPECT_THAT(plain.log, testing::Not(testing::HasSubstr("profile:")));
}

TEST(Window, KeyPressesShorterThanAFrameAreNotLost) {
    // Key presses of 10 ms, shorter than a frame: F1 opens the settings
    // screen, Space jumps, Space again uses the flip, Esc leaves.
    const auto& dir = skyvane::test::scratchFolder();
    const auto log = dir / "keys.txt";
    const std::string press = "keydown KEY sleep 0.01 keyup KEY";
    const auto key = [&](const std::string& name) {
        std::string text = press;
        for (std::size_t at = text.find("KEY"); at != std::string::npos; at = text.find("KEY")) {
            text.replace(at, 3, name);
        }
        return text;
    };
    const std::string keys = key("F1") + " sleep 0.3 " + key("space") + " sleep 0.3 " +
                             key("space") + " sleep 0.3 " + key("Escape");
    const std::string session =
        skyvane::test::programPath() + " --no-config --window > " + log.string() +
        " 2>&1 & program=$!; "
        "xdotool search --sync --name 'Tessary host' windowfocus --sync >/dev/null; "
        "sleep 0.5; xdotool " +
        keys + "; wait $program";
    const skyvane::test::Outcome run =
        skyvane::test::runCommand(skyvane::test::onVirtualDisplay(session));
    const std::string text = skyvane::test::readFile(log);
    ASSERT_EQ(run.status, 0) << run << text;
    const std::size_t settings = text.find("F1: settings open");
    const std::size_t jump = text.find("Space: the car jumps");
    const std::size_t flip = text.find("Space: the car uses its flip");
    ASSERT_NE(settings, std::string::npos) << text;
    ASSERT_NE(jump, std::string::npos) << text;
    ASSERT_NE(flip, std::string::npos) << text;
    EXPECT_LT(settings, jump);
    EXPECT_LT(jump, flip);
    EXPECT_NE(text.find("Skyvane unloaded"), std::string::npos) << text; // Esc left in order
}

TEST(Window, TheConsoleWindowCompletesAndRemembersAsTheTerminalDoes) {
    // A history line from an earlier session, Up to take it back, Tab to
    // complete a name: typed into the console window beside the page.
    const auto home = skyvane::test::scratchFolder() / "window-home";
    std::filesystem::create_directories(home);
    std::ofstream(home / ".tessary_sim_history") << "skyvane_barlen 61\n";
    const auto log = home / "console.txt";
    const std::string session =
        "HOME=" + home.string() + " " + std::string(SKYVANE_BIN_DIR) +
        "/tessary-sim --no-config --window > " + log.string() +
        " 2>&1 & program=$!; "
        "xdotool search --sync --name 'Tessary host' windowfocus --sync >/dev/null; sleep 0.5; "
        // The console's input line, at the foot of its window right of the page.
        // Keys are held 150 ms: Dear ImGui 1.86 reads a key's state once a
        // frame, and a build with the sanitizers draws slow frames.
        "xdotool mousemove 1100 688 click 1 sleep 0.3 "
        "keydown Up sleep 0.15 keyup Up sleep 0.15 keydown Return sleep 0.15 keyup Return "
        "sleep 0.3 type --delay 150 skyvane_decayd; "
        "xdotool keydown Tab sleep 0.15 keyup Tab sleep 0.15 type --delay 150 r; "
        "xdotool keydown Tab sleep 0.15 keyup Tab sleep 0.15 keydown Return sleep 0.15 "
        "keyup Return sleep 0.5 keydown Escape sleep 0.15 keyup Escape sleep 0.3 "
        "mousemove 600 100 click 1 sleep 0.3 keydown Escape sleep 0.15 keyup Escape; "
        "wait $program";
    const skyvane::test::Outcome run =
        skyvane::test::runCommand(skyvane::test::onVirtualDisplay(session));
    const std::string text = skyvane::test::readFile(log);
    ASSERT_EQ(run.status, 0) << run << text;
    EXPECT_NE(text.find("cvar skyvane_barlen \"20\" -> \"61\""), std::string::npos) << text;
    EXPECT_NE(text.find("cvar skyvane_decaydir \"left\" -> \"right\""), std::string::npos) << text;
    std::ifstream history(home / ".tessary_sim_history");
    const std::string saved((std::istreambuf_iterator<char>(history)), {});
    // As typed: the completed word comes with its blank, as on a terminal.
    EXPECT_EQ(saved, "skyvane_barlen 61\nskyvane_decaydir right \n");
}
