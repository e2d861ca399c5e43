// The host's font.
#include "host_font.h"

namespace Tessary::Host {

ImFontAtlas& hostFontAtlas() {
    // Never destroyed: screens of the process may still point at it when
    // static objects go.
    static ImFontAtlas* const atlas = [] {
        auto* built = new ImFontAtlas();
        built->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        built->GetTexDataAsRGBA32(&pixels, &width, &height);
        return built;
    }();
    return *atlas;
}

ImFont& hostFont() {
    return *hostFontAtlas().Fonts[0];
}

} // namespace Tessary::Host
