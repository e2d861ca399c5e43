// Plugin objects attached to the host.
#include "tessary_sim/attached_plugin.h"

#include <cxxabi.h>

#include <cstring>
#include <typeinfo>

#include <fmt/format.h>

#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/variables.h"

namespace Tessary::Host {

namespace {

int nextOwner() {
    static int owner = 0;
    return ++owner;
}

// The plugin object behind `getPlugin`'s handle: the address of the plugin's
// shared pointer, whose object begins with the plugin base class.
const std::shared_ptr<Tessary::Plugin::TessaryPlugin>& pluginAt(std::uintptr_t handle) {
    return *reinterpret_cast<const std::shared_ptr<Tessary::Plugin::TessaryPlugin>*>(handle);
}

// The Itanium C++ ABI's class type records, recognised by their names: a
// plugin may carry its own copy of the C++ runtime.
bool isA(const std::type_info& record, const char* kind) {
    return std::strcmp(typeid(record).name(), kind) == 0;
}

bool sameType(const std::type_info& one, const std::type_info& other) {
    const char* a = one.name();
    const char* b = other.name();
    return std::strcmp(a + (*a == '*' ? 1 : 0), b + (*b == '*' ? 1 : 0)) == 0;
}

// Whether `base` lies at the very start of class `type`, through bases that
// are not virtual.
bool startsWith(const std::type_info& type, const std::type_info& base) {
    if (sameType(type, base)) {
        return true;
    }
    if (isA(type, typeid(abi::__si_class_type_info).name())) {
        return startsWith(*static_cast<const abi::__si_class_type_info&>(type).__base_type, base);
    }
    if (isA(type, typeid(abi::__vmi_class_type_info).name())) {
        const auto& bases = static_cast<const abi::__vmi_class_type_info&>(type);
        for (unsigned i = 0; i < bases.__base_count; ++i) {
            const abi::__base_class_type_info& one = bases.__base_info[i];
            const auto flags = one.__offset_flags;
            if ((flags & abi::__base_class_type_info::__virtual_mask) == 0 &&
                (flags >> abi::__base_class_type_info::__offset_shift) == 0 &&
                startsWith(*one.__base_type, base)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

Status AttachedPlugin::checkLayout(std::uintptr_t handle) {
    const Tessary::Plugin::TessaryPlugin* object = pluginAt(handle).get();
    // The object's class, from its table of virtual functions: the pointer
    // must be the object's start, and the base class must begin it.
    const auto* const* table = *reinterpret_cast<const std::ptrdiff_t* const* const*>(object);
    const std::ptrdiff_t offsetToTop = reinterpret_cast<const std::ptrdiff_t*>(table)[-2];
    const std::type_info& type = typeid(*object);
    if (offsetToTop == 0 && startsWith(type, typeid(Tessary::Plugin::TessaryPlugin))) {
        return {};
    }
    const char* name = type.name();
    return fail(fmt::format("its plugin object (class {}) does not begin with the plugin base "
                            "class: a plugin class lists Tessary::Plugin::TessaryPlugin first "
                            "among its bases",
                            demangle(name + (*name == '*' ? 1 : 0))));
}

AttachedPlugin::AttachedPlugin(std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin,
                               DeleteMe deleteMe, Console& console, Game& game, std::string name)
    : plugin_(std::move(plugin)), deleteMe_(deleteMe), console_(console), game_(game),
      name_(std::move(name)), owner_(nextOwner()) {}

Result<std::unique_ptr<AttachedPlugin>> AttachedPlugin::attach(std::uintptr_t handle,
                                                               DeleteMe deleteMe, Console& console,
                                                               Game& game, std::string name) {
    std::unique_ptr<AttachedPlugin> attached(
        new AttachedPlugin(pluginAt(handle), deleteMe, console, game, std::move(name)));
    AttachedPlugin& plugin = *attached;
    plugin.window_ = dynamic_cast<Tessary::Plugin::PluginSettingsWindow*>(plugin.plugin_.get());
    plugin.plugin_->cvars = std::make_shared<CVarManagerWrapper>(&console, plugin.owner_);
    plugin.plugin_->game = std::make_shared<GameWrapper>(&game, plugin.owner_);
    // Named before it runs: what it logs while loading is told as its own.
    console.guard().setName(plugin.owner_, plugin.name_);
    if (Status loaded = console.guard().lifecycle(plugin.owner_, Callback::OnLoad,
                                                  [&plugin] { plugin.plugin_->onLoad(); });
        !loaded) {
        plugin.detach();
        return fail("onLoad threw: " + loaded.error());
    }
    return attached;
}

AttachedPlugin::~AttachedPlugin() {
    detach();
}

void AttachedPlugin::detach() {
    if (!plugin_) {
        return;
    }
    PluginGuard& guard = console_.guard();
    if (Status unloaded =
            guard.lifecycle(owner_, Callback::OnUnload, [this] { plugin_->onUnload(); });
        !unloaded) {
        console_.log(fmt::format("plugin {}: onUnload threw: {}", name_, unloaded.error()));
    }
    // The plugin leaves its drawables and handlers registered; they hold the
    // object's address only, so nothing of them may run once it is gone.
    game_.removeOwner(owner_);
    console_.variables().removeOwner(owner_);
    if (Status released = guard.lifecycle(owner_, Callback::DeleteMe, [this] { deleteMe_(); });
        !released) {
        console_.log(fmt::format("plugin {}: deleteMe threw: {}", name_, released.error()));
    }
    window_ = nullptr;
    // The host's reference may be the last: the object's destructor runs.
    ignoreFailure(guard.lifecycle(owner_, Callback::Destructor, [this] { plugin_.reset(); }),
                  "a destructor cannot throw: it would have ended the process");
    guard.forget(owner_);
}

} // namespace Tessary::Host
