// The drawable: chooses the component for the frame and lays it out.
//
// The arithmetic below is the indicator's contract with stored layouts: which
// steps run in float and which in double is fixed, and every pixel value is
// truncated toward zero, never rounded.
#include "indicator.h"

#include <atomic>
#include <string>
#include <string_view>

#include "settings_table.h"
#include "skyvane.h"
#include "truncate.h"

namespace skyvane {

// Each frame drawIndicator reads the settings and the state of the first car, then shows one of
// three things: a text saying the flip is there, a text saying it is not, or a gauge of the time
// left. Both drawing functions place themselves through layOut, which turns the anchor words and
// the canvas size into pixel positions. Two values outlive a frame: previewComponent, which can
// force one of the components, and lastFlipTime, which the flip text stamps and the gauge later
// counts from.
std::atomic<std::int32_t> previewComponent{0};
// Game time, in seconds, of the latest frame that showed the flip text.
float lastFlipTime = 0.0f;

namespace {

// The anchor words, read once a frame. A horizontal word other than the three
// puts the anchor in the middle and places the bar as for "left"; a vertical
// word other than "middle" and "bottom" acts as "top".
enum class Across { Left, Middle, Right, Other };
enum class Down { Top, Middle, Bottom };

// The match is exact and case-sensitive: "Left" gives Other.
Across across(std::string_view word) {
    if (word == "left") {
        return Across::Left;
    }
    if (word == "middle") {
        return Across::Middle;
    }
    if (word == "right") {
        return Across::Right;
    }
    return Across::Other;
}

Down down(std::string_view word) {
    if (word == "middle") {
        return Down::Middle;
    }
    if (word == "bottom") {
        return Down::Bottom;
    }
    return Down::Top;
}

// Positions stay fractional here; the drawing functions truncate them at the last moment.
struct Layout {
    float barLength; // pixels
    float barHeight;
    float anchorX; // the anchor point
    float anchorY;
    float barLeft; // the bar's top-left corner
    float barTop;
    double textOffsetX; // from the anchor to the text's centre
    double textOffsetY;
};

// Works in two passes: first the anchor point from the canvas size, then the bar and the text's
// centre relative to it. On a 1920 by 1080 canvas with "middle", "bottom", barLen 20 and barHeight
// 2, the bar is 200 by 20, the anchor (960, 972), the bar's corner (860, 952) and the text offset
// (0, -10), so a text is centred where the bar would be.
Layout layOut(const Vector2 size, const SettingsValues& settings) {
    const Across x = across(settings.positionX);
    const Down y = down(settings.positionY);
    Layout layout{};
    // The setting counts in tens of pixels.
    layout.barLength = settings.barLen * 10.0f;
    layout.barHeight = settings.barHeight * 10.0f;

    // Widened so the fractions below multiply in double and narrow to float once.
    const double width = size.X;
    const double height = size.Y;
    switch (x) {
    case Across::Left:
        layout.anchorX = static_cast<float>(0.05 * width);
        break;
    case Across::Right:
        // Bottom right sits further in, clear of the game's own corner display.
        layout.anchorX = static_cast<float>((y == Down::Bottom ? 0.8 : 0.95) * width);
        break;
    case Across::Middle:
    case Across::Other:
        layout.anchorX = static_cast<float>(0.5 * width);
        break;
    }
    switch (y) {
    case Down::Middle:
        layout.anchorY = static_cast<float>(0.5 * height);
        break;
    case Down::Bottom:
        layout.anchorY = static_cast<float>(0.9 * height);
        break;
    case Down::Top:
        layout.anchorY = static_cast<float>(0.1 * height);
        break;
    }

    // The bar grows from the anchor toward the inside of the screen. For "right" at the top of a
    // 1920 wide canvas the anchor is 1824, so a 200 long bar starts at 1624 and the text centres
    // on 1724.
    switch (x) {
    case Across::Middle:
        layout.barLeft = static_cast<float>(static_cast<double>(layout.anchorX) -
                                            static_cast<double>(layout.barLength) * 0.5);
        layout.textOffsetX = 0.0;
        break;
    case Across::Right:
        layout.barLeft = layout.anchorX - layout.barLength;
        layout.textOffsetX = -static_cast<double>(layout.barLength) * 0.5;
        break;
    case Across::Left:
    // An unknown word has its anchor at mid-screen but still starts the bar there: at 960 on that
    // canvas, with the text centred on 1060.
    case Across::Other:
        layout.barLeft = layout.anchorX;
        layout.textOffsetX = static_cast<double>(layout.barLength) * 0.5;
        break;
    }
    switch (y) {
    case Down::Middle:
        layout.barTop = static_cast<float>(static_cast<double>(layout.anchorY) -
                                           static_cast<double>(layout.barHeight) * 0.5);
        layout.textOffsetY = 0.0;
        break;
    case Down::Bottom:
        layout.barTop = layout.anchorY - layout.barHeight;
        layout.textOffsetY = -static_cast<double>(layout.barHeight) * 0.5;
        break;
    case Down::Top:
        layout.barTop = layout.anchorY;
        layout.textOffsetY = static_cast<double>(layout.barHeight) * 0.5;
        break;
    }
    return layout;
}

} // namespace

void drawIndicatorText(const CanvasWrapper& canvas, const SettingsValues& settings,
                       const std::string& text, const LinearColor color) {
    const Vector2 size = canvas.GetSize();
    const Layout layout = layOut(size, settings);
    // Text scales with the canvas width: at 1920 wide a fontSize of 10 gives 1.92.
    const float scale = static_cast<float>(static_cast<double>(size.X) * 0.0001 *
                                           static_cast<double>(settings.fontSize));

    // Measured at the same scale it is drawn at, or the centring below would be off.
    const Vector2F textSize = canvas.GetStringSize(text, scale, scale);
    // Moves from the text's centre to its left edge: with the centre at 960 and a text 100 wide, x
    // is 910.
    const float x = static_cast<float>(static_cast<double>(layout.anchorX) -
                                       static_cast<double>(textSize.X) * 0.5 + layout.textOffsetX);
    const float y = static_cast<float>(static_cast<double>(layout.anchorY) -
                                       static_cast<double>(textSize.Y) * 0.5 + layout.textOffsetY);

    canvas.SetColor(color);
    canvas.SetPosition(Vector2{truncToInt(x), truncToInt(y)});
    canvas.DrawString(text, scale, scale);
}

void drawGaugeBar(const CanvasWrapper& canvas, const SettingsValues& settings,
                  const GaugeFill fill) {
    const Vector2 size = canvas.GetSize();
    const Layout layout = layOut(size, settings);
    // Truncated once and used for both outline and fill, so the two share their top and height.
    const std::int32_t barY = truncToInt(layout.barTop);
    const std::int32_t barHeight = truncToInt(layout.barHeight);

    canvas.SetColor(settings.gaugeBarColor);
    canvas.SetPosition(Vector2{truncToInt(layout.barLeft), barY});
    // Must come before the fill: DrawBox leaves the position at the bar's corner, and a bar that
    // decays to the left fills from there without setting it again.
    canvas.DrawBox(Vector2{truncToInt(layout.barLength), barHeight});

    std::int32_t fillWidth = 0;
    std::int32_t fillLeft = 0;
    // The fixed preview, which ignores the times: a bar of 200 starting at 860 gets a fill 100
    // wide, whose left edge is 960 unless it decays to the left.
    if (fill.half) {
        fillWidth = truncToInt(layout.barLength * 0.5f);
        fillLeft = truncToInt(layout.barLeft + layout.barLength * 0.5f);
    } else {
        const double length = layout.barLength;
        // Width follows the time remaining and the left edge the time elapsed. With a quarter of
        // the window gone, that same bar has a fill 150 wide starting at 910, so it still ends at
        // the outline's right edge, 1060. The division comes first and all of it runs in double;
        // changing the order can shift a truncated pixel.
        fillWidth = truncToInt(static_cast<double>(fill.remaining) / kFlipWindowSeconds * length);
        fillLeft = truncToInt(
            static_cast<float>(static_cast<double>(fill.elapsed) / kFlipWindowSeconds * length +
                               static_cast<double>(layout.barLeft)));
    }

    // Decaying to the left keeps the outline's corner; otherwise the fill's
    // left edge follows the time that has passed.
    if (std::string_view(settings.decayDir) != "left") {
        canvas.SetPosition(Vector2{fillLeft, barY});
    }
    canvas.FillBox(Vector2{fillWidth, barHeight});
}

} // namespace skyvane

