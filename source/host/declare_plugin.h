// TESSARY_DECLARE_PLUGIN: the exports every plugin library needs, written
// once for a plugin class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "host/export.h"
#include "host/plugin.h"

namespace Tessary::Plugin::Declared {

// Whether the TessaryPlugin part of a `Class` object starts the object, as
// the host reads it through the handle: its members sit where they sit in a
// TessaryPlugin alone. (offsetof of an inherited member is the compilers'
// own extension for classes with virtual functions; they warn of it.)
// The plugin base class's member, as a class that does not hide it names it.
using CvarsMember = decltype(&TessaryPlugin::cvars);

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
template <typename Class> constexpr bool pluginBaseFirst() {
    return offsetof(Class, cvars) == offsetof(TessaryPlugin, cvars);
}
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace Tessary::Plugin::Declared

// Declares the plugin of class `Class`, at namespace scope in one source
// file: the descriptor `exports` (the class name the console knows it by, the
// name it shows, its version text), and `getPlugin` and `deleteMe`, which
// make the one object on the host's first call and release it. A class whose
// first base is not Tessary::Plugin::TessaryPlugin does not compile.
//   TESSARY_DECLARE_PLUGIN(Clock, "Clock", "Clock plugin", "1.0.0.0")
//
// The descriptor names the file that declares the plugin by its name alone,
// not the path it was built from, where the compiler tells it.
#if defined(__FILE_NAME__)
#define TESSARY_DECLARED_FILE __FILE_NAME__
#else
#define TESSARY_DECLARED_FILE __FILE__
#endif
#define TESSARY_DECLARE_PLUGIN(Class, className, displayName, versionText)                         \
    static_assert(std::is_base_of_v<::Tessary::Plugin::TessaryPlugin, Class>,                      \
                  "TESSARY_DECLARE_PLUGIN(" #Class "): the class must derive from "                \
                  "Tessary::Plugin::TessaryPlugin");                                               \
    static_assert(                                                                                 \
        std::is_same_v<decltype(&Class::cvars), ::Tessary::Plugin::Declared::CvarsMember>,         \
        "TESSARY_DECLARE_PLUGIN(" #Class "): the class hides the plugin base class's "             \
        "member cvars");                                                                           \
    static_assert(::Tessary::Plugin::Declared::pluginBaseFirst<Class>(),                           \
                  "TESSARY_DECLARE_PLUGIN(" #Class "): Tessary::Plugin::TessaryPlugin must be "    \
                  "the first base of the plugin's class: the host reads the object as a "          \
                  "TessaryPlugin at its very start");                                              \
    namespace {                                                                                    \
    std::shared_ptr<Class> tessaryDeclaredPlugin;                                                  \
    }                                                                                              \
    extern "C" {                                                                                   \
    TESSARY_EXPORT std::uintptr_t getPlugin() {                                                    \
        if (!tessaryDeclaredPlugin) {                                                              \
            tessaryDeclaredPlugin = std::make_shared<Class>();                                     \
        }                                                                                          \
        return reinterpret_cast<std::uintptr_t>(&tessaryDeclaredPlugin);                           \
    }                                                                                              \
    TESSARY_EXPORT void deleteMe() {                                                               \
        tessaryDeclaredPlugin.reset();                                                             \
    }                                                                                              \
    TESSARY_EXPORT ::Tessary::Plugin::PluginDescriptor exports{                                    \
        ::Tessary::Plugin::kInterfaceRevision,                                                     \
        0,                                                                                         \
        TESSARY_DECLARED_FILE,                                                                     \
        className,                                                                                 \
        displayName,                                                                               \
        versionText,                                                                               \
        ::Tessary::Plugin::kPluginTypeFreeplay,                                                    \
        0,                                                                                         \
        &getPlugin,                                                                                \
        &deleteMe,                                                                                 \
    };                                                                                             \
    }
