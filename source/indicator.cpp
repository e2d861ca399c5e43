// The drawable: chooses the component for the frame and lays it out.
//
// The arithmetic below is the indicator's contract with stored layouts: which
// steps run in float and which in double is fixed, and every pixel value is
// truncated toward zero, never rounded.
#include "indicator.h"

#include <atomic>

#include "settings_table.h"
#include "skyvane.h"
#include "truncate.h"

namespace skyvane {

std::atomic<std::int32_t> previewComponent{0};
float lastFlipTime = 0.0f;

namespace {

constexpr double kFlipWindowSeconds = 1.5;

struct Layout {
    float barLength; // L
    float barHeight; // T
    float anchorX;   // Ax
    float anchorY;   // Ay
    float barX;      // Bx
    float barY;      // By
    double textDx;   // offset of the text's centre from the anchor
    double textDy;
};

Layout layOut(const Vector2 size, const FrameSettings& settings) {
    Layout layout{};
    layout.barLength = settings.barLen * 10.0f;
    layout.barHeight = settings.barHeight * 10.0f;

    const double width = size.X;
    const double height = size.Y;
    if (settings.positionX == "left") {
        layout.anchorX = static_cast<float>(0.05 * width);
    } else if (settings.positionX == "right") {
        // Bottom right sits further in, clear of the game's own corner display.
        layout.anchorX = static_cast<float>((settings.positionY == "bottom" ? 0.8 : 0.95) * width);
    } else {
        layout.anchorX = static_cast<float>(0.5 * width);
    }
    if (settings.positionY == "middle") {
        layout.anchorY = static_cast<float>(0.5 * height);
    } else if (settings.positionY == "bottom") {
        layout.anchorY = static_cast<float>(0.9 * height);
    } else {
        layout.anchorY = static_cast<float>(0.1 * height);
    }

    if (settings.positionX == "middle") {
        layout.barX = static_cast<float>(static_cast<double>(layout.anchorX) -
                                         static_cast<double>(layout.barLength) * 0.5);
        layout.textDx = 0.0;
    } else if (settings.positionX == "right") {
        layout.barX = layout.anchorX - layout.barLength;
        layout.textDx = -static_cast<double>(layout.barLength) * 0.5;
    } else {
        layout.barX = layout.anchorX;
        layout.textDx = static_cast<double>(layout.barLength) * 0.5;
    }
    if (settings.positionY == "middle") {
        layout.barY = static_cast<float>(static_cast<double>(layout.anchorY) -
                                         static_cast<double>(layout.barHeight) * 0.5);
        layout.textDy = 0.0;
    } else if (settings.positionY == "bottom") {
        layout.barY = layout.anchorY - layout.barHeight;
        layout.textDy = -static_cast<double>(layout.barHeight) * 0.5;
    } else {
        layout.barY = layout.anchorY;
        layout.textDy = static_cast<double>(layout.barHeight) * 0.5;
    }
    return layout;
}

} // namespace

void drawIndicatorText(const CanvasWrapper& canvas, const FrameSettings& settings,
                       const std::string& text, const LinearColor color) {
    const Vector2 size = canvas.GetSize();
    const Layout layout = layOut(size, settings);
    const float scale = static_cast<float>(static_cast<double>(size.X) * 0.0001 *
                                           static_cast<double>(settings.fontSize));

    const Vector2F textSize = canvas.GetStringSize(text, scale, scale);
    const float x = static_cast<float>(static_cast<double>(layout.anchorX) -
                                       static_cast<double>(textSize.X) * 0.5 + layout.textDx);
    const float y = static_cast<float>(static_cast<double>(layout.anchorY) -
                                       static_cast<double>(textSize.Y) * 0.5 + layout.textDy);

    canvas.SetColor(color);
    canvas.SetPosition(Vector2{truncToInt(x), truncToInt(y)});
    canvas.DrawString(text, scale, scale);
}

void drawGaugeBar(const CanvasWrapper& canvas, const FrameSettings& settings,
                  const GaugeFill fill) {
    const Vector2 size = canvas.GetSize();
    const Layout layout = layOut(size, settings);
    const std::int32_t barY = truncToInt(layout.barY);
    const std::int32_t barHeight = truncToInt(layout.barHeight);

    canvas.SetColor(settings.gaugeBarColor);
    canvas.SetPosition(Vector2{truncToInt(layout.barX), barY});
    canvas.DrawBox(Vector2{truncToInt(layout.barLength), barHeight});

    std::int32_t fillWidth = 0;
    std::int32_t fillLeft = 0;
    if (fill.half) {
        fillWidth = truncToInt(layout.barLength * 0.5f);
        fillLeft = truncToInt(layout.barX + layout.barLength * 0.5f);
    } else {
        const double length = layout.barLength;
        fillWidth = truncToInt(static_cast<double>(fill.remaining) / kFlipWindowSeconds * length);
        fillLeft = truncToInt(
            static_cast<float>(static_cast<double>(fill.elapsed) / kFlipWindowSeconds * length +
                               static_cast<double>(layout.barX)));
    }

    // Decaying to the left keeps the outline's corner; otherwise the fill's
    // left edge follows the time that has passed.
    if (settings.decayDir != "left") {
        canvas.SetPosition(Vector2{fillLeft, barY});
    }
    canvas.FillBox(Vector2{fillWidth, barHeight});
}

} // namespace skyvane

