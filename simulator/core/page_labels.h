// Items of the settings screen found by what they read: the text of the
// frame's draw lists read back glyph by glyph, and the item a label names
// found among the shapes drawn beside it. Independent of the screen's size and
// of where the page sits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "tessary_sim/result.h"

struct ImGuiWindow;

namespace Tessary::Host {

// Where a label's item is clicked: the item the label names, as a user sees
// it. In order:
// - a small shape drawn under the label (a button, a header, a slider's frame
//   with its value written in it): its centre;
// - the nearest small shape on the label's row just right of it (the slider,
//   the field or the choices a row's label names) or right before it (the
//   slider or the check box whose own label follows it): its centre;
// - else the label itself (a selectable's label).
struct LabelTarget {
    ImVec2 point;
    ImVec2 labelMin; // the label's glyphs
    ImVec2 labelMax;
};

// The windows searched: `windows` by name with their child windows, and the
// popups and tooltips open. `ordinal` picks among equal labels in reading
// order (top to bottom, left to right), from 1. A label is a whole run of
// text (glyphs no further apart than two lines' height), a blank run in it
// matching any run of blanks; it may leave out the colon that ends it.
Result<LabelTarget> findLabel(ImGuiContext& context, const ImDrawData& data,
                              const std::vector<std::string>& windows, std::string_view label,
                              int ordinal);

// The texts the same windows show, one a run of glyphs, in reading order.
std::vector<std::string> visibleTexts(ImGuiContext& context, const ImDrawData& data,
                                      const std::vector<std::string>& windows);

// Whether the next frame shows what the last did not yet: a window that
// appeared hidden for its first frame (a popup, a combo's list), or a tab bar
// whose chosen tab shows its content only from the next frame on. A click
// that finds no label runs a frame and looks again; `labels` lists what it
// would find.
bool screenSettling(ImGuiContext& context);

} // namespace Tessary::Host
