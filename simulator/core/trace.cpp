// The host's stream of events.
#include "tessary_sim/trace.h"

namespace Tessary::Host {

void Trace::log(std::string_view text) {
    if (muted_ != nullptr) {
        muted_->last_.assign(text);
    }
    if (sink_ != nullptr) {
        std::string line = "console ";
        line.append(text);
        sink_->line(line);
    }
}

} // namespace Tessary::Host
