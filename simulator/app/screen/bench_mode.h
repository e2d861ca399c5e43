// Whole frames of the game view rendered as fast as they can be, with the
// plugins' drawables and without: what the drawables cost a rendered frame.
#pragma once

namespace Tessary::Render {
class SoftwareRenderer;
}

namespace Tessary::Host {

class Session;

// Runs the rounds, prints the median rates and unloads the plugins; the exit
// status.
int runFrameBench(Session& session, Render::SoftwareRenderer& renderer);

} // namespace Tessary::Host
