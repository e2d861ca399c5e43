// The libraries a graphics driver loads, pinned in memory.
#include "driver_libraries.h"

#include <dlfcn.h>
#include <link.h>

namespace Tessary::Render {

namespace {

std::set<std::string> loadedObjects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            }
            return 0;
        },
        &names);
    return names;
}

} // namespace

DriverLibraries::DriverLibraries() : before_(loadedObjects()) {}

void DriverLibraries::keepNew() const {
    for (const std::string& name : loadedObjects()) {
        if (before_.count(name) != 0) {
            continue;
        }
        // RTLD_NOLOAD with RTLD_NODELETE loads nothing: it marks the object
        // already there, and its handle is never given back. One gone again
        // already gives none: nothing is left to keep.
        static_cast<void>(dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
    }
}

} // namespace Tessary::Render
