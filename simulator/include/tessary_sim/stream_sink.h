// Trace lines written to a stream, one a line.
#pragma once

#include <ostream>
#include <string_view>

#include "tessary_sim/events.h"

namespace Tessary::Host {

class StreamSink : public EventSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}
    void line(std::string_view text) override { out_ << text << '\n'; }

private:
    std::ostream& out_;
};

} // namespace Tessary::Host
