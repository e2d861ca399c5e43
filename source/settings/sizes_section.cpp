// The Sizes section: sliders for the font size and the bar's size, with RESET
// DEFAULT and REVERT, and the two cells of the decay direction.
#include <array>

#include <imgui.h>

#include "row_buttons.h"
#include "settings_table.h"
#include "skyvane.h"

namespace {

// Draws three slider rows from kSizeRows and a row with two cells for the decay direction, all
// writing to the host's variables as soon as they are used. A row gets its current value and its
// saved value from drawSizesSection and finds the default through the `field` pointer. Hovering or
// dragging stores a preview in previewComponent, but nothing here clears it; that is left to the
// first row of the Colors section, which the page draws earlier in the frame.
struct SizeRow {
    const char* id;
    const char* label;
    const char* sliderId;
    skyvane::Setting setting;
    float min;
    float max;
    float skyvane::SettingsValues::*field; // default and saved value
    const char* defaultTooltip;
    std::int32_t preview;
};

// The slider ranges repeat the limits registered in kSettings; change both together.
constexpr std::array<SizeRow, 3> kSizeRows{{
    {"fontsize", "Font Size:", "##FontSize", skyvane::Setting::FontSize, 1.0f, 100.0f,
     &skyvane::SettingsValues::fontSize, "Default: 20.0", skyvane::kPreviewFlipText},
    {"barlen", "Gauge Bar Length:", "##BarLen", skyvane::Setting::BarLen, 1.0f, 100.0f,
     &skyvane::SettingsValues::barLen, "Default: 20.0", skyvane::kPreviewHalfBar},
    {"barheight", "Gauge Bar Height:", "##BarHeight", skyvane::Setting::BarHeight, 1.0f, 25.0f,
     &skyvane::SettingsValues::barHeight, "Default: 5.0", skyvane::kPreviewHalfBar},
}};

// `value` is a copy that the slider edits in place, so the buttons below already see this frame's
// drag: pulling the font size from 20 to 21 brings up RESET DEFAULT at once.
void drawSizeRow(const SizeRow& row, const CVarWrapper& variable, float value, float saved) {
    const float defaultValue = skyvane::DefaultSettings.*row.field;

    ImGui::PushID(row.id);
    ImGui::TextUnformatted(row.label);
    ImGui::SameLine(130.0f, 0.0f);
    // A power of 1 keeps the slider linear.
    if (ImGui::SliderFloat(row.sliderId, &value, row.min, row.max, "%.1f", 1.0f)) {
        variable.setValue(value);
    }
    // Active counts as well as hovered, because a drag can go on after the pointer has left the
    // slider.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        skyvane::previewComponent.store(row.preview, std::memory_order_relaxed);
    }

    // Exact comparisons on the value as the slider left it; NaN never matches.
    if (!(value == defaultValue) && skyvane::rowButton("RESET DEFAULT", 1.0f, [&] {
            ImGui::SetTooltip("%s", row.defaultTooltip);
        })) {
        variable.setValue(defaultValue);
    }
    // After a click on RESET DEFAULT `value` is unchanged, so this button is judged by the
    // slider's value until the next frame.
    if (!(value == saved) && skyvane::rowButton("REVERT", 2.0f, [&] {
            skyvane::showTooltip("Revert back to: {:.1f}", saved);
        })) {
        variable.setValue(saved);
    }
    ImGui::PopID();
}

// `word` is what the variable stores and must be one that onDecayDirChanged accepts; `label` is
// just the caption. If `current` matches neither word, neither cell is highlighted.
void drawDecayCell(const CVarWrapper& variable, const std::string& current, const char* label,
                   const char* word) {
    if (ImGui::Selectable(label, current == word, ImGuiSelectableFlags_None,
                          ImVec2(100.0f, ImGui::GetFrameHeight()))) {
        variable.setValue(word);
    }
    if (ImGui::IsItemHovered()) {
        skyvane::previewComponent.store(skyvane::kPreviewHalfBar, std::memory_order_relaxed);
    }
}

void drawDecayRow(CVarManagerWrapper& cvars) {
    ImGui::PushID("bardecay");
    const CVarWrapper variable = cvars.getCvar(skyvane::name(skyvane::Setting::DecayDir));
    // Read once for both cells, so a click on LEFT cannot leave both highlighted in the same
    // frame; the highlight moves on the next one.
    const std::string direction = variable.getStringValue();
    ImGui::TextUnformatted("Gauge Bar Decay Direction:");
    ImGui::SameLine(180.0f, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    drawDecayCell(variable, direction, "LEFT", "left");
    ImGui::SameLine(0.0f, 10.0f);
    drawDecayCell(variable, direction, "RIGHT", "right");
    ImGui::PopStyleVar();
    ImGui::PopID();
}

} // namespace

void Skyvane::drawSizesSection(const skyvane::SettingsValues& saved) {
    if (!ImGui::BeginTabBar("##sizes_tab", ImGuiTabBarFlags_NoTooltip)) {
        return;
    }
    if (ImGui::BeginTabItem("Sizes (Ctrl+click to enter values)")) {
        // The three variables are fetched and read before the first row is drawn. Both arrays
        // spell out their elements, so a new entry in kSizeRows needs one more in each, or the
        // loop below would index past their end.
        std::array<CVarWrapper, 3> variables{
            cvars->getCvar(skyvane::name(kSizeRows[0].setting)),
            cvars->getCvar(skyvane::name(kSizeRows[1].setting)),
            cvars->getCvar(skyvane::name(kSizeRows[2].setting)),
        };
        std::array<float, 3> values{variables[0].getFloatValue(), variables[1].getFloatValue(),
                                    variables[2].getFloatValue()};
        for (std::size_t i = 0; i < kSizeRows.size(); ++i) {
            drawSizeRow(kSizeRows[i], variables[i], values[i], saved.*kSizeRows[i].field);
        }
        drawDecayRow(*cvars);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}
