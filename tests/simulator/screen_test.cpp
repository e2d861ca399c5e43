// The host's screen, rendered headless and checked pixel by pixel where it
// matters: the indicator, the settings screen and its place, the car's motion.
// Whole pictures are compared by the scenarios with expected frames.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "image.h"
#include "software_renderer.h"
#include "support/fixtures.h"
#include "tessary_sim/screen.h"

using skyvane::test::LoadedHost;
using Tessary::Render::Image;

namespace {

struct PicturesTest : testing::Test {
    void SetUp() override {
        fixture.load();
        ImGui::SetCurrentContext(fixture.host.screen().context());
        auto made = Tessary::Render::SoftwareRenderer::create();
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
        Tessary::Render::Result<Image> image = renderer->render(fixture.host.screen().drawData());
        EXPECT_TRUE(image.ok()) << image.error();
        return image.ok() ? std::move(image).value() : Image{};
    }

    LoadedHost fixture;
    std::unique_ptr<Tessary::Render::SoftwareRenderer> renderer;
};

std::uint8_t channel(const Image& image, int x, int y, int c) {
    return image.at(x, y)[c];
}

} // namespace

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

TEST_F(PicturesTest, GaugeBarEmptyingToTheRight) {
    const Image image =
        run({"canvas 640 360", "skyvane_decaydir right", "skyvane_positiony bottom", "game on",
             "cars 1", "time 10", "frame", "car 0 jumped 1", "time 10.5", "frame"});
    // The fill covers the right two thirds of the bar at the bottom middle:
    // bar from x 220 to 420, y 274 to 324 on this canvas.
    EXPECT_EQ(channel(image, 400, 300, 1), 255); // green fill
    EXPECT_LT(channel(image, 240, 300, 1), 200); // emptied part: the scene shows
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
