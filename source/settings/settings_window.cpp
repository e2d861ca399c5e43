// The settings page's frame: the enable checkbox, SAVE ALL, RESET ALL with its
// confirmation popup, and the three sections below them.
#include <imgui.h>

#include "settings_table.h"
#include "settings_values.h"
#include "skyvane.h"
#include "truncate.h"

namespace {

// Draws the whole page once per frame and keeps SavedSettings, the baseline that the sections'
// REVERT buttons go back to. The widgets write straight to the host's variables, so SAVE ALL has
// nothing to apply: it takes a new baseline and runs "writeconfig". The baseline is also taken
// while settingsShown is still false, and replaced by the defaults when a reset is confirmed.
constexpr const char* kResetPopup = "Reset settings to default?";

// Drops the fraction to keep the popup on whole pixels: 500.5 becomes 500.
float truncated(float value) {
    return static_cast<float>(skyvane::truncToInt(value));
}

// Setting::Enabled is not written here, so a reset leaves the plugin switched on or off as it was.
void writeDefaults(CVarManagerWrapper& cvars) {
    using skyvane::DefaultSettings;
    using skyvane::name;
    using skyvane::Setting;
    cvars.getCvar(name(Setting::ColorFlipText)).setValue(DefaultSettings.flipTextColor);
    cvars.getCvar(name(Setting::ColorNoFlipText)).setValue(DefaultSettings.noFlipTextColor);
    cvars.getCvar(name(Setting::ColorGaugeBar)).setValue(DefaultSettings.gaugeBarColor);
    cvars.getCvar(name(Setting::FontSize)).setValue(DefaultSettings.fontSize);
    cvars.getCvar(name(Setting::BarLen)).setValue(DefaultSettings.barLen);
    cvars.getCvar(name(Setting::BarHeight)).setValue(DefaultSettings.barHeight);
    cvars.getCvar(name(Setting::DecayDir)).setValue(DefaultSettings.decayDir);
    // Vertical before horizontal: from any valid pair, no step passes through
    // ("middle", "middle"), which the position handlers would refuse.
    cvars.getCvar(name(Setting::PositionY)).setValue(DefaultSettings.positionY);
    // Starting from ("left", "middle"), writing this one first would ask for ("middle", "middle").
    cvars.getCvar(name(Setting::PositionX)).setValue(DefaultSettings.positionX);
}

} // namespace

void Skyvane::DrawSettings() {
    if (!settingsShown) {
        // Taken before any widget of this frame can write a variable, so REVERT leads back to the
        // values the page opened with.
        SavedSettings = skyvane::readCurrentSettings(*cvars);
    }

    const CVarWrapper enabled = cvars->getCvar(skyvane::name(skyvane::Setting::Enabled));
    if (!settingsShown) {
        enablePlugin = enabled.getBoolValue();
        // Set last, because both blocks above depend on the flag still being false.
        settingsShown = true;
    }

    if (ImGui::Checkbox("Enable Plugin", &enablePlugin)) {
        enabled.setValue(enablePlugin ? 1 : 0);
    }

    if (ImGui::Button("SAVE ALL", ImVec2(100.0f, ImGui::GetFrameHeight()))) {
        // From here on the current values equal the baseline, so the REVERT buttons disappear.
        SavedSettings = skyvane::readCurrentSettings(*cvars);
        cvars->executeCommand("writeconfig", false);
        game->Toast("SETTINGS \nSAVED", "", "sv_logo", 3.5f, 0, 290.0f, 60.0f);
    }

    if (ImGui::Button("RESET ALL", ImVec2(100.0f, ImGui::GetFrameHeight()))) {
        // This just marks the popup as open; BeginPopupModal below finds it by the same string, at
        // the same level of the id stack.
        ImGui::OpenPopup(kResetPopup);
    }

    // Centre of the window the page is drawn into; the popup stays centred on
    // it on every frame, also when that window moves or resizes.
    const ImVec2 windowPos = ImGui::GetWindowPos();
    const ImVec2 windowSize = ImGui::GetWindowSize();
    const ImVec2 centre(truncated(windowPos.x + windowSize.x * 0.5f),
                        truncated(windowPos.y + windowSize.y * 0.5f));
    // The popup's size is not known before it has been laid out, so the pivot centres it when it
    // appears; the call inside then uses the measured size.
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(kResetPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        const ImVec2 popupSize = ImGui::GetWindowSize();
        ImGui::SetWindowPos(ImVec2(truncated(centre.x - popupSize.x * 0.5f),
                                   truncated(centre.y - popupSize.y * 0.5f)),
                            ImGuiCond_Always);

        ImGui::Text("This will reset all settings to default.");
        ImGui::NewLine();
        ImGui::Separator();

        if (ImGui::Button("OK", ImVec2(120.0f, 0.0f))) {
            SavedSettings = skyvane::DefaultSettings;
            // Has to come before "writeconfig", so that the defaults are what gets written.
            writeDefaults(*cvars);
            game->Toast("ALL SETTINGS RESET \nTO DEFAULT", "", "sv_logo", 3.5f, 0, 290.0f, 60.0f);
            cvars->executeCommand("writeconfig", false);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    ImGui::NewLine();
    // Goes before the sizes: its first row clears previewComponent, which would undo a preview
    // chosen by a slider or a decay cell.
    drawColorsSection(SavedSettings);
    ImGui::NewLine();
    drawSizesSection(SavedSettings);
    ImGui::NewLine();
    drawLocationSection();
}
