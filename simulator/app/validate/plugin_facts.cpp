// What a plugin showed of itself, read back from the console's answers.
#include "plugin_facts.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// The whole text must be a number: strtod has to stop at the copy's end, so "12" reads as 12 while
// "12 px" and an empty text give none. The copy is there because strtod needs a terminating null,
// which a view does not promise.
std::optional<double> readNumber(std::string_view text) {
    const std::string copy(text);
    char* stop = nullptr;
    const double parsed = std::strtod(copy.c_str(), &stop);
    if (copy.empty() || stop != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return parsed;
}

// ", A to B", ", at least A", ", at most B", then ", a, b or c".
void readLimits(std::string_view limits, ValidatedVariable& variable) {
    std::vector<std::string> parts;
    // Each pass drops one ", " and takes the text up to the next; min turns "not found" into the
    // length, so the last part runs to the end. ", 0 to 10" gives the one part "0 to 10".
    while (limits.substr(0, 2) == ", ") {
        limits.remove_prefix(2);
        const std::size_t next = std::min(limits.find(", "), limits.size());
        parts.emplace_back(limits.substr(0, next));
        limits.remove_prefix(next);
    }
    for (const std::string& part : parts) {
        const std::size_t to = part.find(" to ");
        if (part.rfind("at least ", 0) == 0) {
            variable.least = readNumber(std::string_view(part).substr(9));
        } else if (part.rfind("at most ", 0) == 0) {
            // Both sides must read as numbers for a range, so a word such as "fade to black" falls
            // through to the words.
            variable.most = readNumber(std::string_view(part).substr(8));
        } else if (to != std::string::npos && readNumber(std::string_view(part).substr(0, to)) &&
                   readNumber(std::string_view(part).substr(to + 4))) {
            variable.least = readNumber(std::string_view(part).substr(0, to));
            variable.most = readNumber(std::string_view(part).substr(to + 4));
        } else {
            // Only the last two words are joined by " or ": ", a, b or c" arrives as "a" and "b or
            // c" and leaves a, b and c.
            const std::size_t orAt = part.find(" or ");
            if (orAt != std::string::npos) {
                variable.words.push_back(part.substr(0, orAt));
                variable.words.push_back(part.substr(orAt + 4));
            } else {
                variable.words.push_back(part);
            }
        }
    }
}

} // namespace

// The ordinal counts labels of the same text, so a second "Reset" is named "Reset" 2.
std::string labelWord(const ValidatedLabel& label) {
    return label.ordinal == 1 ? quote(label.text)
                              : fmt::format("{} {}", quote(label.text), label.ordinal);
}

std::optional<ValidatedVariable> parseVariableHelp(const std::string& line) {
    // console NAME = "VALUE" (default "DEFAULT"[, LIMITS][, WORDS]): HELP
    std::string_view rest = line;
    const auto take = [&rest](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix) {
            return false;
        }
        rest.remove_prefix(prefix.size());
        return true;
    };
    // Reads one quoted text from the front of `rest`, turning \n into a newline and any other
    // escaped character into itself. `rest` moves past the closing quote only on success.
    const auto quoted = [&rest]() -> std::optional<std::string> {
        if (rest.empty() || rest[0] != '"') {
            return std::nullopt;
        }
        std::string text;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                rest.remove_prefix(i + 1);
                return text;
            }
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                ++i;
                text += rest[i] == 'n' ? '\n' : rest[i];
            } else {
                text += rest[i];
            }
        }
        return std::nullopt;
    };
    if (!take("console ")) {
        return std::nullopt;
    }
    ValidatedVariable variable;
    const std::size_t equals = rest.find(" = \"");
    if (equals == std::string_view::npos || equals == 0) {
        return std::nullopt;
    }
    variable.name = std::string(rest.substr(0, equals));
    // Skips three of the four characters matched, leaving the opening quote that `quoted` expects.
    rest.remove_prefix(equals + 3);
    auto value = quoted();
    if (!value || !take(" (default ")) {
        return std::nullopt;
    }
    auto fallback = quoted();
    if (!fallback) {
        return std::nullopt;
    }
    variable.value = *value;
    variable.defaultValue = *fallback;
    // The search starts after the default's closing quote, so brackets inside the default cannot
    // end the limits early. Without "): " the last bracket ends them.
    const std::size_t close = rest.find("): ");
    const std::size_t end = close != std::string_view::npos ? close : rest.rfind(')');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    readLimits(rest.substr(0, end), variable);
    const char first = variable.defaultValue.empty() ? '\0' : variable.defaultValue[0];
    variable.colour = first == '#' || first == '(';
    // Colour wins over number; otherwise one limit, or a default that reads as a number, is
    // enough.
    variable.number = !variable.colour && (variable.least || variable.most ||
                                           readNumber(variable.defaultValue).has_value());
    // A default of "2" with ", 1, 2 or 3" counts as a number, so its listed words are dropped.
    if (variable.number || variable.colour) {
        variable.words.clear();
    }
    return variable;
}

// Texts are compared exactly, so "R: 0" and "R: 12" count as two.
std::size_t PluginFacts::distinctLabels() const {
    std::set<std::string> texts;
    for (const PageView& view : views) {
        texts.insert(view.shown.begin(), view.shown.end());
    }
    return texts.size();
}

// Appends to `lines`. An empty path adds nothing, not even the reset, which openViews then adds
// itself.
void reachView(std::vector<std::string>& lines, const PageView& view) {
    if (view.path.empty()) {
        return;
    }
    lines.emplace_back("settings reset");
    lines.emplace_back("frame 2");
    // Order matters: a later step's label may show only after the clicks before it.
    for (const ValidatedLabel& step : view.path) {
        lines.push_back("try click " + labelWord(step));
    }
}

} // namespace Tessary::Host