namespace {
// The two texts, made once rather than on every frame.
const std::string kFlipText = "FLIP";
const std::string kNoFlipText = "NO FLIP";
} // namespace

// Runs through its early exits from the cheapest on, so a disabled indicator costs one variable
// lookup. The canvas handle is good for this call alone and must not be kept.
void Skyvane::drawIndicator(CanvasWrapper canvas) {
    using skyvane::name;
    using skyvane::Setting;

    // If the variable is not registered the handle is null and reads false, so nothing is drawn.
    if (!cvars->getCvar(name(Setting::Enabled)).getBoolValue()) {
        return;
    }
    if (!game->IsInGame()) {
        return;
    }
    // Asked for after the in-game test, since outside a game this would be a null handle.
    const ServerWrapper server = game->GetGameEventAsServer();
    const ArrayWrapper<CarWrapper> cars = server.GetCars();
    if (cars.Count() == 0) {
        return;
    }

    // Read once per frame so that every part of the drawing works from the same values.
    const skyvane::SettingsValues settings = skyvane::readCurrentSettings(*cvars);

    const float now = server.GetWorldInfo().GetTimeSeconds();
    const CarWrapper car = cars.Get(0);
    const bool hasFlip = car.HasFlip() != 0;
    const bool jumped = car.GetbJumped() != 0;
    // Relaxed is enough: the number stands alone and no other data is handed over with it. Loading
    // it once keeps the branches below consistent if it changes during the frame.
    const std::int32_t preview = skyvane::previewComponent.load(std::memory_order_relaxed);

    using skyvane::kPreviewFlipText;
    using skyvane::kPreviewHalfBar;
    using skyvane::kPreviewNoFlipText;
    // A preview beats the car's state in every branch. Without one, a car that has no flip gets
    // this text, a car that has jumped and still has its flip gets the gauge, and a car that has
    // not jumped gets the flip text.
    if (preview == kPreviewNoFlipText ||
        (!hasFlip && preview != kPreviewFlipText && preview != kPreviewHalfBar)) {
        skyvane::drawIndicatorText(canvas, settings, kNoFlipText, settings.noFlipTextColor);
    } else if (preview == kPreviewHalfBar || (jumped && preview != kPreviewFlipText)) {
        skyvane::GaugeFill fill;
        if (preview == kPreviewHalfBar) {
            fill.half = true;
        } else {
            // If the stamp is 10.0 and now is 10.5, this is -0.5: the window less half a second
            // remains and 0.5 has elapsed.
            const float flipToNow = skyvane::lastFlipTime - now; // in float, then widened
            fill.remaining =
                static_cast<float>(static_cast<double>(flipToNow) + skyvane::kFlipWindowSeconds);
            fill.elapsed = now - skyvane::lastFlipTime;
        }
        skyvane::drawGaugeBar(canvas, settings, fill);
    } else {
        skyvane::drawIndicatorText(canvas, settings, kFlipText, settings.flipTextColor);
        // Stamped on each frame that shows the flip text, so once the car jumps the value stays at
        // the last frame before it and the gauge starts counting from there.
        skyvane::lastFlipTime = now;
    }
}
