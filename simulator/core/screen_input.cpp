// The text commands that drive the screen's mouse and keyboard.
#include "tessary_sim/screen_input.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "page_labels.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Key words as `key` and `input key` take them, matched exactly and in lower case. The values are
// Dear ImGui's key indexes, not keyboard codes: Screen::setKey turns one into a slot of KeysDown
// through the context's KeyMap.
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

// A mouse button by name: left, right or middle.
std::optional<int> mouseButton(const std::string& name) {
    // The numbers are Dear ImGui's button order, right before middle, and index io.MouseDown in
    // Screen::setMouseButton.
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

// Takes finite numbers only, so no infinity or NaN reaches the mouse position. `click` and `drag`
// also use it to tell a point from a label: text that gives nullopt here is looked up as a label.
std::optional<float> coordinate(const std::string& text) {
    const auto parsed = parseFloat(text);
    if (!parsed || !std::isfinite(*parsed)) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

// Copied from the map at the first call, sorted by name, and kept until the process ends, so a
// caller may hold on to the reference.
const std::vector<std::pair<std::string, int>>& ScreenInput::keyNames() {
    static const std::vector<std::pair<std::string, int>> names(kKeyNames.begin(), kKeyNames.end());
    return names;
}

// The result of the lookup is used unchecked, so words[0] must be the name of a command that
// `commands_` holds.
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

// Takes `open`, `open NAME`, `close` and `reset`. words[1] is read before any size is checked, so
// the caller must pass at least two words.
Status ScreenInput::settings(const Words& words) {
    const bool open = words[1] == "open";
    if (words.size() == 2 && words[1] == "reset") {
        if (!screen_.resettable()) {
            return fail("settings reset: not while a window shows the screen (its Dear ImGui "
                        "state is the window's)");
        }
        // Screen::reset drops the Dear ImGui context and also closes the settings, so they are
        // opened again after it. The other order would leave them closed.
        screen_.reset();
        screen_.setSettingsOpen(true);
        return {};
    }
    // A third word goes with `open` alone: `settings open NAME` passes, while `settings close
    // NAME` gets the usage error.
    if (!(words.size() == 2 && (open || words[1] == "close")) && !(words.size() == 3 && open)) {
        return usage(words);
    }
    // The page is chosen before the screen's open state changes, so an unknown name fails with the
    // settings left as they were.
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
    // Without a word for the button it is the left one, 0.
    const auto which = words.size() == 1 ? std::optional<int>(0) : mouseButton(words[1]);
    if (!which) {
        return usage(words);
    }
    return Gestures::button(*this, *which, down);
}

// Finds where a label of the settings windows is drawn, for the commands that aim by label. It may
// run up to two frames on the way: one if the settings are open but not yet painted, one more if
// the label is not found at first. A caller must therefore expect the screen to have moved on,
// even when this fails.
Result<ImVec2> ScreenInput::labelPoint(const std::string& command, const std::string& label,
                                       int ordinal) {
    // An empty list has several causes: settings closed, no page loaded, or a last frame that was
    // not painted. The open flag sorts out the first; the frame run below sorts out the last.
    if (screen_.settingsWindows().empty()) {
        if (!screen_.settingsOpen()) {
            return fail(fmt::format("{} \"{}\": the settings screen is closed ('settings open' "
                                    "shows it)",
                                    command, label));
        }
        // Opened since the last frame: one runs, and shows it.
        if (Status ran = frames_.run(1); !ran) {
            return fail(ran.error());
        }
    }
    const std::vector<std::string> windows = screen_.settingsWindows();
    // The settings are open and a frame has run, so what is left is that no page exists to show.
    if (windows.empty()) {
        return fail(fmt::format("{} \"{}\": no loaded plugin has a settings page", command, label));
    }
    ImGuiContext& context = *screen_.context();
    Result<LabelTarget> found = findLabel(context, *screen_.drawData(), windows, label, ordinal);
    if (!found) {
        // A page or a popup a click chose shows from the next frame on.
        if (Status ran = frames_.run(1); !ran) {
            return fail(ran.error());
        }
        // The window names are asked for again, not reused: a click in the chooser picks its page
        // after the current one has run, so the new page's window only appears with this frame.
        found = findLabel(context, *screen_.drawData(), screen_.settingsWindows(), label, ordinal);
    }
    if (!found) {
        // What the screen does show, for the next try.
        constexpr std::size_t kShown = 12;
        std::string shown;
        const std::vector<std::string> texts =
            visibleTexts(context, *screen_.drawData(), screen_.settingsWindows());
        // Lists at most kShown texts and counts the rest: with 15 texts it shows 12 and " and 3
        // more".
        for (std::size_t i = 0; i < texts.size() && i < kShown; ++i) {
            shown += fmt::format("{}{}", i == 0 ? "" : ", ", quote(texts[i]));
        }
        if (texts.size() > kShown) {
            shown += fmt::format(" and {} more", texts.size() - kShown);
        }
        return fail(fmt::format("{}: {} (it shows {})", command, found.error(),
                                shown.empty() ? "no text" : shown));
    }
    return found->point;
}

namespace {

// The optional ordinal and mouse button after a label: [N] [left|right|middle].
struct LabelExtras {
    int ordinal = 1;
    int button = 0;
};

// Reads the words from index `from` on; each part is optional, but the order is fixed and every
// word must be used up. `click Save 2 right` gives ordinal 2 and button 1. In `click Save 0` the 0
// is no ordinal, is then tried as a button and gives nullopt. A command too short to reach `from`
// also gives nullopt, which `hover` and `set` rely on before they read their label and value.
std::optional<LabelExtras> labelExtras(const Words& words, std::size_t from, bool buttons) {
    LabelExtras extras;
    std::size_t at = from;
    if (at < words.size()) {
        if (const auto ordinal = parseInt(words[at]); ordinal && *ordinal >= 1) {
            extras.ordinal = *ordinal;
            ++at;
        }
    }
    if (buttons && at < words.size()) {
        const auto which = mouseButton(words[at]);
        if (!which) {
            return std::nullopt;
        }
        extras.button = *which;
        ++at;
    }
    return at == words.size() ? std::optional<LabelExtras>(extras) : std::nullopt;
}

} // namespace

// Two numbers mean a point, all else a label: `click 100` looks for the label "100", but `click 5
// 2` goes to the point (5, 2), not to the second "5".
Status ScreenInput::click(const Words& words) {
    const auto x = coordinate(words[1]);
    const auto y = words.size() > 2 ? coordinate(words[2]) : std::nullopt;
    if (!x || !y) {
        // click LABEL [N] [left|right|middle]
        const auto extras = labelExtras(words, 2, true);
        if (!extras) {
            return usage(words);
        }
        Result<ImVec2> point = labelPoint("click", words[1], extras->ordinal);
        if (!point) {
            return fail(point.error());
        }
        return Gestures::click(*this, point->x, point->y, extras->button);
    }
    const auto which = words.size() == 4 ? mouseButton(words[3]) : std::optional<int>(0);
    if (!which) {
        return usage(words);
    }
    // Move, press and release are separate steps here, unlike the label form, because the item
    // under the mouse has to be read between press and release; the release may already close or
    // change it.
    if (Status moved = Gestures::moveTo(*this, *x, *y); !moved) {
        return moved;
    }
    if (Status pressed = Gestures::button(*this, *which, true); !pressed) {
        // The button is let go directly, with no further frame, so a failed press does not leave
        // it held for later commands.
        setMouseButton(*which, false);
        return pressed;
    }
    // What the press landed on (a window that appeared with the move is
    // there by now).
    const bool hit = screen_.itemHovered();
    if (Status released = Gestures::button(*this, *which, false); !released) {
        return released;
    }
    // A click read off one screen's picture may miss on another size: said
    // aside, and a strict script stops there.
    if (!hit) {
        const std::string missed =
            fmt::format("click {} {} lands on no item of the screen", words[1], words[2]);
        // Checked only after the release, so a strict script that stops here leaves no button
        // down.
        if (commands_.strict()) {
            return fail(missed + " (--strict)");
        }
        commands_.warn(missed);
    }
    return {};
}

Status ScreenInput::hover(const Words& words) {
    const auto extras = labelExtras(words, 2, false);
    if (!extras) {
        return usage(words);
    }
    Result<ImVec2> point = labelPoint("hover", words[1], extras->ordinal);
    if (!point) {
        return fail(point.error());
    }
    return Gestures::moveTo(*this, point->x, point->y);
}

Status ScreenInput::labels(const Words&) {
    if (!screen_.settingsOpen()) {
        return fail("labels: the settings screen is closed ('settings open' shows it)");
    }
    // Without a painted page there is no context content to judge as settling, so this frame comes
    // before the loop below.
    if (screen_.settingsWindows().empty()) { // opened since the last frame
        if (Status ran = frames_.run(1); !ran) {
            return fail(ran.error());
        }
    }
    // What a click would find now: a popup or a tab's content that shows
    // from the next frame on is waited for, as a click waits for it.
    for (int settle = 0; settle < 2 && screenSettling(*screen_.context()); ++settle) {
        if (Status ran = frames_.run(1); !ran) {
            return fail(ran.error());
        }
    }
    for (const std::string& text :
         visibleTexts(*screen_.context(), *screen_.drawData(), screen_.settingsWindows())) {
        commands_.say("label " + quote(text));
    }
    return {};
}

// The first argument decides the form: a finite number means two points, anything else a label
// with an offset. `drag Size 40 0` starts at the label's point (x, y) and ends at (x + 40, y) in
// kSteps steps. A label that reads as a number cannot be dragged by name.
Status ScreenInput::drag(const Words& words) {
    constexpr int kMaxSteps = 1000;
    constexpr int kSteps = 4;
    if (!coordinate(words[1])) {
        // drag LABEL DX DY [N]
        const auto dx = coordinate(words[2]);
        const auto dy = words.size() > 3 ? coordinate(words[3]) : std::nullopt;
        const auto extras = labelExtras(words, 4, false);
        if (!dx || !dy || !extras) {
            return usage(words);
        }
        Result<ImVec2> point = labelPoint("drag", words[1], extras->ordinal);
        if (!point) {
            return fail(point.error());
        }
        return Gestures::drag(*this, point->x, point->y, point->x + *dx, point->y + *dy, kSteps);
    }
    // Must come before the loop, which reads words[1] to words[4].
    if (words.size() < 5) {
        return usage(words);
    }
    std::optional<float> p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = coordinate(words[static_cast<std::size_t>(i) + 1]);
    }
    // The step count is parsed as a float and cut to a whole number at the end, so 8.9 gives 8.
    // The range check comes before that cast and keeps it between 1 and kMaxSteps.
    const auto steps = words.size() == 6 ? coordinate(words[5]) : std::optional<float>(kSteps);
    if (!p[0] || !p[1] || !p[2] || !p[3] || !steps || *steps < 1 || *steps > kMaxSteps) {
        return usage(words);
    }
    return Gestures::drag(*this, *p[0], *p[1], *p[2], *p[3], static_cast<int>(*steps));
}

namespace {

// What a field being typed into holds now, in UTF-8.
std::string fieldText(const ImGuiInputTextState& state) {
    // No text buffer yet, so there is no data to convert.
    if (state.TextW.Size == 0) {
        return {};
    }
    // CurLenW counts wide characters. A character takes at most 4 bytes in UTF-8, and one more
    // byte holds the terminator: 3 characters get 13 bytes. The string is then cut to the bytes
    // really written.
    std::string text(static_cast<std::size_t>(state.CurLenW) * 4 + 1, '\0');
    const int written = ImTextStrToUtf8(text.data(), static_cast<int>(text.size()),
                                        state.TextW.Data, state.TextW.Data + state.CurLenW);
    text.resize(static_cast<std::size_t>(written));
    return text;
}

} // namespace

// Ctrl+clicks the label, then acts on what that opened: a text field is typed into, a list has its
// entry clicked, and anything else fails. The click has happened by then, so a failure does not
// mean the item was left untouched.
Status ScreenInput::set(const Words& words) {
    // set LABEL VALUE [N]
    const auto extras = labelExtras(words, 3, false);
    if (!extras) {
        return usage(words);
    }
    const std::string& label = words[1];
    const std::string& value = words[2];
    Result<ImVec2> point = labelPoint("set", label, extras->ordinal);
    if (!point) {
        return fail(point.error());
    }
    ImGuiContext& g = *screen_.context();
    // Tells a list this click opens from one that was open already: with 120 here, a popup opened
    // in frame 121 counts and one from frame 90 does not.
    const int frameBefore = g.FrameCount;
    // A Ctrl+click opens a slider's, a drag's or a colour channel's field
    // for a typed value, gives a field the keyboard and opens a combo's list,
    // whatever the screen's size: what is typed is the value, exactly.
    Status clicked = Gestures::ctrl(*this, true);
    if (clicked) {
        clicked = Gestures::click(*this, point->x, point->y);
    }
    // Ctrl is let go even when the click failed, or it would stay held for the commands that
    // follow. The click's error is the one reported if both fail.
    const Status released = Gestures::ctrl(*this, false);
    if (!clicked || !released) {
        return !clicked ? clicked : released;
    }
    // Dear ImGui keeps the state of the last edited field after it loses the keyboard, so the
    // state counts only if its ID is the active item's.
    if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) {
        // What the field held selected and typed over, then Enter.
        Status typed = Gestures::ctrl(*this, true);
        if (typed) {
            typed = Gestures::key(*this, ImGuiKey_A);
        }
        // Ctrl has to be up before the typing starts, since a Dear ImGui text field ignores typed
        // characters while Ctrl is held.
        const Status let = Gestures::ctrl(*this, false);
        if (typed && let) {
            typed = Gestures::type(*this, value);
        }
        if (!typed || !let) {
            return !typed ? typed : let;
        }
        // A field that refuses what is typed (read-only, a number's field
        // that filters letters, a buffer too short) holds something else:
        // Escape gives it back its value, and nothing was set.
        const std::string held = fieldText(g.InputTextState);
        // Compares text, not numbers, and does so before Enter, while the field still holds what
        // was typed: for "0.50" it must read "0.50", not "0.5".
        if (held != value) {
            if (Status escaped = Gestures::key(*this, ImGuiKey_Escape); !escaped) {
                return escaped;
            }
            return fail(fmt::format("set \"{}\": the field reads {} once {} is typed (it "
                                    "refuses what it cannot take); nothing was set",
                                    label, quote(held), quote(value)));
        }
        return Gestures::key(*this, ImGuiKey_Enter);
    }
    if (g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().OpenFrameCount > frameBefore &&
        g.OpenPopupStack.back().Window != nullptr) {
        // A list: the entry that reads the value, in the list alone.
        const std::vector<std::string> list{g.OpenPopupStack.back().Window->Name};
        // Looks in the list's window alone, so the same text elsewhere on the page, such as the
        // combo's current value, is not taken for the entry.
        Result<LabelTarget> entry = findLabel(g, *screen_.drawData(), list, value, 1);
        if (!entry) {
            // A second click on the combo closes its list, as a user would.
            if (Status closed = Gestures::click(*this, point->x, point->y); !closed) {
                return closed;
            }
            return fail(fmt::format("set \"{}\": its list has no {}", label, quote(value)));
        }
        return Gestures::click(*this, entry->point.x, entry->point.y);
    }
    return fail(fmt::format("set \"{}\": the item takes no value (a slider, a drag, a field, "
                            "a colour channel or a combo does); it was clicked",
                            label));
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

// Sets one piece of raw input on the screen and runs no frame, so several `input` commands can
// take effect in the same frame. A form that matches no branch, or has a bad word in it, falls
// through to the usage error at the end.
Status ScreenInput::input(const Words& words) {
    const std::string& what = words[1];
    const auto downOrUp = [&](const std::string& word) -> std::optional<bool> {
        if (word == "down" || word == "up") {
            return word == "down";
        }
        return std::nullopt;
    };
    if (what == "mouse" && words.size() == 3 && words[2] == "away") {
        // Dear ImGui reads -FLT_MAX as a mouse that is not there, so the next frame finds nothing
        // under it.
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
            // Adds up until a frame uses it: `input wheel 1` twice before a frame scrolls by 2
            // lines.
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

// Takes the key's name alone; `input key` is the form that sets it down or up separately.
Status ScreenInput::key(const Words& words) {
    const auto found = kKeyNames.find(words[1]);
    if (found == kKeyNames.end()) {
        return usage(words);
    }
    return Gestures::key(*this, found->second);
}

} // namespace Tessary::Host
