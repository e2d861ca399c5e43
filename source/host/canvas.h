// The 2-D canvas the host hands a drawable on every rendered frame.
#pragma once

#include <string>

#include "host/types.h"

namespace Tessary::Host {
class Canvas; // host-owned: one frame's canvas
} // namespace Tessary::Host

// A handle on the frame's canvas, valid for the call of the drawable it was
// passed to. Draws happen at the current position in the current colour.
class CanvasWrapper {
public:
    explicit CanvasWrapper(Tessary::Host::Canvas* canvas) noexcept : canvas_(canvas) {}

    Vector2 GetSize() const;                  // width and height in pixels
    void SetColor(LinearColor color) const;   // colour of the next draws (0..255)
    void SetPosition(Vector2 position) const; // top-left point of the next draws
    // Size of `text` as DrawString would draw it at these scales.
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) const;
    void DrawString(const std::string& text, float xScale, float yScale) const;
    void DrawBox(Vector2 size) const; // outline; leaves the position unchanged
    void FillBox(Vector2 size) const; // filled rectangle

private:
    Tessary::Host::Canvas* canvas_;
};
