// The host's canvas handle, over the simulator's recording canvas. A handle
// used outside the drawable call it was passed to does nothing and reads zero
// (the host's would reach a canvas that is gone).
#include "host/canvas.h"
#include "tessary_sim/canvas.h"

Vector2 CanvasWrapper::GetSize() const {
    return canvas_->misused() ? Vector2{} : canvas_->size();
}

void CanvasWrapper::SetColor(LinearColor color) const {
    if (!canvas_->misused()) {
        canvas_->setColor(color);
    }
}

void CanvasWrapper::SetPosition(Vector2 position) const {
    if (!canvas_->misused()) {
        canvas_->setPosition(position);
    }
}

Vector2F CanvasWrapper::GetStringSize(const std::string& text, float xScale, float yScale) const {
    return canvas_->misused() ? Vector2F{} : canvas_->stringSize(text, xScale, yScale);
}

void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale) const {
    if (!canvas_->misused()) {
        canvas_->drawString(text, xScale, yScale);
    }
}

void CanvasWrapper::DrawBox(Vector2 size) const {
    if (!canvas_->misused()) {
        canvas_->drawBox(size);
    }
}

void CanvasWrapper::FillBox(Vector2 size) const {
    if (!canvas_->misused()) {
        canvas_->fillBox(size);
    }
}
