// A real window: the game view, the settings screen, the console as a Dear
// ImGui window, and the keyboard driving the first car.
#pragma once

#include <string>

namespace Tessary::Host {
class Host;

struct WindowOptions {
    int width = 1280;
    int height = 720;
    std::string script; // console lines run once the window is up
    bool watch = false; // reload the plugin when its library is replaced
};

// Runs until the window is closed or `quit`. Returns the exit status.
int runWindow(Host& host, const WindowOptions& options);
} // namespace Tessary::Host
