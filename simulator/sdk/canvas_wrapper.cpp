// The host's canvas handle, over the simulator's recording canvas. A handle
// used outside the drawable call it was passed to, or a null one, does
// nothing and reads zero (the host's would reach a canvas that is gone, or
// none).
#include "host/canvas.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/plugin_guard.h"

namespace {

// Whether the call may not reach the canvas; said when it may not.
bool unusable(const Tessary::Host::Canvas* canvas, const char* call) {
    if (canvas == nullptr) {
        Tessary::Host::PluginGuard::nullHandle(call, "canvas");
        return true;
    }
    return canvas->misused();
}

} // namespace

Vector2 CanvasWrapper::GetSize() const {
    return unusable(canvas_, "GetSize") ? Vector2{} : canvas_->size();
}

void CanvasWrapper::SetColor(LinearColor color) const {
    if (!unusable(canvas_, "SetColor")) {
        canvas_->setColor(color);
    }
}

void CanvasWrapper::SetPosition(Vector2 position) const {
    if (!unusable(canvas_, "SetPosition")) {
        canvas_->setPosition(position);
    }
}

Vector2F CanvasWrapper::GetStringSize(const std::string& text, float xScale, float yScale) const {
    return unusable(canvas_, "GetStringSize") ? Vector2F{}
                                              : canvas_->stringSize(text, xScale, yScale);
}

void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale) const {
    if (!unusable(canvas_, "DrawString")) {
        canvas_->drawString(text, xScale, yScale);
    }
}

void CanvasWrapper::DrawBox(Vector2 size) const {
    if (!unusable(canvas_, "DrawBox")) {
        canvas_->drawBox(size);
    }
}

void CanvasWrapper::FillBox(Vector2 size) const {
    if (!unusable(canvas_, "FillBox")) {
        canvas_->fillBox(size);
    }
}
