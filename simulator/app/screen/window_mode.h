// A real window: the game view, the settings screen, the console as a Dear
// ImGui window, and the keyboard driving the first car.
#pragma once

namespace Tessary::Host {

class ScreenFeatures;
class Session;

// Runs until the window is closed, Esc or `quit`; the plugins are unloaded
// after it. Returns the exit status.
int runWindow(Session& session, ScreenFeatures& features);

} // namespace Tessary::Host
