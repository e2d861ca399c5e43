// The host's frame loop and its commands.
#include "tessary_sim/frame_loop.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/events.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_faults.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {
constexpr int kMaxFramesPerCommand = 10'000'000;
} // namespace

FrameLoop::FrameLoop(Console& console, Game& game, Canvas& canvas)
    : console_(console), game_(game), canvas_(canvas) {
    console_.setFrameLoop(this);
}

Status FrameLoop::refuseWhileDrawing(std::string_view command) const {
    if (drawing_) {
        return fail(fmt::format("{}: not while a frame is being drawn", command));
    }
    return {};
}

void FrameLoop::addListener(FrameListener& listener) {
    listeners_.push_back(&listener);
}

void FrameLoop::removeListener(FrameListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener),
                     listeners_.end());
}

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
    struct Drawing {
        bool& flag;
        explicit Drawing(bool& f) : flag(f) { flag = true; }
        ~Drawing() { flag = false; }
    } drawing(drawing_);
    runTotal_ = count;
    for (int i = 0; i < count; ++i) {
        runDone_ = i + 1;
        if (console_.interrupted()) {
            return fail(fmt::format("frame: interrupted after frame {}", frame_));
        }
        ++frame_;
        if (EventSink* sink = console_.sink()) {
            sink->line(fmt::format("frame {}", frame_));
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
        for (FrameListener* listener : listeners_) {
            listener->afterFrame(frame_);
        }
        game_.advanceHostTime(kFrameSeconds);
        const float next = game_.time() + dt;
        if (!std::isfinite(next)) {
            // The game time is a finite float, as `time` requires.
            return fail(fmt::format("frame: the game time would pass the largest float after "
                                    "frame {}; stopped there",
                                    frame_));
        }
        game_.setTime(next);
        if (PluginFaults* faults = console_.faults()) {
            faults->settle(); // a plugin that threw during the frame goes now
        }
    }
    return {};
}

void FrameLoop::addCommands() {
    console_.addCommand({"canvas", "canvas WIDTH HEIGHT",
                         "the canvas size in pixels of the frames to come", false,
                         [this](const Words& words) -> Status {
                             if (words.size() != 3) {
                                 return console_.command("canvas")->usageError();
                             }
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
                             canvasSize_ = Vector2{*width, *height};
                             return {};
                         }});
    console_.addCommand(
        {"frame", "frame [COUNT] [DT]",
         "renders COUNT frames (1), the game time moving DT seconds (0) after each", true,
         [this](const Words& words) -> Status {
             if (words.size() > 3) {
                 return console_.command("frame")->usageError();
             }
             int count = 1;
             float dt = 0.0f;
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
