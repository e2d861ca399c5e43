// Scope guards: what a scope changes is put back however it ends.
#pragma once

#include <utility>

namespace Tessary::Host {

// Sets `place` to `value` for the scope; the old value returns at its end.
template <typename T> class Restore {
public:
    Restore(T& place, T value) : place_(place), saved_(std::move(place)) {
        place_ = std::move(value);
    }
    ~Restore() { place_ = std::move(saved_); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& place_;
    T saved_;
};

// Runs `action` when the scope ends.
template <typename Action> class AtScopeEnd {
public:
    explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Action action_;
};

} // namespace Tessary::Host
