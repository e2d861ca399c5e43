// The files the host writes whole.
#include "tessary_sim/files.h"

#include "tessary_sim/platform.h"

namespace Tessary::Host {

namespace fs = std::filesystem;

fs::path followLink(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return path;
    }
    const fs::path target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    if (fs::exists(a, error) && fs::exists(b, error)) {
        return false;
    }
    const fs::path first = fs::weakly_canonical(fs::absolute(followLink(a), error), error);
    const fs::path second = fs::weakly_canonical(fs::absolute(followLink(b), error), error);
    return first == second;
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    return Platform::replaceFile(followLink(path), bytes);
}

} // namespace Tessary::Host
