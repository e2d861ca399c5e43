// Conversion of drawing values to whole pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace skyvane {

// Truncates toward zero. A value that is not a number gives 0 and one beyond
// the int range gives the nearest end of the range, where a plain conversion
// would be undefined.
template <typename Float> constexpr std::int32_t truncToInt(Float value) noexcept {
    constexpr Float kHigh = static_cast<Float>(2147483648.0); // 2^31, exact in float
    constexpr Float kLow = static_cast<Float>(-2147483648.0);
    if (!(value == value)) {
        return 0;
    }
    if (value >= kHigh) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < kLow) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace skyvane
