// The pixel work of the program's renderer: colours unpacked, weighed,
// multiplied and blended in integers as Dear ImGui's OpenGL blending does,
// and a texture sampled bilinearly, each the same on every machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <imgui.h>

#include "software_renderer.h"

namespace Tessary::Render::Pixels {

using Texture = SoftwareRenderer::Texture;

// x / 255, rounded, for x up to 255 * 255.
inline unsigned div255(unsigned x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline unsigned byteOf(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<unsigned>(value + 0.5f);
}

struct Rgba {
    unsigned r, g, b, a;
};

inline float f(unsigned value) {
    return static_cast<float>(value);
}

// Three colours weighed (a triangle's corners), and two (a gradient's ends).
inline Rgba mix(float wa, Rgba a, float wb, Rgba b, float wc, Rgba c) {
    return {byteOf(wa * f(a.r) + wb * f(b.r) + wc * f(c.r)),
            byteOf(wa * f(a.g) + wb * f(b.g) + wc * f(c.g)),
            byteOf(wa * f(a.b) + wb * f(b.b) + wc * f(c.b)),
            byteOf(wa * f(a.a) + wb * f(b.a) + wc * f(c.a))};
}
inline Rgba mix(float wa, Rgba a, float wb, Rgba b) {
    return {byteOf(wa * f(a.r) + wb * f(b.r)), byteOf(wa * f(a.g) + wb * f(b.g)),
            byteOf(wa * f(a.b) + wb * f(b.b)), byteOf(wa * f(a.a) + wb * f(b.a))};
}

inline Rgba unpack(ImU32 colour) {
    return {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, (colour >> 24) & 0xFF};
}

inline void blend(std::uint8_t* to, Rgba c) {
    if (c.a == 255) {
        to[0] = static_cast<std::uint8_t>(c.r);
        to[1] = static_cast<std::uint8_t>(c.g);
        to[2] = static_cast<std::uint8_t>(c.b);
        return;
    }
    if (c.a == 0) {
        return;
    }
    const unsigned keep = 255 - c.a;
    to[0] = static_cast<std::uint8_t>(div255(c.r * c.a + to[0] * keep));
    to[1] = static_cast<std::uint8_t>(div255(c.g * c.a + to[1] * keep));
    to[2] = static_cast<std::uint8_t>(div255(c.b * c.a + to[2] * keep));
}

// A run of pixels covered by one opaque colour.
inline void fillRun(std::uint8_t* pixel, std::int64_t count, Rgba c) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                   static_cast<std::uint8_t>(c.b), 255};
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    for (std::int64_t i = 0; i < count; ++i, pixel += 4) {
        std::memcpy(pixel, &word, 4);
    }
}

// The texture's colour at (u, v), bilinear between the four nearest texels
// (texel centres at half steps), the edges repeated outward.
inline Rgba sample(const Texture& texture, float u, float v) {
    const float x = u * static_cast<float>(texture.width) - 0.5f;
    const float y = v * static_cast<float>(texture.height) - 0.5f;
    // Within the texture and a texel around it (a coordinate of NaN at its
    // corner).
    const float lowX = !(x >= -1.0f) ? -1.0f : (x > 1e7f ? 1e7f : x);
    const float lowY = !(y >= -1.0f) ? -1.0f : (y > 1e7f ? 1e7f : y);
    int x0 = static_cast<int>(lowX);
    int y0 = static_cast<int>(lowY);
    if (static_cast<float>(x0) > lowX) {
        --x0;
    }
    if (static_cast<float>(y0) > lowY) {
        --y0;
    }
    const auto fx = static_cast<unsigned>((lowX - static_cast<float>(x0)) * 256.0f);
    const auto fy = static_cast<unsigned>((lowY - static_cast<float>(y0)) * 256.0f);
    const auto texel = [&texture](int tx, int ty) {
        tx = std::clamp(tx, 0, texture.width - 1);
        ty = std::clamp(ty, 0, texture.height - 1);
        return &texture.pixels[(static_cast<std::size_t>(ty) * texture.width + tx) * 4];
    };
    const std::uint8_t* p00 = texel(x0, y0);
    const std::uint8_t* p10 = texel(x0 + 1, y0);
    const std::uint8_t* p01 = texel(x0, y0 + 1);
    const std::uint8_t* p11 = texel(x0 + 1, y0 + 1);
    const unsigned w00 = (256 - fx) * (256 - fy);
    const unsigned w10 = fx * (256 - fy);
    const unsigned w01 = (256 - fx) * fy;
    const unsigned w11 = fx * fy;
    unsigned channel[4];
    for (int i = 0; i < 4; ++i) {
        channel[i] = (p00[i] * w00 + p10[i] * w10 + p01[i] * w01 + p11[i] * w11 + 32768) >> 16;
    }
    return {channel[0], channel[1], channel[2], channel[3]};
}

inline Rgba modulate(Rgba texel, Rgba colour) {
    return {div255(texel.r * colour.r), div255(texel.g * colour.g), div255(texel.b * colour.b),
            div255(texel.a * colour.a)};
}

} // namespace Tessary::Render::Pixels
