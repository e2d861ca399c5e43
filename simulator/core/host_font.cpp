// The host's font.
#include "host_font.h"

namespace Tessary::Host {

namespace {

// The stand-in for a character the font lacks, as large as its '?' and
// drawn as a box: where the font would draw a '?', the screen then tells a
// missing character from a question mark, and text read back from it
// (a page's labels) from a plugin's own '?'.
constexpr int kStandInWidth = 5;
constexpr int kStandInHeight = 8;
constexpr float kStandInAdvance = 7.0f;
const ImVec2 kStandInOffset{1.0f, 3.0f};

void drawStandIn(ImFontAtlas& atlas, int rect) {
    const ImFontAtlasCustomRect* at = atlas.GetCustomRectByIndex(rect);
    if (at == nullptr || !at->IsPacked()) {
        return;
    }
    for (int y = 0; y < at->Height; ++y) {
        for (int x = 0; x < at->Width; ++x) {
            const bool edge = x == 0 || y == 0 || x + 1 == at->Width || y + 1 == at->Height;
            const int pixel = (at->Y + y) * atlas.TexWidth + at->X + x;
            if (atlas.TexPixelsAlpha8 != nullptr) {
                atlas.TexPixelsAlpha8[pixel] = edge ? 0xFF : 0x00;
            }
            if (atlas.TexPixelsRGBA32 != nullptr) {
                atlas.TexPixelsRGBA32[pixel] = edge ? 0xFFFFFFFFU : 0x00FFFFFFU;
            }
        }
    }
}

} // namespace

ImFontAtlas& hostFontAtlas() {
    // Never destroyed: screens of the process may still point at it when
    // static objects go.
    static ImFontAtlas* const atlas = [] {
        auto* built = new ImFontAtlas();
        ImFont* font = built->AddFontDefault();
        // The font's fallback, taken before the '?' it would be otherwise.
        const int standIn = built->AddCustomRectFontGlyph(
            font, kMissingGlyph, kStandInWidth, kStandInHeight, kStandInAdvance, kStandInOffset);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        built->GetTexDataAsRGBA32(&pixels, &width, &height);
        drawStandIn(*built, standIn);
        return built;
    }();
    return *atlas;
}

ImFont& hostFont() {
    return *hostFontAtlas().Fonts[0];
}

} // namespace Tessary::Host
