// The first car driven by a jump key, as in the window: a press on the ground
// jumps; a press in the air within the flip window uses the flip; the flip goes
// when the window is over, and the car lands by itself and gets it back.
#pragma once

#include "tessary_sim/game.h"

namespace Tessary::Host {

class CarDriver {
public:
    static constexpr float kFlipWindow = 1.5f; // seconds after the jump
    static constexpr float kAirTime = 2.0f;    // seconds until the car lands

    // One frame at game time `now`, with whether the key went down since the
    // last frame.
    void update(Car& car, float now, bool jumpPressed) {
        if (jumpPressed) {
            if (car.jumped == 0) {
                car.jumped = 1;
                jumpAt_ = now;
            } else if (car.hasFlip != 0) {
                car.hasFlip = 0; // the flip is used
            }
        }
        if (car.jumped != 0 && now - jumpAt_ > kFlipWindow) {
            car.hasFlip = 0;
        }
        if (car.jumped != 0 && now - jumpAt_ > kAirTime) {
            car.jumped = 0;
            car.hasFlip = 1;
        }
    }

private:
    float jumpAt_ = 0.0f;
};

} // namespace Tessary::Host
