// One frame's canvas: records every call, measures text with the host's font.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

namespace Tessary::Host {

class PluginGuard;

class Trace;

// A draw the canvas received, in canvas pixels.
struct DrawOp {
    enum class Kind { String, Box, FilledBox };
    Kind kind;
    LinearColor color;
    Vector2 position;
    Vector2 size;        // boxes
    std::string text;    // strings
    float xScale = 1.0f; // strings
    float yScale = 1.0f;
};

class Canvas {
public:
    // Height in pixels of the host's font at scale 1.
    static constexpr float kFontSize = 13.0f;

    // Every call is traced.
    explicit Canvas(Trace& trace) : trace_(trace) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The plugin whose drawable calls the canvas now, named in its trace lines
    // ("canvas [NAME] ..."); empty: the lines name none.
    void setSpeaker(std::string_view name);

    // The guard that knows which plugin call runs; none: every use is taken.
    void setGuard(PluginGuard* guard) noexcept { guard_ = guard; }
    // Whether a drawable call, the one the canvas is passed to, runs now.
    void setDrawing(bool drawing) noexcept { drawing_ = drawing; }
    // Whether a plugin uses the canvas outside the drawable call it was
    // passed to (from a handler, its page, its load..., or a thread of its
    // own): reported once per plugin and call as a fault; the use does
    // nothing and reads zero.
    bool misused() const noexcept;

    // Starts a frame: the size is fixed, the colour, position and draws reset.
    void begin(Vector2 size);
    const std::vector<DrawOp>& ops() const noexcept { return ops_; }

    Vector2 size() const;
    // The size, as the host reads it: no canvas call is recorded.
    Vector2 sizeUnrecorded() const noexcept { return size_; }
    void setColor(LinearColor color);
    void setPosition(Vector2 position);
    Vector2F stringSize(const std::string& text, float xScale, float yScale) const;
    void drawString(const std::string& text, float xScale, float yScale);
    void drawBox(Vector2 size);
    void fillBox(Vector2 size);

    // Width and height of `text` in the host's font at scale 1. Deterministic:
    // the font is built into the host.
    static Vector2F measure(const std::string& text);

private:
    void trace(std::string line) const;
    // A call that makes no sense on any canvas (a place or a size far
    // outside one, a number that is not finite): a contract fault of the
    // plugin's, said once per plugin, call and rule; it is not done.
    bool senseless(bool isSenseless, std::string_view rule,
                   std::string_view outcome) const noexcept;

    Vector2 size_;
    LinearColor color_;
    Vector2 position_;
    std::vector<DrawOp> ops_;
    Trace& trace_;
    std::string speaker_; // "[NAME] ", or empty
    PluginGuard* guard_ = nullptr;
    bool drawing_ = false;
};

} // namespace Tessary::Host
