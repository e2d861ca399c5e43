// The scenario language's game commands and the host's frame loop.
#include "tessary_sim/scenario.h"

#include <cmath>
#include <string>

#include "tessary_sim/canvas.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/console.h"
#include "tessary_sim/events.h"
#include "tessary_sim/game.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Runs the scenario language: a line is split into words, game commands such as car and time are
// checked and applied here, and other commands go on to the console. An empty string means
// success, and any other result is the error text, to which runScript adds the file name and line
// number. The frame command leads to renderFrames, which reads the canvas size and game time as it
// goes, so earlier canvas, car and time commands show from the next frame on. The drawing_ flag is
// held for a whole run of frames and refuses a second run inside it.
constexpr int kMaxFramesPerCommand = 10'000'000;

std::string expectArgs(const std::vector<std::string>& words, std::size_t least, std::size_t most,
                       const char* usage) {
    // The words must not be empty, or this unsigned subtraction wraps to a huge count; run returns
    // early on an empty list for that reason. For "canvas 800" it gives 1, below the least of 2,
    // so the usage text comes back.
    const std::size_t args = words.size() - 1;
    if (args < least || args > most) {
        return std::string("usage: ") + usage;
    }
    return {};
}

std::string badNumber(const std::string& what, const std::string& text) {
    return what + ": " + quote(text) + " is not a valid number";
}

} // namespace

Scenario::Scenario(Console& console, Game& game, Canvas& canvas)
    : console_(console), game_(game), canvas_(canvas) {}

std::string Scenario::runLine(std::string_view line) {
    CommandLine command = splitCommandLine(line);
    if (!command.error.empty()) {
        return command.error;
    }
    return run(command.words);
}

