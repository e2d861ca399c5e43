// Headless OpenGL rendering of the host's screen: an EGL context on Mesa's
// surfaceless platform, no display server needed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "image.h"

struct ImDrawData;

namespace Tessary::Render {

class OffscreenRenderer {
public:
    // Makes the GL context and initialises Dear ImGui's OpenGL3 renderer on the
    // current Dear ImGui context. Check `error()` before use.
    OffscreenRenderer();
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    bool ready() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }

    // Draws a frame's draw data into an image of the display's size.
    Image render(ImDrawData* data);
    // Draws it and waits for the drawing to finish, reading nothing back.
    void draw(ImDrawData* data);
    // Uploads a PNG as a texture for Dear ImGui; nullptr if it cannot be read.
    void* loadTexture(const std::filesystem::path& file);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

} // namespace Tessary::Render
