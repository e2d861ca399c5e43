// The console commands that drive the screen's mouse and keyboard and open
// the settings screen: settings, mouse, press, release, click, drag, ctrl,
// type, key. Each of these input commands runs host frames of its own, so
// that a press and its release fall in different frames; `input` changes one
// thing of the input and runs none, for recordings of a real screen, whose
// frames run on their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tessary_sim/command_line.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class Console;
class FrameLoop;
class Screen;

class ScreenInput {
public:
    // The names `key` and `input key` take, and the Dear ImGui key of each.
    static const std::vector<std::pair<std::string, int>>& keyNames();

    // Registers the commands; they use this object while the console lives.
    ScreenInput(Console& console, Screen& screen, FrameLoop& frames);
    ScreenInput(const ScreenInput&) = delete;
    ScreenInput& operator=(const ScreenInput&) = delete;

private:
    void addCommands();
    Error usage(const Words& words) const;
    void frame();

    Status settings(const Words& words);
    Status mouse(const Words& words);
    Status button(const Words& words, bool down);
    Status click(const Words& words);
    Status drag(const Words& words);
    Status ctrl(const Words& words);
    Status type(const Words& words);
    Status key(const Words& words);
    Status input(const Words& words);

    Console& console_;
    Screen& screen_;
    FrameLoop& frames_;
};

} // namespace Tessary::Host
