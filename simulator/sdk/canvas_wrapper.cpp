// The host's canvas handle, over the simulator's recording canvas.
#include "host/canvas.h"
#include "tessary_sim/canvas.h"

Vector2 CanvasWrapper::GetSize() const {
    return canvas_->size();
}

void CanvasWrapper::SetColor(LinearColor color) const {
    canvas_->setColor(color);
}

void CanvasWrapper::SetPosition(Vector2 position) const {
    canvas_->setPosition(position);
}

Vector2F CanvasWrapper::GetStringSize(const std::string& text, float xScale, float yScale) const {
    return canvas_->stringSize(text, xScale, yScale);
}

void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale) const {
    canvas_->drawString(text, xScale, yScale);
}

void CanvasWrapper::DrawBox(Vector2 size) const {
    canvas_->drawBox(size);
}

void CanvasWrapper::FillBox(Vector2 size) const {
    canvas_->fillBox(size);
}
