// The simulated game: whether a game runs, its cars, the game time, the
// drawables, toast textures and toasts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/game.h"

namespace Tessary::Host {

class Canvas;
class Commands;
class PluginGuard;
class Trace;

// Any object of the game world; a handle points at one.
struct Actor {
    const class Game* game = nullptr;
};

struct Car : Actor {
    std::uint32_t hasFlip = 1;
    std::uint32_t jumped = 0;
};

struct ToastRecord {
    std::string title;
    std::string text;
    std::string texture;
    float timeout = 0.0f;
    std::uint8_t type = 0;
    float width = 0.0f;
    float height = 0.0f;
    double shownAt = 0.0; // host clock, seconds; set by the game
};

class Game {
public:
    // Toasts are traced; drawables are called through the guard.
    Game(Trace& trace, PluginGuard& guard);
    PluginGuard& guard() noexcept { return guard_; }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool inGame() const noexcept { return inGame_; }
    void setInGame(bool inGame) noexcept { inGame_ = inGame; }

    // Cars of the game event; new cars have their flip and have not jumped.
    void setCarCount(int count);
    int carCount() const noexcept { return static_cast<int>(cars_.size()); }
    Car* car(int index);
    const Car* car(int index) const;

    float time() const noexcept { return time_; }
    void setTime(float seconds) noexcept { time_ = seconds; }

    Actor* gameEvent() noexcept { return &event_; }

    // A drawable registered while the drawables are being called is called
    // from the next frame on; one removed then is not called again.
    void addDrawable(int owner, GameWrapper::Drawable drawable);
    void removeOwner(int owner);
    std::size_t drawableCount() const noexcept;
    // Calls every drawable with the canvas, unless drawables are switched off
    // (to measure a frame without them).
    void draw(Canvas& canvas);
    void setDrawablesEnabled(bool enabled) noexcept { drawablesEnabled_ = enabled; }

    const std::filesystem::path& dataFolder() const noexcept { return dataFolder_; }
    void setDataFolder(std::filesystem::path folder) { dataFolder_ = std::move(folder); }

    void loadToastTexture(const std::string& name, const std::filesystem::path& path);
    const std::map<std::string, std::filesystem::path>& toastTextures() const { return textures_; }
    // Shows a toast from now on the host clock.
    void toast(ToastRecord toast);
    const std::vector<ToastRecord>& toasts() const { return toasts_; }
    void clearToasts() { toasts_.clear(); }

    // The host's own clock, which runs with its frames, not with the game.
    double hostTime() const noexcept { return hostTime_; }
    void advanceHostTime(double seconds) noexcept { hostTime_ += seconds; }

private:
    // Applies the changes made to the list while it was walked.
    void endWalk() noexcept;

    struct Drawable {
        int owner;
        GameWrapper::Drawable function;
        bool removed = false;
    };

    bool inGame_ = false;
    bool drawablesEnabled_ = true;
    float time_ = 0.0f;
    Actor event_;
    std::vector<Car> cars_;
    std::vector<Drawable> drawables_;
    std::vector<Drawable> added_; // registered while the drawables are called
    bool drawing_ = false;
    Trace& trace_;
    PluginGuard& guard_;
    std::filesystem::path dataFolder_;
    std::map<std::string, std::filesystem::path> textures_;
    std::vector<ToastRecord> toasts_;
    double hostTime_ = 0.0;
};

// Registers the game's console commands: `game on|off`, `cars N`,
// `car I [flip 0|1] [jumped 0|1]` and `time T`.
void addGameCommands(Commands& commands, Game& game);

} // namespace Tessary::Host
