// The Location section: a 3 x 3 grid of anchor cells; the centre is a caption.
#include <array>
#include <string>

#include <imgui.h>

#include "settings_table.h"
#include "skyvane.h"

namespace {

struct LocationCell {
    const char* label;
    const char* x; // nullptr for the centre caption
    const char* y;
    bool yFirst; // cells in the middle column write y first
};

// Row by row. A cell whose x is "middle" writes y first and every other cell x
// first, so that no write ever leaves both positions at "middle".
constexpr std::array<LocationCell, 9> kCells{{
    {"*##TL", "left", "top", false},
    {"*##TM", "middle", "top", true},
    {"*##TR", "right", "top", false},
    {"*##ML", "left", "middle", false},
    {" SELECT\nPOSITION", nullptr, nullptr, false},
    {"*##MR", "right", "middle", false},
    {"*##BL", "left", "bottom", false},
    {"*##BM", "middle", "bottom", true},
    {"*##BR", "right", "bottom", false},
}};

} // namespace

void Skyvane::drawLocationSection() {
    if (!ImGui::BeginTabBar("##location_tab", ImGuiTabBarFlags_NoTooltip)) {
        return;
    }
    if (ImGui::BeginTabItem("Location")) {
        ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
        const CVarWrapper positionX = cvars->getCvar(skyvane::name(skyvane::Setting::PositionX));
        const CVarWrapper positionY = cvars->getCvar(skyvane::name(skyvane::Setting::PositionY));
        const std::string x = positionX.getStringValue();
        const std::string y = positionY.getStringValue();

        for (std::size_t i = 0; i < kCells.size(); ++i) {
            const LocationCell& cell = kCells[i];
            if (i % 3 != 0) {
                ImGui::SameLine();
            }
            if (cell.x == nullptr) {
                ImGui::Selectable(cell.label, false, ImGuiSelectableFlags_Disabled,
                                  ImVec2(50.0f, 50.0f));
                continue;
            }
            const bool selected = x == cell.x && y == cell.y;
            if (ImGui::Selectable(cell.label, selected, ImGuiSelectableFlags_None,
                                  ImVec2(50.0f, 50.0f))) {
                if (cell.yFirst) {
                    positionY.setValue(cell.y);
                    positionX.setValue(cell.x);
                } else {
                    positionX.setValue(cell.x);
                    positionY.setValue(cell.y);
                }
            }
        }

        ImGui::PopStyleVar();
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}
