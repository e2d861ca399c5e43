// Plain value records that cross the host boundary.
#pragma once

#include <cstdint>

// A colour with four float channels in the order R, G, B, A, on the 0..255 scale:
// the text "#00FF00FF" reads as (0, 255, 0, 255).
struct LinearColor {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;
};

// A point or size in whole canvas pixels.
struct Vector2 {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// A point or size in fractional pixels.
struct Vector2F {
    float X = 0.0f;
    float Y = 0.0f;
};
