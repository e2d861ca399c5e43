// Dear ImGui's draw lists rasterised on the processor.
//
// Every triangle is drawn as OpenGL draws Dear ImGui's: pixel centres inside
// it (its top and left edges inside, its bottom and right ones not, so that
// triangles sharing an edge cover each pixel once), its colours and
// texture coordinates interpolated across it, the texture sampled
// bilinearly, the result blended over what is there by its alpha. The
// positions are taken in fixed point (1/256 pixel) and the edge tests are
// exact integers; what is interpolated is computed in the same order of the
// same IEEE operations everywhere, so the same draw lists give the same
// bytes on any machine. Axis-aligned rectangles (Dear ImGui's filled boxes,
// glyphs and gradients) are filled row by row.
#include "software_renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "software_pixels.h"

namespace Tessary::Render {

namespace {

using Texture = SoftwareRenderer::Texture;
using namespace Pixels;

// The largest position kept, in pixels: far past any canvas (positions are
// clamped to it, which leaves what shows of an axis-aligned shape as it is),
// and near enough that a triangle's area, a product of two differences of
// fixed-point positions, stays within 64 bits (2^60 at most).
constexpr double kFarthest = 2097152.0;
constexpr std::int64_t kSub = 256; // fixed-point steps a pixel

std::int64_t toFixed(float value) {
    double scaled = static_cast<double>(value) * static_cast<double>(kSub);
    const double limit = kFarthest * static_cast<double>(kSub);
    if (!(scaled > -limit)) { // NaN too
        scaled = -limit;
    } else if (scaled > limit) {
        scaled = limit;
    }
    return static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// A size or a position in whole pixels, as a cast takes it, within a billion
// either way; NaN is none.
int wholePixels(float value) {
    if (!(value == value)) {
        return 0;
    }
    return value < -1e9f ? -1000000000 : value > 1e9f ? 1000000000 : static_cast<int>(value);
}

// Floor and ceiling of a / b for b > 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// Where drawing may go: the frame and the command's clip rectangle, in
// pixels, [x0, x1) x [y0, y1).
struct Clip {
    int x0, y0, x1, y1;
};

struct Target {
    Image& image;
    Clip clip;
    const Texture& texture;
    ImVec2 origin; // the display's top left corner
};

// Whether two corners take the texture at one place: sampled once then.
bool sameUv(const ImDrawVert& a, const ImDrawVert& b) {
    return a.uv.x == b.uv.x && a.uv.y == b.uv.y;
}

// Each edge's function at pixel (x, y): base + stepX * x + stepY * y,
// positive inside; a pixel on an edge is inside for the top and left edges
// (an edge rising, or level and running right) and no other.
struct Edge {
    std::int64_t stepX, stepY, base, bias;
};

Edge edgeOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    const std::int64_t a = -(y1 - y0);
    const std::int64_t b = x1 - x0;
    const std::int64_t c = -(a * x0 + b * y0);
    const bool owns = (y1 - y0) < 0 || ((y1 - y0) == 0 && (x1 - x0) > 0);
    return Edge{a * kSub, b * kSub, a * (kSub / 2) + b * (kSub / 2) + c, owns ? 0 : 1};
}

// Narrows [from, to] to the pixels of row y inside every edge; false when
// none is.
bool insideAll(std::initializer_list<const Edge*> edges, std::int64_t y, std::int64_t& from,
               std::int64_t& to) {
    for (const Edge* e : edges) {
        const std::int64_t row = e->base + e->stepY * y - e->bias;
        if (e->stepX > 0) {
            from = std::max(from, ceilDiv(-row, e->stepX));
        } else if (e->stepX < 0) {
            to = std::min(to, floorDiv(row, -e->stepX));
        } else if (row < 0) {
            return false;
        }
    }
    return from <= to;
}

void triangle(Target& target, const ImDrawVert& va, const ImDrawVert& vb0, const ImDrawVert& vc0) {
    const ImDrawVert* vb = &vb0;
    const ImDrawVert* vc = &vc0;
    const ImVec2 origin = target.origin;
    std::int64_t ax = toFixed(va.pos.x - origin.x);
    std::int64_t ay = toFixed(va.pos.y - origin.y);
    std::int64_t bx = toFixed(vb->pos.x - origin.x);
    std::int64_t by = toFixed(vb->pos.y - origin.y);
    std::int64_t cx = toFixed(vc->pos.x - origin.x);
    std::int64_t cy = toFixed(vc->pos.y - origin.y);
    std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0) {
        return;
    }
    if (area < 0) {
        std::swap(vb, vc);
        std::swap(bx, cx);
        std::swap(by, cy);
        area = -area;
    }
    const Clip& clip = target.clip;
    const std::int64_t minX =
        std::max<std::int64_t>(clip.x0, floorDiv(std::min({ax, bx, cx}) - kSub / 2, kSub));
    const std::int64_t maxX =
        std::min<std::int64_t>(clip.x1 - 1, ceilDiv(std::max({ax, bx, cx}) - kSub / 2, kSub));
    const std::int64_t minY =
        std::max<std::int64_t>(clip.y0, floorDiv(std::min({ay, by, cy}) - kSub / 2, kSub));
    const std::int64_t maxY =
        std::min<std::int64_t>(clip.y1 - 1, ceilDiv(std::max({ay, by, cy}) - kSub / 2, kSub));
    if (minX > maxX || minY > maxY) {
        return;
    }
    const Edge e12 = edgeOf(bx, by, cx, cy); // a's weight
    const Edge e20 = edgeOf(cx, cy, ax, ay); // b's weight
    const Edge e01 = edgeOf(ax, ay, bx, by); // c's weight
    const Rgba ca = unpack(va.col);
    const Rgba cb = unpack(vb->col);
    const Rgba cc = unpack(vc->col);
    const bool flat = va.col == vb->col && va.col == vc->col;
    const bool oneTexel = sameUv(va, *vb) && sameUv(va, *vc);
    const Texture& texture = target.texture;
    const Rgba flatColour = modulate(sample(texture, va.uv.x, va.uv.y), ca);
    const float inverse = 1.0f / static_cast<float>(area);
    for (std::int64_t y = minY; y <= maxY; ++y) {
        std::int64_t from = minX;
        std::int64_t to = maxX;
        if (!insideAll({&e12, &e20, &e01}, y, from, to)) {
            continue;
        }
        std::uint8_t* pixel = target.image.at(static_cast<int>(from), static_cast<int>(y));
        if (flat && oneTexel) {
            if (flatColour.a == 255) {
                fillRun(pixel, to - from + 1, flatColour);
                continue;
            }
            for (std::int64_t x = from; x <= to; ++x, pixel += 4) {
                blend(pixel, flatColour);
            }
            continue;
        }
        for (std::int64_t x = from; x <= to; ++x, pixel += 4) {
            const float wb = static_cast<float>(e20.base + e20.stepX * x + e20.stepY * y) * inverse;
            const float wc = static_cast<float>(e01.base + e01.stepX * x + e01.stepY * y) * inverse;
            const float wa = 1.0f - wb - wc;
            Rgba colour = ca;
            if (!flat) {
                colour = mix(wa, ca, wb, cb, wc, cc);
            }
            if (oneTexel) {
                blend(pixel,
                      flat ? flatColour : modulate(sample(texture, va.uv.x, va.uv.y), colour));
                continue;
            }
            const float u = wa * va.uv.x + wb * vb->uv.x + wc * vc->uv.x;
            const float v = wa * va.uv.y + wb * vb->uv.y + wc * vc->uv.y;
            blend(pixel, modulate(sample(texture, u, v), colour));
        }
    }
}

// The first pixel whose centre is at or past a fixed-point position.
std::int64_t firstPixel(std::int64_t at) {
    return ceilDiv(at - kSub / 2, kSub);
}

// Vertices a, b, c, d of an axis-aligned rectangle, drawn as (a, b, c) and
// (a, c, d) the way Dear ImGui draws a box: a at one corner, b beside it on
// the same row, c across, d beside a in its column. Its colours and
// coordinates must vary along one axis at most, where the two triangles
// and the rectangle agree.
bool fillRectangle(Target& target, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                   const ImDrawVert& d) {
    if (!(a.pos.y == b.pos.y && b.pos.x == c.pos.x && c.pos.y == d.pos.y && d.pos.x == a.pos.x)) {
        return false;
    }
    const bool flat = a.col == b.col && a.col == c.col && a.col == d.col;
    const bool downward = a.col == b.col && c.col == d.col; // changes from row to row
    const bool oneTexel = sameUv(a, b) && sameUv(a, c) && sameUv(a, d);
    const bool mapped = a.uv.y == b.uv.y && b.uv.x == c.uv.x && c.uv.y == d.uv.y &&
                        d.uv.x == a.uv.x; // u follows x, v follows y
    if (!(flat || downward) || !(oneTexel || (mapped && flat))) {
        return false;
    }
    const ImVec2 origin = target.origin;
    std::int64_t left = toFixed(a.pos.x - origin.x);
    std::int64_t right = toFixed(b.pos.x - origin.x);
    std::int64_t top = toFixed(a.pos.y - origin.y);
    std::int64_t bottom = toFixed(d.pos.y - origin.y);
    if (left == right || top == bottom) {
        return true; // nothing to cover
    }
    // Left to right and top to bottom, whichever corner a is.
    float u0 = a.uv.x;
    float u1 = b.uv.x;
    float v0 = a.uv.y;
    float v1 = d.uv.y;
    ImU32 topColour = a.col;
    ImU32 bottomColour = d.col;
    if (left > right) {
        std::swap(left, right);
        std::swap(u0, u1);
    }
    if (top > bottom) {
        std::swap(top, bottom);
        std::swap(v0, v1);
        std::swap(topColour, bottomColour);
    }
    const Clip& clip = target.clip;
    const std::int64_t x0 = std::max<std::int64_t>(clip.x0, firstPixel(left));
    const std::int64_t x1 = std::min<std::int64_t>(clip.x1, firstPixel(right));
    const std::int64_t y0 = std::max<std::int64_t>(clip.y0, firstPixel(top));
    const std::int64_t y1 = std::min<std::int64_t>(clip.y1, firstPixel(bottom));
    if (x0 >= x1 || y0 >= y1) {
        return true;
    }
    const Texture& texture = target.texture;
    const float width = static_cast<float>(right - left);
    const float height = static_cast<float>(bottom - top);
    const Rgba upper = unpack(topColour);
    const Rgba lower = unpack(bottomColour);
    for (std::int64_t y = y0; y < y1; ++y) {
        const float down = static_cast<float>(y * kSub + kSub / 2 - top) / height;
        Rgba colour = upper;
        if (!flat) {
            colour = mix(1.0f - down, upper, down, lower);
        }
        std::uint8_t* pixel = target.image.at(static_cast<int>(x0), static_cast<int>(y));
        if (oneTexel) {
            const Rgba shade = modulate(sample(texture, a.uv.x, a.uv.y), colour);
            if (shade.a == 255) {
                fillRun(pixel, x1 - x0, shade);
                continue;
            }
            for (std::int64_t x = x0; x < x1; ++x, pixel += 4) {
                blend(pixel, shade);
            }
            continue;
        }
        const float v = v0 + (v1 - v0) * down;
        for (std::int64_t x = x0; x < x1; ++x, pixel += 4) {
            const float across = static_cast<float>(x * kSub + kSub / 2 - left) / width;
            blend(pixel, modulate(sample(texture, u0 + (u1 - u0) * across, v), colour));
        }
    }
    return true;
}

void drawCommand(Target& target, const ImDrawList& list, const ImDrawCmd& command) {
    // A command past its list's buffers draws what lies within them.
    const auto vertexTotal = static_cast<std::size_t>(std::max(0, list.VtxBuffer.Size));
    const auto indexTotal = static_cast<std::size_t>(std::max(0, list.IdxBuffer.Size));
    if (command.VtxOffset >= vertexTotal || command.IdxOffset >= indexTotal) {
        return;
    }
    const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
    const ImDrawIdx* indices = list.IdxBuffer.Data + command.IdxOffset;
    const std::size_t count =
        std::min<std::size_t>(command.ElemCount, indexTotal - command.IdxOffset);
    const std::size_t vertexCount = vertexTotal - command.VtxOffset;
    const auto inside = [vertexCount](ImDrawIdx index) { return index < vertexCount; };
    for (std::size_t i = 0; i + 3 <= count; i += 3) {
        const ImDrawIdx a = indices[i];
        const ImDrawIdx b = indices[i + 1];
        const ImDrawIdx c = indices[i + 2];
        if (!inside(a) || !inside(b) || !inside(c)) {
            continue;
        }
        if (i + 6 <= count && indices[i + 3] == a && indices[i + 4] == c &&
            inside(indices[i + 5]) &&
            fillRectangle(target, vertices[a], vertices[b], vertices[c],
                          vertices[indices[i + 5]])) {
            i += 3;
            continue;
        }
        triangle(target, vertices[a], vertices[b], vertices[c]);
    }
}

} // namespace

