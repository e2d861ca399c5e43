// The host's game facade and game-object handles, over the simulated game.
#include "host/game.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_guard.h"

using Tessary::Host::Car;

using Tessary::Host::PluginGuard;

// A handle's call reads zero when the handle is null, and says so.
template <typename Handle> bool isNull(const Handle* handle, const char* call, const char* kind) {
    // The call and kind strings serve the report alone; the caller picks its own zero value to
    // return.
    if (handle != nullptr) {
        return false;
    }
    PluginGuard::nullHandle(call, kind);
    return true;
}

float WorldInfoWrapper::GetTimeSeconds() const {
    return isNull(game_, "GetTimeSeconds", "world info") ? 0.0f : game_->time();
}

// A null actor gives a null world handle, not a failure, so GetWorldInfo().GetTimeSeconds() on one
// reads 0 and is reported twice, first as an object and then as world info.
WorldInfoWrapper ActorWrapper::GetWorldInfo() const {
    return WorldInfoWrapper(isNull(actor_, "GetWorldInfo", "object") ? nullptr : actor_->game);
}

// The cast is unchecked: a vehicle handle must have been made from a Car, as Get does below.
std::uint32_t VehicleWrapper::GetbJumped() const {
    return isNull(actor_, "GetbJumped", "car") ? 0 : static_cast<const Car*>(actor_)->jumped;
}

std::uint32_t CarWrapper::HasFlip() const {
    return isNull(actor_, "HasFlip", "car") ? 0 : static_cast<const Car*>(actor_)->hasFlip;
}

int ArrayWrapper<CarWrapper>::Count() const {
    return isNull(game_, "Count", "car list") ? 0 : game_->carCount();
}

// A null list gives a null car, so a chained read such as Get(0).HasFlip() still gives 0.
CarWrapper ArrayWrapper<CarWrapper>::Get(int index) const {
    if (isNull(game_, "Get", "car list")) {
        return CarWrapper(nullptr);
    }
    // Handles are read-only views; the game owns the car.
    return CarWrapper(const_cast<Car*>(game_->car(index)));
}

// The list carries the game pointer, not a copy of the cars, so Count and Get each ask the game at
// the moment they are called.
ArrayWrapper<CarWrapper> GameEventWrapper::GetCars() const {
    return ArrayWrapper<CarWrapper>(isNull(actor_, "GetCars", "game event") ? nullptr
                                                                            : actor_->game);
}

bool GameWrapper::IsInGame() const {
    // From a thread of the plugin's own, a read that would race the host's
    // thread: said, and none.
    return !game_->guard().foreignThread(owner_, "IsInGame") && game_->inGame();
}

ServerWrapper GameWrapper::GetGameEventAsServer() const {
    if (game_->guard().foreignThread(owner_, "GetGameEventAsServer")) {
        return ServerWrapper(nullptr);
    }
    return ServerWrapper(game_->inGame() ? game_->gameEvent() : nullptr);
}

// A call from a foreign thread drops the drawable and returns normally. The owner goes along so
// the game knows whose drawable it is.
void GameWrapper::RegisterDrawable(Drawable drawable) {
    if (!game_->guard().foreignThread(owner_, "RegisterDrawable")) {
        game_->addDrawable(owner_, std::move(drawable));
    }
}

std::filesystem::path GameWrapper::GetDataFolder() const {
    return game_->dataFolder();
}

void GameWrapper::LoadToastTexture(const std::string& name, const std::filesystem::path& path) {
    if (!game_->guard().foreignThread(owner_, "LoadToastTexture")) {
        game_->loadToastTexture(name, path);
    }
}

void GameWrapper::Toast(const std::string& title, const std::string& text,
                        const std::string& texture, float timeout, std::uint8_t toastType,
                        float width, float height) {
    // Checked before the record is built, so a refused toast leaves no trace in the game's records
    // from here.
    if (game_->guard().foreignThread(owner_, "Toast")) {
        return;
    }
    // The game stamps the toast with the host's clock.
    game_->toast(
        Tessary::Host::ToastRecord{title, text, texture, timeout, toastType, width, height, 0.0});
}
