// The game view and the canvas replay.
#include "scene_painter.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "tessary_sim/canvas.h"
#include "tessary_sim/game.h"

namespace Tessary::Host {

namespace {

// A canvas channel on the 0..255 scale as a byte; out of range saturates.
ImU32 channelByte(float channel) {
    // Written as a negated comparison so that NaN also ends here; converting NaN to an integer is
    // undefined.
    if (!(channel > 0.0f)) {
        return 0;
    }
    // Adding a half rounds to the nearest byte: 127.6 becomes 128. The test for 255 comes first,
    // so the sum cannot reach 256 and spill into the next channel of the packed colour.
    return channel >= 255.0f ? 255u : static_cast<ImU32>(channel + 0.5f);
}

ImU32 toColour(const LinearColor& colour) {
    return IM_COL32(channelByte(colour.R), channelByte(colour.G), channelByte(colour.B),
                    channelByte(colour.A));
}

ImRect boxOf(Vector2 position, Vector2 size) {
    // Converted before the addition, so a large position plus a large size cannot overflow an int.
    // Position (10, 20) with size (30, 40) gives the corners (10, 20) and (40, 60).
    const auto x = static_cast<float>(position.X);
    const auto y = static_cast<float>(position.Y);
    return ImRect(x, y, x + static_cast<float>(size.X), y + static_cast<float>(size.Y));
}

// An ellipse as a polygon: Dear ImGui draws circles only.
void fillEllipse(ImDrawList& list, ImVec2 centre, float rx, float ry, ImU32 colour) {
    constexpr int kPoints = 24;
    ImVec2 points[kPoints];
    for (int i = 0; i < kPoints; ++i) {
        // Steps of 15 degrees. As y grows downwards, the points run clockwise on the screen, the
        // winding Dear ImGui expects of a filled convex shape.
        const float angle = 2.0f * IM_PI * static_cast<float>(i) / kPoints;
        points[i] = ImVec2(centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle));
    }
    list.AddConvexPolyFilled(points, kPoints, colour);
}

void paintArena(ImDrawList& list, const Game& game, const CarMotion& motion, float width,
                float height) {
    const float horizon = height * 0.62f;
    list.AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(width, horizon), IM_COL32(38, 64, 112, 255),
                                 IM_COL32(38, 64, 112, 255), IM_COL32(120, 152, 190, 255),
                                 IM_COL32(120, 152, 190, 255));
    list.AddRectFilled(ImVec2(0, horizon), ImVec2(width, height), IM_COL32(46, 110, 58, 255));
    list.AddLine(ImVec2(0, horizon), ImVec2(width, horizon), IM_COL32(230, 230, 230, 255), 2.0f);
    // Car 0 is dereferenced right below, so this test must stay ahead of it.
    if (!game.inGame() || game.carCount() == 0) {
        return;
    }
    const Car& car = *game.car(0);
    const float now = game.time();
    // The car scales with the canvas width: at 1000 pixels it is 80 wide and 28 high, with wheels
    // of radius 8.4.
    const float carWidth = width * 0.08f;
    const float carHeight = carWidth * 0.35f;
    const float wheel = carHeight * 0.3f;
    const float ground = height * 0.8f;
    const float rise = car.jumped != 0 ? motion.lift(now) : 0.0f;
    const float centreX = width * 0.5f;
    // At rest the body's lower edge lies on the ground line. Up is a smaller y, so the rise is
    // subtracted: on a canvas 1000 high the top of the jump is 120 pixels up.
    const float centreY = ground - carHeight * 0.5f - rise * height * 0.12f;

    // The shadow stays on the ground, smaller and fainter the higher the car.
    const auto shade = static_cast<ImU32>(110.0f * (1.0f - 0.6f * rise));
    fillEllipse(list, ImVec2(centreX, ground + wheel * 0.8f), carWidth * (0.55f - 0.2f * rise),
                wheel * (0.7f - 0.3f * rise), IM_COL32(0, 0, 0, shade));

    const ImU32 body = car.hasFlip != 0 ? IM_COL32(240, 140, 30, 255) : IM_COL32(150, 110, 80, 255);
    const ImU32 tyre = IM_COL32(20, 20, 20, 255);
    const float turn = car.jumped != 0 ? motion.turn(now) : 0.0f;
    // An exact comparison works because CarMotion::turn returns a plain zero outside a flip.
    if (turn == 0.0f) {
        const float x = centreX - carWidth * 0.5f;
        const float y = centreY - carHeight * 0.5f;
        list.AddRectFilled(ImVec2(x, y), ImVec2(x + carWidth, y + carHeight), body,
                           carHeight * 0.3f);
        list.AddCircleFilled(ImVec2(x + carWidth * 0.22f, y + carHeight), wheel, tyre);
        list.AddCircleFilled(ImVec2(x + carWidth * 0.78f, y + carHeight), wheel, tyre);
        return;
    }
    // Turning: the body and wheels rotated about the car's centre.
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    // Rotates an offset from the car's centre. A quarter turn takes (10, 0) to (0, 10), which is
    // below the centre, so the car turns clockwise on the screen.
    const auto at = [&](float dx, float dy) {
        return ImVec2(centreX + dx * c - dy * s, centreY + dx * s + dy * c);
    };
    const float hw = carWidth * 0.5f;
    const float hh = carHeight * 0.5f;
    // Listed around the outline; another order would cross the edges and break the convex fill.
    const ImVec2 corners[4] = {at(-hw, -hh), at(hw, -hh), at(hw, hh), at(-hw, hh)};
    list.AddConvexPolyFilled(corners, 4, body);
    // The same 0.22 and 0.78 shares as in the upright drawing, so the wheels do not jump when a
    // turn starts or ends.
    list.AddCircleFilled(at(-hw + carWidth * 0.22f, hh), wheel, tyre);
    list.AddCircleFilled(at(-hw + carWidth * 0.78f, hh), wheel, tyre);
}

