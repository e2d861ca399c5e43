// Animated WebP pictures: each frame shown for as long as the game time moves
// on to the next, read back with libwebp's demuxer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include "animation.h"
#include "image.h"
#include "support/files.h"
#include "support/webp.h"

using Tessary::Render::Image;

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
    const skyvane::test::DecodedWebP decoded = skyvane::test::decodeWebP(file);
    EXPECT_EQ(decoded.width, 16u);
    // Each lasts until the next; one that keeps or sets back the time, one
    // host frame (1/60 s: 17 then 16 ms, as the times are rounded where each
    // frame starts, so that they never drift); the last as long as the one
    // before it.
    EXPECT_EQ(decoded.durations, (std::vector<int>{250, 250, 17, 16, 500, 500}));
}

TEST(Animation, AFrameLargerThanWebPHoldsIsRefusedBySize) {
    Tessary::Render::Animation animation(skyvane::test::scratchFile("wide.webp"));
    Image frame;
    frame.width = WEBP_MAX_DIMENSION + 1;
    frame.height = 1;
    frame.pixels.assign(static_cast<std::size_t>(frame.width) * 4, 255);
    EXPECT_EQ(animation.add(frame, 0.0f).error(),
              "animation: a frame of 16384 x 1 is larger than a WebP picture holds "
              "(16383 x 16383 at most)");
}
