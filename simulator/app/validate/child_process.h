// Another run of a program as a child process: its arguments passed as they
// stand (no shell reads them), its standard input empty, its standard output
// and error written to files, and a limit on its time after which it is
// killed. What the validator runs each test in.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

struct ChildEnd {
    int status = 0;       // the exit status; 128 + N for a signal N
    bool killed = false;  // it ran past its limit and was killed
    bool stopped = false; // a stop signal came: it was killed for it
    bool flooded = false; // it wrote more than its outputs may hold and was killed
    double seconds = 0;   // how long it ran
};

#if defined(_WIN32)
// The command line of `program` run with `arguments`, each as the C
// runtime's parser reads it back.
std::wstring commandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments);
#else
// This process's environment for a child it starts, with the variable that
// makes the child die with this process, however it ends
// (Platform::dieWithParent).
std::vector<std::string> childEnvironment();
#endif

// From now on what a child starts and leaves behind (a helper it forked, one
// that left its process group) is this process's to end: runChild ends it
// when the child is done. Nothing a test starts outlives it.
void adoptOrphans() noexcept;
// Ends every child of this process but the ones kept: the orphans that came
// to it (adoptOrphans) and what else it left running. (On Windows each
// child's job object ends what the child started, as the child ends.)
void endLeftovers() noexcept;

#if !defined(_WIN32)
// A child kept across runs (a server, a run under way), which an end of
// leftovers leaves alone: kept (or let go) while the lock is held, which is
// held from its start, so that no end of leftovers on another thread takes
// it as it starts.
std::unique_lock<std::mutex> lockChildren();
void keepChild(long pid, bool keep, const std::unique_lock<std::mutex>& held);
// Each child running now kept (what a fork server's load started).
void keepChildrenNow();
#endif

// Runs `program` with `arguments`; the error says why it could not start.
// When `*stop` turns non-zero (a stop signal came), the child and what it
// started are killed at once: none outlives the run that started it. Once
// the child has ended, however it ended, what it left running is ended too.
// A child whose output or error file grows past `mostBytes` is killed as
// one past its time is: a run never fills the disk it writes on.
Result<ChildEnd> runChild(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& output, const std::filesystem::path& errors,
                          double limitSeconds, std::uintmax_t mostBytes,
                          const volatile std::sig_atomic_t* stop);

// Whether either file has grown past `mostBytes`.
bool grownPast(const std::filesystem::path& output, const std::filesystem::path& errors,
               std::uintmax_t mostBytes) noexcept;

} // namespace Tessary::Host
