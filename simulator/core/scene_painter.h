// Paints the game view: a plain arena with the first car, and the frame's
// canvas replayed in the host's font.
#pragma once

struct ImDrawList;

namespace Tessary::Host {

class Canvas;
class Game;
struct Car;

// How the first car moves through a jump, followed frame by frame from the
// game's time and the car's flags: when it left the ground, and when it used
// its flip (the flip gone within the flip window, not at its end).
class CarMotion {
public:
    static constexpr float kRiseSeconds = 0.6f; // to the top of the arc
    static constexpr float kFallSeconds = 1.4f; // from the top back to the ground
    static constexpr float kFlipSeconds = 0.6f; // one whole turn
    static constexpr float kFlipWindow = 1.5f;

    void follow(const Car* car, float now) noexcept;

    // Height above the ground as a share of the highest point (0 to 1); the
    // car still in the air after the arc hangs just above the ground.
    float lift(float now) const noexcept;
    // The car's turn in radians: one whole turn after it used its flip.
    float turn(float now) const noexcept;

private:
    bool airborne_ = false;
    bool hadFlip_ = true;
    float jumpAt_ = 0.0f;
    bool flipped_ = false;
    float flipAt_ = 0.0f;
};

// The game view, and the canvas over it unless `withCanvas` is false.
void paintScene(ImDrawList& list, const Game& game, const Canvas& canvas, const CarMotion& motion,
                bool withCanvas = true);
// The canvas alone, to paint it above other windows.
void paintCanvas(ImDrawList& list, const Canvas& canvas);

} // namespace Tessary::Host
