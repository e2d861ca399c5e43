// The text commands that drive the screen's mouse and keyboard.
#include "tessary_sim/screen_input.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "tessary_sim/commands.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

const std::map<std::string, ImGuiKey, std::less<>> kKeyNames{
    {"tab", ImGuiKey_Tab},
    {"left", ImGuiKey_LeftArrow},
    {"right", ImGuiKey_RightArrow},
    {"up", ImGuiKey_UpArrow},
    {"down", ImGuiKey_DownArrow},
    {"home", ImGuiKey_Home},
    {"end", ImGuiKey_End},
    {"delete", ImGuiKey_Delete},
    {"backspace", ImGuiKey_Backspace},
    {"space", ImGuiKey_Space},
    {"enter", ImGuiKey_Enter},
    {"escape", ImGuiKey_Escape},
    {"pageup", ImGuiKey_PageUp},
    {"pagedown", ImGuiKey_PageDown},
    {"insert", ImGuiKey_Insert},
    {"keypadenter", ImGuiKey_KeyPadEnter},
    {"a", ImGuiKey_A},
    {"c", ImGuiKey_C},
    {"v", ImGuiKey_V},
    {"x", ImGuiKey_X},
    {"y", ImGuiKey_Y},
    {"z", ImGuiKey_Z},
};

std::string keyList() {
    std::string list;
    for (const auto& [name, key] : kKeyNames) {
        list += (list.empty() ? "" : "|") + name;
    }
    return list;
}

// A mouse button by name: left, right or middle.
std::optional<int> mouseButton(const std::string& name) {
    if (name == "left") {
        return 0;
    }
    if (name == "right") {
        return 1;
    }
    if (name == "middle") {
        return 2;
    }
    return std::nullopt;
}

std::optional<float> coordinate(const std::string& text) {
    const auto parsed = parseFloat(text);
    if (!parsed || !std::isfinite(*parsed)) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

const std::vector<std::pair<std::string, int>>& ScreenInput::keyNames() {
    static const std::vector<std::pair<std::string, int>> names(kKeyNames.begin(), kKeyNames.end());
    return names;
}

Error ScreenInput::usage(const Words& words) const {
    return commands_.find(words[0])->usageError();
}

void ScreenInput::setMouse(float x, float y) {
    screen_.setMouse(x, y);
}

void ScreenInput::setMouseButton(int button, bool down) {
    screen_.setMouseButton(button, down);
}

void ScreenInput::setCtrl(bool down) {
    screen_.setCtrl(down);
}

void ScreenInput::addText(std::string_view utf8) {
    screen_.addText(utf8);
}

void ScreenInput::setKey(int key, bool down) {
    screen_.setKey(key, down);
}

Status ScreenInput::runFrame() {
    return frames_.run(1);
}

Status ScreenInput::settings(const Words& words) {
    const bool open = words[1] == "open";
    if (!(words.size() == 2 && (open || words[1] == "close")) && !(words.size() == 3 && open)) {
        return usage(words);
    }
    if (words.size() == 3 && !screen_.choosePage(words[2])) {
        std::string pages;
        for (const Screen::Page& page : screen_.pages()) {
            pages += fmt::format("{}\"{}\"", pages.empty() ? "" : ", ", page.plugin);
        }
        return fail(fmt::format("settings: no loaded plugin named \"{}\" has a page ({})", words[2],
                                pages.empty() ? "none has" : "pages: " + pages));
    }
    screen_.setSettingsOpen(open);
    return {};
}

Status ScreenInput::mouse(const Words& words) {
    const auto x = coordinate(words[1]);
    const auto y = coordinate(words[2]);
    if (!x || !y) {
        return usage(words);
    }
    return Gestures::moveTo(*this, *x, *y);
}

Status ScreenInput::button(const Words& words, bool down) {
    const auto which = words.size() == 1 ? std::optional<int>(0) : mouseButton(words[1]);
    if (!which) {
        return usage(words);
    }
    return Gestures::button(*this, *which, down);
}

Status ScreenInput::click(const Words& words) {
    const auto x = coordinate(words[1]);
    const auto y = coordinate(words[2]);
    const auto which = words.size() == 4 ? mouseButton(words[3]) : std::optional<int>(0);
    if (!x || !y || !which) {
        return usage(words);
    }
    return Gestures::click(*this, *x, *y, *which);
}

Status ScreenInput::drag(const Words& words) {
    constexpr int kMaxSteps = 1000;
    std::optional<float> p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = coordinate(words[static_cast<std::size_t>(i) + 1]);
    }
    const auto steps = words.size() == 6 ? coordinate(words[5]) : std::optional<float>(4.0f);
    if (!p[0] || !p[1] || !p[2] || !p[3] || !steps || *steps < 1 || *steps > kMaxSteps) {
        return usage(words);
    }
    return Gestures::drag(*this, *p[0], *p[1], *p[2], *p[3], static_cast<int>(*steps));
}

