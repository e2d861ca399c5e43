// How a run ended, as a record for the program that started it. The record
// goes to a file that a hidden option names (--verdict-file), so a parent
// reads its child's verdict as data, never from the sentences on standard
// error, where a plugin may write anything, "tessary-sim: " included.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tessary_sim/result.h"

namespace Tessary::Host {

// What ended a run, from the most telling: a crash, a hang, a plugin's fault
// (it threw, or broke a rule of the contract), a budget passed, anything else
// that failed (a script that stopped, a trace that differs), or nothing; and
// a run that ended before the host ended it (a plugin's exit, a child that
// left no record).
enum class VerdictKind { Passed, Crashed, Hung, Faulted, OverBudget, Failed, Exited };

struct RunVerdict {
    VerdictKind kind = VerdictKind::Passed;
    std::string plugin;   // whose fault it was, when a plugin's
    std::string callback; // the call it was in ("drawable", "value-change handler NAME")
    std::string signal;   // a crash's signal ("SIGSEGV")
    int status = 0;       // the run's exit status
    std::string message;  // the sentence said on standard error, without "tessary-sim: "
};

// The kind's one word in the record ("crashed").
std::string_view verdictKindName(VerdictKind kind) noexcept;
// The record as a file holds it, a field a line, and read back; a text
// without a kind and a status is refused.
std::string verdictText(const RunVerdict& verdict);
Result<RunVerdict> parseVerdict(std::string_view text);

// The record of this process's run: one a process, written once; or one a
// run, for a process that runs one after another (a script server), each
// opened, finished and closed in turn.
namespace Verdict {

// Names the file the record goes to, created empty now: a run that ends
// without a word (killed from outside) leaves it empty. What an earlier run
// of the process noted is forgotten.
Status open(const std::filesystem::path& path);
// The file let go, after the run's finish: the next run's may be the same.
void close() noexcept;
// A sentence the run says of how it fails. The record keeps the last of the
// most telling kind said (a budget over a fault, a crash over all).
void note(VerdictKind kind, std::string message, std::string plugin = {},
          std::string callback = {});
// Says `message` on standard error ("tessary-sim: MESSAGE") and notes it.
void say(VerdictKind kind, const std::string& message, std::string plugin = {},
         std::string callback = {});
// The run's end: the record written with `status` and what was noted,
// unless a crash or a hang wrote it first. Nothing without a file.
void finish(int status) noexcept;
// A crash or a hang ending the process now: written from fixed text,
// allocating nothing and taking no lock (the faulting thread may hold the
// allocator's). The first record written is the run's.
void finishNow(VerdictKind kind, std::string_view plugin, std::string_view callback,
               std::string_view signal, int status, std::string_view message) noexcept;

} // namespace Verdict

} // namespace Tessary::Host
