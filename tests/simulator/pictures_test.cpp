// Pictures of the host's screen, rendered headless and compared with the
// reference pictures in tests/golden within a small tolerance. Run with
// SKYVANE_UPDATE_GOLDEN=1 to write the references anew after a deliberate change.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "image.h"
#include "offscreen.h"
#include "support/host_fixture.h"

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
                             "click 88 259", "frame 2"});
    expectLooksLike(image, "settings-saved-toast.png");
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
