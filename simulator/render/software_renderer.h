// Dear ImGui's draw lists drawn by the program itself, on the processor:
// textured, coloured triangles with Dear ImGui's clip rectangles and its
// blending. No graphics driver takes part, so a frame is the same, byte for
// byte, on every machine, on one core or on many, on Linux and on Windows.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "image.h"

struct ImDrawData;

namespace Tessary::Render {

class SoftwareRenderer {
public:
    SoftwareRenderer();
    // As the renderers that need a device are made: this one always is.
    static Result<std::unique_ptr<SoftwareRenderer>> create();
    ~SoftwareRenderer();
    SoftwareRenderer(const SoftwareRenderer&) = delete;
    SoftwareRenderer& operator=(const SoftwareRenderer&) = delete;

    // Draws a frame's draw data into an image of the display's size.
    Result<Image> render(ImDrawData* data);
    // Draws it into the renderer's own frame, kept for the next one.
    Status draw(ImDrawData* data);
    // The frame the last `draw` made.
    const Image& frame() const noexcept { return frame_; }
    // A PNG as a texture for Dear ImGui; nullptr if it cannot be read.
    void* loadTexture(const std::filesystem::path& file);

    // A texture's pixels, RGBA, rows top to bottom.
    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };

private:
    const Texture* textureOf(void* id) const noexcept;

    Image frame_;
    Texture font_;  // the current context's font atlas, copied as it is drawn with
    Texture white_; // a texture of another renderer's (a window's): none, drawn plain
    const void* fontPixels_ = nullptr;
    std::vector<std::unique_ptr<Texture>> textures_;
};

} // namespace Tessary::Render
