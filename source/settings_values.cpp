// The built-in defaults and the reading of the current settings.
#include "settings_values.h"

#include "settings_table.h"

namespace skyvane {

namespace {
// Builds the nine display settings as one value in two ways: from the table's defaults, once, and
// from the live variables, at each call. Both functions fill SettingsValues by position, so the
// braces must follow the order in which its fields are declared: two colours exchanged here would
// still compile.
SettingsValues defaultsFromTable() {
    return SettingsValues{
        defaultColor(Setting::ColorFlipText),
        defaultColor(Setting::ColorNoFlipText),
        defaultColor(Setting::ColorGaugeBar),
        defaultNumber(Setting::FontSize),
        defaultNumber(Setting::BarLen),
        defaultNumber(Setting::BarHeight),
        std::string(definition(Setting::PositionX).defaultValue),
        std::string(definition(Setting::PositionY).defaultValue),
        std::string(definition(Setting::DecayDir).defaultValue),
    };
}
} // namespace

// Filled while the program's static objects are constructed, so another file's static initialiser
// must not count on it.
const SettingsValues DefaultSettings = defaultsFromTable();

// Looks each variable up by name again, keeping nothing between calls, so a changed setting shows
// in the next result.
SettingsValues readCurrentSettings(CVarManagerWrapper& cvars) {
    // A braced list runs its reads in order and builds each field in place.
    return SettingsValues{
        cvars.getCvar(name(Setting::ColorFlipText)).getColorValue(),
        cvars.getCvar(name(Setting::ColorNoFlipText)).getColorValue(),
        cvars.getCvar(name(Setting::ColorGaugeBar)).getColorValue(),
        cvars.getCvar(name(Setting::FontSize)).getFloatValue(),
        cvars.getCvar(name(Setting::BarLen)).getFloatValue(),
        cvars.getCvar(name(Setting::BarHeight)).getFloatValue(),
        cvars.getCvar(name(Setting::PositionX)).getStringValue(),
        cvars.getCvar(name(Setting::PositionY)).getStringValue(),
        cvars.getCvar(name(Setting::DecayDir)).getStringValue(),
    };
}

} // namespace skyvane