SoftwareRenderer::SoftwareRenderer() : white_{1, 1, {255, 255, 255, 255}} {}
SoftwareRenderer::~SoftwareRenderer() = default;

Result<std::unique_ptr<SoftwareRenderer>> SoftwareRenderer::create() {
    return std::make_unique<SoftwareRenderer>();
}

const SoftwareRenderer::Texture* SoftwareRenderer::textureOf(void* id) const noexcept {
    if (id == nullptr || id == ImGui::GetIO().Fonts->TexID) {
        return &font_;
    }
    for (const std::unique_ptr<Texture>& texture : textures_) {
        if (texture.get() == id) {
            return texture.get();
        }
    }
    return &white_;
}

Status SoftwareRenderer::draw(ImDrawData* data) {
    if (data == nullptr) {
        return Host::fail("no frame to draw");
    }
    const int width = std::max(1, wholePixels(data->DisplaySize.x));
    const int height = std::max(1, wholePixels(data->DisplaySize.y));
    if (static_cast<double>(width) * height > 16384.0 * 16384.0) {
        return Host::fail(fmt::format("cannot render a frame of {} x {}", width, height));
    }
    // The atlas as the context has it now (a font added since is drawn too).
    unsigned char* atlas = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &atlasWidth, &atlasHeight);
    if (atlas != fontPixels_ || atlasWidth != font_.width || atlasHeight != font_.height) {
        font_.width = std::max(1, atlasWidth);
        font_.height = std::max(1, atlasHeight);
        font_.pixels.assign(static_cast<std::size_t>(font_.width) * font_.height * 4, 255);
        if (atlas != nullptr) {
            std::copy(atlas, atlas + font_.pixels.size(), font_.pixels.begin());
        }
        fontPixels_ = atlas;
    }
    frame_.width = width;
    frame_.height = height;
    frame_.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    fillRun(frame_.pixels.data(), static_cast<std::int64_t>(width) * height,
            Rgba{0, 0, 0, 255}); // black, and opaque: the screen is
    const ImVec2 origin = data->DisplayPos;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList& list = *data->CmdLists[n];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback != nullptr) {
                if (command.UserCallback != ImDrawCallback_ResetRenderState) {
                    command.UserCallback(&list, &command);
                }
                continue;
            }
            // As a scissor rectangle takes it: its corner and size in whole pixels.
            const float left = command.ClipRect.x - origin.x;
            const float top = command.ClipRect.y - origin.y;
            const float right = command.ClipRect.z - origin.x;
            const float bottom = command.ClipRect.w - origin.y;
            if (!(right > left) || !(bottom > top)) {
                continue;
            }
            const int x0 = wholePixels(left);
            const int y0 = wholePixels(top);
            Clip clip{std::max(0, x0), std::max(0, y0),
                      std::min(width, x0 + wholePixels(right - left)),
                      std::min(height, y0 + wholePixels(bottom - top))};
            if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) {
                continue;
            }
            Target target{frame_, clip, *textureOf(command.TextureId), origin};
            drawCommand(target, list, command);
        }
    }
    return {};
}

Result<Image> SoftwareRenderer::render(ImDrawData* data) {
    if (data == nullptr) {
        return Host::fail("no frame to render");
    }
    if (Status drawn = draw(data); !drawn) {
        return Host::fail(drawn.error());
    }
    return frame_;
}

void* SoftwareRenderer::loadTexture(const std::filesystem::path& file) {
    Result<Image> read = readPng(file);
    if (!read || read->width <= 0 || read->height <= 0) {
        return nullptr;
    }
    auto texture = std::make_unique<Texture>();
    texture->width = read->width;
    texture->height = read->height;
    texture->pixels = std::move(read->pixels);
    textures_.push_back(std::move(texture));
    return textures_.back().get();
}

} // namespace Tessary::Render
