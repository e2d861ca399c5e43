// The record of how a run ended.
#include "tessary_sim/run_verdict.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>

#include "tessary_sim/platform.h"

namespace Tessary::Host {

namespace {

constexpr std::string_view kKindNames[] = {"passed",      "crashed", "hung",  "faulted",
                                           "over-budget", "failed",  "exited"};

// How telling a kind is: a later note of a kind as telling or more replaces
// the one kept.
int weight(VerdictKind kind) {
    switch (kind) {
    case VerdictKind::Crashed:
    case VerdictKind::Hung:
    case VerdictKind::Exited:
        return 3;
    case VerdictKind::OverBudget:
    case VerdictKind::Faulted:
        return 2;
    case VerdictKind::Failed:
        return 1;
    case VerdictKind::Passed:
        break;
    }
    return 0;
}

// Text into a buffer of fixed size, escaped as a record's field is: a
// backslash and the line breaks written out, so each field is one line.
class RecordText {
public:
    void raw(std::string_view text) noexcept {
        for (const char c : text) {
            put(c);
        }
    }
    void field(std::string_view name, std::string_view value) noexcept {
        raw(name);
        put(' ');
        for (const char c : value) {
            if (c == '\\') {
                raw("\\\\");
            } else if (c == '\n') {
                raw("\\n");
            } else if (c == '\r') {
                raw("\\r");
            } else {
                put(c);
            }
        }
        put('\n');
    }
    void number(std::string_view name, int value) noexcept {
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        field(name, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    }
    std::string_view text() const noexcept { return {bytes_, size_}; }

private:
    void put(char c) noexcept {
        if (size_ < sizeof bytes_) {
            bytes_[size_++] = c;
        }
    }
    char bytes_[4096];
    std::size_t size_ = 0;
};

void writeRecord(RecordText& out, VerdictKind kind, std::string_view plugin,
                 std::string_view callback, std::string_view signal, int status,
                 std::string_view message) noexcept {
    // The short fields first: a record cut at its buffer's end loses the end
    // of a long message, never the status or the kind.
    out.field("kind", verdictKindName(kind));
    out.number("status", status);
    out.field("signal", signal);
    out.field("callback", callback);
    out.field("plugin", plugin);
    out.field("message", message);
}

std::string unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
            text += value[i] == 'n' ? '\n' : value[i] == 'r' ? '\r' : value[i];
        } else {
            text += value[i];
        }
    }
    return text;
}

// The process's record: its file and what was noted for it.
struct Record {
    std::mutex mutex; // notes come from the host's thread; guards `noted`
    RunVerdict noted;
    std::unique_ptr<Platform::OutputFile> file;
    std::atomic<bool> written{false};
};

// Made in storage of its own as the library starts, never at a first use,
// which may come in a crash's handler that must not allocate; and never on
// the heap, which a copy of this library loaded and closed again (a test
// that loads it as a plugin) would leave behind. Never destroyed: a crash
// at the process's end may still write it.
alignas(Record) unsigned char recordStorage[sizeof(Record)];
Record* const theRecord = new (recordStorage) Record();

Record& record() {
    return *theRecord;
}

} // namespace

std::string_view verdictKindName(VerdictKind kind) noexcept {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::string verdictText(const RunVerdict& verdict) {
    RecordText out;
    writeRecord(out, verdict.kind, verdict.plugin, verdict.callback, verdict.signal, verdict.status,
                verdict.message);
    return std::string(out.text());
}

Result<RunVerdict> parseVerdict(std::string_view text) {
    RunVerdict verdict;
    bool kind = false;
    bool status = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            return fail("a verdict's line without a value");
        }
        const std::string_view name = line.substr(0, blank);
        const std::string value = unescaped(line.substr(blank + 1));
        if (name == "kind") {
            kind = true;
            bool known = false;
            for (std::size_t k = 0; k < std::size(kKindNames); ++k) {
                if (value == kKindNames[k]) {
                    verdict.kind = static_cast<VerdictKind>(k);
                    known = true;
                }
            }
            if (!known) {
                return fail("a verdict of no known kind: " + value);
            }
        } else if (name == "plugin") {
            verdict.plugin = value;
        } else if (name == "callback") {
            verdict.callback = value;
        } else if (name == "signal") {
            verdict.signal = value;
        } else if (name == "status") {
            status = true;
            const auto read =
                std::from_chars(value.data(), value.data() + value.size(), verdict.status);
            if (read.ec != std::errc() || read.ptr != value.data() + value.size()) {
                return fail("a verdict's status that is no number: " + value);
            }
        } else if (name == "message") {
            verdict.message = value;
        }
    }
    // A record cut at its buffer's end (a plugin's name or message of
    // kilobytes) keeps what came before; without its kind and status it is
    // none.
    if (!kind || !status) {
        return fail("a verdict cut short");
    }
    return verdict;
}

namespace Verdict {

Status open(const std::filesystem::path& path) {
    Result<Platform::OutputFile> file = Platform::OutputFile::create(path);
    if (!file) {
        return fail(file.error());
    }
    // A verdict of its own for the run the file is opened for: what an
    // earlier run of the process noted or wrote is not this one's.
    Record& kept = record();
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        kept.noted = RunVerdict{};
    }
    kept.file = std::make_unique<Platform::OutputFile>(std::move(file).value());
    kept.written.store(false);
    return {};
}

void close() noexcept {
    record().file.reset();
}

void note(VerdictKind kind, std::string message, std::string plugin, std::string callback) {
    Record& kept = record();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (weight(kind) < weight(kept.noted.kind)) {
        return;
    }
    kept.noted.kind = kind;
    kept.noted.message = std::move(message);
    kept.noted.plugin = std::move(plugin);
    kept.noted.callback = std::move(callback);
}

void say(VerdictKind kind, const std::string& message, std::string plugin, std::string callback) {
    std::cerr << "tessary-sim: " << message << "\n";
    note(kind, message, std::move(plugin), std::move(callback));
}

void finish(int status) noexcept {
    Record& kept = record();
    if (!kept.file || kept.written.exchange(true)) {
        return;
    }
    RecordText out;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        const RunVerdict& noted = kept.noted;
        // A run that failed with nothing said of it still failed.
        const VerdictKind kind = status == 0                         ? VerdictKind::Passed
                                 : noted.kind == VerdictKind::Passed ? VerdictKind::Failed
                                                                     : noted.kind;
        writeRecord(out, kind, noted.plugin, noted.callback, noted.signal, status,
                    status == 0 ? std::string_view() : std::string_view(noted.message));
    }
    kept.file->writeNow(out.text());
}

void finishNow(VerdictKind kind, std::string_view plugin, std::string_view callback,
               std::string_view signal, int status, std::string_view message) noexcept {
    Record& kept = record();
    if (!kept.file || kept.written.exchange(true)) {
        return;
    }
    RecordText out;
    writeRecord(out, kind, plugin, callback, signal, status, message);
    kept.file->writeNow(out.text());
}

} // namespace Verdict

} // namespace Tessary::Host
