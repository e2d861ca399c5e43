// Where the host reports what happens: one trace line per event.
#pragma once

#include <string_view>

namespace Tessary::Host {

// Receives the host's events as trace lines, their first word the kind:
// console, cvar, command, toast, frame, canvas.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void line(std::string_view text) = 0;
};

} // namespace Tessary::Host
