// The calls into a plugin by name.
#include "tessary_sim/callbacks.h"

#include <iterator>

namespace Tessary::Host {

namespace {

constexpr bool eachInItsRow() {
    for (std::size_t row = 0; row < std::size(kCallbackNames); ++row) {
        if (static_cast<std::size_t>(kCallbackNames[row].callback) != row) {
            return false;
        }
    }
    // The loop alone would pass a table that stops short, so the size is checked too, with
    // Destructor taken as the last callback.
    return std::size(kCallbackNames) == static_cast<std::size_t>(Callback::Destructor) + 1;
}
static_assert(eachInItsRow(), "a row a callback, in the enum's order");

} // namespace

std::optional<Callback> budgetedCallback(std::string_view profiled) noexcept {
    for (const CallbackName& name : kCallbackNames) {
        // A known callback without a budget gives nullopt, just as an unknown name does.
        if (name.budgeted && name.profiled == profiled) {
            return name.callback;
        }
    }
    return std::nullopt;
}

std::string budgetedCallbacks() {
    std::string list;
    // Counted ahead, so that the second loop knows which separator follows each name.
    std::size_t left = 0;
    for (const CallbackName& name : kCallbackNames) {
        left += name.budgeted ? 1 : 0;
    }
    for (const CallbackName& name : kCallbackNames) {
        if (!name.budgeted) {
            continue;
        }
        --left;
        list += name.profiled;
        // With three budgeted names, left is 2, 1, then 0 here, which gives "a, b or c".
        list += left > 1 ? ", " : left == 1 ? " or " : "";
    }
    return list;
}

} // namespace Tessary::Host
