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
    // current Dear ImGui context; an error says why no renderer could start.
    static Result<std::unique_ptr<OffscreenRenderer>> create();
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Draws a frame's draw data into an image of the display's size.
    Result<Image> render(ImDrawData* data);
    // Draws it and waits for the drawing to finish, reading nothing back.
    Status draw(ImDrawData* data);
    // Uploads a PNG as a texture for Dear ImGui; nullptr if it cannot be read.
    void* loadTexture(const std::filesystem::path& file);

private:
    OffscreenRenderer();
    Status start();

    struct State;
    std::unique_ptr<State> state_;
};

// The pixels of the framebuffer bound for reading, rows top to bottom, opaque.
Image readFramebuffer(int width, int height);

} // namespace Tessary::Render
