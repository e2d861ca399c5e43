// Pictures of the host's screen, rendered headless and compared with the
// reference pictures in tests/golden within a small tolerance. Run with
// SKYVANE_UPDATE_GOLDEN=1 to write the references anew after a deliberate change.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <webp/demux.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "animation.h"
#include "image.h"
#include "offscreen.h"
#include "support/fixtures.h"
#include "support/files.h"

using skyvane::test::LoadedHost;
using Tessary::Render::Image;

namespace {

struct PicturesTest : testing::Test {
    void SetUp() override {
        fixture.load();
        ImGui::SetCurrentContext(fixture.host.screen().context());
        auto made = Tessary::Render::OffscreenRenderer::create();
        ASSERT_TRUE(made.ok()) << made.error();
        renderer = std::move(made).value();
        fixture.host.screen().setTextureLoader(
            [this](const std::filesystem::path& file) { return renderer->loadTexture(file); });
    }
    void TearDown() override {
        ImGui::SetCurrentContext(fixture.host.screen().context());
        renderer.reset();
    }

    Image run(std::initializer_list<const char*> lines) {
        for (const char* line : lines) {
            EXPECT_EQ(fixture.host.run(line).error(), "") << line;
        }
        return renderer->render(fixture.host.screen().drawData());
    }

    // Compares with the reference: at most 0.2% of the pixels may differ by
    // more than 24 in a channel (font edges and gradients may round apart
    // between renderer versions), and the mean difference must stay small.
    void expectLooksLike(const Image& actual, const char* name) {
        const std::string golden = std::string(SKYVANE_SOURCE_DIR) + "/tests/golden/" + name;
        if (std::getenv("SKYVANE_UPDATE_GOLDEN") != nullptr) {
            ASSERT_EQ(Tessary::Render::writePng(golden, actual).error(), "");
        }
        const auto read = Tessary::Render::readPng(golden);
        ASSERT_EQ(read.error(), "");
        const Image& expected = *read;
        const auto difference = Tessary::Render::compare(actual, expected, 24);
        EXPECT_LE(difference.pixelsOff, 0.002) << name;
        EXPECT_LE(difference.meanChannel, 0.5) << name;
        if (difference.pixelsOff > 0.002) {
            EXPECT_EQ(Tessary::Render::writePng(std::string(name) + ".actual.png", actual).error(),
                      "");
        }
    }

    LoadedHost fixture;
    std::unique_ptr<Tessary::Render::OffscreenRenderer> renderer;
};

std::uint8_t channel(const Image& image, int x, int y, int c) {
    return image.at(x, y)[c];
}

} // namespace

TEST_F(PicturesTest, FlipTextOnTheGameView) {
    const Image image = run({"canvas 640 360", "game on", "cars 1", "frame"});
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 360);
    expectLooksLike(image, "flip-text.png");
}

TEST_F(PicturesTest, GaugeBarEmptyingToTheRight) {
    const Image image =
        run({"canvas 640 360", "skyvane_decaydir right", "skyvane_positiony bottom", "game on",
             "cars 1", "time 10", "frame", "car 0 jumped 1", "time 10.5", "frame"});
    expectLooksLike(image, "gauge-right-bottom.png");
    // The fill covers the right two thirds of the bar at the bottom middle:
    // bar from x 220 to 420, y 274 to 324 on this canvas.
    EXPECT_EQ(channel(image, 400, 300, 1), 255); // green fill
    EXPECT_LT(channel(image, 240, 300, 1), 200); // emptied part: the scene shows
}

TEST_F(PicturesTest, SettingsScreenWithAToast) {
    const Image image = run({"canvas 1280 720", "game on", "cars 1", "settings open", "frame 2",
                             "click 88 69", "frame 2"});
    expectLooksLike(image, "settings-saved-toast.png");
}

TEST_F(PicturesTest, OnASmallScreenThePageFitsAndTheIndicatorStaysInSight) {
    // 1280 x 720: the page takes the screen's height, its last row of anchors
    // is clicked without scrolling, and the indicator it moves there shows
    // above the page.
    const Image image = run({"canvas 1280 720", "game on", "cars 1", "settings open", "frame 2",
                             "click 62 521", "frame 2"});
    EXPECT_EQ(fixture.host.variables().find("skyvane_positionx")->value.text, "left");
    EXPECT_EQ(fixture.host.variables().find("skyvane_positiony")->value.text, "bottom");
    int green = 0;
    for (int y = 600; y < 720; ++y) {
        for (int x = 0; x < 200; ++x) {
            green += channel(image, x, y, 1) > 200 && channel(image, x, y, 0) < 80 ? 1 : 0;
        }
    }
    EXPECT_GT(green, 50);
    // The page is there, under the indicator: its dark fill beside the text.
    EXPECT_LT(channel(image, 300, 700, 0) + channel(image, 300, 700, 1), 100);
}

