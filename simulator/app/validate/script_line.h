// One line of a script as the tools that make and change scripts read it:
// whether a failure of it is let pass (`try`), its command, its words after
// the command, and, for a `frame` line, its count of frames and its step.
// The shrinker, the explorer's changes and its guide all read lines here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tessary::Host {

struct ScriptLine {
    bool tried = false;         // "try " before the command
    std::string_view command;   // the first word after it; empty for a blank line
    std::string_view arguments; // what follows the command and its blank
    bool comment = false;       // a line of "#"

    // The frames a `frame [N [STEP]]` line runs, and its step as written
    // (empty for the host's own); none for another line or a count that
    // is not a whole number above 0.
    struct Frames {
        long count = 1;
        std::string_view step;
    };
    std::optional<Frames> frames() const;
};

// Reads `text`, which must outlive what it returns.
ScriptLine readScriptLine(std::string_view text);

// A `frame` line of `count` frames at `step` (the host's own when empty),
// after "try " when `tried`.
std::string frameLine(bool tried, long count, std::string_view step);

} // namespace Tessary::Host
