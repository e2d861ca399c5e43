// The Colors section: an editor per colour setting with RESET DEFAULT and REVERT.
#include <array>

#include <imgui.h>

#include "row_buttons.h"
#include "settings_table.h"
#include "skyvane.h"
#include "truncate.h"

namespace skyvane {
// Draws one row for each entry of kColorRows: the live variable is read, shown in an editor and
// written back as soon as it is edited. The two buttons then compare the value read at the start
// of the row with the default and with `saved`, which the caller passes in. Along the way the rows
// publish through previewComponent which preview to show. lastActivatedColorRow carries the row
// whose editor was last activated from one frame to the next; 0 stands for none, since the rows
// count from 1.
int lastActivatedColorRow = 0;
} // namespace skyvane

namespace {

struct ColorRow {
    int number;
    const char* id;
    const char* label;
    const char* editorId;
    skyvane::Setting setting;
    LinearColor skyvane::SettingsValues::*field; // default and saved value
    const char* defaultTooltip;
    std::int32_t preview;
};

// The row numbered 1 has to stay first: it clears the preview, and would wipe the choice of a row
// drawn before it.
constexpr std::array<ColorRow, 3> kColorRows{{
    {1, "fliptext", "\"Flip\" Text:", "##FlipText", skyvane::Setting::ColorFlipText,
     &skyvane::SettingsValues::flipTextColor, "Default: #00FF00FF", skyvane::kPreviewFlipText},
    {2, "nofliptext", "\"No Flip\" Text:", "##NoFlipText", skyvane::Setting::ColorNoFlipText,
     &skyvane::SettingsValues::noFlipTextColor, "Default: #FF0000FF", skyvane::kPreviewNoFlipText},
    {3, "gaugebar", "Gauge Bar:", "##GaugeBar", skyvane::Setting::ColorGaugeBar,
     &skyvane::SettingsValues::gaugeBarColor, "Default: #00FF00FF", skyvane::kPreviewHalfBar},
}};

constexpr ImGuiColorEditFlags kEditorFlags = ImGuiColorEditFlags_AlphaBar |
                                             ImGuiColorEditFlags_AlphaPreview |
                                             ImGuiColorEditFlags_NoDragDrop;
// Fails the build if the flags' values ever change: 0x10000 + 0x20000 + 0x200.
static_assert(kEditorFlags == 0x30200);

// Exact comparison; a channel that is not a number never matches.
bool differs(const LinearColor& a, const LinearColor& b) {
    return !(a.R == b.R) || !(a.G == b.G) || !(a.B == b.B) || !(a.A == b.A);
}

unsigned hexChannel(float channel) {
    // Unsigned, so that fmt prints no minus sign: -1 comes out as FFFFFFFF instead of two digits.
    return static_cast<unsigned>(skyvane::truncToInt(channel));
}

} // namespace

void Skyvane::drawColorsSection(const skyvane::SettingsValues& saved) {
    // ImGui wants EndTabBar only after a BeginTabBar that returned true, hence the early return.
    if (!ImGui::BeginTabBar("##colors_tab", ImGuiTabBarFlags_NoTooltip)) {
        return;
    }
    if (ImGui::BeginTabItem("Colors (Crtl+click to enter values)")) {
        for (const ColorRow& row : kColorRows) {
            // The button labels repeat from row to row; the pushed id keeps their ImGui ids apart.
            ImGui::PushID(row.id);
            ImGui::TextUnformatted(row.label);
            ImGui::SameLine(130.0f, 0.0f);

            const CVarWrapper variable = cvars->getCvar(skyvane::name(row.setting));
            const LinearColor color = variable.getColorValue();

            // The variable holds channels on 0 to 255 and ColorEdit4 works on 0 to 1, so 255
            // becomes 1.0 here and is multiplied back below. The way back runs just on a frame
            // with an edit, so idle frames don't rewrite the variable with rounded values.
            float editor[4] = {
                static_cast<float>(color.R / 255.0), static_cast<float>(color.G / 255.0),
                static_cast<float>(color.B / 255.0), static_cast<float>(color.A / 255.0)};
            if (ImGui::ColorEdit4(row.editorId, editor, kEditorFlags)) {
                variable.setValue(LinearColor{
                    static_cast<float>(editor[0] * 255.0), static_cast<float>(editor[1] * 255.0),
                    static_cast<float>(editor[2] * 255.0), static_cast<float>(editor[3] * 255.0)});
            }

            // The row stays in use while the pointer is over a popup this row's
            // editor opened (its picker), not only over the editor itself.
            if (ImGui::IsItemActivated()) {
                skyvane::lastActivatedColorRow = row.number;
            }
            const bool inUse =
                ImGui::IsItemHovered() || ImGui::IsItemActive() ||
                (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                 !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
                 skyvane::lastActivatedColorRow == row.number);
            // Row 1 stores in both cases and so clears what the last frame left behind; later rows
            // store only when in use. With the pointer on row 3, row 1 stores kPreviewNone, row 2
            // nothing, and row 3 its half bar.
            if (row.number == 1) {
                skyvane::previewComponent.store(inUse ? row.preview : skyvane::kPreviewNone,
                                                std::memory_order_relaxed);
            } else if (inUse) {
                skyvane::previewComponent.store(row.preview, std::memory_order_relaxed);
            }

            const LinearColor& defaultColor = skyvane::DefaultSettings.*row.field;
            // `color` still holds the value from before this frame's edit, so the button follows a
            // change one frame later.
            if (differs(color, defaultColor) && skyvane::rowButton("RESET DEFAULT", 1.0f, [&] {
                    ImGui::SetTooltip("%s", row.defaultTooltip);
                })) {
                variable.setValue(defaultColor);
            }

            const LinearColor& savedColor = saved.*row.field;
            if (differs(color, savedColor) && skyvane::rowButton("REVERT", 1.0f, [&] {
                    // The hex digits of a channel out of the byte range are cut
                    // at fifteen, as the page has always shown them.
                    char hex[16];
                    // One byte stays free for the terminator, which goes where the output stopped.
                    // A saved colour of 0, 255, 0, 255 gives the eight digits 00FF00FF.
                    const auto end =
                        fmt::format_to_n(hex, sizeof hex - 1, "{:02X}{:02X}{:02X}{:02X}",
                                         hexChannel(savedColor.R), hexChannel(savedColor.G),
                                         hexChannel(savedColor.B), hexChannel(savedColor.A));
                    *end.out = '\0';
                    skyvane::showTooltip("Revert back to: #{}", static_cast<const char*>(hex));
                })) {
                variable.setValue(savedColor);
            }

            ImGui::PopID();
        }
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}
