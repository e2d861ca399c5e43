// The scenario language: console lines that drive the host and the game.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

namespace Tessary::Host {

class Console;
class Game;
class Canvas;
class EventSink;

// The host's frame loop and the game commands of the console language:
//   canvas W H | game on|off | cars N | car I [flip 0|1] [jumped 0|1]
//   time T | frame [N] [DT]
// Every other line goes to the console (variables, writeconfig).
class Scenario {
public:
    Scenario(Console& console, Game& game, Canvas& canvas);

    // Runs one line; returns an error text (empty on success).
    std::string runLine(std::string_view line);
    std::string run(const std::vector<std::string>& words);

    // Runs a script; on the first error stops and returns "FILE:LINE: problem".
    std::string runScript(std::istream& input, const std::string& fileName);

    // Renders frames: each starts with a "frame N" event, then the drawables
    // draw; the game time advances by `dt` after each frame.
    void renderFrames(int count, float dt);

    // What a frame does once its canvas is ready; by default the drawables draw.
    void setFrameBody(std::function<void()> body) { frameBody_ = std::move(body); }
    // Called after each frame with its number.
    void setAfterFrame(std::function<void(int)> after) { afterFrame_ = std::move(after); }

    // Whether a frame is being drawn now: frames cannot be run from inside one.
    bool drawing() const noexcept { return drawing_; }

    Vector2 canvasSize() const noexcept { return canvasSize_; }
    void setCanvasSize(Vector2 size) noexcept { canvasSize_ = size; }
    int framesRendered() const noexcept { return frame_; }

private:
    Console& console_;
    Game& game_;
    Canvas& canvas_;
    Vector2 canvasSize_{1920, 1080};
    int frame_ = 0;
    bool drawing_ = false;
    std::function<void()> frameBody_;
    std::function<void(int)> afterFrame_;
};

} // namespace Tessary::Host
