// Draws the toast image the host's data folder ships: a gauge bar half full
// under a vane, on a dark rounded square. Usage: make-logo FILE.PNG
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "image.h"

namespace {

// Renders a small square picture by sampling a colour function and writes it as a PNG. shade
// answers for a single point and knows nothing of pixels; main asks it for a grid of points inside
// each pixel, averages the answers and stores them as RGBA bytes. The shapes are given as
// fractions of the picture, so the size can change without touching them.
constexpr int kSize = 128;
constexpr int kSamples = 4; // per axis, for smooth edges

struct Colour {
    float r, g, b, a;
};

// The colour of one point of the picture, in 0..1 coordinates.
Colour shade(float x, float y) {
    const auto inRoundedBox = [](float px, float py, float x0, float y0, float x1, float y1,
                                 float r) {
        // The nearest point of the box shrunk by r on each side; a point is inside when it lies
        // within r of that. For the outer square the shrunk box runs from 0.2 to 0.8, so (0.03,
        // 0.03) is 0.17 away on both axes, 0.0578 squared against 0.0324, and falls outside the
        // corner. The box must be at least 2r wide and high for clamp to be valid.
        const float cx = std::clamp(px, x0 + r, x1 - r);
        const float cy = std::clamp(py, y0 + r, y1 - r);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r && px >= x0 && px <= x1 &&
               py >= y0 && py <= y1;
    };
    if (!inRoundedBox(x, y, 0.02f, 0.02f, 0.98f, 0.98f, 0.18f)) {
        return {0, 0, 0, 0};
    }
    const Colour background{0.09f, 0.13f, 0.22f, 1.0f};
    const Colour green{0.0f, 1.0f, 0.0f, 1.0f};
    const Colour white{0.92f, 0.95f, 1.0f, 1.0f};
    // The vane: a chevron pointing up.
    const float armWidth = 0.085f;
    const float tipX = 0.5f;
    const float tipY = 0.16f;
    const float dx = std::fabs(x - tipX);
    // Depth below the chevron's upper edge, which drops 0.9 for each unit away from the middle. At
    // dx = 0.2 that edge is at y = 0.34 and the white band reaches down to 0.459.
    const float along = (y - tipY) - dx * 0.9f;
    if (y < 0.55f && along >= 0.0f && along <= armWidth * 1.4f && dx <= 0.32f) {
        return white;
    }
    // The gauge: outline and the left half filled.
    const float bx0 = 0.16f, bx1 = 0.84f, by0 = 0.64f, by1 = 0.80f, line = 0.025f;
    const bool inBar = x >= bx0 && x <= bx1 && y >= by0 && y <= by1;
    const bool inInner = x >= bx0 + line && x <= bx1 - line && y >= by0 + line && y <= by1 - line;
    // The border ring is green all the way round; inside it, green stops at x = 0.5 and the
    // background shows through.
    if (inBar && (!inInner || x <= (bx0 + bx1) * 0.5f)) {
        return green;
    }
    return background;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-logo FILE.PNG\n");
        return 2;
    }
    Tessary::Render::Image image;
    image.width = kSize;
    image.height = kSize;
    image.pixels.resize(static_cast<std::size_t>(kSize) * kSize * 4);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid in the pixel: the first is an
                    // eighth of a pixel in.
                    const float x =
                        (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) /
                        kSize;
                    const float y =
                        (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) /
                        kSize;
                    const Colour c = shade(x, y);
                    // Weighted by alpha so that transparent samples do not darken the edge. With 4
                    // of 16 samples on the background, red sums to 0.36, and 0.36 / 4 gives back
                    // 0.09, stored as 23, with alpha 64.
                    sum[0] += c.r * c.a;
                    sum[1] += c.g * c.a;
                    sum[2] += c.b * c.a;
                    sum[3] += c.a;
                }
            }
            std::uint8_t* out = image.at(px, py);
            const float alpha = sum[3];
            for (int c = 0; c < 3; ++c) {
                out[c] =
                    static_cast<std::uint8_t>(alpha > 0 ? std::lround(sum[c] / alpha * 255.0f) : 0);
            }
            out[3] = static_cast<std::uint8_t>(std::lround(alpha / (kSamples * kSamples) * 255.0f));
        }
    }
    if (const Tessary::Render::Status written = Tessary::Render::writePng(argv[1], image);
        !written) {
        std::fprintf(stderr, "make-logo: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
