// The host's stream of events.
#include "tessary_sim/trace.h"

#include "tessary_sim/text_format.h"

namespace Tessary::Host {

// Counts each console text, keeps the latest in muted_ when that is set, and sends it as one
// escaped line to the sink if there is one.
void Trace::log(std::string_view text) {
    ++events_;
    if (muted_ != nullptr) {
        muted_->last_.assign(text);
    }
    if (sink_ != nullptr) {
        std::string line = "console ";
        appendEscaped(line, text);
        sink_->line(line);
    }
}

} // namespace Tessary::Host
