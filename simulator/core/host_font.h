// The host's font: Dear ImGui's built-in one, built once for the process. The
// canvas measures text with it and every screen draws with it, so what a
// plugin measures is what the screen shows.
#pragma once

#include <imgui.h>

namespace Tessary::Host {

// The character the font draws for one it lacks (U+FFFD), a box.
inline constexpr ImWchar kMissingGlyph = 0xFFFD;

// The atlas, built; it outlives every Dear ImGui context that uses it.
ImFontAtlas& hostFontAtlas();
// Its one font.
ImFont& hostFont();

} // namespace Tessary::Host
