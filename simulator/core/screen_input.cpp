// The text commands that drive the screen's mouse and keyboard.
#include "tessary_sim/screen_input.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "tessary_sim/console.h"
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

ScreenInput::ScreenInput(Console& console, Screen& screen, FrameLoop& frames)
    : console_(console), screen_(screen), frames_(frames) {
    addCommands();
}

Error ScreenInput::usage(const Words& words) const {
    return console_.command(words[0])->usageError();
}

// Input commands run their frames one at a time; a command issued within a
// frame was refused before it started.
void ScreenInput::frame() {
    static_cast<void>(frames_.run(1));
}

Status ScreenInput::settings(const Words& words) {
    const bool open = words.size() >= 2 && words[1] == "open";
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
    const auto x = words.size() == 3 ? coordinate(words[1]) : std::nullopt;
    const auto y = words.size() == 3 ? coordinate(words[2]) : std::nullopt;
    if (!x || !y) {
        return usage(words);
    }
    screen_.setMouse(*x, *y);
    frame();
    return {};
}

Status ScreenInput::button(const Words& words, bool down) {
    const auto which = words.size() == 1   ? std::optional<int>(0)
                       : words.size() == 2 ? mouseButton(words[1])
                                           : std::nullopt;
    if (!which) {
        return usage(words);
    }
    screen_.setMouseButton(*which, down);
    frame();
    return {};
}

Status ScreenInput::click(const Words& words) {
    const bool fits = words.size() == 3 || words.size() == 4;
    const auto x = fits ? coordinate(words[1]) : std::nullopt;
    const auto y = fits ? coordinate(words[2]) : std::nullopt;
    const auto which = words.size() == 4 ? mouseButton(words[3]) : std::optional<int>(0);
    if (!x || !y || !which) {
        return usage(words);
    }
    screen_.setMouse(*x, *y);
    frame();
    screen_.setMouseButton(*which, true);
    frame();
    screen_.setMouseButton(*which, false);
    frame();
    return {};
}

Status ScreenInput::drag(const Words& words) {
    constexpr int kMaxSteps = 1000;
    if (words.size() < 5 || words.size() > 6) {
        return usage(words);
    }
    std::optional<float> p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = coordinate(words[static_cast<std::size_t>(i) + 1]);
    }
    const auto steps = words.size() == 6 ? coordinate(words[5]) : std::optional<float>(4.0f);
    if (!p[0] || !p[1] || !p[2] || !p[3] || !steps || *steps < 1 || *steps > kMaxSteps) {
        return usage(words);
    }
    const int count = static_cast<int>(*steps);
    screen_.setMouse(*p[0], *p[1]);
    frame();
    screen_.setMouseButton(0, true);
    frame();
    for (int i = 1; i <= count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        screen_.setMouse(*p[0] + (*p[2] - *p[0]) * t, *p[1] + (*p[3] - *p[1]) * t);
        frame();
    }
    screen_.setMouseButton(0, false);
    frame();
    return {};
}

Status ScreenInput::ctrl(const Words& words) {
    if (words.size() != 2 || (words[1] != "down" && words[1] != "up")) {
        return usage(words);
    }
    screen_.setCtrl(words[1] == "down");
    frame();
    return {};
}

Status ScreenInput::type(const Words& words) {
    if (words.size() != 2) {
        return usage(words);
    }
    screen_.addText(words[1]);
    frame();
    return {};
}

Status ScreenInput::input(const Words& words) {
    const std::string what = words.size() >= 2 ? words[1] : "";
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
    const auto found = words.size() == 2 ? kKeyNames.find(words[1]) : kKeyNames.end();
    if (found == kKeyNames.end()) {
        return usage(words);
    }
    screen_.setKey(found->second, true);
    frame();
    screen_.setKey(found->second, false);
    frame();
    return {};
}

void ScreenInput::addCommands() {
    const auto bind = [this](Status (ScreenInput::*handler)(const Words&)) {
        return [this, handler](const Words& words) { return (this->*handler)(words); };
    };
    console_.addCommand({"settings", "settings open [PLUGIN]|close",
                         "shows or hides the plugin settings screen, on a plugin's page", false,
                         bind(&ScreenInput::settings)});
    console_.addCommand({"mouse", "mouse X Y", "moves the pointer, then runs a frame", true,
                         bind(&ScreenInput::mouse)});
    console_.addCommand({"press", "press [left|right|middle]",
                         "holds a mouse button, then runs a frame", true,
                         [this](const Words& words) { return button(words, true); }});
    console_.addCommand({"release", "release [left|right|middle]",
                         "lets a mouse button go, then runs a frame", true,
                         [this](const Words& words) { return button(words, false); }});
    console_.addCommand({"click", "click X Y [left|right|middle]",
                         "moves there, presses and releases (three frames)", true,
                         bind(&ScreenInput::click)});
    console_.addCommand({"drag", "drag X1 Y1 X2 Y2 [STEPS from 1 to 1000]",
                         "presses at one point, moves to the other, releases", true,
                         bind(&ScreenInput::drag)});
    console_.addCommand({"ctrl", "ctrl down|up",
                         "holds or lets go of the Ctrl key, then runs a frame", true,
                         bind(&ScreenInput::ctrl)});
    console_.addCommand({"type", "type TEXT (quote text with blanks)",
                         "types the text into the focused field, then runs a frame", true,
                         bind(&ScreenInput::type)});
    console_.addCommand({"key", fmt::format("key {}", keyList()),
                         "presses and releases a key (two frames)", true, bind(&ScreenInput::key)});
    console_.addCommand({"input",
                         "input mouse X Y|mouse away|button left|right|middle down|up|wheel "
                         "LINES|key NAME down|up|ctrl|shift|alt down|up|text TEXT",
                         "changes one thing of the mouse or keyboard for the next frame, and runs "
                         "no frame (what a recording of a window holds)",
                         false, bind(&ScreenInput::input)});
}

} // namespace Tessary::Host
