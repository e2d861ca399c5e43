// The game view and the canvas replay.
#include "scene_painter.h"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "tessary_sim/canvas.h"
#include "tessary_sim/game.h"

namespace Tessary::Host {

namespace {

// A canvas channel on the 0..255 scale as a byte; out of range saturates.
ImU32 channelByte(float channel) {
    if (!(channel > 0.0f)) {
        return 0;
    }
    return channel >= 255.0f ? 255u : static_cast<ImU32>(channel + 0.5f);
}

ImU32 toColour(const LinearColor& colour) {
    return IM_COL32(channelByte(colour.R), channelByte(colour.G), channelByte(colour.B),
                    channelByte(colour.A));
}

ImRect boxOf(Vector2 position, Vector2 size) {
    const auto x = static_cast<float>(position.X);
    const auto y = static_cast<float>(position.Y);
    return ImRect(x, y, x + static_cast<float>(size.X), y + static_cast<float>(size.Y));
}

void paintArena(ImDrawList& list, const Game& game, float width, float height) {
    const float horizon = height * 0.62f;
    list.AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(width, horizon), IM_COL32(38, 64, 112, 255),
                                 IM_COL32(38, 64, 112, 255), IM_COL32(120, 152, 190, 255),
                                 IM_COL32(120, 152, 190, 255));
    list.AddRectFilled(ImVec2(0, horizon), ImVec2(width, height), IM_COL32(46, 110, 58, 255));
    list.AddLine(ImVec2(0, horizon), ImVec2(width, horizon), IM_COL32(230, 230, 230, 255), 2.0f);
    if (!game.inGame() || game.carCount() == 0) {
        return;
    }
    const Car& car = *game.car(0);
    const float carWidth = width * 0.08f;
    const float carHeight = carWidth * 0.35f;
    const float lift = car.jumped != 0 ? height * 0.12f : 0.0f;
    const float x = width * 0.5f - carWidth * 0.5f;
    const float y = height * 0.8f - carHeight - lift;
    const ImU32 body = car.hasFlip != 0 ? IM_COL32(240, 140, 30, 255) : IM_COL32(150, 110, 80, 255);
    list.AddRectFilled(ImVec2(x, y), ImVec2(x + carWidth, y + carHeight), body, carHeight * 0.3f);
    list.AddCircleFilled(ImVec2(x + carWidth * 0.22f, y + carHeight), carHeight * 0.3f,
                         IM_COL32(20, 20, 20, 255));
    list.AddCircleFilled(ImVec2(x + carWidth * 0.78f, y + carHeight), carHeight * 0.3f,
                         IM_COL32(20, 20, 20, 255));
}

// The canvas, in the host's font: the same one that measured its texts.
void replayCanvas(ImDrawList& list, const Canvas& canvas) {
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    for (const DrawOp& op : canvas.ops()) {
        const ImU32 colour = toColour(op.color);
        const ImVec2 at(static_cast<float>(op.position.X), static_cast<float>(op.position.Y));
        switch (op.kind) {
        case DrawOp::Kind::String:
            if (std::isfinite(op.yScale) && op.yScale > 0.0f) {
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

void paintScene(ImDrawList& list, const Game& game, const Canvas& canvas) {
    const Vector2 size = canvas.sizeUnrecorded();
    paintArena(list, game, static_cast<float>(size.X), static_cast<float>(size.Y));
    replayCanvas(list, canvas);
}

} // namespace Tessary::Host
