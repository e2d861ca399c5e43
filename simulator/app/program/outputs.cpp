// Where the run's events go.
#include "outputs.h"

#include <iostream>

#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/run_verdict.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

// Trace lines into a file of the run's, one a line.
class Outputs::FileSink : public EventSink {
public:
    explicit FileSink(Platform::OutputFile& file) : file_(file) {}
    void line(std::string_view text) override {
        // A failure is kept by the file and said when the run ends.
        ignoreFailure(file_.write(text), "kept by the file, said at the end");
        ignoreFailure(file_.write("\n"), "kept by the file, said at the end");
    }

private:
    Platform::OutputFile& file_;
};

StandardOutput::StandardOutput() {
    kept_.reserve(std::size_t{64} * 1024); // a frame's lines, most often
}

void StandardOutput::line(std::string_view text) {
    // A call that writes more than a MiB (a plugin logging without end) has
    // it written as it goes, in its own time: what is kept stays bounded, and
    // a reader that limits a run's output sees it grow.
    constexpr std::size_t kMostKept = std::size_t{1} << 20U;
    if (guard_ != nullptr && guard_->inCall() && kept_.size() < kMostKept) {
        kept_.append(text);
        kept_ += '\n';
        return;
    }
    flush();
    std::cout << text << '\n';
}

void StandardOutput::flush() {
    if (!kept_.empty()) {
        std::cout.write(kept_.data(), static_cast<std::streamsize>(kept_.size()));
        kept_.clear();
    }
}

void StandardOutput::flushNow() noexcept {
    // What the stream holds was written first.
    Platform::flushStandardOutputNow();
    Platform::writeOutputNow(kept_);
    kept_.clear();
}

void Outputs::deferDuringCalls(PluginGuard& guard) noexcept {
    standardOutput_.keepDuringCalls(&guard);
    guard.setAfterCalls(
        [](void* output) noexcept {
            try {
                static_cast<StandardOutput*>(output)->flush();
            } catch (...) {
                // The stream keeps its failure: said as the run ends.
            }
        },
        &standardOutput_);
}

Outputs::Outputs(const Options& options, Mode mode) : options_(options), mode_(mode) {}

Outputs::~Outputs() = default;

EventSink* Outputs::events() noexcept {
    return events_.get();
}

std::optional<int> Outputs::open() {
    sink_ = mode_ == Mode::Console ? static_cast<EventSink*>(&consoleLines_) : &standardOutput_;
    afterWindow_ = &consoleLines_;
    // The trace compared with a stored one, or kept to store it anew.
    if (options_.expect && options_.expectUpdate) {
        withUpdate_ = std::make_unique<TeeSink>(standardOutput_, updatedSink_);
        sink_ = withUpdate_.get();
    } else if (options_.expect) {
        Result<std::vector<std::string>> lines = ExpectedTrace::read(*options_.expect);
        if (!lines) {
            std::cerr << "tessary-sim: " << lines.error() << "\n";
            return kExitUsage;
        }
        expected_ = std::make_unique<ExpectedTrace>(standardOutput_, std::move(lines).value());
        sink_ = expected_.get();
    }
    // The session's whole trace in a file as well, whatever the terminal shows.
    if (options_.events) {
        Result<Platform::OutputFile> file = Platform::OutputFile::create(*options_.events);
        if (!file) {
            std::cerr << "tessary-sim: " << file.error() << "\n";
            return kExitFailed;
        }
        eventsFile_.emplace(std::move(file).value());
        events_ = std::make_unique<FileSink>(*eventsFile_);
        withEvents_ = std::make_unique<TeeSink>(*sink_, *events_);
        consoleAndEvents_ = std::make_unique<TeeSink>(consoleLines_, *events_);
        sink_ = withEvents_.get();
        afterWindow_ = consoleAndEvents_.get();
    }
    return std::nullopt;
}

void Outputs::setPosition(ExpectedTrace::Position position) {
    if (expected_) {
        expected_->setPosition(std::move(position));
    }
}

bool Outputs::traceWritten() {
    standardOutput_.flush();
    std::cout.flush();
    if (std::cout.good()) {
        return true;
    }
    Verdict::say(VerdictKind::Failed, "cannot write the trace to standard output");
    return false;
}

int Outputs::checkExpected(int status) {
    if (options_.expect && options_.expectUpdate) {
        // A run that stopped (a line it could not run, a value refused under
        // --strict, a plugin's fault) did not run the script: its trace is
        // no one's to compare with, and the stored one stays.
        if (status != 0) {
            std::cerr << "tessary-sim: --expect-update: " << utf8(*options_.expect)
                      << " left as it was: the run stopped with status " << status << "\n";
            return status;
        }
        if (Status written = writeFileAtomically(*options_.expect, updated_.str()); !written) {
            Verdict::say(VerdictKind::Failed, written.error());
            return kExitFailed;
        }
        std::cerr << "tessary-sim: wrote " << utf8(*options_.expect) << "\n";
        return status;
    }
    if (expected_) {
        if (Status same = expected_->compare(utf8(*options_.expect)); !same) {
            Verdict::say(VerdictKind::Failed, same.error());
            return kExitFailed;
        }
    }
    return status;
}

void Outputs::flushNow() noexcept {
    // Standard output's buffer is the C library's (the streams are synced
    // with it): written without its lock, which the faulting thread or
    // another may hold; then what a call running now wrote.
    standardOutput_.flushNow();
    if (eventsFile_) {
        eventsFile_->writeNow({}); // allocates nothing, whatever the crash left locked
    }
}

int Outputs::finishEvents(int status) {
    if (eventsFile_) {
        if (Status flushed = eventsFile_->flush(); !flushed) {
            Verdict::say(VerdictKind::Failed, flushed.error());
            return kExitFailed;
        }
    }
    return status;
}

} // namespace Tessary::Host
