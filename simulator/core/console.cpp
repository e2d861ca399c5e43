// The console as a plugin reaches it.
#include "tessary_sim/console.h"

#include <fmt/format.h>

#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

// Passes console text on to the trace, with the owner's trace name in brackets before it when
// logFrom gets one from the guard.
void Console::log(std::string_view text) {
    trace_.log(text);
}

void Console::logFrom(int owner, std::string_view text) {
    const std::string_view name = guard_.traceName(owner);
    if (name.empty()) {
        trace_.log(text);
    } else {
        trace_.log(fmt::format("[{}] {}", name, text));
    }
}

} // namespace Tessary::Host