Status ScreenInput::ctrl(const Words& words) {
    if (words[1] != "down" && words[1] != "up") {
        return usage(words);
    }
    return Gestures::ctrl(*this, words[1] == "down");
}

Status ScreenInput::type(const Words& words) {
    return Gestures::type(*this, words[1]);
}

Status ScreenInput::input(const Words& words) {
    const std::string& what = words[1];
    const auto downOrUp = [&](const std::string& word) -> std::optional<bool> {
        if (word == "down" || word == "up") {
            return word == "down";
        }
        return std::nullopt;
    };
    if (what == "mouse" && words.size() == 3 && words[2] == "away") {
        screen_.setMouse(-FLT_MAX, -FLT_MAX);
        return {};
    }
    if (what == "mouse" && words.size() == 4) {
        const auto x = coordinate(words[2]);
        const auto y = coordinate(words[3]);
        if (x && y) {
            screen_.setMouse(*x, *y);
            return {};
        }
    } else if (what == "button" && words.size() == 4) {
        const auto which = mouseButton(words[2]);
        const auto down = downOrUp(words[3]);
        if (which && down) {
            screen_.setMouseButton(*which, *down);
            return {};
        }
    } else if (what == "wheel" && words.size() == 3) {
        if (const auto lines = coordinate(words[2])) {
            screen_.addMouseWheel(*lines);
            return {};
        }
    } else if (what == "key" && words.size() == 4) {
        const auto found = kKeyNames.find(words[2]);
        const auto down = downOrUp(words[3]);
        if (found != kKeyNames.end() && down) {
            screen_.setKey(found->second, *down);
            return {};
        }
    } else if ((what == "ctrl" || what == "shift" || what == "alt") && words.size() == 3) {
        if (const auto down = downOrUp(words[2])) {
            (what == "ctrl"    ? screen_.setCtrl(*down)
             : what == "shift" ? screen_.setShift(*down)
                               : screen_.setAlt(*down));
            return {};
        }
    } else if (what == "text" && words.size() == 3) {
        screen_.addText(words[2]);
        return {};
    }
    return usage(words);
}

Status ScreenInput::key(const Words& words) {
    const auto found = kKeyNames.find(words[1]);
    if (found == kKeyNames.end()) {
        return usage(words);
    }
    return Gestures::key(*this, found->second);
}

void ScreenInput::addCommands() {
    const auto bind = [this](Status (ScreenInput::*handler)(const Words&)) {
        return [this, handler](const Words& words) { return (this->*handler)(words); };
    };
    commands_.add({.name = "settings",
                   .usage = "settings open [PLUGIN]|close",
                   .help = "shows or hides the plugin settings screen, on a plugin's page",
                   .arguments = {1, 2},
                   .run = bind(&ScreenInput::settings)});
    commands_.add({.name = "mouse",
                   .usage = "mouse X Y",
                   .help = "moves the pointer, then runs a frame",
                   .arguments = {2, 2},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::mouse)});
    commands_.add({.name = "press",
                   .usage = "press [left|right|middle]",
                   .help = "holds a mouse button, then runs a frame",
                   .arguments = {0, 1},
                   .runsFrames = true,
                   .run = [this](const Words& words) { return button(words, true); }});
    commands_.add({.name = "release",
                   .usage = "release [left|right|middle]",
                   .help = "lets a mouse button go, then runs a frame",
                   .arguments = {0, 1},
                   .runsFrames = true,
                   .run = [this](const Words& words) { return button(words, false); }});
    commands_.add({.name = "click",
                   .usage = "click X Y [left|right|middle]",
                   .help = "moves there, presses and releases (three frames)",
                   .arguments = {2, 3},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::click)});
    commands_.add({.name = "drag",
                   .usage = "drag X1 Y1 X2 Y2 [STEPS from 1 to 1000]",
                   .help = "presses at one point, moves to the other, releases",
                   .arguments = {4, 5},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::drag)});
    commands_.add({.name = "ctrl",
                   .usage = "ctrl down|up",
                   .help = "holds or lets go of the Ctrl key, then runs a frame",
                   .arguments = {1, 1},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::ctrl)});
    commands_.add({.name = "type",
                   .usage = "type TEXT (quote text with blanks)",
                   .help = "types the text into the focused field, then runs a frame",
                   .arguments = {1, 1},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::type)});
    commands_.add({.name = "key",
                   .usage = fmt::format("key {}", keyList()),
                   .help = "presses and releases a key (two frames)",
                   .arguments = {1, 1},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::key)});
    commands_.add({.name = "input",
                   .usage = "input mouse X Y|mouse away|button left|right|middle down|up|wheel "
                            "LINES|key NAME down|up|ctrl|shift|alt down|up|text TEXT",
                   .help = "changes one thing of the mouse or keyboard for the next frame, and "
                           "runs no frame (what a recording of a window holds)",
                   .arguments = {1, 3},
                   .run = bind(&ScreenInput::input)});
}

} // namespace Tessary::Host
