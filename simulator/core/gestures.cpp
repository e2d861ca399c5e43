// Gestures as host frames.
#include "tessary_sim/gestures.h"

namespace Tessary::Host::Gestures {

// Turns a user's gesture into input changes with a host frame after each, so the target sees every
// state on its own. The steps pass the first failed frame's status back. `click`, `drag` and `key`
// let go of what they hold before they return a failure, so no later gesture starts with it still
// down.
Status moveTo(InputTarget& target, float x, float y) {
    target.setMouse(x, y);
    return target.runFrame();
}

Status button(InputTarget& target, int which, bool down) {
    target.setMouseButton(which, down);
    return target.runFrame();
}

Status click(InputTarget& target, float x, float y, int which) {
    if (Status moved = moveTo(target, x, y); !moved) {
        return moved;
    }
    if (Status pressed = button(target, which, true); !pressed) {
        target.setMouseButton(which, false); // nothing stays held after a failure
        return pressed;
    }
    // The button is up before this frame runs, so a failure here needs no clean-up.
    return button(target, which, false);
}

Status drag(InputTarget& target, float fromX, float fromY, float toX, float toY, int steps) {
    if (Status moved = moveTo(target, fromX, fromY); !moved) {
        return moved;
    }
    if (Status pressed = button(target, 0, true); !pressed) {
        target.setMouseButton(0, false);
        return pressed;
    }
    for (int i = 1; i <= steps; ++i) {
        // Starts at 1/steps, as the pointer already rests on the start: 4 steps from 0 to 100 stop
        // at 25, 50, 75 and 100. With steps of 0 or less the loop is skipped, so nothing is
        // divided by zero.
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        if (Status moved = moveTo(target, fromX + (toX - fromX) * t, fromY + (toY - fromY) * t);
            !moved) {
            target.setMouseButton(0, false);
            return moved;
        }
    }
    return button(target, 0, false);
}

Status ctrl(InputTarget& target, bool down) {
    target.setCtrl(down);
    return target.runFrame();
}

Status type(InputTarget& target, std::string_view utf8) {
    target.addText(utf8);
    return target.runFrame();
}

Status key(InputTarget& target, int which) {
    target.setKey(which, true);
    if (Status pressed = target.runFrame(); !pressed) {
        target.setKey(which, false);
        return pressed;
    }
    target.setKey(which, false);
    return target.runFrame();
}

} // namespace Tessary::Host::Gestures
