// A recording of a session as a script in the console language: the lines the
// user ran, and from a window its frames with their time steps, the canvas
// size, the mouse and keyboard as Dear ImGui saw them and the car's flags as
// the jump key set them. `tessary-sim --trace FILE` replays it.
#pragma once

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/platform.h"
#include "tessary_sim/simulator.h"

struct ImGuiIO;

namespace Tessary::Host {

class SessionRecord {
public:
    // Opens FILE (replacing what it holds) and writes the session's start:
    // how to replay it, the canvas size and every variable's value.
    static Result<std::unique_ptr<SessionRecord>> open(const std::filesystem::path& file,
                                                       Simulator& host,
                                                       const std::vector<std::string>& plugins);
    ~SessionRecord();
    SessionRecord(const SessionRecord&) = delete;
    SessionRecord& operator=(const SessionRecord&) = delete;

    // A console line that ran.
    void line(std::string_view text);
    // The line the session ended in (a plugin crashed in it), written as it
    // is with what was gathered before, allocating nothing: the crash may
    // have happened inside the allocator.
    void crashLine(std::string_view text) noexcept;

    // A window's frame, in three steps: before it, the changes the window made
    // itself (canvas size, car flags); inside it, once the window's backend
    // has read the mouse and keyboard, what changed of them (`pointerOnHost`:
    // the pointer is over the host's screen, not one of the window's own
    // windows; `keysOnHost`: the keyboard goes to the host's screen); after
    // it, the frame with its time step.
    void beforeFrame();
    void input(const ImGuiIO& io, bool pointerOnHost, bool keysOnHost);
    // `failed`: the frame did not run whole; the replay tries it the same way.
    void frame(float dt, bool failed = false);

    // Success while everything was written; the first failure.
    const Status& status() const noexcept { return out_.status(); }
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    SessionRecord(std::filesystem::path file, Simulator& host, Platform::OutputFile out);
    void write(std::string_view text);
    void flush();

    std::filesystem::path file_;
    Simulator& host_;
    Platform::OutputFile out_;
    Vector2 canvas_;                   // the size a replay has now
    std::vector<std::string> pending_; // input of the frame running now
    // The input a replay has now.
    struct Point {
        float x;
        float y;
    };
    Point mouse_{-FLT_MAX, -FLT_MAX}; // where the pointer was last recorded
    bool buttons_[3] = {false, false, false};
    std::vector<bool> keys_;
    bool ctrl_ = false;
    bool shift_ = false;
    bool alt_ = false;
    bool resync_ = false;      // a line moved the input: all of it is written again
    bool pressOnHost_ = false; // a button held since it was pressed on the host's screen
    // The car's flags a replay has now, per car.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cars_;
};

} // namespace Tessary::Host
