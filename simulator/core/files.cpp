// The files the host writes whole.
#include "tessary_sim/files.h"

#include "tessary_sim/platform.h"

namespace Tessary::Host {

namespace fs = std::filesystem;

fs::path followLink(const fs::path& path) {
    // Link by link, so that a link whose target does not exist yet names
    // that target: writing creates it, and the link stays.
    fs::path file = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error))) {
            return file;
        }
        const fs::path target = fs::read_symlink(file, error);
        if (error) {
            return file;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return path; // a loop: the system says so when the file is opened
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
