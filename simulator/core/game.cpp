// The simulated game.
#include "tessary_sim/game.h"

#include <algorithm>

#include <fmt/format.h>

#include "tessary_sim/canvas.h"
#include "tessary_sim/events.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

Game::Game() {
    event_.game = this;
}

void Game::setCarCount(int count) {
    cars_.assign(static_cast<std::size_t>(std::max(count, 0)), Car{});
    for (Car& car : cars_) {
        car.game = this;
    }
}

Car* Game::car(int index) {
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

void Game::addDrawable(int owner, GameWrapper::Drawable drawable) {
    drawables_.push_back(Drawable{owner, std::move(drawable)});
}

void Game::removeOwner(int owner) {
    drawables_.erase(std::remove_if(drawables_.begin(), drawables_.end(),
                                    [owner](const Drawable& d) { return d.owner == owner; }),
                     drawables_.end());
}

void Game::draw(Canvas& canvas) {
    if (!drawablesEnabled_) {
        return;
    }
    for (const Drawable& drawable : drawables_) {
        drawable.function(CanvasWrapper(&canvas));
    }
}

void Game::loadToastTexture(const std::string& name, const std::filesystem::path& path) {
    textures_[name] = path;
}

void Game::toast(ToastRecord toast) {
    if (sink_ != nullptr) {
        sink_->line(fmt::format("toast {} {} {}", quote(toast.title), quote(toast.text),
                                quote(toast.texture)));
    }
    toast.shownAt = hostTime_;
    toasts_.push_back(std::move(toast));
}

} // namespace Tessary::Host
