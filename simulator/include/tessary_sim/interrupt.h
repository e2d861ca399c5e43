// A request to stop what runs, set by a signal handler: scripts stop before
// their next line, frames before their next frame.
#pragma once

#include <csignal>

namespace Tessary::Host {

class Interrupt {
public:
    // The flag a signal handler sets (to the signal's number); none: nothing
    // ever interrupts.
    void watch(const volatile std::sig_atomic_t* flag) noexcept { flag_ = flag; }
    bool requested() const noexcept { return flag_ != nullptr && *flag_ != 0; }

private:
    const volatile std::sig_atomic_t* flag_ = nullptr;
};

} // namespace Tessary::Host
