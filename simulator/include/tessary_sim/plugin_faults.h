// What the host does when a plugin throws: no exception a plugin throws ever
// leaves the host's call into it. The call is cut short, a console line names
// the plugin, the callback and the message, the host calls nothing more of
// that plugin, and unloads it at the next safe point (after the frame or the
// command running), in the contract's order.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Tessary::Host {

class Console;

class PluginFaults {
public:
    void setConsole(Console* console) noexcept { console_ = console; }
    // Unloads a plugin that faulted; run at a safe point, never within a call
    // into a plugin.
    void setUnloader(std::function<void(int owner)> unloader) { unloader_ = std::move(unloader); }

    // The name the console lines give a plugin ("Skyvane").
    void setName(int owner, std::string name) { names_[owner] = std::move(name); }
    void forget(int owner);
    // The name the trace gives what plugin `owner` draws or logs: its name
    // while more than one plugin is named, none while one alone is.
    std::string_view traceName(int owner) const noexcept {
        if (names_.size() < 2) {
            return {};
        }
        const auto name = names_.find(owner);
        return name != names_.end() ? std::string_view(name->second) : std::string_view();
    }

    bool faulted(int owner) const { return faulted_.count(owner) != 0; }

    // Runs `call`, a call into plugin `owner` named `callback` ("drawable"),
    // of `subject` if any (the variable of a value-change handler). Returns
    // whether it returned normally.
    template <typename Call>
    bool call(int owner, std::string_view callback, std::string_view subject,
              Call&& call) noexcept {
        ++depth_;
        bool returned = false;
        try {
            call();
            returned = true;
        } catch (const std::exception& thrown) {
            report(owner, callback, subject, thrown.what());
        } catch (...) {
            report(owner, callback, subject, "an exception that is not a std::exception");
        }
        --depth_;
        return returned;
    }

    // Whether a call into a plugin is running now.
    bool inCall() const noexcept { return depth_ > 0; }

    // Unloads the plugins that faulted, unless a call into a plugin is running.
    void settle();

private:
    void report(int owner, std::string_view callback, std::string_view subject,
                std::string_view what) noexcept;

    Console* console_ = nullptr;
    std::function<void(int owner)> unloader_;
    std::map<int, std::string> names_;
    std::set<int> faulted_;
    std::set<int> unloading_; // faulted and not unloaded yet
    int depth_ = 0;
};

} // namespace Tessary::Host
