// Toasts on the host's screen, top right, each with its texture while it lasts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tessary_sim/screen.h"

namespace Tessary::Host {

class Game;

class Toasts {
public:
    void setTextureLoader(Screen::TextureLoader loader) { loader_ = std::move(loader); }
    // Inside a frame: a window for every toast still showing on the host clock.
    void show(const Game& game);

private:
    void* texture(const Game& game, const std::string& name);

    Screen::TextureLoader loader_;
    std::vector<std::pair<std::string, void*>> textures_; // loaded once each
};

} // namespace Tessary::Host
