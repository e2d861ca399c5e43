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

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    return Platform::replaceFile(followLink(path), bytes);
}

} // namespace Tessary::Host
