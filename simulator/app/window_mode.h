// A real window: the game view, the settings screen, the console as a Dear
// ImGui window, and the keyboard driving the first car.
#pragma once

#include <string>

namespace Tessary::Host {
class Host;

class SessionRecord;
class EventSink;

struct WindowOptions {
    int width = 1280;
    int height = 720;
    std::string script;              // console lines run once the window is up
    bool watch = false;              // reload the plugin when its library is replaced
    SessionRecord* record = nullptr; // records the session's frames and input
    EventSink* events = nullptr;     // gets the session's whole trace too
};

// Runs until the window is closed or `quit`. Returns the exit status.
int runWindow(Host& host, const WindowOptions& options);
} // namespace Tessary::Host
