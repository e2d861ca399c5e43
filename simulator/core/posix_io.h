// The little the POSIX platform's files share: a failed call's words, and
// a write that goes on until every byte is written.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tessary_sim/result.h"

namespace Tessary::Host::Platform {

// "WHAT: the system's reason", from errno.
inline Error systemError(const std::string& what) {
    return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

// Writes all of `text`, again after an interruption; false on a failure.
inline bool writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace Tessary::Host::Platform
