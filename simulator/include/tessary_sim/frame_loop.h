// The host's frame loop: the one place that counts frames, begins the canvas,
// runs the screen or the drawables, and tells whoever listens.
#pragma once

#include <string_view>
#include <vector>

#include "host/types.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class Canvas;
class Commands;
class Game;
class Interrupt;
class PluginGuard;
class Screen;
class Trace;

// Told after every frame, once the frame is drawn (pictures, a window).
class FrameListener {
public:
    virtual ~FrameListener() = default;
    // Whether the next frame must be painted on the screen (a picture of it
    // will be taken); when nobody needs it, a frame runs only the drawables.
    virtual bool wantsScreen() const { return false; }
    virtual void afterFrame(int frame) = 0;
};

class FrameLoop {
public:
    // Seconds of the host's own clock a frame takes (60 frames a second).
    static constexpr double kFrameSeconds = 1.0 / 60.0;
    // The canvas of a host that was told no other size.
    static constexpr Vector2 kDefaultCanvas{1920, 1080};

    FrameLoop(Trace& trace, Game& game, Canvas& canvas, PluginGuard& guard,
              const Interrupt& interrupt);
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // The screen that paints a frame, when one is needed; none: only drawables.
    void setScreen(Screen* screen) noexcept { screen_ = screen; }

    // Runs `count` frames. Each writes "frame N", begins the canvas at the
    // canvas size, runs the screen (or only the drawables when nothing needs a
    // picture), tells the listeners, and then moves the game time by `dt` and
    // the host clock by one frame. Refused while a frame is being drawn.
    Status run(int count, float dt = 0.0f);

    // The refusal of `command` while a frame is being drawn; success otherwise.
    Status refuseWhileDrawing(std::string_view command) const;
    bool drawing() const noexcept { return drawing_; }

    void addListener(FrameListener& listener);
    void removeListener(FrameListener& listener);

    // The canvas size of the frames to come (default 1920 x 1080).
    Vector2 canvasSize() const noexcept { return canvasSize_; }
    void setCanvasSize(Vector2 size) noexcept { canvasSize_ = size; }
    // Frames run so far.
    int frameCount() const noexcept { return frame_; }
    // Within the `run` going on: how many frames it ran, this one included,
    // and how many it runs in all (for progress on long work).
    int runDone() const noexcept { return runDone_; }
    int runTotal() const noexcept { return runTotal_; }

    // Registers `canvas W H` and `frame [N] [DT]`.
    void addCommands(Commands& commands);

private:
    bool screenNeeded() const;

    Trace& trace_;
    Game& game_;
    Canvas& canvas_;
    PluginGuard& guard_;
    const Interrupt& interrupt_;
    Screen* screen_ = nullptr;
    std::vector<FrameListener*> listeners_;
    Vector2 canvasSize_ = kDefaultCanvas;
    int frame_ = 0;
    int runDone_ = 0;
    int runTotal_ = 0;
    bool drawing_ = false;
};

} // namespace Tessary::Host
