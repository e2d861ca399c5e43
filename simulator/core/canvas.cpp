// One frame's canvas.
#include "tessary_sim/canvas.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "host_font.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

Vector2F Canvas::measure(const std::string& text) {
    ImFont& font = hostFont();
    const ImVec2 size =
        font.CalcTextSizeA(kFontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return Vector2F{size.x, size.y};
}

void Canvas::setSpeaker(std::string_view name) {
    if (name.empty()) {
        speaker_.clear();
    } else if (speaker_.size() != name.size() + 3 ||
               std::string_view(speaker_).substr(1, name.size()) != name) {
        speaker_ = fmt::format("[{}] ", escapeLine(name));
    }
}

void Canvas::trace(std::string line) const {
    if (!speaker_.empty()) {
        line.insert(std::string_view("canvas ").size(), speaker_);
    }
    trace_.event(line);
}

bool Canvas::misused() const noexcept {
    if (guard_ == nullptr) {
        return false;
    }
    // From a plugin's own thread, even while its drawable runs: whose thread
    // it is the canvas cannot tell, and nothing of the host's is read there.
    if (guard_->foreignThread(-1, "the canvas")) {
        return true;
    }
    if (drawing_ || !guard_->inCall()) {
        return false;
    }
    guard_->contractFault("used a canvas outside the drawable call it was passed to");
    return true;
}

namespace {

// Farther than any canvas reaches, in pixels: a number cast from a NaN or an
// overflow, not a place. Both ways at once: one far coordinate is a plugin's
// own arithmetic left unclamped (a gauge's fill long after its window, drawn
// off the canvas), which draws nothing and harms nothing; a NaN cast gives
// both.
constexpr int kFarthest = 65536;

bool farOut(int value) noexcept {
    return value > kFarthest || value < -kFarthest;
}

bool farOut(Vector2 value) noexcept {
    return farOut(value.X) && farOut(value.Y);
}

bool notFinite(LinearColor color) noexcept {
    return !std::isfinite(color.R) || !std::isfinite(color.G) || !std::isfinite(color.B) ||
           !std::isfinite(color.A);
}

} // namespace

bool Canvas::senseless(bool isSenseless, std::string_view rule,
                       std::string_view outcome) const noexcept {
    if (isSenseless && guard_ != nullptr) {
        guard_->contractFault(rule, outcome);
    }
    return isSenseless;
}

void Canvas::begin(Vector2 size) {
    size_ = size;
    color_ = LinearColor{255.0f, 255.0f, 255.0f, 255.0f};
    position_ = Vector2{};
    ops_.clear();
}

Vector2 Canvas::size() const {
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas GetSize -> {} {}", size_.X, size_.Y));
    }
    return size_;
}

void Canvas::setColor(LinearColor color) {
    if (!senseless(notFinite(color), "gave the canvas a colour channel that is not a finite number",
                   "the colour is not changed")) {
        color_ = color;
    }
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas SetColor {} {} {} {}", formatFloat(color.R), formatFloat(color.G),
                          formatFloat(color.B), formatFloat(color.A)));
    }
}

void Canvas::setPosition(Vector2 position) {
    if (!senseless(farOut(position),
                   "set the canvas position far outside any canvas (beyond 65,536 pixels both "
                   "ways)",
                   "the position is not changed")) {
        position_ = position;
    }
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas SetPosition {} {}", position.X, position.Y));
    }
}

Vector2F Canvas::stringSize(const std::string& text, float xScale, float yScale) const {
    const bool unscalable =
        senseless(!std::isfinite(xScale) || !std::isfinite(yScale),
                  "gave the canvas a text scale that is not a finite number", "it reads zero");
    const Vector2F unscaled = unscalable ? Vector2F{} : measure(text);
    const Vector2F size =
        unscalable ? Vector2F{} : Vector2F{unscaled.X * xScale, unscaled.Y * yScale};
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas GetStringSize {} {} {} -> {} {}", quote(text),
                          formatFloat(xScale), formatFloat(yScale), formatFloat(size.X),
                          formatFloat(size.Y)));
    }
    return size;
}

void Canvas::drawString(const std::string& text, float xScale, float yScale) {
    if (!senseless(!std::isfinite(xScale) || !std::isfinite(yScale),
                   "gave the canvas a text scale that is not a finite number",
                   "nothing is drawn")) {
        const NotCounted host; // the host's record of the draw, not the plugin's
        ops_.push_back(
            DrawOp{DrawOp::Kind::String, color_, position_, Vector2{}, text, xScale, yScale});
    }
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas DrawString {} {} {}", quote(text), formatFloat(xScale),
                          formatFloat(yScale)));
    }
}

void Canvas::drawBox(Vector2 size) {
    if (!senseless(farOut(size),
                   "drew a box larger than any canvas (beyond 65,536 pixels both ways)",
                   "nothing is drawn")) {
        const NotCounted host; // the host's record of the draw, not the plugin's
        ops_.push_back(DrawOp{DrawOp::Kind::Box, color_, position_, size, {}, 1.0f, 1.0f});
    }
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas DrawBox {} {}", size.X, size.Y));
    }
}

void Canvas::fillBox(Vector2 size) {
    if (!senseless(farOut(size),
                   "drew a box larger than any canvas (beyond 65,536 pixels both ways)",
                   "nothing is drawn")) {
        const NotCounted host; // the host's record of the draw, not the plugin's
        ops_.push_back(DrawOp{DrawOp::Kind::FilledBox, color_, position_, size, {}, 1.0f, 1.0f});
    }
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace(fmt::format("canvas FillBox {} {}", size.X, size.Y));
    }
}

} // namespace Tessary::Host
