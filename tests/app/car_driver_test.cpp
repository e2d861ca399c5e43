// The keyboard-driven car of the window.
#include <vector>

#include <gtest/gtest.h>

#include "car_driver.h"

using Tessary::Host::Car;
using Tessary::Host::CarDriver;

TEST(CarDriver, JumpsUsesTheFlipAndLands) {
    struct Step {
        float time;
        bool press;
        std::uint32_t hasFlip;
        std::uint32_t jumped;
    };
    const std::vector<Step> steps{
        {0.0f, false, 1, 0}, // on the ground
        {1.0f, true, 1, 1},  // jump
        {1.5f, false, 1, 1}, // in the air, flip still there
        {2.0f, true, 0, 1},  // second press: the flip is used
        {2.2f, true, 0, 1},  // a third press does nothing
        {3.1f, false, 1, 0}, // landed: the flip is back
        {4.0f, true, 1, 1},  // another jump
        {5.6f, false, 0, 1}, // the flip window is over: the flip goes
        {6.1f, false, 1, 0}, // landed
    };
    Car car;
    CarDriver driver;
    for (const Step& step : steps) {
        driver.update(car, step.time, step.press);
        EXPECT_EQ(car.hasFlip, step.hasFlip) << "at " << step.time;
        EXPECT_EQ(car.jumped, step.jumped) << "at " << step.time;
    }
}
