// The built-in defaults and the reading of the current settings.
#include "settings_values.h"

#include "settings_table.h"

namespace skyvane {

namespace {
SettingsValues defaultsFromTable() {
    return SettingsValues{
        defaultColor(Setting::ColorFlipText),
        defaultColor(Setting::ColorNoFlipText),
        defaultColor(Setting::ColorGaugeBar),
        defaultNumber(Setting::FontSize),
        defaultNumber(Setting::BarLen),
        defaultNumber(Setting::BarHeight),
        std::string(definition(Setting::DecayDir).defaultValue),
        std::string(definition(Setting::PositionX).defaultValue),
        std::string(definition(Setting::PositionY).defaultValue),
    };
}
} // namespace

const SettingsValues DefaultSettings = defaultsFromTable();

SettingsValues readCurrentSettings(CVarManagerWrapper& cvars) {
    SettingsValues values;
    values.flipTextColor = cvars.getCvar(name(Setting::ColorFlipText)).getColorValue();
    values.noFlipTextColor = cvars.getCvar(name(Setting::ColorNoFlipText)).getColorValue();
    values.gaugeBarColor = cvars.getCvar(name(Setting::ColorGaugeBar)).getColorValue();
    values.fontSize = cvars.getCvar(name(Setting::FontSize)).getFloatValue();
    values.barLen = cvars.getCvar(name(Setting::BarLen)).getFloatValue();
    values.barHeight = cvars.getCvar(name(Setting::BarHeight)).getFloatValue();
    values.positionX = cvars.getCvar(name(Setting::PositionX)).getStringValue();
    values.positionY = cvars.getCvar(name(Setting::PositionY)).getStringValue();
    values.decayDir = cvars.getCvar(name(Setting::DecayDir)).getStringValue();
    return values;
}

} // namespace skyvane
