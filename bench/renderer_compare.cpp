// The program's renderer of Dear ImGui's draw lists beside SDL2's software
// renderer on the same frames of Skyvane: the game view at 1920 x 1080, then
// the settings page open over it. For each, the milliseconds a frame takes
// (the median of 50) and how far each renderer's picture is from a reference
// picture of the same frame made by another renderer (OpenGL's, stored by an
// older build), pixel by pixel. RENDERER_COMPARE_OUT=DIR keeps the pictures.
//   renderer_compare [GAME_VIEW.png SETTINGS.png]
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "bench_host.h"
#include "image.h"
#include "software_renderer.h"
#include "tessary_sim/screen.h"

namespace {

using Tessary::Render::Image;

// SDL2's software renderer drawing Dear ImGui's draw lists, as its own
// renderer backend does: a texture for the font atlas, each command's clip
// rectangle, its triangles through SDL_RenderGeometryRaw.
class SdlRenderer {
public:
    // Reads the font atlas from the current Dear ImGui context, so that context must be set and
    // its fonts ready before an object is made. The renderer draws into the surface's memory, so
    // the surface comes first.
    SdlRenderer(int width, int height) : width_(width), height_(height) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        unsigned char* pixels = nullptr;
        int atlasWidth = 0;
        int atlasHeight = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
        font_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                  atlasWidth, atlasHeight);
        // The last argument is the length of an atlas row in bytes, at four bytes per pixel.
        SDL_UpdateTexture(font_, nullptr, pixels, atlasWidth * 4);
        SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(font_, SDL_ScaleModeLinear);
    }
    // The reverse of the order of creation: destroying a renderer also frees its textures, and the
    // renderer still refers to the surface until it is gone.
    ~SdlRenderer() {
        SDL_DestroyTexture(font_);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    // The three pointers are owned, so a copy would free them a second time.
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    Image render(const ImDrawData& data) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        // The clip rectangle of the last command drawn stays set in the renderer from one call to
        // the next, so it is dropped before a new frame.
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_RenderClear(renderer_);
        for (int n = 0; n < data.CmdListsCount; ++n) {
            const ImDrawList& list = *data.CmdLists[n];
            for (const ImDrawCmd& command : list.CmdBuffer) {
                // Dear ImGui gives two corners, SDL takes a corner and a size: (100, 50, 300, 90)
                // becomes x 100, y 50, w 200, h 40.
                const SDL_Rect clip{static_cast<int>(command.ClipRect.x),
                                    static_cast<int>(command.ClipRect.y),
                                    static_cast<int>(command.ClipRect.z - command.ClipRect.x),
                                    static_cast<int>(command.ClipRect.w - command.ClipRect.y)};
                if (clip.w <= 0 || clip.h <= 0) {
                    continue;
                }
                SDL_RenderSetClipRect(renderer_, &clip);
                // The command's indices count from its own VtxOffset, so the pointer moves on by
                // that much and the vertex count passed below shrinks by the same: 70000 vertices
                // with an offset of 65000 leave 5000.
                const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
                // Position, colour and texture coordinates lie interleaved in one ImDrawVert, so
                // all three streams step by its whole size.
                const int stride = static_cast<int>(sizeof(ImDrawVert));
                SDL_RenderGeometryRaw(
                    renderer_, font_, &vertices->pos.x, stride,
                    reinterpret_cast<const SDL_Color*>(&vertices->col), stride, &vertices->uv.x,
                    stride, list.VtxBuffer.Size - static_cast<int>(command.VtxOffset),
                    list.IdxBuffer.Data + command.IdxOffset, static_cast<int>(command.ElemCount),
                    static_cast<int>(sizeof(ImDrawIdx)));
            }
        }
        // SDL may queue drawing commands; presenting carries them out, so it must come before the
        // surface's pixels are read.
        SDL_RenderPresent(renderer_);
        Image image;
        image.width = width_;
        image.height = height_;
        image.pixels.resize(static_cast<std::size_t>(width_) * height_ * 4);
        SDL_LockSurface(surface_);
        for (int y = 0; y < height_; ++y) {
            // A surface row may be longer than its pixels (pitch against width * 4), so rows are
            // copied one by one into the tightly packed image.
            const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) +
                              static_cast<std::size_t>(y) * surface_->pitch;
            std::copy(row, row + static_cast<std::size_t>(width_) * 4, image.at(0, y));
        }
        SDL_UnlockSurface(surface_);
        // Alpha is every fourth byte, from index 3; it is set opaque so that a saved picture shows
        // the colours alone.
        for (std::size_t p = 3; p < image.pixels.size(); p += 4) {
            image.pixels[p] = 255;
        }
        return image;
    }

