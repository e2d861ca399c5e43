// The ten settings variables: names, defaults, limits and help texts in one table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "host/types.h"

namespace skyvane {

// Describes the settings in one constexpr table from which both the registered texts and the
// numeric defaults are derived, so a default is written down once. An enumerator's value is its
// index in kSettings, which ties the two orders together: insert or move an entry in both places.
// defaultColor and defaultNumber parse the default text and can do so at compile time.
enum class Setting : std::size_t {
    Enabled,
    ColorFlipText,
    ColorNoFlipText,
    ColorGaugeBar,
    FontSize,
    BarLen,
    BarHeight,
    DecayDir,
    PositionX,
    PositionY,
};

struct SettingDefinition {
    Setting setting;
    std::string_view name;
    std::string_view defaultValue; // as registered: text
    std::string_view help;
    // `min` counts only when this is true, and `max` only with hasMax; the 0.0f in the other
    // entries is filler.
    bool hasMin;
    float min;
    bool hasMax;
    float max;
};

// In the order of registration.
inline constexpr std::array<SettingDefinition, 10> kSettings{{
    {Setting::Enabled, "skyvane_enabled", "1", "1 = enable | 0 = disable", true, 0.0f, true, 1.0f},
    {Setting::ColorFlipText, "skyvane_color_fliptext", "#00FF00FF",
     "Change \"Flip\" text color with hexcode.", false, 0.0f, false, 0.0f},
    {Setting::ColorNoFlipText, "skyvane_color_nofliptext", "#FF0000FF",
     "Change \"No Flip\" text color with hexcode.", false, 0.0f, false, 0.0f},
    {Setting::ColorGaugeBar, "skyvane_color_gaugebar", "#00FF00FF",
     "Change gauge bar color with hexcode.", true, 0.0f, false, 0.0f},
    {Setting::FontSize, "skyvane_fontsize", "20", "Change fontsize (1-100).", true, 1.0f, true,
     100.0f},
    {Setting::BarLen, "skyvane_barlen", "20", "Change gauge bar length [1-100].", true, 1.0f, true,
     100.0f},
    {Setting::BarHeight, "skyvane_barheight", "5", "Change gauge bar height [1-25].", true, 1.0f,
     true, 25.0f},
    {Setting::DecayDir, "skyvane_decaydir", "left",
     "Change direction of gauge bar decay [left|right]", false, 0.0f, false, 0.0f},
    {Setting::PositionX, "skyvane_positionx", "middle",
     "Change horizontal position [left|middle|right].", false, 0.0f, false, 0.0f},
    {Setting::PositionY, "skyvane_positiony", "top",
     "Change vertical position [top|middle|bottom].", false, 0.0f, false, 0.0f},
}};

// Plain indexing without a search: an entry out of order would silently hand back another
// setting's name and limits.
constexpr const SettingDefinition& definition(Setting setting) {
    return kSettings[static_cast<std::size_t>(setting)];
}

constexpr std::string_view name(Setting setting) {
    return definition(setting).name;
}

namespace detail {
// Does not validate: a character that is no hex digit falls through to the last line and yields a
// meaningless number.
constexpr float hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<float>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<float>(c - 'A' + 10);
    }
    return static_cast<float>(c - 'a' + 10);
}
// The first digit is the high one: "FF" gives 15 * 16 + 15 = 255. Needs two characters from `at`
// on.
constexpr float hexByte(std::string_view text, std::size_t at) {
    return hexDigit(text[at]) * 16.0f + hexDigit(text[at + 1]);
}
} // namespace detail

// A default colour in value form: "#RRGGBBAA" on the 0..255 scale.
constexpr LinearColor defaultColor(Setting setting) {
    const std::string_view text = definition(setting).defaultValue;
    // Index 0 is the '#', so the pairs start at 1, 3, 5 and 7: "#FF0000FF" becomes 255, 0, 0, 255.
    return LinearColor{detail::hexByte(text, 1), detail::hexByte(text, 3), detail::hexByte(text, 5),
                       detail::hexByte(text, 7)};
}

// A default number in value form; the defaults are whole numbers.
constexpr float defaultNumber(Setting setting) {
    float value = 0.0f;
    for (const char c : definition(setting).defaultValue) {
        // Takes the digits from the left: "20" gives 2, then 2 * 10 + 0 = 20. A sign or a decimal
        // point would be counted as a digit, so this suits just the settings whose default is all
        // digits.
        value = value * 10.0f + static_cast<float>(c - '0');
    }
    return value;
}

// Checks the parsing at build time; red at 255 and green at 0 would catch a shifted offset.
static_assert(defaultColor(Setting::ColorNoFlipText).R == 255.0f);
static_assert(defaultColor(Setting::ColorNoFlipText).G == 0.0f);
static_assert(defaultNumber(Setting::BarHeight) == 5.0f);

} // namespace skyvane
