// What a person does with a mouse and a keyboard, as host frames: each press,
// release and move in a frame of its own, so that Dear ImGui sees a press and
// its release apart. The console's input commands and the tests' page driver
// both drive a screen through these.
#pragma once

#include <string_view>

#include "tessary_sim/result.h"

namespace Tessary::Host {

// A screen's input and its frames.
class InputTarget {
public:
    virtual ~InputTarget() = default;
    virtual void setMouse(float x, float y) = 0;
    virtual void setMouseButton(int button, bool down) = 0;
    virtual void setCtrl(bool down) = 0;
    virtual void addText(std::string_view utf8) = 0;
    // `key` is a Dear ImGui key (ImGuiKey_Tab...).
    virtual void setKey(int key, bool down) = 0;
    // One frame with the input as it stands.
    virtual Status runFrame() = 0;
};

// Each gesture returns the status of the first frame that failed, and runs
// no frame after it.
namespace Gestures {
Status moveTo(InputTarget& target, float x, float y);
Status button(InputTarget& target, int button, bool down);
// Moves there, presses and releases: three frames.
Status click(InputTarget& target, float x, float y, int button = 0);
// Presses at one point, moves there in `steps` frames, releases.
Status drag(InputTarget& target, float fromX, float fromY, float toX, float toY, int steps = 4);
Status ctrl(InputTarget& target, bool down);
Status type(InputTarget& target, std::string_view utf8);
// Presses and releases: two frames.
Status key(InputTarget& target, int key);
} // namespace Gestures

} // namespace Tessary::Host
