// Where the host reports what happens: one trace line per event, first word
// the kind (console, cvar, command, toast, frame, canvas), and the sinks that
// take those lines.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace Tessary::Host {

// Receives the host's events as trace lines.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void line(std::string_view text) = 0;
};

// The host's one stream of events. Every part of the host that reports an
// event writes it here; the sink behind it is the program's to choose.
class Trace {
public:
    void setSink(EventSink* sink) noexcept { sink_ = sink; }
    EventSink* sink() const noexcept { return sink_; }
    // Whether anyone reads the events: the hot paths format nothing otherwise.
    bool on() const noexcept { return sink_ != nullptr; }

    // One event line, as it stands.
    void event(std::string_view line) {
        ++events_;
        if (sink_ != nullptr) {
            sink_->line(line);
        }
    }
    // How many events were written so far.
    std::uint64_t events() const noexcept { return events_; }
    // A console line, "console TEXT", its line feeds written \n: one event,
    // one line.
    void log(std::string_view text);

    // While one lives, nothing reaches the sink, and the last console line is
    // kept instead: what a check that must leave no trace has to report.
    class Muted {
    public:
        explicit Muted(Trace& trace) : trace_(trace), sink_(trace.sink_), outer_(trace.muted_) {
            trace_.sink_ = nullptr;
            trace_.muted_ = this;
        }
        ~Muted() {
            trace_.sink_ = sink_;
            trace_.muted_ = outer_;
        }
        Muted(const Muted&) = delete;
        Muted& operator=(const Muted&) = delete;

        // The last console line written while muted; `clear` forgets it.
        const std::string& lastLine() const noexcept { return last_; }
        void clear() { last_.clear(); }

    private:
        friend class Trace;
        Trace& trace_;
        EventSink* sink_;
        Muted* outer_;
        std::string last_;
    };

private:
    EventSink* sink_ = nullptr;
    Muted* muted_ = nullptr;
    std::uint64_t events_ = 0;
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

// Trace lines written to a stream, one a line.
class StreamSink : public EventSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}
    void line(std::string_view text) override { out_ << text << '\n'; }

private:
    std::ostream& out_;
};

} // namespace Tessary::Host
