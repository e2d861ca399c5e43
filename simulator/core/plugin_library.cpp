// Plugin library files, opened and checked.
#include "tessary_sim/plugin_library.h"

#include <fmt/format.h>

#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

Result<std::unique_ptr<PluginLibrary>> PluginLibrary::open(const std::filesystem::path& path) {
    const std::string where = utf8(path);
    Result<Platform::Library> opened = Platform::openLibrary(path);
    if (!opened) {
        return fail(fmt::format("cannot load plugin {}: {}", where, opened.error()));
    }
    std::unique_ptr<PluginLibrary> library(new PluginLibrary());
    library->library_ = std::make_unique<Platform::Library>(std::move(opened).value());
    library->path_ = path;
    const auto* descriptor =
        static_cast<const Tessary::Plugin::PluginDescriptor*>(library->library_->symbol("exports"));
    if (descriptor == nullptr) {
        return fail(fmt::format("not a plugin: {} has no plugin descriptor \"exports\"", where));
    }
    if (descriptor->interfaceRevision != Tessary::Plugin::kInterfaceRevision) {
        return fail(fmt::format(
            "cannot load plugin {}: it was built for interface revision {}, this host speaks {}",
            where, descriptor->interfaceRevision, Tessary::Plugin::kInterfaceRevision));
    }
    if (descriptor->getPlugin == nullptr || descriptor->deleteMe == nullptr) {
        return fail(fmt::format(
            "not a plugin: the descriptor of {} has no getPlugin or deleteMe function", where));
    }
    library->descriptor_ = descriptor;
    library->name_ = descriptor->className != nullptr ? descriptor->className : where;
    return library;
}

PluginLibrary::~PluginLibrary() {
    close();
}

bool PluginLibrary::close() {
    if (!library_ || !library_->isOpen()) {
        return true;
    }
    library_->close();
    return !Platform::isLoaded(path_);
}

} // namespace Tessary::Host
