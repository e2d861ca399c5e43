// The screen's console commands: the page shown or hidden, the pointer and
// the keys driven, what the page shows listed.
#include <string>

#include <fmt/format.h>

#include "tessary_sim/commands.h"
#include "tessary_sim/screen_input.h"

namespace Tessary::Host {

namespace {

// The keys the `key` command names, as its usage lists them.
std::string keyList() {
    // Joins the names with a bar between them, so two names `A` and `B` give `A|B`. The order is
    // the one in which `ScreenInput::keyNames()` yields its pairs; the key half of each pair is
    // not used here.
    std::string list;
    for (const auto& [name, key] : ScreenInput::keyNames()) {
        list += (list.empty() ? "" : "|") + name;
    }
    return list;
}

} // namespace

void ScreenInput::addCommands() {
    addPointerCommands();
    addKeyCommands();
}

// Each `run` callable added here keeps the raw `this`, so it calls back into this very object. The
// object has to stay alive and at its address for as long as the commands can be run.
void ScreenInput::addPointerCommands() {
    // Turns a pointer to a handler into a callable that takes only the words. The inner lambda
    // copies `handler`, so it stays valid after `bind` itself has gone out of scope.
    const auto bind = [this](Status (ScreenInput::*handler)(const Words&)) {
        return [this, handler](const Words& words) { return (this->*handler)(words); };
    };
    // Fields left out keep their defaults, here `runsFrames` and `movesInput`; the ones given must
    // stand in the order the struct declares them. The argument bounds let `open PLUGIN` through
    // with two words, but they can't tell it from `close PLUGIN`: that is up to the handler.
    commands_.add({.name = "settings",
                   .usage = "settings open [PLUGIN]|close|reset",
                   .help = "shows or hides the plugin settings screen, on a plugin's page; "
                           "reset shows it anew, with what Dear ImGui kept of it (headers and "
                           "trees opened, tabs chosen, popups, scrolling, focus) forgotten",
                   .arguments = {1, 2},
                   .run = bind(&ScreenInput::settings)});
    // Runs frames but leaves `movesInput` at its default, since it lists texts and drives neither
    // pointer nor keys.
    commands_.add({.name = "labels",
                   .usage = "labels",
                   .help = "prints the texts the settings screen shows, each a console line "
                           "`label \"TEXT\"`, in reading order: the labels `click` finds",
                   .arguments = {0, 0},
                   .runsFrames = true,
                   .run = bind(&ScreenInput::labels)});
    commands_.add({.name = "mouse",
                   .usage = "mouse X Y",
                   .help = "moves the pointer, then runs a frame",
                   .arguments = {2, 2},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::mouse)});
    // `press` and `release` share `button`, which takes a second argument, true for down and false
    // for up. `bind` passes only the words, hence the lambdas written out here.
    commands_.add({.name = "press",
                   .usage = "press [left|right|middle]",
                   .help = "holds a mouse button, then runs a frame",
                   .arguments = {0, 1},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = [this](const Words& words) { return button(words, true); }});
    commands_.add({.name = "release",
                   .usage = "release [left|right|middle]",
                   .help = "lets a mouse button go, then runs a frame",
                   .arguments = {0, 1},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = [this](const Words& words) { return button(words, false); }});
    // One word is the shortest form, a LABEL alone; three are the longest, as in `click 10 20
    // right` or `click LABEL 2 right`. Two words may be X Y, or a LABEL with its N or a button, so
    // the count alone doesn't settle the form.
    commands_.add({.name = "click",
                   .usage = "click X Y|LABEL [N] [left|right|middle]",
                   .help = "moves there (or to the item of the settings screen labelled LABEL, "
                           "the Nth of that label), presses and releases (three frames)",
                   .arguments = {1, 3},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::click)});
    commands_.add({.name = "hover",
                   .usage = "hover LABEL [N]",
                   .help = "moves the pointer onto the item of the settings screen labelled "
                           "LABEL, then runs a frame",
                   .arguments = {1, 2},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::hover)});
    // Three words are LABEL DX DY and five are the two points with STEPS. Four fit both `X1 Y1 X2
    // Y2` and `LABEL DX DY N`, so the handler has to tell these apart by the words themselves.
    commands_.add({.name = "drag",
                   .usage = "drag X1 Y1 X2 Y2 [STEPS from 1 to 1000]|LABEL DX DY [N]",
                   .help = "presses at one point (or on the item labelled LABEL), moves to the "
                           "other (or by DX DY), releases",
                   .arguments = {3, 5},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::drag)});
    commands_.add({.name = "set",
                   .usage = "set LABEL VALUE [N]",
                   .help = "sets the item of the settings screen labelled LABEL (a slider, a "
                           "drag, a field, a colour channel, a combo; the Nth of that label) "
                           "to VALUE exactly, at any screen size: Ctrl+click, the value typed "
                           "and Enter, or the combo's entry clicked",
                   .arguments = {2, 3},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::set)});
}

// Repeats the `bind` helper because the one in `addPointerCommands` is local to that function. The
// same rule on the object's lifetime holds for these callables.
void ScreenInput::addKeyCommands() {
    const auto bind = [this](Status (ScreenInput::*handler)(const Words&)) {
        return [this, handler](const Words& words) { return (this->*handler)(words); };
    };
    commands_.add({.name = "ctrl",
                   .usage = "ctrl down|up",
                   .help = "holds or lets go of the Ctrl key, then runs a frame",
                   .arguments = {1, 1},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::ctrl)});
    // Exactly one argument is taken, so a text with blanks must be quoted to arrive as a single
    // word.
    commands_.add({.name = "type",
                   .usage = "type TEXT (quote text with blanks)",
                   .help = "types the text into the focused field, then runs a frame",
                   .arguments = {1, 1},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::type)});
    // The usage is put together from the key table when the command is added, so a key added to
    // that table shows up here without an edit.
    commands_.add({.name = "key",
                   .usage = "key " + keyList(),
                   .help = "presses and releases a key (two frames)",
                   .arguments = {1, 1},
                   .runsFrames = true,
                   .movesInput = true,
                   .run = bind(&ScreenInput::key)});
    // The one command here that sets `movesInput` without `runsFrames`: the change waits for a
    // frame that something else runs. That lets several `input` lines add up before one frame. The
    // longest forms, such as `mouse X Y` or `button left down`, have three words.
    commands_.add({.name = "input",
                   .usage = "input mouse X Y|mouse away|button left|right|middle down|up|wheel "
                            "LINES|key NAME down|up|ctrl|shift|alt down|up|text TEXT",
                   .help = "changes one thing of the mouse or keyboard for the next frame, and "
                           "runs no frame (what a recording of a window holds)",
                   .arguments = {1, 3},
                   .movesInput = true,
                   .run = bind(&ScreenInput::input)});
}

} // namespace Tessary::Host
