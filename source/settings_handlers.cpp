// The value-change handlers that keep the word settings within their words.
#include <array>
#include <string>
#include <string_view>

#include "log.h"
#include "settings_table.h"
#include "skyvane.h"

namespace {

// The handlers receive the text from before a change and the variable that already holds the new
// one, so they refuse a word by writing the old one back and logging why. Both position handlers
// share checkPosition and differ in the PositionRule they pass; the decay direction has no partner
// and needs just the word check. Matching is exact, so "Left" is refused.
template <std::size_t N>
bool isOneOf(const std::string& text, const std::array<std::string_view, N>& words) {
    for (const std::string_view word : words) {
        if (text == word) {
            return true;
        }
    }
    return false;
}

// The settings page writes these same words, so a word changed here must change there too.
constexpr std::array<std::string_view, 3> kHorizontalWords{"left", "middle", "right"};
constexpr std::array<std::string_view, 3> kVerticalWords{"top", "middle", "bottom"};
constexpr std::array<std::string_view, 2> kDecayWords{"left", "right"};

// `words` is a reference, so the array has to outlive the check; the ones passed below are
// constants of this file.
struct PositionRule {
    const std::array<std::string_view, 3>& words;
    fmt::format_string<> notAWord;
    skyvane::Setting other;
    fmt::format_string<> bothMiddle;
};

// Restores `previous` when the new word is not allowed, then, on the word left
// after that, refuses a pair of positions that are both "middle".
void checkPosition(CVarManagerWrapper& cvars, const std::string& previous,
                   const CVarWrapper& variable, const PositionRule& rule) {
    if (!isOneOf(variable.getStringValue(), rule.words)) {
        variable.setValue(previous);
        skyvane::logMessage(rule.notAWord);
    }
    // Reads the variable again, since the word may just have been restored. With X at "left" and Y
    // at "middle", setting X to "middle" passes the first check and fails here, so X returns to
    // "left" and Y is not touched.
    if (variable.getStringValue() == "middle" &&
        cvars.getCvar(skyvane::name(rule.other)).getStringValue() == "middle") {
        variable.setValue(previous);
        skyvane::logMessage(rule.bothMiddle);
    }
}

} // namespace

void Skyvane::onPositionXChanged(std::string previous, CVarWrapper variable) {
    checkPosition(*cvars, previous, variable,
                  {kHorizontalWords, "Value not saved. Please enter one of [left|middle|right]",
                   skyvane::Setting::PositionY,
                   "Horizontal position not saved. Both positions can't be middle."});
}

// With Y at "top", entering "centre" logs the first message and restores "top", which then passes
// the pair check.
void Skyvane::onPositionYChanged(std::string previous, CVarWrapper variable) {
    checkPosition(*cvars, previous, variable,
                  {kVerticalWords, "Value not saved. Please enter one of [top|middle|bottom]",
                   skyvane::Setting::PositionX,
                   "Vertical position not saved. Both positions can't be middle."});
}

void Skyvane::onDecayDirChanged(std::string previous, CVarWrapper variable) {
    if (!isOneOf(variable.getStringValue(), kDecayWords)) {
        variable.setValue(previous);
        skyvane::logMessage("Value not saved. Please enter one of [left|right]");
    }
}
