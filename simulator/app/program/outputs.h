// Where the run's events go: standard output (every line, or at a console
// only what a person reads), the expected trace compared as it is written or
// kept to be stored anew, and the events file. Made before the host and gone
// after it, so that every line the host writes, the last plugin's unloading
// included, has somewhere to go.
#pragma once

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "expected_trace.h"
#include "options.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

class PluginGuard;

// Trace lines to standard output. Those written while a call into a plugin
// runs are kept until the call has ended and been timed, then written at
// once: the writes are the bench's work, never the plugin's time (a line at
// a time to a device that takes each write alone cost a plugin's call
// hundreds of µs under Wine).
class StandardOutput : public EventSink {
public:
    StandardOutput();
    void line(std::string_view text) override;
    // Lines are kept back while this guard's calls run.
    void keepDuringCalls(const PluginGuard* guard) noexcept { guard_ = guard; }
    // Writes what was kept back.
    void flush();
    // The same, allocating and locking nothing: the run is ending on a crash.
    void flushNow() noexcept;

private:
    const PluginGuard* guard_ = nullptr;
    std::string kept_;
};

class Outputs {
public:
    Outputs(const Options& options, Mode mode);
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // Reads the expected trace and creates the events file. The status the
    // run ends with when one cannot be, after its message.
    std::optional<int> open();

    // What the host writes its events to.
    EventSink& sink() noexcept { return *sink_; }
    // The events file's own sink; none without --events.
    EventSink* events() noexcept;
    // What a person at a console reads, for a window's log once it closed.
    EventSink& consoleSink() noexcept { return *afterWindow_; }
    // Where the run is, for the place an expected trace parts from this one.
    void setPosition(ExpectedTrace::Position position);

    // Flushes standard output; a trace that could not be written all (a full
    // disk) is said, and false.
    bool traceWritten();
    // The run's status, unless the trace is not the one expected (1) or could
    // not be stored anew.
    int checkExpected(int status);
    // The run's status, unless the events file could not be written in full.
    int finishEvents(int status);
    // Writes out what standard output and the events file hold, failures
    // unsaid: the run is ending on a crash.
    void flushNow() noexcept;
    // From now on, standard output keeps back what is written during this
    // guard's calls, and writes it after each.
    void deferDuringCalls(PluginGuard& guard) noexcept;

private:
    class FileSink;

    const Options& options_;
    Mode mode_;
    StandardOutput standardOutput_;
    ConsoleLines consoleLines_{standardOutput_};
    std::unique_ptr<ExpectedTrace> expected_;
    std::ostringstream updated_;
    StreamSink updatedSink_{updated_};
    std::unique_ptr<TeeSink> withUpdate_;
    std::optional<Platform::OutputFile> eventsFile_;
    std::unique_ptr<FileSink> events_;
    std::unique_ptr<TeeSink> withEvents_;
    std::unique_ptr<TeeSink> consoleAndEvents_;
    EventSink* sink_ = nullptr;
    EventSink* afterWindow_ = nullptr;
    std::vector<std::string> expectedLines_;
};

} // namespace Tessary::Host
