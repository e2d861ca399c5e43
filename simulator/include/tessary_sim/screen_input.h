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

#include <imgui.h>

#include "tessary_sim/command_line.h"
#include "tessary_sim/gestures.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class Commands;
class FrameLoop;
class Screen;

class ScreenInput : public InputTarget {
public:
    // The names `key` and `input key` take, and the Dear ImGui key of each.
    static const std::vector<std::pair<std::string, int>>& keyNames();

    ScreenInput(Commands& commands, Screen& screen, FrameLoop& frames)
        : commands_(commands), screen_(screen), frames_(frames) {}
    ScreenInput(const ScreenInput&) = delete;
    ScreenInput& operator=(const ScreenInput&) = delete;

    // Registers the commands; they use this object while the console lives.
    void addCommands();

    // The screen's input, and a host frame for each step of a gesture.
    void setMouse(float x, float y) override;
    void setMouseButton(int button, bool down) override;
    void setCtrl(bool down) override;
    void addText(std::string_view utf8) override;
    void setKey(int key, bool down) override;
    Status runFrame() override;

private:
    // The commands of the pointer and the page, and those of the keys.
    void addPointerCommands();
    void addKeyCommands();
    Error usage(const Words& words) const;

    Status settings(const Words& words);
    Status mouse(const Words& words);
    Status button(const Words& words, bool down);
    Status click(const Words& words);
    Status hover(const Words& words);
    Status labels(const Words& words);
    Status drag(const Words& words);
    Status set(const Words& words);
    // The point of the item labelled `label` on the settings screen (the
    // `ordinal`th of that label); a frame runs first when the last one did
    // not show the screen.
    Result<ImVec2> labelPoint(const std::string& command, const std::string& label, int ordinal);
    Status ctrl(const Words& words);
    Status type(const Words& words);
    Status key(const Words& words);
    Status input(const Words& words);

    Commands& commands_;
    Screen& screen_;
    FrameLoop& frames_;
};

} // namespace Tessary::Host
