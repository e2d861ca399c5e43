// The host's frame loop and its commands.
#include "tessary_sim/frame_loop.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "scope.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/game.h"
#include "tessary_sim/interrupt.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

namespace {
// Renders the host's frames one after another for the `frame` command. A frame starts the canvas
// at the size the `canvas` command stored, draws through the screen when one is wanted or else
// straight through the game, tells the listeners, then moves the host time by a fixed step and the
// game time by the caller's. `drawing_` stays set for the whole run, so code called from inside a
// frame cannot start another. An interrupt or an overflowing game time ends the run early.
constexpr int kMaxFramesPerCommand = 10'000'000;
} // namespace

FrameLoop::FrameLoop(Trace& trace, Game& game, Canvas& canvas, PluginGuard& guard,
                     const Interrupt& interrupt)
    : trace_(trace), game_(game), canvas_(canvas), guard_(guard), interrupt_(interrupt) {}

// A Status tests true on success, so callers pass it on when it tests false. `run` asks before it
// touches its counters, which keeps an outer run's progress intact when a nested one is refused.
Status FrameLoop::refuseWhileDrawing(std::string_view command) const {
    if (drawing_) {
        return fail(fmt::format("{}: not while a frame is being drawn", command));
    }
    return {};
}

void FrameLoop::addListener(FrameListener& listener) {
    listeners_.push_back(&listener);
}

// The list holds plain pointers, so a listener has to leave it before it is destroyed. Removing
// one that is not in the list changes nothing.
void FrameLoop::removeListener(FrameListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener),
                     listeners_.end());
}

// Without a screen the answer is no, whatever the listeners want; with one, a single listener that
// wants it is enough.
bool FrameLoop::screenNeeded() const {
    if (screen_ == nullptr) {
        return false;
    }
    if (screen_->needed()) {
        return true;
    }
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [](const FrameListener* listener) { return listener->wantsScreen(); });
}

Status FrameLoop::run(int count, float dt) {
    if (Status refused = refuseWhileDrawing("frame"); !refused) {
        return refused;
    }
    Restore<bool> drawing(drawing_, true);
    runTotal_ = count;
    for (int i = 0; i < count; ++i) {
        runDone_ = i + 1;
        // Checked before `frame_` moves, so the message names the last frame begun before the
        // interrupt, while `runDone_` already counts the one that was about to start.
        if (interrupt_.requested()) {
            return fail(fmt::format("frame: interrupted after frame {}", frame_));
        }
        ++frame_;
        if (trace_.on()) {
            const NotCounted bench; // the trace is the bench's, not the host's
            trace_.event(fmt::format("frame {}", frame_));
        }
        canvas_.begin(canvasSize_);
        if (screenNeeded()) {
            screen_->frame();
        } else {
            game_.draw(canvas_);
            if (screen_ != nullptr) {
                screen_->skipFrame();
            }
        }
        // Listeners run before the clocks move, so they still see the game time the frame was
        // drawn at.
        for (FrameListener* listener : listeners_) {
            listener->afterFrame(frame_);
        }
        game_.advanceHostTime(kFrameSeconds);
        // From time 0, `frame 3 0.5` draws at 0, 0.5 and 1.0 and leaves the time at 1.5.
        const float next = game_.time() + dt;
        if (!std::isfinite(next)) {
            // The game time is a finite float, as `time` requires.
            return fail(fmt::format("frame: the game time would pass the largest float after "
                                    "frame {}; stopped there",
                                    frame_));
        }
        game_.setTime(next);
        guard_.settle(); // a plugin that threw during the frame goes now
    }
    return {};
}

void FrameLoop::addCommands(Commands& commands) {
    commands.add({.name = "canvas",
                  .usage = "canvas WIDTH HEIGHT",
                  .help = "the canvas size in pixels of the frames to come",
                  .arguments = {2, 2},
                  .run = [this](const Words& words) -> Status {
                      const auto width = parseInt(words[1]);
                      const auto height = parseInt(words[2]);
                      if (!width || *width < 0) {
                          return fail(fmt::format("canvas width: {} is not a valid number",
                                                  quote(words[1])));
                      }
                      if (!height || *height < 0) {
                          return fail(fmt::format("canvas height: {} is not a valid number",
                                                  quote(words[2])));
                      }
                      // Stored once both numbers have passed, so a bad height keeps the old size.
                      // `run` gives it to the canvas when the next frame begins.
                      canvasSize_ = Vector2{*width, *height};
                      return {};
                  }});
    commands.add(
        {.name = "frame",
         .usage = "frame [COUNT] [DT]",
         .help = "renders COUNT frames (1), the game time moving DT seconds (0) after each",
         .arguments = {0, 2},
         .runsFrames = true,
         .run = [this](const Words& words) -> Status {
             int count = 1;
             float dt = 0.0f;
             // Word 0 is the command's name, so COUNT is word 1 and DT word 2. A count of 0 is
             // valid and runs nothing; a negative DT passes too and moves the time back.
             if (words.size() > 1) {
                 const auto parsed = parseInt(words[1]);
                 if (!parsed || *parsed < 0 || *parsed > kMaxFramesPerCommand) {
                     return fail(fmt::format("frame: {} is not a frame count from 0 to {}",
                                             quote(words[1]), kMaxFramesPerCommand));
                 }
                 count = *parsed;
             }
             if (words.size() > 2) {
                 const auto parsed = parseFloat(words[2]);
                 if (!parsed || !std::isfinite(*parsed)) {
                     return fail(
                         fmt::format("frame time step: {} is not a valid number", quote(words[2])));
                 }
                 dt = *parsed;
             }
             return run(count, dt);
         }});
}

} // namespace Tessary::Host
