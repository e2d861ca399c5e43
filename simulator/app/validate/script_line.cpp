// The reading of one script line.
#include "script_line.h"

#include <charconv>

#include <fmt/format.h>

namespace Tessary::Host {

namespace {

// Takes a script line apart into its `try` mark, command and arguments, and turns `frame` lines
// into a count and step and back into text. The pieces are views into the caller's text, not
// copies. frames() cuts the arguments further with the same firstWord that readScriptLine uses,
// and frameLine writes lines that these two read back to the same count and step.
constexpr std::string_view kTry = "try ";

// Cuts at one blank only: a second blank stays at the front of `rest`. Without a blank the whole
// text is the word.
std::string_view firstWord(std::string_view text, std::string_view& rest) {
    const std::size_t end = text.find(' ');
    if (end == std::string_view::npos) {
        rest = {};
        return text;
    }
    rest = text.substr(end + 1);
    return text.substr(0, end);
}

} // namespace

ScriptLine readScriptLine(std::string_view text) {
    ScriptLine line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '#') {
        line.comment = true;
        return line;
    }
    // Trailing blanks are gone by now, so a lone "try " has become "try" and is read as a command.
    if (text.substr(0, kTry.size()) == kTry) {
        line.tried = true;
        text.remove_prefix(kTry.size());
    }
    line.command = firstWord(text, line.arguments);
    return line;
}

std::optional<ScriptLine::Frames> ScriptLine::frames() const {
    if (command != "frame") {
        return std::nullopt;
    }
    Frames frames;
    if (arguments.empty()) {
        return frames;
    }
    std::string_view step;
    const std::string_view count = firstWord(arguments, step);
    const auto [end, error] =
        std::from_chars(count.data(), count.data() + count.size(), frames.count);
    // from_chars stops at the first character that is no digit, so "3x" parses as 3 without an
    // error; comparing `end` refuses it. A third word, as in "frame 2 0.5 1", is refused through
    // the blank in `step`.
    if (error != std::errc() || end != count.data() + count.size() || frames.count < 1 ||
        step.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    frames.step = step;
    return frames;
}

std::string frameLine(bool tried, long count, std::string_view step) {
    std::string line = tried ? std::string(kTry) : std::string();
    // The count may be left out only without a step: "frame 0.5" would have 0.5 read as the count,
    // so one such frame is written "frame 1 0.5".
    line += count == 1 && step.empty() ? std::string("frame") : fmt::format("frame {}", count);
    if (!step.empty()) {
        line += fmt::format(" {}", step);
    }
    return line;
}

} // namespace Tessary::Host