TEST(SettingsPlace, TheFullHdPlaceStaysAndSmallerScreensFitThePage) {
    using Tessary::Host::Screen;
    const auto full = Screen::settingsPlace(ImVec2(1920, 1080));
    EXPECT_EQ(full.position.x, 30);
    EXPECT_EQ(full.position.y, 200);
    EXPECT_EQ(full.size.x, 1100);
    EXPECT_EQ(full.size.y, 700);
    for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(1366, 768), ImVec2(1600, 900)}) {
        const auto place = Screen::settingsPlace(display);
        EXPECT_LE(place.position.y + place.size.y, display.y) << display.x;
        EXPECT_LE(place.position.x + place.size.x, display.x) << display.x;
        EXPECT_GE(place.size.y, 560) << display.x; // the page's rows, all of them
    }
}

TEST_F(PicturesTest, ContactSheetShrinksAndTilesFrames) {
    Image red;
    red.width = 8;
    red.height = 4;
    red.pixels.assign(8 * 4 * 4, 0);
    for (std::size_t p = 0; p < red.pixels.size(); p += 4) {
        red.pixels[p] = 200;
        red.pixels[p + 3] = 255;
    }
    const Image sheet = Tessary::Render::contactSheet({red, red, red}, 2, 2);
    // Cells of 4 x 2 with 6 pixels between and around them, two a row.
    EXPECT_EQ(sheet.width, 2 * (4 + 6) + 6);
    EXPECT_EQ(sheet.height, 2 * (2 + 6) + 6);
    EXPECT_EQ(sheet.at(6, 6)[0], 200);  // first cell
    EXPECT_EQ(sheet.at(19, 7)[0], 200); // second cell, its far corner
    EXPECT_EQ(sheet.at(6, 14)[0], 200); // third cell, second row
    EXPECT_EQ(sheet.at(16, 14)[0], 24); // no fourth frame
    EXPECT_EQ(sheet.at(10, 6)[0], 24);  // the gap between cells
}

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
        std::string(SKYVANE_BIN_DIR) + "/tessary-sim --no-config --frames " +
        (folder / "frames").string() + " --sheet " + (folder / "sheet.png").string() + " --trace " +
        file.string();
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

TEST(ContactSheet, AFrameOfAnotherSizeIsScaledIntoItsCell) {
    const auto folder = skyvane::test::scratchFile("resized");
    std::filesystem::create_directories(folder);
    long peak = 0;
    ASSERT_EQ(renderSheet("canvas 320 180\nframe\ncanvas 640 360\nframe\n", folder, peak), 0);
    const auto sheet = Tessary::Render::readPng(folder / "sheet.png");
    ASSERT_EQ(sheet.error(), "");
    // Cells of 80 x 45 (the first frame, four times smaller), 6 pixels apart.
    ASSERT_EQ(sheet->width, 4 * (80 + 6) + 6);
    // The second frame's pitch (its lower third, green) shows at the bottom of
    // its cell: the whole frame is in the cell, not its top-left corner.
    const std::uint8_t* pitch = sheet->at(6 + 86 + 40, 6 + 42);
    EXPECT_GT(pitch[1], pitch[0]);
    EXPECT_GT(pitch[1], pitch[2]);
}

TEST(ContactSheet, CellsAreLabelledAndTheColumnsAreTheUsers) {
    const auto folder = skyvane::test::scratchFile("labelled");
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.sim";
    std::ofstream(script) << "canvas 320 180\ntime 1.5\nframe 3 0.25\n";
    const std::string command =
        std::string(SKYVANE_BIN_DIR) + "/tessary-sim --no-config --frames " +
        (folder / "frames").string() + " --sheet " + (folder / "sheet.png").string() +
        " --sheet-columns=2 --trace " + script.string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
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
    // made; their thumbnails take 11 MiB, and the sheet and its encoding the rest.
    EXPECT_LT(many - few, 120 * 1024) << "peak " << many << " KiB against " << few << " KiB";
}

