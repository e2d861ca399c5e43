// The plugin object: a host plugin that is also a settings window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/plugin.h"
#include "settings_values.h"

// The plugin-side base of the settings window: its identity and the Dear ImGui
// context hand-over.
class SettingsWindowBase : public Tessary::Plugin::PluginSettingsWindow {
public:
    std::string GetWindowName() override;
    // Makes the host's context current in this library's copy of Dear ImGui.
    void AttachGuiContext(std::uintptr_t context) override;
};

class Skyvane : public Tessary::Plugin::TessaryPlugin, public SettingsWindowBase {
public:
    void onLoad() override;
    void onUnload() override;
    void DrawSettings() override;

    // The drawable: the host calls it once per rendered frame.
    void drawIndicator(CanvasWrapper canvas);

    // Value-change handlers of the word settings.
    void onPositionXChanged(std::string previous, CVarWrapper variable);
    void onPositionYChanged(std::string previous, CVarWrapper variable);
    static void onDecayDirChanged(std::string previous, CVarWrapper variable);

    // The settings page's sections, drawn in this order by DrawSettings.
    void drawColorsSection(const skyvane::SettingsValues& saved);
    void drawSizesSection(const skyvane::SettingsValues& saved);
    void drawLocationSection();

private:
    // The settings page's own state, taken at its first frame: the values
    // REVERT returns to, and the "Enable Plugin" checkbox.
    bool settingsShown = false;
    skyvane::SettingsValues SavedSettings;
    bool enablePlugin = false;
};

namespace skyvane {

// Which component the indicator shows instead of the live state. Written by
// the settings page, read once per frame by the drawable; any other value
// acts as kPreviewNone.
extern std::atomic<std::int32_t> previewComponent;
inline constexpr std::int32_t kPreviewNone = 0;
inline constexpr std::int32_t kPreviewFlipText = 1;
inline constexpr std::int32_t kPreviewNoFlipText = 2;
inline constexpr std::int32_t kPreviewHalfBar = 3;

// Game time of the last frame that drew the "FLIP" text.
extern float lastFlipTime;

// The colour row whose editor was last activated (1..3), 0 before any.
extern int lastActivatedColorRow;

// The plugin's one instance and the console it logs to.
extern std::shared_ptr<Skyvane> pluginInstance;
extern std::shared_ptr<CVarManagerWrapper> globalCvars;

} // namespace skyvane
