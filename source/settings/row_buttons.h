// The RESET DEFAULT and REVERT buttons that end a settings row, and their
// tooltips.
#pragma once

#include <cstddef>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

namespace skyvane {

// Shows a tooltip of formatted text. Built only when shown, in a buffer of the
// given size (longer text is cut), and independent of the process locale.
template <std::size_t Size = 64, typename... Args>
void showTooltip(fmt::format_string<Args...> format, Args&&... args) {
    char text[Size];
    const auto end = fmt::format_to_n(text, Size - 1, format, std::forward<Args>(args)...);
    *end.out = '\0';
    ImGui::SetTooltip("%s", text);
}

// A button after the row's items, `spacing` pixels from the one before;
// `tooltip` runs while it is hovered. Returns whether it was clicked.
template <typename Tooltip> bool rowButton(const char* label, float spacing, Tooltip&& tooltip) {
    ImGui::SameLine(0.0f, spacing);
    const bool clicked = ImGui::Button(label, ImVec2(100.0f, ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered()) {
        tooltip();
    }
    return clicked;
}

} // namespace skyvane
