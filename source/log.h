// Console logging through the host's console-variable manager.
#pragma once

#include <fmt/format.h>

namespace skyvane {

// Writes one console line. The text is a format string checked when the plugin
// is built, so a stray brace cannot fail at run time. Only called once onLoad
// has filled globalCvars.
void logMessage(fmt::format_string<> text);

} // namespace skyvane
