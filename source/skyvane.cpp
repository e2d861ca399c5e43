// The plugin's load and unload hooks and the settings window's identity.
#include "skyvane.h"

#include <filesystem>

#include <imgui.h>

#include "log.h"
#include "settings_table.h"

// Sets the plugin up when the host loads it, and gives the settings window its name and Dear ImGui
// context. Loading sets the shared console pointer, registers the variables of the settings table,
// attaches change handlers to the three word settings and then hands the host the drawable that
// runs drawIndicator. The handlers are attached to variables found by name, so the registration
// loop has to come before them.
void Skyvane::onLoad() {
    skyvane::globalCvars = cvars;
    skyvane::logMessage("Skyvane loaded");

    game->LoadToastTexture("sv_logo", game->GetDataFolder() / "sv_logo_short_square.png");

    for (const skyvane::SettingDefinition& def : skyvane::kSettings) {
        // Both bounds are passed along with their flags, so a row without a bound still hands over
        // a number.
        cvars->registerCvar(std::string(def.name), std::string(def.defaultValue),
                            std::string(def.help), true, def.hasMin, def.min, def.hasMax, def.max,
                            true);
    }

    // The callables hold the object's address only: the host owns the object.
    Skyvane* self = this;
    cvars->getCvar(skyvane::name(skyvane::Setting::PositionX))
        .addOnValueChanged([self](std::string previous, CVarWrapper variable) {
            self->onPositionXChanged(std::move(previous), variable);
        });
    cvars->getCvar(skyvane::name(skyvane::Setting::PositionY))
        .addOnValueChanged([self](std::string previous, CVarWrapper variable) {
            self->onPositionYChanged(std::move(previous), variable);
        });
    // This handler is static, so its callable needs no object and captures nothing.
    cvars->getCvar(skyvane::name(skyvane::Setting::DecayDir))
        .addOnValueChanged([](std::string previous, CVarWrapper variable) {
            Skyvane::onDecayDirChanged(std::move(previous), variable);
        });

    game->RegisterDrawable([self](CanvasWrapper canvas) { self->drawIndicator(canvas); });
}

void Skyvane::onUnload() {
    skyvane::logMessage("Skyvane unloaded");
}

std::string SettingsWindowBase::GetWindowName() {
    return "Skyvane";
}

void SettingsWindowBase::AttachGuiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
}
