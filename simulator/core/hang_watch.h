// The hang watcher: a thread of its own that ends the run when a call into
// a plugin has not returned in time (or a second after a stop signal came),
// said as "plugin NAME hung in its CALLBACK: no return in S s", with what
// the run wrote flushed as for a crash. Status 124, or 128 + the signal.
#pragma once

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace Tessary::Host {

class PluginGuard;

class HangWatch {
public:
    // Watches the calls of `guard` from now on, `timeout` seconds each when
    // one is given; `*stop` turned non-zero is a stop signal.
    HangWatch(PluginGuard& guard, std::optional<double> timeout,
              const volatile std::sig_atomic_t* stop);
    ~HangWatch(); // the thread ends with it
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    void watch();
    [[noreturn]] void hung(std::string_view why, int status) noexcept;

    PluginGuard& guard_;
    const std::optional<double> timeout_;
    const volatile std::sig_atomic_t* const stop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ends_ = false;
    std::thread thread_;
};

} // namespace Tessary::Host
