// The simulated game.
#include "tessary_sim/game.h"

#include <algorithm>

#include <fmt/format.h>

#include "scope.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

Game::Game(Trace& trace, PluginGuard& guard) : trace_(trace), guard_(guard) {
    // The event points back at this object, so the game has to stay at one address while the event
    // is in use.
    event_.game = this;
}

// Replaces every car with a fresh one, so pointers from an earlier car() call no longer hold. A
// negative count gives no cars.
void Game::setCarCount(int count) {
    cars_.assign(static_cast<std::size_t>(std::max(count, 0)), Car{});
    for (Car& car : cars_) {
        car.game = this;
    }
}

Car* Game::car(int index) {
    // With 4 cars, indices 0 to 3 give a car; -1 and 4 give null.
    if (index < 0 || index >= carCount()) {
        return nullptr;
    }
    return &cars_[static_cast<std::size_t>(index)];
}

const Car* Game::car(int index) const {
    if (index < 0 || index >= carCount()) {
        return nullptr;
    }
    return &cars_[static_cast<std::size_t>(index)];
}

// During draw() a new entry waits in added_, since growing drawables_ could move the entries being
// walked. It is first drawn by the next draw().
void Game::addDrawable(int owner, GameWrapper::Drawable drawable) {
    (drawing_ ? added_ : drawables_).push_back(Drawable{owner, std::move(drawable)});
}

void Game::removeOwner(int owner) {
    const auto owned = [owner](const Drawable& d) { return d.owner == owner; };
    // Nothing walks added_, so its entries can go at once, even during a draw.
    added_.erase(std::remove_if(added_.begin(), added_.end(), owned), added_.end());
    if (drawing_) {
        // The list is being walked: its entries stay where they are till then.
        for (Drawable& drawable : drawables_) {
            // An entry flagged earlier for another owner stays flagged.
            drawable.removed = drawable.removed || owned(drawable);
        }
        return;
    }
    drawables_.erase(std::remove_if(drawables_.begin(), drawables_.end(), owned), drawables_.end());
}

// Counts what the next walk will hold: 5 entries with 2 flagged, plus 1 waiting, give 4.
std::size_t Game::drawableCount() const noexcept {
    return static_cast<std::size_t>(std::count_if(drawables_.begin(), drawables_.end(),
                                                  [](const Drawable& d) { return !d.removed; })) +
           added_.size();
}

void Game::draw(Canvas& canvas) {
    if (!drawablesEnabled_) {
        return;
    }
    drawing_ = true;
    // Leaving drawing_ set after an early exit would send later drawables to added_ and keep
    // removals as mere flags.
    AtScopeEnd walked([this] { endWalk(); });
    for (const Drawable& drawable : drawables_) {
        // Tested at each step, because a drawable that just ran may have removed a later one.
        if (drawable.removed || guard_.faulted(drawable.owner)) {
            continue;
        }
        canvas.setSpeaker(guard_.traceName(drawable.owner));
        canvas.setDrawing(true);
        guard_.call(drawable.owner, Callback::Drawable, {},
                    [&] { drawable.function(CanvasWrapper(&canvas)); });
        canvas.setDrawing(false);
    }
    canvas.setSpeaker({});
}

void Game::endWalk() noexcept {
    drawing_ = false;
    // Flagged entries go first, then the waiting ones join at the end, so drawing order stays the
    // order of adding.
    drawables_.erase(std::remove_if(drawables_.begin(), drawables_.end(),
                                    [](const Drawable& d) { return d.removed; }),
                     drawables_.end());
    for (Drawable& drawable : added_) {
        drawables_.push_back(std::move(drawable));
    }
    added_.clear();
}

void Game::loadToastTexture(const std::string& name, const std::filesystem::path& path) {
    textures_[name] = path;
}

void Game::toast(ToastRecord toast) {
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace_.event(fmt::format("toast {} {} {}", quote(toast.title), quote(toast.text),
                                 quote(toast.texture)));
    }
    // Overwrites whatever time the caller put in the record.
    toast.shownAt = hostTime_;
    toasts_.push_back(std::move(toast));
}

} // namespace Tessary::Host