private:
    int width_;
    int height_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* font_ = nullptr;
};

// Of the 50 sorted times it returns the one at index 25, the upper of the two middle ones.
// Whatever the callable assigns is left from its last run.
template <typename Render> double medianMs(Render&& render) {
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        render();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A null reference or one of another size gives a printed line and no comparison; equal sizes are
// what let one index address both images.
void compare(const char* what, const Image& image, const Image* reference,
             const char* against = "the reference") {
    if (reference == nullptr || reference->width != image.width ||
        reference->height != image.height) {
        std::printf("  %s: no %s of its size\n", what, against);
        return;
    }
    std::size_t differ = 0;
    int most = 0;
    for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
        // A pixel's difference is its largest channel difference, alpha left out: (10, 20, 30)
        // against (12, 20, 25) gives 5 and counts as one differing pixel.
        int worst = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(image.pixels[p + c] - reference->pixels[p + c]));
        }
        differ += worst > 0 ? 1 : 0;
        most = std::max(most, worst);
    }
    std::printf("  %s against %s: %.2f%% of the pixels differ, by %d at most\n", what, against,
                100.0 * static_cast<double>(differ) / static_cast<double>(image.pixels.size() / 4),
                most);
}

} // namespace

int main(int argc, char** argv) {
    skyvane::bench::BenchHost bench;
    bench.run("canvas 1920 1080");
    bench.run("cars 2");
    bench.run("time 10");
    bench.run("car 0 jumped 1");
    // A step without a name only runs its console line; nothing is measured or compared for it.
    const char* const steps[][2] = {{"frame 3 0.25", "game view"},
                                    {"settings open", nullptr},
                                    {"frame 3", "settings page open"}};
    // Index of the next stored picture in argv. Only named steps advance it, so the game view
    // takes argument 1 and the settings page argument 2.
    int reference = 1;
    for (const auto& step : steps) {
        bench.run(step[0]);
        if (step[1] == nullptr) {
            continue;
        }
        // Must precede the SdlRenderer below, whose constructor takes the font atlas from the
        // current context.
        ImGui::SetCurrentContext(bench.host.screen().context());
        ImDrawData& data = *bench.host.screen().drawData();
        Tessary::Render::SoftwareRenderer ours;
        SdlRenderer sdl(1920, 1080);
        Image mine;
        Image theirs;
        const double oursMs = medianMs([&] { mine = *ours.render(&data); });
        const double sdlMs = medianMs([&] { theirs = sdl.render(data); });
        std::printf("%s: the program's renderer %.2f ms a frame, SDL2's %.2f ms\n", step[1], oursMs,
                    sdlMs);
        // Stays empty when the argument is absent or the file cannot be read; compare then says so
        // and the run goes on.
        std::optional<Image> stored;
        if (reference < argc) {
            if (auto read = Tessary::Render::readPng(argv[reference]); read) {
                stored = std::move(read).value();
            }
        }
        ++reference;
        compare("the program's", mine, stored ? &*stored : nullptr);
        compare("SDL2's", theirs, stored ? &*stored : nullptr);
        // Needs no stored picture, so the two renderers are compared with each other even when no
        // arguments are given.
        compare("SDL2's", theirs, &mine, "the program's");
        if (const char* folder = std::getenv("RENDERER_COMPARE_OUT"); folder != nullptr) {
            // The counter has already moved on, hence the minus one: the game view's files begin
            // with 1, the settings page's with 2.
            const std::string stem = std::string(folder) + "/" + std::to_string(reference - 1);
            static_cast<void>(Tessary::Render::writePng(stem + "-program.png", mine));
            static_cast<void>(Tessary::Render::writePng(stem + "-sdl2.png", theirs));
        }
    }
    return 0;
}
