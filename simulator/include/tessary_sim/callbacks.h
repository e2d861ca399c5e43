// The calls the host makes into a plugin, named once: the guard says them in
// its lines ("crashed in its settings page"), the profile gives each a row
// ("page"), the budgets name them by that row, and only those that run every
// frame warm up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tessary::Host {

enum class Callback : std::uint8_t {
    GetPlugin,
    Drawable,
    SettingsPage,
    AttachGuiContext, // inside the page's call: the context handed over
    ValueChangeHandler,
    OnLoad,
    OnUnload,
    DeleteMe,
    Destructor, // the plugin object's, as its last owner lets it go
};

struct CallbackName {
    Callback callback;
    std::string_view words;    // as the host's lines say it, before its subject if any
    std::string_view profiled; // its row in the profile, and its name in a budget
    bool perFrame = false;     // called every frame: its first calls warm up
    bool budgeted = false;     // a budget may name it
};

// Every callback, in this order.
inline constexpr CallbackName kCallbackNames[] = {
    {Callback::GetPlugin, "getPlugin", "getPlugin"},
    {Callback::Drawable, "drawable", "drawable", true, true},
    {Callback::SettingsPage, "settings page", "page", true, true},
    {Callback::AttachGuiContext, "AttachGuiContext", "AttachGuiContext", true, true},
    {Callback::ValueChangeHandler, "value-change handler of", "handler", false, true},
    {Callback::OnLoad, "onLoad", "onLoad", false, true},
    {Callback::OnUnload, "onUnload", "onUnload", false, true},
    {Callback::DeleteMe, "deleteMe", "deleteMe"},
    {Callback::Destructor, "destructor", "destructor"},
};

constexpr const CallbackName& callbackName(Callback callback) noexcept {
    return kCallbackNames[static_cast<std::size_t>(callback)];
}
// The callback a budget names by its profile's row ("page"); none when no
// budget may name it.
std::optional<Callback> budgetedCallback(std::string_view profiled) noexcept;
// The callbacks a budget may name, for help texts: "drawable, page, ... or
// onUnload".
std::string budgetedCallbacks();

} // namespace Tessary::Host
