// The game's console commands: whether a game runs, its cars and the game time.
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "tessary_sim/commands.h"
#include "tessary_sim/game.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Binds the console commands `game`, `cars`, `car` and `time` to the game object. The handlers
// check their words first and change the game only when everything is valid, so a refused command
// leaves it as it was. The number of words is declared with the command, and the handlers index
// into them relying on that. The commands keep references to the game and to the command table, so
// both must outlive them.
constexpr int kMaxCars = 64;

Status setInGame(Game& game, const Words& words) {
    if (words[1] != "on" && words[1] != "off") {
        return fail(fmt::format("game: expected on or off, not {}", quote(words[1])));
    }
    game.setInGame(words[1] == "on");
    return {};
}

// Setting the count rebuilds the cars, so `cars 2` also clears flags that an earlier `car` command
// set.
Status setCars(Game& game, const Words& words) {
    const auto count = parseInt(words[1]);
    if (!count || *count < 0 || *count > kMaxCars) {
        return fail(fmt::format("cars: {} is not a count from 0 to {}", quote(words[1]), kMaxCars));
    }
    game.setCarCount(*count);
    return {};
}

Status setCarFlags(Game& game, const Words& words, const Command& command) {
    // The command's name counts as a word: `car 0 flip 1` has four and `car 0 flip 1 jumped 0` has
    // six. The declared range of 3 to 5 arguments still lets 4 through, which makes five words and
    // is refused here.
    if (words.size() % 2 != 0) {
        return command.usageError(); // a flag without its value
    }
    const auto index = parseInt(words[1]);
    if (!index) {
        return fail(fmt::format("car index: {} is not a valid number", quote(words[1])));
    }
    // A negative or too large index gives null here, so `parseInt` need only show that the word is
    // a number.
    Car* car = game.car(*index);
    if (car == nullptr) {
        return fail(fmt::format("car: no car {} (the game has {})", words[1], game.carCount()));
    }
    // Check every pair before changing anything.
    Car changed = *car;
    bool seenFlip = false;
    bool seenJumped = false;
    // Flags stand at the even places from 2, each with its value after it. The work goes into the
    // copy, so a bad second pair also discards the first.
    for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
        const std::string& flag = words[i];
        if (flag != "flip" && flag != "jumped") {
            return fail(fmt::format("car: expected flip or jumped, not {}", quote(flag)));
        }
        // A reference to the tracker of this flag, so the same two lines catch a repeat of either
        // one.
        bool& seen = flag == "flip" ? seenFlip : seenJumped;
        if (seen) {
            return fail(fmt::format("car: {} given twice", flag));
        }
        seen = true;
        const auto value = parseInt(words[i + 1]);
        if (!value || (*value != 0 && *value != 1)) {
            return fail(fmt::format("car {}: {} is not 0 or 1", flag, quote(words[i + 1])));
        }
        (flag == "flip" ? changed.hasFlip : changed.jumped) = static_cast<std::uint32_t>(*value);
    }
    *car = changed;
    return {};
}

Status setTime(Game& game, const Words& words) {
    const auto seconds = parseFloat(words[1]);
    // Infinity and NaN are refused because the frame loop adds its step to this time and needs a
    // finite sum. Negative times pass.
    if (!seconds || !std::isfinite(*seconds)) {
        return fail(fmt::format("time: {} is not a valid number", quote(words[1])));
    }
    game.setTime(*seconds);
    return {};
}

} // namespace

void addGameCommands(Commands& commands, Game& game) {
    // Adapts a plain handler to the one-argument form the table calls. The handler pointer is
    // copied into the inner lambda, since the parameter is gone once `bind` returns.
    const auto bind = [&game](Status (*handler)(Game&, const Words&)) {
        return [&game, handler](const Words& words) { return handler(game, words); };
    };
    commands.add({.name = "game",
                  .usage = "game on|off",
                  .help = "whether a game is in progress",
                  .arguments = {1, 1},
                  .run = bind(setInGame)});
    commands.add({.name = "cars",
                  .usage = "cars COUNT",
                  .help = "the cars of the game event, each with its flip, not jumped",
                  .arguments = {1, 1},
                  .run = bind(setCars)});
    commands.add({.name = "car",
                  .usage = "car INDEX [flip N] [jumped N]",
                  .help = "sets a car's flags",
                  .arguments = {3, 5},
                  .run = [&game, &commands](const Words& words) {
                      return setCarFlags(game, words, *commands.find("car"));
                  }});
    commands.add({.name = "time",
                  .usage = "time SECONDS",
                  .help = "the game time in seconds",
                  .arguments = {1, 1},
                  .run = bind(setTime)});
}

} // namespace Tessary::Host
