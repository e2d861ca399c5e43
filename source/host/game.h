// The game facade and the game-object handles a plugin reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "host/canvas.h"

namespace Tessary::Host {
class Game;   // host-owned: the game state, drawables, textures and toasts
struct Actor; // host-owned: any object of the game world
} // namespace Tessary::Host

// Time of the game world.
class WorldInfoWrapper {
public:
    explicit WorldInfoWrapper(const Tessary::Host::Game* game) noexcept : game_(game) {}
    float GetTimeSeconds() const; // game time in seconds

private:
    const Tessary::Host::Game* game_;
};

// Any object of the game world.
class ActorWrapper {
public:
    explicit ActorWrapper(Tessary::Host::Actor* actor) noexcept : actor_(actor) {}
    bool IsNull() const noexcept { return actor_ == nullptr; }
    WorldInfoWrapper GetWorldInfo() const;

protected:
    Tessary::Host::Actor* actor_;
};

class VehicleWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    std::uint32_t GetbJumped() const; // non-zero once the vehicle has jumped
};

class CarWrapper : public VehicleWrapper {
public:
    using VehicleWrapper::VehicleWrapper;
    std::uint32_t HasFlip() const; // non-zero while the flip is available
};

// A host-owned list of game objects.
template <typename T> class ArrayWrapper;

template <> class ArrayWrapper<CarWrapper> {
public:
    explicit ArrayWrapper(const Tessary::Host::Game* game) noexcept : game_(game) {}
    int Count() const;
    CarWrapper Get(int index) const; // a null car outside 0..Count-1

private:
    const Tessary::Host::Game* game_;
};

class GameEventWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    ArrayWrapper<CarWrapper> GetCars() const;
};

// The game event as the server runs it.
class ServerWrapper : public GameEventWrapper {
public:
    using GameEventWrapper::GameEventWrapper;
};

// The host's game facade, shared with a plugin for its whole life.
class GameWrapper {
public:
    GameWrapper(Tessary::Host::Game* game, int owner) noexcept : game_(game), owner_(owner) {}

    bool IsInGame() const;
    // The current game event; a null handle when no game is in progress.
    ServerWrapper GetGameEventAsServer() const;

    // The callable runs once per rendered frame with that frame's canvas, until
    // the plugin that registered it is unloaded.
    using Drawable = std::function<void(CanvasWrapper)>;
    void RegisterDrawable(Drawable drawable);

    std::filesystem::path GetDataFolder() const; // the host's data folder
    // Makes the image at `path` known to toasts as `name`.
    void LoadToastTexture(const std::string& name, const std::filesystem::path& path);
    // Shows a notification with a title, a text and a texture loaded before.
    void Toast(const std::string& title, const std::string& text, const std::string& texture,
               float timeout = 3.5f, std::uint8_t toastType = 0, float width = 290.0f,
               float height = 60.0f);

private:
    Tessary::Host::Game* game_;
    int owner_;
};
