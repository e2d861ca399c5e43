// What the crash and hang watchers share: text made without allocating (a
// fault may hold the allocator's lock), and the one thread that says a fault
// while the process ends.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Tessary::Host {

// Text gathered without allocating, for a signal handler.
class FixedText {
public:
    FixedText& operator<<(std::string_view text) noexcept {
        const std::size_t room = sizeof(bytes_) - size_;
        const std::size_t taken = text.size() < room ? text.size() : room;
        std::memcpy(bytes_ + size_, text.data(), taken);
        size_ += taken;
        return *this;
    }
    std::string_view text() const noexcept { return {bytes_, size_}; }

private:
    char bytes_[1024] = {};
    std::size_t size_ = 0;
};

// The first line of a fault's words, without the program's name: the
// verdict's message.
inline std::string_view firstSentence(std::string_view line) noexcept {
    constexpr std::string_view kProgram = "tessary-sim: ";
    if (line.substr(0, kProgram.size()) == kProgram) {
        line.remove_prefix(kProgram.size());
    }
    return line.substr(0, std::min(line.find('\n'), line.size()));
}

// A number in decimal or hexadecimal, without allocating.
inline std::string_view digits(std::uintptr_t value, char (&into)[24], unsigned base) noexcept {
    std::size_t at = sizeof(into);
    do {
        into[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    return {into + at, sizeof(into) - at};
}

// The thread whose fault is being said; 0 while none is. The first thread
// to claim it says its fault and ends the process; another waits.
inline std::atomic<std::uintptr_t> sayingFault{0};

} // namespace Tessary::Host