void Skyvane::drawIndicator(CanvasWrapper canvas) {
    using skyvane::name;
    using skyvane::Setting;

    if (!cvars->getCvar(name(Setting::Enabled)).getBoolValue()) {
        return;
    }
    if (!game->IsInGame()) {
        return;
    }
    const ServerWrapper server = game->GetGameEventAsServer();
    const ArrayWrapper<CarWrapper> cars = server.GetCars();
    if (cars.Count() == 0) {
        return;
    }

    skyvane::FrameSettings settings;
    settings.flipTextColor = cvars->getCvar(name(Setting::ColorFlipText)).getColorValue();
    settings.noFlipTextColor = cvars->getCvar(name(Setting::ColorNoFlipText)).getColorValue();
    settings.gaugeBarColor = cvars->getCvar(name(Setting::ColorGaugeBar)).getColorValue();
    settings.fontSize = cvars->getCvar(name(Setting::FontSize)).getFloatValue();
    settings.barLen = cvars->getCvar(name(Setting::BarLen)).getFloatValue();
    settings.barHeight = cvars->getCvar(name(Setting::BarHeight)).getFloatValue();
    settings.positionX = cvars->getCvar(name(Setting::PositionX)).getStringValue();
    settings.positionY = cvars->getCvar(name(Setting::PositionY)).getStringValue();
    settings.decayDir = cvars->getCvar(name(Setting::DecayDir)).getStringValue();

    const float now = server.GetWorldInfo().GetTimeSeconds();
    const CarWrapper car = cars.Get(0);
    const bool hasFlip = car.HasFlip() != 0;
    const bool jumped = car.GetbJumped() != 0;
    const std::int32_t preview = skyvane::previewComponent.load(std::memory_order_relaxed);

    if (preview == 2 || (!hasFlip && preview != 1 && preview != 3)) {
        skyvane::drawIndicatorText(canvas, settings, "NO FLIP", settings.noFlipTextColor);
    } else if (preview == 3 || (jumped && preview != 1)) {
        skyvane::GaugeFill fill;
        if (preview == 3) {
            fill.half = true;
        } else {
            const float flipToNow = skyvane::lastFlipTime - now; // in float, then widened
            fill.remaining = static_cast<float>(static_cast<double>(flipToNow) + 1.5);
            fill.elapsed = now - skyvane::lastFlipTime;
        }
        skyvane::drawGaugeBar(canvas, settings, fill);
    } else {
        skyvane::drawIndicatorText(canvas, settings, "FLIP", settings.flipTextColor);
        skyvane::lastFlipTime = now;
    }
}
