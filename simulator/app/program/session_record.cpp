// A session recorded as a script.
#include "session_record.h"

#include <cerrno>
#include <cfloat>
#include <cstring>

#include <fmt/format.h>
#include <imgui.h>

#include "tessary_sim/screen_input.h"
#include "tessary_sim/shell_words.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

std::string encodeUtf8(ImWchar character) {
    const auto c = static_cast<unsigned>(character);
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

const char* const kButtons[3] = {"left", "right", "middle"};

} // namespace

SessionRecord::SessionRecord(std::filesystem::path file, Simulator& host, Platform::OutputFile out)
    : file_(std::move(file)), host_(host), out_(std::move(out)) {}

SessionRecord::~SessionRecord() = default;

Result<std::unique_ptr<SessionRecord>>
SessionRecord::open(const std::filesystem::path& file, Simulator& host,
                    const std::vector<std::string>& plugins) {
    Result<Platform::OutputFile> out = Platform::OutputFile::create(file);
    if (!out) {
        return fail(fmt::format("cannot record: {}", out.error()));
    }
    std::unique_ptr<SessionRecord> record(new SessionRecord(file, host, std::move(out).value()));
    record->keys_.assign(ScreenInput::keyNames().size(), false);
    std::vector<std::string> replay{"tessary-sim"};
    for (const std::string& plugin : plugins) {
        replay.insert(replay.end(), {"--plugin", plugin});
    }
    replay.insert(replay.end(), {"--trace", utf8(file.filename())});
    record->write(fmt::format("# A session recorded by tessary-sim {}. Replay it with\n"
                              "#   {}\n",
                              SKYVANE_VERSION, shellCommand(replay)));
    // Where the session started: its canvas and its variables' values, so
    // that a replay starts there too, whatever the configuration file holds
    // by then (a value a replay has already changes nothing).
    record->canvas_ = host.frames().canvasSize();
    record->write(fmt::format("canvas {} {}\n", record->canvas_.X, record->canvas_.Y));
    for (const auto& [name, variable] : host.variables().all()) {
        record->write(fmt::format("{} {}\n", nameWord(name), quote(variable->value.text)));
    }
    for (int i = 0; i < host.game().carCount(); ++i) {
        const Car& car = *host.game().car(i);
        record->cars_.emplace_back(car.hasFlip, car.jumped);
    }
    record->flush();
    return record;
}

void SessionRecord::write(std::string_view text) {
    ignoreFailure(out_.write(text), "kept by the file: status() tells it");
}

void SessionRecord::flush() {
    // Each step on disk as it happens: a session that ends badly (a plugin
    // that crashes the process) leaves what led there.
    ignoreFailure(out_.flush(), "kept by the file: status() tells it");
}

void SessionRecord::line(std::string_view text) {
    // A line that drives the mouse or keyboard leaves the input where it
    // says; the window's next frame writes all of the input anew.
    const std::string_view command = text.substr(0, text.find(' '));
    const Command* found = host_.commands().find(command);
    resync_ = resync_ || (found != nullptr && found->movesInput);
    // What the window changed since is in place before the line runs; a
    // `canvas` line sets the size itself.
    if (command != "canvas") {
        beforeFrame();
    }
    write(text);
    write("\n");
    canvas_ = host_.frames().canvasSize(); // the line did the same in the replay
    cars_.clear();
    for (int i = 0; i < host_.game().carCount(); ++i) {
        const Car& car = *host_.game().car(i);
        cars_.emplace_back(car.hasFlip, car.jumped);
    }
    flush();
}

void SessionRecord::crashLine(std::string_view text) noexcept {
    if (text.empty()) {
        return;
    }
    out_.writeNow(text);
    out_.writeNow("\n");
}

void SessionRecord::beforeFrame() {
    const Vector2 size = host_.frames().canvasSize();
    if (size.X != canvas_.X || size.Y != canvas_.Y) {
        write(fmt::format("canvas {} {}\n", size.X, size.Y));
        canvas_ = size;
    }
    Game& game = host_.game();
    for (int i = 0; i < game.carCount() && static_cast<std::size_t>(i) < cars_.size(); ++i) {
        const Car& car = *game.car(i);
        if (cars_[static_cast<std::size_t>(i)] != std::make_pair(car.hasFlip, car.jumped)) {
            write(fmt::format("car {} flip {} jumped {}\n", i, car.hasFlip, car.jumped));
            cars_[static_cast<std::size_t>(i)] = {car.hasFlip, car.jumped};
        }
    }
}

void SessionRecord::input(const ImGuiIO& io, bool pointerOnHost, bool keysOnHost) {
    const bool anyHeld = buttons_[0] || buttons_[1] || buttons_[2];
    if (!anyHeld) {
        pressOnHost_ = pointerOnHost;
    }
    // Over the window's own windows the host's screen has no pointer, unless a
    // press on the host's screen goes on (a drag that leaves the page).
    const bool away = io.MousePos.x == -FLT_MAX || !(pointerOnHost || (anyHeld && pressOnHost_));
    const ImVec2 mouse = away ? ImVec2(-FLT_MAX, -FLT_MAX) : io.MousePos;
    const bool all = resync_;
    resync_ = false;
    if (all || mouse.x != mouse_.x || mouse.y != mouse_.y) {
        pending_.push_back(
            away ? std::string("input mouse away")
                 : fmt::format("input mouse {} {}", formatFloat(mouse.x), formatFloat(mouse.y)));
        mouse_ = {mouse.x, mouse.y};
    }
    for (int button = 0; button < 3; ++button) {
        if (all || io.MouseDown[button] != buttons_[button]) {
            buttons_[button] = io.MouseDown[button];
            pending_.push_back(fmt::format("input button {} {}", kButtons[button],
                                           buttons_[button] ? "down" : "up"));
        }
    }
    if (io.MouseWheel != 0.0f && !away) {
        pending_.push_back(fmt::format("input wheel {}", formatFloat(io.MouseWheel)));
    }
    const auto modifier = [&](const char* name, bool now, bool& recorded) {
        if (all || now != recorded) {
            recorded = now;
            pending_.push_back(fmt::format("input {} {}", name, now ? "down" : "up"));
        }
    };
    modifier("ctrl", io.KeyCtrl, ctrl_);
    modifier("shift", io.KeyShift, shift_);
    modifier("alt", io.KeyAlt, alt_);
    // Keys typed into the window's own console reach a replay as the lines
    // they make; a key held when the console took the keyboard is let go.
    const auto& names = ScreenInput::keyNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int index = io.KeyMap[names[i].second];
        const bool down =
            keysOnHost && index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index];
        if (all || down != keys_[i]) {
            keys_[i] = down;
            pending_.push_back(
                fmt::format("input key {} {}", names[i].first, down ? "down" : "up"));
        }
    }
    if (keysOnHost && !io.InputQueueCharacters.empty()) {
        std::string text;
        for (const ImWchar character : io.InputQueueCharacters) {
            text += encodeUtf8(character);
        }
        pending_.push_back(fmt::format("input text {}", quote(text)));
    }
}

void SessionRecord::frame(float dt, bool failed) {
    for (const std::string& input : pending_) {
        write(input);
        write("\n");
    }
    pending_.clear();
    write(failed ? "try " : "");
    write(dt == 0.0f ? std::string("frame\n") : fmt::format("frame 1 {}\n", formatFloat(dt)));
    flush();
}

} // namespace Tessary::Host
