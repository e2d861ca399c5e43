// Where the host reports what happens: one trace line per event.
#pragma once

#include <string_view>

namespace Tessary::Host {

// Receives the host's events as trace lines, their first word the kind:
// console, cvar, command, toast, frame, canvas.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void line(std::string_view text) = 0;
};

// Whether a trace line tells of a frame's drawing ("frame N" and the canvas
// calls), which a person at a console does not want to read every frame.
inline bool isFrameDetail(std::string_view line) {
    return line.substr(0, 7) == "canvas " || line.substr(0, 6) == "frame ";
}

// Passes on the lines a person reads at a console, leaving out frame details.
class ConsoleLines : public EventSink {
public:
    explicit ConsoleLines(EventSink& next) : next_(next) {}
    void line(std::string_view text) override {
        if (!isFrameDetail(text)) {
            next_.line(text);
        }
    }

private:
    EventSink& next_;
};

// Passes every line on to two sinks.
class TeeSink : public EventSink {
public:
    TeeSink(EventSink& first, EventSink& second) : first_(first), second_(second) {}
    void line(std::string_view text) override {
        first_.line(text);
        second_.line(text);
    }

private:
    EventSink& first_;
    EventSink& second_;
};

} // namespace Tessary::Host