std::string Scenario::run(const std::vector<std::string>& words) {
    if (words.empty()) {
        return {};
    }
    const std::string& name = words[0];
    if (name == "canvas") {
        if (auto error = expectArgs(words, 2, 2, "canvas WIDTH HEIGHT"); !error.empty()) {
            return error;
        }
        const auto width = parseInt(words[1]);
        const auto height = parseInt(words[2]);
        if (!width || *width < 0) {
            return badNumber("canvas width", words[1]);
        }
        if (!height || *height < 0) {
            return badNumber("canvas height", words[2]);
        }
        // Stored after both numbers passed, so a bad height leaves the old size whole. The canvas
        // gets it at the begin of the next frame.
        canvasSize_ = Vector2{*width, *height};
        return {};
    }
    if (name == "game") {
        if (auto error = expectArgs(words, 1, 1, "game on|off"); !error.empty()) {
            return error;
        }
        if (words[1] != "on" && words[1] != "off") {
            return "game: expected on or off, not " + quote(words[1]);
        }
        game_.setInGame(words[1] == "on");
        return {};
    }
    if (name == "cars") {
        if (auto error = expectArgs(words, 1, 1, "cars COUNT"); !error.empty()) {
            return error;
        }
        const auto count = parseInt(words[1]);
        if (!count || *count < 0 || *count > 64) {
            return "cars: " + quote(words[1]) + " is not a count from 0 to 64";
        }
        game_.setCarCount(*count);
        return {};
    }
    if (name == "car") {
        // One flag pair makes 4 words and two pairs make 6, so "car 0" without a pair gets the
        // usage text.
        if (words.size() != 4 && words.size() != 6) {
            return "usage: car INDEX [flip N] [jumped N]";
        }
        const auto index = parseInt(words[1]);
        if (!index) {
            return badNumber("car index", words[1]);
        }
        Car* car = game_.car(*index);
        if (car == nullptr) {
            return "car: no car " + words[1] + " (the game has " +
                   std::to_string(game_.carCount()) + ")";
        }
        // Check every pair before changing anything.
        Car changed = *car;
        bool seenFlip = false;
        bool seenJumped = false;
        for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
            const auto value = parseInt(words[i + 1]);
            const std::string& flag = words[i];
            if (flag != "flip" && flag != "jumped") {
                return "car: expected flip or jumped, not " + quote(flag);
            }
            // A reference, so that setting it below marks the right flag; "car 0 flip 1 flip 0"
            // stops at the second pair with the car unchanged.
            bool& seen = flag == "flip" ? seenFlip : seenJumped;
            if (seen) {
                return "car: " + flag + " given twice";
            }
            seen = true;
            if (!value || *value < 0) {
                return "car " + flag + ": " + quote(words[i + 1]) + " is not 0 or 1";
            }
            (flag == "flip" ? changed.hasFlip : changed.jumped) =
                static_cast<std::uint32_t>(*value);
        }
        *car = changed;
        return {};
    }
    if (name == "time") {
        if (auto error = expectArgs(words, 1, 1, "time SECONDS"); !error.empty()) {
            return error;
        }
        const auto seconds = parseFloat(words[1]);
        // An infinity or NaN would stay in the game's time for good, since renderFrames keeps
        // adding to it.
        if (!seconds || !std::isfinite(*seconds)) {
            return badNumber("time", words[1]);
        }
        game_.setTime(*seconds);
        return {};
    }
    if (name == "frame") {
        if (auto error = expectArgs(words, 0, 2, "frame [COUNT] [DT]"); !error.empty()) {
            return error;
        }
        if (drawing_) {
            return "frame: not while a frame is being drawn";
        }
        int count = 1;
        // Without DT the game's time stands still over the frames; a negative DT is accepted and
        // runs it backwards.
        float dt = 0.0f;
        if (words.size() > 1) {
            const auto parsed = parseInt(words[1]);
            if (!parsed || *parsed < 0 || *parsed > kMaxFramesPerCommand) {
                return "frame: " + quote(words[1]) + " is not a frame count from 0 to " +
                       std::to_string(kMaxFramesPerCommand);
            }
            count = *parsed;
        }
        if (words.size() > 2) {
            const auto parsed = parseFloat(words[2]);
            if (!parsed || !std::isfinite(*parsed)) {
                return badNumber("frame time step", words[2]);
            }
            dt = *parsed;
        }
        renderFrames(count, dt);
        return {};
    }
    // Reached when no name above matched, so a console command that shares a name with a game
    // command cannot be run from here.
    return console_.execute(words);
}

void Scenario::renderFrames(int count, float dt) {
    if (drawing_) {
        return; // a drawable or a page asked for frames within a frame
    }
    // Clears the flag in its destructor, so an exception out of a frame does not leave later
    // frames refused. The flag also covers afterFrame_, which therefore cannot start frames
    // either.
    struct Drawing {
        bool& flag;
        explicit Drawing(bool& f) : flag(f) { flag = true; }
        ~Drawing() { flag = false; }
    } drawing(drawing_);
    for (int i = 0; i < count; ++i) {
        ++frame_;
        if (EventSink* sink = console_.sink()) {
            sink->line("frame " + std::to_string(frame_));
        }
        canvas_.begin(canvasSize_);
        if (frameBody_) {
            frameBody_();
        } else {
            game_.draw(canvas_);
        }
        if (afterFrame_) {
            afterFrame_(frame_);
        }
        // Time moves after the frame is drawn and reported. From time 2 with a step of 0.5, three
        // frames draw at 2, 2.5 and 3 and leave the game at 3.5.
        game_.setTime(game_.time() + dt);
    }
}

// Stops at the first error, and what the lines before it changed stays changed. Blank lines count
// too, so the reported number matches an editor's.
std::string Scenario::runScript(std::istream& input, const std::string& fileName) {
    std::string line;
    int number = 0;
    while (std::getline(input, line)) {
        ++number;
        const std::string error = runLine(line);
        if (!error.empty()) {
            return fileName + ":" + std::to_string(number) + ": " + error;
        }
    }
    return {};
}

} // namespace Tessary::Host