// The canvas, in the host's font: the same one that measured its texts.
void replayCanvas(ImDrawList& list, const Canvas& canvas) {
    // Needs at least one font in the atlas of the current context.
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    for (const DrawOp& op : canvas.ops()) {
        const ImU32 colour = toColour(op.color);
        const ImVec2 at(static_cast<float>(op.position.X), static_cast<float>(op.position.Y));
        switch (op.kind) {
        case DrawOp::Kind::String:
            if (std::isfinite(op.yScale) && op.yScale > 0.0f) {
                // The end pointer bounds the text by its stored length instead of by a zero byte.
                list.AddText(font, Canvas::kFontSize * op.yScale, at, colour, op.text.c_str(),
                             op.text.c_str() + op.text.size());
            }
            break;
        case DrawOp::Kind::Box:
            if (op.size.X > 0 && op.size.Y > 0) {
                const ImRect box = boxOf(op.position, op.size);
                list.AddRect(box.Min, box.Max, colour);
            }
            break;
        case DrawOp::Kind::FilledBox:
            // A box of no width or of a negative one draws nothing.
            if (op.size.X > 0 && op.size.Y > 0) {
                const ImRect box = boxOf(op.position, op.size);
                list.AddRectFilled(box.Min, box.Max, colour);
            }
            break;
        }
    }
}

} // namespace

void CarMotion::follow(const Car* car, float now) noexcept {
    // On the ground the jump is forgotten but the flip flag is still remembered, so a flip already
    // gone on the first frame in the air is noticed. No car counts as having a flip.
    if (car == nullptr || car->jumped == 0) {
        airborne_ = false;
        flipped_ = false;
        hadFlip_ = car == nullptr || car->hasFlip != 0;
        return;
    }
    if (!airborne_ || now < jumpAt_) { // a jump begins, or time went back
        airborne_ = true;
        flipped_ = false;
        jumpAt_ = now;
    }
    // A flip was used if the flag drops early enough. After a jump at 10.0, losing it at 10.8
    // starts a turn, while losing it at 11.5 does not, since 1.5 is not below the window.
    if (hadFlip_ && car->hasFlip == 0 && now - jumpAt_ < kFlipWindow) {
        flipped_ = true;
        flipAt_ = now;
    }
    // Must follow the test above, which compares the flag of the previous frame with this one.
    hadFlip_ = car->hasFlip != 0;
}

float CarMotion::lift(float now) const noexcept {
    if (!airborne_) {
        return 0.0f;
    }
    // Held at zero in case it is asked for a time before the jump began.
    const float since = std::max(0.0f, now - jumpAt_);
    if (since < kRiseSeconds) {
        // A quarter sine wave, fast at first and flat at the top: 0.3 seconds in, the lift is
        // about 0.71.
        return std::sin(since / kRiseSeconds * IM_PI * 0.5f);
    }
    const float falling = (since - kRiseSeconds) / kFallSeconds;
    // Falls by the square of the time: 1.3 seconds after the jump, falling is 0.5 and the lift
    // 0.75. From 2 seconds on the floor of 0.15 holds until follow sees the car land.
    return std::max(0.15f, 1.0f - falling * falling);
}

float CarMotion::turn(float now) const noexcept {
    if (!flipped_) {
        return 0.0f;
    }
    // The share of the turn done: 0.15 seconds after the flip it is 0.25, a quarter turn. Both
    // ends give zero, which paintArena draws upright.
    const float share = (now - flipAt_) / kFlipSeconds;
    return share > 0.0f && share < 1.0f ? 2.0f * IM_PI * share : 0.0f;
}

void paintScene(ImDrawList& list, const Game& game, const Canvas& canvas, const CarMotion& motion,
                bool withCanvas) {
    const Vector2 size = canvas.sizeUnrecorded();
    // The arena goes first, as a draw list paints in the order it is filled and the canvas belongs
    // on top.
    paintArena(list, game, motion, static_cast<float>(size.X), static_cast<float>(size.Y));
    if (withCanvas) {
        replayCanvas(list, canvas);
    }
}

void paintCanvas(ImDrawList& list, const Canvas& canvas) {
    replayCanvas(list, canvas);
}

} // namespace Tessary::Host