namespace {

// The rows of the picture where the car's body shows (`r g b` within 12),
// as the first and the last; -1 when none does.
std::pair<int, int> rowsOf(const Image& image, int r, int g, int b) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* px = image.at(x, y);
            if (std::abs(px[0] - r) < 12 && std::abs(px[1] - g) < 12 && std::abs(px[2] - b) < 12) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

TEST_F(PicturesTest, TheCarJumpsInAnArcWithAShadowAndTurnsForItsFlip) {
    // Orange while it has its flip; the body's top row, frame by frame.
    const auto top = [&](std::initializer_list<const char*> lines) {
        return rowsOf(run(lines), 240, 140, 30).first;
    };
    const int ground = top({"canvas 640 360", "game on", "cars 1", "frame 2 0.1"});
    const int rising = top({"car 0 jumped 1", "frame 3 0.1"});
    const int highest = top({"frame 4 0.1"});
    const int falling = top({"frame 8 0.1"});
    ASSERT_GT(ground, 0);
    EXPECT_LT(rising, ground);
    EXPECT_LT(highest, rising);
    EXPECT_GT(falling, highest); // on its way down, still in the air
    EXPECT_LT(falling, ground);
    // The shadow stays on the ground below the car.
    const Image air = run({"frame 0"});
    const std::uint8_t* shadow = air.at(320, 292);
    const std::uint8_t* grass = air.at(100, 292);
    EXPECT_LT(shadow[1], grass[1] - 20);
    // The flip used: the car, brown now, turns over; half-way its tyres are
    // on top.
    run({"car 0 jumped 0", "frame", "car 0 jumped 1", "frame 3 0.1", "car 0 flip 0",
         "frame 3 0.1"});
    const Image turned = run({"frame 0"});
    const auto body = rowsOf(turned, 150, 110, 80);
    const auto tyres = rowsOf(turned, 20, 20, 20);
    ASSERT_GT(body.first, 0);
    EXPECT_LT(tyres.first, body.first + (body.second - body.first) / 2);
}

TEST(Progress, LongRendersShowFramesWrittenOnATerminalOnly) {
    const auto folder = skyvane::test::scratchFile("progress");
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.sim";
    std::ofstream(script) << "canvas 64 36\nframe 5\n";
    const std::string program = std::string(SKYVANE_BIN_DIR) + "/tessary-sim";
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
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(err), 0u);
}

namespace {

struct Decoded {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<int> durations;
};

Decoded decodeWebP(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    Decoded decoded;
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        return decoded;
    }
    decoded.width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    decoded.height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame) != 0) {
        do {
            decoded.durations.push_back(frame.duration);
        } while (WebPDemuxNextFrame(&frame) != 0);
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);
    return decoded;
}

} // namespace

TEST(Animation, FramesLastAsLongAsTheGameTimeMoves) {
    // Frames of distinct greys (the encoder merges frames that repeat) at
    // game times 1, 1.25, 1.5, 1.5 (kept), -1.5 (set back) and -1.
    const auto file = skyvane::test::scratchFile("steps.webp");
    Tessary::Render::Animation animation(file);
    const float times[] = {1.0f, 1.25f, 1.5f, 1.5f, -1.5f, -1.0f};
    std::uint8_t grey = 0;
    for (const float time : times) {
        Image frame;
        frame.width = 16;
        frame.height = 8;
        frame.pixels.assign(16 * 8 * 4, grey);
        grey = static_cast<std::uint8_t>(grey + 40);
        for (std::size_t p = 3; p < frame.pixels.size(); p += 4) {
            frame.pixels[p] = 255;
        }
        ASSERT_EQ(animation.add(frame, time).error(), "");
    }
    Image other;
    other.width = 8;
    other.height = 8;
    other.pixels.assign(8 * 8 * 4, 255);
    EXPECT_THAT(animation.add(other, 2.0f).error(), testing::HasSubstr("the canvas size changed"));
    ASSERT_EQ(animation.finish().error(), "");
    const Decoded decoded = decodeWebP(file);
    EXPECT_EQ(decoded.width, 16u);
    // Each lasts until the next; one that keeps or sets back the time, one
    // host frame (1/60 s: 17 then 16 ms, as the times are rounded where each
    // frame starts, so that they never drift); the last as long as the one
    // before it.
    EXPECT_EQ(decoded.durations, (std::vector<int>{250, 250, 17, 16, 500, 500}));
}

TEST(Animation, TheProgramWritesARunAsAnAnimation) {
    const auto folder = skyvane::test::scratchFile("animation");
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.sim";
    std::ofstream(script) << "canvas 160 90\ngame on\ncars 1\ntime 1\ncar 0 jumped 1\n"
                             "frame 8 0.25\n";
    const auto file = folder / "run.webp";
    const std::string program = std::string(SKYVANE_BIN_DIR) + "/tessary-sim --no-config ";
    ASSERT_EQ(std::system((program + "--animation " + file.string() + " --trace " +
                           script.string() + " > /dev/null")
                              .c_str()),
              0);
    const Decoded decoded = decodeWebP(file);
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
