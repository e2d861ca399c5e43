// The indicator's layout: where and how the chosen component is drawn.
#pragma once

#include <string>

#include "host/canvas.h"
#include "host/types.h"

namespace skyvane {

// The display settings as one frame read them.
struct FrameSettings {
    LinearColor flipTextColor;
    LinearColor noFlipTextColor;
    LinearColor gaugeBarColor;
    float fontSize = 0.0f;
    float barLen = 0.0f;
    float barHeight = 0.0f;
    std::string positionX;
    std::string positionY;
    std::string decayDir;
};

// How much of the gauge bar is filled.
struct GaugeFill {
    bool half = false;      // the preview's half-full bar
    float remaining = 0.0f; // live: seconds left of the flip window
    float elapsed = 0.0f;   // live: seconds since the window opened
};

void drawIndicatorText(const CanvasWrapper& canvas, const FrameSettings& settings,
                       const std::string& text, LinearColor color);
void drawGaugeBar(const CanvasWrapper& canvas, const FrameSettings& settings, GaugeFill fill);

} // namespace skyvane
