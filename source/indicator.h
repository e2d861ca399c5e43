// The indicator's layout: where and how the chosen component is drawn.
#pragma once

#include <string>

#include "host/canvas.h"
#include "host/types.h"
#include "settings_values.h"

namespace skyvane {

// Seconds the gauge bar takes to empty after the last "FLIP" frame.
inline constexpr double kFlipWindowSeconds = 1.5;

// How much of the gauge bar is filled.
struct GaugeFill {
    bool half = false;      // the preview's half-full bar
    float remaining = 0.0f; // live: seconds left of the flip window
    float elapsed = 0.0f;   // live: seconds since the window opened
};

void drawIndicatorText(const CanvasWrapper& canvas, const SettingsValues& settings,
                       const std::string& text, LinearColor color);
void drawGaugeBar(const CanvasWrapper& canvas, const SettingsValues& settings, GaugeFill fill);

} // namespace skyvane
